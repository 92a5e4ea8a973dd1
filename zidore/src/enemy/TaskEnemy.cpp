/*
 * Implements the enemy's frame and the queries its AI and scripts read. update runs stepEnemy
 * under the script-error guard. stepEnemy clears moveVector, walks to targetPos or moves forward,
 * turns toward the player or the move, and runs the AI once waitTime has run out. It then calls
 * the character update, the death-floor check and the post-death fade. lateUpdate switches the
 * enemy on or off by its distance to the player, parking its collision object outside the world
 * while it is off. TaskScriptEnemy passes its AI and motion-state steps to script closures looked
 * up by name.
 */
#include "TaskEnemy.h"

#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeRandom.h"
#include "qeRenderRequest.h"
#include "sysCollision.h"

#include <cmath>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

constexpr f32 kEpsilon = TaskCharacter::kEpsilon;
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kRadToDeg = 57.2957763671875f;
constexpr f32 kFullTurn = 6.2831855f;
// Directions and moves shorter than this do not turn the enemy.
constexpr f32 kFacingThreshold = 0.1f;

// The height is dropped so that lengths and angles are measured horizontally only.
Vector3 flat(const Vector3& v) { return Vector3(v.x, 0.0f, v.z); }

QUATERNION rotationAboutY(f32 radians)
{
    static const Vector3 up(0.0f, 1.0f, 0.0f);
    QUATERNION q;
    d3dx::D3DXQuaternionRotationAxis(&q, &up, radians);
    return q;
}

// A uniform value in [0, 1] from the game's generator.
f32 unitRandom() { return static_cast<f32>(qe::rand()) / 32767.0f; }

}  // namespace

// ---------------------------------------------------------------- TaskEnemy

TaskEnemy::TaskEnemy() = default;
TaskEnemy::~TaskEnemy() = default;

b32 TaskEnemy::setup()
{
    // A fresh enemy starts with its action circle centred on its spawn point and its target
    // already reached. With targetYValid cleared, the queries use the enemy's own height.
    actionPos = *getPos();
    targetPos = *getPos();
    targetYValid = 0;
    return TaskCharacter::setup();
}

void TaskEnemy::update()
{
    // A script error ends this enemy's frame only; the others go on.
    endingOnScriptError([this] { stepEnemy(); });
}

void TaskEnemy::stepEnemy()
{
    // The move is cleared every frame, so updateFacing only sees this frame's move. A frame
    // without one keeps the previous traceTarget.
    moveVector = Vector3(0.0f, 0.0f, 0.0f);
    // A walk to the target takes precedence, and forwardTime does not count down while walking.
    if (goingToTarget) {
        walkToTarget();
    } else if (forwardTime > 0.0f) {
        moveForward();
    }
    updateFacing();
    runAIGate();
    // targettingTime counts down only while above kEpsilon. It may end up to one frame below zero
    // and then stays there.
    if (targettingTime > kEpsilon) targettingTime -= getDeltaTime();
    TaskCharacter::update();
    checkDeathFloor();
    stepFinishFade();
}

