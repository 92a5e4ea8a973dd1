/*
 * Carries out the main player's two attacks. The cone's setup gives it a cylinder collision when
 * it has none and starts its play effect. After that, each postUpdate reshapes the cylinder to the
 * current radius and length, lays it along the task's facing and then grows both values. The
 * collision therefore always uses the sizes from before this frame's growth. A cone hit on an
 * ordinary target sprays burst flashes, while one on a many-bodied enemy starts a hit play. The
 * special attack's first hit fills the struck character's hitBack record so that it is pulled
 * toward the player.
 */
#include "TaskAttackPlayer.h"

#include "TaskEnemyMultiCollision.h"

#include "qeCollision.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using qe::b32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr float kDegToRad = 0.017453292f;

// value * factor^k + k * add, kept a usable size; a step that leaves the
// numbers (a negative factor, overflow) keeps the value it had.
float grown(float value, float factor, float add, float k)
{
    // Frame-rate independent growth. At k = 1 (a frame of exactly 1/60 s), with length 10, factor
    // 1.01 and add 10, the result is 10 * 1.01 + 10 = 20.1. At k = 2 (a 30 fps frame) it is 10 *
    // 1.0201 + 20 = 30.201.
    const float next = value * std::pow(factor, k) + k * add;
    // pow of a negative factor with a fractional k gives NaN, and a huge value overflows to
    // infinity; either way the old value is kept.
    if (!std::isfinite(next)) return value;
    return std::clamp(next, 0.0f, TaskAttackBase::kSizeLimit);
}

bool isOfClass(const qe::Object* object, const char* name)
{
    return object && std::strcmp(object->getTypeName(), name) == 0;
}

}  // namespace

bool isPirra(const TaskCharacter* character) { return isOfClass(character, "class TaskPirra"); }

// ---------------------------------------------------------------- TaskAttackCone

b32 TaskAttackCone::setup()
{
    // Only a cone built without a collision gets one here. With the defaults (radius 50, length
    // 10) the first argument is 50 * 10 / 100 = 5.
    if (!collision) setCollisionCylinder(radius * length / 100.0f, length);
    startPlay();
    return TaskAttackBase::setup();
}

void TaskAttackCone::startPlay()
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    // Without a play system the cone still sets up and hits; it only has no visible beam.
    if (!plays) return;
    // A play that cannot start leaves the beam without a look of its own.
    qe::play::TaskPlayRoot* root = plays->findRoot(plays->start(kPlay, Vector3(0.0f, 0.0f, 0.0f)));
    if (root) root->setTransform(*getTransform());
}

void TaskAttackCone::postUpdate()
{
    if (!collision) return;
    // Registered by the base setup: from then on it is in the world.
    if (isActiveNow() && collision->owner == getID()) reshapeCylinder(radius, length);
    layCollisionAlongFacing();
    grow();
}

void TaskAttackCone::layCollisionAlongFacing()
{
    QUATERNION layDown;
    // A quarter turn about X, applied before the task's own rotation, so the cylinder lies along
    // the task's facing rather than standing upright.
    layDown.rotationAxis(qe::math::AXIS_X, -90.0f * kDegToRad);
    QUATERNION along = QUATERNION::Multiply(layDown, *getQuat());
    collision->setRotation(along.normalize());
    const Vector3 facing = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
    // The collision is centred length units ahead of the task along its facing.
    collision->setPosition(*getPos() + facing * length);
}

void TaskAttackCone::grow()
{
    // The sizes from before this frame's growth are kept for whoever reads lastLength and
    // lastRadius.
    lastLength = length;
    lastRadius = radius;
    // k is this frame's length in 1/60 s steps, for example 2 for a 1/30 s frame.
    const float k = getDeltaTime() / kFrameSeconds;
    length = grown(length, lengthFactor, lengthAdd, k);
    // Length grows from the first frame, but radius only once hitRecord.elapsed reaches radiusWait
    // (0.2 s by default).
    if (hitRecord.elapsed >= radiusWait) radius = grown(radius, radiusFactor, radiusAdd, k);
}

void TaskAttackCone::onHit(qe::task::Locater* other, b32, const Vector3* point)
{
    if (!other) return;
    if (!isMultiCollisionEnemy(other)) {
        // Flashes are placed at the attack's position, not at the hit point.
        spawnBurstFlashes(*other, *getPos());
        return;
    }
    if (point) startPlayAt(kHitPlay, *point);
}

// ---------------------------------------------------------------- TaskAttackSpFirst

void TaskAttackSpFirst::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    // The following attack's own hit handling runs first; the pull and the play are added on top
    // of it.
    TaskAttackFollowing::onHit(other, isCharacter, point);
    auto* target = dynamic_cast<TaskCharacter*>(other);
    TaskCharacter* owner = getOwner();
    if (!target || !owner) return;
    // Only zako and boss groups are pulled; any other character keeps just the base hit.
    if (!(target->getCharaGroup() & (TaskCharacter::GroupZako | TaskCharacter::GroupBoss))) return;
    // A character with damageHitback off is not pulled but still gets the hit play.
    if (target->damageHitback) {
        HitBackFollow& pull = target->hitBack;
        pull.source.reset(owner);
        pull.duration = kPullTime;
        // Resetting elapsed restarts a pull that is already under way, with this owner as its new
        // source.
        pull.elapsed = 0.0f;
        pull.distance = kPullDistance;
        pull.rate = kPullRate;
    }
    if (point) startPlayAt(kHitPlay, *point);
}
