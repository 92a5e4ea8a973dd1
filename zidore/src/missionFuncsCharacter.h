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

}  // namespace globalFunc
