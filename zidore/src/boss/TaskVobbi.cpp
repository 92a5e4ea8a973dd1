/*
 * Runs the ice boss as a native state machine. Setup loads any missing script, model and motion
 * pack, rings the start point with waypoints, and pushes a life bar onto a side task list. After
 * that, update, stepAI and updateMotionState run every frame. stepAI either interrupts the current
 * action on a hit or calls decide while in StateDecide; decide picks an answer to stacked damage,
 * a walk or an attack. The per-state step functions then count AI-timer frames to launch bullets,
 * icicles, an ice block or a tackle through launch. The life bar is held only by a weak reference
 * and is killed at death, on clearParent or in the destructor.
 */
#include "TaskVobbi.h"

#include "GameZo.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskAttack.h"
#include "TaskBulletVobbi.h"
#include "TaskCameraGame.h"
#include "TaskFinishEffect.h"
#include "TaskHUD.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeRandom.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sceneMission.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;
using qe::math::Vector3;

namespace {

// Degrees to radians, used by the icicle angles.
constexpr f32 kDegToRad = 0.017453292f;
// The waypoint step: six steps make a full circle.
constexpr f32 kSixthTurn = 1.0471976f;
// The angle between the eight big bullets of one ring.
constexpr f32 kEighthTurn = 0.7853982f;
// The hit back of a queued hit, as a push per frame of the boss.
constexpr f32 kHitBackScale = 6.25f;
// A stack of 40 takes 144 frames of this decay to fall below the answer level of 30, since 40 *
// 0.998^144 < 30.
constexpr f32 kStackDecay = 0.998f;
// Seconds at the start of the icicle barrage during which a hit does not interrupt it.
constexpr f32 kIcicleGuardTime = 4.0f;
constexpr f32 kTackleRangeSq = 40000.0f;   // 200 units
constexpr f32 kFanRangeSq = 302500.0f;     // 550 units
constexpr f32 kFarPlayerSq = 90000.0f;     // 300 units

// Game values are integers in use: truncated towards zero.
s32 gameValueInt(const char* name) { return static_cast<s32>(readGameValue(name)); }

// A unit vector in the ground plane: yaw 0 points to +z, and positive yaw turns towards +x.
Vector3 onGround(f32 yaw) { return Vector3(std::sin(yaw), 0.0f, std::cos(yaw)); }

// d = 2 * r / 32767: 0 or 1 with equal odds, 2 only for r = 32767.
s32 randomSide() { return TaskVobbi::randomInt(2); }

// The record every boss attack starts from.
void aimAtPlayers(HitRecord& record, TaskCharacter* owner, s32 damage, f32 lifeTime)
{
    // Each attack refers back to the boss, hits only the player group, and needs its owner alive.
    record.owner.reset(owner);
    record.groupTarget = TaskCharacter::GroupPlayer;
    record.damage = damage;
    record.lifeTime = lifeTime;
    record.needOwner = true;
}

}  // namespace

// The action range bounds where decide may send the boss. The search reserve is the distance it
// keeps from the player. Two AI timers are allocated.
TaskVobbi::TaskVobbi()
{
    actionRange = 1000.0f;
    searchReserve = 600.0f;
    showActionRange = 1;
    showTargetPos = 1;
    traceSpeed = 0.15f;
    moveSpeed = 3.0f;
    aiTimers.assign(2, 0.0f);
    setInitialLife(gameValueInt("vobbiLife"));
}

TaskVobbi::~TaskVobbi()
{
    // The mist particles and trail buffers are freed before the bar is killed.
    coldEffect.clear();
    for (ModTrail& trail : trails) trail.release();
    // A boss that never ran as a task goes without a kill.
    killLifeBar();
}

// The product n * r is formed in 64 bits before the division. The result therefore runs from 0 to
// n, and n itself comes only from the top random value.
s32 TaskVobbi::randomInt(s32 n) { return static_cast<s32>(static_cast<qe::s64>(n) * qe::rand() / qe::kRandMax); }

// ---------------------------------------------------------------- setup

b32 TaskVobbi::setup()
{
    // Resources must be in place before anything reads the model or position; waypoints are placed
    // around the position at setup time.
    loadMissingResources();
    placeWaypoints();
    coldEffect.allocate(kMistParticles);
    pushLifeBar();
    if (auto* game = qe::system::GameZo::getInstance()) {
        if (TaskCameraGame* camera = game->getGameCamera()) camera->addTarget(this);
    }
    // The base setup runs last, after the boss-specific state exists.
    return TaskEnemy::setup();
}

