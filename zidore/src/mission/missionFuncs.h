// The mission runtime as the rest of the game sees it: the pending mission
// request, the mission globals' steps of the boot, the frame and the
// shutdown, the game values and the difficulty of the game-values script,
// and the coroutines of the global script.
#pragma once

#include "qeDebug.h"
#include "qeTypes.h"

struct SQVM;

namespace qe { class Object; }
namespace qe::resource { class ResourceBase; }
namespace mission { class SceneScript; }

// A failed check that a script can reach on every frame: reported the first
// time this site is reached only, so a running script never raises a report
// (or a dialog) per frame.
#define MISSION_FAIL_ONCE(...)                     \
    do {                                           \
        static bool reportedHere_ = false;         \
        if (!reportedHere_) {                      \
            reportedHere_ = true;                  \
            QE_FAIL(__VA_ARGS__);                  \
        }                                          \
    } while (false)

// Boot, frame and shutdown steps.
void loadMissionGlobals();
void updateMissionGlobals();
void endMissionScene();

// Defines the script class "Scene" and the global functions of the mission
// scripts in the root table of the given VM.
void registerMissionFunctions(SQVM* vm);

// Requests: -1 none, -2 end the current mission, n >= 0 switch to mission n.
// Any other number is refused (reported, the pending request stays).
void requestMission(qe::s32 missionNo);
qe::s32 getPendingMission();
bool changeMission();
bool changeMissionNow();
void clearMissionObjects();

// The numbers of the mission scripts that exist: all of them are counted,
// at most capacity of them are written (numbers may be null).
qe::s32 getMissionList(qe::s32* numbers, qe::s32 capacity);

// The running mission scene, or null.
mission::SceneScript* getMissionScene();

// The four stage-resource slots: each holds one reference. Setting a slot
// takes a reference to the new resource and releases the old one.
constexpr qe::s32 kStageResourceSlots = 4;
qe::resource::ResourceBase* getStageResource(qe::s32 slot);
void setStageResource(qe::s32 slot, qe::resource::ResourceBase* resource);

// The four specific-character slots: weak links, so a character freed at a
// mission switch (or any time) reads as null.
constexpr qe::s32 kSpecificCharacterSlots = 4;
qe::Object* getSpecificCharacter(qe::s32 slot);
void setSpecificCharacter(qe::s32 slot, qe::Object* character);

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