void TaskEnemy::walkToTarget()
{
    Vector3 toTarget = targetPos - *getPos();
    // Without a valid Y, only the horizontal distance counts. An enemy above or below its target
    // still arrives.
    if (!targetYValid) toTarget.y = 0.0f;
    const f32 distance = toTarget.length();
    // On the target there is no way to go (and no direction to divide out),
    // whatever the margin: the walk has arrived.
    if (targetMargin > distance || !(distance > 0.0f)) {
        onReachTarget();
        goingToTarget = 0;
        targetProgress = 0.0f;
        // With targetPosAdjust, the enemy stops dead on arrival instead of drifting on.
        if (targetPosAdjust) velocity = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector3 direction = toTarget / distance;
    moveVector = direction * moveSpeed;
    targetProgress += getDeltaTime();
    // Velocity gains moveSpeed along the direction, scaled by getFrames(), and it builds up over
    // the frames of the walk.
    velocity += moveVector * getFrames();
    // Stop on the target rather than overshoot it.
    if (targetPosAdjust && Vector3::Dot(velocity, direction) > distance) velocity = direction * distance;
}

void TaskEnemy::moveForward()
{
    moveVector = forwardAxis(*this) * moveSpeed;
    velocity += moveVector * getFrames();
    forwardTime -= getDeltaTime();
}

void TaskEnemy::updateFacing()
{
    if (gaze) {
        TaskCharacter* player = currentPlayer();
        // Without a player, the direction is measured to the world origin.
        const Vector3 toPlayer = flat((player ? *player->getPos() : Vector3(0.0f, 0.0f, 0.0f)) - *getPos());
        // The enemy turns to the player only while alive and at least 0.1 away. gazeAngle, in
        // radians, is added to the yaw.
        if (toPlayer.length() >= kFacingThreshold && isCharaAlive()) {
            // atan2(x, z) gives a yaw of 0 along +Z, growing toward +X.
            traceTarget = rotationAboutY(std::atan2(toPlayer.x, toPlayer.z) + gazeAngle);
        }
    } else if (moveVector.length() >= kFacingThreshold) {
        traceTarget = rotationAboutY(std::atan2(moveVector.x, moveVector.z));
    }
}

void TaskEnemy::runAIGate()
{
    // While waitTime is positive, the AI step is skipped entirely. The timer may end up to one
    // frame below zero.
    if (waitTime > 0.0f) {
        waitTime -= getDeltaTime();
        return;
    }
    if (activeAI) stepAI();
}

void TaskEnemy::checkDeathFloor()
{
    const ResCharaLocation* from = getLocation();
    // The enemy dies only when strictly below deathFloorY, and only if its location file enables
    // the death floor.
    if (!from || !from->deathFloor || !(from->deathFloorY > getPos()->y)) return;
    qe::debugPrintf("$$$$$$$$$$$$$$$$$$$$$$$$$$$$ 死亡床チェックにより死亡 基準y(%f)\n", from->deathFloorY);
    kill();
}

void TaskEnemy::stepFinishFade()
{
    if (!deathHandled || !finishFade || !materialCopies) return;
    // Alpha drops by a fixed finishFadeRate per frame, not scaled by time, and is clamped at 0. At
    // the default rate of 0.01, a fade from 1 takes 100 frames.
    fadeAlpha_ = fadeAlpha_ > finishFadeRate ? fadeAlpha_ - finishFadeRate : 0.0f;
    fadeCopies(fadeAlpha_);
}

void TaskEnemy::lateUpdate()
{
    TaskCharacter* player = currentPlayer();
    if (player && activateByDistance) {
        const Vector3 offset = *player->getPos() - *getPos();
        // Squared lengths are compared, so no root is taken. Standing exactly at activateDistance
        // counts as activated.
        setActivated(Vector3::Dot(offset, offset) <= activateDistance * activateDistance);
    }
    TaskCharacter::lateUpdate();
}

void TaskEnemy::setActivated(bool on)
{
    // Repeated calls with the same state do nothing, so flags and collision change only on a
    // transition.
    if ((activated != 0) == on) return;
    activated = on ? 1 : 0;
    if (on) {
        flags |= FlagUpdate | FlagRender;
        // The collision is re-registered only if this function parked it.
        if (collisionParked_ && collision) registerCollision();
        collisionParked_ = false;
        return;
    }
    flags &= ~static_cast<qe::u32>(FlagUpdate | FlagRender);
    // The collision is unregistered only when this enemy owns its registration.
    if (collision && collision->owner == Object::getID()) {
        if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
        // Out of the world it is no registration of ours any more: nothing
        // takes it out a second time at the end.
        collision->owner = 0;
        collisionParked_ = true;
    }
}

void TaskEnemy::buildForm(qe::gui::FormInfo* form)
{
    TaskCharacter::buildForm(form);
    qe::gui::addElemBool(form, &showActionRange, "アクション範囲", false);
    qe::gui::addElemBool(form, &showTargetPos, "ターゲット位置", false);
}

void TaskEnemy::drawDebug()
{
    TaskCharacter::drawDebug();
    // Like the culling shape: only for the object the tools have selected.
    if (!isCurrent()) return;
    if (showActionRange) {
        // The range ring is drawn at 0.9 of actionRange.
        qe::render::requestRing(getActionPos(), 1, actionRange * 0.9f, qe::Color(0, 255, 255, 192), 1.0f, 7, 1);
    }
    if (showTargetPos) qe::render::requestSphere(targetPos, 20.0f, qe::Color(0, 255, 0, 128), 65539, 1);
}

b32 TaskEnemy::setModel(qe::resource::Model* newModel)
{
    const b32 set = TaskCharacter::setModel(newModel);
    // A fading enemy fades its own copies of the new model's materials.
    if (finishFade) copyMaterial();
    return set;
}

// ---------------------------------------------------------------- queries

Vector3 TaskEnemy::atQueryHeight(const Vector3& point)
{
    // Without targetYValid, the point is moved to the enemy's own height.
    return Vector3(point.x, targetYValid ? point.y : getPos()->y, point.z);
}

Vector3 TaskEnemy::getActionPos() { return atQueryHeight(actionPos); }

bool TaskEnemy::isInActionRange()
{
    const Vector3 offset = getActionPos() - *getPos();
    // The test is strict: a point exactly actionRange away is outside.
    return Vector3::Dot(offset, offset) < actionRange * actionRange;
}

bool TaskEnemy::isInPlayerSearchRange()
{
    TaskCharacter* player = currentPlayer();
    if (!player) return false;
    const Vector3 offset = *player->getPos() - *getPos();
    return Vector3::Dot(offset, offset) < searchInRange * searchInRange;
}

f32 TaskEnemy::getPlayerDistance() { return distanceToPlayer(); }

f32 TaskEnemy::getTargetDist() { return currentPlayer() ? distanceToPlayer() : kNoPlayerDistance; }

Vector3 TaskEnemy::getPlayerPos() const
{
    TaskCharacter* player = currentPlayer();
    return player ? *player->getPos() : Vector3(0.0f, 0.0f, 0.0f);
}

f32 TaskEnemy::getLocalAnglePlayer() { return localYawToPlayer() * kRadToDeg; }

f32 TaskEnemy::getAngleNextPos() { return getLocalAngleRadian(targetPos) * kRadToDeg; }

void TaskEnemy::setTargetFrom(const Vector3& point, bool useY)
{
    // Only the target is set. goingToTarget is left as it is, so this does not start a walk.
    targetPos = Vector3(point.x, useY ? point.y : getPos()->y, point.z);
    targetYValid = useY ? 1 : 0;
}

void TaskEnemy::setTargetPlayerPos(bool useY)
{
    // Without a player, the old target stays.
    if (currentPlayer()) setTargetFrom(getPlayerPos(), useY);
}

void TaskEnemy::setTargetPlayerLine(f32 ratio, bool useY)
{
    const Vector3 position = *getPos();
    // A ratio of 0.5 targets the midpoint to the player, and 1 targets the player. Without a
    // player, the line runs to the origin.
    setTargetFrom(position + (getPlayerPos() - position) * ratio, useY);
}

void TaskEnemy::setTargetPlayerBefore(f32 distance, bool useY)
{
    const Vector3 position = *getPos();
    const Vector3 toPlayer = getPlayerPos() - position;
    const f32 length = toPlayer.length();
    // Standing on the player there is no line to walk back along: stay.
    const f32 ratio = length > kEpsilon ? 1.0f - distance / length : 0.0f;
    setTargetFrom(position + toPlayer * ratio, useY);
}

bool TaskEnemy::setStroll(f32 angleDegrees, f32 distanceFactor)
{
    // The stroll is refused while a walk is under way, and targetPos stays as it is.
    if (goingToTarget) return false;
    const Vector3 position = *getPos();
    // Inside the circle, the enemy heads roughly home, randomly spread over angleDegrees. A value
    // of 90 gives ±45 degrees around the direction to actionPos, at a reach of actionRange *
    // distanceFactor.
    if (isInActionRange()) {
        const Vector3 toHome = getActionPos() - position;
        // When standing on the home point, any direction is chosen.
        f32 yaw = toHome.length() < kEpsilon ? unitRandom() * kFullTurn : std::atan2(toHome.x, toHome.z);
        yaw += (unitRandom() - 0.5f) * angleDegrees * kDegToRad;
        const f32 reach = actionRange * distanceFactor;
        targetPos = Vector3(position.x + std::sin(yaw) * reach, position.y, position.z + std::cos(yaw) * reach);
    } else {
        const f32 yaw = unitRandom() * kFullTurn;
        const f32 reach = unitRandom() * actionRange;
        // Outside the circle, the target is a random point within actionRange of actionPos.
        // Because the radius is uniform, points gather toward the centre.
        targetPos = Vector3(actionPos.x + std::sin(yaw) * reach, position.y, actionPos.z + std::cos(yaw) * reach);
    }
    // The target keeps the enemy's height and ignores Y during the walk.
    targetYValid = 0;
    return true;
}

void TaskEnemy::setFinishFade(bool on)
{
    finishFade = on ? 1 : 0;
    // The copies are made once. Switching the fade off keeps them.
    if (on && !materialCopies) copyMaterial();
}

// ---------------------------------------------------------------- for subclasses

Vector3 TaskEnemy::forwardAxis(qe::task::Locater& task)
{
    qe::math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, task.getQuat());
    Vector3 forward(0.0f, 0.0f, 1.0f);
    d3dx::D3DXVec3TransformNormal(&forward, &forward, &rotation);
    d3dx::D3DXVec3Normalize(&forward, &forward);
    return forward;
}

