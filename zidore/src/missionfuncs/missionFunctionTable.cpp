/*
 * Builds the one table that binds each native mission function to a script name and registers the
 * whole table in the script VM. Each entry comes from wired, which takes a function's address as a
 * template argument. From that address it gets a per-function registration routine from
 * registerNative and the plain function type from SignatureOf. ScriptSignature's text is then
 * looked up for that type. missionFunctionTable exposes the array read-only.
 * registerMissionFunctions registers the scene class, then walks the array and calls each entry's
 * routine on the root table. The script name is a separate string and is not checked against the
 * C++ name.
 */
#include "missionFunctionTable.h"

#include "SysStageRecord.h"
#include "TaskAttackParam.h"
#include "TaskBalloonParam.h"
#include "missionFuncs.h"
#include "missionFuncsAttack.h"
#include "missionFuncsBind.h"
#include "missionFuncsCamera.h"
#include "missionFuncsCharacter.h"
#include "missionFuncsEffect.h"
#include "missionFuncsGimmick.h"
#include "missionFuncsNative.h"
#include "missionFuncsRecord.h"
#include "missionFuncsPlayer.h"
#include "missionFuncsRender.h"
#include "missionFuncsStage.h"
#include "qePostFilterParam.h"
#include "qeScreenParam.h"
#include "sceneMission.h"
#include "sysScriptRecord.h"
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

// There is one instantiation per native function. Because the function's address is a template
// argument, each instantiation is an ordinary function with the same two parameters. It can
// therefore be stored as a pointer in a table entry, and it still hands RegisterGlobal the exact
// native function with its full parameter and result types.
template <auto Native>
void registerNative(SquirrelObject& table, const char* name)
{
    // RegisterGlobal receives the target table, the native function pointer and the script name.
    // The name comes from the caller, which for this table is the entry's own name field, not
    // anything derived from the function.
    RegisterGlobal(table, Native, name);
}

// The primary template is only declared, never defined. Any type without a matching specialisation
// therefore makes the nested type lookup in wired fail, and the error shows at the wired line of
// the offending entry.
template <class F>
struct SignatureOf;
// Matches plain function pointers and strips the pointer, turning R(*)(P...) into the function
// type R(P...) that ScriptSignature is keyed on. Pointers to member functions do not match. Nor do
// functions declared noexcept, since noexcept is part of the function type and the pattern has
// none.
template <class R, class... P>
struct SignatureOf<R (*)(P...)> {
    using type = R(P...);
};

