/*
 * Exposes the character system, the game and the task system to the mission scripts. Each function
 * looks up the singleton it needs. When that singleton is missing, the function does nothing and
 * returns false or 0. Location files are loaded into numbered slots of the character system, and
 * are then placed, counted and released by slot. Kills go by character group. Every function that
 * loads a resource releases the reference the load returned before it returns.
 */
#include "missionFuncsCharacter.h"

#include "GameZo.h"
#include "ResCharaLocation.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "qeResource.h"
#include "qeTask.h"

namespace globalFunc {
namespace {

// The task list that EntryCharacter appends its new characters to.
constexpr int kEntryList = 5;

SysCharacter* characters() { return SysCharacter::getInstance(); }

}  // namespace

void SetMoveZako(bool on)
{
    // The game keeps the switch as 1 or 0. Without a game instance the call is dropped.
    if (auto* game = qe::system::GameZo::getInstance()) game->zakoMove = on ? 1 : 0;
}

void SetMoveBoss(bool on)
{
    if (auto* game = qe::system::GameZo::getInstance()) game->bossMove = on ? 1 : 0;
}

void SetMoveEnemy(bool on)
{
    // Sets both flags to the same value.
    SetMoveZako(on);
    SetMoveBoss(on);
}

// Answers false only when the script does not load or the task cannot be made. With no task system
// the character is dropped and the answer is still true.
bool EntryCharacter(const qe::math::Vector3& pos, const char* script)
{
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
    character->setPos(pos);
    // The collision body is warped straight to the new position plus its offset, so it does not
    // sweep there from wherever it started.
    if (character->collision) character->collision->warpPosition(pos + character->collisionOffset);
    // The list takes the creator's reference.
    if (qe::system::Task* tasks = qe::system::Task::getInstance()) {
        tasks->push(character, kEntryList);
    } else {
        // With no task system there is no list to own the character, so the creator's reference is
        // dropped here.
        character->release();
    }
    return true;
}

// Answers false only when the file does not load. It answers true even without a character system,
// in which case the location is released unused.
bool LoadCharacterLocation(s32 slot, const char* path)
{
    ResCharaLocation* location = qe::resource::loadFromRoot<ResCharaLocation>(path);
    if (!location) return false;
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

// Counts only the entries flagged unique, not every entry. For example, flags 1, 0, 1 give 2. An
// empty slot or a missing system gives 0.
s32 CountResourceCharacter(s32 slot)
{
    SysCharacter* system = characters();
    const ResCharaLocation* location = system ? system->getLocation(slot) : nullptr;
    if (!location) return 0;
    s32 unique = 0;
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

// Walks every resource the resource system holds, not only the slots. It resets each character
// location file found there. Files that are not loaded are left untouched.
void ResetUniqueCharacter()
{
    const qe::system::Resource* resources = qe::system::Resource::getInstance();
    if (!resources) return;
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

// An empty reference, which scripts can pass or store to mean no character.
TaskRef<TaskCharacter> NullChara() { return {}; }

}  // namespace globalFunc
