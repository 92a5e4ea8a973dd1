/*
 * Gives stage gimmicks their collision capsules, switches them on and off by distance, and builds
 * the mechanical arm's attack. Each late update compares a gimmick's squared distance to the
 * player with activateDistance, and update, drawing and collision change only when the on/off
 * state flips. Every capsule gets kCollisionPriority, so characters cannot push it. TaskRoboArm
 * forces its attack's numbers finite and places the attack at an offset carried through its world
 * matrix. TaskArmAttack then works out its knockback from the arm's facing at each character hit.
 */
#include "TaskGimmick.h"
#include "TaskAttackArea.h"

#include "SysCharacter.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "sysCollision.h"

#include <algorithm>
#include <cmath>

using qe::f32;
using qe::s32;
using qe::math::Vector3;

namespace {

constexpr s32 kArmAttackPlay = 1402;
constexpr s32 kArmHitPlay = 2;
// The TaskTourou capsule: a straight part of 260 and a radius of 20 stand 260 + 2 × 20 = 300 tall.
// The collisionOffset y of 150 then puts its centre at mid-height, the same rule
// makeCylinderCollision uses.
constexpr f32 kTourouRadius = 20.0f;
constexpr f32 kTourouStraight = 260.0f;
// A capsule needs some straight part; a height under twice the radius gets
// this much rather than a negative length.
constexpr f32 kMinStraightLength = 0.01f;

// False for NaN, infinities, zero and negatives.
bool isPositiveSize(f32 value) { return std::isfinite(value) && value > 0.0f; }

// A new collision object with a capsule, given to the gimmick and registered.
void giveCapsule(TaskGimmick& gimmick, f32 radius, f32 straight)
{
    auto* capsule = new qe::collision::Object();
    if (!capsule) {
        QE_FAIL("コリジョンの生成に失敗");
        return;
    }
    capsule->setCapsule(radius, straight);
    gimmick.setCollision(capsule);
    capsule->release();  // the gimmick holds it now
    gimmick.registerCollision();
}

}  // namespace

// ---------------------------------------------------------------- TaskGimmick

void TaskGimmick::lateUpdate()
{
    // This runs even while the gimmick is off, since its late update keeps going. Without a player
    // the state is left as it is.
    if (activateByDistance) {
        if (TaskCharacter* player = currentPlayer()) switchOnByDistance(*player->getPos());
    }
    TaskCharacter::lateUpdate();
}

void TaskGimmick::switchOnByDistance(const Vector3& playerPos)
{
    // Squared values avoid a square root. At exactly 4000 apart, 16,000,000 meets 4000² =
    // 16,000,000, and the gimmick stays on because the bound is inclusive.
    const Vector3 d = playerPos - *getPos();
    const f32 squared = d.x * d.x + d.y * d.y + d.z * d.z;
    setActivated(squared <= activateDistance * activateDistance);
}

void TaskGimmick::setActivated(bool on)
{
    // Nothing happens unless the state changes, so the collision is registered or taken out only
    // on a transition.
    if (on == (activated != 0)) return;
    if (on) {
        flags |= FlagUpdate | FlagRender;
        registerCollision();
    } else {
        flags &= ~static_cast<qe::u32>(FlagUpdate | FlagRender);
        leaveCollisionWorld();
    }
    activated = on ? 1 : 0;
}

void TaskGimmick::leaveCollisionWorld()
{
    // This acts only while the collision names this task as owner. Zeroing the owner makes a
    // second call return at once.
    if (!collision || collision->owner != getID()) return;
    if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
    collision->owner = 0;
}

void TaskGimmick::createCollision()
{
    TaskCharacter::createCollision();
    // -2 is above the characters' 0, so characters cannot push a gimmick.
    if (collision) collision->pushPriority = kCollisionPriority;
}

void TaskGimmick::makeCylinderCollision(f32 height, f32 radius)
{
    // A capsule of a size that means nothing would reach the collision world
    // as a broken shape: refused, the collision stays as it is.
    if (!isPositiveSize(radius) || !std::isfinite(height)) {
        QE_FAIL("makeCylinderCollision: 不正なサイズ (高さ %g, 半径 %g)", height, radius);
        return;
    }
    // Height 100 with radius 20 gives a straight part of 60 and an offset of 50. Height 30 with
    // radius 20 would give -10, so it gets 0.01 and the capsule stands about 40 tall, not 30.
    const f32 straight = std::max(height - 2.0f * radius, kMinStraightLength);
    if (collision) {
        collision->setCapsule(radius, straight);
    } else {
        giveCapsule(*this, radius, straight);
    }
    collisionOffset = Vector3(0.0f, height * 0.5f, 0.0f);
    // Needed on the new-capsule path, since giveCapsule sets no priority.
    if (collision) collision->pushPriority = kCollisionPriority;
}

