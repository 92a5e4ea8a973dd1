// The global functions of the mission scripts that place, count and kill the
// characters of location files and steer whether enemies move.
#pragma once

#include "missionFuncsBind.h"
#include "qeMath.h"
#include "qeTypes.h"

namespace globalFunc {

using qe::s32;

void SetMoveZako(bool on);
void SetMoveBoss(bool on);
void SetMoveEnemy(bool on);
// A plain character driven by the script, at the end of task list 5.
bool EntryCharacter(const qe::math::Vector3& pos, const char* script);
// The boss of the kind (0..9) at pos on task list 5, kept in the specific
// slot (0..3; a negative slot keeps it nowhere); a null instance when the
// kind is unknown or its class is not in the game.
TaskRef<TaskCharacter> EntryCharacterSpecific(s32 slot, const qe::math::Vector3& pos, s32 kind);
bool IsExistCharacterSpecific(s32 slot);
TaskRef<TaskCharacter> GetCharacterSpecific(s32 slot);
// Kills the slot's character (while it is new or running) and empties the slot.
void ClearCharacterSpecific(s32 slot);
bool LoadCharacterLocation(s32 slot, const char* path);
s32 LocateCharacter(s32 slot);
void ReleaseCharacterLocation(s32 slot);
s32 CountResourceCharacter(s32 slot);
s32 CountLocateCharacter(s32 slot);
s32 KillZako();
s32 KillGimmick();
void ResetUniqueCharacter();
bool IsInEnemySpell();
void SetInEnemySpell(bool on);
TaskRef<TaskCharacter> NullChara();
// While set, every character placed from a location file gets a follow light.
void _setLightTest(bool on);

}  // namespace globalFunc

// The bosses "EntryCharacterSpecific" makes, by kind.
constexpr qe::s32 kBossKindCount = 10;
using BossFactory = TaskCharacter* (*)();
// The kind's factory: null outside 0..9 and while the kind's class is not in
// the game. The boss classes fill theirs in.
BossFactory getBossFactory(qe::s32 kind);
void setBossFactory(qe::s32 kind, BossFactory factory);
