/*
 * Implements the hit-flash sprite task. setup takes the cell size from the resident slot's tiled
 * animation. Each update picks the cell, places the sprite, applies spin, fade and growth, and
 * kills the task once a timed non-looping animation is over. The slot's animation is looked up
 * afresh at each use, so a slot without one leaves the UVs unchanged. render hands the sprite to
 * the same slot.
 */
#include "TaskEffectTexAnim.h"

#include "EffectZo.h"
#include "ParticleElement.h"

#include <cmath>

namespace {

const qe::render::ModTiledTexAnim* slotAnimation(qe::s32 slot)
{
    EffectZo* effects = EffectZo::getInstance();
    ResidentEffectSlot* resident = effects ? effects->getSlot(slot) : nullptr;
    // Null when EffectZo, the slot or its tiled animation is missing.
    return resident ? resident->tileAnimation : nullptr;
}

// The frame number's low 32 bits; a quotient no 64-bit integer holds (a
// zero frame time, a NaN) is frame 0.
qe::u32 frameAt(float elapsed, float frameTime)
{
    // The 0.001 added to elapsed keeps a time lying on a cell boundary from truncating to the cell
    // before it through float rounding.
    const float frames = std::trunc((elapsed + 0.001f) / (frameTime * particle::kFrameTime));
    if (!std::isfinite(frames) || std::fabs(frames) >= 9.0e18f) return 0;
    // Converted through s64 first, so a negative frame count wraps to its low 32 bits instead of
    // being an undefined conversion.
    return static_cast<qe::u32>(static_cast<qe::s64>(frames));
}

}  // namespace

qe::b32 TaskEffectTexAnim::setup()
{
    if (const qe::render::ModTiledTexAnim* anim = slotAnimation(effectSlot)) {
        sprite.uvSize[0] = anim->cellWidth;
        sprite.uvSize[1] = anim->cellHeight;
    }
    // Scale restarts from initialScale at each setup.
    scale = initialScale;
    sprite.color = color;
    LightPoint::setup();
    return true;
}

bool TaskEffectTexAnim::updateCell(const qe::render::ModTiledTexAnim* anim)
{
    if (!anim) return false;
    qe::s32 finished = 0;
    if (playByTime) {
        anim->getUv(frameAt(elapsed, frameTime), sprite.uvOffset, finished);
        return finished != 0;
    }
    // Without timed play the fixed cell is shown, and the animation never ends the task.
    anim->getUv(static_cast<qe::u32>(fixedFrame), sprite.uvOffset, finished);
    return false;
}

void TaskEffectTexAnim::update()
{
    const float dt = getDeltaTime();
    const float frames = particle::framesOf(dt);
    // The cell uses elapsed before this update's dt is added, so the first update shows cell 0.
    const bool finished = updateCell(slotAnimation(effectSlot));
    if (qe::task::Locater* followed = followTarget.get()) {
        sprite.position = *followed->getPos() + followOffset;
    } else {
        sprite.position = *getPos();
    }
    sprite.rotation += frames * spinRate;
    sprite.color.a += frames * alphaRate;
    if (sizeMode == SizeScaled) {
        // Scaled growth compounds per frame: sizeRate 1.1 over 2 frames multiplies scale by 1.21.
        // Added growth is linear instead.
        scale *= std::pow(sizeRate, frames);
    } else if (sizeMode == SizeAdded) {
        scale += frames * sizeRate;
    }
    sprite.size = scale * baseSize;
    if (finished && isAlive()) kill();
    // elapsed advances here, because this override does not call TaskLightEffectBase::update.
    elapsed += dt;
}

void TaskEffectTexAnim::lateUpdate()
{
    qe::task::Locater* followed = followTarget.get();
    // A dead follow target is dropped, so later updates place the sprite at the task's own
    // position.
    if (followed && !followed->isAlive()) followTarget.reset();
    LightPoint::lateUpdate();
}

void TaskEffectTexAnim::render()
{
    if (EffectZo* effects = EffectZo::getInstance()) effects->drawInSlot(effectSlot, &sprite);
}
