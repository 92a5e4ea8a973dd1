// The game's task heap filled to its limit.
#pragma once

#include "qeAllocater.h"
#include "qeMemory.h"

#include <vector>

namespace qetest {

// While it lives, the task heap is the memory system's tracked "Task" heap
// holding its limit of blocks but `room`: the tasks made past that are
// refused as in a game at the limit (their creator gets an object that the
// task system kills when it is pushed). Tasks made before it are freed as
// usual, and so are those it served.
class FullTaskHeap {
public:
    explicit FullTaskHeap(qe::u32 room = 0)
    {
        heap_.init(qe::system::Memory::kTaskCountLimit, "Task");
        while (heap_.getCount() + room < heap_.getCountLimit()) filler_.push_back(heap_.alloc(kFillerSize));
        memory_.taskHeap = &heap_;
    }
    ~FullTaskHeap()
    {
        for (void* block : filler_) heap_.free(block);
        memory_.taskHeap = nullptr;  // not the memory system's to delete
    }
    FullTaskHeap(const FullTaskHeap&) = delete;
    FullTaskHeap& operator=(const FullTaskHeap&) = delete;

private:
    static constexpr qe::u32 kFillerSize = 64;

    qe::memory::AllocaterDummy heap_;
    std::vector<void*> filler_;
    qe::system::Memory memory_;
};

}  // namespace qetest
