/*
 * Implements the shared per-frame behaviour of characters that have life and can be hit. update
 * handles death, chains motion states, follows the hit-back pull and runs the timers and the
 * Y-attitude tracer. Attacks push HitRecords with pushDamage. lateUpdate applies the strongest of
 * them through applyHit and showDamageNumber, and postUpdate empties the queue. Motion states are
 * indices into a motion table that setupMotionTable builds with addMotionInfo before the base
 * setup runs. Screen handles and resource references are released in releaseHeldResources, which
 * both the destructor and onFinalRelease call.
 */
#include "TaskCharacter.h"

#include "GameZo.h"
#include "ResCharaLocation.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysSettings.h"
#include "SysUI.h"
#include "TaskDigitSign.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeMotion.h"
#include "qeScreen.h"
#include "qeTask.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Degree and radian factors used by rotateY, setTraceAttitudeTargetYAngle and
// getTargetAngleRelative.
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kRadToDeg = 57.295776f;
const Vector3 kUnitY(0.0f, 1.0f, 0.0f);

// Quaternion for a turn of the given radians about the world Y axis; every yaw step in this file
// is built with it.
QUATERNION rotationAboutY(f32 radians)
{
    QUATERNION q;
    d3dx::D3DXQuaternionRotationAxis(&q, &kUnitY, radians);
    return q;
}

// Returns a normalized copy; each composed rotation here goes through it so that repeated
// multiplication does not let the length drift.
QUATERNION normalized(const QUATERNION& q)
{
    QUATERNION out;
    d3dx::D3DXQuaternionNormalize(&out, &q);
    return out;
}

// The stage record being filled, or null when the record system does not exist. Damage, kill and
// break counts are added to it.
StageRecord* runningRecord()
{
    SysRecord* records = SysRecord::getInstance();
    return records ? &records->current : nullptr;
}

bool isGamePaused() { return isGamePause(); }

// Item factory shared by every character; dropItem makes nothing while it is null.
TaskCharacter::ItemMaker g_itemMaker = nullptr;

}  // namespace

TaskCharacter::TaskCharacter() = default;

TaskCharacter::~TaskCharacter() { releaseHeldResources(); }

// Handles are closed only while the screen still exists, but the lists and the minibar handle are
// cleared either way. A second call, such as the destructor after onFinalRelease, therefore closes
// and releases nothing again.
void TaskCharacter::releaseHeldResources()
{
    if (qe::system::Screen* screen = qe::system::Screen::getInstance()) {
        for (qe::s64 handle : spriteHandles) screen->closeHandle(handle);
        if (minibar.handle) screen->closeHandle(minibar.handle);
    }
    spriteHandles.clear();
    minibar.handle = 0;
    if (location) location->release();
    location = nullptr;
    for (ResScript* script : subScripts) script->release();
    subScripts.clear();
}

void TaskCharacter::onFinalRelease()
{
    releaseHeldResources();
    TaskObject::onFinalRelease();
}

// Order: motion table, then base setup, then registration with the character system. The result is
// always true.
b32 TaskCharacter::setup()
{
    setupMotionTable();
    TaskObject::setup();
    if (SysCharacter* characters = SysCharacter::getInstance()) characters->registerCharacter(this);
    return true;
}

void TaskCharacter::update()
{
    // deathHandled latches after onDeath and nothing here clears it, so onDeath runs once. An
    // invincible character skips it even at zero life.
    if (!invincible && life <= 0 && !deathHandled) {
        onDeath();
        deathHandled = 1;
    }
    updateMotionState();
    TaskObject::update();
    // With hit-back off, any pending pull is dropped so it does not resume when hit-back is turned
    // back on.
    if (damageHitback) {
        followHitBack();
    } else {
        hitBack.source.reset();
        hitBack.elapsed = 0.0f;
    }
    const f32 delta = getDeltaTime();
    actionTime += delta;
    // Counts down only while above epsilon, so it can stop slightly below zero; isDamaged uses the
    // same threshold.
    if (damageTime > kEpsilon) damageTime -= delta;
    if (traceAttitude) {
        // Frame-rate independent easing: 1-(1-s)^frames equals blending by s once per frame. For
        // traceSpeed 0.3 over 2 frames, t = 1 - 0.49 = 0.51.
        const f32 t = 1.0f - std::pow(1.0f - traceSpeed, getFrames());
        QUATERNION turned;
        d3dx::D3DXQuaternionSlerp(&turned, getQuat(), &traceTarget, t);
        setQuat(turned);
    }
    if (minibar.showTime > 0.0f) minibar.showTime -= delta;
    // Wraps the damage-number stagger back by 60 once it passes 60.
    if (numberStagger > 60.0f) numberStagger -= 60.0f;
}

