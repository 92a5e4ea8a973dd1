/*
 * Implements the boss Galdor and the attacks it fires. Its arms are sub-collisions with their own
 * life, damage stacks and floating mini bars, and hits on the main collision lower the boss's own
 * life. Each update runs the script base first, feeds the HUD gauge, hides arms whose
 * sub-collision is gone, eases the head toward the player while in the focus state and counts down
 * the arm bar timers. The make functions create and push attack tasks aimed at the player. The
 * flash laser later spawns a patch of embers, the bottom laser dies when the boss leaves the focus
 * state, and the face laser rides the head joint together with its play.
 */
#include "TaskGaldor.h"
#include "TaskBoss.h"
#include "TaskAttackArea.h"

#include "ResScript.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskBalloon.h"
#include "TaskZabuton.h"
#include "missionFuncs.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "qeResource.h"
#include "qeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::s64;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Play numbers passed to startPlay: the flash at its origin and the embers where they land.
constexpr s32 kFlashPlay = 89;
constexpr s32 kEmberPlay = 88;
constexpr f32 kEmberRadius = 30.0f;
// Compared with the flash's hitRecord.elapsed to decide when it spawns its embers.
constexpr f32 kEmberDelay = 0.7f;
// Lifts the ember patch above the player's recorded position.
constexpr f32 kEmberHeight = 20.0f;
constexpr f32 kBodyRadius = 120.0f;
// The body capsule's height. The shape takes sizes above 0 only: the
// magnitude of the body's -100 is used.
constexpr f32 kBodyHeight = 100.0f;
// Set as collisionOffset, so the body capsule sits 1000 units above the boss's position.
const Vector3 kBodyOffset(0.0f, 1000.0f, 0.0f);
constexpr f32 kHeadEase = 0.3f;
// Hit stop time and ratio given to each wave's hit record.
constexpr f32 kWaveHitStop = 0.16666667f;
constexpr f32 kWaveHitStopRatio = 0.2f;
const Vector3 kForward(0.0f, 0.0f, 1.0f);

// Adds in 64 bits and clamps to the 32-bit range. For example, INT32_MAX plus 1 stays INT32_MAX,
// and a large negative addend stops at INT32_MIN instead of wrapping around.
s32 clampedSum(s64 a, s64 b) { return static_cast<s32>(std::clamp<s64>(a + b, INT32_MIN, INT32_MAX)); }

// Null when there is no character system.
TaskCharacter* mainPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? characters->getPlayer() : nullptr;
}

// Null for handle 0 or when there is no play system, so callers can pass the result of a failed
// startPlay as it is.
qe::play::TaskPlayRoot* playRoot(qe::u64 handle)
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    return plays && handle ? plays->findRoot(handle) : nullptr;
}

// Returns 0 when there is no play system; playRoot treats that value as no play.
qe::u64 startPlay(s32 number, const Vector3& position)
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    return plays ? plays->start(number, position) : 0;
}

// The record fields every laser of the boss shares.
void setLaserRecord(TaskLaserHitback& laser, const Vector3& sidePush, f32 activeWait, f32 radius, f32 length)
{
    laser.radius = finiteOrZero(radius);
    laser.length = finiteOrZero(length);
    laser.sidePush = finiteOrZero(sidePush);
    laser.hitRecord.activeWait = finiteOrZero(activeWait);
    // Boss lasers are never erased by characters, cannot be cancelled and do not knock the target
    // down.
    laser.hitRecord.eraseByChara = false;
    laser.hitRecord.allowCancel = false;
    laser.hitRecord.down = false;
}

}  // namespace

// ---------------------------------------------------------------- TaskGaldor

TaskGaldor::TaskGaldor()
{
    // Each arm starts full, with life equal to maxLife, using the truncated game value
    // "galdorArmLife".
    const s32 armLife = truncatedDamage(readGameValue("galdorArmLife"));
    for (Arm& arm : arms) arm.life = arm.maxLife = armLife;
    loadResources();
    // The gauge is made at construction. If the HUD push fails, lifeBar stays empty, and update
    // and setEnableLifeBar do nothing with it.
    if (TaskValueIndicator* bar = pushHUDTask<TaskValueIndicator>("HUD/boss_indicator.bnt")) {
        bar->batchType = TaskValueIndicator::kBossGaugeEntry;
        lifeBar.reset(bar);
    }
}

