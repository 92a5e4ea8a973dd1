#include "qeMemory.h"

namespace qe::system {
namespace {

memory::AllocaterDummy* makeTrackedHeap(u32 countLimit, const char* name)
{
    auto* heap = new memory::AllocaterDummy();
    heap->init(countLimit, name);
    return heap;
}

template <class Heap>
void endHeap(Heap*& heap)
{
    if (heap) {
        heap->report();
        delete heap;
        heap = nullptr;
    }
}

}  // namespace

Memory::~Memory()
{
    // Deleted without term (a start that never reached it): free the heap
    // objects quietly; their blocks belong to whoever still holds them.
    delete systemHeap;
    delete taskHeap;
    delete collisionHeap;
    delete scriptHeap;
}

b32 Memory::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    systemHeap = new memory::AllocaterSystemHeap();
    taskHeap = makeTrackedHeap(kTaskCountLimit, "Task");
    collisionHeap = makeTrackedHeap(kCollisionCountLimit, "Collision");
    scriptHeap = makeTrackedHeap(kScriptCountLimit, "Script");
    return true;
}

void Memory::term()
{
    endHeap(systemHeap);
    endHeap(taskHeap);
    endHeap(collisionHeap);
    endHeap(scriptHeap);
}

}  // namespace qe::system