// Pulls the character toward a point hitBack.distance ahead of the source, along the source's
// facing, with the same easing as the tracer. The pull ends, and the source is dropped, once
// elapsed passes duration; by default that is 60 units ahead for 0.25 of accumulated delta time.
void TaskCharacter::followHitBack()
{
    qe::task::Locater* source = hitBack.source.get();
    if (!source) return;
    if (hitBack.elapsed > hitBack.duration) {
        hitBack.source.reset();
        hitBack.elapsed = 0.0f;
        return;
    }
    Vector3 forward(0.0f, 0.0f, 1.0f);
    qe::math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, source->getQuat());
    d3dx::D3DXVec3TransformNormal(&forward, &forward, &rotation);
    d3dx::D3DXVec3Normalize(&forward, &forward);
    const Vector3 goal = *source->getPos() + forward * hitBack.distance;
    const f32 t = 1.0f - std::pow(1.0f - hitBack.rate, getFrames());
    const Vector3 position = *getPos();
    setPos(position + (goal - position) * t);
    hitBack.elapsed += getDeltaTime();
}

void TaskCharacter::postUpdate()
{
    // Hits queued up to here are discarded; the next frame's attacks fill the queue anew.
    damageQueue.clear();
    TaskObject::postUpdate();
}

void TaskCharacter::lateUpdate()
{
    processDamageQueue();
    // A source task that is no longer alive stops the pull even while its weak reference still
    // resolves.
    if (qe::task::Locater* source = hitBack.source.get(); source && !source->isAlive()) hitBack.source.reset();
    TaskObject::lateUpdate();
}

void TaskCharacter::render()
{
    if (minibar.showTime >= kEpsilon) renderMinibar();
    TaskObject::render();
}

void TaskCharacter::terminate()
{
    SysCharacter* characters = SysCharacter::getInstance();
    if (!characters || !characters->unregisterCharacter(this)) {
        QE_WARNING("キャラリストからの削除に失敗。何かおかしい");
    }
    endingOnScriptError([this] { TaskObject::terminate(); });
}

b32 TaskCharacter::isUpdateEnable() const
{
    // Without the update flag the character never updates. Without a game instance, groups are not
    // checked.
    if (!(flags & FlagUpdate)) return false;
    const qe::system::GameZo* game = qe::system::GameZo::getInstance();
    if (!game) return true;
    // The group is a bit set: a character in both groups follows the boss switch.
    const s32 group = getCharaGroup();
    if (group & GroupBoss) return game->bossMove != 0;
    if (group & GroupZako) return game->zakoMove != 0;
    return true;
}

void TaskCharacter::buildForm(qe::gui::FormInfo* form)
{
    TaskObject::buildForm(form);
    qe::gui::addElemValue(form, &life, "ライフ", false);
    qe::gui::addElemBool(form, &invincible, "無敵フラグ", false);
    qe::gui::addElemValue(form, &moveSpeed, "移動速度", false);
    qe::gui::addElemBool(form, &traceAttitude, "Y軸姿勢追従", false);
    qe::gui::addElemSlider(form, &traceSpeed, 0.0f, 1.0f, 0.001f, "Y軸姿勢追従速度", false);
    qe::gui::addElemValue(form, &actionState, "アクション状態", false);
    qe::gui::addElemValue(form, &motionState, "モーション状態", false);
    qe::gui::addElemValue(form, &damageTime, "ダメージ状態残り時間", false);
    // The form's reload button calls reloadSubScripts with both arguments 0.
    qe::gui::addElemClassCallBack(form, this, &TaskCharacter::reloadSubScripts, 0, 0, "リロードサブスクリプト");
}

