/*
 * Moves and draws the ice boss's bullets on top of TaskBulletBase's flight and fade. The streak
 * shot and the icicle rebuild their streak sprite each update from the position and the flight
 * direction. The rolling ball steers by an angle that changes for turnTime. The ice block rides
 * over its owner while it grows, is thrown and homes once active, and flies back at the owner
 * after a cancel. Each sprite's alpha is scaled by the bullet's fade, so it fades out with the
 * bullet.
 */
#include "TaskBulletVobbi.h"

#include "EffectZo.h"
#include "SysCharacter.h"
#include "qeDebug.h"
#include "qeTaskModel.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

constexpr float kFramesPerSecond = 60.0f;

// Counts the update in 1/60 s frames: a 1/30 s delta counts as 2.
float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() * kFramesPerSecond; }

// Draws the element through the resident slot with its alpha scaled by the
// bullet's fade; nothing without the game's effect system.
template <class Element>
void drawFaded(int slot, const Element& element, float fade)
{
    EffectZo* effects = EffectZo::getInstance();
    if (!effects) return;
    // The copy is faded, so the stored element keeps its full alpha for later frames.
    Element faded = element;
    faded.color.a *= fade;
    effects->drawInSlot(slot, &faded);
}

// The streak of a bullet: halfLength either side of the position along d.
void placeStreak(qe::render::effect::SpriteDirElem& streak, const Vector3& position, const Vector3& d,
                 float halfLength)
{
    streak.start = position - d * halfLength;
    streak.end = position + d * halfLength;
}

qe::render::effect::SpriteDirElem makeStreak(float width)
{
    qe::render::effect::SpriteDirElem streak;
    streak.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    streak.width = width;
    return streak;
}

}  // namespace

// ---------------------------------------------------------------- TaskBulletVobbi

TaskBulletVobbi::TaskBulletVobbi() : streak(makeStreak(50.0f)) { hitRecord.lifeTime = 1.5f; }

void TaskBulletVobbi::update()
{
    // The streak is placed before the base update runs.
    placeStreak(streak, *getPos(), velocity.makeNormalize(), kHalfStreak);
    TaskBulletVobbiBase::update();
}

void TaskBulletVobbi::render()
{
    TaskBulletVobbiBase::render();
    drawFaded(kEffectSlot, streak, fade);
}

// ---------------------------------------------------------------- TaskRollingBullet

TaskRollingBullet::TaskRollingBullet()
{
    sprite.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    sprite.size = 210.0f;
    hitEffectSize = 120.0f;
    setCollisionSphere(70.0f);
}

void TaskRollingBullet::update()
{
    // The turn is per frame, whatever the frame's length.
    if (hitRecord.elapsed < turnTime) angle += turnPerFrame;
    sprite.position = *getPos();
    // Angle 0 rolls along +z, and a positive angle swings toward +x. The turn above comes first,
    // so the new heading applies this frame.
    velocity = Vector3(rollSpeed * std::sin(angle), 0.0f, rollSpeed * std::cos(angle));
    TaskBulletVobbiBase::update();
}

void TaskRollingBullet::render()
{
    drawFaded(kEffectSlot, sprite, fade);
    TaskBulletVobbiBase::render();
}

// ---------------------------------------------------------------- TaskIcicleFall

TaskIcicleFall::TaskIcicleFall() : streak(makeStreak(65.0f)) { setCollisionSphere(3.0f); }

void TaskIcicleFall::setDirection(const Vector3& value)
{
    const float length = value.length();
    // The negated test also rejects a NaN length. A zero or infinite vector stops here, before the
    // division.
    if (!(length >= kEpsilon) || !std::isfinite(length)) {
        QE_FAIL("方向が定まらない");
        return;
    }
    direction = value / length;
    // Pitch first (a positive y looks up), then the turn about the vertical.
    QUATERNION pitch;
    // y is clamped because rounding can push it just past ±1, which would make asin NaN.
    pitch.rotationAxis(qe::math::AXIS_X, -std::asin(std::clamp(direction.y, -1.0f, 1.0f)));
    QUATERNION yaw;
    // atan2(x, z) measures yaw from +z toward +x, as the rolling ball's velocity does.
    yaw.rotationAxis(qe::math::AXIS_Y, std::atan2(direction.x, direction.z));
    setQuat(QUATERNION::Multiply(pitch, yaw));
}

