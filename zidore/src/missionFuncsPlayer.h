// The global functions of the mission scripts that create and steer the
// player. "The player" is the one the character system holds; without one
// they do nothing and answer false, zero or an instance of no task.
#pragma once

#include "missionFuncsBind.h"
#include "qeMath.h"
#include "qeTypes.h"

class TaskPlayer;

// The player of the type (0 the main player) at pos: the live player when it
// is of that type (moved there), else a new one that replaces it. Null for a
// type the game does not have.
TaskPlayer* pushTaskPlayer(qe::s32 type, const qe::math::Vector3& pos);
// 0 for the main player class; another class is a failed check and 0.
qe::s32 getPlayerType(TaskPlayer* player);

namespace globalFunc {

TaskRef<TaskCharacter> PushTaskPlayer(const qe::math::Vector3& pos);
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
void SetEnableLumetLight(bool on);

}  // namespace globalFunc
