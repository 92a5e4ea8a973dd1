// Bullets: attacks that fly on their own once made. TaskBulletBase moves by a
// velocity, fades at the end of its life and leaves a spark where it hits;
// TaskBulletGeneric moves along a direction with a speed held inside limits,
// falls under gravity and starts a play effect where it hits.
#pragma once

#include "TaskAttack.h"
#include "qeEffectElement.h"

class TaskBulletBase : public TaskAttackBase {
public:
    TaskBulletBase() { hitRecord.attackType = 2; }

    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
    void onHitBackground(const qe::math::Vector3* point, qe::task::TaskBase* meshOwner) override;
    virtual void setVelocity(const qe::math::Vector3& value);
    virtual void spawnHitEffect(const qe::math::Vector3* position);

    qe::math::Vector3 velocity{0.0f, 0.0f, 0.0f};  // units per 1/60 s
    qe::ColorFloat effectColor{1.0f, 1.0f, 1.0f, 1.0f};
    float hitEffectSize = 50.0f;
    qe::b32 moving = 1;
    float fade = 1.0f;
    float fadeTime = 0.25f;
};

// The small enemies' shot: one of three images of a resident animation.
class TaskBulletZako : public TaskBulletBase {
public:
    static constexpr int kEffectSlot = 13;

    TaskBulletZako() { effectColor = qe::ColorFloat(0.9f, 0.9f, 0.7f, 1.0f); }
    void render() override;

    qe::s32 image = 0;
    qe::render::effect::SpritePointElement sprite;
};

class TaskBulletGeneric : public TaskAttackBase {
public:
    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
    void onHitBackground(const qe::math::Vector3* point, qe::task::TaskBase* meshOwner) override;
    // The hit's play effect, or the white spark without one.
    void spawnImpact(const qe::math::Vector3* point);

    qe::math::Vector3 direction{1.0f, 0.0f, 0.0f};
    float speed = 10.0f;
    float speedMin = 0.0f;
    float speedMax = 100.0f;
    float accel = 0.0f;
    float moveWait = 0.0f;
    qe::b32 eraseOnBackground = 0;
    float fallSpeed = 0.0f;
    float gravity = 0.0f;
    qe::s32 hitPlayNumber = -1;
};

// A star bullet: a spinning, growing, animated sprite of a resident slot.
class TaskBulletBatchEffect : public TaskBulletGeneric {
public:
    void update() override;
    void render() override;

    qe::s32 effectSlot = -1;
    qe::ColorFloat color{1.0f, 1.0f, 1.0f, 1.0f};
    float fade = 1.0f;
    float fadeInTime = 0.2f;
    float fadeOutTime = 0.2f;
    float spinWait = 0.0f;
    float angle = 0.0f;  // degrees
    float spinSpeed = 0.0f;
    float growWait = 0.0f;
    float size = 50.0f;
    float sizeAdd = 0.0f;
    float sizeMax = 200.0f;
    float imageWait = 0.0f;
    float image = 0.0f;
    float imageSpeed = 0.0f;
    qe::render::effect::SpritePointElement sprite;
};

// The frog's water shot: carries a play effect and splashes where it lands.
class TaskWaterGun : public TaskBulletGeneric {
public:
    void clearParent() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
    void onHitBackground(const qe::math::Vector3* point, qe::task::TaskBase* meshOwner) override;

    qe::u64 playHandle = 0;
    qe::s32 impactPlayNumber = 0;

private:
    void splash(const qe::math::Vector3* point);
};

template <>
void defineScriptClass<TaskBulletBase>();