Vector3 TaskEnemy::directionToPlayerFlat()
{
    if (!currentPlayer()) return Vector3(0.0f, 0.0f, 1.0f);
    Vector3 direction = flat(getPlayerPos() - *getPos());
    d3dx::D3DXVec3Normalize(&direction, &direction);
    return direction;
}

f32 TaskEnemy::distanceToPlayer(Vector3* direction)
{
    const Vector3 offset = getPlayerPos() - *getPos();
    const f32 distance = offset.length();
    // For a vanishing distance, the unnormalised difference is returned as the direction.
    if (direction) *direction = distance > kEpsilon ? offset / distance : offset;
    return distance;
}

f32 TaskEnemy::localYawToPlayer()
{
    TaskCharacter* player = currentPlayer();
    return player ? getLocalAngleRadian(*player->getPos()) : 0.0f;
}

// The world direction is turned into the enemy's frame by the inverse orientation. Its yaw is then
// sorted into quarters bounded at ±45 and ±135 degrees. A direction along local +X has a yaw of 90
// and gives 2.
s32 TaskEnemy::getAttackerQuadrant(const Vector3& worldDirection)
{
    QUATERNION inverse;
    d3dx::D3DXQuaternionInverse(&inverse, getQuat());
    qe::math::Matrix toLocal;
    d3dx::D3DXMatrixRotationQuaternion(&toLocal, &inverse);
    Vector3 local;
    d3dx::D3DXVec3TransformNormal(&local, &worldDirection, &toLocal);
    const f32 a = std::atan2(local.x, local.z);
    // Both ends of atan2's range, beyond ±135 degrees, mean behind.
    if (a < -2.3561945f) return 1;
    if (a < -0.7853982f) return 3;
    if (a < 0.7853982f) return 0;
    if (a < 2.3561945f) return 2;
    return 1;
}

