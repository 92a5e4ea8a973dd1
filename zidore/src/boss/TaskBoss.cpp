// The bosses whose behaviour is their script, and their script classes
// "TaskBossBase" and "TaskBossMultiCollision".
#include "TaskBoss.h"

#include "ResScript.h"
#include "TaskEnemyMultiCollisionScript.h"
#include "qeResource.h"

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
