/*
 * Each update picks the bullet's velocity by its age: firstDirection at firstSpeed until
 * switchTime, secondDirection at secondSpeed after it. The base then moves it. Render lays a
 * streak sprite across the collision diameter, pointing along the flight.
 */
#include "TaskBulletHima.h"

#include "EffectZo.h"

using qe::math::Vector3;

void TaskBulletHima::update()
{
    // The test is strict, so at an age equal to switchTime the second leg already applies.
    if (switchTime > hitRecord.elapsed) {
        setVelocity(firstDirection * firstSpeed);
    } else {
        setVelocity(secondDirection * secondSpeed);
    }
    TaskBulletBase::update();
}

void TaskBulletHima::render()
{
    EffectZo* effects = EffectZo::getInstance();
    const ResidentEffectSlot* slot = effects ? effects->getSlot(kEffectSlot) : nullptr;
    if (slot && slot->tileAnimation) {
        // A bullet at rest still shows, along its first leg.
        const float speed = velocity.length();
        const Vector3 along = speed > kEpsilon ? velocity / speed : firstDirection;
        const float r = collisionRadius;
        qe::render::effect::SpriteDirElem sprite;
        sprite.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        sprite.start = *getPos() - along * r;
        sprite.end = *getPos() + along * r;
        sprite.width = 2.0f * r;
        qe::s32 finished = 0;
        // Only the low two bits are kept, so any tile value names one of four cells.
        slot->tileAnimation->getUv(static_cast<qe::u32>(tile & 3), sprite.uvOffset, finished);
        sprite.uvSize[0] = slot->tileAnimation->cellWidth;
        sprite.uvSize[1] = slot->tileAnimation->cellHeight;
        effects->drawInSlot(kEffectSlot, &sprite);
    }
    TaskBulletBase::render();
}