TaskGaldor::~TaskGaldor()
{
    // A boss that never ran as a task (made by a script) goes without a kill.
    closeArmBars();
    killLifeBar();
}

void TaskGaldor::loadResources() { loadBossContent(*this, kModelPath, kMotionPackPath, kScriptPath); }

void TaskGaldor::update()
{
    // The base update runs first, so the gauge shows the life as it stands after this frame's
    // script.
    ScriptEnemyHooksAs::update();
    if (TaskValueIndicator* bar = lifeBar.get()) bar->setValue(getLifeRatio());
    hideLostArms();
    turnHead();
    countDownArmBars();
}

void TaskGaldor::hideLostArms()
{
    // An arm's index doubles as its sub-collision id, the same mapping struckArm uses.
    for (s32 arm = 0; arm < kArmCount; ++arm) {
        if (isExistSubCollision(arm)) continue;
        if (qe::module::Joint* mesh = findJoint(kArmMeshNodes[arm])) {
            // A lost arm is shrunk to kHiddenScale instead of removed, and this is applied again
            // on every update.
            mesh->transform.scale = Vector3(kHiddenScale, kHiddenScale, kHiddenScale);
        }
    }
}

void TaskGaldor::turnHead()
{
    // The target is 1 in the focus state and 0 otherwise, and headLook eases toward it.
    const f32 wanted = actionState == kFocusState ? 1.0f : 0.0f;
    headLook += (wanted - headLook) * kHeadEase;
    qe::module::Joint* head = findJoint(kHeadNode);
    if (!head) return;
    TaskCharacter* player = mainPlayer();
    // The yaw is that of the player's x and z about the world origin. Without a player it is 0.
    const Vector3 p = player ? *player->getPos() : Vector3(0.0f, 0.0f, 0.0f);
    QUATERNION toward;
    toward.rotationAxis(qe::math::AXIS_Y, std::atan2(p.x, p.z));
    // At headLook 0 the head keeps its animated rotation; at 1 it takes the full turn toward the
    // player.
    head->transform.rotation = QUATERNION::Slerp(head->transform.rotation, toward, headLook);
}

void TaskGaldor::countDownArmBars()
{
    for (Minibar& bar : armBars) {
        // A timer only counts down while it is positive, so it can end slightly below 0. render
        // skips any bar whose timer is under kEpsilon.
        if (bar.showTime > 0.0f) bar.showTime -= getDeltaTime();
    }
}

void TaskGaldor::lateUpdate()
{
    ScriptEnemyHooksAs::lateUpdate();
    // Something else may have killed the gauge: forget it.
    if (TaskValueIndicator* bar = lifeBar.get(); !bar || !bar->isAlive()) lifeBar.reset();
}

void TaskGaldor::render()
{
    ScriptEnemyHooksAs::render();
    for (s32 arm = 0; arm < kArmCount; ++arm) {
        Minibar& bar = armBars[arm];
        if (bar.showTime < kEpsilon) continue;
        const Matrix joint = followedFrame(*this, kArmJoints[arm]);
        // Guarded against maxLife 0. For example, life 30 out of 120 draws a quarter bar.
        const f32 ratio = arms[arm].maxLife != 0
                              ? static_cast<f32>(arms[arm].life) / static_cast<f32>(arms[arm].maxLife)
                              : 0.0f;
        // Drawn at the translation row of the arm joint's matrix.
        drawMinibar(bar, Vector3(joint._41, joint._42, joint._43), ratio);
    }
}

void TaskGaldor::clearParent()
{
    // The bars and gauge are closed before the base clears the parent link.
    closeArmBars();
    killLifeBar();
    // The enemy's kill releases every sub-collision and drops the parent link.
    ScriptEnemyHooksAs::clearParent();
}

