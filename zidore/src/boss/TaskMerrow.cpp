// The boss Merrow, her attack makers and her script class "TaskMerrow".
#include "TaskMerrow.h"
#include "TaskAttackArea.h"

#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskEnemyScript.h"
#include "TaskMerrowAttacks.h"
#include "missionFuncsBind.h"
#include "qeDebugOutput.h"
#include "qePlay.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <limits>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;
using script::Vec4;

template <>
struct ScriptClassName<TaskMerrow> {
    static constexpr const char* value = "TaskMerrow";
};

namespace {

// Degrees to radians (pi / 180).
constexpr float kDegToRad = 0.017453292f;
// A full turn in radians, used to space a ring's butterflies.
constexpr float kTwoPi = 6.2831855f;
// Turns the per-frame ring angle speed into a step for the current frame time.
constexpr float kFramesPerSecond = 60.0f;
// The activation delay in seconds for homing, radial and velmor shots; each ring butterfly gets it
// added to its own delay.
constexpr float kShotWait = 0.1f;
// How far from her, in her frame, each radial shot starts.
constexpr float kRadialDistance = 100.0f;
constexpr float kRadialLifeTime = 3.0f;
// The orbit radius every velmor butterfly starts from.
constexpr float kVelmorRadius = 150.0f;
constexpr float kVelmorHitRadius = 10.0f;
// How high above her position the sweeping laser's origin sits.
constexpr float kLaserPivotHeight = 100.0f;
const Vector3 kLaserHitBack{20.0f, 40.0f, 20.0f};
// Plays 150, 151 and 152 are used by butterfly kinds 0 to 2; a negative kind goes below 150.
constexpr s32 kButterflyPlay = 150;
constexpr s32 kRingPlayBase = 147;
// Sweep lasers use play 168 or 169, chosen by the kind's parity.
constexpr s32 kSweepPlay = 168;

// A count of shots from a script: negative ones and ones past the limit are
// broken data (a failed check); the first make nothing, the second the limit.
s32 boundedCount(s32 count)
{
    // For example, -3 gives no shots and kShotLimit + 7 gives kShotLimit; counts in range pass
    // unchanged.
    if (count < 0) {
        QE_FAIL("count over");
        return 0;
    }
    if (count > TaskMerrow::kShotLimit) {
        QE_FAIL("count over");
        return TaskMerrow::kShotLimit;
    }
    return count;
}

// The ring count of makeRing, truncated; not finite counts as 0.
s32 ringCount(float value)
{
    // A value below 1 gives no ring, and 4.7 gives 4. A value at or past kShotLimit + 1 is capped
    // before the cast so it cannot overflow s32, and boundedCount then reports it and returns
    // kShotLimit.
    if (!std::isfinite(value) || value < 1.0f) return 0;
    return boundedCount(value >= static_cast<float>(TaskMerrow::kShotLimit + 1) ? TaskMerrow::kShotLimit + 1
                                                                                 : static_cast<s32>(value));
}

// The frames a shot of that frame time lives before its age reaches the
// seconds, counted as the shot counts them.
s32 framesBefore(float seconds, float frameTime)
{
    // The loop stops after 3600 steps at most, however small the frame time.
    constexpr s32 kMostFrames = 60 * 60;
    // Written as !(x > 0) so that a NaN frame time also gives 0.
    if (!(frameTime > 0.0f)) return 0;
    float age = 0.0f;
    s32 frames = 0;
    // Frame times are added the way the shot's age grows. For example, with seconds 0.1 and frame
    // time 0.04 the ages are 0.04, 0.08 and 0.12, which gives 3 frames. Zero or negative seconds
    // give 0 frames.
    for (; age < seconds && frames < kMostFrames; ++frames) age += frameTime;
    return frames;
}

// Starts a play and lets the attack carry it; 0 when it did not start.
qe::u64 carryPlay(s32 number, TaskAttackBase& attack)
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return 0;
    const qe::u64 handle = plays->start(number, Vector3(0.0f, 0.0f, 0.0f));
    // A zero handle is not attached, and the 0 goes back to the caller.
    if (handle) plays->attach(handle, &attack);
    return handle;
}

QUATERNION yawRotation(float radians)
{
    QUATERNION q;
    q.rotationAxis(qe::math::AXIS_Y, radians);
    return q;
}

