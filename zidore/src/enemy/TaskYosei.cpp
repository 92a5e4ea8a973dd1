/*
 * TaskYosei is an enemy driven by stepAI. Each step, damage may first send it back to the decide
 * state. Decide picks rest, stroll, shoot or tackle from the search range, the distance and a
 * random number, and that state's step then runs. Shooting fires fan-shaped bullet volleys, and
 * tackling spawns a short-lived following attack sphere; both read their damage through virtual
 * getters over named game values. A joint trail appears only mid-tackle, and once death is handled
 * the model fades out. TaskYoseiW keeps the whole behaviour with its own life and damage values.
 */
#include "TaskYosei.h"

#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskBullet.h"
#include "TaskCharacterScript.h"
#include "missionFuncs.h"
#include "qeRandom.h"

#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Vector3;

namespace {

constexpr f32 kFrameTime = 0.016666668f;
constexpr f32 kVolleyStep = 0.05235988f;  // 3 degrees
constexpr f32 kQuarterTurn = 0.7853982f;
constexpr f32 kFullTurn = 6.2831855f;

// Game values are integers in use: truncated.
s32 gameValueInt(const char* name) { return static_cast<s32>(readGameValue(name)); }

// a + rand * (b - a) / 32767: both ends can occur.
f32 randomIn(f32 a, f32 b) { return a + static_cast<f32>(qe::rand()) * (b - a) / static_cast<f32>(qe::kRandMax); }

// A unit vector in the ground plane: yaw 0 points along +Z, and yaw π/2 points along +X.
Vector3 onGround(f32 yaw) { return Vector3(std::sin(yaw), 0.0f, std::cos(yaw)); }

}  // namespace

// ---------------------------------------------------------------- TaskYosei

TaskYosei::TaskYosei()
{
    moveSpeed = kStrollSpeed;
    setInitialLife(gameValueInt("yoseiLife"));
}

TaskYosei::~TaskYosei() { trail.release(); }

void TaskYosei::render()
{
    trail.render(kTrailEffectSlot);
    TaskZakoLegacy::render();
}

b32 TaskYosei::setModel(qe::resource::Model* newModel)
{
    const b32 set = TaskZakoLegacy::setModel(newModel);
    trail.attach(this, kTrailJoint, Vector3(55.0f, 0.0f, 0.0f));
    trail.subStepTime = 1.0f / 150.0f;  // two sub-steps a frame at 60 per second
    trail.fadePerFrame = -0.09f;
    return set;
}

void TaskYosei::setupMotionTable()
{
    struct Entry {
        s32 motion;
        f32 blend;
        bool hold;
        bool startAtZero;
        MotionInfo::Callback callback;
        s32 next;
    };
    const MotionInfo::Callback end = &TaskCharacter::endAction;
    const MotionInfo::Callback kill = static_cast<MotionInfo::Callback>(&TaskYosei::killOnMotionEnd);
    const f32 quick = kFrameTime;
    // Entries are pushed in array order, so each one's table index is its array index; reordering
    // moves every index.
    const Entry entries[] = {
        {0, 0.16f, true, false, nullptr, -1},  {1, 0.16f, true, false, nullptr, -1},
        {20, quick, false, false, end, 0},     {21, quick, false, false, end, 0},
        {20, quick, false, false, end, 0},     {20, quick, false, false, end, 0},
        {30, 0.1f, false, true, kill, 0},      {30, 0.1f, false, true, nullptr, -1},
        {0, 0.1f, false, true, nullptr, -1},   {50, 0.1f, false, false, nullptr, 10},
        {51, 0.1f, true, false, nullptr, -1},  {52, 0.1f, false, false, nullptr, 0},
        {56, 0.1f, false, false, end, 0},
    };
    motionTable.clear();
    for (const Entry& entry : entries) {
        MotionInfo info;
        info.motionNumber = entry.motion;
        info.blendTime = entry.blend;
        info.hold = entry.hold ? 1 : 0;
        info.startAtZero = entry.startAtZero ? 1 : 0;
        info.callbackObject = entry.callback ? this : nullptr;
        info.callback = entry.callback;
        info.next = entry.next;
        motionTable.push_back(info);
    }
}

b32 TaskYosei::killOnMotionEnd(s32, s32)
{
    // The alive check makes the kill happen once even if the callback fires again. True is
    // returned either way.
    if (isAlive()) {
        clearParent();
        kill();
    }
    return true;
}

void TaskYosei::onDeath()
{
    TaskZakoLegacy::onDeath();
    characterPlayAttach(*this, 100, script::Vec3(0.0f, 70.0f, 0.0f));
    playAttackSound(18);
}

s32 TaskYosei::getShotDamage() { return gameValueInt("yoseiShot"); }
s32 TaskYosei::getTackleDamage() { return gameValueInt("yoseiTackle"); }

// ---------------------------------------------------------------- the AI

