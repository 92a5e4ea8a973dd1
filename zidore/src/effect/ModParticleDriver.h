// Particle drivers: a fixed pool of particle elements that a task owns, with
// a free list (a stack: the last entry is taken first) and a live list in
// launch order. update steps every live particle and returns the dead ones to
// the pool; render hands every live particle to one resident effect slot.
// Launching and dying only move pointers: nothing is allocated per particle.
#pragma once

#include "ParticleElement.h"
#include "qeDebug.h"

#include <vector>

class ModParticleDriver {
public:
    // The largest pool a driver builds; a larger or negative count is refused.
    static constexpr qe::s64 kMaxCapacity = 65536;

    ModParticleDriver() = default;
    ModParticleDriver(const ModParticleDriver&) = delete;
    ModParticleDriver& operator=(const ModParticleDriver&) = delete;
    virtual ~ModParticleDriver();

    virtual void update(float dt, float gravity);
    virtual void render(int slot);

    // Drops the pool, live particles included; the lists keep their capacity.
    void clear();
    // The last free particle, moved to the end of the live list; null when
    // none is free.
    ParticleElementBase* take();
    // The mean position of the live particles; zero when none is live.
    qe::math::Vector3 averagePosition() const;

    qe::s32 getCapacity() const { return capacity; }
    std::size_t freeCount() const { return freeList.size(); }
    std::size_t liveCount() const { return liveList.size(); }
    const std::vector<ParticleElementBase*>& getLiveList() const { return liveList; }

protected:
    // A fresh pool of count T, all free, the last element on top. A count
    // outside 0..kMaxCapacity is a failed check and keeps the old pool.
    template <class T>
    qe::b32 allocatePool(qe::s64 count);
    // Steps every live particle; the dead ones go back on the free list and
    // the others keep their order (compacted in place).
    template <class Step>
    void stepLiveParticles(Step&& step)
    {
        std::size_t kept = 0;
        for (ParticleElementBase* particle : liveList) {
            step(*particle);
            if (particle->alive) {
                liveList[kept++] = particle;
            } else {
                freeList.push_back(particle);
            }
        }
        liveList.resize(kept);
    }

    ParticleElementBase* particles = nullptr;
    qe::s32 capacity = 0;
    std::vector<ParticleElementBase*> freeList;
    std::vector<ParticleElementBase*> liveList;

private:
    void (*destroyPool_)(ParticleElementBase*) = nullptr;
};

// Answers whether a pool of count particles may be built (reporting when not).
qe::b32 acceptParticleCount(qe::s64 count);

template <class T>
qe::b32 ModParticleDriver::allocatePool(qe::s64 count)
{
    if (!acceptParticleCount(count)) return false;
    clear();
    if (count == 0) return true;
    T* pool = new T[static_cast<std::size_t>(count)];
    particles = pool;
    destroyPool_ = [](ParticleElementBase* array) { delete[] static_cast<T*>(array); };
    capacity = static_cast<qe::s32>(count);
    freeList.reserve(static_cast<std::size_t>(count));
    liveList.reserve(static_cast<std::size_t>(count));
    for (qe::s64 i = 0; i < count; ++i) freeList.push_back(&pool[i]);
    return true;
}

class ModDirectionParticleDriver : public ModParticleDriver {
public:
    virtual qe::b32 allocate(qe::s64 count);
};

// Cold mist.
class ModColdEffect : public ModDirectionParticleDriver {
public:
    void emit(const qe::math::Vector3& position, int count, const qe::ColorFloat& colour, float sizeMin,
              float sizeMax, float life, float speed);
};

// Dust kicked up behind the feet of a character facing `orientation`.
class ModFootEffect : public ModDirectionParticleDriver {
public:
    void emit(const qe::math::Vector3& position, int count, const qe::math::QUATERNION& orientation);
};

// The companion spirit's glowing trail: sparks rise near the anchor and are
// pulled back when they drift away.
class ModLumet : public ModDirectionParticleDriver {
public:
    static constexpr float kLeashSq = 900.0f;

    void emit(const qe::math::Vector3& position);
    void update(float dt, float gravity) override;

    qe::math::Vector3 anchor{0.0f, 0.0f, 0.0f};
};

// Sparks orbiting a heal item.
class ModParticleHeal : public ModParticleDriver {
public:
    qe::b32 allocate(qe::s64 count);
    // As the base update, the same floats, only cheaper: each step's alpha
    // factor is worked out once for the sparks that share an attenuation,
    // then the sparks still alive are turned together, a batch at a time.
    void update(float dt, float gravity) override;
    void emit(const qe::math::Vector3& centre, float sizeScale, float radiusScale, const qe::ColorFloat& colour);

private:
    std::vector<ParticleSpin*> aged_;  // this step's survivors, as large as the pool
};

// A pool of T stepped by a plain function; its owner draws the particles.
template <class T>
class ModParticleDriverT {
public:
    using UpdateFn = void (*)(T* particle, float a, float b, int c);

    explicit ModParticleDriverT(UpdateFn function) : updateFn(function)
    {
        QE_CHECK(updateFn != nullptr, "更新関数は必ず設定する必要がある");
    }
    ModParticleDriverT(const ModParticleDriverT&) = delete;
    ModParticleDriverT& operator=(const ModParticleDriverT&) = delete;
    virtual ~ModParticleDriverT() { clear(); }

    // Without an update function no pool is built.
    qe::b32 allocate(qe::s64 count)
    {
        if (!updateFn || !acceptParticleCount(count)) return false;
        clear();
        if (count == 0) return true;
        particles = new T[static_cast<std::size_t>(count)];
        capacity = static_cast<qe::s32>(count);
        freeList.reserve(static_cast<std::size_t>(count));
        liveList.reserve(static_cast<std::size_t>(count));
        for (qe::s64 i = 0; i < count; ++i) freeList.push_back(&particles[i]);
        return true;
    }

    void clear()
    {
        delete[] particles;
        particles = nullptr;
        capacity = 0;
        freeList.clear();
        liveList.clear();
    }

    T* take()
    {
        if (freeList.empty()) return nullptr;
        T* particle = freeList.back();
        freeList.pop_back();
        liveList.push_back(particle);
        return particle;
    }

    void update(float a, float b, int c)
    {
        if (!updateFn) return;
        std::size_t kept = 0;
        for (T* particle : liveList) {
            updateFn(particle, a, b, c);
            if (particle->alive) {
                liveList[kept++] = particle;
            } else {
                freeList.push_back(particle);
            }
        }
        liveList.resize(kept);
    }

    qe::math::Vector3 averagePosition() const
    {
        qe::math::Vector3 sum;
        if (liveList.empty()) return sum;
        const float share = 1.0f / static_cast<float>(liveList.size());
        for (const T* particle : liveList) sum = sum + particle->position * share;
        return sum;
    }

    qe::s32 getCapacity() const { return capacity; }
    const std::vector<T*>& getLiveList() const { return liveList; }
    std::size_t freeCount() const { return freeList.size(); }

    T* particles = nullptr;
    qe::s32 capacity = 0;
    std::vector<T*> freeList;
    std::vector<T*> liveList;
    UpdateFn updateFn;
};
