/*
 * Implements the scripted small enemies. TaskZakoBase gives scripts a wandering target pick, a
 * body tackle and a streak drawn behind the body, and adds hit knock-back and a death burst. Each
 * subclass adds attack makers: each builds a bullet or attack task, aims it at the player and
 * hands it over with pushAttack. procMoving and the crow methods only write targetPos,
 * targetYValid and goingToTarget, and leave the movement to the base class. beginEffectLine fixes
 * the streak's start at the current position, and render draws from there to the body each frame
 * until endEffectLine.
 */
#include "TaskZako.h"

#include "EffectZo.h"
#include "SysCharacter.h"
#include "TaskAttackArea.h"
#include "TaskBulletHima.h"
#include "TaskBulletLine.h"
#include "TaskCrowTackle.h"
#include "TaskZabuton.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "qeRandom.h"

#include <cmath>

using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kFullTurn = 6.2831855f;
constexpr f32 kRandMax = 32767.0f;
constexpr s32 kDeathPlay = 100;
constexpr qe::u32 kDeathSound = 18;
// Where the sunflower's shots leave its body.
constexpr f32 kShotHeight = 60.0f;
constexpr f32 kShotLife = 2.5f;
constexpr s32 kLineShotSlot = 30;
constexpr f32 kCushionHeight = 70.0f;
constexpr f32 kCushionHalfHeight = 50.0f;
constexpr s32 kCushionPlay = 55;

// A raw draw of the game's generator; callers divide it by kRandMax to turn it into a fraction of
// a range.
f32 nextRandom() { return static_cast<f32>(qe::rand()); }

// A capsule whose straight part is not positive is just its end sphere: a
// negative height never reaches the collision world.
void setCapsuleShape(qe::collision::Object& body, f32 radius, f32 height)
{
    // A height of exactly 0 also falls back to the sphere.
    if (height > 0.0f) {
        body.setCapsule(radius, height);
    } else {
        body.setSphere(radius);
    }
}

}  // namespace

// ---------------------------------------------------------------- TaskZakoBase

TaskZakoBase::TaskZakoBase()
{
    // The body fades out after death; the model set later copies its materials for it.
    finishFade = 1;
}

// Loads the script from the root, attaches it and drops the local reference; a path that fails to
// load leaves the enemy with whatever script it already had.
void TaskZakoBase::attachOwnScript(const char* path)
{
    ResScript* script = qe::resource::loadFromRoot<ResScript>(path);
    if (!script) return;
    qe::b32 attached = false;
    attachScript(attached, script);
    script->release();
}

void TaskZakoBase::render()
{
    // The streak is drawn before the hooked render of the base class.
    if (effectLineOn) drawStreak();
    ZakoHooksAs::render();
}

void TaskZakoBase::drawStreak()
{
    EffectZo* effects = EffectZo::getInstance();
    // Without the effect system nothing is drawn this frame, but effectLineOn stays set.
    if (!effects) return;
    // Both ends are lifted by effectLineHeight, so with the default 50, a streak begun at (0,0,0)
    // with the body now at (100,0,0) runs from (0,50,0) to (100,50,0).
    const Vector3 lift(0.0f, effectLineHeight, 0.0f);
    qe::render::effect::SpriteDirElem streak;
    streak.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    streak.start = effectLineStart + lift;
    streak.end = *getPos() + lift;
    streak.width = effectLineWidth;
    effects->drawInSlot(kStreakSlot, &streak);
}

void TaskZakoBase::applyHit(const HitRecord& record)
{
    ZakoHooksAs::applyHit(record);
    // The knock-back is added on top of the base hit handling, and only while damageHitback is
    // set.
    if (damageHitback) velocity += record.hitBack;
}