void TaskCharacter::createCollision()
{
    auto* capsule = new qe::collision::Object();
    // The collision heap may refuse; the character then has no collision.
    if (!capsule) {
        QE_FAIL("コリジョンの生成に失敗");
        return;
    }
    capsule->setCapsule(40.0f, 60.0f);
    collisionOffset = Vector3(0.0f, 70.0f, 0.0f);
    setCollision(capsule);
    capsule->release();  // the task holds it now
    if (collision) collision->background = 0;
    registerCollision();
}

// After the base follows a moving floor, the floor's rotation since the previous frame is reduced
// to its yaw. That yaw is applied to both the attitude and the trace target, so the tracer does
// not turn the character back. The yaw comes from the turned X axis as atan2(x, z) - pi/2. An
// unturned floor gives 0; a 90-degree yaw turns X to (0,0,-1), so atan2 is pi and the step is
// pi/2.
void TaskCharacter::followFloor(const qe::collision::Contact& contact)
{
    TaskObject::followFloor(contact);
    const qe::collision::Object* floor = contact.other;
    if (!floor) return;
    QUATERNION previousInverse;
    d3dx::D3DXQuaternionInverse(&previousInverse, &floor->getPreviousTransform().rotation);
    const QUATERNION q = normalized(previousInverse * floor->getTransform().rotation);
    qe::math::Matrix turn;
    d3dx::D3DXMatrixRotationQuaternion(&turn, &q);
    Vector3 axis(1.0f, 0.0f, 0.0f);
    d3dx::D3DXVec3TransformNormal(&axis, &axis, &turn);
    const f32 delta = std::atan2(axis.x, axis.z) - std::atan2(1.0f, 0.0f);
    const QUATERNION step = rotationAboutY(delta);
    setQuat(normalized(*getQuat() * step));
    traceTarget = normalized(traceTarget * step);
}

// ---------------------------------------------------------------- damage

f32 TaskCharacter::getLifeRatio() const
{
    // An initial life of 0 (from data or a script) has no ratio to give.
    return initialLife != 0 ? static_cast<f32>(life) / static_cast<f32>(initialLife) : 0.0f;
}

// True when any queued hit has this attackType; an empty queue gives false.
bool TaskCharacter::isExistAttackTypeInDamageQueue(s32 type) const
{
    return std::any_of(damageQueue.begin(), damageQueue.end(),
                       [type](const HitRecord& record) { return record.attackType == type; });
}

// First drops each hit that needs an owner whose owner is gone, no longer alive as a task, or out
// of life. The rest is sorted strongest first, with equal damage keeping arrival order, and only
// the first maxHitsPerFrame are applied. Hits of 5, 20 and 20 with a limit of 1 apply only the
// first-queued 20.
void TaskCharacter::processDamageQueue()
{
    std::erase_if(damageQueue, [](const HitRecord& record) {
        if (!record.needOwner) return false;
        const TaskCharacter* owner = record.owner.get();
        return !(owner && owner->isAlive() && owner->isCharaAlive());
    });
    std::stable_sort(damageQueue.begin(), damageQueue.end(),
                     [](const HitRecord& a, const HitRecord& b) { return a.damage > b.damage; });
    const std::size_t applied = std::min<std::size_t>(damageQueue.size(), maxHitsPerFrame);
    const s32 group = getCharaGroup();
    for (std::size_t i = 0; i < applied; ++i) {
        // Copied so the record stays valid even if the queue changes while the hit is applied.
        const HitRecord record = damageQueue[i];
        const s32 before = life;
        applyHit(record);
        // Damage actually taken after the clamp to lifeMin. It is negative for a negative damage,
        // and a character in both player and enemy groups adds it to both totals.
        const s32 lost = before - life;
        showDamageNumber(record, lost);
        if (StageRecord* current = runningRecord()) {
            if (group & GroupPlayer) current->damagePlayer += lost;
            if (group & (GroupZako | GroupBoss | GroupGimmick)) current->damageEnemy += lost;
        }
        // A protected character, or a hit without reaction time, keeps damageTime. Otherwise the
        // reaction time replaces it rather than adding to it.
        if (record.reactionTime > 0.0f && !protection) damageTime = getDamageReactionTime(record);
    }
    if (!isUpdateEnable() || isGamePaused()) damageQueue.clear();
}