void TaskVobbi::loadMissingResources()
{
    // Each resource is loaded only when absent, so one attached beforehand is kept.
    if (!driver.getScript()) {
        if (ResScript* script = qe::resource::loadFromRoot<ResScript>(kScriptPath)) {
            b32 attached = false;
            attachScript(attached, script);
            script->release();  // the driver keeps its own
        }
    }
    if (!getModel()) {
        if (auto* model = qe::resource::loadFromRoot<qe::resource::Model>(kModelPath)) {
            setModel(model);
            model->release();
        }
    }
    if (!getMotionPack()) {
        if (auto* pack = qe::resource::loadFromRoot<qe::resource::MotionPack>(kMotionPackPath)) {
            setMotionPack(pack);
            pack->release();
            // The first motion is started only when this call supplied the pack.
            playMotion(0, 0.0f);
        }
    }
}

// Six points spaced a sixth of a turn apart on a circle of 0.6 * actionRange around the start
// position, starting towards +z. With the default range of 1000 the radius is 600. All points
// share the start height.
void TaskVobbi::placeWaypoints()
{
    const Vector3 centre = *getPos();
    const f32 radius = 0.6f * actionRange;
    for (int k = 0; k < kWaypointCount; ++k) {
        const f32 a = static_cast<f32>(k) * kSixthTurn;
        waypoints[k] = Vector3(centre.x + std::sin(a) * radius, centre.y, centre.z + std::cos(a) * radius);
    }
}

void TaskVobbi::pushLifeBar()
{
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    auto* bar = new TaskHUDLifeBarVobbi();
    // Only a weak reference is kept. lateUpdate drops it once the bar is no longer alive.
    lifeBar.reset(bar);
    tasks->push(bar, kSideTaskList);  // the list keeps the creation reference
}

void TaskVobbi::killLifeBar()
{
    // The bar is killed only if it still lives, and the reference is cleared either way. Repeat
    // calls from clearParent, the death callback and the destructor then find nothing to kill.
    if (TaskHUDLifeBarVobbi* bar = lifeBar.get(); bar && bar->isAlive()) bar->kill();
    lifeBar.reset();
}

b32 TaskVobbi::setModel(qe::resource::Model* newModel)
{
    const b32 set = TaskEnemy::setModel(newModel);
    // The trails hang on a joint of the model, so they are re-attached each time the model
    // changes.
    attachTrails();
    return set;
}

void TaskVobbi::attachTrails()
{
    // Four offsets 70 below the joint: two 100 to each side along x and two along z.
    static const Vector3 kBaseOffsets[kTrailCount] = {
        {-100.0f, -70.0f, 0.0f}, {100.0f, -70.0f, 0.0f}, {0.0f, -70.0f, -100.0f}, {0.0f, -70.0f, 100.0f}};
    for (int i = 0; i < kTrailCount; ++i) {
        // A model without the trail joint leaves the trail empty.
        trails[i].attach(this, kTrailJoint, Vector3(0.0f, 160.0f, 0.0f));
        trails[i].baseOffset = kBaseOffsets[i];
        trails[i].fadePerFrame = -0.07f;
    }
}

// Each entry's index is a motion state, and its next field names another index. For example, death
// runs 6 to 7 to 8, and 8 ends in onDeathMotionEnd. Fan and icicles run 9 to the held 10, then 11
// back to 0.
void TaskVobbi::setupMotionTable()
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
    const MotionInfo::Callback endVulnerable = &TaskCharacter::endActionVulnerable;
    const MotionInfo::Callback deathEnd = static_cast<MotionInfo::Callback>(&TaskVobbi::onDeathMotionEnd);
    const Entry entries[] = {
        {0, 0.15f, true, false, nullptr, -1},  {1, 0.15f, true, false, nullptr, -1},
        {20, 0.1f, false, false, end, 0},      {20, 0.1f, false, false, end, 0},
        {20, 0.1f, false, false, end, 0},      {20, 0.1f, false, false, end, 0},
        {30, 0.1f, false, true, nullptr, 7},   {25, 0.1f, false, true, nullptr, 8},
        {26, 0.1f, false, true, deathEnd, 0},  {50, 0.1f, false, false, nullptr, 10},
        {51, 0.1f, true, false, nullptr, -1},  {52, 0.1f, false, false, nullptr, 0},
        {55, 0.1f, false, false, endVulnerable, 0}, {54, 0.1f, false, false, end, 0},
        {53, 0.1f, false, false, end, 0},
    };
    motionTable.clear();
    for (const Entry& entry : entries) {
        MotionInfo info;
        info.motionNumber = entry.motion;
        info.blendTime = entry.blend;
        info.hold = entry.hold ? 1 : 0;
        info.startAtZero = entry.startAtZero ? 1 : 0;
        // The callback object is set only for entries that have a callback.
        info.callbackObject = entry.callback ? this : nullptr;
        info.callback = entry.callback;
        info.next = entry.next;
        motionTable.push_back(info);
    }
}

