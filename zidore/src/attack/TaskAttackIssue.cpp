/*
 * Turns script attack records into attacks on the task list and runs the four found kinds. Each
 * issue call checks the record's kind, builds the attack through constructFound, places it from
 * the owner's frame and pushes it. constructFound gives the attack its cleaned hit parameters, its
 * collision from the collision record, its carried play and its sprite. Each frame a found attack
 * ages and advances its sprite tile in update, then in postUpdate grows its collision at the
 * record's rates and places it at its offsets. On a hit it spawns effects, sets its knock-back and
 * may issue a plain sub-attack where it struck; the finiteOrZero and allFinite overloads check and
 * clean the records field by field.
 */
#include "TaskAttackIssue.h"

#include "qeCollision.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "qeScreen.h"

#include <algorithm>
#include <cmath>

using qe::b32;
using qe::s32;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Turns deltas into frame counts: a delta of 1/30 s is 2 frames.
constexpr float kFramesPerSecond = 60.0f;
constexpr float kDegToRad = 0.017453292f;
constexpr const char* kWrongKind =
    "攻撃発行のタイプが異なります。スクリプト発行関数とパラメータの型を見直して下さい";

bool isKind(const AttackDescription& record, s32 kind)
{
    // A record of another kind is reported and refused, so the makers return null before they
    // allocate anything.
    if (record.recordKind == kind) return true;
    QE_FAIL("%s", kWrongKind);
    return false;
}

// A finite value, or the fallback; a NaN from a script never reaches a position.
float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

QUATERNION turnAboutY(float degrees)
{
    QUATERNION q;
    q.rotationY(finiteOr(degrees, 0.0f));
    return q;
}

QUATERNION turnAboutX(float degrees)
{
    QUATERNION q;
    q.rotationX(finiteOr(degrees, 0.0f));
    return q;
}

Matrix ownerMatrix(TaskCharacter* owner, const QUATERNION& extraTurn)
{
    // The owner's scale and position, with extraTurn applied before the owner's rotation; with no
    // owner, the turn alone at the origin.
    if (!owner) return qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), extraTurn, Vector3(0.0f, 0.0f, 0.0f));
    const qe::math::Transform& t = *owner->getTransform();
    return qe::math::composeMatrix(t.scale, QUATERNION::Multiply(extraTurn, t.rotation), t.translation);
}

// The head's fields up to hitBackground are the hit record's parameters.
void copyHitParameters(const AttackCommon& head, HitRecord& hit)
{
    hit.groupTarget = head.groupTarget;
    hit.attackType = head.attackType;
    hit.damage = head.damage;
    hit.lifeTime = head.lifeTime;
    hit.activeWait = head.activeWait;
    hit.cancelTarget = head.cancelTarget;
    hit.hitStopTime = head.hitStopTime;
    hit.hitStopRatio = head.hitStopRatio;
    hit.hitCountMax = head.hitCountMax;
    hit.needOwner = head.needOwner;
    hit.damageSelf = head.damageSelf;
    hit.hitSerial = head.hitSerial;
    hit.eraseByChara = head.eraseByChara;
    hit.allowCancel = head.allowCancel;
    hit.down = head.down;
    hit.hitLimit = head.hitLimit;
    hit.hitBackground = head.hitBackground;
}