void TaskCharacter::applyHit(const HitRecord& record)
{
    // In 64 bits: a damage near the 32-bit limit must not wrap the life around.
    const qe::s64 lowered = static_cast<qe::s64>(life) - record.damage;
    // life - damage clamped to [lifeMin, INT32_MAX]: life 10 and damage 500 with lifeMin -300
    // gives -300.
    life = static_cast<s32>(std::clamp<qe::s64>(lowered, lifeMin, INT32_MAX));
    // Only a group exactly equal to GroupZako shows its minibar, for 4 time units.
    if (getCharaGroup() == GroupZako) minibar.showTime = 4.0f;
    TaskCharacter* owner = record.owner.get();
    if (owner) owner->onAttackHit(this, record);
    SysCharacter* characters = SysCharacter::getInstance();
    if (!(getCharaGroup() & GroupPlayer) && owner && characters && owner == characters->getPlayer()) {
        if (SysUI* ui = SysUI::getInstance()) ui->addHit();
        // Only a non-player character hit by the player scores. Points are damage times 100 with a
        // floor of 1000: damage 3 gives 1000, damage 25 gives 2500.
        const qe::s64 points = std::max<qe::s64>(static_cast<qe::s64>(record.damage) * 100, 1000);
        if (SysRecord* records = SysRecord::getInstance()) {
            records->addScore(static_cast<s32>(std::min<qe::s64>(points, INT32_MAX)));
        }
    }
}

void TaskCharacter::showDamageNumber(const HitRecord&, s32 lost)
{
    SysUI* ui = SysUI::getInstance();
    if (!ui) return;
    const s32 group = getCharaGroup();
    // Red numbers for the player and companions, white for everyone else.
    const bool playerSide = (group & (GroupPlayer | GroupCompanion)) != 0;
    DigitLayout layout;
    layout.x = 0;
    layout.y = 0;
    layout.width = 22;
    layout.height = 22;
    layout.color = playerSide ? qe::ColorFloat{1.0f, 0.0f, 0.0f, 1.0f} : qe::ColorFloat{1.0f, 1.0f, 1.0f, 1.0f};
    layout.layer = 0;
    layout.spacing = 11;
    layout.digitCount = 3;
    layout.zeroFill = 0;
    const s32 id = ui->issueDigitSign(lost, 1.0f, 0.35f, 75.0f, layout);
    if (TaskBalloonBase* sign = ui->getBalloon(id)) {
        sign->setAnchor(this);
        sign->anchorOffset[0] = 0.0f;
        sign->anchorOffset[1] = 160.0f;
        sign->anchorOffset[2] = 0.0f;
        // Each new number is shifted right and up by the stagger so that numbers in quick
        // succession do not overlap. At stagger 10 the offset is (-22, -42).
        sign->screenOffsetX = static_cast<s32>(numberStagger - 32.0f);
        sign->screenOffsetY = static_cast<s32>(-32.0f - numberStagger);
        sign->anchorJoint = -1;
        sign->followTime = group == GroupZako ? 0.1f : 0.5f;
    }
    // Zako numbers step by 10, all others by 4; update wraps the stagger past 60.
    numberStagger += group == GroupZako ? 10.0f : 4.0f;
}

void TaskCharacter::onDeath()
{
    // Only with autoDrop; dropItem itself also returns at once while dropType is -1.
    if (autoDrop && dropType != -1) dropItem(dropType, Vector3(0.0f, 50.0f, 0.0f));
    // Bounds-checked against the entry list before marking the unique placement destroyed.
    if (location && locationIndex < location->entries.size()) {
        CharaLocationEntry& entry = location->entries[locationIndex];
        entry.destroyed = 1;
        qe::debugPrintf("***** unique object was destroyd (%s)\n", getCharaTypeName(entry.type));
    }
    // A visible bar is cut to at most one time unit, so it fades out; a hidden bar stays hidden.
    minibar.showTime = std::min(minibar.showTime, 1.0f);
    const s32 group = getCharaGroup();
    // A dead zako can still be pushed but no longer pushes others.
    if (group == GroupZako && collision) {
        collision->pushable = 1;
        collision->pushesOthers = 0;
    }
    if (StageRecord* current = runningRecord()) {
        // Counted only for an exact group value, not for combined bits.
        if (group == GroupZako || group == GroupBoss) current->killCount += 1;
        if (group == GroupGimmick) current->breakCount += 1;
    }
}

// ---------------------------------------------------------------- motion and action states