// ---------------------------------------------------------------- every frame

void TaskVobbi::update()
{
    if (isCharaAlive()) {
        // While hits are queued, the first hit's hit back, scaled by 6.25, is added to the
        // velocity every frame.
        if (!damageQueue.empty()) velocity += damageQueue.front().hitBack * kHitBackScale;
    } else {
        // A dead boss is forced into StateDead every frame, with time and step reset, whatever its
        // AI chose.
        actionStatePrev = actionState;
        actionState = StateDead;
        actionTime = 0.0f;
        actionStep = 0;
    }
    if (TaskHUDLifeBarVobbi* bar = lifeBar.get()) bar->targetRatio = std::clamp(getLifeRatio(), 0.0f, 1.0f);
    const b32 wasHalf = halfLife;
    // Phase two starts once life falls below half the initial life. With 101 initial life, for
    // example, it starts at life 49.
    halfLife = life < initialLife / 2 ? 1 : 0;
    if (halfLife && !wasHalf) qe::debugPrintf("vobbi: phase 2\n");
    // The stack decays geometrically each frame; a zero or negative stack is pinned at 0.
    damageStack = damageStack > 0.0f ? damageStack * kStackDecay : 0.0f;
    // The boss gazes at its target in every state but walking.
    gaze = actionState != StateWalk ? 1 : 0;
    updateTrails();
    emitMist();
    TaskEnemy::update();
}

void TaskVobbi::updateTrails()
{
    for (ModTrail& trail : trails) {
        trail.update(getDeltaTime());
        trail.driftPerFrame = velocity;
    }
}

void TaskVobbi::emitMist()
{
    // One mist particle per frame, 70 above the boss.
    coldEffect.emit(*getPos() + Vector3(0.0f, 70.0f, 0.0f), 1, qe::ColorFloat(0.7f, 0.7f, 0.9f, 0.1f), 150.0f,
                    220.0f, 1.0f, 5.0f);
    coldEffect.update(getDeltaTime(), 0.0f);
}

void TaskVobbi::lateUpdate()
{
    // Something else may have killed the bar: forget it.
    if (TaskHUDLifeBarVobbi* bar = lifeBar.get(); bar && !bar->isAlive()) lifeBar.reset();
    TaskEnemy::lateUpdate();
}

void TaskVobbi::render()
{
    // Trails and mist are drawn before the model.
    for (ModTrail& trail : trails) trail.render(kTrailEffectSlot);
    coldEffect.render(kMistEffectSlot);
    TaskEnemy::render();
}

void TaskVobbi::clearParent()
{
    killLifeBar();
    TaskEnemy::clearParent();
}

void TaskVobbi::buildForm(qe::gui::FormInfo* form)
{
    TaskEnemy::buildForm(form);
    qe::gui::addElemValue(form, &damageStack, "ダメージスタック", false);
}

void TaskVobbi::applyHit(const HitRecord& record)
{
    TaskEnemy::applyHit(record);
    // The ice block's own hold is no damage to answer.
    if (record.attackType != 3) damageStack += static_cast<f32>(record.damage);
}