void TaskYosei::stepAI()
{
    // Damage is handled first, so a hit sends the enemy to decide within the same step.
    takeInterruption();
    // qe::rand() * 9 / kRandMax is 0 to 8, and 9 only when rand returns exactly kRandMax. Only
    // decide uses it.
    const s32 r = qe::rand() * 9 / qe::kRandMax;
    Vector3 dir;
    const f32 dist = distanceToPlayer(&dir);
    if (actionState == StateDecide) decide(dist, dir, r);
    moveSpeed = actionState == StateTackle ? kTackleSpeed : kStrollSpeed;
    switch (actionState) {
    case StateRest: stepRest(); break;
    case StateStroll: stepStroll(); break;
    case StateShoot: stepShoot(dist, dir); break;
    case StateTackle: stepTackle(); break;
    default: break;
    }
    stepTrailAndFade();
    trail.driftPerFrame = velocity * 1.8f;
    trail.update(getDeltaTime());
}

void TaskYosei::takeInterruption()
{
    if (damageTime > kEpsilon && !damageQueue.empty()) changeActionState(StateDecide);
}

void TaskYosei::decide(f32 dist, const Vector3& dir, s32 r)
{
    actionStep = 0;
    actionTime = 0.0f;
    // Out of search range the enemy alternates: after a stroll it rests for 0.8 to 2.5 seconds,
    // otherwise it strolls. Gaze is off for both.
    if (!isInPlayerSearchRange()) {
        if (actionStatePrev == StateStroll) {
            actionState = StateRest;
            idleTime = randomIn(0.8f, 2.5f);
        } else {
            actionState = StateStroll;
        }
        gaze = 0;
        return;
    }
    // Far away (dist at least nearRange), only r of 8 or 9 tackles. Near, r of 0 to 4 tackles and
    // the rest shoot while backing off.
    if (dist >= nearRange) {
        actionState = r > 7 ? StateTackle : StateShoot;
    } else if (r < 5) {
        actionState = StateTackle;
    } else {
        // With dist 300 and keepDistance 500 the factor is -200, a point 200 back along dir from
        // here.
        actionState = StateShoot;
        // Back off to keepDistance from the player.
        walkTo(*getPos() + dir * (dist - keepDistance));
    }
    actionStatePrev = StateDecide;
    aiTimers[0] = 0.0f;
    if (!isTargetable()) targettingTime = 2.0f;
    gaze = 1;
}

void TaskYosei::walkTo(const Vector3& point)
{
    targetPos = Vector3(point.x, getPos()->y, point.z);
    targetYValid = 0;
    goingToTarget = 1;
}

void TaskYosei::stepRest()
{
    if (actionTime > idleTime || isInPlayerSearchRange()) changeActionState(StateDecide);
}

void TaskYosei::stepStroll()
{
    if (!goingToTarget) pickStrollTarget();
    // A stroll ends when the player enters search range or targetProgress passes 2. Both are reset
    // so the next stroll picks a new target.
    if (isInPlayerSearchRange() || targetProgress > 2.0f) {
        goingToTarget = 0;
        targetProgress = 0.0f;
        changeActionState(StateDecide);
    }
}

void TaskYosei::pickStrollTarget()
{
    const Vector3 here = *getPos();
    if (isInActionRange()) {
        // Onwards, within 45 degrees of the way it came.
        Vector3 way = targetPos - here;
        const f32 length = way.length();
        if (length > kEpsilon) way = way * (1.0f / length);
        // A previous target on top of here leaves way at zero, and atan2(0, 0) is 0, so the
        // heading is then +Z plus the random turn.
        const f32 yaw = std::atan2(way.x, way.z) + randomIn(-kQuarterTurn, kQuarterTurn);
        // With actionRange 1000 the step is 600 to 1300 long, so it can leave the circle and be
        // brought back by the other branch.
        const f32 distance = randomIn(actionRange * 0.6f, actionRange * 1.3f);
        walkTo(here + onGround(yaw) * distance);
    } else {
        // Back into the circle.
        const f32 distance = randomIn(0.0f, actionRange);
        const f32 yaw = randomIn(0.0f, kFullTurn);
        walkTo(actionPos + onGround(yaw) * distance);
    }
}

void TaskYosei::stepShoot(f32 dist, const Vector3& dir)
{
    const f32 t = actionTime;
    // Shots come only between 0.6 and 1.0 seconds of action time. aiTimers[0] advances only inside
    // this window.
    if (t >= 0.6f && t < 1.0f) {
        const s32 n = getAITimerFrames();
        // Every third frame k steps through 0 to 9. Frames 0, 3 and 6 fire volleys of 3, 2 and 1
        // bullets, frames 9 to 27 only face the target, and the cycle restarts at 30.
        if (n % 3 == 0) {
            const s32 k = (n / 3) % 10;
            if (k < 3) {
                fireVolley(k);
                traceAttitude = 0;
            } else {
                traceAttitude = 1;
            }
        }
        if (n == 0 && isCharaAlive()) playAttackSound(16);
        aiTimers[0] += getDeltaTime();
    } else if (t >= 1.0f) {
        traceAttitude = 1;
        // A targetable fairy whose player is still far shoots again.
        if (!isTargetable() || dist <= nearRange) changeActionState(StateDecide);
        actionTime = 0.0f;
        aiTimers[0] = 0.0f;
    }
    approachKeepDistance(dist, dir);
}