void TaskGaldor::closeArmBars()
{
    // Handles are zeroed even without a screen, so a second call from the destructor after
    // clearParent closes nothing twice.
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    for (Minibar& bar : armBars) {
        if (bar.handle && screen) screen->closeHandle(bar.handle);
        bar.handle = 0;
    }
}

void TaskGaldor::killLifeBar()
{
    if (TaskValueIndicator* bar = lifeBar.get(); bar && bar->isAlive()) bar->kill();
    // Reset in every case, so a later call finds no gauge.
    lifeBar.reset();
}

b32 TaskGaldor::setModel(qe::resource::Model* newModel)
{
    const b32 set = ScriptEnemyHooksAs::setModel(newModel);
    // Own copies, so that the glow going out and the fade touch this boss only.
    copyMaterial();
    return set;
}

void TaskGaldor::createCollision()
{
    auto* capsule = new qe::collision::Object();
    // The collision heap may refuse; the boss then has no body collision.
    if (!capsule) {
        QE_FAIL("コリジョンの生成に失敗");
        return;
    }
    // A capsule of radius 120 and height 100.
    capsule->setCapsule(kBodyRadius, kBodyHeight);
    collisionOffset = kBodyOffset;
    setCollision(capsule);
    capsule->release();  // the task holds it now
    // The giant's body is not pushed about by the characters at its feet.
    if (collision) collision->pushedByBackgroundOnly = 1;
    // Registered only after the push flag is set.
    registerCollision();
}

void TaskGaldor::setEnableLifeBar(b32 on)
{
    // Only the render flag changes; update keeps feeding the value to a hidden gauge.
    TaskValueIndicator* bar = lifeBar.get();
    if (!bar) return;
    if (on) {
        bar->flags |= FlagRender;
    } else {
        bar->flags &= ~static_cast<qe::u32>(FlagRender);
    }
}

s32 TaskGaldor::struckArm(const HitRecord& record) const
{
    // Ids 0 to kArmCount-1 are arms; struckArm gives -1 for any other id.
    const s32 part = getSubCollisionId(record.hitCollision);
    return part >= 0 && part < kArmCount ? part : -1;
}

void TaskGaldor::applyHit(const HitRecord& record)
{
    const s32 part = getSubCollisionId(record.hitCollision);
    const s32 arm = struckArm(record);
    if (arm >= 0) {
        // An arm takes the blow; the boss's own life is not touched.
        arms[arm].life = clampedSum(arms[arm].life, -static_cast<s64>(record.damage));
        // For example, an arm at 100 hit for 30 drops to 70, and its stack grows by 30 for the
        // script to read.
        armDamageStacks[arm] = clampedSum(armDamageStacks[arm], record.damage);
        armBars[arm].showTime = kArmBarTime;
        // Damage numbers appear only for arm hits.
        showDamageNumber(record, record.damage);
    } else if (part == kArmourCollision) {
        // Armour takes no damage and plays only the sound. The return below also skips the hit
        // count and score.
        playAttackSound(kArmourSound);
    } else if (collision && record.hitCollision == collision) {
        // In 64 bits: a damage near the 32-bit limit must not wrap the life around.
        life = static_cast<s32>(std::max<s64>(static_cast<s64>(life) - record.damage, lifeMin));
    }
    // The attacker is told of the hit even when it struck armour.
    if (TaskCharacter* owner = record.owner.get()) owner->onAttackHit(this, record);
    if (part == kArmourCollision) return;
    if (SysUI* ui = SysUI::getInstance()) ui->addHit();
    // The score is damage times 100, at least 1000 and at most INT32_MAX. Damage 5 scores 1000,
    // and damage 30 scores 3000. Hits on the arms, on the body or on any other part all count
    // here.
    const s64 points = std::max<s64>(static_cast<s64>(record.damage) * 100, 1000);
    if (SysRecord* records = SysRecord::getInstance()) records->addScore(static_cast<s32>(std::min<s64>(points, INT32_MAX)));
}

