/*
 * Lifts the main player in a stage whirlwind. `senpuRatio` places the player's middle in the
 * whirlwind's local space and gives how high up the column it is. That ratio picks the debug
 * cylinder's colour and scales an upward push along the whirlwind's tilted axis. Both script
 * functions do nothing when the task argument is empty.
 */
#include "missionFuncsSenpu.h"

#include "SysCharacter.h"
#include "TaskPlayer.h"
#include "missionValues.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cmath>

using qe::f32;
using qe::math::Vector3;

namespace {

constexpr f32 kPlayerHeight = 140.0f;
constexpr f32 kSenpuFloatSeconds = 0.33333334f;
constexpr qe::u32 kSenpuDrawFlags = 23;

// The whirlwind's axis: its rotation applied to the unit Y axis.
Vector3 senpuUp(TaskObjectBase& senpu)
{
    const qe::math::Matrix rotation =
        qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), *senpu.getQuat(), Vector3(0.0f, 0.0f, 0.0f));
    Vector3 up(0.0f, 1.0f, 0.0f);
    // Transforming it as a normal skips translation, so only the rotation tilts the axis.
    d3dx::D3DXVec3TransformNormal(&up, &up, &rotation);
    return up;
}

}  // namespace

f32 senpuRatio(TaskObjectBase& senpu, f32 radius, f32 height)
{
    TaskCharacter* player = currentPlayer();
    if (!player) return 0.0f;
    const Vector3 feet = *player->getPos();
    const Vector3 p1 = senpu.getLocalPos(feet);
    // The middle point used below is halfway between the feet and a point this height above them.
    const Vector3 p2 = senpu.getLocalPos(feet + Vector3(0.0f, kPlayerHeight, 0.0f));
    const Vector3 m = (p1 + p2) * 0.5f;
    // Inside means strictly between the column's base and top, and closer than `radius` to its
    // axis.
    const bool inside = m.y > 0.0f && m.y < height && std::sqrt(m.x * m.x + m.z * m.z) < radius;
    if (!inside) return 0.0f;
    // With height 140 and a middle at local y 70, r is 0.5.
    const f32 r = m.y / height;
    if (r <= 0.0f) return 0.0f;
    return std::min(r, 1.0f);
}

namespace globalFunc {

void _drawSenpuVolume(TaskArg<TaskObjectBase> senpu, f32 radius, f32 height)
{
    if (senpu.empty()) return;
    TaskObjectBase& task = *senpu.get();
    const Vector3 bottom = *task.getPos();
    const Vector3 top = bottom + senpuUp(task) * height;
    const qe::Color blue(0, 0, 255, 255);
    const qe::Color cyan(0, 255, 255, 255);
    // Blue when the player is inside, cyan otherwise.
    const qe::Color colour = senpuRatio(task, radius, height) > 0.0f ? blue : cyan;
    qe::render::requestCylinder(bottom, top, radius, colour, kSenpuDrawFlags, true);
}

bool _affectSenpu(TaskArg<TaskObjectBase> senpu, f32 radius, f32 height, f32 topSpeed, f32 bottomSpeed)
{
    if (senpu.empty()) return false;
    TaskObjectBase& task = *senpu.get();
    const f32 r = senpuRatio(task, radius, height);
    if (r <= 0.0f) return false;
    // Linear from bottomSpeed at r 0 to topSpeed at r 1: bottom 10, top 30 and r 0.5 give 20.
    const f32 v = bottomSpeed + (topSpeed - bottomSpeed) * r;
    if (!std::isfinite(v)) {
        MISSION_FAIL_ONCE("_affectSenpu: 速度が不正");
        return false;
    }
    TaskCharacter* player = currentPlayer();  // there is one: the ratio is above 0
    // Each push renews the floating timer.
    if (auto* main = dynamic_cast<TaskPlayer*>(player)) main->setFloatingTimer(kSenpuFloatSeconds);
    player->velocity += senpuUp(task) * v;
    return true;
}

}  // namespace globalFunc
