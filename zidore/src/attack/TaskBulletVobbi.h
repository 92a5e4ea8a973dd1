// The ice boss's bullets: a fanned streak shot, a big ball that rolls out on a
// curve, an icicle that slides out and turns to fly, and an ice block held
// over the boss, thrown at the player and sent back when a slash cancels it.
// Each draws through one resident slot of the game's effect system.
#pragma once

#include "ModParticleDriver.h"
#include "TaskBullet.h"

namespace qe::task { class Model; }

// The common part of the ice boss's bullets: their pale blue spark.
class TaskBulletVobbiBase : public TaskBulletBase {
public:
    TaskBulletVobbiBase() { effectColor = qe::ColorFloat(0.5f, 0.7f, 1.0f, 2.0f); }
};

// A short streak along its flight.
class TaskBulletVobbi : public TaskBulletVobbiBase {
public:
    static constexpr int kEffectSlot = 16;
    static constexpr float kHalfStreak = 30.0f;

    TaskBulletVobbi();
    void update() override;
    void render() override;

    qe::render::effect::SpriteDirElem streak;
};

// A big ball that turns a little every frame of its first second, then rolls straight.
class TaskRollingBullet : public TaskBulletVobbiBase {
public:
    static constexpr int kEffectSlot = 17;

    TaskRollingBullet();
    void update() override;
    void render() override;

    float angle = 0.0f;  // radians, about the vertical
    float rollSpeed = 25.0f;
    float turnPerFrame = -0.02617994f;
    float turnTime = 1.0f;
    qe::render::effect::SpritePointElement sprite;
};

// An icicle that slides out along its direction, easing to a stop, then
// turns by turnAngle and flies straight.
class TaskIcicleFall : public TaskBulletVobbiBase {
public:
    static constexpr int kEffectSlot = 18;
    static constexpr float kHalfStreak = 32.5f;

    TaskIcicleFall();
    void update() override;
    void render() override;

    // Normalises the direction and turns the icicle to face along it; a
    // direction without length is reported and changes nothing.
    void setDirection(const qe::math::Vector3& value);

    qe::math::Vector3 direction{1.0f, 0.0f, 0.0f};
    float travelled = 0.0f;
    float slideDistance = 300.0f;
    float slideTime = 0.5f;
    float turnAngle = 1.7453293f;
    qe::b32 launched = 0;
    float launchSpeed = 10.0f;
    float slideEase = 0.2f;
    qe::render::effect::SpriteDirElem streak;
};

// An ice block that grows over its owner, is thrown at the player once
// active and homes on the player for two seconds; a cancel sends it back at
// the owner, as an attack of the canceller's owner.
class TaskVobbiIceThrow : public TaskBulletVobbiBase {
public:
    static constexpr int kParticleCount = 120;
    static constexpr int kModelTaskList = 2;
    static constexpr int kMistSlot = 0;
    static constexpr qe::u32 kThrowSound = 23;

    TaskVobbiIceThrow();

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    void clearParent() override;
    void finish(TaskAttackBase* canceller) override;

    float grow = 0.0f;
    qe::b32 thrown = 0;
    qe::b32 reflected = 0;
    float spin = 0.0f;
    ModColdEffect coldEffect;
    qe::WeakRef<qe::task::Model> iceModel;

private:
    void holdOverOwner();
    void throwAtPlayer();
    void homeOnPlayer();
    void placeIceModel();
};