void TaskGaldor::showDamageNumber(const HitRecord& record, s32 lost)
{
    // A loss of 0 shows no sign.
    if (lost == 0) return;
    SysUI* ui = SysUI::getInstance();
    if (!ui) return;
    DigitLayout layout;
    layout.width = 24;
    layout.height = 24;
    layout.spacing = 12;
    layout.digitCount = 4;
    layout.color = qe::ColorFloat{1.0f, 1.0f, 1.0f, 0.8f};
    const s32 id = ui->issueDigitSign(lost, 1.0f, 0.3f, 75.0f, layout);
    if (TaskBalloonBase* sign = ui->getBalloon(id)) {
        const s32 arm = struckArm(record);
        sign->setAnchor(this);
        // An arm hit anchors to that arm's joint 100 units below it. Otherwise the sign anchors to
        // the boss 1000 units up, at the body capsule's height.
        sign->anchorJoint = arm >= 0 ? kArmJoints[arm] : -1;
        sign->anchorOffset[0] = 0.0f;
        sign->anchorOffset[1] = arm >= 0 ? -100.0f : 1000.0f;
        sign->anchorOffset[2] = 0.0f;
        // Each sign is shifted 4 pixels right and up from the previous one: the first at (-16,
        // -32), the next at (-12, -36).
        sign->screenOffsetX = static_cast<s32>(numberStagger - 16.0f);
        sign->screenOffsetY = static_cast<s32>(-32.0f - numberStagger);
    }
    numberStagger += 4.0f;
}

// ---------------------------------------------------------------- arms

bool TaskGaldor::isArm(s32 arm)
{
    // Negative indices too: they are out of range as unsigned numbers.
    if (static_cast<qe::u32>(arm) < static_cast<qe::u32>(kArmCount)) return true;
    // Out of range: the getters return 0 and clearDamageStack does nothing.
    QE_FAIL("index over");
    return false;
}

s32 TaskGaldor::getArmLife(s32 arm) const { return isArm(arm) ? arms[arm].life : 0; }

s32 TaskGaldor::getDamageStack(s32 arm) const { return isArm(arm) ? armDamageStacks[arm] : 0; }

void TaskGaldor::clearDamageStack(s32 arm)
{
    if (isArm(arm)) armDamageStacks[arm] = 0;
}

// Every arm bar gets the same pixel offset and world offset.
void TaskGaldor::setMinibarOffset(const script::Point& pixels, const Vector3& worldOffset)
{
    for (Minibar& bar : armBars) {
        bar.screenOffsetX = pixels.x;
        bar.screenOffsetY = pixels.y;
        bar.worldOffset = worldOffset;
    }
}

s32 TaskGaldor::offEmissive()
{
    // The count covers every material slot, including null ones that are skipped. Each material
    // loses its glow, and both of its scroll speed pairs are stopped.
    const qe::u32 count = getMaterialCount();
    for (qe::u32 i = 0; i < count; ++i) {
        qe::module::Material* material = getMaterial(i);
        if (!material) continue;
        material->param.emissive = qe::ColorFloat{0.0f, 0.0f, 0.0f, 1.0f};
        material->param.scrollSpeed[0][0] = material->param.scrollSpeed[0][1] = 0.0f;
        material->param.scrollSpeed[1][0] = material->param.scrollSpeed[1][1] = 0.0f;
    }
    return static_cast<s32>(count);
}

// ---------------------------------------------------------------- attack makers