void TaskZakoBase::procMoving(f32 angleDegrees, f32 distanceFactor, bool useY)
{
    // A walk already under way is kept, so a script may call this every frame and only the first
    // call picks a target.
    if (goingToTarget) return;
    const Vector3 position = *getPos();
    const Vector3 home = getActionPos();
    // Inside the range the enemy heads roughly back toward home; outside it, it picks a random
    // point in a disc of radius actionRange around actionPos.
    if (isInActionRange()) {
        const Vector3 toHome = home - position;
        const f32 length = toHome.length();
        f32 x = 0.0f;
        f32 z = 0.0f;
        // Standing on home leaves no direction to go by, so a random heading is used instead.
        if (length < kEpsilon) {
            const f32 theta = nextRandom() * kFullTurn / kRandMax;
            x = std::sin(theta);
            z = std::cos(theta);
        } else {
            x = toHome.x / length;
            z = toHome.z / length;
        }
        // With angleDegrees 90 the spread is about 1.571 rad, so yaw lies within ±0.785 rad of the
        // home heading; with actionRange 400 and distanceFactor 0.5 the target is 200 units away
        // at the enemy's own height.
        const f32 spread = angleDegrees * kDegToRad;
        const f32 yaw = std::atan2(x, z) - spread / 2.0f + nextRandom() * spread / kRandMax;
        const f32 reach = actionRange * distanceFactor;
        targetPos = Vector3(position.x + std::sin(yaw) * reach, position.y, position.z + std::cos(yaw) * reach);
    } else {
        // The radius and the angle are drawn independently, so the picked points gather near
        // actionPos rather than spreading evenly over the disc.
        const f32 reach = nextRandom() * actionRange / kRandMax;
        const f32 yaw = nextRandom() * kFullTurn / kRandMax;
        // Only this branch can take home's height; the branch inside the range always keeps the
        // enemy's own y.
        const f32 y = useY ? home.y : position.y;
        targetPos = Vector3(actionPos.x + std::sin(yaw) * reach, y, actionPos.z + std::cos(yaw) * reach);
    }
    targetYValid = useY ? 1 : 0;
    // Setting goingToTarget is what makes later calls return early until the walk ends.
    goingToTarget = 1;
}

void TaskZakoBase::makeTackle(f32 radius, f32 damage, f32 lifeTime, f32 forward, f32 height, f32)
{
    // The sphere is placed by offset (0, height, forward) with joint -1 instead of at a joint; it
    // starts at the enemy's position and carries the given damage and life.
    auto* tackle = new TaskCrowTackle();
    aimAttackAtPlayer(*tackle, *this, damage, lifeTime);
    tackle->hitRecord.activeWait = 0.0f;
    tackle->hitRecord.eraseByChara = false;
    tackle->drawCollision = 1;
    tackle->offset = Vector3(0.0f, height, forward);
    tackle->joint = -1;
    tackle->setCollisionSphere(radius);
    tackle->setPos(*getPos());
    pushAttack(tackle);
}

void TaskZakoBase::beginEffectLine(f32 width, f32 height)
{
    effectLineWidth = width;
    effectLineHeight = height;
    // The start is frozen here, and later movement only moves the far end of the streak.
    effectLineStart = *getPos();
    effectLineOn = 1;
}

void TaskZakoBase::endEffectLine() { effectLineOn = 0; }

void TaskZakoBase::playDeathEffect()
{
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        // The burst starts 70 units up and is attached to the body so that it follows it; the cry
        // plays even when the play system or the handle is missing.
        const qe::PlayHandle handle = plays->start(kDeathPlay, Vector3(0.0f, 70.0f, 0.0f));
        if (handle) plays->attach(handle, this);
    }
    playAttackSound(kDeathSound);
}

// ---------------------------------------------------------------- TaskAmagaeru

TaskAmagaeru::TaskAmagaeru()
{
    // Among this file's classes, only the frog turns these two display flags on.
    showActionRange = 1;
    showTargetPos = 1;
}

void TaskAmagaeru::makeWater(f32 radius, f32 speed, f32 lifeTime, f32 pitch, f32 gravity, f32 damage, f32 reach)
{
    // Each frog maker forwards its arguments unchanged to AmagaeruAttacks, with the frog itself as
    // the owner.
    AmagaeruAttacks::makeWater(*this, radius, speed, lifeTime, pitch, gravity, damage, reach);
}

void TaskAmagaeru::makeWater2(f32 radius, f32 speed, f32 lifeTime, f32 pitch, f32 gravity, f32 damage, f32 reach)
{
    AmagaeruAttacks::makeWater2(*this, radius, speed, lifeTime, pitch, gravity, damage, reach);
}

void TaskAmagaeru::makeAttack(f32 lengthMax, f32 lengthSpeed, f32 lifeTime, f32 damage, f32 forward, f32 pushUp,
                              f32 pushForward)
{
    AmagaeruAttacks::makeAttack(*this, lengthMax, lengthSpeed, lifeTime, damage, forward, pushUp, pushForward);
}