// The speeds of the forward part: speed, acceleration, top speed, acceleration start.
void setMotion(TaskAttackHoming& shot, const Vec4& motion)
{
    shot.speed = finiteOrZero(motion.x);
    shot.accel = finiteOrZero(motion.y);
    shot.speedMax = finiteOrZero(motion.z);
    // Each component becomes 0 on its own when it is not finite.
    shot.accelWait = finiteOrZero(motion.w);
}

void setLook(TaskHomingButterfly& shot, const Vec4& look)
{
    shot.size = finiteOrZero(look.x);
    shot.animPhase = finiteOrZero(look.y);
    shot.animRate = finiteOrZero(look.z);
    shot.animMinRate = finiteOrZero(look.w);
}

// What the radial butterflies add: they rise to a player in the air and can not be cancelled.
void followAltitude(TaskHomingButterfly& shot)
{
    // These fixed distances and rise rate are the same for every shot that calls this.
    shot.nearDistance = 100.0f;
    shot.farDistance = 600.0f;
    shot.riseRate = 0.25f;
    shot.hitRecord.allowCancel = false;
}

}  // namespace

TaskMerrow::TaskMerrow()
{
    // Content is loaded before the gauge, sprites and aura are set up.
    loadContent();
    initLifeBar();
    openSprites();
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        // aura stays 0 when there is no play system, and followWithAura then does nothing.
        aura = plays->start(kAuraPlay, Vector3(0.0f, 0.0f, 0.0f));
    }
}

void TaskMerrow::loadContent() { loadBossContent(*this, kModelPath, kMotionPackPath, kScriptPath); }

void TaskMerrow::openSprites()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen) return;
    const qe::screen::BatchState state{1, 0, 1.0f};
    for (s32 i = 0; i < SpriteCount; ++i) {
        // The butterfly lies along its flight; the bullets are round.
        const s32 type = i == SpriteButterfly ? qe::render::effect::EffectSpriteDir : qe::render::effect::EffectSpritePoint;
        // A failed open stores 0 and only raises the check; the loop goes on to the next sprite.
        spriteHandles[i] = screen->openHandleFromFile(kSpritePaths[i], type, 3, 2, state);
        QE_CHECK(spriteHandles[i] != 0, "load error");
    }
}

void TaskMerrow::onFinalRelease()
{
    if (qe::system::Screen* screen = qe::system::Screen::getInstance()) {
        for (qe::screen::GraphHandle& handle : spriteHandles) {
            if (handle) screen->closeHandle(handle);
            // When a screen exists, every handle is zeroed after its close, so a later pass closes
            // nothing again.
            handle = 0;
        }
    }
    // The handles are closed before the base's own final release.
    ScriptEnemyHooksAs::onFinalRelease();
}

void TaskMerrow::update()
{
    ScriptEnemyHooksAs::update();  // the gauge follows the life there
    // The aura is placed only after the base update has run.
    followWithAura();
}

void TaskMerrow::followWithAura()
{
    qe::system::Play* plays = qe::system::Play::getInstance();
    // The root is null when there is no play system, no aura handle, or no root found for the
    // handle.
    qe::play::TaskPlayRoot* root = plays && aura ? plays->findRoot(aura) : nullptr;
    if (!root) return;
    Vector3 at(0.0f, 0.0f, 0.0f);
    // The origin transformed by the joint's frame gives the joint's world position, and the aura
    // sits kAuraDrop below it.
    at.transformCoord(followedFrame(*this, kAuraJoint));
    root->setPos(at - Vector3(0.0f, kAuraDrop, 0.0f));
}

void TaskMerrow::killAura()
{
    stopCarriedPlay(aura);
}

void TaskMerrow::clearParent()
{
    // The aura is stopped before the base clears her parent.
    killAura();
    ScriptEnemyHooksAs::clearParent();  // the gauge goes with her
}

void TaskMerrow::setEnableLifeBar(b32 on)
{
    // Only the weak reference is checked here, unlike the toad, which also checks that the gauge
    // is alive.
    TaskValueIndicator* bar = lifeIndicator.get();
    if (!bar) return;
    if (on) bar->flags |= qe::task::TaskBase::FlagRender;
    else bar->flags &= ~static_cast<qe::u32>(qe::task::TaskBase::FlagRender);
}

