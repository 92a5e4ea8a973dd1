/*
 * Builds and runs the area attacks that grow, the straight lasers and the frog enemy's makers. A
 * shock wave turns its radius and height into its collision in each post-update while it is
 * active, then grows them for the next frame by the count of 60 Hz frames that passed. A beam lays
 * an upright cylinder along its facing and lengthens it by a fixed step each frame; the straight
 * lasers only lay their fixed cylinder. Each maker builds its attack through aimAttackAtPlayer,
 * sets its shape and its starting place from the frog's frame, and hands it to pushAttack,
 * returning null when the list refuses it. The onHit overrides only write hitRecord.hitBack, based
 * on where the target was struck.
 */
#include "TaskAttackArea.h"

#include "TaskBullet.h"
#include "d3dx9.h"
#include "qeCollision.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::s32;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// One frame at 60 frames per second; the shock wave's growth rates are given per this span.
constexpr float kFrameSeconds = 0.016666668f;
// Degrees to radians; the pitch and lay-down angles below are given in degrees.
constexpr float kDegToRad = 0.017453292f;
constexpr s32 kShockHitPlay = 2;

// A water shot carrying one play and bursting into another where it lands.
TaskWaterGun* makeWaterShot(TaskCharacter& frog, float radius, float speed, float lifeTime, float pitch,
                            float gravity, float damage, float reach, s32 carriedPlay, s32 impactPlay)
{
    auto* shot = new TaskWaterGun();
    aimAttackAtPlayer(*shot, frog, damage, lifeTime);
    shot->setCollisionSphere(radius);
    shot->direction = frog.calcBulletVec(finiteOrZero(pitch) * kDegToRad, 0.0f);
    shot->speed = finiteOrZero(speed);
    shot->speedMin = 0.0f;
    shot->speedMax = 200.0f;
    shot->gravity = finiteOrZero(gravity);
    // The shot starts 50 units above the frog and `reach` units ahead along the frog's facing:
    // with reach 30 and the frog at the origin facing +z, it starts at (0, 50, 30).
    const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *frog.getQuat()).makeNormalize();
    shot->setPos(*frog.getPos() + Vector3(0.0f, 50.0f, 0.0f) + forward * finiteOrZero(reach));
    // The carried play starts at the origin and is attached to the shot, so it follows the shot;
    // without a play system or without a handle, the shot flies with no play.
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        shot->playHandle = plays->start(carriedPlay, Vector3(0.0f, 0.0f, 0.0f));
        if (shot->playHandle) plays->attach(shot->playHandle, shot);
    }
    shot->impactPlayNumber = impactPlay;
    shot->hitPlayNumber = -1;
    return pushAttack(shot) ? shot : nullptr;
}

TaskLaserCollision* makeFrogBeam(TaskCharacter& frog, float lengthMax, float lengthSpeed, float lifeTime,
                                 float damage, float forward, float sideUp, float sideForward, bool down)
{
    // The beam starts 1 long and grows by lengthSpeed each frame up to lengthMax, with a fixed
    // radius of 30; an activeWait of 0 makes it strike from its first frame.
    auto* beam = new TaskLaserCollision();
    aimAttackAtPlayer(*beam, frog, damage, lifeTime);
    beam->hitRecord.activeWait = 0.0f;
    beam->hitRecord.allowCancel = false;
    beam->hitRecord.down = down;
    beam->length = 1.0f;
    beam->lengthSpeed = finiteOrZero(lengthSpeed);
    beam->lengthMax = finiteOrZero(lengthMax);
    beam->radius = 30.0f;
    beam->radiusSpeed = 0.0f;
    beam->radiusMax = 30.0f;
    // The offset puts the beam 45 above the frog and `forward` ahead in the frog's frame; sidePush
    // has no x, so the side flip in onHit leaves the knock-back as given.
    beam->offset = Vector3(0.0f, 45.0f, finiteOrZero(forward));
    beam->sidePush = Vector3(0.0f, finiteOrZero(sideUp), finiteOrZero(sideForward));
    beam->setCollisionCylinder(beam->radius, beam->length);
    // Where its first post-update puts it.
    beam->setTransform(*frog.getTransform());
    Vector3 start = beam->offset;
    beam->setPos(start.transformCoord(followedFrame(frog, -1)));
    return pushAttack(beam) ? beam : nullptr;
}

}  // namespace

void aimAttackAtPlayer(TaskAttackBase& attack, TaskCharacter& owner, float damage, float lifeTime)
{
    attack.hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    attack.hitRecord.owner.reset(&owner);
    attack.hitRecord.damage = truncatedDamage(damage);
    attack.hitRecord.lifeTime = finiteOrZero(lifeTime);
    attack.drawCollision = 1;
}

s32 truncatedDamage(float damage)
{
    // Outside the integers a damage means nothing; the cast would be undefined.
    if (!(damage > -2147483648.0f && damage < 2147483648.0f)) return 0;
    // A damage in range loses its fraction toward zero: 12.9 gives 12 and -3.7 gives -3. A NaN
    // fails both comparisons and gives 0.
    return static_cast<s32>(damage);
}

