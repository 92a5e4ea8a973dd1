// The boss base: what every boss has on top of its enemy base T. A life
// gauge on the HUD that the boss feeds every frame and kills when it is
// killed, and a damage stack, the running sum of the damage taken that the
// boss script reads and clears to decide when to change its pattern. Bosses
// belong to the boss group and may always become camera targets.
//
// TaskBossBase is the boss whose whole behaviour is its script;
// TaskBossMultiCollision the same with sub-collisions.
#pragma once

#include "TaskEnemyMultiCollision.h"
#include "TaskHUD.h"

#include <algorithm>
#include <cstdint>

// Loads a boss's model, motion pack and fight script from the resource root
// and gives them to it; each one that is missing is left out.
void loadBossContent(TaskScriptEnemy& boss, const char* modelPath, const char* motionPackPath, const char* scriptPath);

// The turn about the vertical (radians, like a yaw) that lays a straight lane
// across a target: the lane starts at `start` and runs along `lane`, both
// taken about the centre of the turn, as `target` is. 0 when the lane never
// reaches the target's distance from the centre. Heights are ignored.
float turnLaneOnto(const qe::math::Vector3& start, const qe::math::Vector3& lane, const qe::math::Vector3& target);

template <class T>
class TaskBossBaseT : public T {
public:
    static constexpr const char* kIndicatorScript = "HUD/boss_indicator.bnt";

    // A boss that never ran as a task (made by a script) goes without a kill.
    ~TaskBossBaseT() override { killLifeBar(); }

    void update() override
    {
        T::update();
        if (TaskValueIndicator* bar = lifeIndicator.get()) bar->setValue(this->getLifeRatio());
    }
    void lateUpdate() override
    {
        T::lateUpdate();
        // Something else may have killed the gauge: forget it.
        if (TaskValueIndicator* bar = lifeIndicator.get(); !bar || !bar->isAlive()) lifeIndicator.reset();
    }
    void clearParent() override
    {
        killLifeBar();
        T::clearParent();
    }
    qe::s32 getCharaGroup() const override { return TaskCharacter::GroupBoss; }
    void applyHit(const HitRecord& record) override
    {
        T::applyHit(record);
        // In full, even where the life floor kept the life from falling by all of it.
        const qe::s64 sum = static_cast<qe::s64>(damageStack) + record.damage;
        damageStack = static_cast<qe::s32>(std::clamp<qe::s64>(sum, INT32_MIN, INT32_MAX));
    }
    qe::b32 isTargetable() override { return true; }

    // Makes the gauge once; nothing while one lives.
    void initLifeBar()
    {
        if (lifeIndicator.get()) return;
        TaskValueIndicator* bar = pushHUDTask<TaskValueIndicator>(kIndicatorScript);
        if (!bar) return;
        bar->batchType = TaskValueIndicator::kBossGaugeEntry;
        bar->setValue(this->getLifeRatio());
        lifeIndicator.reset(bar);
    }
    qe::s32 getDamageStack() const { return damageStack; }
    void clearDamageStack() { damageStack = 0; }
    TaskValueIndicator* getLifeIndicator() const { return lifeIndicator.get(); }

    // The gauge belongs to task list 1; the boss only refers to it.
    qe::WeakRef<TaskValueIndicator> lifeIndicator;
    qe::s32 damageStack = 0;

private:
    void killLifeBar()
    {
        if (TaskValueIndicator* bar = lifeIndicator.get(); bar && bar->isAlive()) bar->kill();
        lifeIndicator.reset();
    }
};

class TaskBossBase : public ScriptEnemyHooksAs<TaskBossBase, TaskBossBaseT<TaskScriptEnemy>> {
public:
    // The script of the boss that "EntryCharacterSpecific" makes.
    static constexpr const char* kDefaultScript = "chara/Wendle/wend.bnt";

    // A boss with the default script attached when it loads.
    static TaskBossBase* createWithDefaultScript();
};

class TaskBossMultiCollision : public ScriptEnemyHooksAs<TaskBossMultiCollision, TaskBossBaseT<TaskEnemyMultiCollision>> {};

template <>
void defineScriptClass<TaskBossBase>();
template <>
void defineScriptClass<TaskBossMultiCollision>();
