// Particle pools: a fixed array of particles with a free list and a live list.
#pragma once

#include "qeDebug.h"
#include "qeMath.h"

#include <vector>

template <class T>
class ModParticleDriverT {
public:
    using UpdateFn = void (*)(T* particle, float a, float b, int c);

    // A null update function is reported here; allocate and update also check it, so such a driver
    // never holds particles and its update does nothing.
    explicit ModParticleDriverT(UpdateFn fn) : updateFn(fn)
    {
        if (!fn) QE_FAIL("更新関数は必ず設定する必要がある");
    }
    virtual ~ModParticleDriverT() { clear(); }
    ModParticleDriverT(const ModParticleDriverT&) = delete;
    ModParticleDriverT& operator=(const ModParticleDriverT&) = delete;

    void clear()
    {
        delete[] particles;
        particles = nullptr;
        capacity = 0;
        freeList.clear();
        liveList.clear();
    }
    void allocate(unsigned count)
    {
        // Any earlier pool is freed first, so pointers that take handed out before a reallocation
        // no longer point into the pool.
        clear();
        if (count == 0 || !updateFn) return;
        particles = new T[count];
        capacity = int(count);
        freeList.reserve(count);
        liveList.reserve(count);
        // The free list is filled in index order and take pops from its back, so the last particle
        // goes out first: with count 4, the first take gives particles[3].
        for (unsigned i = 0; i < count; ++i) freeList.push_back(&particles[i]);
    }
    T* take()
    {
        // Answers null once all capacity particles are live.
        if (freeList.empty()) return nullptr;
        T* particle = freeList.back();
        freeList.pop_back();
        liveList.push_back(particle);
        return particle;
    }
    void update(float a, float b, int c)
    {
        if (!updateFn) return;
        // Compacts the live list in place: survivors keep their order at the front, dead particles
        // go back to the free list, and resize drops the tail. With live A, B, C and B dead, the
        // list becomes A, C and B is free again.
        size_t kept = 0;
        for (size_t i = 0; i < liveList.size(); ++i) {
            T* particle = liveList[i];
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
        // Each position is scaled by 1/count before it is added, instead of dividing the sum at
        // the end.
        const float share = 1.0f / float(liveList.size());
        for (const T* particle : liveList) sum = sum + particle->position * share;
        return sum;
    }

    T* particles = nullptr;
    int capacity = 0;
    std::vector<T*> freeList;
    std::vector<T*> liveList;
    UpdateFn updateFn = nullptr;
};
