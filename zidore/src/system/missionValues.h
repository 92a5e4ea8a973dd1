// What the mission scripts keep for the whole game, as every system may use
// it: the pending mission request (the mission runtime changes to it at the
// next frame), the game values and the difficulty of the game-values script,
// and the coroutines of the global script.
#pragma once

#include "qeDebug.h"
#include "qeTypes.h"

// A failed check that a script can reach on every frame: reported the first
// time this site reports the message, so a running script never raises a
// report (or a dialog) per frame; the repeats are counted and summed up.
#define MISSION_FAIL_ONCE(...) QE_FAIL_ONCE(__VA_ARGS__)

// Requests: -1 none, -2 end the current mission, n >= 0 switch to mission n.
// Any other number is refused (reported, the pending request stays).
constexpr qe::s32 kNoMissionRequest = -1;
constexpr qe::s32 kEndMissionRequest = -2;
void requestMission(qe::s32 missionNo);
qe::s32 getPendingMission();
// Forgets the pending request (the mission runtime, once it acted on it).
void clearMissionRequest();

// Game values with the script contract: a script error (SquirrelError) when
// the value is no number or the call fails.
qe::f32 getGameValue(const char* name);
qe::f32 getGameValueFloat(const char* name);
qe::s32 getGameValueInt(const char* name);
// For native code that reads tuning values every frame: never throws; a
// value that cannot be read is 0, reported once per name.
qe::f32 readGameValue(const char* name);
qe::s32 getDifficulty();
void setDifficulty(qe::s32 difficulty);

// Coroutines of the global script (its driver boots them); the slot used, or -1.
qe::s32 bootGlobalThread(const char* name, qe::s32 slot);
qe::s32 bootGlobalThreadAnySlot(const char* name);