// The common construction of the four kinds; the caller pushes the attack.
template <class T>
T* constructFound(const AttackDescription& record, const AttackCollision& collisionRecord, TaskCharacter* owner)
{
    T* attack = new T();
    if (!attack) return nullptr;
    copyHitParameters(record, attack->hitRecord);
    HitRecord& hit = attack->hitRecord;
    // Times and ratios from scripts are cleaned here: NaN times become 0 and a negative hit stop
    // becomes 0. The ratio is held in 0..1 and a NaN ratio gives 1, so 1.5 becomes 1.
    hit.lifeTime = finiteOr(hit.lifeTime, 0.0f);
    hit.activeWait = finiteOr(hit.activeWait, 0.0f);
    hit.hitStopTime = std::max(finiteOr(hit.hitStopTime, 0.0f), 0.0f);
    hit.hitStopRatio = std::clamp(finiteOr(hit.hitStopRatio, 1.0f), 0.0f, 1.0f);
    hit.owner.reset(owner);
    // The collision record is copied into collisionDesc, which growCollision later changes in
    // place.
    attack->buildCollision(collisionRecord);
    attack->collisionDesc = collisionRecord;
    attack->drawCollision = 1;
    // A carried play starts only for a number of 0 or more and only when the play system exists;
    // it is attached so it follows the attack.
    if (record.effectNumber >= 0) {
        if (qe::system::Play* plays = qe::system::Play::getInstance()) {
            attack->playHandle = plays->start(record.effectNumber, Vector3(0.0f, 0.0f, 0.0f));
            if (attack->playHandle) plays->attach(attack->playHandle, attack);
        }
    }
    attack->hitBackPower = record.hitBack;
    attack->hitEffectType = record.hitEffectType;
    attack->hitEffectNumber = record.hitEffectNumber;
    // A sprite handle of 0 leaves the attack's own sprite and tile as they were.
    if (record.spriteHandle != 0) {
        attack->spriteHandle = record.spriteHandle;
        attack->tile = record.tile;
    }
    return attack;
}

}  // namespace

// ---------------------------------------------------------------- finite records

namespace {

void clean(float& value) { value = finiteOrZero(value); }
void clean(Vector3& value) { value = finiteOrZero(value); }

bool tileFinite(const SpriteTile& t)
{
    return allFinite(t.tileCurrent) && allFinite(t.tileSpeed) && allFinite(t.radius) && allFinite(t.width) &&
           allFinite(t.rot) && allFinite(t.rotSpeed) && allFinite(t.fadeIn) && allFinite(t.fadeOut);
}

void clean(SpriteTile& t)
{
    // Every float that tileFinite checks is set to zero when it is not finite.
    for (float* value : {&t.tileCurrent, &t.tileSpeed, &t.radius, &t.width, &t.rot, &t.rotSpeed}) clean(*value);
    clean(t.fadeIn);
    clean(t.fadeOut);
}

bool headFinite(const AttackCommon& head)
{
    // Only these float fields of the head are checked; its flags and integers are not.
    return allFinite(head.lifeTime) && allFinite(head.activeWait) && allFinite(head.hitStopTime) &&
           allFinite(head.hitStopRatio) && allFinite(head.hitBack) && tileFinite(head.tile);
}

void clean(AttackCommon& head)
{
    for (float* value : {&head.lifeTime, &head.activeWait, &head.hitStopTime, &head.hitStopRatio}) clean(*value);
    clean(head.hitBack);
    clean(head.tile);
}

}  // namespace

bool allFinite(const AttackCollision& r)
{
    // A collision record counts as finite only when all of its vectors and updateWait are finite.
    return allFinite(r.size) && allFinite(r.localOffset) && allFinite(r.worldOffset) && allFinite(r.updateWait) &&
           allFinite(r.sizeAdd) && allFinite(r.sizeMax);
}

bool allFinite(const AttackPlain& r) { return headFinite(r) && allFinite(r.pos); }

bool allFinite(const AttackSlash& r) { return headFinite(r) && allFinite(r.syncTime); }

bool allFinite(const AttackForward& r)
{
    return headFinite(r) && allFinite(r.rotY) && allFinite(r.speed) && allFinite(r.waitMove) && allFinite(r.center) &&
           allFinite(r.accelWait) && allFinite(r.accel) && allFinite(r.speedLimit);
}

bool allFinite(const AttackBomb& r)
{
    return headFinite(r) && allFinite(r.rotY) && allFinite(r.rotX) && allFinite(r.speed) && allFinite(r.gravity) &&
           allFinite(r.center);
}

AttackCollision finiteOrZero(AttackCollision r)
{
    // Records are taken by value and returned cleaned, so the caller's copy is not changed.
    for (Vector3* value : {&r.size, &r.localOffset, &r.worldOffset, &r.sizeAdd, &r.sizeMax}) clean(*value);
    clean(r.updateWait);
    return r;
}

AttackPlain finiteOrZero(AttackPlain r)
{
    // The head is cleaned through its AttackCommon base, then the fields of the plain kind are
    // cleaned.
    clean(static_cast<AttackCommon&>(r));
    clean(r.pos);
    return r;
}

AttackSlash finiteOrZero(AttackSlash r)
{
    clean(static_cast<AttackCommon&>(r));
    clean(r.syncTime);
    return r;
}