// ---------------------------------------------------------------- TaskShockWave

b32 TaskShockWave::setup()
{
    // A shape is made only when none exists yet, so a shape made before setup is kept.
    if (!collision) {
        if (cylinder) setCollisionCylinder(radius, height);
        else setCollisionBox(Vector3(radius, height, radius));
    }
    return TaskAttackBase::setup();
}

void TaskShockWave::growFromPoint(float radiusGrowth, float radiusLimit, float heightGrowth, float heightLimit)
{
    // With factors of 1 only the additions act: with radiusGrowth 5 the radius goes 1, 6, 11 and
    // so on per 1/60 s until it reaches radiusLimit.
    radius = 1.0f;
    height = 1.0f;
    radiusFactor = 1.0f;
    heightFactor = 1.0f;
    radiusAdd = finiteOrZero(radiusGrowth);
    heightAdd = finiteOrZero(heightGrowth);
    radiusMax = finiteOrZero(radiusLimit);
    heightMax = finiteOrZero(heightLimit);
}

void TaskShockWave::update()
{
    TaskAttackBase::update();
    // The owner's whole transform is copied on each update, so a following wave stays centred on
    // its owner; postUpdate then moves the collision there.
    if (TaskCharacter* owner = getOwner(); owner && followOwner) setTransform(*owner->getTransform());
}

void TaskShockWave::shapeCollision()
{
    if (cylinder) {
        reshapeCylinder(radius, height);
        return;
    }
    reshapeBox(Vector3(radius, height, radius));
    // Only the box takes the attack's rotation; the cylinder's rotation is left as it was.
    collision->setRotation(*getQuat());
}

void TaskShockWave::postUpdate()
{
    if (collision && collision->getShape() && isActiveNow()) {
        // The shape takes the size reached by the end of the last frame.
        shapeCollision();
        // n counts 60 Hz frames in this delta, so it is 2 at 30 fps. A radius of 11 with factor
        // 1.1 and add 5 then becomes 11 × 1.21 + 10 = 23.31, capped at radiusMax.
        const float n = getDeltaTime() / kFrameSeconds;
        radius = std::min(radius * std::pow(radiusFactor, n) + n * radiusAdd, radiusMax);
        height = std::min(height * std::pow(heightFactor, n) + n * heightAdd, heightMax);
    }
    // The position is set every frame, even before the wave is active, so the collision follows
    // the attack while it waits.
    if (collision) collision->setPosition(*getPos());
}

void TaskShockWave::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    if (!isCharacter || !other) return;
    // The knock-back points level from the wave's centre to the target, scaled by hitBackSide,
    // with hitBackUp upwards: side 10, up 5 and a target due +x give (10, 5, 0). A target straight
    // above the centre gets only the lift.
    const Vector3 d = horizontalDirection(*getPos(), *other->getPos());
    hitRecord.hitBack = Vector3(d.x * hitBackSide, hitBackUp, d.z * hitBackSide);
    if (point) startPlayAt(kShockHitPlay, *point);
}

// ---------------------------------------------------------------- TaskLaserCollision

void TaskLaserCollision::followOrSpin()
{
    // A following beam copies its owner's transform and sits at the offset in the owner's frame.
    // Otherwise it turns by spinSpeed radians about Y on each call and is renormalised; a speed
    // under kEpsilon, negative ones included, leaves it still.
    TaskCharacter* owner = getOwner();
    if (followOwner && owner) {
        setTransform(*owner->getTransform());
        Vector3 position = offset;
        setPos(position.transformCoord(followedFrame(*owner, -1)));
        return;
    }
    if (spinSpeed >= kEpsilon) {
        QUATERNION turn;
        turn.rotationAxis(qe::math::AXIS_Y, spinSpeed);
        QUATERNION spun = QUATERNION::Multiply(*getQuat(), turn);
        setQuat(spun.normalize());
    }
}

void TaskLaserCollision::placeCollision()
{
    if (!collision) return;
    // length is the half length, so centring the cylinder length ahead makes it run from the
    // beam's position to 2 × length ahead: a length of 1000 covers 0 to 2000.
    reshapeCylinder(radius, length);
    // The cylinder stands up; laid down along the facing.
    QUATERNION layDown;
    layDown.rotationAxis(qe::math::AXIS_X, -90.0f * kDegToRad);
    collision->setRotation(QUATERNION::Multiply(layDown, *getQuat()));
    const Vector3 facing = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
    collision->setPosition(*getPos() + facing * length);
}

void TaskLaserCollision::postUpdate()
{
    followOrSpin();
    // The collision takes this frame's size before the growth below, so the growth shows on the
    // next frame.
    placeCollision();
    // Per frame, whatever the frame's length.
    if (radiusSpeed > kEpsilon) radius = std::min(radius + radiusSpeed, radiusMax);
    if (lengthSpeed > kEpsilon) length = std::min(length + lengthSpeed, lengthMax);
}

