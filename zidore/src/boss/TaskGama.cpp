// The toad boss, its attack makers and its script class "TaskGama".
#include "TaskGama.h"

#include "ResScript.h"
#include "TaskEnemyMultiCollisionScript.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Degrees to radians (pi / 180), used for makeWater's yaw and spin.
constexpr f32 kDegToRad = 0.017453292f;
// The fixed thickness of every bash beam, handed to shapeBeam.
constexpr f32 kBashRadius = 50.0f;
// The fixed thickness of every water jet, handed to shapeBeam.
constexpr f32 kWaterRadius = 75.0f;
// The hit stop time and ratio that every drop wave is given.
constexpr f32 kDropHitStopTime = 0.16666667f;
constexpr f32 kDropHitStopRatio = 0.2f;

// A running sum that stays inside the 32-bit range.
s32 clampedSum(s32 sum, s32 amount)
{
    // The sum is widened to 64 bits first so that the addition itself cannot overflow. For
    // example, INT32_MAX plus 5 gives INT32_MAX, not a negative value.
    const std::int64_t total = static_cast<std::int64_t>(sum) + amount;
    return static_cast<s32>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
}

// Loads one resource of the boss; a missing file leaves the boss without it.
template <class Resource, class Apply>
void loadPart(const char* path, Apply&& apply)
{
    // A null resource skips the apply step, so a missing script, for example, leaves the boss
    // without AI while its model and motions still load.
    Resource* resource = qe::resource::loadFromRoot<Resource>(path);
    if (!resource) return;
    apply(resource);
    resource->release();  // the boss keeps its own reference
}

// A beam of fixed thickness lengthening from 1 by `lengthSpeed` per frame.
void shapeBeam(TaskLaserCollision& beam, f32 radius, f32 lengthMax, f32 lengthSpeed)
{
    // The beam starts at length 1 and grows by lengthSpeed each frame up to lengthMax. A NaN or
    // infinite speed or maximum is replaced by 0.
    beam.length = 1.0f;
    beam.lengthSpeed = finiteOrZero(lengthSpeed);
    beam.lengthMax = finiteOrZero(lengthMax);
    beam.radius = radius;
    // A radius speed of 0, with radiusMax equal to radius, keeps the thickness fixed while the
    // length grows.
    beam.radiusSpeed = 0.0f;
    beam.radiusMax = radius;
    // The collision cylinder starts with the same length of 1 as the beam.
    beam.setCollisionCylinder(radius, 1.0f);
    // Bash and water are active from their first frame and cannot be cancelled; a maker can still
    // override either field after this call.
    beam.hitRecord.activeWait = 0.0f;
    beam.hitRecord.allowCancel = false;
}

}  // namespace

TaskGama::TaskGama()
{
    loadPart<qe::resource::Model>(kModelPath, [this](qe::resource::Model* model) { setModel(model); });
    loadPart<qe::resource::MotionPack>(kMotionPackPath,
                                       [this](qe::resource::MotionPack* motions) { setMotionPack(motions); });
    loadPart<ResScript>(kScriptPath, [this](ResScript* script) {
        b32 attached = false;
        // attached receives whether the script was attached, and the constructor ignores it, so a
        // failed attach goes on without any report here.
        attachScript(attached, script);
    });
    // The gauge is set up last, after the model, motions and script have had their chance to load.
    initLifeBar();
}

void TaskGama::createCollision()
{
    auto* capsule = new qe::collision::Object();
    if (!capsule) {
        QE_FAIL("コリジョンの生成に失敗");
        return;
    }
    capsule->setCapsule(200.0f, 1.0f);
    collisionOffset = Vector3(0.0f, 200.5f, 0.0f);
    setCollision(capsule);
    capsule->release();  // the boss holds it now
    // Registration comes after setCollision, so the object registered is this capsule.
    registerCollision();
    // Other characters do not hold the giant back; the ground does.
    if (collision) collision->pushedByBackgroundOnly = 1;
}

void TaskGama::applyHit(const HitRecord& record)
{
    // The character's damage; the boss base's stack counts slashes only here.
    TaskEnemyMultiCollision::applyHit(record);
    // Only slashes (attack type 1) feed the counters; the base applyHit above has already applied
    // the damage of every hit, whatever its type.
    if (record.attackType != kCountedAttackType) return;
    damageStack = clampedSum(damageStack, record.damage);
    // A slash on the back feeds both counters. For example, a 30-point slash on sub-collision 0
    // adds 30 to damageStack and 30 to backDamage.
    if (getSubCollisionId(record.hitCollision) == kBackCollision) backDamage = clampedSum(backDamage, record.damage);
}

