// Global functions of the mission scripts: the game camera and the free camera.
#include "missionFuncsCamera.h"

#include "GameZo.h"
#include "TaskCameraGame.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "TaskPlayer.h"
#include "missionFuncs.h"
#include "qeTask.h"
#include "qeView.h"

#include <cmath>
#include <initializer_list>
#include <string>

namespace {

using qe::f32;
using qe::system::GameZo;

// The task line that newly made cameras are pushed onto.
constexpr int kCameraTaskLine = 0;
constexpr f32 kOrthoWidth = 1280.0f;
constexpr f32 kOrthoHeight = 720.0f;
// The far plane is placed this far beyond the camera's current distance. For example, a distance
// of 1000 gives farZ 51025.
constexpr f32 kOrthoFarBeyondDistance = 50025.0f;
constexpr f32 kOrthoNear = 25.0f;
constexpr f32 kOrthoAzimuth = 3.1415927f;

GameZo* gameZo() { return GameZo::getInstance(); }

TaskCameraGame* gameCamera()
{
    const GameZo* game = gameZo();
    return game ? game->getGameCamera() : nullptr;
}

// The game camera when scripts may turn it: not while the pad steers it.
TaskCameraGame* scriptSteeredCamera()
{
    TaskCameraGame* camera = gameCamera();
    // While padControl is set, this returns null, so the rotation and distance setters silently
    // skip the camera.
    return camera && !camera->padControl ? camera : nullptr;
}

bool anyTaskRunning()
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    return tasks && tasks->countAllTasks() > 0;
}

// A linear step toward target. Rate 0 keeps the value and rate 1 jumps to the target. For example,
// value 10, target 20 and rate 0.25 give 12.5.
f32 blend(f32 value, f32 target, f32 rate) { return value + (target - value) * rate; }

[[noreturn]] void refuse(const char* function, const char* what)
{
    // The message reads "function: what", for example "SetCameraFar: the far plane must lie beyond
    // the near plane".
    throw SquirrelError(std::string(function) + ": " + what);
}

void requireFinite(const char* function, std::initializer_list<f32> values)
{
    // Rejects NaN and both infinities. The first bad value throws, and the rest are not checked.
    for (const f32 value : values) {
        if (!std::isfinite(value)) refuse(function, "the argument is not a finite number");
    }
}

void requireDistance(const char* function, f32 value)
{
    requireFinite(function, {value});
    if (value < 0.0f) refuse(function, "a distance cannot be negative");
}

// The camera of this class in the task lines, else a new one on the camera's
// task line handed to keep; bound to view 0 either way.
template <class CameraT>
CameraT* pushCamera(CameraT* kept, void (GameZo::*keep)(CameraT*))
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return nullptr;
    CameraT* camera = tasks->findTaskOfType<CameraT>();
    if (camera) {
        // On a mismatch the camera in the task lines is still used, and the game's stored camera
        // is not replaced.
        if (camera != kept) MISSION_FAIL_ONCE("タスクラインのカメラと、ゲームシステムのカメラが異なる");
    } else {
        camera = new CameraT;
        if (!camera) return nullptr;  // the task heap is exhausted
        camera->setAspectFromWindow();
        tasks->push(camera, kCameraTaskLine);
        // Only a newly made camera is handed to the game; a found one is not.
        if (GameZo* game = gameZo()) (game->*keep)(camera);
    }
    // The camera that had view 0 so far is unbound.
    qe::render::setViewCamera(0, camera);
    return camera;
}

// The main player keeps the offset of its look-at point; without a player
// there is no offset to move.
qe::math::Vector3* mainPlayerCameraOffset()
{
    // The cast yields null for any player that is not a TaskPlayer, and such a player has no
    // offset to move.
    auto* player = dynamic_cast<TaskPlayer*>(currentPlayer());
    return player ? &player->cameraGazeOffset : nullptr;
}

}  // namespace

TaskCameraGame* pushTaskGameCamera() { return pushCamera<TaskCameraGame>(gameCamera(), &GameZo::setGameCamera); }