void TaskVobbi::updateMotionState()
{
    // A damage reaction plays motion state 2 while the damage time lasts. Its flag is true when
    // hits are still queued.
    const auto damageReaction = [this] {
        if (damageTime <= kEpsilon) return false;
        setMotionState(2, !damageQueue.empty());
        return true;
    };
    switch (actionState) {
    case StateDead:
        // The death chain is started at 6 only when not already in 7 or 8, so a running chain is
        // not restarted.
        if (motionState != 7 && motionState != 8) setMotionState(6, false);
        break;
    case StateFan:
    case StateIcicles:
        // The fire loop is entered at 9 unless the chain 9 to 11 is already running.
        if (!damageReaction() && (motionState < 9 || motionState > 11)) setMotionState(9, false);
        break;
    case StateTackle: setMotionState(12, false); break;
    case StateIceThrow: setMotionState(13, false); break;
    case StateBigBullets: setMotionState(14, false); break;
    default:
        if (!damageReaction()) setMotionState(actionState == StateWalk ? 1 : 0, false);
        break;
    }
    TaskEnemy::updateMotionState();
}

b32 TaskVobbi::onDeathMotionEnd(s32, s32)
{
    // The boss returns to deciding with one life point and without its bar.
    setActionState(StateDecide);
    killLifeBar();
    life = 1;
    return true;
}

void TaskVobbi::onDeath()
{
    qe::debugPrintf("vobbi: defeated\n");
    if (SysRecord* records = SysRecord::getInstance()) records->addScore(gameValueInt("vobbiScore"));
    if (qe::system::Task* tasks = qe::system::Task::getInstance()) {
        // The burst sits 80 above the boss and follows it at the same offset.
        auto* burst = new TaskVobbiFinish();
        const Vector3 offset(0.0f, 80.0f, 0.0f);
        burst->setPos(*getPos() + offset);
        burst->setTarget(this);
        burst->targetOffset = offset;
        tasks->push(burst, kSideTaskList);
    }
    playAttackSound(SoundDefeat);
    // The mission's finish coroutine is started by name.
    bootInMissionScene(kFinishThread, -1);
}

// ---------------------------------------------------------------- the AI

void TaskVobbi::stepAI()
{
    // A hit breaks off any action but the start of the icicle barrage.
    if (damageTime > kEpsilon && !(actionState == StateIcicles && actionTime < kIcicleGuardTime)) {
        // Turning back on lets the boss face its target again after the interrupted action.
        traceAttitude = 1;
        setActionState(StateDecide);
        return;
    }
    // A fall out of the world; standing on a floor whose top is at height 0
    // (the contact may leave it a hair below) is none.
    if (getPos()->y < 0.0f && !landed) {
        // A fall sets life to 0 (or to a lower initial life) and skips decide for this frame.
        life = std::min(initialLife, 0);
    } else if (actionState == StateDecide) {
        decide();
    }
    // Action steps and the trail window run every frame, even on the frame of a decision.
    stepAction();
    stepTrailWindow();
}

void TaskVobbi::decide()
{
    const s32 previous = actionStatePrev;
    // The default target is the current position, so an attack without a move target stays put.
    targetPos = *getPos();
    targetProgress = 0.0f;
    // d is 0 or 1 with equal odds, and 2 only for the top random value. Thus 0 walks and any other
    // value attacks.
    const s32 d = randomSide();
    if (damageStack > kDamageAnswerLevel) {
        answerDamage();
    } else if (d == 0) {
        // Never a walk right after a walk: decide again next frame.
        if (previous == StateWalk) return;
        chooseWalk();
    } else {
        chooseAttack(previous);
    }
    // Any chosen target outside the action range is pulled back onto its edge.
    stayInActionRange();
    goingToTarget = 1;
    zeroAITimer();
}

void TaskVobbi::answerDamage()
{
    f32 distanceSq = 0.0f;
    const bool player = playerDistanceSq(distanceSq);
    // Under 200 units the boss tackles, invincible. Under 550 it fans. Farther away, or with no
    // player, it throws ice.
    if (player && distanceSq < kTackleRangeSq) {
        enterState(StateTackle);
        invincible = 1;
    } else if (player && distanceSq < kFanRangeSq) {
        // The stack stays: the next decision answers again unless it has decayed.
        enterState(StateFan);
        return;
    } else {
        enterState(StateIceThrow);
    }
    // Tackle and ice throw consume the whole stack.
    damageStack = 0.0f;
    zeroAITimer();
}

void TaskVobbi::chooseWalk()
{
    enterState(StateWalk);
    const Vector3& point = waypoints[chooseWaypoint()];
    targetPos = Vector3(point.x, getPos()->y, point.z);
    targetProgress = 0.0f;
}

