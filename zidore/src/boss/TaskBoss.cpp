// The bosses whose behaviour is their script, and their script classes
// "TaskBossBase" and "TaskBossMultiCollision".
#include "TaskBoss.h"

#include "ResScript.h"
#include "TaskEnemyMultiCollisionScript.h"
#include "qeResource.h"

#include <cmath>

TaskBossBase* TaskBossBase::createWithDefaultScript()
{
    auto* boss = new TaskBossBase();
    if (!boss) return nullptr;  // the task heap refused
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>(kDefaultScript)) {
        qe::b32 attached = false;
        boss->attachScript(attached, script);
        script->release();  // the driver keeps its own
    }
    return boss;
}

template <>
struct ScriptClassName<TaskBossBase> {
    static constexpr const char* value = "TaskBossBase";
};

template <>
struct ScriptClassName<TaskBossMultiCollision> {
    static constexpr const char* value = "TaskBossMultiCollision";
};

namespace {

// The three names only the boss classes carry, after their enemy lists.
template <class T>
void bindBossMethods(SQClassDef<T>& def)
{
    def.func(&T::initLifeBar, "initLifeBar")
        .func(&T::getDamageStack, "getDamageStack")
        .func(&T::clearDamageStack, "clearDamageStack");
}

}  // namespace

template <>
void defineScriptClass<TaskBossBase>()
{
    SQClassDef<TaskBossBase> def(ScriptClassName<TaskBossBase>::value);
    bindMethods<TaskBossBase, TaskScriptEnemy>(def);
    bindBossMethods(def);
}

template <>
void defineScriptClass<TaskBossMultiCollision>()
{
    SQClassDef<TaskBossMultiCollision> def(ScriptClassName<TaskBossMultiCollision>::value);
    bindMethods<TaskBossMultiCollision, TaskEnemyMultiCollision>(def);
    bindBossMethods(def);
}

void loadBossContent(TaskScriptEnemy& boss, const char* modelPath, const char* motionPackPath, const char* scriptPath)
{
    boss.scriptLoadModel(modelPath);
    boss.scriptLoadMotionPack(motionPackPath);
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>(scriptPath)) {
        qe::b32 attached = false;
        boss.attachScript(attached, script);
        script->release();  // the driver keeps its own
    }
}

float turnLaneOnto(const qe::math::Vector3& start, const qe::math::Vector3& lane, const qe::math::Vector3& target)
{
    const float laneLength = std::hypot(lane.x, lane.z);
    if (!(laneLength > 1.0e-6f)) return 0.0f;  // no way to go
    const float wayX = lane.x / laneLength;
    const float wayZ = lane.z / laneLength;
    // Where the lane crosses the circle through the target, going forward.
    const float along = start.x * wayX + start.z * wayZ;
    const float reach2 = target.x * target.x + target.z * target.z;
    const float cross2 = along * along - (start.x * start.x + start.z * start.z - reach2);
    if (!(cross2 >= 0.0f)) return 0.0f;
    const float s = -along + std::sqrt(cross2);
    if (s < 0.0f) return 0.0f;  // the circle lies behind the lane's start
    return std::atan2(target.x, target.z) - std::atan2(start.x + wayX * s, start.z + wayZ * s);
}
