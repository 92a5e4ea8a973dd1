/*
 * Drives and draws the line bullet. Update holds it still until startDelay. After that it steers
 * toward the player during homingTime, multiplies speed by speedFactor and sets the velocity for
 * the base to move it. Render chooses a look from effectSlot: an arrow, a ring of sparks or a
 * point that grows in. Any other slot draws a cyan cylinder or sphere of the collision shape.
 */
#include "TaskBulletLine.h"

#include "EffectZo.h"
#include "SysCharacter.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cmath>

using qe::math::Vector3;

namespace {

constexpr int kSlotArrow = 21;
constexpr int kSlotRingA = 22;
constexpr int kSlotRingB = 23;
constexpr int kSlotGrowingPoint = 24;
constexpr int kSlotFlashPoint = 30;
// Spark k sits at angle k times kRingStep radians, with spark 0 along +x.
constexpr int kRingSparks = 12;
constexpr float kRingStep = 0.5235988f;

float clamp01(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

// The UV cell of a tile of the slot's layout; false when the slot has none.
bool tileOf(const ResidentEffectSlot& slot, qe::s32 tile, qe::render::effect::SpriteBaseElem& sprite)
{
    if (!slot.tileAnimation) return false;
    qe::s32 finished = 0;
    // A negative tile is read as tile 0.
    slot.tileAnimation->getUv(static_cast<qe::u32>(std::max(tile, 0)), sprite.uvOffset, finished);
    sprite.uvSize[0] = slot.tileAnimation->cellWidth;
    sprite.uvSize[1] = slot.tileAnimation->cellHeight;
    return true;
}

}  // namespace

void TaskBulletLine::update()
{
    if (hitRecord.elapsed < startDelay) {
        setVelocity(Vector3(0.0f, 0.0f, 0.0f));
    } else {
        homeIn();
        // The factor compounds once per update, whatever the frame length: with the defaults, 50
        // becomes 52.5 and then 55.125.
        speed *= speedFactor;
        setVelocity(direction * speed);
    }
    TaskBulletBase::update();
}

void TaskBulletLine::homeIn()
{
    // Written as a negated less-than, so a NaN age or homingTime also ends homing.
    if (!(hitRecord.elapsed < homingTime)) return;
    TaskCharacter* player = currentPlayer();
    if (!player) return;
    const Vector3 toPlayer = horizontalDirection(*getPos(), *player->getPos());
    // A player standing at the bullet's spot gives no way to turn, so the course is kept.
    if (toPlayer.length() < kEpsilon) return;
    // This moves homingRate of the way from the current direction to the player's. With 0.05,
    // direction (0,0,-1) and the player along +x, the result is (0.05,0,-0.95) before normalising.
    const Vector3 turned = direction + (toPlayer - direction) * homingRate;
    // Turning straight about leaves no direction: keep the old one.
    if (turned.length() >= kEpsilon) direction = turned.makeNormalize();
}

void TaskBulletLine::onHit(qe::task::Locater* other, qe::b32 isCharacter, const Vector3* point)
{
    // Only the current player is pushed back. The push points horizontally from the bullet's
    // centre to the hit point, scaled by hitBackPower, and hitBackUp gives a fixed upward part.
    if (hitBackOnPlayer && isCharacter && point && other && other == currentPlayer()) {
        const Vector3 away = *point - *getPos();
        // A hit point at the bullet's centre gives no sideways push, only the lift.
        const Vector3 u = away.length() >= kEpsilon ? away.makeNormalize() : Vector3(0.0f, 0.0f, 0.0f);
        hitRecord.hitBack = Vector3(u.x * hitBackPower, hitBackUp, u.z * hitBackPower);
    }
    // Non-character hits spawn no spark here.
    if (isCharacter) spawnHitEffect(point);
}

void TaskBulletLine::render()
{
    const Vector3 position = *getPos();
    const float r = collisionRadius;
    const float age = hitRecord.elapsed;
    switch (effectSlot) {
    case kSlotArrow:
        drawArrow(position, r);
        break;
    case kSlotRingA:
    case kSlotRingB:
        drawSparkRing(position, r, age);
        break;
    case kSlotGrowingPoint:
        // Reaches full size at a quarter second: at age 0.1 the size is 2.8 * r * 0.4, about 1.12
        // r.
        drawPoint(position, 2.8f * r * clamp01(4.0f * age));
        break;
    case kSlotFlashPoint:
        // Reaches full size after 0.05 s.
        drawPoint(position, 2.8f * r * clamp01(age / 0.05f));
        break;
    default:
        drawShape(position, r);
        break;
    }
    TaskBulletBase::render();
}

void TaskBulletLine::drawArrow(const Vector3& position, float radius)
{
    EffectZo* effects = EffectZo::getInstance();
    const ResidentEffectSlot* slot = effects ? effects->getSlot(effectSlot) : nullptr;
    const float speedNow = velocity.length();
    // A bullet at rest has no heading to lay the arrow along, so nothing is drawn.
    if (!slot || speedNow < kEpsilon) return;
    qe::render::effect::SpriteDirElem sprite;
    // The sign of tileAngle picks the tile: negative gives 0, near zero gives 1, positive gives 2.
    const qe::s32 tile = tileAngle < -kEpsilon ? 0 : (tileAngle > kEpsilon ? 2 : 1);
    if (!tileOf(*slot, tile, sprite)) return;
    const Vector3 along = velocity / speedNow;
    sprite.start = position - along * (1.5f * radius);
    sprite.end = position + along * (1.5f * radius);
    sprite.width = 3.0f * radius;
    effects->drawInSlot(effectSlot, &sprite);
}

void TaskBulletLine::drawSparkRing(const Vector3& position, float radius, float age)
{
    EffectZo* effects = EffectZo::getInstance();
    const ResidentEffectSlot* slot = effects ? effects->getSlot(effectSlot) : nullptr;
    if (!slot) return;
    qe::render::effect::SpritePointElement spark;
    // Truncating (tileAngle + 0.1) / 3 makes the tile alternate: 4 gives 1 and 7 gives 0. A
    // negative value such as -4 gives -1, which is flipped to 1 below.
    const qe::s32 tile = static_cast<qe::s32>((tileAngle + 0.1f) / 3.0f) % 2;
    if (!tileOf(*slot, tile < 0 ? -tile : tile, spark)) return;
    spark.size = 1.5f * radius;
    // The ring opens from the centre out to 1.5 r over 0.4 s, while each spark keeps its size.
    const float ringRadius = clamp01(age / 0.4f) * 1.5f * radius;
    for (int k = 0; k < kRingSparks; ++k) {
        const float angle = static_cast<float>(k) * kRingStep;
        spark.position = position + Vector3(std::cos(angle) * ringRadius, 0.0f, std::sin(angle) * ringRadius);
        effects->drawInSlot(effectSlot, &spark);
    }
}

void TaskBulletLine::drawPoint(const Vector3& position, float size)
{
    EffectZo* effects = EffectZo::getInstance();
    if (!effects || !effects->getSlot(effectSlot)) return;
    qe::render::effect::SpritePointElement point;
    point.position = position;
    point.size = size;
    effects->drawInSlot(effectSlot, &point);
}

void TaskBulletLine::drawShape(const Vector3& position, float radius)
{
    // With no effect look, the collision shape is shown in cyan. A cylinder is drawn 20 units
    // tall, centred on the position.
    const qe::Color cyan(0, 255, 255, 255);
    if (collision && collision->getShapeKind() == qe::collision::ShapeCylinder) {
        qe::render::requestCylinder(position + Vector3(0.0f, 10.0f, 0.0f), position - Vector3(0.0f, 10.0f, 0.0f),
                                    radius, cyan, 0, 1);
    } else {
        qe::render::requestSphere(position, radius, cyan, 0, 1);
    }
}