void TaskMerrow::addDamageStack(s32 amount)
{
    const qe::s64 sum = static_cast<qe::s64>(damageStack) + amount;
    // Unlike the toad's stack, this one is only clamped to the s32 range, so negative amounts can
    // leave it below 0.
    damageStack = static_cast<s32>(std::clamp<qe::s64>(sum, INT32_MIN, INT32_MAX));
}

void TaskMerrow::hideJoint(qe::task::Model& model, s32 jointNumber)
{
    constexpr f32 kHidden = 1.1920929e-7f;
    // A missing joint is left alone. The scale is shrunk to a tiny positive value rather than to
    // zero.
    if (qe::module::Joint* joint = model.findJoint(jointNumber)) joint->transform.scale = Vector3(kHidden, kHidden, kHidden);
}

f32 TaskMerrow::getShotAngle()
{
    TaskCharacter* player = currentPlayer();
    const Vector3 target = player ? *player->getPos() : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 from = *getPos();
    // This is the bearing from her to the player in degrees, measured from +Z toward +X. For
    // example, a player lying along +X from her gives 90. With no player the target is the world
    // origin.
    return std::atan2(target.x - from.x, target.z - from.z) * 57.295776f;
}

// Frame -1 is her own frame, with no joint.
Matrix TaskMerrow::worldMatrix() { return followedFrame(*this, -1); }

// ---------------------------------------------------------------- butterflies

void TaskMerrow::dressButterfly(TaskHomingButterfly& shot, s32 kind)
{
    if (kind < 3) {
        // Kinds 0..2 and the negative ones are a glow without a sprite.
        shot.playHandle = carryPlay(kButterflyPlay + kind, shot);
        return;
    }
    // Kinds 3 to 5 use the animated butterfly sprite, kinds 6 to 8 the bullet, and 9 and above the
    // big bullet, which also knocks down.
    shot.spriteColor = TaskHomingButterfly::colorOfKind(kind);
    if (kind < 6) {
        shot.spriteHandle = spriteHandles[SpriteButterfly];
        shot.spriteTiles.setup(4, 4, 6, 0.0001f, 1);
        return;
    }
    // Bullets show one fixed tile of their colour.
    shot.spriteHandle = spriteHandles[kind < 9 ? SpriteBullet : SpriteBigBullet];
    shot.spriteTiles.setup(2, 2, 3, 0.0001f, 1);
    // kind % 3 picks the fixed phase; for example, kind 7 gives phase 1 with no animation.
    shot.animPhase = static_cast<float>(kind % 3);
    shot.animRate = 0.0f;
    shot.animMinRate = 0.0f;
    if (kind >= 9) shot.hitRecord.down = true;
}

TaskHomingButterfly* TaskMerrow::shootButterfly(TaskHomingButterfly* shot, s32 kind, const Vector3& offset,
                                                const Vec4& motion, const Vector3& homing, const Vec4& look,
                                                const Vector3& shape, f32 lifeTime, f32 damage)
{
    aimAttackAtPlayer(*shot, *this, damage, lifeTime);
    // These overwrite the values aimAttackAtPlayer set.
    shot->hitRecord.activeWait = kShotWait;
    shot->hitRecord.hitSerial = true;
    Vector3 position = finiteOrZero(offset);
    // The offset is read in her own frame.
    shot->setPos(position.transformCoord(worldMatrix()));
    const Vector3 d = calcBulletVec(0.0f, finiteOrZero(shape.x) * kDegToRad);
    // The direction from calcBulletVec for the shape yaw is turned back into a yaw angle with
    // atan2(x, z).
    shot->setQuat(yawRotation(std::atan2(d.x, d.z)));
    shot->setCollisionSphere(finiteOrZero(shape.y));
    setMotion(*shot, motion);
    // The target may be null when there is no current player.
    shot->target.reset(currentPlayer());
    shot->turnRate = finiteOrZero(homing.x) * kDegToRad;
    shot->homingStart = finiteOrZero(homing.y);
    shot->homingEnd = finiteOrZero(homing.z);
    setLook(*shot, look);
    // Dressing comes last, so for bullets it overrides the phase and rates that setLook wrote.
    dressButterfly(*shot, kind);
    return shot;
}

