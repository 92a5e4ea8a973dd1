// A task heap that refuses every task, as a spent heap does.
#pragma once

#include "qeMemory.h"

namespace qetest {

// While it lives, the task heap refuses every task, as a spent heap does:
// the new-expression of a task yields null. Tasks made before it are freed
// as usual.
class SpentTaskHeap {
public:
    SpentTaskHeap() { memory_.taskHeap = &heap_; }
    ~SpentTaskHeap() { memory_.taskHeap = nullptr; }  // not the memory system's to delete
    SpentTaskHeap(const SpentTaskHeap&) = delete;
    SpentTaskHeap& operator=(const SpentTaskHeap&) = delete;

private:
    struct Refusing : qe::memory::AllocaterDummy {
        void* alloc(qe::u32) override { return nullptr; }
    };
    Refusing heap_;
    qe::system::Memory memory_;
};

}  // namespace qetest
