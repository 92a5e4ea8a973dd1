/*
 * Implements the boss Ruk. It loads its model, motions and script, keeps the whirlwind looks
 * loaded for its whole life, fades a ring of stun stars above its head, draws a line effect and
 * maps its action states onto a motion table. It adds slash damage to a stack that the script
 * reads and clears, and it spawns a finish effect on death. The attack makers build line bullets,
 * rings, a travelling whirlwind, a pulling whirlwind and a body storm, and launch makes each one
 * owned by the boss and aimed at the player group. Script wrappers reject negative kinds and clean
 * non-finite numbers before the makers run.
 */
#include "TaskRuk.h"

#include "EffectZo.h"
#include "GameZo.h"
#include "ResScript.h"
#include "SoundZo.h"
#include "SysCharacter.h"
#include "TaskEnemyScript.h"
#include "TaskFinishEffect.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScriptFinite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::u32;
using qe::math::Vector3;

namespace {

// Degrees to radians.
constexpr f32 kDegree = 0.017453292f;
// A third of a turn in radians, the angle between neighbouring stun stars.
constexpr f32 kStarStep = 2.0943952f;
// Each star sits this far out from the head and this far above it.
constexpr f32 kStarRadius = 45.0f;
constexpr f32 kStarSize = 80.0f;
// The task list the finish effect is pushed to.
constexpr int kFinishList = 2;
// Shot kinds draw with the slots 21 onwards; the table ends before this one.
constexpr s32 kSlotTableEnd = 64;

// One entry of the motion table: motion, blend, loop, blend from the start, next.
struct MotionRow {
    s32 motion;
    f32 blend;
    bool loop;
    bool fromStart;
    s32 next;
    bool endsAction;
};

// A row's index is the motion state. Rows 2 to 5 play motion 20 once, go back to motion 0 and end
// the action. kDamageEntry and kFlyingEntry pick rows 2 and 17.
constexpr MotionRow kMotionTable[] = {
    {0, 0.15f, true, false, -1, false},   {1, 0.15f, true, false, -1, false},
    {20, 0.1f, false, false, 0, true},    {20, 0.1f, false, false, 0, true},
    {20, 0.1f, false, false, 0, true},    {20, 0.1f, false, false, 0, true},
    {30, 0.1f, false, true, -1, false},   {30, 0.1f, false, true, -1, false},
    {30, 0.1f, false, true, -1, false},   {50, 0.1f, false, false, -1, false},
    {51, 0.1f, false, false, -1, false},  {52, 0.1f, false, false, 12, false},
    {53, 0.07f, true, false, -1, false},  {54, 0.1f, false, false, -1, false},
    {60, 0.1f, false, false, -1, false},  {61, 0.1f, true, false, -1, false},
    {62, 0.1f, false, false, -1, false},  {35, 0.1f, true, false, -1, false},
};
constexpr u32 kFlyingEntry = 17;
constexpr u32 kDamageEntry = 2;

// A life time from a script: a value that never runs out would keep the
// attack for as long as its owner lives.
f32 finiteTime(f32 seconds) { return std::isfinite(seconds) ? seconds : 0.0f; }

// The unit vector from one point to another; zero when they meet.
Vector3 unitFrom(const Vector3& from, const Vector3& to)
{
    const Vector3 d = to - from;
    // Points closer than kEpsilon give zero rather than normalising a near-zero vector.
    return d.length() >= TaskCharacter::kEpsilon ? d.makeNormalize() : Vector3(0.0f, 0.0f, 0.0f);
}

// The push of a hit on the player: away from the origin through the point.
void pushAwayFrom(HitRecord& record, const Vector3& origin, const Vector3& point, f32 power, f32 up)
{
    const Vector3 u = unitFrom(origin, point);
    // From origin (0,0,0) to point (3,0,4) with power 10 and up 5, the push is (6, 5, 8). Height
    // differences are ignored.
    record.hitBack = Vector3(u.x * power, up, u.z * power);
}

template <class T>
T* loadKept(const char* path)
{
    // The caller holds the loaded reference and must release it: setup does so after handing it
    // over, or keeps it until the destructor.
    return qe::resource::loadFromRoot<T>(path);
}

}  // namespace

// ---------------------------------------------------------------- the boss