namespace globalFunc {

bool PushTaskGameCamera() { return pushTaskGameCamera() != nullptr; }

bool PushTaskFreeCamera()
{
    const GameZo* game = gameZo();
    // Answers true even when no camera could be found or made.
    pushCamera<qe::task::CameraFree>(game ? game->getFreeCamera() : nullptr, &GameZo::setFreeCamera);
    return true;
}

bool SetEnableCameraOrtho(bool on)
{
    // Acts on view's current camera only when it is a CameraRotation. Switching ortho off clears
    // only the flag and leaves the other values that switching on set.
    auto* camera = dynamic_cast<qe::task::CameraRotation*>(qe::render::getCurrentCamera());
    if (!camera) return false;
    camera->orthographic = on ? 1 : 0;
    if (on) {
        camera->orthoWidth = kOrthoWidth;
        camera->orthoHeight = kOrthoHeight;
        camera->farZ = camera->distance + kOrthoFarBeyondDistance;
        camera->target = qe::math::Vector3(0.0f, 0.0f, 0.0f);
        camera->elevation = 0.0f;
        camera->azimuth = kOrthoAzimuth;
        camera->nearZ = kOrthoNear;
    }
    return true;
}

void SetCameraRotX(f32 target, f32 rate)
{
    // Arguments are checked before the camera is looked up, so bad input throws even when there is
    // no camera.
    requireFinite("SetCameraRotX", {target, rate});
    if (TaskCameraGame* camera = scriptSteeredCamera()) camera->elevation = blend(camera->elevation, target, rate);
}

void SetCameraRotY(f32 target, f32 rate)
{
    requireFinite("SetCameraRotY", {target, rate});
    if (TaskCameraGame* camera = scriptSteeredCamera()) camera->azimuth = blend(camera->azimuth, target, rate);
}

void SetCameraDist(f32 target, f32 rate)
{
    requireDistance("SetCameraDist", target);
    requireFinite("SetCameraDist", {rate});
    TaskCameraGame* camera = scriptSteeredCamera();
    // The distance is blended only while at least one task is running.
    if (camera && anyTaskRunning()) camera->distance = blend(camera->distance, target, rate);
}

void SetCameraFar(f32 target, f32 rate)
{
    requireFinite("SetCameraFar", {target, rate});
    TaskCameraGame* camera = gameCamera();
    if (!camera || !anyTaskRunning()) return;
    const f32 farZ = blend(camera->farZ, target, rate);
    // The projection divides by far - near.
    if (!(farZ > camera->nearZ)) refuse("SetCameraFar", "the far plane must lie beyond the near plane");
    camera->farZ = farZ;
}

void SetCameraOffset(const qe::math::Vector3& target, f32 rate)
{
    requireFinite("SetCameraOffset", {target.x, target.y, target.z, rate});
    qe::math::Vector3* offset = mainPlayerCameraOffset();
    if (!offset) return;
    // Lerps in place: offset + (target - offset) * rate, using the same rate meaning as blend.
    d3dx::D3DXVec3Lerp(offset, offset, &target, rate);
}

bool IsEnableAutoCameraAdjust()
{
    const TaskCameraGame* camera = gameCamera();
    return camera && camera->autoDistance != 0;
}

void SetEnableAutoCameraAdjust(bool on)
{
    if (TaskCameraGame* camera = gameCamera()) camera->autoDistance = on ? 1 : 0;
}

void AddAutoAdjustTarget(TaskArg<TaskCharacter> character)
{
    TaskCameraGame* camera = gameCamera();
    // An empty argument is ignored.
    if (camera && !character.empty()) camera->addTarget(character.get());
}

void SetAutoCameraDist(f32 nearest, f32 farthest)
{
    requireDistance("SetAutoCameraDist", nearest);
    requireDistance("SetAutoCameraDist", farthest);
    TaskCameraGame* camera = gameCamera();
    if (!camera) return;
    // Both values are stored as given once each has passed the finite and non-negative checks.
    camera->minDistance = nearest;
    camera->maxDistance = farthest;
}

bool ShakeCamera(f32 duration, f32 range, f32 frequency, bool flag)
{
    requireFinite("ShakeCamera", {duration, range, frequency});
    GameZo* game = gameZo();
    // Answers false when there is no game camera. The arguments are still checked before that.
    if (!game || !game->getGameCamera()) return false;
    // The flag travels as 1 or 0 in the fourth float of the array shakeCamera takes.
    const f32 values[4] = {duration, range, frequency, flag ? 1.0f : 0.0f};
    game->shakeCamera(values);
    return true;
}

bool IsShakingCamera()
{
    const GameZo* game = gameZo();
    return game && game->isCameraShaking();
}

void stopShakingCamera()
{
    if (GameZo* game = gameZo()) game->stopCameraShake();
}

void setCameraShakingRange(f32 range)
{
    requireFinite("setCameraShakingRange", {range});
    if (GameZo* game = gameZo()) game->setCameraShakeRange(range);
}

}  // namespace globalFunc
