/*
 * Moves and draws attacks that fly along their facing. TaskAttackForward moves along its rotated
 * +z at speed from startTime. TaskAttackAccel raises speed toward speedMax. TaskAttackHoming also
 * yaws toward its target, using up a limited turn budget. TaskZabuton adds spin and follows the
 * target's height. It keeps homing while the player is airborne and tints its sprite by that.
 * launchFrom fills in all of its flight settings from a thrower and the given numbers.
 */
#include "TaskZabuton.h"
#include "TaskAttackArea.h"

#include "SysCharacter.h"
#include "qeCollision.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>

using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

constexpr float kFramesPerSecond = 60.0f;

float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() * kFramesPerSecond; }

float signOf(float value) { return value < 0.0f ? -1.0f : (value > 0.0f ? 1.0f : 0.0f); }

constexpr float kDegToRad = 0.017453292f;

}  // namespace

// ---------------------------------------------------------------- TaskAttackForward

void TaskAttackForward::turnCollisionWithAttack()
{
    // The collision shape takes the attack's rotation only when turnCollision is set. Setup and
    // every update call this so the shape matches each move.
    if (turnCollision && collision) collision->setRotation(*getQuat());
}

qe::b32 TaskAttackForward::setup()
{
    turnCollisionWithAttack();
    return TaskAttackBase::setup();
}

void TaskAttackForward::update()
{
    TaskAttackBase::update();
    if (hitRecord.elapsed >= startTime) {
        const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
        // speed is per 1/60 s frame: speed 10 over a 1/30 s update moves 20 units.
        addPos(forward * (speed * framesOf(*this)));
    }
    turnCollisionWithAttack();
}

// ---------------------------------------------------------------- TaskAttackAccel

void TaskAttackAccel::update()
{
    // After accelWait, speed gains accel per frame and is capped at speedMax. A speedMax below the
    // current speed cuts speed down to it at once.
    if (hitRecord.elapsed >= accelWait) speed = std::min(speed + framesOf(*this) * accel, speedMax);
    TaskAttackForward::update();
}

// ---------------------------------------------------------------- TaskAttackHoming

void TaskAttackHoming::update()
{
    // Turning happens only within [homingStart, homingEnd), and before the move, so the new facing
    // is used this frame.
    if (homingStart <= hitRecord.elapsed && hitRecord.elapsed < homingEnd) turnTowardsTarget();
    TaskAttackAccel::update();
}

void TaskAttackHoming::turnTowardsTarget()
{
    TaskCharacter* chased = target.get();
    if (!chased) return;
    const float a = getLocalAngleRadian(*chased->getPos());
    // The turn is turnRate toward the target's side, cut to the remaining angle so it cannot
    // overshoot, then to what is left of turnBudget, which it uses up. Example: angle 0.05,
    // turnRate 0.1 and budget 0.03 give a turn of 0.03 and leave a budget of 0. An angle of 0
    // gives no turn.
    float turn = signOf(a) * turnRate;
    if (std::fabs(turn) >= std::fabs(a)) turn = a;
    if (std::fabs(turn) >= turnBudget) turn = signOf(a) * turnBudget;
    turnBudget -= std::fabs(turn);
    QUATERNION about;
    about.rotationAxis(qe::math::AXIS_Y, turn);
    QUATERNION turned = QUATERNION::Multiply(about, *getQuat());
    // Normalising keeps repeated turns from drifting off unit length.
    setQuat(turned.normalize());
}

void TaskAttackHoming::lateUpdate()
{
    TaskAttackAccel::lateUpdate();
    const TaskCharacter* chased = target.get();
    // A target that is no longer alive is dropped, which stops both homing and height following.
    if (chased && !chased->isCharaAlive()) target.reset(nullptr);
}

// ---------------------------------------------------------------- TaskZabuton