AttackForward finiteOrZero(AttackForward r)
{
    clean(static_cast<AttackCommon&>(r));
    for (float* value : {&r.rotY, &r.speed, &r.waitMove, &r.accelWait, &r.accel, &r.speedLimit}) clean(*value);
    clean(r.center);
    return r;
}

AttackBomb finiteOrZero(AttackBomb r)
{
    clean(static_cast<AttackCommon&>(r));
    for (float* value : {&r.rotY, &r.rotX, &r.speed, &r.gravity}) clean(*value);
    clean(r.center);
    return r;
}

// ---------------------------------------------------------------- issue operations

TaskAttackFound* createPlainAttack(const AttackPlain& record, const AttackCollision& collision, TaskCharacter* owner)
{
    // A wrong kind or a refused push gives null.
    if (!isKind(record, AttackDescription::KindPlain)) return nullptr;
    TaskAttackFound* attack = constructFound<TaskAttackFound>(record, collision, owner);
    return pushAttack(attack) ? attack : nullptr;
}

TaskAttackAttach* createSlashAttack(const AttackSlash& record, const AttackCollision& collision, TaskCharacter* owner)
{
    if (!isKind(record, AttackDescription::KindSlash)) return nullptr;
    TaskAttackAttach* attack = constructFound<TaskAttackAttach>(record, collision, owner);
    return pushAttack(attack) ? attack : nullptr;
}

TaskAttackDirection* launchForwardAttack(const AttackForward& record, TaskCharacter* owner,
                                         const AttackCollision& collision)
{
    if (!isKind(record, AttackDescription::KindForward)) return nullptr;
    TaskAttackDirection* attack = constructFound<TaskAttackDirection>(record, collision, owner);
    if (!attack) return nullptr;
    // The direction is +z turned first by rotY, then by the owner's rotation, and the attack keeps
    // only its heading. atan2 gives radians, which are turned back into degrees for turnAboutY.
    const QUATERNION turn = turnAboutY(record.rotY);
    const QUATERNION ownerTurn = owner ? *owner->getQuat() : QUATERNION();
    Vector3 d = rotateVector(rotateVector(Vector3(0.0f, 0.0f, 1.0f), turn), ownerTurn);
    d.normalize();
    attack->setQuat(turnAboutY(std::atan2(d.x, d.z) / kDegToRad));
    // A negative or NaN speed becomes 0.
    attack->speed = std::max(finiteOr(record.speed, 0.0f), 0.0f);
    // The center is placed in the owner's frame turned by rotY as well, so the start point swings
    // with the launch angle: center (0, 0, 100) with rotY 0 starts 100 ahead of the owner.
    Vector3 start = record.center;
    start.transformCoord(ownerMatrix(owner, turn));
    attack->setPos(start);
    attack->waitMove = finiteOr(record.waitMove, 0.0f);
    attack->directHitback = record.directHitback;
    attack->accelWait = finiteOr(record.accelWait, 0.0f);
    attack->accel = finiteOr(record.accel, 0.0f);
    attack->speedLimit = finiteOr(record.speedLimit, 0.0f);
    return pushAttack(attack) ? attack : nullptr;
}

TaskAttackBomb* launchBombAttack(const AttackBomb& record, TaskCharacter* owner, const AttackCollision& collision)
{
    if (!isKind(record, AttackDescription::KindBomb)) return nullptr;
    TaskAttackBomb* attack = constructFound<TaskAttackBomb>(record, collision, owner);
    if (!attack) return nullptr;
    const QUATERNION ownerTurn = owner ? *owner->getQuat() : QUATERNION();
    // The launch direction is a pitch of −rotX about X, then a yaw of rotY, then the owner's
    // rotation. Unlike the forward kind, the center is placed in the owner's frame without rotY.
    const Vector3 pitched = rotateVector(Vector3(0.0f, 0.0f, 1.0f), turnAboutX(-record.rotX));
    Vector3 d = rotateVector(rotateVector(pitched, turnAboutY(record.rotY)), ownerTurn);
    d.normalize();
    Vector3 start = record.center;
    start.transformCoord(ownerMatrix(owner, QUATERNION()));
    attack->setPos(start);
    // The velocity is that direction times the speed, with a negative or NaN speed counting as 0;
    // gravity then bends the path in update.
    attack->velocity = d * std::max(finiteOr(record.speed, 0.0f), 0.0f);
    attack->gravity = finiteOr(record.gravity, 0.0f);
    attack->eraseByWall = record.eraseByWall;
    return pushAttack(attack) ? attack : nullptr;
}

