/*
 * Runs a player character whose choices come from its script: each frame it applies the first
 * queued hit's push, adds the stick's move to the velocity, calls the script's "action", turns
 * toward the move and refills the skill points up to their cap. The life gauge and the skill
 * counter are HUD tasks held through weak references, so the player drops them once they end and
 * ends them itself on final release or clearParent. makeSlash and makeTackle share one setup,
 * ownAttack, for a following sphere that the player owns. setPlayerEffect keeps at most one play
 * handle in playerEffect, and stopPlayerEffect ends it.
 */
#include "TaskPlayerDova.h"

#include "SysUI.h"
#include "SysRecord.h"
#include "TaskAttack.h"
#include "TaskCameraGame.h"
#include "TaskHUD.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeResource.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

using qe::f32;
using qe::s32;
using qe::s64;
using qe::u32;
using qe::u64;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// One 60 Hz frame. Per-frame amounts are multiplied by deltaTime / kFrameTime, so the motion stays
// the same at other frame rates.
constexpr f32 kFrameTime = 1.0f / 60.0f;
constexpr s32 kGroupTargets = TaskCharacter::GroupZako | TaskCharacter::GroupBoss | TaskCharacter::GroupGimmick;
constexpr s32 kSlashPlay = 5050;

// Toward zero, saturated at the ends of the range; NaN is 0.
s32 truncateToS32(f32 value)
{
    if (std::isnan(value)) return 0;
    // 2147483520 is the largest float below 2^31. 2147483647 has no float form and would round up
    // to 2^31, which overflows the cast. Example: 3e9 gives 2147483520 and -2.7 gives -2.
    return static_cast<s32>(std::clamp(std::trunc(value), -2147483648.0f, 2147483520.0f));
}

// A quaternion that turns by radians about +Y. updateFacing uses it to make the yaw that
// traceTarget follows.
QUATERNION rotationAboutY(f32 radians)
{
    QUATERNION q;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXQuaternionRotationAxis(&q, &up, radians);
    return q;
}

// The head the slash and the tackle share: enemies and gimmicks hit, what
// they meet cancelled, the player the owner, the sphere shown.
void ownAttack(TaskAttackFollowing& attack, TaskCharacter* owner, f32 radius, const Vector3& offset)
{
    attack.setCollisionSphere(radius);
    attack.offset = offset;
    HitRecord& record = attack.hitRecord;
    record.groupTarget = kGroupTargets;
    record.hitStopRatio = 0.2f;
    record.cancelTarget = 2;
    record.owner.reset(owner);
    attack.drawCollision = 1;
}

}  // namespace

// skillPointMax is read before makeHUDTasks runs, because the skill counter's maximum comes from
// getSkillPointCap. Doing these steps in the other order would give the counter the default cap.
TaskPlayerDova::TaskPlayerDova(const char* scriptPath)
{
    // The base was made with one entry; this player has the main player's four.
    buttonCache.assign(4, ButtonCacheEntry{});
    skillPointMax = truncateToS32(readGameValue("dovaSkillPointMax"));
    buttonCache[EntryJump].set("ジャンプ", 0.13333334f, 0);
    buttonCache[EntryCombo].set("コンボ", 0.16666667f, 1);
    buttonCache[EntrySkill].set("技", 0.3f, 2);
    buttonCache[EntrySpell].set("スペル", 0.3f, 3);
    // attachScript keeps its own use of the script, so the reference loadFromRoot returned is
    // released here. If the file is missing, nothing is attached and every callScript returns
    // without calling anything.
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>(scriptPath)) {
        qe::b32 attached = false;
        attachScript(attached, script);
        script->release();
    }
    makeHUDTasks();
}

TaskPlayerDova::~TaskPlayerDova() = default;

void TaskPlayerDova::makeHUDTasks()
{
    if (TaskValueIndicator* gauge = pushHUDTask<TaskValueIndicator>("HUD/sefa_indicator.bnt")) {
        gauge->batchType = TaskValueIndicator::kPlayerGaugeEntry;
        lifeGauge.reset(gauge);
    }
    if (TaskValueHUD* counter = pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt")) {
        counter->initValue(static_cast<f32>(skillPoints), static_cast<f32>(getSkillPointCap()));
        skillCounter.reset(counter);
    }
}

// Each task that is still alive is killed, and then both links are cleared, so later frames never
// write to a task that was killed.
void TaskPlayerDova::killHUDTasks()
{
    if (TaskValueHUD* counter = skillCounter.get()) counter->kill();
    if (TaskValueIndicator* gauge = lifeGauge.get()) gauge->kill();
    skillCounter.reset();
    lifeGauge.reset();
}

// The handle is set back to 0 even when there is no Play instance. A later call therefore never
// kills a stale handle.
void TaskPlayerDova::stopPlayerEffect()
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (playerEffect != 0 && plays) plays->kill(playerEffect);
    playerEffect = 0;
}

