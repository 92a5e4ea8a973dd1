// Global functions of the mission scripts that create the game camera or the
// free camera and steer the game camera: rotation, distance, far plane,
// automatic distance and shaking. Each one on the game camera does nothing
// (or answers false) while the game system holds none. Arguments that would
// leave the camera without a usable view (NaN, infinite, negative distances,
// a far plane at or before the near plane) are script errors, and nothing
// changes.
#pragma once

#include "missionFuncsBind.h"
#include "qeMath.h"
#include "qeTypes.h"

class TaskCameraGame;
namespace qe::task { class Locater; }

// The game camera: the one in the task lists, else a new one on task line 0
// kept by the game system; either way bound to view 0. Null without a task
// system.
TaskCameraGame* pushTaskGameCamera();

namespace globalFunc {

using qe::f32;

bool PushTaskGameCamera();
bool PushTaskFreeCamera();
bool SetEnableCameraOrtho(bool on);
void SetCameraRotX(f32 target, f32 blend);
void SetCameraRotY(f32 target, f32 blend);
void SetCameraDist(f32 target, f32 blend);
void SetCameraFar(f32 target, f32 blend);
void SetCameraOffset(const qe::math::Vector3& target, f32 blend);
bool IsEnableAutoCameraAdjust();
void SetEnableAutoCameraAdjust(bool on);
void AddAutoAdjustTarget(TaskArg<TaskCharacter> character);
void SetAutoCameraDist(f32 nearest, f32 farthest);
bool ShakeCamera(f32 duration, f32 range, f32 frequency, bool flag);
bool IsShakingCamera();
void stopShakingCamera();
void setCameraShakingRange(f32 range);

}  // namespace globalFunc