void TaskGama::setEnableLifeBar(b32 on)
{
    TaskValueIndicator* bar = getLifeIndicator();
    // A gauge that is missing or already dead leaves the call without effect.
    if (!bar || !bar->isAlive()) return;
    // Only the render flag changes; the gauge's other flags are kept.
    if (on) bar->flags |= qe::task::TaskBase::FlagRender;
    else bar->flags &= ~static_cast<qe::u32>(qe::task::TaskBase::FlagRender);
}

void TaskGama::addDamageStack(s32 amount)
{
    // A negative amount can lower the stack, but any result below 1 is stored as 0. For example, a
    // stack of 10 plus -25 gives -15, which is stored as 0.
    const s32 sum = clampedSum(damageStack, amount);
    damageStack = sum < 1 ? 0 : sum;
}

// ---------------------------------------------------------------- attack makers

TaskLaserCollision* TaskGama::makeBash(f32 lengthMax, f32 lengthSpeed, f32 lifeTime, f32 damage, f32 forward,
                                       f32 height, f32 pushUp, f32 pushForward)
{
    auto* beam = new TaskLaserCollision();
    if (!beam) return nullptr;
    // Aiming comes first; the shaping and hit fields below then overwrite what they need.
    aimAttackAtPlayer(*beam, *this, damage, lifeTime);
    shapeBeam(*beam, kBashRadius, lengthMax, lengthSpeed);
    beam->hitRecord.down = true;
    beam->followOwner = 1;
    // The offset is height up and forward ahead in the boss's frame; a non-finite value becomes 0.
    beam->offset = Vector3(0.0f, finiteOrZero(height), finiteOrZero(forward));
    beam->sidePush = Vector3(0.0f, finiteOrZero(pushUp), finiteOrZero(pushForward));
    // Where its first post-update puts it: at the offset in the boss's frame.
    beam->setTransform(*getTransform());
    // Frame -1 is the boss's own frame, the same frame makePunch falls back to for a missing
    // joint.
    Vector3 start = beam->offset;
    beam->setPos(start.transformCoord(followedFrame(*this, -1)));
    // When the push fails the caller gets null; the script wrappers drop the pointer either way.
    return pushAttack(beam) ? beam : nullptr;
}

TaskLaserCollision* TaskGama::makeWater(f32 lengthMax, f32 lengthSpeed, f32 distance, f32 height, f32 lifeTime,
                                        f32 damage, f32 yawDegrees, f32 spinDegrees)
{
    auto* jet = new TaskLaserCollision();
    if (!jet) return nullptr;
    aimAttackAtPlayer(*jet, *this, damage, lifeTime);
    shapeBeam(*jet, kWaterRadius, lengthMax, lengthSpeed);
    jet->hitRecord.eraseByChara = false;
    // With followOwner 0 the jet stays where it is placed below and does not ride with the boss.
    jet->followOwner = 0;
    jet->offset = Vector3(0.0f, 0.0f, 0.0f);
    jet->sidePush = Vector3(0.0f, 25.0f, 60.0f);
    // From a point ahead of the boss, turned from its facing by the yaw.
    jet->setTransform(*getTransform());
    // The facing is the boss's local +Z turned by its rotation. For example, distance 100 and
    // height 20 put the jet 100 ahead of the boss's position and 20 above it.
    const Vector3 facing = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()).makeNormalize();
    jet->setPos(*getPos() + facing * finiteOrZero(distance) + Vector3(0.0f, finiteOrZero(height), 0.0f));
    QUATERNION yaw;
    yaw.rotationAxis(qe::math::AXIS_Y, finiteOrZero(yawDegrees) * kDegToRad);
    // The yaw is multiplied after the boss's rotation, so the jet turns relative to where the boss
    // faces, not relative to the world axes.
    QUATERNION turned = QUATERNION::Multiply(*getQuat(), yaw);
    jet->setQuat(turned.normalize());
    // Spin is stored in radians, like the yaw.
    jet->spinSpeed = finiteOrZero(spinDegrees) * kDegToRad;
    if (qe::system::Play* plays = qe::system::Play::getInstance()) {
        // The water effect is attached only when the play system exists and returns a nonzero
        // handle; otherwise the jet is pushed without one.
        if (const qe::PlayHandle water = plays->start(kWaterPlay, Vector3(0.0f, 0.0f, 0.0f))) plays->attach(water, jet);
    }
    return pushAttack(jet) ? jet : nullptr;
}