void TaskIcicleFall::update()
{
    if (hitRecord.elapsed < slideTime) {
        // Eases out toward slideDistance.
        const float step = (slideDistance - travelled) * slideEase;
        // With slideDistance 300 and slideEase 0.2, the first step is 60; after one frame the next
        // is 48.
        velocity = direction * step;
        // Counted in 1/60 s frames, like the velocity, so a 1/30 s update adds twice the step.
        travelled += framesOf(*this) * step;
    } else if (!launched) {
        // Runs once, when the slide ends. The new heading is the slide's yaw plus turnAngle,
        // flattened to the ground, at launchSpeed.
        const float yaw = std::atan2(direction.x, direction.z) + turnAngle;
        setDirection(Vector3(std::sin(yaw), 0.0f, std::cos(yaw)));
        velocity = direction * launchSpeed;
        launched = 1;
    }
    placeStreak(streak, *getPos(), velocity.makeNormalize(), kHalfStreak);
    TaskBulletVobbiBase::update();
}

void TaskIcicleFall::render()
{
    TaskBulletVobbiBase::render();
    drawFaded(kEffectSlot, streak, fade);
}

// ---------------------------------------------------------------- TaskVobbiIceThrow

TaskVobbiIceThrow::TaskVobbiIceThrow()
{
    hitRecord.activeWait = 1.4f;
    hitRecord.attackType = 3;
    hitRecord.eraseByChara = false;
    drawCollision = 1;
    setCollisionSphere(100.0f);
    // Reserves kParticleCount particles for the mist emitted on each update.
    coldEffect.allocate(kParticleCount);
}

b32 TaskVobbiIceThrow::setup()
{
    EffectZo* effects = EffectZo::getInstance();
    qe::system::Task* tasks = qe::system::Task::getInstance();
    // If the effect system, its ice model or the task system is missing, no model is made.
    // iceModel then stays empty, and lateUpdate does not place it.
    if (effects && effects->getIceModel() && tasks) {
        auto* model = new qe::task::Model();
        model->setModel(effects->getIceModel());
        model->setPos(*getPos());
        iceModel.reset(model);
        tasks->push(model, kModelTaskList);
    }
    return TaskBulletVobbiBase::setup();
}

void TaskVobbiIceThrow::holdOverOwner()
{
    // Keeps the block 300 units above the owner; with no owner it stays where it is.
    if (TaskCharacter* owner = getOwner()) setPos(*owner->getPos() + Vector3(0.0f, 300.0f, 0.0f));
}

void TaskVobbiIceThrow::throwAtPlayer()
{
    if (TaskCharacter* player = currentPlayer()) {
        // Aims 70 units above the player. The push-back keeps the aim's horizontal part with a
        // lift of 0.5, and normalising makes it 50 long.
        const Vector3 d = (*player->getPos() + Vector3(0.0f, 70.0f, 0.0f) - *getPos()).makeNormalize();
        velocity = d * 50.0f;
        hitRecord.hitBack = Vector3(d.x, 0.5f, d.z).makeNormalize() * 50.0f;
        thrown = 1;
    }
    // Without a player the block stays up and tries again next frame.
    playAttackSound(kThrowSound);
}

void TaskVobbiIceThrow::homeOnPlayer()
{
    TaskCharacter* player = currentPlayer();
    if (!player) return;
    // w is the share of the homing velocity blended in. It is built from the frame count, so the
    // rate is the same per second: one frame gives w = 0.6, two frames give 0.84.
    const float w = 1.0f - std::pow(0.39999998f, framesOf(*this));
    const Vector3 toPlayer = (*player->getPos() + Vector3(0.0f, 120.0f, 0.0f) - *getPos()).makeNormalize();
    // The homing velocity aims 120 units above the player at speed 50.
    velocity = velocity * (1.0f - w) + toPlayer * (50.0f * w);
}

