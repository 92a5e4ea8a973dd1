// Global functions of the stage scripts that move stage gimmicks: lifts that
// sink under the player, float on a cycle or turn on a circle, and (in
// missionFuncsSenpu.h) a whirlwind that lifts the player. "The player" is the
// one the character system holds; without one nothing stands on a lift and
// nothing is lifted.
#pragma once

#include "missionFuncsBind.h"
#include "missionFuncsSenpu.h"
#include "qeMath.h"
#include "qeTypes.h"

namespace globalFunc {

bool _isInAABB(const qe::math::Vector3& p, const qe::math::Vector3& a, const qe::math::Vector3& b);
qe::f32 _updateDownLift(TaskArg<TaskBackground> lift, const qe::math::Vector3& base, qe::f32 range, qe::f32 speed,
                        qe::f32 standSpeed, qe::f32 returnSpeed);
void _updateFloatingLift(TaskArg<TaskBackground> lift, const qe::math::Vector3& base, const qe::math::Vector3& travel,
                         qe::s32 cycle, qe::s32 offset, qe::f32 waitTime);
void _updateRollingLift(TaskArg<TaskBackground> lift, const qe::math::Vector3& centre, qe::f32 radius, qe::s32 cycle,
                        qe::f32 offset, bool forward);

}  // namespace globalFunc