// ---------------------------------------------------------------- TaskAttackFound

TaskAttackFound::~TaskAttackFound()
{
    // Drops this attack's reference to the sub-attack record.
    if (subAttack) subAttack->release();
}

bool TaskAttackFound::buildCollision(const AttackCollision& record)
{
    // The first call makes the shape and later calls reshape it. A sphere takes size.x as its
    // radius, a cylinder takes size.x and size.y as radius and half height, and a box takes the
    // whole size as half extents.
    switch (record.type) {
    case qe::collision::ShapeSphere:
        if (collision) reshapeSphere(record.size.x);
        else setCollisionSphere(record.size.x);
        return true;
    case qe::collision::ShapeCylinder:
        if (collision) reshapeCylinder(record.size.x, record.size.y);
        else setCollisionCylinder(record.size.x, record.size.y);
        return true;
    case qe::collision::ShapeBox:
        if (collision) reshapeBox(record.size);
        else setCollisionBox(record.size);
        return true;
    default:
        // An unknown type is reported once per attack and builds nothing; the caller is told by
        // false.
        if (!collisionTypeReported_) QE_FAIL("未検証のコリジョンタイプ");
        collisionTypeReported_ = true;
        return false;
    }
}

float TaskAttackFound::computeFade() const
{
    const float elapsed = hitRecord.elapsed;
    // Each ramp runs from 0 to 1 and the smaller one wins. fadeIn 0.5 at elapsed 0.25 gives 0.5;
    // lifeTime 3 with fadeOut 1 at elapsed 2.5 also gives 0.5. A ramp time of kEpsilon or less
    // leaves that side at 1.
    const float fadeIn = tile.fadeIn > kEpsilon ? std::clamp(elapsed / tile.fadeIn, 0.0f, 1.0f) : 1.0f;
    const float fadeOut =
        tile.fadeOut > kEpsilon ? std::clamp((hitRecord.lifeTime - elapsed) / tile.fadeOut, 0.0f, 1.0f) : 1.0f;
    return std::min(fadeIn, fadeOut);
}

void TaskAttackFound::update()
{
    TaskAttackBase::update();
    // Tile and rotation advance by their per-frame speeds times the 60 Hz frame count, after the
    // base update has aged the attack, so the fade uses the new elapsed time.
    const float frames = getDeltaTime() * kFramesPerSecond;
    tile.tileCurrent += frames * finiteOr(tile.tileSpeed, 0.0f);
    tile.rot += frames * finiteOr(tile.rotSpeed, 0.0f);
    fade = computeFade();
}

void TaskAttackFound::growCollision()
{
    AttackCollision& desc = collisionDesc;
    // Growth waits for updateSize and for updateWait to pass. The shape takes the size reached by
    // the last frame before the growth below is applied.
    if (!desc.updateSize || hitRecord.elapsed < desc.updateWait) return;
    if (collision) buildCollision(desc);
    const float frames = getDeltaTime() * kFramesPerSecond;
    float* size[3] = {&desc.size.x, &desc.size.y, &desc.size.z};
    const float add[3] = {desc.sizeAdd.x, desc.sizeAdd.y, desc.sizeAdd.z};
    const float limit[3] = {desc.sizeMax.x, desc.sizeMax.y, desc.sizeMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis grows by sizeAdd per 60 Hz frame up to sizeMax, or up to kSizeLimit when that
        // limit is not finite: size 10 with add 2 at 30 fps gives 14.
        const float grown = *size[axis] + frames * finiteOr(add[axis], 0.0f);
        *size[axis] = std::min(grown, finiteOr(limit[axis], kSizeLimit));
    }
}