void TaskYosei::approachKeepDistance(f32 dist, const Vector3& dir)
{
    // Without a target it sets one (dist - keepDistance) closer along dir, but only when in action
    // range and still too far. goingToTarget is set even when no new point was chosen. Once
    // targetProgress passes 2, both are reset so the next call chooses again.
    if (!goingToTarget) {
        const f32 closer = dist - keepDistance;
        if (isInActionRange() && closer > 0.0f) {
            const Vector3 point = *getPos() + dir * closer;
            targetPos = Vector3(point.x, getPos()->y, point.z);
            targetYValid = 0;
        }
        goingToTarget = 1;
    } else if (targetProgress > 2.0f) {
        goingToTarget = 0;
        targetProgress = 0.0f;
    }
}

void TaskYosei::stepTackle()
{
    if (TaskCharacter* player = currentPlayer()) {
        walkTo(*player->getPos());
        traceAttitude = 1;
    }
    // The attack sphere appears once, when the AI timer reaches frame 30.
    if (getAITimerFrames() == 30) {
        makeTackle();
        if (isCharaAlive()) playAttackSound(17);
    }
    aiTimers[0] += getDeltaTime();
}

void TaskYosei::stepTrailAndFade()
{
    if (!deathHandled) {
        // While alive, the trail shows only from 0.5 to 0.8 seconds into a tackle. Outside that
        // window it is cleared so no old points reappear.
        const bool swinging = actionState == StateTackle && actionTime > 0.5f && actionTime < 0.8f;
        if (swinging) {
            trail.setEnable(1);
        } else {
            trail.setEnable(0);
            trail.clear();
        }
        return;
    }
    // After death the alpha falls by deathFadeRate each step and keeps falling below zero; only
    // the shown value is clamped.
    deathAlpha_ -= deathFadeRate;
    // Below zero a blended material would subtract light: shown as gone.
    setModelAlpha(deathAlpha_ > 0.0f ? deathAlpha_ : 0.0f);
    trail.clear();
    trail.setEnable(0);
}

// ---------------------------------------------------------------- attacks

void TaskYosei::fireVolley(s32 k)
{
    // k of 0, 1 and 2 gives m of 2, 1 and 0, hence m + 1 bullets; m is also the bullet image.
    const s32 m = 2 - k;
    const s32 damage = getShotDamage();
    for (s32 i = 0; i <= m; ++i) {
        // The spread is centred on the front: m = 2 gives -3, 0 and +3 degrees, and m = 1 gives
        // -1.5 and +1.5.
        const f32 yaw = -static_cast<f32>(m) * kVolleyStep * 0.5f + static_cast<f32>(i) * kVolleyStep;
        Vector3 d = rotateVector(onGround(yaw), *getQuat());
        d3dx::D3DXVec3Normalize(&d, &d);
        auto* bullet = new TaskBulletZako();
        bullet->image = m;
        bullet->setCollisionSphere(8.0f);
        HitRecord& record = bullet->hitRecord;
        record.lifeTime = 2.5f;
        record.damage = damage;
        record.groupTarget = GroupPlayer;
        record.needOwner = true;
        record.owner.reset(this);
        record.allowCancel = true;
        // Each bullet starts 90 up and 50 out along its direction, and moves at 15 along it.
        bullet->setPos(*getPos() + Vector3(0.0f, 90.0f, 0.0f) + d * 50.0f);
        bullet->setVelocity(d * 15.0f);
        pushAttack(bullet);
    }
}

void TaskYosei::makeTackle()
{
    const Vector3 forward = forwardAxis(*this);
    // The sphere has radius 70 at offset (0, 70, 80) with joint -1, lives a third of a second and
    // is erased by a character hit. Its hitBack is 20 along the forward axis taken at creation,
    // flattened to the ground.
    auto* tackle = new TaskAttackFollowing();
    tackle->offset = Vector3(0.0f, 70.0f, 80.0f);
    tackle->joint = -1;
    tackle->hitBackPower = 0.0f;
    tackle->hitBackUp = 0.0f;
    tackle->setCollisionSphere(70.0f);
    HitRecord& record = tackle->hitRecord;
    record.damage = getTackleDamage();
    record.groupTarget = GroupPlayer;
    record.owner.reset(this);
    record.lifeTime = 0.33333334f;
    record.eraseByChara = true;
    record.hitBack = Vector3(forward.x * 20.0f, 0.0f, forward.z * 20.0f);
    tackle->drawCollision = 1;
    pushAttack(tackle);
}

// ---------------------------------------------------------------- TaskYoseiW

TaskYoseiW::TaskYoseiW() { setInitialLife(gameValueInt("yoseiWLife")); }

s32 TaskYoseiW::getShotDamage() { return gameValueInt("yoseiWShot"); }
s32 TaskYoseiW::getTackleDamage() { return gameValueInt("yoseiWTackle"); }
