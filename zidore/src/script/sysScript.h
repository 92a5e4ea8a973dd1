// SysScript: owner of the game's one Squirrel VM, the list of coroutine thread
// VMs, garbage collection and the clearing of the root table's functions. Its
// start-up registers every script-visible type and loads the resident scripts;
// the resident "script/actorSystem.bnt" runs in a four-slot driver whose entry
// points follow the system's update, late update, render and terminate.
#pragma once

#include "ModScriptDriver.h"
#include "SquirrelObject.h"
#include "qeSingleton.h"

#include <squirrel.h>

#include <cstddef>
#include <span>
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

// Frames one VM (the main VM or a coroutine's thread) may hold: a call
// beyond them raises the script error "call stack overflow (more than %d
// nested calls)" in the caller, which unwinds as for any script error.
constexpr int kScriptCallDepthLimit = 1000;

// The cap rests on two functions of the script library that the program takes
// the place of (SQVM::EnterFrame and SQVM::CallErrorHandler). The start-up of
// the VM finds the library's own through the lookup and checks with the probe
// that a recursion past the cap is refused; when either fails the log says so
// and scripts run without the cap (a library function that is missing fails
// its calls as script errors). True when the cap is on.
using ScriptSymbolLookup = void* (*)(const char* symbol);
using ScriptCapProbe = bool (*)();
bool armScriptCallCap(ScriptSymbolLookup lookup, ScriptCapProbe probe);
// With the dynamic linker's next definitions and scriptRecursionPastCapRefused.
bool armScriptCallCap();
bool isScriptCallCapOn();
// A VM of its own recurses past the cap: true when that was refused.
bool scriptRecursionPastCapRefused();

// The VM's print function after the start-up: printf-style into a 512-byte
// buffer, written to the debugger output.
void scriptPrint(HSQUIRRELVM vm, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));

// One registration entry point of the start-up: creates a script class (a
// value type or a task class) with its members.
struct ScriptTypeRegistration {
    const char* scriptName;
    void (*define)();
};

// The start-up's registrations in the order they run: the value types, then
// the task classes. The classes sit above this folder: the boot registers
// the table and the shutdown clears it (an empty span); a start-up without
// one says so and defines no classes.
void registerScriptTypeRegistrations(std::span<const ScriptTypeRegistration> registrations);
std::span<const ScriptTypeRegistration> scriptTypeRegistrations();

class SysScript : public qe::system::SystemBase, public qe::Singleton<SysScript> {
public:
    static constexpr SQInteger kStackSize = 1024;
    static constexpr const char* GlobalsScriptName = "script/globals.bnt";
    static constexpr const char* ActorSystemScriptName = "script/actorSystem.bnt";

    SysScript() = default;
    ~SysScript() override;

    // Each operation below that runs a resident entry point catches a script
    // error raised there and reports it as "Error: %s\n" (once per message,
    // see sysScriptError.h).
    //
    // The VM, the script types, printing to the debugger output, the resident
    // scripts and the resident "setupProc". Always reports success.
    qe::b32 init(const qe::EngineInitParams* params) override;
    // The resident "termProc", the resident scripts released, the VM closed.
    void term() override;
    void update() override;      // resident "updateProc"
    void lateUpdate() override;  // resident "main"; script errors may be reported again
    void render() override;      // resident "renderProc"

    ModScriptDriver<4>& getResidentDriver() { return residentDriver_; }
    ResScript* getGlobalsScript() const { return globalsScript_; }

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
    static void registerScriptTypes();
    void loadResidentScripts();
    void releaseResidentScripts();
    // Runs one call of the resident script; a script error ends there and
    // is a script error of that hook.
    template <class Call>
    void runResident(const char* hook, Call&& call);

    // The list outlives the driver, whose slots leave it when released.
    std::vector<HSQUIRRELVM> threadVMs_;
    ResScript* globalsScript_ = nullptr;
    ModScriptDriver<4> residentDriver_;
};