TaskHomingButterfly* TaskMerrow::makeHoming(s32 kind, const Vector3& offset, const Vec4& motion,
                                            const Vector3& homing, const Vec4& look, const Vector3& shape,
                                            f32 lifeTime, f32 damage)
{
    auto* shot = new TaskHomingButterfly();
    if (!shot) return nullptr;  // the task heap refused
    // Whatever pushedAttack returns for the shot is what the maker, and then the script, receives.
    return pushedAttack(shootButterfly(shot, kind, offset, motion, homing, look, shape, lifeTime, damage));
}

void TaskMerrow::makeRadial(s32 type, s32 count, const Vec4& motion, f32 height, f32 startAngle, f32 radius,
                            f32 size, f32 damage)
{
    // Types 0 to 3 map to kinds 3, 4, 5 and 9. Any other type reports a failed check and uses kind
    // 0, a glow carried by play 150.
    static constexpr s32 kKindOfType[4] = {3, 4, 5, 9};
    s32 kind = 0;
    if (type >= 0 && type < 4) kind = kKindOfType[type];
    else QE_FAIL("default break");
    const s32 n = boundedCount(count);
    // Type 3 (the big bullet) gets no animation rates; the other types animate slowly.
    const Vec4 look{finiteOrZero(size), 0.0f, type == 3 ? 0.0f : 0.01f, type == 3 ? 0.0f : 0.1f};
    for (s32 i = 0; i < n; ++i) {
        // Shots are spaced evenly. For example, count 4 and startAngle 10 give 10, 100, 190 and
        // 280 degrees; each shot starts kRadialDistance from her at that angle and takes the angle
        // as its shape yaw.
        const float angle = finiteOrZero(startAngle) + static_cast<float>(i) * 360.0f / static_cast<float>(n);
        const float a = angle * kDegToRad;
        const Vector3 offset(kRadialDistance * std::sin(a), finiteOrZero(height), kRadialDistance * std::cos(a));
        auto* shot = new TaskHomingButterfly();
        // A failed allocation ends the burst; shots already made stay pushed.
        if (!shot) return;
        // The homing values (0, 100, 0) give a turn rate of 0, so radial shots never steer.
        shootButterfly(shot, kind, offset, motion, Vector3(0.0f, 100.0f, 0.0f), look, Vector3(angle, radius, 0.0f),
                       kRadialLifeTime, damage);
        // Only the butterfly types follow the player's altitude and lose cancelling; big bullets
        // do neither.
        if (type >= 0 && type < 3) followAltitude(*shot);
        pushedAttack(shot);
    }
}

void TaskMerrow::makeRing(s32 kind, const Vec4& centre, const Vec4& motion, const Vec4& ring, const Vec4& look,
                          const Vec4& shape, f32 lifeTime, f32 damage)
{
    Vector3 middle(finiteOrZero(centre.x), finiteOrZero(centre.y), finiteOrZero(centre.z));
    // A w of 0 means the centre is given in her frame; any other w leaves it in world coordinates.
    if (centre.w == 0.0f) middle.transformCoord(worldMatrix());
    const s32 n = ringCount(ring.x);
    // The turn is computed once and shared by the whole ring.
    const float turn = turnRingOntoPlayer(middle, ring, shape.x);
    for (s32 i = 0; i < n; ++i) {
        // Each butterfly waits longer than the one before. For example, motion.w 0.5 and shape.z
        // 0.2 give delays 0.5, 0.7 and 0.9. Its life and activation are both pushed back by that
        // delay.
        const float delay = finiteOrZero(motion.w) + static_cast<float>(i) * finiteOrZero(shape.z);
        auto* shot = new TaskRollingButterfly();
        if (!shot) return;
        aimAttackAtPlayer(*shot, *this, damage, delay + finiteOrZero(lifeTime));
        shot->hitRecord.hitSerial = true;
        shot->hitRecord.activeWait = delay + kShotWait;
        const Vector3 d = calcBulletVec(0.0f, finiteOrZero(shape.x) * kDegToRad);
        shot->setQuat(yawRotation(std::atan2(d.x, d.z)));
        shot->setCollisionSphere(finiteOrZero(shape.y));
        // The acceleration wait is replaced by the butterfly's own delay.
        setMotion(*shot, Vec4{motion.x, motion.y, motion.z, delay});
        // Never homes: its window starts after it has ended.
        shot->target.reset(currentPlayer());
        shot->turnRate = 0.0f;
        shot->homingEnd = 0.0f;
        shot->homingStart = 10.0f;
        shot->orbitCenter = middle;
        shot->orbitRadius = finiteOrZero(ring.y);
        shot->orbitAngleSpeed = finiteOrZero(ring.z) * kDegToRad;
        shot->orbitEnd = finiteOrZero(ring.w);
        // Orbit angles run the other way round to a yaw.
        shot->orbitAngle = finiteOrZero(shape.w) * kTwoPi * static_cast<float>(i) / static_cast<float>(n) - turn;
        shot->setPos(shot->orbitPoint());
        setLook(*shot, look);
        // Kinds above 2 are a glow on play 147 + kind; kinds 0 to 2 use the butterfly sprite
        // tinted by their kind.
        if (kind > 2) {
            shot->playHandle = carryPlay(kRingPlayBase + kind, *shot);
        } else {
            shot->spriteHandle = spriteHandles[SpriteButterfly];
            shot->spriteTiles.setup(4, 4, 6, 0.0001f, 1);
            shot->spriteColor = TaskHomingButterfly::colorOfKind(kind);
        }
        pushedAttack(shot);
    }
}

