// TaskZakoLegacy: the small enemy whose behaviour is built in rather than
// scripted. It picks its motion from its action state by a fixed rule, is
// knocked back by every hit, may drop a small heal at its death (more likely
// when the player is in trouble) and fades away afterwards.
#pragma once

#include "TaskEnemy.h"

class TaskZakoLegacy : public TaskEnemy {
public:
    // Action states of the built-in AI.
    enum ActionState : qe::s32 { StateDecide = 0, StateRest = 2, StateStroll = 3, StateShoot = 4, StateTackle = 5 };
    // Motion table entries the motion-state rule starts.
    enum MotionEntry : qe::u32 {
        MotionIdle = 0,
        MotionWalk = 1,
        MotionDamage = 2,
        MotionDeath = 6,
        MotionShootWindUp = 9,
        MotionShootHeld = 10,
        MotionShootEnd = 11,
        MotionTackle = 12,
    };
    static constexpr qe::s32 kSmallHealItem = 0;

    TaskZakoLegacy();

    qe::b32 setModel(qe::resource::Model* model) override;
    void updateMotionState() override;
    qe::s32 getCharaGroup() const override { return GroupZako; }
    void applyHit(const HitRecord& record) override;
    void onDeath() override;
    void onReachTarget() override;
    qe::b32 isTargetable() override { return targettingTime > kEpsilon; }

    // The heal without the chance test.
    void dropSmallHeal();
    void noAction() {}

    // The drop chance in percent for the main player's state: 1 while it has
    // more than 30 % of its life, 20 below; 50 without a player.
    static qe::s32 healChanceFor(const TaskCharacter* player);
    // One draw of the game's generator against a chance in percent.
    static bool rollsHeal(qe::s32 chance);

    qe::f32 idleTime = 1.0f;
    qe::f32 nearRange = 250.0f;
    qe::f32 keepDistance = 500.0f;
    qe::f32 deathFadeRate = 0.01f;
    qe::s32 dropChance = 50;

protected:
    // Starts a table entry unless it is the current one already.
    void startMotionEntry(qe::u32 entry);
    void changeActionState(qe::s32 state);
};