void TaskVobbi::chooseAttack(s32 previous)
{
    // w runs from 0 to 9. Values 0 to 2, about three in ten, pick the rarer attack.
    const s32 w = randomInt(9);
    s32 next = StateFan;
    if (!halfLife) {
        if (w <= 2 && previous != StateIcicles) {
            next = StateIcicles;
        } else {
            // Before phase two, fan and ice throw alternate after a fan; icicles never follow
            // icicles.
            next = previous == StateFan ? StateIceThrow : StateFan;
        }
    } else if (w <= 2) {
        next = StateBigBullets;
    } else if (previous == StateFan) {
        // After a fan in phase two, a far player draws an ice throw for w of 3 to 6, otherwise a
        // tackle.
        next = w <= 6 && isPlayerFar() ? StateIceThrow : StateTackle;
    } else {
        // Otherwise in phase two, a far player draws an ice throw for w of 6 to 9, otherwise a
        // fan.
        next = w >= 6 && isPlayerFar() ? StateIceThrow : StateFan;
    }
    enterState(next);
    keepAwayFromPlayer();
}

void TaskVobbi::enterState(s32 state)
{
    actionState = state;
    // The previous state is recorded as StateDecide, whatever ran before.
    actionStatePrev = StateDecide;
    actionTime = 0.0f;
    actionStep = 0;
    qe::debugPrintf("vobbi: state %d\n", state);
}

bool TaskVobbi::playerDistanceSq(f32& out)
{
    TaskCharacter* player = currentPlayer();
    if (!player) return false;
    const Vector3 offset = *player->getPos() - *getPos();
    // The squared distance avoids a square root; callers compare it with squared ranges.
    out = Vector3::Dot(offset, offset);
    return true;
}

bool TaskVobbi::pointAwayFrom(const Vector3& from, f32 distance, Vector3& out)
{
    const Vector3 offset = *getPos() - from;
    const f32 length = offset.length();
    // The negated comparison also fails on a NaN length.
    if (!(length > kEpsilon)) return false;
    const Vector3 u = offset / length;
    // Only x and z follow the direction; y stays at the boss's height.
    out = Vector3(from.x + u.x * distance, getPos()->y, from.z + u.z * distance);
    return true;
}

void TaskVobbi::keepAwayFromPlayer()
{
    TaskCharacter* player = currentPlayer();
    if (!player) return;
    const Vector3 playerPos = *player->getPos();
    // Only a player closer than searchReserve moves the target. The new target is searchReserve
    // from the player, on the boss's side.
    if (!((playerPos - *getPos()).length() < searchReserve)) return;
    if (pointAwayFrom(playerPos, searchReserve, targetPos)) targetProgress = 0.0f;
}

void TaskVobbi::stayInActionRange()
{
    if (isInActionRange()) return;
    // The target lands on the circle of radius actionRange around actionPos, on the boss's side.
    if (pointAwayFrom(actionPos, actionRange, targetPos)) targetProgress = 0.0f;
}

void TaskVobbi::endCurrentAction()
{
    traceAttitude = 1;
    setActionState(StateDecide);
}

void TaskVobbi::stepAction()
{
    switch (actionState) {
    case StateFan: stepFan(); break;
    case StateTackle:
        // The tackle hit launches on timer frame 21, after the wind-up.
        if (getAITimerFrames() == 21) startTackle();
        advanceAITimer();
        break;
    case StateIceThrow:
        // The ice throw fires once, on the first timer frame.
        if (getAITimerFrames() == 0) {
            throwIce();
            playAttackSound(SoundIceThrow);
        }
        advanceAITimer();
        break;
    case StateIcicles: stepIcicles(); break;
    case StateBigBullets: stepBigBullets(); break;
    default: break;
    }
}