float TaskMerrow::turnRingOntoPlayer(const Vector3& centre, const Vec4& ring, f32 yawDegrees)
{
    // Her butterflies fly off along the lanes their circling leaves them on,
    // and those lanes lie the same way in the world every time: a player who
    // stays put may stand between them for ever. The ring is turned about its
    // centre until the lane of its first butterfly crosses the player.
    TaskCharacter* player = currentPlayer();
    if (!player) return 0.0f;
    const float radius = finiteOrZero(ring.y);
    // step is the orbit angle moved in one frame at the current frame time. For example, 3 degrees
    // per frame at 1/60 s is about 0.0524 rad.
    const float step = finiteOrZero(ring.z) * kDegToRad * getDeltaTime() * kFramesPerSecond;
    // This is the angle reached after orbiting for ring.w seconds, with frames counted the way the
    // shot counts them.
    const float last = step * static_cast<float>(framesBefore(finiteOrZero(ring.w), getDeltaTime()));
    // Positions are relative to the centre, with the angle measured from +X toward +Z.
    const auto onCircle = [radius](float a) { return Vector3(radius * std::cos(a), 0.0f, radius * std::sin(a)); };
    const Vector3 from = onCircle(last);
    // One that never circles flies off along its own yaw.
    const Vector3 lane = last != 0.0f ? from - onCircle(last - step)
                                      : calcBulletVec(0.0f, finiteOrZero(yawDegrees) * kDegToRad);
    // The offset to the player is taken from the ring's centre, so the returned turn is about that
    // centre.
    return turnLaneOnto(from, lane, *player->getPos() - centre);
}

float TaskMerrow::leadSwarmOntoPlayer(const TaskVelmorcho& first)
{
    // The swarm turns as it widens, so a butterfly sent off at the player's
    // bearing is past it when its orbit reaches them. The swarm leads by
    // that turn, so its first butterfly crosses where the player stands.
    TaskCharacter* player = currentPlayer();
    // With no player the swarm gets no lead.
    if (!player) return 0.0f;
    const Vector3 way = *player->getPos() - first.orbitCenter;
    // Only the horizontal distance is used; the height difference is ignored.
    return first.turnUntilOrbitReaches(std::hypot(way.x, way.z));
}

