#include "qeRandom.h"

#include <atomic>

namespace qe {

namespace {

std::atomic<u32> state{1};

constexpr u32 nextState(u32 current) { return current * 214013u + 2531011u; }

}  // namespace

s32 rand()
{
    // A compare-exchange keeps each step whole should two threads ever draw.
    u32 current = state.load(std::memory_order_relaxed);
    u32 next = nextState(current);
    while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed)) {
        next = nextState(current);
    }
    return static_cast<s32>((next >> 16) & 0x7FFFu);
}

void srand(u32 seed) { state.store(seed, std::memory_order_relaxed); }

}  // namespace qe