void TaskEnemy::setActionStateAt(s32 state, f32 time)
{
    setActionState(state);
    actionTime = time;
}

// Every timer is replaced by 0, and a count of 0 empties the list.
void TaskEnemy::resetAITimers(std::size_t count) { aiTimers.assign(count, 0.0f); }

void TaskEnemy::advanceAITimer()
{
    // Only the first timer advances.
    if (!aiTimers.empty()) aiTimers[0] += getDeltaTime();
}

void TaskEnemy::zeroAITimer()
{
    if (!aiTimers.empty()) aiTimers[0] = 0.0f;
}

s32 TaskEnemy::getAITimerFrames() const
{
    if (aiTimers.empty()) return 0;
    // The 0.95 tolerance absorbs time sums that fall just short of a whole frame. For example,
    // 5.96 frames gives 6 and 5.94 gives 5.
    const f32 frames = aiTimers[0] / TaskObject::kFrameTime;
    const f32 whole = std::floor(frames);
    return static_cast<s32>(whole) + (frames - whole >= 0.95f ? 1 : 0);
}

// ---------------------------------------------------------------- TaskScriptEnemy

TaskScriptEnemy::TaskScriptEnemy() = default;
TaskScriptEnemy::~TaskScriptEnemy() = default;

void TaskScriptEnemy::attachScript(b32& out, ResScript* script)
{
    if (script) {
        // The closures are cached in the fields, and a missing one is stored as an empty object.
        // With a null script, the cached values stay. callScriptHook looks the names up again and
        // does not use these fields.
        const SquirrelObject* ai = script->findClosure("updateAI");
        const SquirrelObject* motion = script->findClosure("updateMotionState");
        updateAIFunction = ai ? *ai : SquirrelObject();
        updateMotionStateFunction = motion ? *motion : SquirrelObject();
    }
    // The driver is given the script even when it is null.
    driver.setScript(out, script);
}