void TaskMerrow::makeVelmor(s32 count, f32 size, const Vec4& orbit, f32 startAngle, const Vec4& spin,
                            f32 lifeTime, f32 height, f32 damage)
{
    const s32 n = boundedCount(count);
    float lead = 0.0f;
    for (s32 i = 0; i < n; ++i) {
        auto* shot = new TaskVelmorcho();
        if (!shot) return;
        aimAttackAtPlayer(*shot, *this, damage, lifeTime);
        shot->hitRecord.activeWait = kShotWait;
        shot->hitRecord.hitSerial = true;
        shot->hitRecord.allowCancel = false;
        shot->setCollisionSphere(kVelmorHitRadius);
        // The centre is fixed at her position, raised by height, at the moment of the call.
        shot->orbitCenter = *getPos() + Vector3(0.0f, finiteOrZero(height), 0.0f);
        shot->orbitRadius = kVelmorRadius;
        shot->radiusSpeed = finiteOrZero(orbit.x);
        shot->radiusAccel = finiteOrZero(orbit.y);
        shot->radiusSpeedMax = finiteOrZero(orbit.z);
        shot->radiusAccelStart = finiteOrZero(orbit.w);
        // The same orbit values feed both the radius growth above and the forward motion.
        setMotion(*shot, orbit);
        shot->orbitAngleSpeed = finiteOrZero(spin.x) * kDegToRad;
        // The lead is taken from the first butterfly's orbit once and applied to every butterfly.
        if (i == 0) lead = leadSwarmOntoPlayer(*shot);
        shot->orbitAngle =
            (finiteOrZero(startAngle) + static_cast<float>(i) * 360.0f / static_cast<float>(n)) * kDegToRad - lead;
        shot->spinExtra[0] = spin.y;
        shot->spinExtra[1] = spin.z;
        shot->spinExtra[2] = spin.w;
        shot->spriteHandle = spriteHandles[SpriteButterfly];
        shot->spriteTiles.setup(4, 4, 6, 0.0001f, 1);
        shot->spriteColor = TaskHomingButterfly::kKindColors[0];
        setLook(*shot, Vec4{size, 0.0f, 0.02f, 0.3f});
        followAltitude(*shot);
        shot->setPos(shot->orbitPoint());
        pushedAttack(shot);
    }
}

// ---------------------------------------------------------------- lasers and the shock wave

void TaskMerrow::armLaser(TaskLaserHitback& laser, f32 damage, f32 lifeTime, f32 activeWait, f32 radius)
{
    // Her beams pass through the player, can not be cancelled and knock down.
    aimAttackAtPlayer(laser, *this, damage, lifeTime);
    // The hit fields below overwrite what aimAttackAtPlayer set.
    HitRecord& hit = laser.hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.eraseByChara = false;
    hit.allowCancel = false;
    hit.down = true;
    laser.radius = finiteOrZero(radius);
    // Every beam gets the same fixed push, whatever the script passes.
    laser.sidePush = kLaserHitBack;
}

TaskLaserRot* TaskMerrow::makeLaser(const Vector3& offset, f32 yaw, f32 turnRate, f32 lifeTime, f32 activeWait,
                                    f32 radius, f32 length, f32 damage)
{
    auto* laser = new TaskLaserRot();
    if (!laser) return nullptr;
    armLaser(*laser, damage, lifeTime, activeWait, radius);
    Vector3 position = finiteOrZero(offset);
    laser->setPos(position.transformCoord(worldMatrix()));
    // The yaw is taken relative to her facing.
    laser->setQuat(QUATERNION::Multiply(*getQuat(), yawRotation(finiteOrZero(yaw) * kDegToRad)).normalize());
    laser->length = finiteOrZero(length);
    laser->turnRate = finiteOrZero(turnRate) * kDegToRad;
    // The turn begins when the laser becomes active.
    laser->turnStart = laser->hitRecord.activeWait;
    return pushedAttack(laser);
}

TaskLaserVelmor* TaskMerrow::makeLaserH(s32 kind, f32 lifeTime, f32 releaseTime, f32 activeWait, f32 radius,
                                        const Vec4& sweep, f32 beamDistance, f32 damage)
{
    auto* laser = new TaskLaserVelmor();
    if (!laser) return nullptr;
    armLaser(*laser, damage, lifeTime, activeWait, radius);
    // The origin is fixed at the moment of the call, kLaserPivotHeight above her.
    laser->beamOrigin = *getPos() + Vector3(0.0f, kLaserPivotHeight, 0.0f);
    laser->length = TaskLaserVelmor::kBeamLength;
    laser->setQuat(QUATERNION::Multiply(*getQuat(), yawRotation(finiteOrZero(sweep.x) * kDegToRad)).normalize());
    laser->turnStart = finiteOrZero(sweep.y);
    laser->targetYaw = finiteOrZero(sweep.z) * kDegToRad;
    laser->turnRate = finiteOrZero(sweep.w);
    laser->beamDistance = finiteOrZero(beamDistance);
    laser->releaseTime = finiteOrZero(releaseTime);
    // The laser is placed beamDistance ahead of its origin along its starting yaw.
    laser->setPos(laser->beamOrigin + rotateVector(Vector3(0.0f, 0.0f, 1.0f), *laser->getQuat()) * laser->beamDistance);
    // Even kinds use play 168 and odd kinds 169; a negative odd kind gives -1, which means play
    // 167.
    laser->playHandle = carryPlay(kSweepPlay + kind % 2, *laser);
    return pushedAttack(laser);
}