void TaskZabuton::update()
{
    TaskCharacter* player = currentPlayer();
    float inAir = 0.0f;
    if (player && !player->landed) {
        // While the player is off the ground, homingEnd is kept kAirHoming ahead of the current
        // age.
        homingEnd = hitRecord.elapsed + kAirHoming;
        inAir = 1.0f;
    }
    // airWeight moves halfway toward 1 in the air, or toward 0 on the ground, each update: 0, 0.5,
    // 0.75 and so on.
    airWeight += (inAir - airWeight) * 0.5f;
    TaskAttackHoming::update();
    // Spin grows with speed, so a faster cushion turns faster.
    spin += framesOf(*this) * spinRate * speed;
    if (TaskCharacter* chased = target.get()) {
        Vector3 position = *getPos();
        // Each update closes heightFollow of the vertical gap to the target's height plus
        // heightOffset: 0.1 of a 100-unit gap is 10.
        position.y += heightFollow * (chased->getPos()->y + heightOffset - position.y);
        setPos(position);
    }
}

void TaskZabuton::launchFrom(TaskCharacter& thrower, float yawDegrees, float height, const Vector3& speeds,
                             float accelWait, const Vector3& homing, float radius)
{
    const Vector3 d = thrower.calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    setCollisionCylinder(finiteOrZero(radius), kHalfHeight);
    setPos(*thrower.getPos() + Vector3(0.0f, finiteOrZero(height), 0.0f));
    QUATERNION facing;
    // Only the yaw of the thrower's bullet direction is kept for the facing.
    facing.rotationAxis(qe::math::AXIS_Y, std::atan2(d.x, d.z));
    setQuat(facing);
    speed = finiteOrZero(speeds.x);
    accel = finiteOrZero(speeds.y);
    speedMax = finiteOrZero(speeds.z);
    this->accelWait = finiteOrZero(accelWait);
    // The collision shape keeps its own rotation while the cushion turns.
    turnCollision = 0;
    // The cushion chases whoever is the player at launch.
    target.reset(currentPlayer());
    turnRate = finiteOrZero(homing.x);
    homingStart = finiteOrZero(homing.y);
    homingEnd = finiteOrZero(homing.z);
    // The launch height is also the height kept above the target.
    heightOffset = finiteOrZero(height);
    heightFollow = 0.1f;
    spin = 0.0f;
}

void showTile(const qe::render::UtilTiledUv& tiles, qe::s32 image, qe::render::effect::SpriteBaseElem& sprite)
{
    qe::s32 finished = 0;
    // A negative image shows tile 0.
    tiles.getUv(static_cast<qe::u32>(std::max(image, 0)), sprite.uvOffset, finished);
    sprite.uvSize[0] = tiles.cellWidth;
    sprite.uvSize[1] = tiles.cellHeight;
}

void TaskZabuton::render()
{
    TaskAttackHoming::render();
    drawSprite();
}

void TaskZabuton::drawSprite()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !spriteHandle) return;
    // The look follows the handle's effect type; any other type draws nothing.
    switch (qe::screen::getHandleEffectType(spriteHandle)) {
    case qe::render::effect::EffectSpritePoint: {
        qe::render::effect::SpritePointElement sprite;
        sprite.position = *getPos();
        sprite.size = size;
        sprite.rotation = spin;
        sprite.color = spriteColor;
        showTile(spriteTiles, image, sprite);
        screen->drawSpritePoint(spriteHandle, sprite);
        break;
    }
    case qe::render::effect::EffectSpriteDir: {
        qe::render::effect::SpriteDirElem sprite;
        // The dir sprite lies flat along the spin heading, size units long and centred on the
        // position.
        const Vector3 half = Vector3(std::sin(spin), 0.0f, std::cos(spin)) * (size * 0.5f);
        sprite.start = *getPos() + half;
        sprite.end = *getPos() - half;
        sprite.width = size;
        // Blue while the player is grounded, red while it is in the air.
        sprite.color = qe::ColorFloat(0.2f + 0.8f * airWeight, 0.5f - 0.2f * airWeight, 1.0f - 0.9f * airWeight, 1.0f);
        showTile(spriteTiles, image, sprite);
        screen->drawSpriteDir(spriteHandle, sprite);
        break;
    }
    default:
        break;
    }
}

void TaskZabuton::clearParent()
{
    // The carried play is stopped before the base clears the parent.
    stopCarriedPlay(playHandle);
    TaskAttackHoming::clearParent();
}
