// Global functions of the stage scripts: the whirlwind that lifts the main
// player (the one the character system holds; without one nothing is
// lifted). A boss's wind lifts the player through them too.
#pragma once

#include "missionFuncsBind.h"
#include "qeTypes.h"

namespace globalFunc {

void _drawSenpuVolume(TaskArg<TaskObjectBase> senpu, qe::f32 radius, qe::f32 height);
bool _affectSenpu(TaskArg<TaskObjectBase> senpu, qe::f32 radius, qe::f32 height, qe::f32 topSpeed,
                  qe::f32 bottomSpeed);

}  // namespace globalFunc

// How far up the whirlwind's column the player's middle is: 0 outside (and
// without a player), up to 1 at the top.
qe::f32 senpuRatio(TaskObjectBase& senpu, qe::f32 radius, qe::f32 height);
