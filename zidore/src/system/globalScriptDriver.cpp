#include "globalScriptDriver.h"

#include "missionValues.h"

namespace {

// Functions of the global script get a null user pointer where a task or a
// scene script gets its instance.
void* const NoObject = nullptr;

}  // namespace

ModScriptDriver<8>& globalScriptDriver()
{
    static ModScriptDriver<8> driver;
    return driver;
}

ModScriptDriver<4>& gameValueDriver()
{
    static ModScriptDriver<4> driver;
    return driver;
}

qe::b32 callGlobalSetupProc() { return globalScriptDriver().callSetupProc(NoObject); }

void callGlobalUpdateProc() { globalScriptDriver().callUpdateProc(NoObject); }

void callGlobalTermProc() { globalScriptDriver().callTermProc(NoObject); }

// The game-values driver is never initialised: its "termProc" runs only when
// the script has no "setupProc".
void callGameValueTermProc() { gameValueDriver().callTermProc(NoObject); }

void wakeupGlobalThreads() { globalScriptDriver().wakeupThreads(NoObject); }

qe::s32 bootGlobalThread(const char* name, qe::s32 slot)
{
    if (!name) return -1;
    return globalScriptDriver().bootThread(name, slot, NoObject);
}

qe::s32 bootGlobalThreadAnySlot(const char* name) { return bootGlobalThread(name, -1); }

HSQUIRRELVM startGlobalThread(const char* name, qe::s32 slot)
{
    if (!name) return nullptr;
    return globalScriptDriver().startThread(name, slot, NoObject);
}
