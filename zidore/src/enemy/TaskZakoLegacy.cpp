/*
 * Implements the shared parts of the built-in small enemy. These are the motion chosen each frame
 * from the action state, the knock-back from hits, the heal drop at death, and the hand-over from
 * strolling to deciding when a target is reached. changeActionState moves actionState and resets
 * its timer and step, and the AI steps themselves are left to subclasses.
 */
#include "TaskZakoLegacy.h"

#include "SysCharacter.h"
#include "SysItem.h"
#include "qeRandom.h"

using qe::b32;
using qe::s32;
using qe::math::Vector3;

namespace {

const Vector3 kHealOffset(0.0f, 30.0f, 0.0f);

}  // namespace

TaskZakoLegacy::TaskZakoLegacy()
{
    life = initialLife = 35;
    actionRange = 400.0f;
    searchInRange = 600.0f;
    gaze = 0;
    showTargetPos = 1;
    // It starts out strolling with a walk already flagged, so reaching the first target moves it
    // to StateDecide.
    goingToTarget = 1;
    setActionState(StateStroll);
}

b32 TaskZakoLegacy::setModel(qe::resource::Model* newModel)
{
    const b32 set = TaskEnemy::setModel(newModel);
    // The death fade works on this fairy's own materials only.
    if (!materialCopies) copyMaterial();
    return set;
}

void TaskZakoLegacy::changeActionState(s32 state)
{
    actionStatePrev = actionState;
    actionState = state;
    actionTime = 0.0f;
    actionStep = 0;
}

void TaskZakoLegacy::startMotionEntry(qe::u32 entry)
{
    if (entry >= motionTable.size()) return;
    setMotionState(entry, false);
}

void TaskZakoLegacy::updateMotionState()
{
    // Death, and then damage, outrank every action state.
    if (!isCharaAlive()) {
        startMotionEntry(MotionDeath);
    } else if (damageTime > kEpsilon) {
        // A hit of this frame restarts the damage motion.
        if (MotionDamage < motionTable.size()) setMotionState(MotionDamage, !damageQueue.empty());
    } else if (actionState == StateStroll) {
        startMotionEntry(MotionWalk);
    } else if (actionState == StateShoot) {
        const bool shooting = motionState == MotionShootWindUp || motionState == MotionShootHeld ||
                              motionState == MotionShootEnd;
        // The wind-up starts only from outside the three shoot entries, and only when the table
        // has entry 10.
        if (!shooting && motionTable.size() > MotionShootHeld) startMotionEntry(MotionShootWindUp);
    } else if (actionState == StateTackle) {
        startMotionEntry(MotionTackle);
    } else {
        startMotionEntry(MotionIdle);
    }
    TaskEnemy::updateMotionState();
}

void TaskZakoLegacy::applyHit(const HitRecord& record)
{
    TaskEnemy::applyHit(record);
    velocity += record.hitBack;
}

s32 TaskZakoLegacy::healChanceFor(const TaskCharacter* player)
{
    if (!player) return 50;
    // A player at half life gives 1 percent; at 0.2 of its life it gives 20.
    return player->getLifeRatio() > 0.3f ? 1 : 20;
}

void TaskZakoLegacy::onDeath()
{
    TaskEnemy::onDeath();
    // Without a player the previous dropChance stands, 50 by default.
    if (TaskCharacter* player = currentPlayer()) dropChance = healChanceFor(player);
    if (rollsHeal(dropChance)) dropSmallHeal();
}

// A draw of half kRandMax gives 50, which passes only chances above 50.
bool TaskZakoLegacy::rollsHeal(s32 chance) { return qe::rand() * 100 / qe::kRandMax < chance; }

void TaskZakoLegacy::dropSmallHeal()
{
    if (SysItem* items = SysItem::getInstance()) items->createItem(kSmallHealItem, *getPos() + kHealOffset);
}

void TaskZakoLegacy::onReachTarget()
{
    if (actionState == StateStroll) changeActionState(StateDecide);
}