// ---------------------------------------------------------------- TaskTourou

void TaskTourou::createCollision()
{
    giveCapsule(*this, kTourouRadius, kTourouStraight);
    collisionOffset = Vector3(0.0f, 150.0f, 0.0f);
    if (collision) collision->pushPriority = kCollisionPriority;
}

// ---------------------------------------------------------------- TaskRoboArm

TaskRoboArm::TaskRoboArm()
{
    invincible = 1;
    gravityEnabled = 0;
}

TaskShockWave* TaskRoboArm::makeAttack(const Vector3& offset, float radiusMax, float heightMax, float activeWait,
                                       float lifeTime, float hitBackSide, float hitBackUp, float damage)
{
    auto* attack = new TaskArmAttack();
    attack->radius = 1.0f;
    attack->radiusFactor = 1.0f;
    attack->radiusAdd = 30.0f;
    // finiteOrZero turns a non-finite maximum, time, knockback or offset into zero rather than
    // refusing the attack.
    attack->radiusMax = finiteOrZero(radiusMax);
    attack->height = 1.0f;
    attack->heightFactor = 1.0f;
    attack->heightAdd = 30.0f;
    attack->heightMax = finiteOrZero(heightMax);
    attack->hitBackSide = finiteOrZero(hitBackSide);
    attack->hitBackUp = finiteOrZero(hitBackUp);

    HitRecord& record = attack->hitRecord;
    record.activeWait = finiteOrZero(activeWait);
    record.lifeTime = finiteOrZero(lifeTime);
    record.damage = truncatedDamage(damage);
    record.groupTarget = GroupPlayer;
    record.owner.reset(this);
    record.eraseByChara = false;
    record.down = true;
    record.hitLimit = true;
    record.hitSerial = true;
    attack->drawCollision = 1;

    // Each offset component is made finite, then the whole point is carried through the arm's
    // world matrix into world space.
    qe::math::Matrix world;
    computeWorldMatrix(world);
    Vector3 position(finiteOrZero(offset.x), finiteOrZero(offset.y), finiteOrZero(offset.z));
    position.transformCoord(world);
    attack->setPos(position);
    // When the attack is not accepted, nullptr is returned and no effect plays.
    if (!pushAttack(attack)) return nullptr;
    startPlayAt(kArmAttackPlay, position);
    return attack;
}

// ---------------------------------------------------------------- TaskArmAttack

void TaskArmAttack::onHit(qe::task::Locater* other, qe::b32 isCharacter, const Vector3* point)
{
    // Only character hits with a target are handled. Without an owner arm, hitBack keeps its last
    // value.
    if (!isCharacter || !other) return;
    TaskCharacter* arm = getOwner();
    if (!arm) return;
    qe::math::Matrix world;
    arm->computeWorldMatrix(world);
    Vector3 facing(0.0f, 0.0f, 1.0f);
    // TransformNormal turns the arm's local +Z without translating it. An arm facing +X with
    // hitBackSide 10 and hitBackUp 5 gives a hitBack of (10, 5, 0).
    d3dx::D3DXVec3TransformNormal(&facing, &facing, &world);
    hitRecord.hitBack = Vector3(facing.x * hitBackSide, hitBackUp, facing.z * hitBackSide);
    if (point) startPlayAt(kArmHitPlay, *point);
}

// ---------------------------------------------------------------- script classes

template <>
void defineScriptClass<TaskGimmick>()
{
    SQClassDef<TaskGimmick> def(ScriptClassName<TaskGimmick>::value);
    MethodList<TaskGimmick>::bind(def);
}

template <>
void defineScriptClass<TaskRoboArm>()
{
    SQClassDef<TaskRoboArm> def(ScriptClassName<TaskRoboArm>::value);
    MethodList<TaskRoboArm>::bind(def);
}
