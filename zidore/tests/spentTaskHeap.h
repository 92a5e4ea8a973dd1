// A task heap that refuses every task, as a spent heap does.
#pragma once

#include "qeMemory.h"

namespace qetest {

// While it lives, the task heap refuses every task once it has served the
// few it still has room for, as a spent heap does: the new-expression of a
// task yields null. Tasks are freed as usual, before and after.
class SpentTaskHeap {
public:
    explicit SpentTaskHeap(int room = 0) : heap_(room) { memory_.taskHeap = &heap_; }
    ~SpentTaskHeap() { memory_.taskHeap = nullptr; }  // not the memory system's to delete
    SpentTaskHeap(const SpentTaskHeap&) = delete;
    SpentTaskHeap& operator=(const SpentTaskHeap&) = delete;

private:
    struct Refusing : qe::memory::AllocaterDummy {
        explicit Refusing(int served) : room(served) { init(qe::system::Memory::kTaskCountLimit, "Task"); }
        void* alloc(qe::u32 size) override { return room-- > 0 ? AllocaterDummy::alloc(size) : nullptr; }
        int room;
    };
    Refusing heap_;
    qe::system::Memory memory_;
};

}  // namespace qetest