// The HUD tasks and the body effect live on their own lists: a player that
// goes without being killed first still takes them along.
void TaskPlayerDova::onFinalRelease()
{
    stopPlayerEffect();
    killHUDTasks();
    TaskPlayer::onFinalRelease();
}

void TaskPlayerDova::clearParent()
{
    stopPlayerEffect();
    killHUDTasks();
    TaskPlayer::clearParent();
}

// The product is taken in u64: skillPointMax INT_MAX times 1000 is about 2.1e12, too large for 32
// bits. A negative maximum gives a cap of 0. Example: skillPointMax 5 gives 5000.
u64 TaskPlayerDova::getSkillPointCap() const
{
    return static_cast<u64>(std::max(skillPointMax, 0)) * kSkillUnitPoints;
}

// ---------------------------------------------------------------- the frame

void TaskPlayerDova::update()
{
    // The order matters. The knock-back reaches the velocity before the control step adds to it,
    // and updateFacing reads the moveVector that controlStep has just written. The gauge is
    // updated after the base update.
    applyKnockBack();
    updateAirTime();
    if (isCharaAlive()) controlStep();
    updateCameraGoal();
    updateFacing();
    refillSkillPoints();
    TaskPlayer::update();
    updateLifeGauge();
}

void TaskPlayerDova::applyKnockBack()
{
    // A hit that knocks down pushes this player like any other: its script decides the rest.
    if (!damageQueue.empty()) velocity += damageQueue.front().hitBack;
}

