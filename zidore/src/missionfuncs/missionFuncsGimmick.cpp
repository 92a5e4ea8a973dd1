/*
 * Moves stage lifts from script calls. One lift sinks while the player stands on it and drifts
 * back to its base otherwise; one slides along a travel vector on a timed cycle; one circles a
 * centre in the XY plane by mission time. There is also a box test. Each update does nothing for
 * an empty lift and reports once, leaving the lift where it is, when an input or result is not
 * finite. _updateDownLift keeps no state: the caller passes the last speed and keeps the returned
 * one for the next call.
 */
#include "missionFuncsGimmick.h"

#include "SysCharacter.h"
#include "TaskBackground.h"
#include "TaskCharacter.h"
#include "missionFuncs.h"
#include "missionFuncsNative.h"

#include <algorithm>
#include <cmath>

using qe::f32;
using qe::s32;
using qe::math::Vector3;

namespace {

constexpr f32 kTwoPi = 6.2831855f;

// Open interval, with the bounds in either order, so a point on a face is outside: p=1 with a=2,
// b=0 is inside, and p=0 is not.
bool strictlyBetween(f32 p, f32 a, f32 b) { return p > std::min(a, b) && p < std::max(a, b); }

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool standsOn(const TaskCharacter& player, const TaskObjectBase& lift)
{
    // Identity test: only this very lift counts, not another of the same kind.
    return getStandingObject(player) == &lift;
}

}  // namespace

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
    // Height above base in units of range: base.y=10, pos.y=7, range=-5 gives q=0.6, which is not
    // yet full depth.
    const f32 q = (pos.y - base.y) / range;
    f32 dv = 0.0f;
    const TaskCharacter* player = currentPlayer();
    if (player && standsOn(*player, task)) {
        if (q < 1.0f) {
            // Speed eases 30% toward standSpeed per call: from 0 with standSpeed -2 it goes to
            // -0.6, then -1.02.
            dv = (standSpeed - speed) * 0.3f;
        } else {
            speed = 0.0f;
        }
    } else if (q > 0.0f) {
        // Nobody on it and not back yet: it eases 6% toward returnSpeed per call.
        dv = (returnSpeed - speed) * 0.06f;
    } else {
        speed = 0.0f;
        // Back at or past base: it snaps onto base and stops, so it never overshoots.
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
    // Base plus the travel scaled by the ratio that CalcRatioRaound gives for cycle, offset and
    // wait.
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
    // The cycle divides the angle, so zero or less is refused.
    if (cycle < 1) {
        MISSION_FAIL_ONCE("サイクルは0より大きい必要あり");
        return;
    }
    // One cycle of mission time is a full turn: cycle 4, time 1, offset 0 gives pi/2, so the lift
    // is radius above centre, or radius below when not forward.
    f32 a = (GetMissionTime() + offset) / static_cast<f32>(cycle) * kTwoPi;
    if (!forward) a = -a;
    const Vector3 pos = centre + Vector3(std::cos(a) * radius, std::sin(a) * radius, 0.0f);
    if (!isFinite(pos)) {
        MISSION_FAIL_ONCE("_updateRollingLift: 位置が不正");
        return;
    }
    lift.get()->setPos(pos);
}

}  // namespace globalFunc
