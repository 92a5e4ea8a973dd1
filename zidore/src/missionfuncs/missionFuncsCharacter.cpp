/*
 * Creates script-driven characters and bosses on task list 5, keeps bosses in numbered specific
 * slots, and passes location-file, counting, killing and enemy-state requests on to the character
 * system or the game system. Bosses come from a table of ten factory functions indexed by kind,
 * filled once during static initialization and replaceable through setBossFactory. Every function
 * first fetches its system singleton and, when it is absent, does nothing or answers false or 0.
 * Resources loaded here are released once handed on, so the receiver must take its own reference.
 */
#include "missionFuncsCharacter.h"

#include "GameZo.h"
#include "ResCharaLocation.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskBoss.h"
#include "TaskGama.h"
#include "TaskCharacter.h"
#include "TaskGaldor.h"
#include "TaskOssel.h"
#include "TaskMerrow.h"
#include "TaskPirra.h"
#include "TaskRuk.h"
#include "TaskTavila.h"
#include "TaskTarren.h"
#include "TaskVobbi.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "sysScriptFinite.h"
#include "qeTask.h"

namespace {

// TaskVobbi, TaskRuk, TaskTarren, TaskTavila, TaskGama, TaskGaldor, TaskPirra,
// TaskOssel, TaskMerrow and TaskBossBase, filled in as they join the game.
BossFactory g_bossFactories[kBossKindCount] = {};

// Runs once during static initialization and fills all ten entries, so getBossFactory finds a
// factory for every kind 0..9 unless setBossFactory later replaces one with null.
const bool g_bossFactoriesSet = [] {
    g_bossFactories[5] = [] () -> TaskCharacter* { return new TaskGaldor(); };
    g_bossFactories[1] = [] () -> TaskCharacter* { return new TaskRuk(); };
    g_bossFactories[3] = [] () -> TaskCharacter* { return new TaskTavila(); };
    g_bossFactories[4] = [] () -> TaskCharacter* { return new TaskGama(); };
    g_bossFactories[2] = [] () -> TaskCharacter* { return new TaskTarren(); };
    g_bossFactories[0] = [] () -> TaskCharacter* { return new TaskVobbi(); };
    g_bossFactories[7] = [] () -> TaskCharacter* { return new TaskOssel(); };
    g_bossFactories[6] = [] () -> TaskCharacter* { return new TaskPirra(); };
    g_bossFactories[9] = [] () -> TaskCharacter* { return TaskBossBase::createWithDefaultScript(); };
    g_bossFactories[8] = [] () -> TaskCharacter* { return new TaskMerrow(); };
    return true;
}();

// The unsigned cast turns a negative kind into a huge value, so one compare rejects both ends: -1
// becomes 0xFFFFFFFF, which is not below 10.
bool isBossKind(qe::s32 kind) { return static_cast<qe::u32>(kind) < static_cast<qe::u32>(kBossKindCount); }

}  // namespace

// Out-of-range kinds give null instead of reading outside the table.
BossFactory getBossFactory(qe::s32 kind) { return isBossKind(kind) ? g_bossFactories[kind] : nullptr; }

void setBossFactory(qe::s32 kind, BossFactory factory)
{
    // An out-of-range kind is ignored without any failure report.
    if (isBossKind(kind)) g_bossFactories[kind] = factory;
}

namespace globalFunc {
namespace {

constexpr int kEntryList = 5;

SysCharacter* characters() { return SysCharacter::getInstance(); }

// Places the new character and hands it to the end of task list 5, which
// takes the creator's reference; false (the character freed) without a task system.
bool pushOnEntryList(TaskCharacter* character, const qe::math::Vector3& pos)
{
    // The position is set before the task system check, so it is also set on a character that is
    // then released.
    character->setPosForce(pos);
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) {
        character->release();
        return false;
    }
    tasks->push(character, kEntryList);
    return true;
}

// One of the four specific slots; "slot over" for any other.
bool isSpecificSlot(s32 slot)
{
    // A negative slot fails the unsigned compare just as 4 or more does, and both report "slot
    // over".
    if (static_cast<qe::u32>(slot) < static_cast<qe::u32>(kSpecificCharacterSlots)) return true;
    QE_FAIL("slot over");
    return false;
}

}  // namespace

void SetMoveZako(bool on)
{
    // The game system keeps the flag as 1 or 0.
    if (auto* game = qe::system::GameZo::getInstance()) game->zakoMove = on ? 1 : 0;
}

void SetMoveBoss(bool on)
{
    if (auto* game = qe::system::GameZo::getInstance()) game->bossMove = on ? 1 : 0;
}

void SetMoveEnemy(bool on)
{
    SetMoveZako(on);
    SetMoveBoss(on);
}