void TaskVobbi::stepFan()
{
    const f32 t = actionTime;
    // The fan window runs from 1.0 to 3.5 seconds of the action.
    if (t < 1.0f) return;
    if (t >= 3.5f) {
        endCurrentAction();
        return;
    }
    const s32 frames = getAITimerFrames();
    // Clamping to 1 keeps the divisions and remainders defined if a period or cycle is set to 0 or
    // less.
    const s32 period = std::max(burstPeriod, 1);
    // With period 7 and cycle 12, g steps every 7 frames through 0 to 11. Groups 0 to 2 fire wide
    // fans, 6 to 8 narrow ones, and the boss turns during 3 to 5 and 9 to 11.
    const s32 g = (frames / period) % std::max(burstCycle, 1);
    if (g <= 2 || (g >= 6 && g <= 8)) {
        if (frames % period == 0) {
            shootFan(g <= 2 ? 1 : 0);
            playAttackSound(SoundFan);
        }
        // The boss does not turn while it fires.
        traceAttitude = 0;
    } else {
        traceAttitude = 1;
    }
    advanceAITimer();
}

void TaskVobbi::stepIcicles()
{
    const f32 t = actionTime;
    if (t < 0.5f) return;
    if (t >= 6.0f) {
        endCurrentAction();
        return;
    }
    const s32 frames = getAITimerFrames();
    const s32 period = std::max(iciclePeriod, 1);
    if (frames % period == 0) {
        // Every 20 frames a volley fires. Its index cycles 0 to 10 and narrows the icicle angle.
        shootIcicles(static_cast<u32>((frames / period) % std::max(icicleCycle, 1)));
        playAttackSound(SoundIcicles);
    }
    traceAttitude = 0;
    advanceAITimer();
}

void TaskVobbi::stepBigBullets()
{
    const f32 t = actionTime;
    // Rings fire every 5 frames between 0.75 and 1.4 seconds. The sound plays only with the first
    // ring.
    if (t < 0.75f) return;
    if (t >= 1.4f) {
        endCurrentAction();
        return;
    }
    traceAttitude = 0;
    const s32 frames = getAITimerFrames();
    const s32 period = std::max(bigBulletPeriod, 1);
    if (frames % period == 0) shootBigBullets(static_cast<u32>(frames / period));
    if (frames == 0) playAttackSound(SoundBigBullets);
    advanceAITimer();
}

void TaskVobbi::stepTrailWindow()
{
    const f32 t = actionTime;
    // Trails show only from 0.3 to 1.5 seconds into a tackle: opaque white up to 1.0, then alpha
    // falls from 1 at t = 1.0 to 0 at t = 1.5.
    if (actionState == StateTackle && t > 0.3f && t < 1.5f) {
        for (ModTrail& trail : trails) {
            trail.setEnable(1);
            if (t <= 1.0f) {
                trail.colour = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
            } else {
                trail.colour.a = (1.5f - t) * 2.0f;
            }
        }
        return;
    }
    for (ModTrail& trail : trails) {
        // Outside the window the trails are switched off and emptied, so the next tackle starts
        // new ones.
        trail.enabled = 0;
        trail.clear();
    }
}

void TaskVobbi::onReachTarget()
{
    // Only a walk ends on arrival; attacks keep running after reaching their target.
    if (actionState == StateWalk) setActionState(StateDecide);
}

s32 TaskVobbi::chooseWaypoint()
{
    const Vector3 here = *getPos();
    s32 farthest = 0;
    f32 best = 0.0f;
    for (s32 k = 0; k < kWaypointCount; ++k) {
        const Vector3 offset = waypoints[k] - here;
        const f32 distanceSq = Vector3::Dot(offset, offset);
        // The strict comparison keeps the lowest index among equal distances. If every waypoint is
        // at distance 0, index 0 is kept.
        if (distanceSq > best) {
            best = distanceSq;
            farthest = k;
        }
    }
    // d - 1 moves the choice by -1, 0 or +1. Adding the count before the remainder keeps index 0
    // minus 1 at 5.
    return (farthest + randomSide() - 1 + kWaypointCount) % kWaypointCount;
}

b32 TaskVobbi::isPlayerFar()
{
    f32 distanceSq = 0.0f;
    return playerDistanceSq(distanceSq) && distanceSq > kFarPlayerSq ? 1 : 0;
}

// ---------------------------------------------------------------- attacks

