/*
 * Implements the particle drivers. The base driver owns a pool built by allocatePool and frees it
 * through the deleter stored with it. take moves a particle from the free stack to the live list,
 * and every update goes through stepLiveParticles, so particles marked dead return to the free
 * list. The effect drivers fill taken particles in emit and stop as soon as the pool runs dry.
 * ModLumet and ModParticleHeal replace update, to leash sparks to an anchor or to turn the spin
 * orbits in batches.
 */
#include "ModParticleDriver.h"

#include "EffectZo.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"

#include <cmath>

using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

// Both bounds are inclusive: 0 builds an empty pool and kMaxCapacity is the largest. QE_CHECK's
// answer is passed on, so a refused count makes allocatePool fail before it touches the old pool.
qe::b32 acceptParticleCount(qe::s64 count)
{
    return QE_CHECK(count >= 0 && count <= ModParticleDriver::kMaxCapacity, "パーティクル数が範囲外:%lld",
                    static_cast<long long>(count));
}

// clear frees the pool with the deleter of the type that built it; shrink_to_fit then gives back
// the list capacity that clear keeps.
ModParticleDriver::~ModParticleDriver()
{
    clear();
    freeList.shrink_to_fit();
    liveList.shrink_to_fit();
}

// destroyPool_ is set only when allocatePool builds a non-empty pool, so an empty or never-built
// pool frees nothing. Resetting both pointers means a second clear cannot free the pool twice.
void ModParticleDriver::clear()
{
    if (particles && destroyPool_) destroyPool_(particles);
    particles = nullptr;
    destroyPool_ = nullptr;
    capacity = 0;
    freeList.clear();
    liveList.clear();
}

// A reused particle keeps the fields of its previous life, alive included, so each emit below sets
// them before the next update steps it.
ParticleElementBase* ModParticleDriver::take()
{
    if (freeList.empty()) return nullptr;
    ParticleElementBase* particle = freeList.back();
    freeList.pop_back();
    liveList.push_back(particle);
    return particle;
}

// Each live particle runs its own update with the frame's dt and gravity, and any left with alive
// at zero goes back on the free list.
void ModParticleDriver::update(float dt, float gravity)
{
    stepLiveParticles([dt, gravity](ParticleElementBase& particle) { particle.update(dt, gravity); });
}

void ModParticleDriver::render(int slot)
{
    EffectZo* effects = EffectZo::getInstance();
    // Nothing is drawn without the effect singleton or a live particle, or when the slot has no
    // frame tag.
    if (!effects || liveList.empty()) return;
    // One tag and one command buffer take every particle of the pool.
    qe::render::effect::TagEffect* tag = effects->frameTagOf(slot);
    if (!tag) return;
    qe::render::effect::PointSpriteInstances instances(tag);
    for (const ParticleElementBase* particle : liveList) instances.add(*particle);
}

// Each position is scaled by 1/n before it is added. For example, two particles at x = 10 and x =
// 30 give 5 + 15 = 20.
Vector3 ModParticleDriver::averagePosition() const
{
    Vector3 sum;
    if (liveList.empty()) return sum;
    const float share = 1.0f / static_cast<float>(liveList.size());
    for (const ParticleElementBase* particle : liveList) sum = sum + particle->position * share;
    return sum;
}

// The pool holds ParticleEffectDirection, which is why the emits below may cast take's result to
// that type.
qe::b32 ModDirectionParticleDriver::allocate(qe::s64 count) { return allocatePool<ParticleEffectDirection>(count); }

// With fewer than count particles free, the ones already launched stay and the rest are dropped.
// launchSpread sets position, velocity, life, attenuation 0.97 and alive.
void ModColdEffect::emit(const Vector3& position, int count, const qe::ColorFloat& colour, float sizeMin,
                         float sizeMax, float life, float speed)
{
    for (int i = 0; i < count; ++i) {
        auto* particle = static_cast<ParticleEffectDirection*>(take());
        if (!particle) return;
        particle->launchSpread(position, speed, life, 0.97f);
        particle->color = colour;
        particle->size = particle::randomBetween(sizeMin, sizeMax);
    }
}

void ModFootEffect::emit(const Vector3& position, int count, const QUATERNION& orientation)
{
    // The early return skips building the rotation when no particle could be launched.
    if (count <= 0 || freeList.empty()) return;
    QUATERNION tip;
    QUATERNION turn;
    tip.rotationAxis(qe::math::AXIS_X, -1.0f);
    turn.rotationAxis(qe::math::AXIS_Y, particle::kPi);
    // The cone's frame applies tip, then the character's orientation, then a half turn about Y, in
    // QUATERNION::Multiply's order.
    const QUATERNION rotation = QUATERNION::Multiply(QUATERNION::Multiply(tip, orientation), turn);
    Matrix frame;
    frame.fromQuat(rotation);
    for (int i = 0; i < count; ++i) {
        auto* particle = static_cast<ParticleEffectDirection*>(take());
        if (!particle) return;
        particle->launchCone(position, frame, 1.0f, 0.5f, 0.9f, 7.0f);
        particle->color = qe::ColorFloat(0.65f, 0.45f, 0.35f, 0.5f);
        // The size falls between 80 and 150.
        particle->size = particle::randomSpan(80.0f, 70.0f);
    }
}

