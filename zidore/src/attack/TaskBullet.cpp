/*
 * Bullet attacks move, fade and show hit effects, with per-frame amounts scaled by delta time into
 * 60-per-second frames. TaskBulletBase moves by a velocity and spawns a texture-animation effect
 * on hits; TaskBulletGeneric moves along a direction with clamped acceleration plus a separate
 * fall speed, and picks a play or the texture effect as its impact. TaskBulletBatchEffect adds
 * fade in and out, spin, growth and an animated image over Generic's motion, and TaskWaterGun
 * stops its carried play on every hit or parent clear. Each update does its own motion first and
 * then hands on to TaskAttackBase::update.
 */
#include "TaskBullet.h"

#include "EffectZo.h"
#include "TaskEffectTexAnim.h"
#include "qePlay.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::math::Vector3;

namespace {

constexpr float kFramesPerSecond = 60.0f;
constexpr float kDegToRad = 0.017453292f;

// Delta time times 60: a delta of 1/30 gives 2 frames, so a per-frame amount covers the same
// distance at any rate.
float framesOf(const qe::task::TaskBase& task) { return task.getDeltaTime() * kFramesPerSecond; }

}  // namespace

// ---------------------------------------------------------------- TaskBulletBase

void TaskBulletBase::update()
{
    const float remaining = hitRecord.lifeTime - hitRecord.elapsed;
    // Fades only in the last fadeTime: lifeTime 3, elapsed 2.5, fadeTime 1 leaves 0.5 remaining
    // and fade 0.5; past lifeTime the negative ratio is held at 0.
    if (fadeTime > remaining) fade = std::max(remaining / fadeTime, 0.0f);
    if (moving) addPos(velocity * framesOf(*this));
    TaskAttackBase::update();
}

void TaskBulletBase::setVelocity(const Vector3& value)
{
    // A NaN velocity would carry the bullet's collision out of the world.
    if (std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z)) velocity = value;
}

void TaskBulletBase::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    // Background hits never come here; onHitBackground spawns its own effect.
    if (isCharacter) spawnHitEffect(point);
}

void TaskBulletBase::onHitBackground(const Vector3* point, qe::task::TaskBase*)
{
    spawnHitEffect(point);
    // Whether a background hit removes the bullet follows the hit record's eraseByChara flag.
    if (hitRecord.eraseByChara) killSelf();
}

void TaskBulletBase::spawnHitEffect(const Vector3* position)
{
    // Without a hit point no effect is spawned.
    if (!position) return;
    auto* effect = new TaskEffectTexAnim();
    if (!effect) return;
    effect->effectSlot = 12;
    effect->baseSize = hitEffectSize;
    effect->frameTime = 2.0f;
    effect->sizeMode = TaskEffectTexAnim::SizeScaled;
    effect->sizeRate = 1.1f;
    effect->alphaRate = -0.04f;
    effect->color = effectColor;
    effect->setPos(*position);
    // The effect goes on task list 4.
    qe::system::Task::getInstance()->push(effect, 4);
}

void TaskBulletZako::render()
{
    TaskBulletBase::render();
    EffectZo* effects = EffectZo::getInstance();
    if (!effects) return;
    const ResidentEffectSlot* slot = effects->getSlot(kEffectSlot);
    if (!slot || !slot->tileAnimation) return;
    // The double modulo keeps the cell in 0..2 for negative images too: image -1 gives -1, then 2,
    // then 2.
    const qe::s32 cell = ((image % 3) + 3) % 3;
    qe::s32 finished = 0;
    slot->tileAnimation->getUv(static_cast<qe::u32>(cell), sprite.uvOffset, finished);
    sprite.uvSize[0] = slot->tileAnimation->cellWidth;
    sprite.uvSize[1] = slot->tileAnimation->cellHeight;
    sprite.color = qe::ColorFloat(1.0f, 1.0f, 1.0f, fade);
    sprite.position = *getPos();
    sprite.size = 50.0f;
    effects->drawInSlot(kEffectSlot, &sprite);
}

// ---------------------------------------------------------------- TaskBulletGeneric

