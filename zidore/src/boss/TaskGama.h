// TaskGama: the giant toad boss. A multi-collision enemy whose script
// "game/chara/chara0003/gama.bnt" runs its AI and makes its sub-collisions;
// sub-collision 0 is the toad's back, and slashes that land there are counted
// apart so the script can react to blows on the back. On top of the boss base
// (life gauge, damage stack) it has four attack makers: a beam that grows out
// of the boss and rides with it (bash), a turning water jet, a shock wave that
// spreads where it stands (drop) and a sphere carried by a joint (punch).
#pragma once

#include "TaskAttackArea.h"
#include "TaskBoss.h"

class TaskGama : public ScriptEnemyHooksAs<TaskGama, TaskBossBaseT<TaskEnemyMultiCollision>> {
public:
    static constexpr const char* kModelPath = "game/chara/chara0003/kaeru.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/chara0003/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/chara0003/gama.bnt";
    // The id of the back among the sub-collisions.
    static constexpr qe::s32 kBackCollision = 0;
    // The hits that feed the counters: the player's slashes.
    static constexpr qe::s32 kCountedAttackType = 1;
    static constexpr qe::s32 kWaterPlay = 40;

    // Model, motions, script (each skipped when missing) and the shown gauge.
    TaskGama();

    void createCollision() override;
    void applyHit(const HitRecord& record) override;
    // Shows or hides the gauge; it goes on following the life either way.
    void setEnableLifeBar(qe::b32 on) override;

    // --- attack makers: null when the attack could not be pushed -------------
    TaskLaserCollision* makeBash(qe::f32 lengthMax, qe::f32 lengthSpeed, qe::f32 lifeTime, qe::f32 damage,
                                 qe::f32 forward, qe::f32 height, qe::f32 pushUp, qe::f32 pushForward);
    TaskLaserCollision* makeWater(qe::f32 lengthMax, qe::f32 lengthSpeed, qe::f32 distance, qe::f32 height,
                                  qe::f32 lifeTime, qe::f32 damage, qe::f32 yawDegrees, qe::f32 spinDegrees);
    TaskShockWave* makeDrop(qe::f32 radiusMax, qe::f32 radiusAdd, qe::f32 heightMax, qe::f32 heightAdd,
                            qe::f32 damage, qe::f32 lifeTime, qe::f32 push, qe::f32 lift);
    TaskAttackFollowing* makePunch(qe::s32 joint, const qe::math::Vector3& offset, qe::f32 radius, qe::f32 lifeTime,
                                   qe::f32 damage, qe::f32 hitBackPower, qe::f32 hitBackUp, qe::f32 activeWait);

    // --- the counters the script reads -----------------------------------------
    qe::s32 getBackDamage() const { return backDamage; }
    void clearBackDamage() { backDamage = 0; }
    // The stack never goes below 0 through the script's additions.
    void addDamageStack(qe::s32 amount);

    qe::s32 backDamage = 0;
};

template <>
void defineScriptClass<TaskGama>();
