/*
 * Builds the ordered table of every global function the mission scripts get, then registers it in
 * the VM's root table. Each entry holds the script name, a registration function, a flag, and the
 * text of its script signature. wired takes a native function pointer, derives the signature from
 * its type and sets the flag. pending takes a name and an explicit signature, registers
 * PendingFunction's call for that pair, and clears the flag. registerMissionFunctions defines the
 * class "Scene" first and then each entry in table order. missionFunctionTable exposes the same
 * table read-only.
 */
#include "missionFunctionTable.h"

#include "SysStageRecord.h"
#include "TaskAttackParam.h"
#include "TaskBalloonParam.h"
#include "missionFuncs.h"
#include "missionFuncsBind.h"
#include "missionFuncsCharacter.h"
#include "missionFuncsNative.h"
#include "qePostFilterParam.h"
#include "qeScreenParam.h"
#include "sceneMission.h"
#include "sysScriptValue.h"

namespace {

using qe::f32;
using qe::s32;
using qe::render::post::ParamTonemap;
using qe::screen::GraphParam;
using qe::screen::GraphString;
using script::ColorFloat;
using script::Point;
using script::RangeF;
using script::S64;
using script::Size;
using script::Vec3;

// The native is a template argument, so each instantiation is a distinct plain function with the
// same (table, name) parameters. Every table entry can therefore hold one function pointer of a
// single type, whatever the native's signature.
template <auto Native>
void registerNative(SquirrelObject& table, const char* name)
{
    // Binds the native under the name in the given table. Converting the script's arguments and
    // result follows from the native's parameter and return types.
    RegisterGlobal(table, Native, name);
}

// Maps a function pointer type to a plain function type, so wired and pending both hand
// ScriptSignature the same kind of type. Only the free-function pointer case is defined; any other
// type fails to compile.
template <class F>
struct SignatureOf;
// Example: for bool(*)(const char*, s32) the type is bool(const char*, s32).
template <class R, class... P>
struct SignatureOf<R (*)(P...)> {
    using type = R(P...);
};

// Native must name one free function, not an overload set, for decltype to work. For example,
// &globalFunc::KillZako has type s32(*)(), so its signature is s32(). Entries are constexpr, so
// the whole table is fixed at compile time.
template <auto Native>
constexpr MissionFunction wired(const char* name)
{
    // The braces follow MissionFunction's member order: name, registration function, bound flag,
    // signature text. The flag is true for every wired entry.
    return {name, &registerNative<Native>, true, &ScriptSignature<typename SignatureOf<decltype(Native)>::type>::text};
}

// The name is a template argument, so each pending name gets its own PendingFunction instantiation
// and its own registration function. The signature is written out because there is no native to
// deduce it from.
template <FunctionName Name, class Signature>
constexpr MissionFunction pending()
{
    // The flag is false for every pending entry. The script still sees the name, registered with
    // the same signature text it will have once bound.
    return {Name.text, &registerNative<&PendingFunction<Name, Signature>::call>, false,
            &ScriptSignature<Signature>::text};
}

// Registration order is the scripts' contract: the table is that order.
const MissionFunction kMissionFunctions[] = {
    wired<&globalFunc::JumpMission>("JumpMission"),
    wired<&globalFunc::BootMissionThread>("BootMissionThread"),
    wired<&globalFunc::BootGlobalThread>("BootGlobalThread"),
    wired<&globalFunc::IsDevelop>("IsDevelop"),
    wired<&globalFunc::GetTitleCode>("GetTitleCode"),
    wired<&globalFunc::CheckCommandLine>("CheckCommandLine"),
    wired<&globalFunc::GetMissionNo>("GetMissionNo"),
    wired<&globalFunc::GetMissionSceneID>("GetMissionSceneID"),
    wired<&globalFunc::GetPixelShaderVersion>("GetPixelShaderVersion"),
    wired<&globalFunc::GetFrameRate>("GetFrameRate"),
    wired<&globalFunc::GetDeltaTime>("GetDeltaTime"),
    wired<&globalFunc::GetGlobalTime>("GetGlobalTime"),
    wired<&globalFunc::GetSystemTime>("GetSystemTime"),
    wired<&globalFunc::GetMissionTime>("GetMissionTime"),
    wired<&globalFunc::ResetGameMissionTime>("ResetGameMissionTime"),
    wired<&globalFunc::CalcRatioRaound>("CalcRatioRaound"),
    wired<&globalFunc::GetRandFloat>("GetRandFloat"),
    wired<&globalFunc::GetNoise>("GetNoise"),
    wired<&globalFunc::GetRandSign>("GetRandSign"),
    wired<&globalFunc::SetMoveZako>("SetMoveZako"),
    wired<&globalFunc::SetMoveBoss>("SetMoveBoss"),
    wired<&globalFunc::SetMoveEnemy>("SetMoveEnemy"),
    pending<"LoadStageResource", bool(const char*, s32)>(),
    pending<"LocateStage", s32(s32)>(),
    pending<"ClearStageResource", void(s32)>(),
    pending<"ClearStageResourceAll", void()>(),
    pending<"PushTaskPlayer", TaskRef<TaskCharacter>(const Vec3&)>(),
    pending<"PushTaskDova", TaskRef<TaskCharacter>(const Vec3&)>(),
    pending<"PushTaskGameCamera", bool()>(),
    pending<"PushTaskFreeCamera", bool()>(),
    pending<"SetEnableCameraOrtho", bool(bool)>(),
    wired<&globalFunc::EntryCharacter>("EntryCharacter"),
    pending<"EntryCharacterSpecific", TaskRef<TaskCharacter>(s32, const Vec3&, s32)>(),
    pending<"IsExistCharacterSpecific", bool(s32)>(),
    pending<"GetCharacterSpecific", TaskRef<TaskCharacter>(s32)>(),
    pending<"ClearCharacterSpecific", void(s32)>(),
    wired<&globalFunc::LoadCharacterLocation>("LoadCharacterLocation"),
    wired<&globalFunc::LocateCharacter>("LocateCharacter"),
    wired<&globalFunc::ReleaseCharacterLocation>("ReleaseCharacterLocation"),
    wired<&globalFunc::CountResourceCharacter>("CountResourceCharacter"),
    wired<&globalFunc::CountLocateCharacter>("CountLocateCharacter"),
    wired<&globalFunc::KillZako>("KillZako"),
    wired<&globalFunc::KillGimmick>("KillGimmick"),
    wired<&globalFunc::ResetUniqueCharacter>("ResetUniqueCharacter"),
    wired<&globalFunc::IsInEnemySpell>("IsInEnemySpell"),
    wired<&globalFunc::SetInEnemySpell>("SetInEnemySpell"),
    pending<"IsRecording", bool()>(),
    pending<"BeginRecord", bool(s32)>(),
    pending<"EndRecord", bool()>(),
    pending<"StopRecord", bool()>(),
    pending<"SaveRecord", void()>(),
    pending<"ReloadRecord", void()>(),
    pending<"GetRankingCount", s32()>(),
    pending<"GetRanking", StageRecord*(s32)>(),
    pending<"PushRanking", s32(const StageRecord&)>(),
    pending<"PushRankingCurrent", s32()>(),
    pending<"SaveRanking", void()>(),
    pending<"IsExMode", bool()>(),
    pending<"SetExMode", void(bool)>(),
    pending<"AddDeadCount", void()>(),
    pending<"AddFallCount", void()>(),
    pending<"GetRecordCount", s32()>(),
    pending<"ClearRecord", void()>(),
    pending<"JumpContinue", void()>(),
    pending<"AddScore", void(s32)>(),
    pending<"ResetHitCount", void()>(),
    pending<"GetTotalRecord", StageRecord()>(),
    pending<"IsExistPlayer", bool()>(),
    pending<"IsPlayerLand", bool()>(),
    pending<"GetPlayer", TaskRef<TaskPlayer>()>(),
    pending<"GetPlayerChara", TaskRef<TaskCharacter>()>(),
    pending<"GetPlayerPos", Vec3()>(),
    pending<"SetPlayerPos", void(const Vec3&)>(),
    pending<"SetPlayerControl", void(bool)>(),
    pending<"SetPlayerInvincible", void(bool)>(),
    pending<"SetPlayerAngleY", void(f32)>(),
    pending<"SetPlayerVelocity", void(const Vec3&)>(),
    pending<"AddPlayerVelocity", void(const Vec3&)>(),
    pending<"SetPlayerSkillCounterRender", void(bool)>(),
    pending<"IsOnPlayerBackground", bool(TaskArg<TaskBackground>)>(),
    pending<"SetEnableLumetLight", void(bool)>(),
    wired<&globalFunc::FadeIn>("FadeIn"),
    wired<&globalFunc::FadeOut>("FadeOut"),
    wired<&globalFunc::IsInFade>("IsInFade"),
    wired<&globalFunc::GetFadeLayer>("GetFadeLayer"),
    wired<&globalFunc::SetFadeLayer>("SetFadeLayer"),
    wired<&globalFunc::BeginLoadingScreen>("BeginLoadingScreen"),
    wired<&globalFunc::EndLoadingScreen>("EndLoadingScreen"),
    wired<&globalFunc::BlockWait>("BlockWait"),
    wired<&globalFunc::ClosePackStream>("ClosePackStream"),
    wired<&globalFunc::SetFadeColor>("SetFadeColor"),
    wired<&globalFunc::SetFadeForce>("SetFadeForce"),
    pending<"PlaySE", bool(s32)>(),
    pending<"PlaySELoop", bool(s32, s32)>(),
    pending<"StopSE", void(s32)>(),
    pending<"IsPlayingSE", bool(s32)>(),
    pending<"StopSpecificSE", void()>(),
    pending<"PlayBGM", bool(s32)>(),
    pending<"FadeOutBGM", bool(f32)>(),
    pending<"IsInFadeOutBGM", bool()>(),
    pending<"SetCameraRotX", void(f32, f32)>(),
    pending<"SetCameraRotY", void(f32, f32)>(),
    pending<"SetCameraDist", void(f32, f32)>(),
    pending<"SetCameraFar", void(f32, f32)>(),
    pending<"SetCameraOffset", void(const Vec3&, f32)>(),
    pending<"IsEnableAutoCameraAdjust", bool()>(),
    pending<"SetEnableAutoCameraAdjust", void(bool)>(),
    pending<"AddAutoAdjustTarget", void(TaskArg<TaskCharacter>)>(),
    pending<"SetAutoCameraDist", void(f32, f32)>(),
    pending<"SetShadowRangeY", void(f32, f32, f32)>(),
    pending<"SetShadowDist", void(f32, f32)>(),
    pending<"ShakeCamera", bool(f32, f32, f32, bool)>(),
    pending<"IsShakingCamera", bool()>(),
    pending<"stopShakingCamera", void()>(),
    pending<"setCameraShakingRange", void(f32)>(),
    pending<"IsEnableShadowDir", bool()>(),
    pending<"IsEnableShadowPoint", bool()>(),
    pending<"IsEnableDeferred", bool()>(),
    pending<"IsCapableDefferd", bool()>(),
    pending<"IsEnableHDR", bool()>(),
    pending<"SetEnableHDR", void(bool)>(),
    pending<"SetEnableShadowDir", void(bool)>(),
    pending<"SetEnableShadowPoint", void(bool)>(),
    pending<"SetEnableDeferred", void(bool)>(),
    pending<"PlayEffect", s32(s32, const Vec3&)>(),
    pending<"RotateEffect", bool(s32, const Vec3&)>(),
    pending<"KillEffect", bool(s32)>(),
    pending<"StepEffect", bool(s32)>(),
    pending<"BindEffect", bool(s32, TaskArg<TaskCharacter>)>(),
    pending<"BindEffectAttack", bool(s32, TaskArg<TaskAttackBase>)>(),
    pending<"BindEffectBG", bool(s32, TaskArg<TaskBackground>)>(),
    pending<"SetEffectPos", bool(s32, const Vec3&)>(),
    pending<"AdjustEffect", bool(s32, TaskArg<TaskCharacter>)>(),
    pending<"AdjustEffectEvent", bool(s32, TaskArg<TaskBackground>)>(),
    pending<"BindEffectToJoint", bool(s32, TaskArg<TaskCharacter>, s32)>(),
    pending<"GetEffectTime", f32(s32)>(),
    pending<"ClearEffectAll", void()>(),
    pending<"SetPlayerEffect", s32(s32, s32)>(),
    pending<"IsPlayingEffect", bool(s32)>(),
    pending<"GetGraphHandle", S64(const char*, bool)>(),
    pending<"CloseGraphHandle", void(const S64&)>(),
    pending<"GetGraphNull", S64()>(),
    pending<"DrawGraph", bool(const S64&, s32, const GraphParam&)>(),
    pending<"DrawChar", s32(s32, s32, const GraphString&)>(),
    pending<"DrawString", void(const char*, s32, const GraphString&)>(),
    pending<"ToScreenPos", Point(const Vec3&)>(),
    pending<"LoadMinimap", bool(const char*, const RangeF&, const RangeF&)>(),
    pending<"ActivateMinimap", void(bool)>(),
    pending<"SetMinimapParam", void(const Point&, const Size&, f32)>(),
    pending<"SetMinimapColor", void(const ColorFloat&)>(),
    pending<"GetBalloonMessageSpeed", f32()>(),
    pending<"GetBaloonFadeTime", f32()>(),
    pending<"GetBalloonFadeOut", f32()>(),
    pending<"SetBalloonMessageSpeed", void(f32)>(),
    pending<"SetBaloonFadeTime", void(f32)>(),
    pending<"SetBalloonFadeOut", void(f32)>(),
    pending<"DrawBalloon", s32(const char*, const BalloonParam&)>(),
    pending<"IssueBalloon", s32(const char*, const BalloonParam&, f32)>(),
    pending<"IssueBalloonEx", s32(const char*, const char*, s32, const BalloonParam&, f32)>(),
    pending<"KillBalloon", bool(s32)>(),
    pending<"BindBalloonChara", bool(s32, TaskArg<TaskCharacter>, const Point&)>(),
    pending<"SetBalloonPosChara", bool(s32, TaskArg<TaskCharacter>, const Point&)>(),
    pending<"IsExpandBalloon", bool(s32)>(),
    pending<"SetExpandSpeed", bool(s32, f32)>(),
    pending<"DrawSkillIcon", bool(s32, const Point&, const Size&, s32)>(),
    pending<"DrawSkillFrame", bool(const Point&, const Size&, s32, const ColorFloat&)>(),
    pending<"DebugSphere", void(const Vec3&, f32, s32, f32)>(),
    pending<"DebugCylinder", void(const Vec3&, f32, f32, s32, f32)>(),
    pending<"DebugCylinderDir", void(const Vec3&, const Vec3&, f32, s32, f32)>(),
    pending<"DebugConeDir", void(const Vec3&, const Vec3&, f32, s32, f32)>(),
    pending<"DrawFullScreenSprite", void(s32, const ColorFloat&, f32)>(),
    wired<&globalFunc::IsButtonDown>("IsButtonDown"),
    wired<&globalFunc::IsButtonTrg>("IsButtonTrg"),
    wired<&globalFunc::IsButtonUp>("IsButtonUp"),
    wired<&globalFunc::IsPovDown>("IsPovDown"),
    wired<&globalFunc::IsPovTrg>("IsPovTrg"),
    wired<&globalFunc::IsPovUp>("IsPovUp"),
    wired<&globalFunc::IsAxisHold>("IsAxisHold"),
    wired<&globalFunc::IsAxisTrg>("IsAxisTrg"),
    wired<&globalFunc::IsAxisRelease>("IsAxisRelease"),
    wired<&globalFunc::GetButtonHoldingTime>("GetButtonHoldingTime"),
    wired<&globalFunc::GetPovHoldingTime>("GetPovHoldingTime"),
    wired<&globalFunc::GetAxisHoldingTime>("GetAxisHoldingTime"),
    wired<&globalFunc::SetButtonHoldingTime>("SetButtonHoldingTime"),
    wired<&globalFunc::SetPovHoldingTime>("SetPovHoldingTime"),
    wired<&globalFunc::SetAxisHoldingTime>("SetAxisHoldingTime"),
    pending<"GetVolumeSE", f32()>(),
    pending<"GetVolumeBGM", f32()>(),
    pending<"SetVolumeSE", void(f32)>(),
    pending<"SetVolumeBGM", void(f32)>(),
    pending<"GetVolumeRatioBGM", f32()>(),
    pending<"SetVolumeRatioBGM", void(f32)>(),
    pending<"GetDirLightColor", ColorFloat()>(),
    pending<"SetDirLightColor", void(const ColorFloat&)>(),
    pending<"SetLightIntensity", void(s32, const ColorFloat&)>(),
    pending<"GetParamTonemap", ParamTonemap()>(),
    pending<"SetParamTonemap", void(const ParamTonemap&)>(),
    wired<&globalFunc::IsPause>("IsPause"),
    wired<&globalFunc::SetPause>("SetPause"),
    wired<&globalFunc::ShutdownGame>("ShutdownGame"),
    pending<"IssuePlain", TaskRef<TaskAttackFound>(const AttackPlain&, const AttackCollision&)>(),
    pending<"IssueSlash", TaskRef<TaskAttackFound>(const AttackSlash&, const AttackCollision&)>(),
    pending<"IssueForward", TaskRef<TaskAttackFound>(const AttackForward&, const AttackCollision&)>(),
    wired<&globalFunc::NullChara>("NullChara"),
    pending<"_updateDownLift", f32(TaskArg<TaskBackground>, const Vec3&, f32, f32, f32, f32)>(),
    pending<"_updateFloatingLift", void(TaskArg<TaskBackground>, const Vec3&, const Vec3&, s32, s32, f32)>(),
    pending<"_updateRollingLift", void(TaskArg<TaskBackground>, const Vec3&, f32, s32, f32, bool)>(),
    pending<"_saveSoundConfig", bool()>(),
    pending<"_extendSkillPoint", bool()>(),
    pending<"_drawScoreLine", void(const char*, bool, const StageRecord&, const Point&, s32, f32, s32, const S64&)>(),
    pending<"_drawSenpuVolume", void(TaskArg<TaskObjectBase>, f32, f32)>(),
    pending<"_affectSenpu", bool(TaskArg<TaskObjectBase>, f32, f32, f32, f32)>(),
    pending<"_isInAABB", bool(const Vec3&, const Vec3&, const Vec3&)>(),
    pending<"_setLightTest", void(bool)>(),
};

}  // namespace

// A view over the static array. It lives as long as the program, its size is the number of
// entries, and its order is the registration order.
std::span<const MissionFunction> missionFunctionTable() { return kMissionFunctions; }

// missionFunctionsPending.cpp defines this same function with only the class "Scene". Because both
// define it, a build can link only one of the two files.
void registerMissionFunctions(SQVM* vm)
{
    // Scene is defined before any global function. registerSceneClass ignores its argument and
    // defines the class on the program's VM, so vm reaches nothing here.
    registerSceneClass(vm);
    // The root table comes from SquirrelVM's current VM, not from the vm argument.
    SquirrelObject root = SquirrelVM::GetRootTable();
    // Wired and pending entries register the same way. Each entry's stored name is passed back to
    // its own registration function.
    for (const MissionFunction& function : kMissionFunctions) function.registerIn(root, function.name);
}
