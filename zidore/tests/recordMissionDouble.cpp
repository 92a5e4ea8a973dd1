/*
 * Implements the functions of missionFuncs.h over the one State that state() keeps. Game values
 * are read from its table, the difficulty and the requested mission are stored and read back, and
 * each booted thread's name is appended. reset() swaps in a default State, so each test starts at
 * difficulty 1 with no mission pending (-1).
 */
#include "recordMissionDouble.h"

#include "missionFuncs.h"

namespace recorddouble {

State& state()
{
    static State current;
    return current;
}

void reset() { state() = State{}; }

}  // namespace recorddouble

using recorddouble::state;

qe::f32 readGameValue(const char* name)
{
    const auto found = state().gameValues.find(name);
    return found == state().gameValues.end() ? 0.0f : found->second;
}
qe::f32 getGameValue(const char* name) { return readGameValue(name); }
qe::f32 getGameValueFloat(const char* name) { return readGameValue(name); }
qe::s32 getGameValueInt(const char* name) { return static_cast<qe::s32>(readGameValue(name)); }
qe::s32 getDifficulty() { return state().difficulty; }
void setDifficulty(qe::s32 difficulty) { state().difficulty = difficulty; }

qe::s32 bootGlobalThread(const char* name, qe::s32 slot)
{
    state().bootedThreads.emplace_back(name);
    // A negative slot answers 0.
    return slot < 0 ? 0 : slot;
}
qe::s32 bootGlobalThreadAnySlot(const char* name) { return bootGlobalThread(name, -1); }

void requestMission(qe::s32 missionNo) { state().pendingMission = missionNo; }
qe::s32 getPendingMission() { return state().pendingMission; }