// Native must name exactly one function. An overloaded name leaves nothing for the auto template
// parameter to deduce, so the entry fails to compile rather than picking an overload.
template <auto Native>
constexpr MissionFunction wired(const char* name)
{
    // The entry fields, in order, are the script name, the registration routine
    // registerNative<Native>, a flag set true for every entry built here, and the address of
    // ScriptSignature's static text for the native's function type. Both the routine and the
    // signature derive from the same Native, so the registered function and its signature text
    // always describe one function.
    return {name, &registerNative<Native>, true, &ScriptSignature<typename SignatureOf<decltype(Native)>::type>::text};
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
    wired<&globalFunc::LoadStageResource>("LoadStageResource"),
    wired<&globalFunc::LocateStage>("LocateStage"),
    wired<&globalFunc::ClearStageResource>("ClearStageResource"),
    wired<&globalFunc::ClearStageResourceAll>("ClearStageResourceAll"),
    wired<&globalFunc::PushTaskPlayer>("PushTaskPlayer"),
    wired<&globalFunc::PushTaskDova>("PushTaskDova"),
    wired<&globalFunc::PushTaskGameCamera>("PushTaskGameCamera"),
    wired<&globalFunc::PushTaskFreeCamera>("PushTaskFreeCamera"),
    wired<&globalFunc::SetEnableCameraOrtho>("SetEnableCameraOrtho"),
    wired<&globalFunc::EntryCharacter>("EntryCharacter"),
    wired<&globalFunc::EntryCharacterSpecific>("EntryCharacterSpecific"),
    wired<&globalFunc::IsExistCharacterSpecific>("IsExistCharacterSpecific"),
    wired<&globalFunc::GetCharacterSpecific>("GetCharacterSpecific"),
    wired<&globalFunc::ClearCharacterSpecific>("ClearCharacterSpecific"),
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
    wired<&globalFunc::IsRecording>("IsRecording"),
    wired<&globalFunc::BeginRecord>("BeginRecord"),
    wired<&globalFunc::EndRecord>("EndRecord"),
    wired<&globalFunc::StopRecord>("StopRecord"),
    wired<&globalFunc::SaveRecord>("SaveRecord"),
    wired<&globalFunc::ReloadRecord>("ReloadRecord"),
    wired<&globalFunc::GetRankingCount>("GetRankingCount"),
    wired<&globalFunc::GetRanking>("GetRanking"),
    wired<&globalFunc::PushRanking>("PushRanking"),
    wired<&globalFunc::PushRankingCurrent>("PushRankingCurrent"),
    wired<&globalFunc::SaveRanking>("SaveRanking"),
    wired<&globalFunc::IsExMode>("IsExMode"),
    wired<&globalFunc::SetExMode>("SetExMode"),
    wired<&globalFunc::AddDeadCount>("AddDeadCount"),
    wired<&globalFunc::AddFallCount>("AddFallCount"),
    wired<&globalFunc::GetRecordCount>("GetRecordCount"),
    wired<&globalFunc::ClearRecord>("ClearRecord"),
    wired<&globalFunc::JumpContinue>("JumpContinue"),
    wired<&globalFunc::AddScore>("AddScore"),
    wired<&globalFunc::ResetHitCount>("ResetHitCount"),
    wired<&globalFunc::GetTotalRecord>("GetTotalRecord"),
    wired<&globalFunc::IsExistPlayer>("IsExistPlayer"),
    wired<&globalFunc::IsPlayerLand>("IsPlayerLand"),
    wired<&globalFunc::GetPlayer>("GetPlayer"),
    wired<&globalFunc::GetPlayerChara>("GetPlayerChara"),
    wired<&globalFunc::GetPlayerPos>("GetPlayerPos"),
    wired<&globalFunc::SetPlayerPos>("SetPlayerPos"),
    wired<&globalFunc::SetPlayerControl>("SetPlayerControl"),
    wired<&globalFunc::SetPlayerInvincible>("SetPlayerInvincible"),
    wired<&globalFunc::SetPlayerAngleY>("SetPlayerAngleY"),
    wired<&globalFunc::SetPlayerVelocity>("SetPlayerVelocity"),
    wired<&globalFunc::AddPlayerVelocity>("AddPlayerVelocity"),
    wired<&globalFunc::SetPlayerSkillCounterRender>("SetPlayerSkillCounterRender"),
    wired<&globalFunc::IsOnPlayerBackground>("IsOnPlayerBackground"),
    wired<&globalFunc::SetEnableLumetLight>("SetEnableLumetLight"),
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
    wired<&globalFunc::PlaySE>("PlaySE"),
    wired<&globalFunc::PlaySELoop>("PlaySELoop"),
    wired<&globalFunc::StopSE>("StopSE"),
    wired<&globalFunc::IsPlayingSE>("IsPlayingSE"),
    wired<&globalFunc::StopSpecificSE>("StopSpecificSE"),
    wired<&globalFunc::PlayBGM>("PlayBGM"),
    wired<&globalFunc::FadeOutBGM>("FadeOutBGM"),
    wired<&globalFunc::IsInFadeOutBGM>("IsInFadeOutBGM"),
    wired<&globalFunc::SetCameraRotX>("SetCameraRotX"),
    wired<&globalFunc::SetCameraRotY>("SetCameraRotY"),
    wired<&globalFunc::SetCameraDist>("SetCameraDist"),
    wired<&globalFunc::SetCameraFar>("SetCameraFar"),
    wired<&globalFunc::SetCameraOffset>("SetCameraOffset"),
    wired<&globalFunc::IsEnableAutoCameraAdjust>("IsEnableAutoCameraAdjust"),
    wired<&globalFunc::SetEnableAutoCameraAdjust>("SetEnableAutoCameraAdjust"),
    wired<&globalFunc::AddAutoAdjustTarget>("AddAutoAdjustTarget"),
    wired<&globalFunc::SetAutoCameraDist>("SetAutoCameraDist"),
    wired<&globalFunc::SetShadowRangeY>("SetShadowRangeY"),
    wired<&globalFunc::SetShadowDist>("SetShadowDist"),
    wired<&globalFunc::ShakeCamera>("ShakeCamera"),
    wired<&globalFunc::IsShakingCamera>("IsShakingCamera"),
    wired<&globalFunc::stopShakingCamera>("stopShakingCamera"),
    wired<&globalFunc::setCameraShakingRange>("setCameraShakingRange"),
    wired<&globalFunc::IsEnableShadowDir>("IsEnableShadowDir"),
    wired<&globalFunc::IsEnableShadowPoint>("IsEnableShadowPoint"),
    wired<&globalFunc::IsEnableDeferred>("IsEnableDeferred"),
    wired<&globalFunc::IsCapableDefferd>("IsCapableDefferd"),
    wired<&globalFunc::IsEnableHDR>("IsEnableHDR"),
    wired<&globalFunc::SetEnableHDR>("SetEnableHDR"),
    wired<&globalFunc::SetEnableShadowDir>("SetEnableShadowDir"),
    wired<&globalFunc::SetEnableShadowPoint>("SetEnableShadowPoint"),
    wired<&globalFunc::SetEnableDeferred>("SetEnableDeferred"),
    wired<&globalFunc::PlayEffect>("PlayEffect"),
    wired<&globalFunc::RotateEffect>("RotateEffect"),
    wired<&globalFunc::KillEffect>("KillEffect"),
    wired<&globalFunc::StepEffect>("StepEffect"),
    wired<&globalFunc::BindEffect>("BindEffect"),
    wired<&globalFunc::BindEffectAttack>("BindEffectAttack"),
    wired<&globalFunc::BindEffectBG>("BindEffectBG"),
    wired<&globalFunc::SetEffectPos>("SetEffectPos"),
    wired<&globalFunc::AdjustEffect>("AdjustEffect"),
    wired<&globalFunc::AdjustEffectEvent>("AdjustEffectEvent"),
    wired<&globalFunc::BindEffectToJoint>("BindEffectToJoint"),
    wired<&globalFunc::GetEffectTime>("GetEffectTime"),
    wired<&globalFunc::ClearEffectAll>("ClearEffectAll"),
    wired<&globalFunc::SetPlayerEffect>("SetPlayerEffect"),
    wired<&globalFunc::IsPlayingEffect>("IsPlayingEffect"),
    wired<&globalFunc::GetGraphHandle>("GetGraphHandle"),
    wired<&globalFunc::CloseGraphHandle>("CloseGraphHandle"),
    wired<&globalFunc::GetGraphNull>("GetGraphNull"),
    wired<&globalFunc::DrawGraph>("DrawGraph"),
    wired<&globalFunc::DrawChar>("DrawChar"),
    wired<&globalFunc::DrawString>("DrawString"),
    wired<&globalFunc::ToScreenPos>("ToScreenPos"),
    wired<&globalFunc::LoadMinimap>("LoadMinimap"),
    wired<&globalFunc::ActivateMinimap>("ActivateMinimap"),
    wired<&globalFunc::SetMinimapParam>("SetMinimapParam"),
    wired<&globalFunc::SetMinimapColor>("SetMinimapColor"),
    wired<&globalFunc::GetBalloonMessageSpeed>("GetBalloonMessageSpeed"),
    wired<&globalFunc::GetBaloonFadeTime>("GetBaloonFadeTime"),
    wired<&globalFunc::GetBalloonFadeOut>("GetBalloonFadeOut"),
    wired<&globalFunc::SetBalloonMessageSpeed>("SetBalloonMessageSpeed"),
    wired<&globalFunc::SetBaloonFadeTime>("SetBaloonFadeTime"),
    wired<&globalFunc::SetBalloonFadeOut>("SetBalloonFadeOut"),
    wired<&globalFunc::DrawBalloon>("DrawBalloon"),
    wired<&globalFunc::IssueBalloon>("IssueBalloon"),
    wired<&globalFunc::IssueBalloonEx>("IssueBalloonEx"),
    wired<&globalFunc::KillBalloon>("KillBalloon"),
    wired<&globalFunc::BindBalloonChara>("BindBalloonChara"),
    wired<&globalFunc::SetBalloonPosChara>("SetBalloonPosChara"),
    wired<&globalFunc::IsExpandBalloon>("IsExpandBalloon"),
    wired<&globalFunc::SetExpandSpeed>("SetExpandSpeed"),
    wired<&globalFunc::DrawSkillIcon>("DrawSkillIcon"),
    wired<&globalFunc::DrawSkillFrame>("DrawSkillFrame"),
    wired<&globalFunc::DebugSphere>("DebugSphere"),
    wired<&globalFunc::DebugCylinder>("DebugCylinder"),
    wired<&globalFunc::DebugCylinderDir>("DebugCylinderDir"),
    wired<&globalFunc::DebugConeDir>("DebugConeDir"),
    wired<&globalFunc::DrawFullScreenSprite>("DrawFullScreenSprite"),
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
    wired<&globalFunc::GetVolumeSE>("GetVolumeSE"),
    wired<&globalFunc::GetVolumeBGM>("GetVolumeBGM"),
    wired<&globalFunc::SetVolumeSE>("SetVolumeSE"),
    wired<&globalFunc::SetVolumeBGM>("SetVolumeBGM"),
    wired<&globalFunc::GetVolumeRatioBGM>("GetVolumeRatioBGM"),
    wired<&globalFunc::SetVolumeRatioBGM>("SetVolumeRatioBGM"),
    wired<&globalFunc::GetDirLightColor>("GetDirLightColor"),
    wired<&globalFunc::SetDirLightColor>("SetDirLightColor"),
    wired<&globalFunc::SetLightIntensity>("SetLightIntensity"),
    wired<&globalFunc::GetParamTonemap>("GetParamTonemap"),
    wired<&globalFunc::SetParamTonemap>("SetParamTonemap"),
    wired<&globalFunc::IsPause>("IsPause"),
    wired<&globalFunc::SetPause>("SetPause"),
    wired<&globalFunc::ShutdownGame>("ShutdownGame"),
    wired<&globalFunc::IssuePlain>("IssuePlain"),
    wired<&globalFunc::IssueSlash>("IssueSlash"),
    wired<&globalFunc::IssueForward>("IssueForward"),
    wired<&globalFunc::NullChara>("NullChara"),
    wired<&globalFunc::_updateDownLift>("_updateDownLift"),
    wired<&globalFunc::_updateFloatingLift>("_updateFloatingLift"),
    wired<&globalFunc::_updateRollingLift>("_updateRollingLift"),
    wired<&globalFunc::_saveSoundConfig>("_saveSoundConfig"),
    wired<&globalFunc::_extendSkillPoint>("_extendSkillPoint"),
    wired<&globalFunc::_drawScoreLine>("_drawScoreLine"),
    wired<&globalFunc::_drawSenpuVolume>("_drawSenpuVolume"),
    wired<&globalFunc::_affectSenpu>("_affectSenpu"),
    wired<&globalFunc::_isInAABB>("_isInAABB"),
    wired<&globalFunc::_setLightTest>("_setLightTest"),
};

}  // namespace

// The span covers the whole static array, so it stays valid for the program's lifetime. Its size
// follows the number of entries, with no separate count to keep in step when lines are added or
// removed.
std::span<const MissionFunction> missionFunctionTable() { return kMissionFunctions; }

// vm is passed only to registerSceneClass; the function entries are registered into the table
// returned by SquirrelVM::GetRootTable.
void registerMissionFunctions(SQVM* vm)
{
    // The scene class is registered before any function entry.
    registerSceneClass(vm);
    // A single root table object is fetched once and reused for every entry's registration.
    SquirrelObject root = SquirrelVM::GetRootTable();
    // Walks the array front to back, so registration follows the table order. Each entry's
    // registerIn is called with that entry's own name, which for entries built by wired is the
    // string given there. That routine is registerNative for the entry's function.
    for (const MissionFunction& function : kMissionFunctions) function.registerIn(root, function.name);
}