void TaskLaserCollision::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    if (!isCharacter || !point) return;
    // The contact point is taken into the beam's local frame through the inverse world matrix, and
    // the sign of its x tells the side. With sidePush (20, 5, 0) and a local x of −3 the push is
    // (−20, 5, 0); it is then turned by the world matrix as a direction, without translation.
    Matrix world;
    computeWorldMatrix(world);
    Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &world);
    Vector3 local = *point;
    local.transformCoord(inverse);
    // Pushed away from the axis, on the side the target was struck.
    Vector3 push = sidePush;
    if (local.x < 0.0f) push.x = -push.x;
    hitRecord.hitBack = push.transformNormal(world);
}

// ---------------------------------------------------------------- TaskLaserBase

TaskLaserBase::TaskLaserBase() { setCollisionCylinder(radius, length); }

void TaskLaserBase::postUpdate()
{
    // This works like the beam, but the centre lies along `axis` in the attack's frame, length
    // ahead; radius and length never change here.
    if (!collision) return;
    reshapeCylinder(radius, length);
    // The cylinder stands up; laid down along the attack's facing.
    QUATERNION layDown;
    layDown.rotationAxis(qe::math::AXIS_X, -90.0f * kDegToRad);
    collision->setRotation(QUATERNION::Multiply(layDown, *getQuat()).normalize());
    collision->setPosition(*getPos() + rotateVector(axis, *getQuat()) * length);
}

// ---------------------------------------------------------------- TaskLaserHitback

void TaskLaserHitback::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    if (!isCharacter || !point) return;
    // The frame of the beam's yaw only: the push stays level however the beam tilts.
    const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
    QUATERNION yaw;
    // atan2(x, z) gives the facing's heading about Y; the frame has unit scale and sits at the
    // beam's position, so the side test ignores pitch and roll.
    yaw.rotationAxis(qe::math::AXIS_Y, std::atan2(forward.x, forward.z));
    Matrix frame = qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), yaw, *getPos());
    Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &frame);
    Vector3 local = *point;
    local.transformCoord(inverse);
    Vector3 push = sidePush;
    if (local.x < 0.0f) push.x = -push.x;
    hitRecord.hitBack = rotateVector(push, yaw);
}

// ---------------------------------------------------------------- the frog's makers

TaskWaterGun* AmagaeruAttacks::makeWater(TaskCharacter& frog, float radius, float speed, float lifeTime, float pitch,
                                         float gravity, float damage, float reach)
{
    // makeWater and makeWater2 differ only in the carried play number and the impact play number.
    return makeWaterShot(frog, radius, speed, lifeTime, pitch, gravity, damage, reach, 70, 71);
}

TaskWaterGun* AmagaeruAttacks::makeWater2(TaskCharacter& frog, float radius, float speed, float lifeTime, float pitch,
                                          float gravity, float damage, float reach)
{
    return makeWaterShot(frog, radius, speed, lifeTime, pitch, gravity, damage, reach, 51, 52);
}

TaskShockWave* AmagaeruAttacks::makeShock(TaskCharacter& frog, float radiusGrowth, float radiusMax, float heightMax,
                                          float activeWait, float lifeTime, float backPower, float backUp,
                                          float damage)
{
    // An upright cylinder that follows the frog and grows from size 1 by radiusGrowth per 1/60 s
    // in both radius and height, each with its own cap; it starts 20 ahead in the frog's frame.
    auto* wave = new TaskShockWave(1, 1);
    aimAttackAtPlayer(*wave, frog, damage, lifeTime);
    HitRecord& hit = wave->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.hitSerial = true;
    hit.eraseByChara = false;
    hit.down = true;
    hit.hitLimit = true;
    hit.allowCancel = false;
    wave->growFromPoint(radiusGrowth, radiusMax, radiusGrowth, heightMax);
    wave->hitBackSide = finiteOrZero(backPower);
    wave->hitBackUp = finiteOrZero(backUp);
    Vector3 start(0.0f, 0.0f, 20.0f);
    wave->setPos(start.transformCoord(followedFrame(frog, -1)));
    return pushAttack(wave) ? wave : nullptr;
}

TaskLaserCollision* AmagaeruAttacks::makeAttack(TaskCharacter& frog, float lengthMax, float lengthSpeed,
                                                float lifeTime, float damage, float forward, float sideUp,
                                                float sideForward)
{
    // makeAttack and makeAttack2 differ only in the down flag of the hit record.
    return makeFrogBeam(frog, lengthMax, lengthSpeed, lifeTime, damage, forward, sideUp, sideForward, false);
}

TaskLaserCollision* AmagaeruAttacks::makeAttack2(TaskCharacter& frog, float lengthMax, float lengthSpeed,
                                                 float lifeTime, float damage, float forward, float sideUp,
                                                 float sideForward)
{
    return makeFrogBeam(frog, lengthMax, lengthSpeed, lifeTime, damage, forward, sideUp, sideForward, true);
}