TaskShockWave* TaskGama::makeDrop(f32 radiusMax, f32 radiusAdd, f32 heightMax, f32 heightAdd, f32 damage,
                                  f32 lifeTime, f32 push, f32 lift)
{
    auto* wave = new TaskShockWave(1, 0);
    if (!wave) return nullptr;
    aimAttackAtPlayer(*wave, *this, damage, lifeTime);
    // The arguments go in as radius growth, radius limit, height growth, height limit, which is a
    // different order from makeDrop's own parameters.
    wave->growFromPoint(radiusAdd, radiusMax, heightAdd, heightMax);
    wave->hitBackSide = finiteOrZero(push);
    wave->hitBackUp = finiteOrZero(lift);
    HitRecord& hit = wave->hitRecord;
    // Every drop wave gets the same fixed hit stop time and ratio, whatever the script passes.
    hit.hitStopTime = kDropHitStopTime;
    hit.hitStopRatio = kDropHitStopRatio;
    hit.allowCancel = false;
    hit.down = true;
    // The wave is centred on the boss's position at the moment of the call.
    wave->setPos(*getPos());
    return pushAttack(wave) ? wave : nullptr;
}

TaskAttackFollowing* TaskGama::makePunch(s32 joint, const Vector3& offset, f32 radius, f32 lifeTime, f32 damage,
                                         f32 hitBackPower, f32 hitBackUp, f32 activeWait)
{
    auto* punch = new TaskAttackFollowing();
    if (!punch) return nullptr;
    aimAttackAtPlayer(*punch, *this, damage, lifeTime);
    // A joint the skeleton lacks (or a negative one) carries it in the boss's own frame.
    punch->joint = joint;
    // Each component is checked separately, so one bad component does not zero the other two.
    punch->offset = Vector3(finiteOrZero(offset.x), finiteOrZero(offset.y), finiteOrZero(offset.z));
    punch->hitBackPower = finiteOrZero(hitBackPower);
    punch->hitBackUp = finiteOrZero(hitBackUp);
    punch->setCollisionSphere(radius);
    HitRecord& hit = punch->hitRecord;
    hit.activeWait = finiteOrZero(activeWait);
    hit.allowCancel = false;
    hit.down = true;
    Vector3 start = punch->offset;
    // The start point uses the same frame that the punch will follow, so it begins at the joint
    // plus the offset.
    punch->setPos(start.transformCoord(followedFrame(*this, joint)));
    return pushAttack(punch) ? punch : nullptr;
}

// ---------------------------------------------------------------- script class

template <>
struct ScriptClassName<TaskGama> {
    static constexpr const char* value = "TaskGama";
};

namespace gamaScript {

// The makers return nothing to the script.
struct Makers {
    // The attack pointer is discarded, so a script cannot tell whether the push succeeded.
    static void makeBash(TaskGama& g, f32 lengthMax, f32 lengthSpeed, f32 lifeTime, f32 damage, f32 forward,
                         f32 height, f32 pushUp, f32 pushForward)
    {
        g.makeBash(lengthMax, lengthSpeed, lifeTime, damage, forward, height, pushUp, pushForward);
    }
    static void makeWater(TaskGama& g, f32 lengthMax, f32 lengthSpeed, f32 distance, f32 height, f32 lifeTime,
                          f32 damage, f32 yaw, f32 spin)
    {
        g.makeWater(lengthMax, lengthSpeed, distance, height, lifeTime, damage, yaw, spin);
    }
    static void makeDrop(TaskGama& g, f32 radiusMax, f32 radiusAdd, f32 heightMax, f32 heightAdd, f32 damage,
                         f32 lifeTime, f32 push, f32 lift)
    {
        g.makeDrop(radiusMax, radiusAdd, heightMax, heightAdd, damage, lifeTime, push, lift);
    }
    static void makePunch(TaskGama& g, s32 joint, const script::Vec3& offset, f32 radius, f32 lifeTime, f32 damage,
                          f32 hitBackPower, f32 hitBackUp, f32 activeWait)
    {
        g.makePunch(joint, offset, radius, lifeTime, damage, hitBackPower, hitBackUp, activeWait);
    }
    static void setEnableLifeBar(TaskGama& g, bool on) { g.setEnableLifeBar(on ? 1 : 0); }
};

}  // namespace gamaScript

template <>
void defineScriptClass<TaskGama>()
{
    SQClassDef<TaskGama> def(ScriptClassName<TaskGama>::value);
    // The enemy base's methods come first, and the toad's own calls are added to them.
    MethodList<TaskEnemyMultiCollision>::bind(def);
    using M = gamaScript::Makers;
    def.func(&M::makeBash, "makeBash")
        .func(&M::makeWater, "makeWater")
        .func(&M::makeDrop, "makeDrop")
        .func(&M::makePunch, "makePunch")
        .func(&TaskGama::getBackDamage, "getBackDamage")
        .func(&TaskGama::clearBackDamage, "clearBackDamage")
        .func(&TaskGama::getDamageStack, "getDamageStack")
        .func(&TaskGama::clearDamageStack, "clearDamageStack")
        .func(&TaskGama::addDamageStack, "addDamageStack")
        .func(&M::setEnableLifeBar, "setEnableLifeBar");
}
