#include "missionFuncsGimmick.h"

#include "SysCharacter.h"
#include "TaskBackground.h"
#include "TaskPlayer.h"
#include "missionFuncs.h"
#include "missionFuncsNative.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cmath>

using qe::f32;
using qe::s32;
using qe::math::Vector3;

namespace {

constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kPlayerHeight = 140.0f;
constexpr f32 kSenpuFloatSeconds = 0.33333334f;
constexpr qe::u32 kSenpuDrawFlags = 23;

bool strictlyBetween(f32 p, f32 a, f32 b) { return p > std::min(a, b) && p < std::max(a, b); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The whirlwind's axis: its rotation applied to the unit Y axis.
Vector3 senpuUp(TaskObjectBase& senpu)
{
    const qe::math::Matrix rotation =
        qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), *senpu.getQuat(), Vector3(0.0f, 0.0f, 0.0f));
    Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXVec3TransformNormal(&up, &up, &rotation);
    return up;
}

bool standsOn(const TaskCharacter& player, const TaskObjectBase& lift)
{
    return getStandingObject(player) == &lift;
}

}  // namespace

f32 senpuRatio(TaskObjectBase& senpu, f32 radius, f32 height)
{
    TaskCharacter* player = currentPlayer();
    if (!player) return 0.0f;
    const Vector3 feet = *player->getPos();
    const Vector3 p1 = senpu.getLocalPos(feet);
    const Vector3 p2 = senpu.getLocalPos(feet + Vector3(0.0f, kPlayerHeight, 0.0f));
    const Vector3 m = (p1 + p2) * 0.5f;
    const bool inside = m.y > 0.0f && m.y < height && std::sqrt(m.x * m.x + m.z * m.z) < radius;
    if (!inside) return 0.0f;
    const f32 r = m.y / height;
    if (r <= 0.0f) return 0.0f;
    return std::min(r, 1.0f);
}

namespace globalFunc {

bool _isInAABB(const Vector3& p, const Vector3& a, const Vector3& b)
{
    return strictlyBetween(p.x, a.x, b.x) && strictlyBetween(p.y, a.y, b.y) && strictlyBetween(p.z, a.z, b.z);
}

f32 _updateDownLift(TaskArg<TaskBackground> lift, const Vector3& base, f32 range, f32 speed, f32 standSpeed,
                    f32 returnSpeed)
{
    if (lift.empty()) return speed;
    // The lift's depth is measured in ranges: no range, no depth to divide by.
    if (!(std::isfinite(range) && range != 0.0f)) {
        MISSION_FAIL_ONCE("_updateDownLift: rangeが不正");
        return 0.0f;
    }
    TaskBackground& task = *lift.get();
    Vector3 pos = *task.getPos();
    const f32 q = (pos.y - base.y) / range;
    f32 dv = 0.0f;
    const TaskCharacter* player = currentPlayer();
    if (player && standsOn(*player, task)) {
        if (q < 1.0f) {
            dv = (standSpeed - speed) * 0.3f;
        } else {
            speed = 0.0f;
        }
    } else if (q > 0.0f) {
        dv = (returnSpeed - speed) * 0.06f;
    } else {
        speed = 0.0f;
        pos.y = base.y;
    }
    speed += dv;
    // A speed that is no number would carry the lift away for good.
    if (!std::isfinite(speed)) {
        MISSION_FAIL_ONCE("_updateDownLift: 速度が不正");
        return 0.0f;
    }
    pos.y += speed;
    task.setPos(pos);
    return speed;
}

void _updateFloatingLift(TaskArg<TaskBackground> lift, const Vector3& base, const Vector3& travel, s32 cycle,
                         s32 offset, f32 waitTime)
{
    if (lift.empty()) return;
    const Vector3 pos = base + travel * CalcRatioRaound(cycle, offset, waitTime);
    if (!isFinite(pos)) {
        MISSION_FAIL_ONCE("_updateFloatingLift: 位置が不正");
        return;
    }
    lift.get()->setPos(pos);
}

void _updateRollingLift(TaskArg<TaskBackground> lift, const Vector3& centre, f32 radius, s32 cycle, f32 offset,
                        bool forward)
{
    if (lift.empty()) return;
    if (cycle < 1) {
        MISSION_FAIL_ONCE("サイクルは0より大きい必要あり");
        return;
    }
    f32 a = (GetMissionTime() + offset) / static_cast<f32>(cycle) * kTwoPi;
    if (!forward) a = -a;
    const Vector3 pos = centre + Vector3(std::cos(a) * radius, std::sin(a) * radius, 0.0f);
    if (!isFinite(pos)) {
        MISSION_FAIL_ONCE("_updateRollingLift: 位置が不正");
        return;
    }
    lift.get()->setPos(pos);
}

void _drawSenpuVolume(TaskArg<TaskObjectBase> senpu, f32 radius, f32 height)
{
    if (senpu.empty()) return;
    TaskObjectBase& task = *senpu.get();
    const Vector3 bottom = *task.getPos();
    const Vector3 top = bottom + senpuUp(task) * height;
    const qe::Color blue(0, 0, 255, 255);
    const qe::Color cyan(0, 255, 255, 255);
    const qe::Color colour = senpuRatio(task, radius, height) > 0.0f ? blue : cyan;
    qe::render::requestCylinder(bottom, top, radius, colour, kSenpuDrawFlags, true);
}

bool _affectSenpu(TaskArg<TaskObjectBase> senpu, f32 radius, f32 height, f32 topSpeed, f32 bottomSpeed)
{
    if (senpu.empty()) return false;
    TaskObjectBase& task = *senpu.get();
    const f32 r = senpuRatio(task, radius, height);
    if (r <= 0.0f) return false;
    const f32 v = bottomSpeed + (topSpeed - bottomSpeed) * r;
    if (!std::isfinite(v)) {
        MISSION_FAIL_ONCE("_affectSenpu: 速度が不正");
        return false;
    }
    TaskCharacter* player = currentPlayer();  // there is one: the ratio is above 0
    if (auto* main = dynamic_cast<TaskPlayer*>(player)) main->setFloatingTimer(kSenpuFloatSeconds);
    player->velocity += senpuUp(task) * v;
    return true;
}

}  // namespace globalFunc