bool EntryCharacter(const qe::math::Vector3& pos, const char* script)
{
    // The reference the loader returns is dropped right after the attach, whatever attachScript
    // reports through attached.
    ResScript* resource = qe::resource::loadFromRoot<ResScript>(script);
    if (!resource) return false;
    auto* character = new TaskCharacter();
    if (!character) {
        QE_FAIL("タスク生成に失敗");
        resource->release();
        return false;
    }
    qe::b32 attached = false;
    character->attachScript(attached, resource);
    resource->release();
    // A new character has no old place to keep: a place that is not finite is the origin.
    qe::math::Vector3 at = pos;
    cleanFinite("EntryCharacter", at);
    pushOnEntryList(character, at);
    return true;
}

TaskRef<TaskCharacter> EntryCharacterSpecific(s32 slot, const qe::math::Vector3& pos, s32 kind)
{
    // An unknown kind is reported separately from a kind whose factory is null or fails to create.
    if (!isBossKind(kind)) {
        QE_FAIL("未知のキャラクタ種別");
        return {};
    }
    const BossFactory factory = getBossFactory(kind);
    TaskCharacter* boss = factory ? factory() : nullptr;
    if (!boss) {
        QE_FAIL("タスク生成に失敗");
        return {};
    }
    qe::math::Vector3 at = pos;
    cleanFinite("EntryCharacterSpecific", at);
    // When the task system is missing, the boss has already been released, so no slot may keep it.
    if (!pushOnEntryList(boss, at)) return {};
    // A negative slot skips isSpecificSlot, so it keeps the boss nowhere without a failure report;
    // slot 4 or more reports "slot over" while the boss stays on the list and is still returned.
    if (slot >= 0 && isSpecificSlot(slot)) setSpecificCharacter(slot, boss);
    return {boss};
}

// Short-circuits, so an invalid slot is never read.
bool IsExistCharacterSpecific(s32 slot) { return isSpecificSlot(slot) && getSpecificCharacter(slot) != nullptr; }

TaskRef<TaskCharacter> GetCharacterSpecific(s32 slot)
{
    return {isSpecificSlot(slot) ? getSpecificCharacter(slot) : nullptr};
}

void ClearCharacterSpecific(s32 slot)
{
    if (!isSpecificSlot(slot)) return;
    // Only a task that casts to TaskBase is killed; the slot is emptied either way.
    if (auto* character = dynamic_cast<qe::task::TaskBase*>(getSpecificCharacter(slot))) character->kill();
    setSpecificCharacter(slot, nullptr);
}

bool LoadCharacterLocation(s32 slot, const char* path)
{
    ResCharaLocation* location = qe::resource::loadFromRoot<ResCharaLocation>(path);
    if (!location) return false;
    // The loader's reference is released even when no character system received it, and the answer
    // is still true.
    if (SysCharacter* system = characters()) system->setLocation(slot, location);
    location->release();
    return true;
}

s32 LocateCharacter(s32 slot)
{
    SysCharacter* system = characters();
    return system ? system->locateCharacters(slot) : 0;
}

void ReleaseCharacterLocation(s32 slot)
{
    if (SysCharacter* system = characters()) system->releaseLocation(slot);
}

s32 CountResourceCharacter(s32 slot)
{
    SysCharacter* system = characters();
    const ResCharaLocation* location = system ? system->getLocation(slot) : nullptr;
    if (!location) return 0;
    s32 unique = 0;
    // Only entries flagged unique count: three entries with two flagged give 2.
    for (const CharaLocationEntry& entry : location->entries) unique += entry.unique ? 1 : 0;
    return unique;
}

s32 CountLocateCharacter(s32 slot)
{
    SysCharacter* system = characters();
    return system ? system->countLocatedCharacters(slot) : 0;
}

s32 KillZako()
{
    SysCharacter* system = characters();
    return system ? system->killByGroup(TaskCharacter::GroupZako) : 0;
}

s32 KillGimmick()
{
    SysCharacter* system = characters();
    return system ? system->killByGroup(TaskCharacter::GroupGimmick) : 0;
}

void ResetUniqueCharacter()
{
    const qe::system::Resource* resources = qe::system::Resource::getInstance();
    if (!resources) return;
    // Walks every loaded resource and resets destroyed flags only on those that are location
    // files.
    for (const auto& [path, resource] : resources->getResources()) {
        if (auto* location = dynamic_cast<ResCharaLocation*>(resource)) location->resetDestroyedFlags();
    }
}

bool IsInEnemySpell()
{
    const SysCharacter* system = characters();
    return system && system->isInEnemySpell();
}

void SetInEnemySpell(bool on)
{
    if (SysCharacter* system = characters()) system->setInEnemySpell(on);
}

TaskRef<TaskCharacter> NullChara() { return {}; }

void _setLightTest(bool on)
{
    if (SysCharacter* system = characters()) system->setFollowLightEnabled(on);
}

}  // namespace globalFunc