void TaskAttackFound::placeCollision()
{
    if (!collision) return;
    Vector3 position = *getPos();
    // Without an offset or a parent the attack's own position is the place.
    if (parent || collisionDesc.localOffset != Vector3(0.0f, 0.0f, 0.0f)) {
        Matrix world;
        // The world matrix carries the parent, so localOffset turns and moves with it; worldOffset
        // is then added without turning.
        computeWorldMatrix(world);
        position = collisionDesc.localOffset;
        position.transformCoord(world);
    }
    collision->setPosition(position + collisionDesc.worldOffset);
    if (collisionDesc.syncRotation) collision->setRotation(*getQuat());
}

void TaskAttackFound::postUpdate()
{
    // The shape is rebuilt before placeCollision moves it.
    growCollision();
    placeCollision();
}

void TaskAttackFound::renderSprite()
{
    // Bits 8 to 11 of the handle hold the sprite format: 0 draws a point sprite and 1 a direction
    // sprite. Any other format is reported once and skipped.
    const s32 format = static_cast<s32>((spriteHandle >> 8) & 0xF);
    if (format != 0 && format != 1) {
        if (!spriteFormatReported_) QE_FAIL("未対応のスプライトフォーマット");
        spriteFormatReported_ = true;
        return;
    }
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen) return;
    const s32 divU = std::max(tile.divU, 1);
    const s32 divV = std::max(tile.divV, 1);
    // A tileCount below 1 uses every cell of the grid, and a larger one is capped by the grid: a 2
    // by 2 grid with a count of 0 gives 4 cells.
    const s32 count = tile.tileCount < 1 ? divU * divV : std::min(tile.tileCount, divU * divV);
    s32 image = std::isfinite(tile.tileCurrent) ? static_cast<s32>(std::clamp(tile.tileCurrent, 0.0f, 1.0e9f)) : 0;
    // Looping wraps the index, otherwise the last tile holds. tileCurrent 5.7 becomes 5, which
    // gives tile 1 when looping and tile 3 otherwise.
    image = tile.tileLoop ? image % count : std::min(image, count - 1);
    qe::ColorFloat colour = tile.color;
    colour.a *= fade;
    const float cellU = 1.0f / static_cast<float>(divU);
    const float cellV = 1.0f / static_cast<float>(divV);
    // Tiles run row by row: tile 3 of a 2-wide grid is column 1, row 1, at offset (0.5, 0.5).
    const float offsetU = static_cast<float>(image % divU) * cellU;
    const float offsetV = static_cast<float>(image / divU) * cellV;
    const qe::screen::GraphHandle handle = static_cast<qe::screen::GraphHandle>(spriteHandle);
    if (format == 0) {
        qe::render::effect::SpritePointElement sprite;
        sprite.color = colour;
        sprite.uvOffset[0] = offsetU;
        sprite.uvOffset[1] = offsetV;
        sprite.uvSize[0] = cellU;
        sprite.uvSize[1] = cellV;
        sprite.position = *getPos();
        sprite.size = tile.radius;
        sprite.rotation = tile.rot;
        screen->drawSpritePoint(handle, sprite);
        return;
    }
    // With a spin the sprite lies along rot in the ground plane; without one it lies along the
    // facing. radius is its full length, half on each side of the position.
    Vector3 dir = tile.rotSpeed != 0.0f ? Vector3(std::cos(tile.rot), 0.0f, std::sin(tile.rot))
                                        : rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
    const Vector3 h = dir * (tile.radius * 0.5f);
    qe::render::effect::SpriteDirElem sprite;
    sprite.color = colour;
    sprite.uvOffset[0] = offsetU;
    sprite.uvOffset[1] = offsetV;
    sprite.uvSize[0] = cellU;
    sprite.uvSize[1] = cellV;
    sprite.start = *getPos() + h;
    sprite.end = *getPos() - h;
    sprite.width = tile.width;
    // faceCamera is set to the opposite of viewRotate.
    sprite.faceCamera = tile.viewRotate ? 0 : 1;
    screen->drawSpriteDir(handle, sprite);
}

void TaskAttackFound::render()
{
    if (spriteHandle != 0) renderSprite();
    TaskAttackBase::render();
}

void TaskAttackFound::clearParent()
{
    // Losing the parent stops the carried play and drops the sub-attack record, so no sub-attack
    // is issued afterwards.
    stopCarriedPlay(playHandle);
    if (subAttack) {
        subAttack->release();
        subAttack = nullptr;
    }
    TaskAttackBase::clearParent();
}