void TaskAmagaeru::makeAttack2(f32 lengthMax, f32 lengthSpeed, f32 lifeTime, f32 damage, f32 forward, f32 pushUp,
                               f32 pushForward)
{
    AmagaeruAttacks::makeAttack2(*this, lengthMax, lengthSpeed, lifeTime, damage, forward, pushUp, pushForward);
}

void TaskAmagaeru::makeShock(f32 growth, f32 radiusMax, f32 heightMax, f32 activeWait, f32 lifeTime, f32 pushOut,
                             f32 pushUp, f32 damage)
{
    AmagaeruAttacks::makeShock(*this, growth, radiusMax, heightMax, activeWait, lifeTime, pushOut, pushUp, damage);
}

// ---------------------------------------------------------------- TaskHima

TaskHima::TaskHima() { attachOwnScript(kScriptPath); }

void TaskHima::onDeath()
{
    // The base death handling runs first, then the burst and the cry; the two crows below do the
    // same.
    ZakoHooksAs::onDeath();
    playDeathEffect();
}

TaskBulletHima* TaskHima::aimShot(f32 yaw1, f32 yaw2, f32 speed1, f32 speed2, f32 switchTime, f32 radius, s32 tile,
                                  f32 damage)
{
    // The bullet starts kShotHeight (60) above the feet, and its two legs come from yaw1 and yaw2
    // turned from degrees to radians. Its life is fixed at kShotLife (2.5) whatever the script
    // asks.
    auto* bullet = new TaskBulletHima();
    bullet->setPos(*getPos() + Vector3(0.0f, kShotHeight, 0.0f));
    bullet->firstDirection = calcBulletVec(0.0f, yaw1 * kDegToRad);
    bullet->secondDirection = calcBulletVec(0.0f, yaw2 * kDegToRad);
    aimAttackAtPlayer(*bullet, *this, damage, kShotLife);
    bullet->firstSpeed = speed1;
    bullet->secondSpeed = speed2;
    bullet->switchTime = switchTime;
    bullet->tile = tile;
    bullet->setCollisionSphere(radius);
    return bullet;
}

void TaskHima::makeBullet(f32 yaw1, f32 yaw2, f32 speed1, f32 speed2, f32 switchTime, f32 radius, s32 tile,
                          f32 damage)
{
    // aimShot leaves pushing to its caller, so that makeBulletS can change the hit record first.
    pushAttack(aimShot(yaw1, yaw2, speed1, speed2, switchTime, radius, tile, damage));
}

void TaskHima::makeBulletS(f32 yaw1, f32 yaw2, f32 speed1, f32 speed2, f32 switchTime, f32 radius, s32 tile,
                           f32 damage)
{
    TaskBulletHima* bullet = aimShot(yaw1, yaw2, speed1, speed2, switchTime, radius, tile, damage);
    const Vector3 v = bullet->firstDirection;
    // The knock-back follows the first leg horizontally while its upward part stays 25: a first
    // direction of (0,0,1) gives (0,25,30).
    bullet->hitRecord.hitBack = Vector3(v.x * 30.0f, 25.0f, v.z * 30.0f);
    bullet->hitRecord.down = true;
    pushAttack(bullet);
}

void TaskHima::makeBullet2(f32 yaw, f32 speed, f32 speedFactor, f32 radius, f32 reach, f32 startDelay, f32 damage)
{
    auto* bullet = new TaskBulletLine();
    bullet->direction = calcBulletVec(0.0f, yaw * kDegToRad);
    // The line shot starts reach units out along its direction at shot height; with reach 100 and
    // a direction of (1,0,0) it starts at the body plus (100,60,0).
    bullet->setPos(*getPos() + Vector3(0.0f, kShotHeight, 0.0f) + bullet->direction * reach);
    aimAttackAtPlayer(*bullet, *this, damage, kShotLife);
    bullet->tileAngle = yaw;
    bullet->effectSlot = kLineShotSlot;
    bullet->speed = speed;
    bullet->speedFactor = speedFactor;
    bullet->homingTime = 0.0f;
    bullet->homingRate = 0.0f;
    bullet->startDelay = startDelay;
    bullet->setCollisionSphere(radius);
    pushAttack(bullet);
}

