#include "qeRandom.h"

#include <atomic>

namespace qe {

namespace {

// Only the main thread draws (the tasks, the scripts, the loaders it runs);
// the render thread never does. A relaxed load and store keep the state a
// whole word for any other reader without the cost of a locked exchange.
std::atomic<u32> state{1};

constexpr u32 nextState(u32 current) { return current * 214013u + 2531011u; }

}  // namespace

s32 rand()
{
    const u32 next = nextState(state.load(std::memory_order_relaxed));
    state.store(next, std::memory_order_relaxed);
    return static_cast<s32>((next >> 16) & 0x7FFFu);
}

void srand(u32 seed) { state.store(seed, std::memory_order_relaxed); }

}  // namespace qe
