// SysCharacter: the game system that knows the characters of the running
// game. It loads the shared model, motion pack and script of every row of the
// character type table once, keeps the registries of live characters and
// attacks, holds up to eight character location files and spawns their
// entries, tracks the main player and, with the switch "light", gives every
// spawned character a light that follows it.
//
// Every link to a task is a weak handle: "still registered?" and "is there a
// player?" never answer for a task that has gone, even when a new one took
// its address.
#pragma once

#include "qeLight.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <map>
#include <span>
#include <vector>

namespace qe::resource { class Model; class MotionPack; }
namespace qe::system { class Task; }
class ResCharaLocation;
class ResScript;
class TaskCameraGame;
class TaskCharacter;
struct CharaLocationEntry;

// Makes the character of a type row's class (null when the pool refuses).
using CharaTypeFactory = TaskCharacter* (*)();

// The factory of a type row; null outside the table and for a row whose
// class is not in the game yet: such a row spawns nothing.
CharaTypeFactory getCharaTypeFactory(qe::s32 row);
// Fills in (or, with null, clears) a row's factory; rows outside the table
// are left alone.
void setCharaTypeFactory(qe::s32 row, CharaTypeFactory factory);
// The classes the rows make are defined above this folder: the boot registers
// their factories (row by row from row 0; rows beyond the span make nothing)
// and the shutdown clears them with an empty span.
void registerCharaTypeFactories(std::span<const CharaTypeFactory> factories);

// Finds the first live task of the main player's class in the task lists;
// that class registers it at boot, the shutdown clears it (null). Without it
// no player is found.
using PlayerFinder = TaskCharacter* (*)(const qe::system::Task& tasks);
void registerPlayerFinder(PlayerFinder finder);

// The main player, when there is one.
TaskCharacter* currentPlayer();

class SysCharacter : public qe::system::SystemBase, public qe::Singleton<SysCharacter> {
public:
    static constexpr qe::s32 kLocationSlotCount = 8;

    SysCharacter();
    ~SysCharacter() override;

    qe::b32 init(const qe::EngineInitParams* params) override;
    void term() override;
    void lateUpdate() override;

    // The type row's shared resources; null outside the table or where the
    // row has none.
    qe::resource::Model* getTypeModel(qe::s32 row) const;
    qe::resource::MotionPack* getTypeMotionPack(qe::s32 row) const;
    ResScript* getTypeScript(qe::s32 row) const;
    // Loads every row's model, motion pack and script (rows without a path
    // are skipped); init runs it.
    void loadSharedResources();
    void releaseSharedResources();

    // --- registries ------------------------------------------------------
    void registerCharacter(TaskCharacter* character);
    qe::b32 unregisterCharacter(TaskCharacter* character);
    qe::b32 isRegisteredCharacter(const TaskCharacter* character) const;
    void registerAttack(qe::task::TaskBase* attack);
    qe::b32 unregisterAttack(qe::task::TaskBase* attack);
    qe::b32 isRegisteredAttack(const qe::task::TaskBase* attack) const;
    // The live registered characters, in address order.
    std::vector<TaskCharacter*> getCharacters() const;
    qe::s32 getCharacterCount() const;
    // Kills every registered character whose group meets the mask (if it is
    // still new or running); how many matched, those already dying too.
    qe::s32 killByGroup(qe::s32 mask);

    // The boss-group enemies that may be camera targets join the camera's
    // targets; enemy targets that may no longer be are dropped. The game
    // system asks it at each late update once a character system was made.
    void updateCameraTargets(TaskCameraGame& camera) const;
    // The same for the character system there is, if any: what the boot
    // registers with the game system.
    static void updateGameCameraTargets(TaskCameraGame& camera);

    // --- location slots 0..7 ---------------------------------------------
    void setLocation(qe::s32 slot, ResCharaLocation* location);
    ResCharaLocation* getLocation(qe::s32 slot) const;
    void releaseLocation(qe::s32 slot);
    // One character from one entry, pushed on task list 2; null for a row
    // outside the table, a row without a factory or a refused allocation.
    TaskCharacter* spawnFromLocation(const CharaLocationEntry& entry);
    // Every entry of the slot's location but destroyed unique ones; the
    // number of entries tried.
    qe::s32 locateCharacters(qe::s32 slot);
    // Registered characters linked to the slot's location.
    qe::s32 countLocatedCharacters(qe::s32 slot) const;

    // --- the main player -------------------------------------------------
    TaskCharacter* getPlayer() const { return player_.get(); }
    void setPlayer(TaskCharacter* player);
    // Forgets a player that has gone; with search, takes the first live
    // TaskPlayer of the task lists when none is held.
    void refreshPlayer(qe::b32 search);

    qe::b32 isInEnemySpell() const { return inEnemySpell_ != 0; }
    void setInEnemySpell(qe::b32 on) { inEnemySpell_ = on ? 1 : 0; }
    qe::b32 isFollowLightEnabled() const { return followLights_; }
    void setFollowLightEnabled(qe::b32 on) { followLights_ = on; }

private:
    // The slot when it is one of the eight; "index over" otherwise.
    static bool isSlot(qe::s32 slot);

    std::vector<qe::resource::Model*> typeModels_;
    std::vector<qe::resource::MotionPack*> typeMotionPacks_;
    std::vector<ResScript*> typeScripts_;
    std::map<const void*, qe::WeakRef<TaskCharacter>> characters_;
    std::map<const void*, qe::WeakRef<qe::task::TaskBase>> attacks_;
    ResCharaLocation* locations_[kLocationSlotCount] = {};
    qe::WeakRef<TaskCharacter> player_;
    qe::u8 inEnemySpell_ = 0;
    qe::b32 followLights_ = 0;
};

// A point light that bobs above a character and ends when the character goes.
class LightFollow : public qe::task::LightPoint {
public:
    qe::b32 setup() override;
    void update() override;

    void setTarget(TaskCharacter* target);
    TaskCharacter* getTarget() const { return target_.get(); }

    qe::math::Vector3 offset{0.0f, 200.0f, 50.0f};
    qe::f32 amplitude = 50.0f;
    qe::f32 frequency = 1.0f;
    qe::f32 phase = 0.0f;

    // The colour presets the lights take in turn; the counter is shared by
    // every follow light.
    static void resetColourTurn();

private:
    qe::WeakRef<TaskCharacter> target_;
};