void TaskBulletGeneric::update()
{
    // Nothing moves, falls or accelerates until elapsed passes moveWait.
    if (hitRecord.elapsed > moveWait) {
        const float frames = framesOf(*this);
        addPos(direction * (speed * frames));
        // Speed changes after this frame's move and is clamped: speed 4, accel 3, speedMax 6 gives
        // 6.
        speed = std::min(std::max(speed + accel, speedMin), speedMax);
        // fallSpeed builds up from gravity and moves only y, apart from the direction.
        fallSpeed += frames * gravity;
        Vector3 position = *getPos();
        position.y += frames * fallSpeed;
        setPos(position);
    }
    TaskAttackBase::update();
}

void TaskBulletGeneric::spawnImpact(const Vector3* point)
{
    if (!point) return;
    // A non-negative hitPlayNumber replaces the texture effect with a play at the point.
    if (hitPlayNumber >= 0) {
        startPlayAt(hitPlayNumber, *point);
        return;
    }
    spawnTexAnimEffect(point);
}

void TaskBulletGeneric::onHit(qe::task::Locater*, b32 isCharacter, const Vector3* point)
{
    if (isCharacter) spawnImpact(point);
}

void TaskBulletGeneric::onHitBackground(const Vector3* point, qe::task::TaskBase*)
{
    // With eraseOnBackground off, background hits show no impact and keep the bullet.
    if (!eraseOnBackground) return;
    spawnImpact(point);
    killSelf();
}

void TaskBulletBatchEffect::update()
{
    const float elapsed = hitRecord.elapsed;
    const float remaining = hitRecord.lifeTime - elapsed;
    if (elapsed <= fadeInTime) {
        // fadeInTime 10 and elapsed 5 give 0.5; a fadeInTime of 0 shows at once.
        fade = fadeInTime > 0.0f ? elapsed / fadeInTime : 1.0f;
    } else if (fadeOutTime > remaining) {
        fade = std::max(remaining / fadeOutTime, 0.0f);
    }
    // Each change starts after its own wait and is added once per update, not scaled by delta time
    // like the movement.
    if (elapsed > spinWait) angle += spinSpeed;
    if (elapsed > growWait) size = std::min(size + sizeAdd, sizeMax);
    if (elapsed > imageWait) image += imageSpeed;
    TaskBulletGeneric::update();
}

void TaskBulletBatchEffect::render()
{
    EffectZo* effects = EffectZo::getInstance();
    if (effects && effectSlot >= 0 && effectSlot < EffectZo::kSlotCount) {
        sprite.color = color;
        sprite.color.a *= fade;
        sprite.position = *getPos();
        sprite.rotation = angle * kDegToRad;
        sprite.size = size;
        const ResidentEffectSlot* slot = effects->getSlot(effectSlot);
        if (slot && slot->tileAnimation && std::isfinite(image)) {
            // Non-finite images are skipped and the rest clamped before the cast so it stays in
            // range: 3.7 gives frame 3.
            const qe::s32 frame = static_cast<qe::s32>(std::clamp(image, 0.0f, 1.0e6f));
            qe::s32 finished = 0;
            slot->tileAnimation->getUv(static_cast<qe::u32>(frame), sprite.uvOffset, finished);
            sprite.uvSize[0] = slot->tileAnimation->cellWidth;
            sprite.uvSize[1] = slot->tileAnimation->cellHeight;
        }
        // Drawn even without tile animation, with the sprite's earlier uv values.
        effects->drawInSlot(effectSlot, &sprite);
    }
    TaskBulletGeneric::render();
}

// ---------------------------------------------------------------- TaskWaterGun

void TaskWaterGun::splash(const Vector3* point)
{
    stopCarriedPlay(playHandle);
    // An impactPlayNumber of 0 starts no play.
    if (impactPlayNumber != 0 && point) startPlayAt(impactPlayNumber, *point);
}

void TaskWaterGun::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    TaskBulletGeneric::onHit(other, isCharacter, point);
    // Splashes on every hit, also where the base spawns nothing.
    splash(point);
}

void TaskWaterGun::onHitBackground(const Vector3* point, qe::task::TaskBase* meshOwner)
{
    TaskBulletGeneric::onHitBackground(point, meshOwner);
    splash(point);
}

void TaskWaterGun::clearParent()
{
    // The carried play is stopped before the base clears the parent.
    stopCarriedPlay(playHandle);
    TaskBulletGeneric::clearParent();
}