void TaskAttackFound::setSubAttack(const AttackPlain& plain, const AttackCollision& collisionRecord)
{
    if (!isKind(plain, AttackDescription::KindPlain)) return;
    // A new record replaces the old one, and this attack's reference to the old one is released.
    if (subAttack) subAttack->release();
    subAttack = new SubAttack(plain, collisionRecord);
}

void TaskAttackFound::issueSubAttackAt(const Vector3& point)
{
    if (!subAttack) return;
    // The sub-attack may end this one (and release the record) while it is issued.
    SubAttack* sub = subAttack;
    sub->addRef();
    // The sub-attack gets this attack's owner, takes this attack's rotation and scale, and is
    // placed at the contact point.
    if (TaskAttackFound* attack = createPlainAttack(sub->plain, sub->collision, getOwner())) {
        attack->setPos(sub->plain.pos);
        attack->setTransform(*getTransform());
        attack->setPos(point);
    }
    sub->release();
}

void TaskAttackFound::applyHitBack(qe::task::Locater* target, const Vector3*)
{
    // Only a positive level or upward power makes a knock-back: level from this attack to the
    // target scaled by x, with y upwards. A target straight above gets only the lift.
    if (!(hitBackPower.x > kEpsilon || hitBackPower.y > kEpsilon) || !target) return;
    const Vector3 d = horizontalDirection(*getPos(), *target->getPos());
    hitRecord.hitBack = Vector3(d.x * hitBackPower.x, hitBackPower.y, d.z * hitBackPower.x);
}

void TaskAttackFound::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    // A contact with something that is not a character is a cancel with another attack: only the
    // cancel effect plays, with no knock-back and no sub-attack.
    if (!isCharacter) {
        spawnCancelEffect(other);
        return;
    }
    spawnHitEffectByType(hitEffectType, this, other, point, hitEffectNumber);
    applyHitBack(other, point);
    if (point) issueSubAttackAt(*point);
}

void TaskAttackFound::onHitBackground(const Vector3* point, qe::task::TaskBase*)
{
    // Striking the background can also issue the sub-attack, at the point on this attack's own
    // shape.
    if (point) issueSubAttackAt(*point);
}

// ---------------------------------------------------------------- the three moving kinds

void TaskAttackAttach::postUpdate()
{
    TaskCharacter* owner = getOwner();
    // The slash rides its owner or joint until syncTime has passed, then stays where it was left;
    // the base then grows and places the collision.
    if (owner && syncTime > hitRecord.elapsed) {
        qe::math::Transform placed;
        placed.fromMatrix(followedFrame(*owner, joint));
        setPos(placed.translation);
        setQuat(placed.rotation);
    }
    TaskAttackFound::postUpdate();
}

void TaskAttackDirection::update()
{
    TaskAttackFound::update();
    const float frames = getDeltaTime() * kFramesPerSecond;
    // After accelWait, speed changes by accel per 60 Hz frame but never goes above speedLimit:
    // speed 5, accel 1 and limit 8 give 6 after one frame. The attack moves along its facing only
    // once waitMove has passed.
    if (accel != 0.0f && hitRecord.elapsed > accelWait) speed = std::min(speed + frames * accel, speedLimit);
    if (hitRecord.elapsed >= waitMove) addPos(rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()) * (speed * frames));
}

void TaskAttackDirection::applyHitBack(qe::task::Locater* target, const Vector3* point)
{
    if (!directHitback) {
        TaskAttackFound::applyHitBack(target, point);
        return;
    }
    // A direct knock-back is hitBackPower turned by the attack's rotation, wherever the target
    // stands.
    hitRecord.hitBack = rotateVector(hitBackPower, *getQuat());
}

void TaskAttackBomb::update()
{
    const float frames = getDeltaTime() * kFramesPerSecond;
    // Gravity lowers the vertical speed before the move: a y speed of 10 with gravity 1 moves 9
    // over one frame. The attack moves before the base update ages it.
    velocity.y -= frames * gravity;
    addPos(velocity * frames);
    TaskAttackFound::update();
}

void TaskAttackBomb::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    TaskAttackFound::onHit(other, isCharacter, point);
    // A contact with something that is not a character ends a bomb with eraseByWall set, after the
    // cancel effect has played.
    if (eraseByWall && !isCharacter) killSelf();
}