TaskRuk::TaskRuk() { waitTime = 1.3f; }

// The whirlwind looks kept in setup are released only here.
TaskRuk::~TaskRuk() { releaseKeptResources(); }

s32 TaskRuk::shotSlotOfKind(s32 kind)
{
    // The sum is taken in 64 bits so that no kind can overflow it. A slot below 0 or at 64 and
    // beyond gives -1.
    const std::int64_t slot = static_cast<std::int64_t>(kind) + kFirstShotSlot;
    return slot >= 0 && slot < kSlotTableEnd ? static_cast<s32>(slot) : -1;
}

s32 TaskRuk::damageOf(f32 value)
{
    // NaN deals no damage.
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(static_cast<double>(value));
    // Damage is truncated toward zero and then clamped: 12.9 gives 12, −3.7 gives −3 and 1e12
    // gives INT32_MAX.
    return static_cast<s32>(std::clamp(truncated, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

void TaskRuk::keepResource(qe::resource::ResourceBase* resource)
{
    // Failed loads are skipped, so the release loop never meets a null.
    if (resource) keptResources_.push_back(resource);
}

void TaskRuk::releaseKeptResources()
{
    for (qe::resource::ResourceBase* resource : keptResources_) resource->release();
    keptResources_.clear();
}

b32 TaskRuk::setup()
{
    Base::setup();
    if (auto* model = loadKept<qe::resource::Model>(kModelPath)) {
        setModel(model);
        // The loader's reference is given up once the model has been handed to the character.
        model->release();
    }
    if (auto* pack = loadKept<qe::resource::MotionPack>(kMotionPackPath)) {
        setMotionPack(pack);
        pack->release();
    }
    if (auto* script = loadKept<ResScript>(kScriptPath)) {
        b32 attached = false;
        // Whether the script attached is not checked; setup reports success either way.
        attachScript(attached, script);
        script->release();
    }
    // The whirlwinds' looks are loaded before the script first fires one.
    keepResource(loadKept<qe::resource::Model>(kTornadeModel));
    keepResource(loadKept<qe::resource::MotionPack>(kTornadeMotion));
    keepResource(loadKept<qe::resource::Model>(kTenModel));
    keepResource(loadKept<qe::resource::MotionPack>(kTenMotion));
    // Motion state 0 is the looping first table row.
    playMotion(0, 0.0f);
    targetMargin = 10.0f;
    // Camera adjustment is turned on only when a game with a camera exists.
    if (auto* game = qe::system::GameZo::getInstance(); game && game->getGameCamera()) setCameraAdjust(true);
    initLifeBar();
    return true;
}

void TaskRuk::update()
{
    // While hits are queued, the first one's hitBack, times 7, is added to the boss's velocity
    // every frame.
    if (!damageQueue.empty()) velocity += damageQueue.front().hitBack * 7.0f;
    stepStunFade();
    Base::update();
    // The star ring turns at 3 radians per second while it shows.
    if (piyoLevel > kEpsilon) piyoAngle += getDeltaTime() * 3.0f;
}

void TaskRuk::stepStunFade()
{
    // These are steps per call, not per second: fading in takes 40 updates and fading out takes
    // 10. The level can pass 0 or 1 by less than a step, and drawing tests kEpsilon.
    if (piyoOn && piyoLevel < 1.0f) {
        piyoLevel += 0.025f;
    } else if (!piyoOn && piyoLevel > 0.0f) {
        piyoLevel -= 0.1f;
    }
}

void TaskRuk::lateUpdate()
{
    Base::lateUpdate();
    // Star positions are worked out only while the stars are visible.
    if (piyoLevel > kEpsilon) placeStars();
}

Vector3 TaskRuk::headPoint()
{
    const qe::module::Skeleton* bones = getSkeleton();
    // The head joint is read only when the skeleton has that many joints and the joint is found.
    // Otherwise a point 145 above the boss's position is used.
    if (bones && bones->getJointCount() > static_cast<u32>(kHeadJoint) && findJoint(kHeadJoint)) {
        return getJointPosition(kHeadJoint);
    }
    return *getPos() + Vector3(0.0f, 145.0f, 0.0f);
}

void TaskRuk::placeStars()
{
    const Vector3 head = headPoint();
    for (s32 i = 0; i < kStarCount; ++i) {
        // With piyoAngle 0, star 1 is at about 2.094 rad, so its offset is about (39, 45, −22.5)
        // from the head.
        const f32 a = static_cast<f32>(i) * kStarStep + piyoAngle;
        piyoStars[i].size = kStarSize;
        piyoStars[i].position = head + Vector3(kStarRadius * std::sin(a), kStarRadius, kStarRadius * std::cos(a));
    }
}

void TaskRuk::render()
{
    // Effects are drawn before the boss's own body.
    drawEffects();
    Base::render();
}

void TaskRuk::drawEffects()
{
    EffectZo* effects = EffectZo::getInstance();
    if (effects && lineActive) {
        qe::render::effect::SpriteDirElem line;
        // The line runs from where lineEffectBegin was called to the boss's current position, both
        // raised by 100, so it stretches as the boss moves.
        line.start = lineStart + Vector3(0.0f, 100.0f, 0.0f);
        line.end = *getPos() + Vector3(0.0f, 100.0f, 0.0f);
        line.width = lineWidth;
        effects->drawInSlot(kLineSlot, &line);
    }
    if (effects && piyoLevel > kEpsilon) {
        for (const auto& star : piyoStars) effects->drawInSlot(kStarSlot, &star);
    }
}

void TaskRuk::lineEffectBegin(f32 width)
{
    lineStart = *getPos();
    lineActive = 1;
    lineWidth = width;
}

// ---------------------------------------------------------------- motion, hits, death

void TaskRuk::setupMotionTable()
{
    // The table is rebuilt from scratch, so calling this again doesn't duplicate rows.
    motionTable.clear();
    for (const MotionRow& row : kMotionTable) {
        addMotionInfoEx(row.motion, row.blend, row.loop, row.fromStart, row.next);
        if (!row.endsAction) continue;
        // back() is the entry just added, so only rows marked endsAction get the callback.
        MotionInfo& entry = motionTable.back();
        entry.callbackObject = this;
        entry.callback = &TaskCharacter::endAction;
    }
}

void TaskRuk::updateMotionState()
{
    // Action states 1 to 6 pick their motion entirely in the base class.
    if (actionState >= 1 && actionState <= 6) {
        TaskCharacter::updateMotionState();
        return;
    }
    if (damageTime > kEpsilon) {
        // The damage row is chosen while damage time lasts. The flag is true while hits are still
        // queued.
        setMotionState(kDamageEntry, !damageQueue.empty());
    } else {
        // Action state 7 flies and every other state idles.
        setMotionState(actionState == 7 ? kFlyingEntry : 0, false);
    }
    TaskCharacter::updateMotionState();
}

void TaskRuk::applyHit(const HitRecord& record)
{
    // Only slashes fill the stack; the script turns it into a stun.
    if (record.attackType == 1) {
        // The sum is taken in 64 bits and clamped so the stack saturates instead of wrapping:
        // INT32_MAX − 5 plus 10 stays at INT32_MAX.
        const std::int64_t sum = static_cast<std::int64_t>(damageStack) + record.damage;
        damageStack = static_cast<s32>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
    }
    TaskCharacter::applyHit(record);
}

void TaskRuk::onDeath()
{
    // No drop and no kill count: the script decides what follows.
    qe::system::Task* tasks = qe::system::Task::getInstance();
    // The finish effect needs both a task system and a successful creation. It starts 80 above the
    // boss and follows it at that same offset.
    if (auto* finish = tasks ? qe::task::madeTask(new TaskRukFinish()) : nullptr) {
        const Vector3 offset(0.0f, 80.0f, 0.0f);
        finish->setPos(*getPos() + offset);
        finish->setTarget(this);
        finish->targetOffset = offset;
        tasks->push(finish, kFinishList);
    }
    // The defeat sound plays only if the sound system is a SoundZo.
    if (auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance())) sound->playSE(kDefeatSound, 1.0f, 0);
}

// ---------------------------------------------------------------- attack makers

Vector3 TaskRuk::shotDirection(f32 pitchDegrees, f32 yawDegrees) const
{
    return calcBulletVec(pitchDegrees * kDegree, yawDegrees * kDegree);
}

void TaskRuk::launch(TaskAttackBase* attack)
{
    // Every attack made here is owned by the boss and hits only the player group.
    attack->hitRecord.owner.reset(this);
    attack->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    pushAttack(attack);
}

TaskBulletLine* TaskRuk::newLineBullet(s32 kind, f32 yawDegrees, const Vector3& direction)
{
    auto* bullet = qe::task::madeTask(new TaskBulletLine());
    if (!bullet) return nullptr;
    // Line bullets start 90 above the boss and 50 along their direction.
    bullet->setPos(*getPos() + Vector3(0.0f, 90.0f, 0.0f) + direction * 50.0f);
    bullet->direction = direction;
    // A kind outside the slot table gives effect slot -1.
    bullet->effectSlot = shotSlotOfKind(kind);
    bullet->tileAngle = yawDegrees;
    bullet->startDelay = 0.0f;
    bullet->drawCollision = 1;
    return bullet;
}

void TaskRuk::makeBullet(s32 kind, f32 pitch, f32 yaw, f32 speed, f32 homingRate, f32 speedFactor, f32 homingTime,
                         f32 damage)
{
    TaskBulletLine* bullet = newLineBullet(kind, yaw, shotDirection(pitch, yaw));
    if (!bullet) return;
    // A homing rate of exactly 0 makes a straight shot. It has a wider 60 sphere, lives 2.5 s and
    // is harmless for its first second. A homing shot is 40 wide, lives 1.5 s and is active at
    // once.
    if (homingRate == 0.0f) {
        bullet->setCollisionSphere(60.0f);
        bullet->hitRecord.lifeTime = 2.5f;
        bullet->hitRecord.activeWait = 1.0f;
    } else {
        bullet->setCollisionSphere(40.0f);
        bullet->hitRecord.lifeTime = 1.5f;
        bullet->hitRecord.activeWait = 0.0f;
    }
    bullet->hitRecord.damage = damageOf(damage);
    bullet->speed = speed;
    bullet->speedFactor = speedFactor;
    bullet->homingTime = homingTime;
    bullet->homingRate = homingRate;
    launch(bullet);
}

void TaskRuk::makePonde(s32 kind, s32 damage, f32 yaw, f32 speed, f32 radius, f32 hitBackPower, f32 hitBackUp)
{
    TaskBulletLine* ring = newLineBullet(kind, yaw, shotDirection(0.0f, yaw));
    if (!ring) return;
    ring->hitRecord.lifeTime = 2.8f;
    ring->hitRecord.activeWait = 0.0f;
    // Ring damage comes in as an integer, so it isn't converted.
    ring->hitRecord.damage = damage;
    ring->speed = speed;
    ring->speedFactor = 1.0f;
    ring->homingTime = 0.0f;
    ring->homingRate = 0.0f;
    // Rings push the player with the given power and lift.
    ring->hitBackOnPlayer = 1;
    ring->hitBackPower = hitBackPower;
    ring->hitBackUp = hitBackUp;
    ring->setCollisionCylinder(radius, 20.0f);
    launch(ring);
}

void TaskRuk::makeTornade(f32 yaw, f32 speed, f32 stopDistance, f32 decay, f32 activeWait, f32 damage)
{
    const Vector3 d = shotDirection(0.0f, yaw);
    auto* tornade = qe::task::madeTask(new TaskTornade());
    if (!tornade) return;
    const Vector3 from = *getPos();
    // The whirlwind starts 20 out along its yaw.
    tornade->setPos(from + d * 20.0f);
    tornade->hitRecord.activeWait = activeWait;
    tornade->hitRecord.lifeTime = 5.0f;
    tornade->hitRecord.damage = damageOf(damage);
    tornade->hitRecord.eraseByChara = false;
    tornade->setCollisionCylinder(50.0f, 800.0f);
    // As far along its way as the player stands from the boss.
    TaskCharacter* player = currentPlayer();
    // The target lies along the boss's yaw, as far out as the player stands horizontally, not at
    // the player. Without a player, the distance to the vertical axis through the world origin is
    // used.
    const Vector3 aim = player ? *player->getPos() : Vector3(0.0f, from.y, 0.0f);
    const f32 reach = Vector3(aim.x - from.x, 0.0f, aim.z - from.z).length();
    tornade->aimAt(from + d * reach, speed, stopDistance, decay);
    launch(tornade);
}

void TaskRuk::makeTen(f32 lifeTime, f32 radius, f32 pullPower, f32 airPullRatio, f32 hitBackPower, f32 hitBackUp,
                      f32 damage)
{
    auto* ten = qe::task::madeTask(new TaskTen());
    if (!ten) return;
    ten->setPos(*getPos());
    ten->hitRecord.activeWait = 1.0f;
    ten->hitRecord.damage = damageOf(damage);
    // A life that never runs out becomes 0.
    ten->hitRecord.lifeTime = finiteTime(lifeTime);
    ten->hitRecord.eraseByChara = false;
    ten->hitRecord.allowCancel = false;
    ten->setCollisionCylinder(radius, 800.0f);
    ten->pullPower = pullPower;
    ten->airPullRatio = airPullRatio;
    ten->hitBackPower = hitBackPower;
    ten->hitBackUp = hitBackUp;
    launch(ten);
}

// ---------------------------------------------------------------- the whirlwinds

TaskTornade::TaskTornade()
{
    // The model is attached only when a task system exists.
    if (qe::system::Task::getInstance()) attachModel(TaskRuk::kTornadeModel, TaskRuk::kTornadeMotion);
}

void TaskTornade::aimAt(const Vector3& point, f32 speedValue, f32 stopDistanceValue, f32 decayValue)
{
    targetPoint = point;
    // The direction is fixed when aiming; it is zero if the whirlwind already stands on the point.
    direction = unitFrom(*getPos(), point);
    speed = speedValue;
    stopDistance = stopDistanceValue;
    decay = decayValue;
}

void TaskTornade::update()
{
    // Once within stopDistance the flag stays set, and speed is multiplied by decay every frame.
    // With decay 0.9, about 35% of the speed is left after 10 frames.
    if (!stopped && (targetPoint - *getPos()).length() < stopDistance) stopped = 1;
    if (stopped) speed *= decay;
    setVelocity(direction * speed);
    TaskBulletBase::update();
}

TaskTen::TaskTen()
{
    hitBackPower = 50.0f;
    hitBackUp = 50.0f;
    if (!qe::system::Task::getInstance()) return;
    // The whirlwind shows up and goes away over a second each.
    if (TaskModelForAttack* model = attachModel(TaskRuk::kTenModel, TaskRuk::kTenMotion)) {
        model->fadeInTime = 1.0f;
        model->fadeOutTime = 1.0f;
    }
}

void TaskTen::update()
{
    if (TaskCharacter* player = currentPlayer()) {
        const Vector3 u = unitFrom(*player->getPos(), *getPos());
        // Each frame the player is pulled toward the whirlwind's axis, at full power on the ground
        // and scaled by airPullRatio in the air.
        player->velocity += u * (player->landed ? pullPower : pullPower * airPullRatio);
    }
    TaskAttackFollowing::update();
}

void TaskTen::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    // The base reacts first, and then the push it set is replaced.
    TaskAttackFollowing::onHit(other, isCharacter, point);
    // Away from the whirlwind's axis through the contact, not the target's feet.
    if (isCharacter && other && point && other == currentPlayer()) {
        pushAwayFrom(hitRecord, *getPos(), *point, hitBackPower, hitBackUp);
    }
}

// ---------------------------------------------------------------- the body storm

void TaskRuk::makeFubi(f32 radius, f32 hitBackPower, f32 hitBackUp, f32 activeWait, f32, f32 damage)
{
    // The fifth argument is ignored.
    auto* storm = qe::task::madeTask(new TaskFubi());
    if (!storm) return;
    storm->setPos(*getPos());
    storm->hitRecord.activeWait = activeWait;
    storm->hitRecord.damage = damageOf(damage);
    // Fifteen seconds is an upper bound; TaskFubi::update ends the storm earlier when the boss
    // leaves its storm motion.
    storm->hitRecord.lifeTime = 15.0f;
    storm->hitRecord.eraseByChara = false;
    storm->hitRecord.allowCancel = false;
    // A hit from the storm knocks the player down.
    storm->hitRecord.down = true;
    storm->setCollisionSphere(radius);
    storm->hitBackPower = hitBackPower;
    storm->hitBackUp = hitBackUp;
    launch(storm);
}

void TaskFubi::update()
{
    // The storm is the boss's storm loop: it ends with it.
    const TaskCharacter* owner = getOwner();
    // The base update still runs on the frame the storm kills itself.
    if (!owner || owner->motionState != TaskRuk::kStormMotionState) killSelf();
    TaskFubiBase::update();
}

// ---------------------------------------------------------------- script class

template <>
struct ScriptClassName<TaskRuk> {
    static constexpr const char* value = "TaskRuk";
};

namespace {

// A negative appearance kind names no look: the script hears of it and
// nothing is fired.
void requireKind(const char* maker, s32 kind)
{
    // The error goes back to the calling script, so the maker never runs.
    if (kind < 0) throw SquirrelError(std::string(maker) + ": kind " + std::to_string(kind) + " is negative");
}

// The makers' numbers that are not finite count as 0.
void scriptMakeBullet(TaskRuk& boss, s32 kind, f32 pitch, f32 yaw, f32 speed, f32 homingRate, f32 speedFactor,
                      f32 homingTime, f32 damage)
{
    // The kind is checked before the numbers are cleaned.
    requireKind("makeBullet", kind);
    cleanFinite("makeBullet", pitch, yaw, speed, homingRate, speedFactor, homingTime, damage);
    boss.makeBullet(kind, pitch, yaw, speed, homingRate, speedFactor, homingTime, damage);
}

void scriptMakePonde(TaskRuk& boss, s32 kind, s32 damage, f32 yaw, f32 speed, f32 radius, f32 hitBackPower,
                     f32 hitBackUp)
{
    requireKind("makePonde", kind);
    cleanFinite("makePonde", yaw, speed, radius, hitBackPower, hitBackUp);
    // The integer damage isn't cleaned; only the float arguments are.
    boss.makePonde(kind, damage, yaw, speed, radius, hitBackPower, hitBackUp);
}

void scriptMakeTornade(TaskRuk& boss, f32 yaw, f32 speed, f32 stopDistance, f32 decay, f32 activeWait, f32 damage)
{
    cleanFinite("makeTornade", yaw, speed, stopDistance, decay, activeWait, damage);
    boss.makeTornade(yaw, speed, stopDistance, decay, activeWait, damage);
}

void scriptMakeFubi(TaskRuk& boss, f32 radius, f32 hitBackPower, f32 hitBackUp, f32 activeWait, f32 unused, f32 damage)
{
    cleanFinite("makeFubi", radius, hitBackPower, hitBackUp, activeWait, damage);
    // The ignored argument is still passed through to keep the maker's signature.
    boss.makeFubi(radius, hitBackPower, hitBackUp, activeWait, unused, damage);
}

void scriptMakeTen(TaskRuk& boss, f32 lifeTime, f32 radius, f32 pullPower, f32 airPullRatio, f32 hitBackPower,
                   f32 hitBackUp, f32 damage)
{
    cleanFinite("makeTen", lifeTime, radius, pullPower, airPullRatio, hitBackPower, hitBackUp, damage);
    boss.makeTen(lifeTime, radius, pullPower, airPullRatio, hitBackPower, hitBackUp, damage);
}

}  // namespace

// The enemy lists, then the boss's own ten names.
template <>
void defineScriptClass<TaskRuk>()
{
    SQClassDef<TaskRuk> def(ScriptClassName<TaskRuk>::value);
    // The shared enemy methods are bound first, then the boss's own names.
    bindMethods<TaskRuk, TaskEnemy>(def);
    def.func(&scriptMakeBullet, "makeBullet")
        .func(&scriptMakePonde, "makePonde")
        .func(&scriptMakeTornade, "makeTornade")
        .func(&scriptMakeFubi, "makeFubi")
        .func(&scriptMakeTen, "makeTen")
        .func(&TaskRuk::lineEffectBegin, "lineEffectBegin")
        .func(&TaskRuk::lineEffectEnd, "lineEffectEnd")
        .func(&TaskRuk::setPiyo, "setPiyo")
        .func(&TaskRuk::getDamageStack, "getDamageStack")
        .func(&TaskRuk::clearDamageStack, "clearDamageStack");
}
