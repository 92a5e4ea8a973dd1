// The mission runtime as the rest of the game sees it: the mission globals'
// steps of the boot, the frame and the shutdown, the change to the requested
// mission, the mission list, the running mission scene and the slots. The
// request, the game values, the difficulty and the global script's
// coroutines, which systems below the missions use too, are in
// missionValues.h.
#pragma once

#include "missionValues.h"
#include "qeTypes.h"

struct SQVM;

namespace qe { class Object; }
namespace qe::resource { class ResourceBase; }
namespace mission { class SceneScript; }

// Boot, frame and shutdown steps.
void loadMissionGlobals();
void updateMissionGlobals();
void endMissionScene();

// Defines the script class "Scene" and the global functions of the mission
// scripts in the root table of the given VM. The functions sit above this
// folder: the boot registers who defines them and the shutdown clears it
// (null); without one the mission scripts find no functions.
using MissionFunctionDefiner = void (*)(SQVM* vm);
void registerMissionFunctionDefiner(MissionFunctionDefiner definer);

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
