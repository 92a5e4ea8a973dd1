// The drivers of the two resident mission scripts: the global script
// ("mission/mission.bnt"), whose functions see no object and whose eight
// coroutine slots are the global threads, and the game-values script
// ("mission/gameValues.bnt"), of which only the script and "termProc" are used.
#pragma once

#include "ModScriptDriver.h"

ModScriptDriver<8>& globalScriptDriver();
ModScriptDriver<4>& gameValueDriver();

// Each does nothing (boot: -1) while the driver holds no script. Script
// errors of the entry points leave as SquirrelError to the caller.
qe::b32 callGlobalSetupProc();
void callGlobalUpdateProc();
void callGlobalTermProc();
void callGameValueTermProc();
void wakeupGlobalThreads();
// The start step of a boot: the coroutine VM, or null.
HSQUIRRELVM startGlobalThread(const char* name, qe::s32 slot);