void TaskGaldor::makeWave(float damage, const Vector3& direction, const Vector3& halfExtents, const Vector3& offset,
                          float lifeTime, float hitBackUp, float hitBackPower)
{
    // madeTask can give null, and the wave is then dropped.
    auto* wave = qe::task::madeTask(new TaskAttackForward());
    if (!wave) return;
    aimAttackAtPlayer(*wave, *this, damage, lifeTime);
    HitRecord& hit = wave->hitRecord;
    hit.eraseByChara = false;
    hit.allowCancel = false;
    hit.down = true;
    // A harmless wave is scenery: it runs its course after the boss is gone.
    hit.needOwner = hit.damage != 0;
    hit.hitStopTime = kWaveHitStop;
    hit.hitStopRatio = kWaveHitStopRatio;
    const Vector3 heading = finiteOrZero(direction);
    Vector3 d;
    // Example: direction (3,0,4), power 10 and up 5 give d = (0.6,0,0.8), hitBack (6,5,8), a speed
    // of 5 and the yaw atan2(3,4).
    qe::math::safeNormalize(d, heading);
    hit.hitBack = Vector3(d.x * finiteOrZero(hitBackPower), finiteOrZero(hitBackUp), d.z * finiteOrZero(hitBackPower));
    QUATERNION yaw;
    yaw.rotationAxis(qe::math::AXIS_Y, std::atan2(heading.x, heading.z));
    wave->setQuat(yaw);
    // The direction's length becomes the wave's speed, so one vector sets both its heading and its
    // pace.
    wave->speed = heading.length();
    wave->setPos(*getPos() + finiteOrZero(offset));
    wave->setCollisionBox(finiteOrZero(halfExtents));
    pushAttack(wave);
}

void TaskGaldor::makePunch(float damage, s32 joint, const Vector3& offset, float radius, float lifeTime,
                           float hitBackPower, float hitBackUp, float activeWait)
{
    auto* punch = qe::task::madeTask(new TaskAttackFollowing());
    if (!punch) return;
    aimAttackAtPlayer(*punch, *this, damage, lifeTime);
    punch->joint = joint;
    punch->offset = finiteOrZero(offset);
    punch->hitBackPower = finiteOrZero(hitBackPower);
    punch->hitBackUp = finiteOrZero(hitBackUp);
    punch->hitRecord.activeWait = finiteOrZero(activeWait);
    punch->hitRecord.allowCancel = false;
    punch->hitRecord.down = true;
    punch->setCollisionSphere(finiteOrZero(radius));
    // Where its first post-update puts it.
    Vector3 start = punch->offset;
    punch->setPos(start.transformCoord(followedFrame(*this, joint)));
    pushAttack(punch);
}

void TaskGaldor::makeFlash(float damage, const Vector3& offset, const Vector3& sidePush, float lifeTime,
                           float activeWait, float radius, float length)
{
    // With no player there is no flash, and no play starts.
    TaskCharacter* player = mainPlayer();
    if (!player) return;
    const Vector3 target = *player->getPos();
    const Vector3 origin = *getPos() + finiteOrZero(offset);
    // The turn from +Z to the line from the origin to the player. It is shared by the play and by
    // the laser.
    const QUATERNION aim = qe::math::rotationBetween(kForward, target - origin);
    auto* flash = qe::task::madeTask(new TaskLaserGaldor());
    if (!flash) return;
    if (qe::play::TaskPlayRoot* root = playRoot(startPlay(kFlashPlay, origin))) root->setQuat(aim);
    aimAttackAtPlayer(*flash, *this, damage, lifeTime);
    setLaserRecord(*flash, sidePush, activeWait, radius, length);
    flash->setPos(origin);
    flash->setQuat(aim);
    // The embers land where the player stood when the flash was fired.
    flash->emberPos = target + Vector3(0.0f, kEmberHeight, 0.0f);
    flash->emberPlay = kEmberPlay;
    // The ember damage and lifetime are read from game values at the moment the flash fires.
    flash->emberDamage = truncatedDamage(readGameValue("galdorEmbers"));
    flash->emberRadius = kEmberRadius;
    flash->emberLifeTime = finiteOrZero(readGameValue("galdorEmbersTime"));
    flash->emberDelay = kEmberDelay;
    pushAttack(flash);
}

void TaskGaldor::makeBottomLaser(float damage, const Vector3& offset, const Vector3& sidePush, float lifeTime,
                                 float activeWait, float radius, float length)
{
    auto* laser = qe::task::madeTask(new TaskGaldorBottomLaser());
    if (!laser) return;
    aimAttackAtPlayer(*laser, *this, damage, lifeTime);
    setLaserRecord(*laser, sidePush, activeWait, radius, length);
    laser->setPos(*getPos() + finiteOrZero(offset));
    pushAttack(laser);
}