void ModLumet::emit(const Vector3& position)
{
    // The anchor moves even when the pool is full, so ModLumet::update leashes existing sparks to
    // the new place.
    anchor = position;
    for (int i = 0; i < 2; ++i) {
        auto* particle = static_cast<ParticleEffectDirection*>(take());
        if (!particle) return;
        const float angle = particle::randomBetween(0.0f, particle::kTwoPi);
        const float distance = particle::randomBetween(0.0f, 20.0f);
        // A point up to 20 units from the anchor in the horizontal plane, at the anchor's height.
        particle->position = anchor + Vector3(std::sin(angle) * distance, 0.0f, std::cos(angle) * distance);
        particle->velocity = Vector3(0.0f, particle::randomSpan(1.0f, 1.0f), 0.0f);
        particle->atten = 0.975f;
        particle->alive = 1;
        // One random mass ties size to life: mass 0 gives size 1.1 and life 0.5 s, and mass 1
        // gives size 111.1 and life 0.3 s.
        const float mass = particle::randomBetween(0.0f, 1.0f);
        particle->size = (mass + 0.01f) * 110.0f;
        particle->life = (1.0f - mass) * 0.2f + 0.3f;
        particle->color = qe::ColorFloat(0.3f, 0.5f, 0.9f, particle::randomBetween(0.06f, 0.12f));
    }
}

void ModLumet::update(float dt, float gravity)
{
    stepLiveParticles([this, dt, gravity](ParticleElementBase& element) {
        auto& particle = static_cast<ParticleEffectDirection&>(element);
        const Vector3 back(anchor.x - particle.position.x, 0.0f, anchor.z - particle.position.z);
        // kLeashSq is 900, so a spark more than 30 units from the anchor horizontally loses its
        // rise and is sent straight back. A spark of size 110 moves at 8 × 1.3 = 10.4 units per
        // frame.
        if (back.x * back.x + back.z * back.z > kLeashSq) {
            // Big sparks are pulled back faster.
            particle.velocity = back.makeNormalize() * (8.0f * (particle.size / 110.0f + 0.3f));
        }
        particle.update(dt, gravity);
    });
}

// aged_ is reserved to the pool size so update's push_back never reallocates. A refused count
// leaves the old pool and aged_ as they were.
qe::b32 ModParticleHeal::allocate(qe::s64 count)
{
    if (!allocatePool<ParticleSpin>(count)) return false;
    aged_.clear();
    aged_.reserve(static_cast<std::size_t>(count));
    return true;
}

void ModParticleHeal::update(float dt, float)
{
    const float frames = particle::framesOf(dt);
    float sharedAtten = 0.0f;
    float sharedFade = 1.0f;
    bool known = false;
    aged_.clear();  // within the pool's size: never grows past the reserve
    stepLiveParticles([&](ParticleElementBase& element) {
        auto& spark = static_cast<ParticleSpin&>(element);
        // pow(atten, frames) is recomputed only when a spark's attenuation differs from the
        // previous spark's, so a run of sparks at 0.93 computes it once.
        if (!known || spark.atten != sharedAtten) {
            sharedAtten = spark.atten;
            sharedFade = std::pow(sharedAtten, frames);
            known = true;
        }
        // As in ParticleSpin::update, only a spark that age answers true for is orbited.
        if (spark.age(dt, sharedFade)) aged_.push_back(&spark);
    });
    // The orbit runs after compaction on the pointers gathered in aged_; they stay valid because
    // the pool itself never moves.
    ParticleSpin::orbit(aged_.data(), static_cast<int>(aged_.size()), frames);
}

void ModParticleHeal::emit(const Vector3& centre, float sizeScale, float radiusScale, const qe::ColorFloat& colour)
{
    for (int i = 0; i < 2; ++i) {
        auto* particle = static_cast<ParticleSpin*>(take());
        if (!particle) return;
        const float pitch = particle::randomBetween(0.0f, particle::kPi);
        const float yaw = particle::randomBetween(0.0f, particle::kTwoPi);
        // Turning (0, 0, 1) by a pitch in 0..π and a yaw in 0..2π picks the orbit axis.
        Vector3 axis = particle::turnedForward(pitch, yaw);
        axis.normalize();
        // This gives between 3 and 4 degrees of turn per frame.
        const float rate = particle::randomSpan(0.05235988f, 0.01745329f);
        const float reach = particle::randomBetween(0.5f, 1.0f);
        const float life = particle::randomBetween(0.2f, 0.5f);
        const float scale = particle::randomBetween(0.6f, 1.4f);
        particle->size = scale * sizeScale;
        particle->color = colour;
        particle->atten = 0.93f;
        particle->start(centre, axis, rate, reach * radiusScale, life);
    }
}
