// SysScript: owner of the game's one Squirrel VM, the list of coroutine thread
// VMs, garbage collection and the clearing of the root table's functions.
#pragma once

#include "SquirrelObject.h"
#include "qeSingleton.h"

#include <squirrel.h>

#include <cstddef>
#include <vector>

namespace qe {
struct EngineInitParams;
}

// Replaceable targets of the VM's three allocation entry points; they start
// as the C heap's. Sizes the VM passes besides are dropped.
using VmMallocHook = void* (*)(std::size_t size);
using VmReallocHook = void* (*)(void* pointer, std::size_t newSize);
using VmFreeHook = void (*)(void* pointer);
void setVmMallocHook(VmMallocHook hook);
void setVmReallocHook(VmReallocHook hook);
void setVmFreeHook(VmFreeHook hook);

// The VM's memory in the memory system's Script heap (the C heap while no
// memory system exists).
void* scriptMalloc(std::size_t size);
void* scriptRealloc(void* pointer, std::size_t newSize);
void scriptFree(void* pointer);

// The VM's print function after the start-up: printf-style into a 512-byte
// buffer, written to the debugger output.
void scriptPrint(HSQUIRRELVM vm, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));

class SysScript : public qe::system::SystemBase, public qe::Singleton<SysScript> {
public:
    static constexpr SQInteger StackSize = 1024;

    SysScript() = default;
    ~SysScript() override;

    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;

    // The first steps of init and the last of term.
    static void createVM();
    // From here on print, compile and run-time errors go to the debugger output.
    static void switchPrintToDebugger();
    static void shutdownVM();

    void addThreadVM(HSQUIRRELVM thread);
    void removeThreadVM(HSQUIRRELVM thread);
    const std::vector<HSQUIRRELVM>& getThreadVMs() const { return threadVMs_; }

    // Collected objects of the main VM and every listed thread VM.
    int collectGarbage();
    // Deletes every script function slot of the root table; returns the count.
    static int clearRootFunctions();
    static int clearRootFunctionsTimed();

private:
    std::vector<HSQUIRRELVM> threadVMs_;
};