void TaskVobbi::shootFan(b32 wide)
{
    const s32 n = wide ? 9 : 8;
    const s32 damage = gameValueInt("vobbiBullet");
    // The loop fires n + 1 shots, from the first angle to the last in n equal steps. The wide fan
    // therefore fires ten shots and the narrow one nine.
    for (s32 i = 0; i <= n; ++i) {
        const f32 a = -0.5235988f + static_cast<f32>(i) * 1.5707964f / static_cast<f32>(n);
        // The fan is laid out in the boss's local frame and turned by its rotation.
        const Vector3 dir = rotateVector(onGround(a), *getQuat());
        auto* bullet = new TaskBulletVobbi();
        bullet->setCollisionSphere(3.0f);
        aimAtPlayers(bullet->hitRecord, this, damage, 2.5f);
        bullet->hitRecord.allowCancel = true;
        // Shots start 90 above and 50 out along their direction, and fly at 13 per frame.
        bullet->setPos(*getPos() + Vector3(0.0f, 90.0f, 0.0f) + dir * 50.0f);
        bullet->setVelocity(dir * 13.0f);
        launch(bullet);
    }
}

void TaskVobbi::shootIcicles(u32 volley)
{
    const f32 b = static_cast<f32>(volley);
    // Volley b leaves at 115 - 6.5 * b degrees, mirrored to both sides: 115 degrees for b = 0 and
    // 50 degrees for b = 10.
    const f32 a = (115.0f - 6.5f * b) * kDegToRad;
    const f32 turn = (b - 105.0f) * kDegToRad;
    const s32 damage = gameValueInt("vobbiIcicleFall");
    for (const f32 side : {1.0f, -1.0f}) {
        Vector3 dir = rotateVector(onGround(a * side), *getQuat());
        d3dx::D3DXVec3Normalize(&dir, &dir);
        for (s32 g = 0; g < 3; ++g) {
            auto* icicle = new TaskIcicleFall();
            icicle->setDirection(dir);
            icicle->turnAngle = turn * side;
            // Three icicles per side slide 250, 500 and 750, giving six per volley.
            icicle->slideDistance = 250.0f * static_cast<f32>(g) + 250.0f;
            icicle->launchSpeed = 12.0f;
            icicle->setPos(*getPos() + Vector3(0.0f, 90.0f, 0.0f));
            aimAtPlayers(icicle->hitRecord, this, damage, 4.0f);
            icicle->hitRecord.allowCancel = true;
            icicle->hitRecord.activeWait = 0.2f;
            launch(icicle);
        }
    }
}

void TaskVobbi::shootBigBullets(u32 ring)
{
    const s32 damage = gameValueInt("vobbiBulletBig");
    for (s32 c = 0; c < 8; ++c) {
        // Each ring is turned 0.1 radian further than the one before. Its eight bullets sit 100
        // from the boss at height 90.
        const f32 a = static_cast<f32>(ring) * 0.1f + static_cast<f32>(c) * kEighthTurn;
        auto* bullet = new TaskRollingBullet();
        bullet->setPos(*getPos() + Vector3(std::sin(a) * 100.0f, 90.0f, std::cos(a) * 100.0f));
        bullet->angle = a;
        aimAtPlayers(bullet->hitRecord, this, damage, 3.0f);
        bullet->hitRecord.allowCancel = true;
        launch(bullet);
    }
}

void TaskVobbi::throwIce()
{
    auto* block = new TaskVobbiIceThrow();
    aimAtPlayers(block->hitRecord, this, gameValueInt("vobbiIceBall"), 3.0f);
    // The block starts 300 above the boss.
    block->setPos(*getPos() + Vector3(0.0f, 300.0f, 0.0f));
    launch(block);
}

// Virtual, so every made attack passes through one point before pushAttack.
void TaskVobbi::launch(TaskAttackBase* attack) { pushAttack(attack); }

void TaskVobbi::startTackle()
{
    const Vector3 forward = forwardAxis(*this);
    auto* tackle = new TaskVobbiTackle();
    tackle->setCollisionSphere(80.0f);
    tackle->offset = Vector3(0.0f, 70.0f, 0.0f);
    tackle->joint = -1;
    aimAtPlayers(tackle->hitRecord, this, gameValueInt("vobbiTackle"), 1.2f);
    tackle->hitRecord.allowCancel = false;
    // The tackle knocks the player down and cannot be cancelled. It pushes 50 along the boss's
    // forward axis and 30 upward.
    tackle->hitRecord.down = true;
    tackle->hitRecord.hitBack = Vector3(forward.x * 50.0f, 30.0f, forward.z * 50.0f);
    launch(tackle);
    playAttackSound(SoundTackle);
}