s32 TaskCharacter::addMotionInfo(s32 number, f32 blendTime, bool hold)
{
    // next -1 returns to entry 0 when the motion ends. The returned index is the state number to
    // pass to setMotionState.
    return addMotionInfoEx(number, blendTime, hold, false, -1);
}

s32 TaskCharacter::addMotionInfoEx(s32 number, f32 blendTime, bool hold, bool startAtZero, s32 next)
{
    MotionInfo info;
    info.motionNumber = number;
    info.blendTime = blendTime;
    info.hold = hold ? 1 : 0;
    info.startAtZero = startAtZero ? 1 : 0;
    info.next = next;
    motionTable.push_back(info);
    return static_cast<s32>(motionTable.size()) - 1;
}

bool TaskCharacter::switchMotion(u32 state)
{
    // Fails without touching the state when the state is out of range, there is no motion pack, or
    // the pack lacks the motion number.
    if (state >= motionTable.size()) return false;
    const MotionInfo& entry = motionTable[state];
    if (!motionPack || motionPack->findMotionIndex(entry.motionNumber) < 0) return false;
    // The start time is 0 with startAtZero; otherwise it is the blend time itself.
    const f32 start = entry.startAtZero ? 0.0f : entry.blendTime;
    bool started = false;
    // Blends only when something already plays and the entry has a blend time; otherwise the
    // motion starts outright.
    if (playing && entry.blendTime != 0.0f) {
        started = setLerpMotionByNumber(entry.motionNumber, start, entry.blendTime) && beginLerp();
    } else {
        started = playMotion(entry.motionNumber, start);
    }
    // State fields change only after the motion has really started; motionChanged marks the
    // switch.
    if (!started) return false;
    motionStatePrev = motionState;
    motionState = state;
    motionChanged = 1;
    return true;
}

bool TaskCharacter::setMotionState(u32 state, bool force)
{
    // Asking for the current state without force clears motionChanged and reports false.
    if (state == motionState && !force) {
        motionChanged = 0;
        return false;
    }
    return switchMotion(state);
}

void TaskCharacter::updateMotionState()
{
    // Chaining waits until the current motion plays unblended; held entries never chain.
    if (motionState >= motionTable.size() || !playing || lerp.blending) return;
    const MotionInfo ended = motionTable[motionState];
    if (ended.hold || !motionPack) return;
    const qe::module::Motion* motion = motionPack->getMotion(motionIndex);
    if (!motion) return;
    // frame is motionTime times frameRate, truncated. The motion counts as ended two frames before
    // its last: with 30 frames, from frame 28 on.
    const qe::s64 frame = static_cast<qe::s64>(motionTime * motion->frameRate);
    if (frame < static_cast<qe::s64>(motion->getFrameCount()) - 2) return;

    // next -1 goes to entry 0, or only clears motionChanged when already there. next equal to the
    // state itself just clears motionChanged. An out-of-range next does nothing.
    if (ended.next == -1) {
        if (motionState == 0) {
            motionChanged = 0;
        } else {
            switchMotion(0);
        }
    } else if (ended.next == static_cast<s32>(motionState)) {
        motionChanged = 0;
    } else if (ended.next >= 0 && static_cast<std::size_t>(ended.next) < motionTable.size()) {
        switchMotion(static_cast<u32>(ended.next));
    }
    // Uses the copied ended entry, so it runs after any switch with that entry's arguments, and it
    // runs on each update that finds the motion at its end.
    if (ended.callbackObject && ended.callback) {
        (ended.callbackObject->*ended.callback)(ended.callbackArg0, ended.callbackArg1);
    }
}

void TaskCharacter::setActionState(s32 state)
{
    // Restarts actionTime and actionStep even when the state stays the same.
    actionStatePrev = actionState;
    actionState = state;
    actionTime = 0.0f;
    actionStep = 0;
}

// Has the motion-end callback shape; both arguments are ignored.
b32 TaskCharacter::endAction(s32, s32)
{
    setActionState(0);
    return true;
}

b32 TaskCharacter::endActionVulnerable(s32 a, s32 b)
{
    invincible = 0;
    return endAction(a, b);
}

// ---------------------------------------------------------------- orientation

void TaskCharacter::setTraceAttitudeTargetYAngle(f32 degrees) { traceTarget = rotationAboutY(degrees * kDegToRad); }

