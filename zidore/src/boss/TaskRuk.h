// TaskRuk: the fast flying boss whose whole mind is the function "main" of
// its script, called every frame from the AI step. The class gives it its
// body: model and motion table, the stun stars turning over its head, the
// line it can draw along its path, the life gauge, the damage stack of slash
// hits and the burst at its death; and the five attack makers its script
// calls: line bullets and flat rings, a travelling whirlwind (TaskTornade), a
// pulling whirlwind that rides on the boss (TaskTen) and a body storm
// (TaskFubi) that lasts while the boss plays its storm loop.
#pragma once

#include "TaskAttack.h"
#include "TaskBoss.h"
#include "TaskBulletLine.h"
#include "qeEffectElement.h"

#include <array>
#include <vector>

namespace qe::resource { class ResourceBase; }

class TaskRuk : public ScriptHooksAs<TaskRuk, TaskBossBaseT<TaskEnemy>> {
public:
    using Base = ScriptHooksAs<TaskRuk, TaskBossBaseT<TaskEnemy>>;

    static constexpr const char* kModelPath = "game/chara/chara0004/ruk.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/chara0004/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/chara0004/ruk.bnt";
    static constexpr const char* kTornadeModel = "effect/tatumaki_s/tatumaki_s.mdl";
    static constexpr const char* kTornadeMotion = "effect/tatumaki_s/motPack.mot";
    static constexpr const char* kTenModel = "effect/varsun/varsun_tatumaki.mdl";
    static constexpr const char* kTenMotion = "effect/varsun/motPack.mot";

    // Resident effect slots: the first shot look (kind 0), the line effect,
    // the stun stars.
    static constexpr qe::s32 kFirstShotSlot = 21;
    static constexpr qe::s32 kLineSlot = 25;
    static constexpr qe::s32 kStarSlot = 27;
    static constexpr qe::s32 kHeadJoint = 20;
    static constexpr qe::u32 kStormMotionState = 12;
    static constexpr qe::u32 kDefeatSound = 21;
    static constexpr qe::s32 kStarCount = 3;

    TaskRuk();
    ~TaskRuk() override;

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    void setupMotionTable() override;
    void updateMotionState() override;
    void applyHit(const HitRecord& record) override;
    void onDeath() override;
    void stepAI() override { this->callMain(); }

    // --- the attack makers (angles in degrees) -------------------------------
    void makeBullet(qe::s32 kind, qe::f32 pitch, qe::f32 yaw, qe::f32 speed, qe::f32 homingRate,
                    qe::f32 speedFactor, qe::f32 homingTime, qe::f32 damage);
    void makePonde(qe::s32 kind, qe::s32 damage, qe::f32 yaw, qe::f32 speed, qe::f32 radius, qe::f32 hitBackPower,
                   qe::f32 hitBackUp);
    void makeTornade(qe::f32 yaw, qe::f32 speed, qe::f32 stopDistance, qe::f32 decay, qe::f32 activeWait,
                     qe::f32 damage);
    void makeFubi(qe::f32 radius, qe::f32 hitBackPower, qe::f32 hitBackUp, qe::f32 activeWait, qe::f32 unused,
                  qe::f32 damage);
    void makeTen(qe::f32 lifeTime, qe::f32 radius, qe::f32 pullPower, qe::f32 airPullRatio, qe::f32 hitBackPower,
                 qe::f32 hitBackUp, qe::f32 damage);

    // --- line effect, stun display -------------------------------------------
    void lineEffectBegin(qe::f32 width);
    void lineEffectEnd() { lineActive = 0; }
    void setPiyo(bool on) { piyoOn = on ? 1 : 0; }
    bool isShowingStars() const { return piyoLevel > kEpsilon; }
    // The line and the stars into their effect slots, as the frame has them.
    void drawEffects();
    // The stars around the head at the current turn.
    void placeStars();

    // The effect slot that draws a shot of an appearance kind; -1 (the plain
    // look) for a kind past the slot table.
    static qe::s32 shotSlotOfKind(qe::s32 kind);
    // A damage given as a float, truncated towards zero; a value no integer
    // holds becomes the nearest one (NaN: 0).
    static qe::s32 damageOf(qe::f32 value);

    qe::math::Vector3 lineStart{0.0f, 0.0f, 0.0f};
    qe::f32 lineWidth = 30.0f;
    qe::b32 lineActive = 0;
    std::array<qe::render::effect::SpritePointElement, kStarCount> piyoStars{};
    qe::f32 piyoLevel = 0.0f;
    qe::f32 piyoAngle = 0.0f;
    qe::b32 piyoOn = 0;

private:
    void stepStunFade();
    // Where the stars turn: joint 20 of the skeleton, else above the position.
    qe::math::Vector3 headPoint();
    void keepResource(qe::resource::ResourceBase* resource);
    void releaseKeptResources();
    // The unit direction of a shot turned by pitch and yaw (degrees) from the facing.
    qe::math::Vector3 shotDirection(qe::f32 pitchDegrees, qe::f32 yawDegrees) const;
    // An attack of the boss aimed at the player's group, handed to the attack list.
    void launch(TaskAttackBase* attack);
    TaskBulletLine* newLineBullet(qe::s32 kind, qe::f32 yawDegrees, const qe::math::Vector3& direction);

    std::vector<qe::resource::ResourceBase*> keptResources_;
};

// The travelling whirlwind: straight on towards its goal point, braking once
// it came within stopDistance of it; walls do not stop it.
class TaskTornade : public TaskBulletBase {
public:
    TaskTornade();
    void update() override;
    void onHitBackground(const qe::math::Vector3*, qe::task::TaskBase*) override {}

    // Goal, speed and braking; the direction is the one from here to the goal.
    void aimAt(const qe::math::Vector3& point, qe::f32 speedValue, qe::f32 stopDistanceValue, qe::f32 decayValue);

    qe::math::Vector3 targetPoint{0.0f, 0.0f, 0.0f};
    qe::math::Vector3 direction{0.0f, 0.0f, 1.0f};
    qe::f32 speed = 20.0f;
    qe::f32 stopDistance = 50.0f;
    qe::f32 decay = 0.95f;
    qe::b32 stopped = 0;
};

// The whirlwind that stays on its owner and pulls the player towards it.
class TaskTen : public TaskAttackFollowing {
public:
    TaskTen();
    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::f32 pullPower = 5.0f;
    qe::f32 airPullRatio = 0.5f;
};

// The body storm around the boss; it lasts while the boss plays its storm loop.
using TaskFubiBase = TaskTackle;
class TaskFubi : public TaskFubiBase {
public:
    void update() override;
};

template <>
void defineScriptClass<TaskRuk>();
