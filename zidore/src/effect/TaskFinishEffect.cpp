/*
 * Sets up, moves and draws the particles of the finish burst. placeGroups builds a fresh owned
 * array and fills index ranges from a group table with life, size, speed, attenuation, tint and
 * the UVs of one cell of the resident slot's tiled animation; setupBurst and setupDefault only
 * choose the table, the count and the slot. update advances every particle, adds the followed
 * target's motion, stops respawning near the end and kills the task when its time runs out.
 * lateUpdate moves the task onto its target, and render draws the live particles through
 * effectSlot.
 */
#include "TaskFinishEffect.h"

#include "EffectZo.h"
#include "qeDebug.h"

using qe::math::Vector3;

TaskFinishEffect::~TaskFinishEffect() { freeParticles(); }

void TaskFinishEffect::freeParticles()
{
    delete[] particles;
    particles = nullptr;
    particleCount = 0;
}

qe::b32 TaskFinishEffect::setupBurst(qe::s32 slot)
{
    // Fields in the order first, end, lifeBase, sizes, speed, atten, tinted, cell: the ranges
    // 0..50 and 50..150 meet end to end and stay inside the count of 150 passed below, which they
    // must, since placeGroups writes particles[first..end) without checking.
    static constexpr Group kGroups[] = {
        {0, 50, 0.5f, {100.0f, 300.0f}, 20.0f, 0.99f, 1, 0},
        {50, 150, 0.5f, {100.0f, 300.0f}, 20.0f, 0.99f, 0, 1},
    };
    return placeGroups(slot, 150, kGroups, std::size(kGroups));
}

qe::b32 TaskFinishEffect::setupDefault()
{
    // The ranges 0..30, 30..50 and 50..80 cover all 80 particles; every group is tinted, and the
    // groups show cells 0, 1 and 2.
    static constexpr Group kGroups[] = {
        {0, 30, 0.35f, {100.0f, 200.0f}, 15.0f, 0.95f, 1, 0},
        {30, 50, 0.35f, {80.0f, 120.0f}, 15.0f, 0.95f, 1, 1},
        {50, 80, 0.6f, {20.0f, 100.0f}, 9.0f, 0.98f, 1, 2},
    };
    return placeGroups(effectSlot, 80, kGroups, std::size(kGroups));
}

qe::b32 TaskFinishEffect::placeGroups(qe::s32 slot, qe::s32 count, const Group* groups, std::size_t groupCount)
{
    EffectZo* effects = EffectZo::getInstance();
    ResidentEffectSlot* resident = effects ? effects->getSlot(slot) : nullptr;
    const qe::render::ModTiledTexAnim* anim = resident ? resident->tileAnimation : nullptr;
    // Without the cells the particles cannot be placed: the set-up fails.
    if (!QE_CHECK(anim != nullptr, "タイルモジュールがない")) return false;
    // The old array is freed only after the check has passed, so a failed set-up keeps the
    // previous particles and slot.
    freeParticles();
    effectSlot = slot;
    particles = new ParticleEffectRadiation[count];
    // Every particle starts at the task's translation as it is at set-up time.
    const Vector3 centre = transform.translation;
    for (std::size_t g = 0; g < groupCount; ++g) {
        const Group& group = groups[g];
        float uv[2] = {0.0f, 0.0f};
        qe::s32 finished = 0;
        // The UV offset is fetched once per group, so every particle of a group shows the same
        // cell.
        anim->getUv(group.cell, uv, finished);
        for (qe::s32 k = group.first; k < group.end; ++k) {
            ParticleEffectRadiation& particle = particles[k];
            particle.origin = centre;
            particle.lifeBase = group.lifeBase;
            particle.sizeRange[0] = group.sizes[0];
            particle.sizeRange[1] = group.sizes[1];
            particle.tinted = group.tinted;
            particle.respawn(k, centre, group.sizes, group.lifeBase, group.speed, group.atten);
            particle.uvSize[0] = anim->cellWidth;
            particle.uvSize[1] = anim->cellHeight;
            particle.uvOffset[0] = uv[0];
            particle.uvOffset[1] = uv[1];
        }
    }
    // The count is set last; update and render loop up to it, so it must match the array just
    // made.
    particleCount = count;
    return true;
}

void TaskFinishEffect::update()
{
    const float dt = getDeltaTime();
    const Vector3 centre = transform.translation;
    // The followed object's motion of this frame, added once, not scaled.
    const TaskObject* followed = target.get();
    const bool following = followed != nullptr;
    const Vector3 motion = following ? followed->velocity : Vector3();
    for (qe::s32 k = 0; k < particleCount; ++k) {
        ParticleEffectRadiation& particle = particles[k];
        particle.advance(dt, centre);
        if (following) particle.position = particle.position + motion;
        // Once fewer than 0.6 seconds remain, every particle's respawn count is zeroed on every
        // frame, so particles that die stay dead.
        if (timeLeft < 0.6f) particle.respawnCount = 0;
    }
    timeLeft -= dt;
    // With the default 3.0 seconds and dt = 1/60 this fires after about 180 frames; the isAlive
    // test keeps kill from being called again on later frames.
    if (timeLeft < particle::kEpsilon && isAlive()) kill();
}

void TaskFinishEffect::lateUpdate()
{
    TaskObject* followed = target.get();
    if (followed && !followed->isAlive()) {
        // A dead target is dropped, so update stops adding its motion and the task stays where it
        // was last placed.
        target.reset();
        followed = nullptr;
    }
    if (followed) transform.translation = *followed->getPos() + targetOffset;
    Locater::lateUpdate();
}

void TaskFinishEffect::render()
{
    EffectZo* effects = EffectZo::getInstance();
    if (effects) {
        for (qe::s32 k = 0; k < particleCount; ++k) {
            // Only live particles are drawn; the debug display is drawn even when no EffectZo
            // instance exists.
            if (particles[k].alive) effects->drawInSlot(effectSlot, &particles[k]);
        }
    }
    drawDebug();
}

// terminate frees early; the destructor's later call does nothing more, because freeParticles
// leaves a null pointer and delete[] on null is a no-op.
void TaskFinishEffect::terminate() { freeParticles(); }
