// The small enemies. TaskZakoBase is a script enemy that fades out after its
// death, takes the knock-back of hits into its velocity, can draw a streak
// behind itself (the crow's dive), and gives its scripts a wandering walk, a
// body tackle and the streak. Its subclasses are the frog (water shots,
// beams, shock waves), the mushroom, the sunflower (two-leg shots, line
// shots, a homing cushion) and the flying and walking crows.
#pragma once

#include "TaskEnemy.h"

class TaskBulletHima;

// Calls one of the enemy script's per-frame functions with the enemy as an
// instance of its own script class.
template <class T>
void callEnemyScriptHook(T& enemy, const char* name)
{
    const ResScript* script = enemy.driver.getScript();
    if (!script) return;
    if (const SquirrelObject* function = script->findClosure(name)) callScriptFunction(*function, &enemy);
}

// The hooks of a small-enemy class Self: every script call, "updateAI" and
// "updateMotionState" among them, sees the enemy as Self.
template <class Self, class Base>
class ZakoHooksAs : public ScriptHooksAs<Self, Base> {
public:
    void callScriptUpdateAI() override { callEnemyScriptHook(*static_cast<Self*>(this), "updateAI"); }
    void callScriptUpdateMotionState() override
    {
        callEnemyScriptHook(*static_cast<Self*>(this), "updateMotionState");
    }
};

class TaskZakoBase : public ZakoHooksAs<TaskZakoBase, TaskScriptEnemy> {
public:
    // The streak's texture slot of the game's effect system.
    static constexpr int kStreakSlot = 32;

    TaskZakoBase();

    void render() override;
    qe::s32 getCharaGroup() const override { return GroupZako; }
    void applyHit(const HitRecord& record) override;

    // --- script methods --------------------------------------------------
    void procMoving(qe::f32 angleDegrees, qe::f32 distanceFactor, bool useY);
    void makeTackle(qe::f32 radius, qe::f32 damage, qe::f32 lifeTime, qe::f32 forward, qe::f32 height,
                    qe::f32 unused);
    void beginEffectLine(qe::f32 width, qe::f32 height);
    void endEffectLine();

    qe::b32 effectLineOn = 0;
    qe::math::Vector3 effectLineStart{0.0f, 0.0f, 0.0f};
    qe::f32 effectLineWidth = 30.0f;
    qe::f32 effectLineHeight = 50.0f;

protected:
    // The class's own script, when it loads (a row script may replace it).
    void attachOwnScript(const char* path);
    // What the crows and sunflowers leave when they fall: a burst that
    // follows the body and a cry.
    void playDeathEffect();

private:
    void drawStreak();
};

class TaskAmagaeru : public ZakoHooksAs<TaskAmagaeru, TaskZakoBase> {
public:
    TaskAmagaeru();

    void makeWater(qe::f32 radius, qe::f32 speed, qe::f32 lifeTime, qe::f32 pitch, qe::f32 gravity,
                   qe::f32 damage, qe::f32 reach);
    void makeWater2(qe::f32 radius, qe::f32 speed, qe::f32 lifeTime, qe::f32 pitch, qe::f32 gravity,
                    qe::f32 damage, qe::f32 reach);
    void makeAttack(qe::f32 lengthMax, qe::f32 lengthSpeed, qe::f32 lifeTime, qe::f32 damage, qe::f32 forward,
                    qe::f32 pushUp, qe::f32 pushForward);
    void makeAttack2(qe::f32 lengthMax, qe::f32 lengthSpeed, qe::f32 lifeTime, qe::f32 damage, qe::f32 forward,
                     qe::f32 pushUp, qe::f32 pushForward);
    void makeShock(qe::f32 growth, qe::f32 radiusMax, qe::f32 heightMax, qe::f32 activeWait, qe::f32 lifeTime,
                   qe::f32 pushOut, qe::f32 pushUp, qe::f32 damage);
};

class TaskKinoko : public ZakoHooksAs<TaskKinoko, TaskZakoBase> {};

class TaskHima : public ZakoHooksAs<TaskHima, TaskZakoBase> {
public:
    static constexpr const char* kScriptPath = "game/chara/chara0008/hima.bnt";

    TaskHima();
    void onDeath() override;

    void makeBullet(qe::f32 yaw1, qe::f32 yaw2, qe::f32 speed1, qe::f32 speed2, qe::f32 switchTime, qe::f32 radius,
                    qe::s32 tile, qe::f32 damage);
    void makeBulletS(qe::f32 yaw1, qe::f32 yaw2, qe::f32 speed1, qe::f32 speed2, qe::f32 switchTime,
                     qe::f32 radius, qe::s32 tile, qe::f32 damage);
    void makeBullet2(qe::f32 yaw, qe::f32 speed, qe::f32 speedFactor, qe::f32 radius, qe::f32 reach,
                     qe::f32 startDelay, qe::f32 damage);
    void makeHoming(qe::f32 damage, qe::f32 yaw, const qe::math::Vector3& speed, qe::f32 accelWait,
                    const qe::math::Vector3& homing, qe::f32 radius, qe::f32 lifeTime, qe::f32 spinRate);

private:
    // A two-leg shot aimed at the player, not yet pushed.
    TaskBulletHima* aimShot(qe::f32 yaw1, qe::f32 yaw2, qe::f32 speed1, qe::f32 speed2, qe::f32 switchTime,
                            qe::f32 radius, qe::s32 tile, qe::f32 damage);
};

class TaskCrowAir : public ZakoHooksAs<TaskCrowAir, TaskZakoBase> {
public:
    static constexpr const char* kScriptPath = "game/chara/chara0009/karasu_air.bnt";
    static constexpr qe::f32 kCapsuleRadius = 40.0f;
    // The flying crow's capsule is asked for with a negative height.
    static constexpr qe::f32 kCapsuleHeight = -20.0f;

    TaskCrowAir();
    void createCollision() override;
    void onDeath() override;

    void procReturn();
    void adjustYPos();
};

class TaskCrowLand : public ZakoHooksAs<TaskCrowLand, TaskZakoBase> {
public:
    static constexpr const char* kScriptPath = "game/chara/chara0007/karasu_land.bnt";

    TaskCrowLand();
    void onDeath() override;
};

template <>
void defineScriptClass<TaskZakoBase>();
template <>
void defineScriptClass<TaskAmagaeru>();
template <>
void defineScriptClass<TaskKinoko>();
template <>
void defineScriptClass<TaskHima>();
template <>
void defineScriptClass<TaskCrowAir>();
template <>
void defineScriptClass<TaskCrowLand>();
