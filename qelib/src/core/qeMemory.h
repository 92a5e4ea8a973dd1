// qe::system::Memory: the system heap and the tracked "Task", "Collision" and
// "Script" heaps. The first system to start and the last to end.
#pragma once

#include "qeAllocater.h"
#include "qeSingleton.h"

namespace qe::system {

class Memory : public SystemBase, public Singleton<Memory> {
public:
    static constexpr u32 kTaskCountLimit = 2048;
    static constexpr u32 kCollisionCountLimit = 8192;
    static constexpr u32 kScriptCountLimit = 32768;

    ~Memory() override;

    b32 init(const EngineInitParams* params) override;
    // Reports every heap (usage, leaks) and deletes it.
    void term() override;

    memory::AllocaterBase* systemHeap = nullptr;     // memory blocks
    memory::AllocaterDummy* taskHeap = nullptr;      // task objects
    memory::AllocaterDummy* collisionHeap = nullptr; // collision worlds, objects, shapes
    memory::AllocaterDummy* scriptHeap = nullptr;    // the script VM and script objects
};

}  // namespace qe::system