void TaskHima::makeHoming(f32 damage, f32 yaw, const Vector3& speed, f32 accelWait, const Vector3& homing, f32 radius,
                          f32 lifeTime, f32 spinRate)
{
    // The cushion packs numbers into vectors: speed holds start speed, acceleration and top speed
    // in x, y and z; homing holds turn rate, homing start and homing end.
    auto* cushion = new TaskZabuton();
    aimAttackAtPlayer(*cushion, *this, damage, lifeTime);
    cushion->hitRecord.hitSerial = true;
    cushion->hitRecord.hitCountMax = 1;
    cushion->hitRecord.eraseByChara = true;
    const Vector3 d = calcBulletVec(0.0f, yaw * kDegToRad);
    cushion->setCollisionCylinder(radius, kCushionHalfHeight);
    cushion->setPos(*getPos() + Vector3(0.0f, kCushionHeight, 0.0f));
    QUATERNION facing;
    // The cushion is turned to face its launch yaw; atan2 of the direction's x and z gives the
    // angle about Y.
    facing.rotationAxis(qe::math::AXIS_Y, std::atan2(d.x, d.z));
    cushion->setQuat(facing);
    cushion->speed = speed.x;
    cushion->accel = speed.y;
    cushion->speedMax = speed.z;
    cushion->accelWait = accelWait;
    cushion->turnCollision = 0;
    cushion->target.reset(currentPlayer());
    cushion->turnRate = homing.x;
    cushion->homingStart = homing.y;
    cushion->homingEnd = homing.z;
    // size is the diameter, twice the collision radius.
    cushion->size = radius * 2.0f;
    cushion->spin = 0.0f;
    cushion->spinRate = spinRate;
    cushion->heightOffset = kCushionHeight;
    cushion->heightFollow = 0.1f;
    // The effect is started and attached before pushAttack, so it is started even when the push
    // fails.
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        cushion->playHandle = plays->start(kCushionPlay, Vector3(0.0f, 0.0f, 0.0f));
        if (cushion->playHandle) plays->attach(cushion->playHandle, cushion);
    }
    // When pushAttack refuses the cushion, the sprite setup and knock-back below are not applied.
    if (!pushAttack(cushion)) return;
    cushion->spriteTiles.setup(1, 1, 1, 0.0001f, 1);
    cushion->image = 0;
    cushion->hitRecord.down = true;
    // As in makeBulletS, the knock-back follows the launch direction horizontally: a direction of
    // (1,0,0) gives (20,20,0).
    cushion->hitRecord.hitBack = Vector3(d.x * 20.0f, 20.0f, d.z * 20.0f);
}

// ---------------------------------------------------------------- TaskCrowAir

TaskCrowAir::TaskCrowAir() { attachOwnScript(kScriptPath); }

void TaskCrowAir::createCollision()
{
    auto* body = new qe::collision::Object();
    if (!body) {
        QE_FAIL("コリジョンの生成に失敗");
        return;
    }
    // kCapsuleHeight is negative, so the flying crow's body becomes a sphere of radius 40.
    setCapsuleShape(*body, kCapsuleRadius, kCapsuleHeight);
    setCollision(body);
    body->release();  // the crow holds it now
    // Registration is attempted only when setCollision left a collision on the crow.
    if (collision) registerCollision();
}

void TaskCrowAir::onDeath()
{
    ZakoHooksAs::onDeath();
    playDeathEffect();
}

void TaskCrowAir::procReturn()
{
    // Returning aims at the action position with its height as well.
    targetPos = actionPos;
    targetYValid = 1;
}

void TaskCrowAir::adjustYPos()
{
    TaskCharacter* player = currentPlayer();
    if (!player) return;
    const Vector3 position = *getPos();
    // The crow keeps its x and z and aims 90 units above the player's feet; with the player at y 0
    // it moves to y 90. Without a player the target is left as it was.
    targetPos = Vector3(position.x, player->getPos()->y + 90.0f, position.z);
    targetYValid = 1;
}

// ---------------------------------------------------------------- TaskCrowLand

TaskCrowLand::TaskCrowLand() { attachOwnScript(kScriptPath); }

void TaskCrowLand::onDeath()
{
    ZakoHooksAs::onDeath();
    playDeathEffect();
}