// The unnamed s32 is never read.
TaskShockWave* TaskMerrow::makeShock(f32 damage, s32, f32 maxRadius, f32 radiusGrowth, f32 maxHeight, f32 lifeTime,
                                     f32 pushH, f32 pushV)
{
    auto* wave = new TaskShockWave(true, true);
    if (!wave) return nullptr;
    aimAttackAtPlayer(*wave, *this, damage, lifeTime);
    HitRecord& hit = wave->hitRecord;
    hit.hitSerial = true;
    hit.eraseByChara = false;
    hit.allowCancel = false;
    hit.down = true;
    hit.hitLimit = true;
    wave->setPos(*getPos());
    // The height grows by a fixed 10 per step up to maxHeight.
    wave->growFromPoint(radiusGrowth, maxRadius, 10.0f, maxHeight);
    wave->hitBackSide = finiteOrZero(pushH);
    wave->hitBackUp = finiteOrZero(pushV);
    return pushedAttack(wave);
}

// ---------------------------------------------------------------- script class

namespace {

using AttackRef = TaskRef<TaskAttackBase>;

// The makers that hand the script their attack give it as a "TaskAttackBase".
struct MerrowMethods {
    // The returned reference wraps whatever pointer makeHoming gave back.
    static AttackRef makeHoming(TaskMerrow& m, s32 kind, const Vector3& offset, const Vec4& motion,
                                const Vector3& homing, const Vec4& look, const Vector3& shape, f32 lifeTime,
                                f32 damage)
    {
        return AttackRef{m.makeHoming(kind, offset, motion, homing, look, shape, lifeTime, damage)};
    }
    static AttackRef makeLaser(TaskMerrow& m, const Vector3& offset, f32 yaw, f32 turnRate, f32 lifeTime,
                               f32 activeWait, f32 radius, f32 length, f32 damage)
    {
        return AttackRef{m.makeLaser(offset, yaw, turnRate, lifeTime, activeWait, radius, length, damage)};
    }
    // Unlike makeLaser, the shock wave is not handed back to the script.
    static void makeShock(TaskMerrow& m, f32 damage, s32 ignored, f32 maxRadius, f32 radiusGrowth, f32 maxHeight,
                          f32 lifeTime, f32 pushH, f32 pushV)
    {
        m.makeShock(damage, ignored, maxRadius, radiusGrowth, maxHeight, lifeTime, pushH, pushV);
    }
    static void makeLaserH(TaskMerrow& m, s32 kind, f32 lifeTime, f32 releaseTime, f32 activeWait, f32 radius,
                           const Vec4& sweep, f32 beamDistance, f32 damage)
    {
        m.makeLaserH(kind, lifeTime, releaseTime, activeWait, radius, sweep, beamDistance, damage);
    }
};

}  // namespace

template <>
void defineScriptClass<TaskMerrow>()
{
    SQClassDef<TaskMerrow> def(ScriptClassName<TaskMerrow>::value);
    // Merrow's script class is built on the plain script enemy, not on the multi-collision enemy.
    bindMethods<TaskMerrow, TaskScriptEnemy>(def);
    // makeRadial, makeRing and makeVelmor return nothing and are bound directly, with no wrapper.
    def.func(&TaskMerrow::getDamageStack, "getDamageStack")
        .func(&TaskMerrow::clearDamageStack, "clearDamageStack")
        .func(&TaskMerrow::addDamageStack, "addDamageStack")
        .func(&TaskMerrow::getShotAngle, "getShotAngle")
        .func(&TaskMerrow::makeRadial, "makeRadial")
        .func(&MerrowMethods::makeHoming, "makeHoming")
        .func(&TaskMerrow::makeRing, "makeRing")
        .func(&MerrowMethods::makeLaser, "makeLaser")
        .func(&MerrowMethods::makeShock, "makeShock")
        .func(&MerrowMethods::makeLaserH, "makeLaserH")
        .func(&TaskMerrow::makeVelmor, "makeVelmor");
}