void TaskScriptEnemy::refreshScript(int first, int second)
{
    TaskScriptT::refreshScript(first, second);
    // The driver's current script is attached again so the cached closures follow a refreshed
    // script. The out flag is discarded.
    b32 attached = false;
    attachScript(attached, driver.getScript());
}

void TaskScriptEnemy::updateMotionState()
{
    // The script runs before the character's own motion-state step, so the character step sees
    // what the script set.
    callScriptUpdateMotionState();
    TaskCharacter::updateMotionState();
}

void TaskScriptEnemy::callScriptUpdateAI() { callScriptHook("updateAI"); }

void TaskScriptEnemy::callScriptUpdateMotionState() { callScriptHook("updateMotionState"); }

void TaskScriptEnemy::callScriptHook(const char* name)
{
    // Looked up at every call: a script attached later counts at once.
    const ResScript* script = driver.getScript();
    if (!script) return;
    const SquirrelObject* function = script->findClosure(name);
    if (!function) return;
    callScriptFunction(*function, this);
}

// Measures along the player direction turned by radians about Y. The centre is projected onto that
// line, and the half-chord is added past the nearest point. Standing at the centre with a range of
// 400 gives 400. Standing 300 from the centre and looking at it gives 300 + 400 = 700.
f32 TaskScriptEnemy::distanceToCircleEdge(f32 radians)
{
    Vector3 direction;
    const QUATERNION turn = rotationAboutY(radians);
    qe::math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, &turn);
    const Vector3 base = directionToPlayerFlat();
    d3dx::D3DXVec3TransformNormal(&direction, &base, &rotation);
    d3dx::D3DXVec3Normalize(&direction, &direction);
    const Vector3 position = flat(*getPos());
    const Vector3 centre = flat(actionPos);
    // along is negative when the centre lies behind the enemy along the direction.
    const f32 along = Vector3::Dot(direction, centre - position);
    const Vector3 nearest = position + direction * along;
    const Vector3 offCentre = centre - nearest;
    // A line that misses the circle (the enemy outside it) ends at the point
    // nearest to the circle instead of taking the root of a negative number.
    const f32 squared = actionRange * actionRange - Vector3::Dot(offCentre, offCentre);
    const f32 half = squared > 0.0f ? std::sqrt(squared) : 0.0f;
    return (nearest + direction * half - position).length();
}