// With self, the current attitude turns; otherwise only the trace target turns and the tracer
// eases toward it in update.
void TaskCharacter::rotateY(f32 degrees, bool self)
{
    const QUATERNION step = rotationAboutY(degrees * kDegToRad);
    if (self) {
        setQuat(normalized(*getQuat() * step));
    } else {
        traceTarget = normalized(traceTarget * step);
    }
}

// Radians, no conversion. Forward Z is pitched about X (negated, so positive pitch points up),
// then yawed about Y, then turned by the character's rotation; 0 and 0 give the character's
// forward.
Vector3 TaskCharacter::calcBulletVec(f32 pitch, f32 yaw) const
{
    Vector3 direction(0.0f, 0.0f, 1.0f);
    qe::math::Matrix turn;
    if (pitch != 0.0f) {
        d3dx::D3DXMatrixRotationX(&turn, -pitch);
        d3dx::D3DXVec3TransformNormal(&direction, &direction, &turn);
    }
    if (yaw != 0.0f) {
        d3dx::D3DXMatrixRotationY(&turn, yaw);
        d3dx::D3DXVec3TransformNormal(&direction, &direction, &turn);
    }
    d3dx::D3DXMatrixRotationQuaternion(&turn, &transform.rotation);
    d3dx::D3DXVec3TransformNormal(&direction, &direction, &turn);
    d3dx::D3DXVec3Normalize(&direction, &direction);
    return direction;
}

// The player's direction from this character in degrees, 0 straight ahead and positive toward
// local +x. It is also 0 when there is no player.
f32 TaskCharacter::getTargetAngleRelative()
{
    SysCharacter* characters = SysCharacter::getInstance();
    TaskCharacter* player = characters ? characters->getPlayer() : nullptr;
    if (!player) return 0.0f;
    const Vector3 local = getLocalPos(*player->getPos());
    return std::atan2(local.x, local.z) * kRadToDeg;
}

// ---------------------------------------------------------------- other systems

b32 TaskCharacter::isTargetable()
{
    // A camera asks every frame: one report, the repeats counted.
    QE_FAIL_ONCE("この関数は必ずオーバライドしてくれ");
    return true;
}

void TaskCharacter::setCameraAdjust(bool on) { setGameCameraAdjust(this, on); }

void TaskCharacter::applyRecordToPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    const SysRecord* records = SysRecord::getInstance();
    // Only for the registered player while a record is running.
    if (!characters || characters->getPlayer() != this || !records || !records->isRecording()) return;
    auto* player = dynamic_cast<RecordPlayer*>(this);  // only the main player character takes it
    if (!player) return;
    const StageRecord total = records->runningTotal();
    const s32 exBonus = records->getMode() == SysRecord::kExMode ? 2 : 0;
    // One skill unit per three orbs, plus 3, plus 2 in EX mode: 7 orbs in EX give 2 + 3 + 2 = 7.
    // The level is the total plus 4, at most 6.
    player->setSkillUnitCount(total.skillOrbCount / 3 + 3 + exBonus);
    player->setLevelValue(std::min(total.level + 4, 6));
}