void TaskGaldor::makeFaceLaser(float damage, s32 play, const Vector3& jointOffset, const Vector3& sidePush,
                               float lifeTime, float activeWait, float radius, float length)
{
    // Without a head joint no laser is made and no play starts.
    if (!findJoint(kHeadNode)) return;
    auto* laser = qe::task::madeTask(new TaskFaceLaser());
    if (!laser) return;
    // The play starts at the world origin; followJoint moves it to the head during setup and every
    // update.
    laser->playHandle = startPlay(play, Vector3(0.0f, 0.0f, 0.0f));
    aimAttackAtPlayer(*laser, *this, damage, lifeTime);
    setLaserRecord(*laser, sidePush, activeWait, radius, length);
    laser->joint = kHeadNode;
    laser->jointOffset = finiteOrZero(jointOffset);
    pushAttack(laser);
}

// ---------------------------------------------------------------- the boss's lasers

void TaskGaldorBottomLaser::update()
{
    TaskLaserHitback::update();
    // Without an owner it runs out its lifetime.
    const auto* boss = dynamic_cast<const TaskGaldor*>(getOwner());
    // A laser whose owner is a Galdor dies as soon as that boss leaves the focus state.
    if (boss && boss->actionState != TaskGaldor::kFocusState) killSelf();
}

b32 TaskFaceLaser::setup()
{
    // The laser is placed on the head before the base setup runs.
    followJoint();
    return TaskLaserHitback::setup();
}

void TaskFaceLaser::update()
{
    // Following the joint first means the base update sees this frame's head position.
    followJoint();
    TaskLaserHitback::update();
}

void TaskFaceLaser::clearParent()
{
    // The beam's glow goes with the beam.
    stopCarriedPlay(playHandle);
    TaskLaserHitback::clearParent();
}

void TaskFaceLaser::followJoint()
{
    TaskCharacter* owner = getOwner();
    if (!owner) return;
    qe::math::Transform frame;
    frame.fromMatrix(followedFrame(*owner, joint));
    // The offset is added in world axes and is not turned by the joint's rotation.
    const Vector3 position = frame.translation + jointOffset;
    setQuat(frame.rotation);
    setPos(position);
    if (qe::play::TaskPlayRoot* root = playRoot(playHandle)) {
        root->setQuat(frame.rotation);
        root->setPos(position);
    }
}

void TaskLaserGaldor::update()
{
    TaskLaserHitback::update();
    // The embers spawn once, on the first update at or past emberDelay while the laser lives.
    if (!embersMade && isAlive() && hitRecord.elapsed >= emberDelay) makeEmbers();
}

void TaskLaserGaldor::makeEmbers()
{
    // Marked before creation, so a refused task is not retried on every update.
    embersMade = 1;
    auto* embers = qe::task::madeTask(new TaskAttackEmbers());
    if (!embers) return;
    embers->setPos(emberPos);
    embers->setCollisionSphere(emberRadius);
    HitRecord& hit = embers->hitRecord;
    hit.damage = emberDamage;
    hit.groupTarget = TaskCharacter::GroupPlayer;
    // The embers share the laser's owner and hit the player group.
    hit.owner = hitRecord.owner;
    hit.lifeTime = emberLifeTime;
    hit.eraseByChara = false;
    hit.allowCancel = true;
    hit.down = false;
    embers->drawCollision = 1;
    embers->playHandle = startPlay(emberPlay, emberPos);
    pushAttack(embers);
}

void TaskAttackEmbers::clearParent()
{
    // The base is cleared first; the loop is then released and the handle zeroed, so a repeat call
    // releases nothing.
    TaskAttackBase::clearParent();
    // The fire dies down: its play ends its loop and runs out.
    if (qe::system::Play* plays = qe::system::Play::getInstance(); plays && playHandle) plays->releaseLoop(playHandle);
    playHandle = 0;
}
