// The script types the start-up registers, in their fixed order: the table
// sits above every binding it names.
#include "missionFunctionTable.h"
#include "sysScript.h"

#include "TaskAttackIssue.h"
#include "TaskBackground.h"
#include "TaskBullet.h"
#include "TaskCharacter.h"
#include "TaskEffectLocater.h"
#include "TaskGimmick.h"

#include "TaskBoss.h"
#include "TaskRuk.h"
#include "TaskGama.h"
#include "TaskEnemy.h"
#include "TaskGaldor.h"
#include "TaskOssel.h"

#include "TaskMerrow.h"
#include "TaskHUD.h"
#include "TaskObject.h"
#include "TaskPirra.h"
#include "TaskPlayerDovaScript.h"
#include "TaskPlayerScript.h"
#include "TaskTavila.h"
#include "TaskTarren.h"
#include "TaskZako.h"
#include "sysScriptAttack.h"
#include "sysScriptMaterial.h"
#include "sysScriptRecord.h"
#include "sysScriptValue.h"

namespace {

// The start-up's fixed order: the thirty value types (b32, S64, Point ...
// StageRecord), then the thirty-six task classes (TaskScriptBase,
// TaskObjectBase ... TaskBossMultiCollision); the registration test holds the
// whole order. A type gets its line here once its binding exists.
constexpr ScriptTypeRegistration kScriptTypeRegistrations[] = {
    // Value types.
    {"b32", [] { registerScriptB32(SquirrelVM::GetVMPtr()); }},
    {"S64", [] { registerScriptS64(SquirrelVM::GetVMPtr()); }},
    {"Point", [] { registerScriptPoint(SquirrelVM::GetVMPtr()); }},
    {"Size", [] { registerScriptSize(SquirrelVM::GetVMPtr()); }},
    {"RangeF", [] { registerScriptRangeF(SquirrelVM::GetVMPtr()); }},
    {"Vec2", [] { registerScriptVec2(SquirrelVM::GetVMPtr()); }},
    {"Vec3", [] { registerScriptVec3(SquirrelVM::GetVMPtr()); }},
    {"Vec4", [] { registerScriptVec4(SquirrelVM::GetVMPtr()); }},
    {"Quat", [] { registerScriptQuat(SquirrelVM::GetVMPtr()); }},
    {"Mat", [] { registerScriptMat(SquirrelVM::GetVMPtr()); }},
    {"Color", [] { registerScriptColor(SquirrelVM::GetVMPtr()); }},
    {"ColorFloat", [] { registerScriptColorFloat(SquirrelVM::GetVMPtr()); }},
    {"Material", [] { registerScriptMaterial(SquirrelVM::GetVMPtr()); }},
    {"TexSet", [] { registerScriptTexSet(SquirrelVM::GetVMPtr()); }},
    {"MaterialParam", [] { registerScriptMaterialParam(SquirrelVM::GetVMPtr()); }},
    {"TexScroll", [] { registerScriptTexScroll(SquirrelVM::GetVMPtr()); }},
    {"ParamWater", [] { registerScriptParamWater(SquirrelVM::GetVMPtr()); }},
    {"SpriteTile", [] { registerScriptSpriteTile(SquirrelVM::GetVMPtr()); }},
    {"AttackCollision", [] { registerScriptAttackCollision(SquirrelVM::GetVMPtr()); }},
    {"AttackPlain", [] { registerScriptAttackPlain(SquirrelVM::GetVMPtr()); }},
    {"AttackSlash", [] { registerScriptAttackSlash(SquirrelVM::GetVMPtr()); }},
    {"AttackForward", [] { registerScriptAttackForward(SquirrelVM::GetVMPtr()); }},
    {"AttackBomb", [] { registerScriptAttackBomb(SquirrelVM::GetVMPtr()); }},
    {"ParamGlare", [] { registerScriptParamGlare(SquirrelVM::GetVMPtr()); }},
    {"ParamTonemap", [] { registerScriptParamTonemap(SquirrelVM::GetVMPtr()); }},
    {"ParamRandumParticle", [] { registerScriptParamRandumParticle(SquirrelVM::GetVMPtr()); }},
    {"GraphParam", [] { registerScriptGraphParam(SquirrelVM::GetVMPtr()); }},
    {"GraphString", [] { registerScriptGraphString(SquirrelVM::GetVMPtr()); }},
    {"BalloonParam", [] { registerScriptBalloonParam(SquirrelVM::GetVMPtr()); }},
    {"StageRecord", [] { registerScriptStageRecord(SquirrelVM::GetVMPtr()); }},

    // Task classes.
    {"TaskScriptBase", &defineScriptClass<TaskScriptBase>},
    {"TaskObjectBase", &defineScriptClass<TaskObjectBase>},
    {"TaskEvent", &defineScriptClass<TaskEvent>},
    {"TaskCharacter", &defineScriptClass<TaskCharacter>},
    {"TaskEnemy", &defineScriptClass<TaskEnemy>},
    {"TaskScriptEnemy", &defineScriptClass<TaskScriptEnemy>},
    {"TaskRuk", &defineScriptClass<TaskRuk>},
    {"TaskTarren", &defineScriptClass<TaskTarren>},
    {"TaskTavila", &defineScriptClass<TaskTavila>},
    {"TaskAttackBase", &defineScriptClass<TaskAttackBase>},
    {"TaskAttackFollowing", &defineScriptClass<TaskAttackFollowing>},
    {"TaskBulletBase", &defineScriptClass<TaskBulletBase>},
    {"TaskAttackFound", &defineScriptClass<TaskAttackFound>},
    {"TaskZakoBase", &defineScriptClass<TaskZakoBase>},
    {"TaskCrowLand", &defineScriptClass<TaskCrowLand>},
    {"TaskCrowAir", &defineScriptClass<TaskCrowAir>},
    {"TaskHima", &defineScriptClass<TaskHima>},
    {"TaskKinoko", &defineScriptClass<TaskKinoko>},
    {"TaskAmagaeru", &defineScriptClass<TaskAmagaeru>},
    {"TaskEffectLocater", &defineScriptClass<TaskEffectLocater>},
    {"TaskPlayer", &defineScriptClass<TaskPlayer>},
    {"TaskPlayerDova", &defineScriptClass<TaskPlayerDova>},
    {"TaskBackground", &defineScriptClass<TaskBackground>},
    {"TaskValueIndicator", &defineScriptClass<TaskValueIndicator>},
    {"TaskHUDScreen", &defineScriptClass<TaskHUDScreen>},
    {"TaskValueHUD", &defineScriptClass<TaskValueHUD>},
    {"TaskEnemyMultiCollision", &defineScriptClass<TaskEnemyMultiCollision>},
    {"TaskGama", &defineScriptClass<TaskGama>},
    {"TaskGaldor", &defineScriptClass<TaskGaldor>},
    {"TaskOssel", &defineScriptClass<TaskOssel>},

    {"TaskMerrow", &defineScriptClass<TaskMerrow>},
    {"TaskGimmick", &defineScriptClass<TaskGimmick>},
    {"TaskRoboArm", &defineScriptClass<TaskRoboArm>},
    {"TaskPirra", &defineScriptClass<TaskPirra>},
    {"TaskBossBase", &defineScriptClass<TaskBossBase>},
    {"TaskBossMultiCollision", &defineScriptClass<TaskBossMultiCollision>},
};

}  // namespace

// Returns the whole constant array as a span over static storage, so callers get every entry in
// array order and the view stays valid for the life of the program. Each value-type entry is a
// captureless lambda that asks SquirrelVM::GetVMPtr for the VM only at the moment it runs, not
// when the table is built. The table can therefore stay constant even though the VM exists only
// after start-up. Task classes register through defineScriptClass and take no VM at all. The
// span's length follows the array, so adding a type means only adding its line at its place.
std::span<const ScriptTypeRegistration> gameScriptTypes() { return kScriptTypeRegistrations; }