// The stick's move is halved while the player is airborne. When the player is not controllable,
// moveVector is zeroed, so updateFacing also leaves the heading alone. The script's "action" runs
// only on controlled frames.
void TaskPlayerDova::controlStep()
{
    const bool controlled = isControllableFinal();
    if (controlled) updateButtonCache();
    moveVector = computeMoveInput();
    if (!landed) moveVector = moveVector * 0.5f;
    traceSpeed = 0.3f;
    if (!controlled) {
        moveVector = Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    // moveRatio scales the stick's push. At 30 fps, deltaTime / kFrameTime is 2, so a frame adds
    // twice the 60 Hz amount.
    velocity += moveVector * moveRatio * (getDeltaTime() / kFrameTime);
    callScript("action");
}

void TaskPlayerDova::updateCameraGoal()
{
    // The goal is set only while the current camera is a TaskCameraGame. Other cameras are left
    // alone.
    if (auto* camera = dynamic_cast<TaskCameraGame*>(qe::render::getCurrentCamera())) {
        camera->followGoal = *getPos() + cameraGazeOffset;
    }
}

void TaskPlayerDova::updateFacing()
{
    // A move shorter than 0.1 leaves traceTarget where it was, so a stick at rest does not snap
    // the player's facing.
    if (!isControllableFinal() || moveVector.length() < 0.1f) return;
    // atan2(x, z) measures yaw from +Z. Example: moveVector (1, 0, 0) gives pi/2, a quarter turn.
    traceTarget = rotationAboutY(std::atan2(moveVector.x, moveVector.z));
}

void TaskPlayerDova::refillSkillPoints()
{
    const SysUI* ui = SysUI::getInstance();
    const f32 rate = skillBonusRate(ui ? ui->getActiveHitCount() : 0).rate;
    // The regeneration rate grows with the UI's active hit count. The game value is scaled, then
    // truncated and saturated, and NaN becomes 0.
    const s64 regen = truncateToS32(readGameValue("dovaSkillRegen") * rate);
    // The sum is taken in s64 and floored at 0, so negative regeneration cannot wrap the unsigned
    // points. It is then capped. Example: cap 5000, points 4990, regen 25 gives 5000.
    const s64 refilled = std::max<s64>(static_cast<s64>(skillPoints) + regen, 0);
    skillPoints = static_cast<u32>(std::min<u64>(static_cast<u64>(refilled), getSkillPointCap()));
    if (TaskValueHUD* counter = skillCounter.get()) counter->value = static_cast<f32>(skillPoints);
}

void TaskPlayerDova::updateLifeGauge()
{
    if (TaskValueIndicator* gauge = lifeGauge.get()) gauge->setValue(getLifeRatio());
}

void TaskPlayerDova::lateUpdate()
{
    // A HUD task can end on its own. Once it is no longer alive its weak link is cleared, and
    // getSkillCounter and getLifeGauge return null.
    if (const TaskValueHUD* counter = skillCounter.get(); counter && !counter->isAlive()) skillCounter.reset();
    if (const TaskValueIndicator* gauge = lifeGauge.get(); gauge && !gauge->isAlive()) lifeGauge.reset();
    TaskPlayer::lateUpdate();
}

// Returns without calling anything when no script is attached or the script has no closure of that
// name. The call runs inside endingOnScriptError.
void TaskPlayerDova::callScript(const char* name)
{
    const ResScript* script = driver.getScript();
    const SquirrelObject* function = script ? script->findClosure(name) : nullptr;
    if (!function) return;
    endingOnScriptError([&] { callScriptFunction(*function, this); });
}

void TaskPlayerDova::updateMotionState()
{
    callScript("motion");
    TaskPlayer::updateMotionState();
}

void TaskPlayerDova::onDeath() { callScript("dead"); }

void TaskPlayerDova::buildForm(qe::gui::FormInfo* form)
{
    TaskPlayer::buildForm(form);
    qe::gui::addElemSlider(form, &moveSpeed, 0.5f, 10.0f, 0.01f, "移動速度", false);
    qe::gui::addElemSlider(form, &jumpPower, 20.0f, 200.0f, 0.01f, "ジャンプ力", false);
    qe::gui::addElemBool(form, &landed, "着地フラグ", true);
    qe::gui::addElemBool(form, &jumping, "ジャンプ中", true);
    qe::gui::addElemValue(form, &airTime, "滞空時間", false);
    qe::gui::addElemBool(form, &jumpUnlimited, "ジャンプ無制限", false);
    qe::gui::addElemSlider(form, &traceSpeed, 0.0f, 1.0f, 0.001f, "Y角度追従速度", false);
    qe::gui::addElemVector3(form, &moveVector.x, "操作移動ベクトル", false);
    qe::gui::addElemVector3(form, &cameraGazeOffset.x, "カメラ注視オフセット", false);
    qe::gui::addElemValue(form, &ascendBorder, "落下判定速度", false);
}

// ---------------------------------------------------------------- player operations

void TaskPlayerDova::jump()
{
    jumping = 1;
    // Replaces any vertical speed with jumpPower, so a jump made while falling starts from the
    // same upward speed.
    velocity.y = jumpPower;
}

void TaskPlayerDova::makeSlash(s32 damage)
{
    auto* slash = new TaskComboSlash(kSlashPlay);
    if (!slash) return;  // the task heap refused
    // The sphere has radius 100 and sits 70 up and 80 ahead. It is removed on hitting a character,
    // and each hit does the given damage.
    ownAttack(*slash, this, 100.0f, Vector3(0.0f, 70.0f, 80.0f));
    HitRecord& record = slash->hitRecord;
    record.damage = damage;
    record.lifeTime = 0.25f;
    record.hitStopTime = 0.10000001f;
    record.hitSerial = true;
    record.eraseByChara = true;
    pushAttack(slash);
}

void TaskPlayerDova::makeTackle(const Vector3& offset, f32 radius, s32 hitEffect, f32 damage, f32 lifeTime,
                                bool knockBack, f32 knockBackSide, f32 knockBackUp)
{
    auto* tackle = new TaskComboSlash(hitEffect);
    if (!tackle) return;
    ownAttack(*tackle, this, radius, offset);
    HitRecord& record = tackle->hitRecord;
    // A float damage from the script is truncated toward zero and saturated. Example: 12.9 gives
    // 12.
    record.damage = truncateToS32(damage);
    record.lifeTime = lifeTime;
    record.hitStopTime = 0.13333334f;
    // A tackle that throws its targets hits each of them once more as they fly.
    record.hitSerial = !knockBack;
    record.eraseByChara = !knockBack;
    // Unlike the slash, a tackle turns off allowCancel on its hit record.
    record.allowCancel = false;
    if (knockBack) {
        tackle->radialHitBack = 1;
        tackle->comboHitBackPower = knockBackSide;
        tackle->comboHitBackUp = knockBackUp;
    }
    pushAttack(tackle);
}

bool TaskPlayerDova::useSkillPoint(s64 units)
{
    if (units < 0) return false;
    // The units are compared with the whole thousands held, so the cost cannot overflow. Example:
    // 2500 points allow 2 units, which leaves 500; asking for 3 is refused.
    if (static_cast<u64>(units) > skillPoints / kSkillUnitPoints) return false;
    skillPoints -= static_cast<u32>(units) * kSkillUnitPoints;
    return true;
}

qe::PlayHandle TaskPlayerDova::setPlayerEffect(s32 play, s32 joint)
{
    // One effect on the body: the one held before never outlives its handle.
    stopPlayerEffect();
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (play < 0 || !plays) return 0;
    // The joint is checked before the play starts. A bad joint number leaves no effect at all,
    // because the old effect was already stopped above.
    if (joint >= 0 && !findJoint(joint)) {
        QE_FAIL("joint %d is not in the model", joint);
        return 0;
    }
    playerEffect = plays->start(play, Vector3(0.0f, 0.0f, 0.0f));
    // playerEffect stays 0 when the start fails, so no failed handle is ever kept.
    if (playerEffect == 0) return 0;
    if (joint < 0) {
        plays->attach(playerEffect, this);
    } else {
        plays->attachToJoint(playerEffect, this, joint);
    }
    return playerEffect;
}