namespace {

// The live object task that holds and registered the collision object. The
// object is compared by address only: it may have gone with its task.
qe::task::ObjectBase* ownerTaskOf(const qe::collision::Object* object)
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks || !object) return nullptr;
    for (int list = 0; list < qe::system::Task::kListCount; ++list) {
        for (const qe::system::Task::Node* node = tasks->firstNode(list); node; node = node->next) {
            // A removed node's task may be freed already: never looked at.
            if (node->removed) continue;
            auto* task = dynamic_cast<qe::task::ObjectBase*>(node->task);
            if (!task || task->collision != object) continue;
            // The first task found holding this object decides: it is returned only if the object
            // names it as owner, otherwise null without searching on.
            return task->collision->owner == task->getID() ? task : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

qe::task::ObjectBase* getStandingObject(const qe::task::ObjectBase& object)
{
    const qe::collision::Object* collision = object.collision;
    if (!collision) return nullptr;
    // Only the first contact that is both ground and active counts; if its owner is not found the
    // answer is null even when later contacts exist.
    for (u32 i = 0; i < collision->getContactCount(); ++i) {
        const qe::collision::Contact* contact = collision->getContact(i);
        if (contact->ground && contact->active) return ownerTaskOf(contact->other);
    }
    return nullptr;
}

// ---------------------------------------------------------------- scripts, items, effects

bool TaskCharacter::loadExtScript(const char* path)
{
    ResScript* script = qe::resource::loadFromRoot<ResScript>(path);
    if (!script) return false;
    subScripts.push_back(script);  // the loader's reference is the character's
    return true;
}

void TaskCharacter::reloadSubScripts(int, int)
{
    for (ResScript* held : subScripts) {
        // Loading the held path again should return the same instance. The extra reference from
        // this load is released, so the held count is unchanged.
        ResScript* again = qe::resource::load<ResScript>(held->getPath().c_str());
        if (again != held) QE_FAIL("リロードがうまく行ってない");
        if (again) again->release();
    }
}

s32 TaskCharacter::dropItem(s32 kind, const Vector3& offset)
{
    // While the character's dropType is -1 nothing drops, whatever kind is asked for; a kind of -1
    // returns -1.
    if (dropType == -1) return 0;
    if (kind == -1) return -1;
    return g_itemMaker ? g_itemMaker(kind, *getPos() + offset) : 0;
}

void TaskCharacter::setItemMaker(ItemMaker maker) { g_itemMaker = maker; }

void TaskCharacter::setModelAlpha(f32 alpha)
{
    // Material copies are made on first use. The fade works on them and is refused when their
    // count no longer matches the model's.
    if (!materialCopies) copyMaterial();
    if (!model) return;
    if (materialCopyCount != getMaterialCount()) {
        QE_FAIL("マテリアル数の不整合");
        return;
    }
    fadeCopies(alpha);
}

void TaskCharacter::setLocation(ResCharaLocation* resource, u32 index)
{
    // addRef before release, so passing the resource already held does not free it.
    if (resource) resource->addRef();
    if (location) location->release();
    location = resource;
    locationIndex = index;
}

// ---------------------------------------------------------------- mini life bar

void TaskCharacter::renderMinibar() { drawMinibar(minibar, *getPos(), getLifeRatio()); }

// The handle is opened once with the game's minibar texture and kept in the bar; a failure leaves
// it 0, so the next draw tries again.
void TaskCharacter::drawMinibar(Minibar& bar, const Vector3& anchor, f32 ratio)
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen) return;
    if (!bar.handle) {
        qe::system::GameZo* game = qe::system::GameZo::getInstance();
        qe::resource::Texture* texture = game ? game->getMinibarTexture() : nullptr;
        if (!texture) {
            QE_FAIL("ミニバーテクスチャのストア失敗");
            return;
        }
        const qe::screen::BatchState state{1, 0, 1.0f};
        bar.handle = screen->openHandle(state, 2, texture, 5, 1);
        if (!bar.handle) {
            QE_FAIL("ミニバーハンドルの生成に失敗");
            return;
        }
    }
    const qe::Point2 point = qe::screen::toScreenPos(qe::render::getCurrentCamera(), anchor + bar.worldOffset);
    const f32 fill = std::clamp(ratio, 0.0f, 1.0f);
    // showTime above 1 draws the bar opaque; its last unit fades it out.
    const f32 alpha = std::clamp(bar.showTime, 0.0f, 1.0f);
    // Three layers, each from its own quarter-height texture row. Layers 0 and 2 are full width
    // and layer 1 is cut to the fill. At ratio 0.5, layer 1 is ceil(32) = 32 pixels wide and
    // samples half the texture width.
    for (s32 layer = 0; layer < 3; ++layer) {
        const f32 width = layer == 1 ? fill : 1.0f;
        qe::screen::GraphParam param;
        param.pos = qe::Point2{point.x + bar.screenOffsetX, point.y + bar.screenOffsetY};
        param.size = qe::screen::GraphSize{static_cast<s32>(std::ceil(64.0f * width)), 16};
        param.uvOffset[0] = 0.0f;
        param.uvOffset[1] = 0.25f * static_cast<f32>(layer);
        param.uvSize[0] = width;
        param.uvSize[1] = 0.25f;
        param.color = qe::ColorFloat{1.0f, 1.0f, 1.0f, alpha};
        screen->drawGraph(bar.handle, layer, param);
    }
}
