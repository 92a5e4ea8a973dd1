// The mission runtime as the rest of the game sees it: the pending mission
// request, the mission globals' steps of the boot, the frame and the
// shutdown, the game values and the difficulty of the game-values script,
// and the coroutines of the global script.
#pragma once

#include "qeTypes.h"

struct SQVM;

// Boot, frame and shutdown steps.
void loadMissionGlobals();
void updateMissionGlobals();
void endMissionScene();

// Defines the script class "Scene" and the global functions of the mission
// scripts in the root table of the given VM.
void registerMissionFunctions(SQVM* vm);

// Requests: -1 none, -2 end the current mission, n >= 0 switch to mission n.
void requestMission(qe::s32 missionNo);
qe::s32 getPendingMission();
bool changeMission();
bool changeMissionNow();
void clearMissionObjects();

// The numbers of the mission scripts that exist, at most capacity of them.
qe::s32 getMissionList(qe::s32* numbers, qe::s32 capacity);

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

// Coroutines of the global script; the slot used, or -1.
qe::s32 bootGlobalThread(const char* name, qe::s32 slot);
qe::s32 bootGlobalThreadAnySlot(const char* name);