void TaskVobbiIceThrow::update()
{
    if (!reflected) {
        // grow rises 1.4 per second and passes 1 after about 0.71 s. The block is held over the
        // owner only while it grows.
        if (grow < 1.0f) {
            grow += getDeltaTime() * 1.4f;
            holdOverOwner();
        }
        if (isActiveNow() && !thrown) throwAtPlayer();
        // Homing lasts only while the age is under 2 s. After a reflect none of this runs, so the
        // return flight is straight.
        if (thrown && hitRecord.elapsed < 2.0f) homeOnPlayer();
    }
    // 0.5 is added per update, whatever the frame length.
    if (thrown) spin += 0.5f;
    coldEffect.emit(*getPos(), 3, qe::ColorFloat(0.8f, 0.8f, 1.0f, 0.25f), 200.0f, 300.0f, 0.75f, 10.0f);
    coldEffect.update(getDeltaTime(), 0.0f);
    TaskBulletVobbiBase::update();
}

// With no owner to return to, the cancel ends the attack normally. Otherwise the block flies
// toward 70 units above the owner at speed 50 with one more second to live, and it counts as the
// canceller's owner's attack.
void TaskVobbiIceThrow::finish(TaskAttackBase* canceller)
{
    TaskCharacter* owner = getOwner();
    if (!owner) {
        TaskBulletVobbiBase::finish(canceller);
        return;
    }
    velocity = (*owner->getPos() + Vector3(0.0f, 70.0f, 0.0f) - *getPos()).makeNormalize() * 50.0f;
    hitRecord.lifeTime = hitRecord.elapsed + 1.0f;
    hitRecord.attackType = 24;
    hitRecord.hitBack = Vector3(velocity.x, 0.5f, velocity.z).makeNormalize() * 10.0f;
    // With no canceller, the owner is reset to none.
    hitRecord.owner.reset(canceller ? canceller->getOwner() : nullptr);
    // Sent back at the boss that threw it: the boss must be among its targets.
    hitRecord.groupTarget |= TaskCharacter::GroupBoss;
    reflected = 1;
}

void TaskVobbiIceThrow::placeIceModel()
{
    qe::task::Model* model = iceModel.get();
    // Called only while iceModel holds a model.
    model->setPos(*getPos());
    // At full grow the model is shown at 1.7 times its size.
    const float scale = grow * 1.7f;
    model->setScale(Vector3(scale, scale, scale));
    // Tumbles forward: about the axis across the flight.
    Vector3 axis;
    // Up crossed with the velocity gives a horizontal axis across the flight. A block at rest or
    // flying straight up gives no axis, so turn is left as constructed.
    Vector3::Cross(axis, qe::math::AXIS_Y, velocity);
    QUATERNION turn;
    if (axis.length() > kEpsilon) turn.rotationAxis(axis.makeNormalize(), spin);
    model->setQuat(turn);
}

void TaskVobbiIceThrow::lateUpdate()
{
    // A model that is no longer alive is dropped first, so it is never placed after it dies.
    if (qe::task::Model* model = iceModel.get(); model && !model->isAlive()) iceModel.reset();
    if (iceModel.get()) placeIceModel();
    TaskBulletVobbiBase::lateUpdate();
}

void TaskVobbiIceThrow::render()
{
    coldEffect.render(kMistSlot);
    TaskBulletVobbiBase::render();
}

void TaskVobbiIceThrow::clearParent()
{
    // The model is killed here so it does not stay in its task list after the bullet is gone.
    if (qe::task::Model* model = iceModel.get()) model->kill();
    iceModel.reset();
    TaskBulletVobbiBase::clearParent();
}
