// The global functions of the mission scripts that create and steer the
// player. "The player" is the one the character system holds; without one
// they do nothing and answer false, zero or an instance of no task.
#pragma once

#include "missionFuncsBind.h"
#include "qeMath.h"
#include "qeTypes.h"

class TaskPlayer;

// The player of the type (0 the main player, 1 the second) at pos: the live
// player when it is of that type (moved there), else a new one that replaces
// it. Null for a type the game does not have.
TaskPlayer* pushTaskPlayer(qe::s32 type, const qe::math::Vector3& pos);
// 0 for the main player class, 1 for the second; another class is a failed
// check and 0.
qe::s32 getPlayerType(TaskPlayer* player);

namespace globalFunc {

TaskRef<TaskCharacter> PushTaskPlayer(const qe::math::Vector3& pos);
// The second player: type 1 of pushTaskPlayer.
TaskRef<TaskCharacter> PushTaskDova(const qe::math::Vector3& pos);
bool IsExistPlayer();
bool IsPlayerLand();
TaskRef<TaskPlayer> GetPlayer();
TaskRef<TaskCharacter> GetPlayerChara();
qe::math::Vector3 GetPlayerPos();
void SetPlayerPos(const qe::math::Vector3& pos);
void SetPlayerControl(bool on);
void SetPlayerInvincible(bool on);
void SetPlayerAngleY(qe::f32 degrees);
void SetPlayerVelocity(const qe::math::Vector3& velocity);
void AddPlayerVelocity(const qe::math::Vector3& velocity);
void SetPlayerSkillCounterRender(bool on);
bool IsOnPlayerBackground(TaskArg<TaskBackground> background);
// Rings the main player's skill counter ("threadExtendSignal" in its slot 1);
// true when the current player is the main player character.
bool _extendSkillPoint();

// Only for the second player: its body effect (TaskPlayerDova::setPlayerEffect),
// the handle's low 32 bits; 0 for any other player or none.
qe::s32 SetPlayerEffect(qe::s32 play, qe::s32 joint);

void SetEnableLumetLight(bool on);

}  // namespace globalFunc
