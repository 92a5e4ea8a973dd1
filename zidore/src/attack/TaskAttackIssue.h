// Issued attacks: scripts describe an attack as a plain record (AttackPlain,
// AttackSlash, AttackForward, AttackBomb with an AttackCollision) and an issue
// call builds a TaskAttackFound from it: hit parameters from the record's
// head, a collision that may follow offsets, turn and grow, a carried play
// effect, a tiled sprite that fades in and out, hit effects with knock-back,
// cancel effects and a sub-attack issued where it hits.
#pragma once

#include "TaskAttack.h"
#include "TaskAttackParam.h"
#include "qeEffectElement.h"
#include "sysScriptFinite.h"

// The plain attack a TaskAttackFound issues where it hits.
class SubAttack : public qe::Object {
public:
    SubAttack(const AttackPlain& plainRecord, const AttackCollision& collisionRecord)
        : plain(plainRecord), collision(collisionRecord)
    {
    }
    AttackPlain plain;
    AttackCollision collision;
};

class TaskAttackFound : public TaskAttackBase {
public:
    TaskAttackFound() = default;
    ~TaskAttackFound() override;

    void update() override;
    void postUpdate() override;
    void render() override;
    void clearParent() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
    void onHitBackground(const qe::math::Vector3* point, qe::task::TaskBase* meshOwner) override;
    virtual void applyHitBack(qe::task::Locater* target, const qe::math::Vector3* point);

    // Replaces the sub-attack by copies of the two records (a plain record only).
    void setSubAttack(const AttackPlain& plain, const AttackCollision& collisionRecord);
    // Builds the collision of the record; false (reported once) for a type it does not know.
    bool buildCollision(const AttackCollision& record);
    // The sprite's opacity from the time lived: the smaller of fade in and fade out.
    float computeFade() const;

    AttackCollision collisionDesc;
    qe::math::Vector3 hitBackPower{0.0f, 0.0f, 0.0f};
    qe::u64 playHandle = 0;
    qe::s32 hitEffectType = 1;
    qe::s32 hitEffectNumber = 2;
    qe::s64 spriteHandle = 0;
    SpriteTile tile;
    float fade = 1.0f;
    SubAttack* subAttack = nullptr;

protected:
    void growCollision();
    void placeCollision();
    void renderSprite();
    void issueSubAttackAt(const qe::math::Vector3& point);

private:
    bool collisionTypeReported_ = false;
    bool spriteFormatReported_ = false;
};

// A slash: follows its owner or one of the owner's joints while syncTime lasts.
class TaskAttackAttach : public TaskAttackFound {
public:
    void postUpdate() override;

    qe::s32 joint = -1;
    float syncTime = 120.0f;
};

// A shot flying straight ahead along its own forward axis.
class TaskAttackDirection : public TaskAttackFound {
public:
    void update() override;
    void applyHitBack(qe::task::Locater* target, const qe::math::Vector3* point) override;

    float speed = 1.0f;
    float waitMove = 0.0f;
    qe::b32 directHitback = 0;
    float accelWait = 0.0f;
    float accel = 0.0f;
    float speedLimit = 1000000.0f;
};

// A thrown attack on a ballistic curve.
class TaskAttackBomb : public TaskAttackFound {
public:
    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::math::Vector3 velocity{0.0f, 0.0f, 0.0f};
    float gravity = 0.0f;
    qe::b32 eraseByWall = 1;
};

// Every number of a record finite, and the record with each number that is
// not finite made 0 (a script's record goes through these before an issue).
bool allFinite(const AttackCollision& record);
bool allFinite(const AttackPlain& record);
bool allFinite(const AttackSlash& record);
bool allFinite(const AttackForward& record);
bool allFinite(const AttackBomb& record);
AttackCollision finiteOrZero(AttackCollision record);
AttackPlain finiteOrZero(AttackPlain record);
AttackSlash finiteOrZero(AttackSlash record);
AttackForward finiteOrZero(AttackForward record);
AttackBomb finiteOrZero(AttackBomb record);

// The issue operations: each builds the attack, pushes it on task list 5 and
// returns it. A record of another kind is reported and refused (null). The
// owner may be null (the mission's global functions).
TaskAttackFound* createPlainAttack(const AttackPlain& record, const AttackCollision& collision, TaskCharacter* owner);
TaskAttackAttach* createSlashAttack(const AttackSlash& record, const AttackCollision& collision, TaskCharacter* owner);
TaskAttackDirection* launchForwardAttack(const AttackForward& record, TaskCharacter* owner,
                                         const AttackCollision& collision);
TaskAttackBomb* launchBombAttack(const AttackBomb& record, TaskCharacter* owner, const AttackCollision& collision);

// The issue methods a character class gains: the character owns the attacks.
template <class T>
class TaskAttackIssue : public T {
public:
    using T::T;

    TaskAttackFound* issueSlash(const AttackSlash& record, const AttackCollision& collision)
    {
        TaskAttackAttach* attack = createSlashAttack(record, collision, this);
        if (attack) {
            attack->joint = record.joint;
            attack->syncTime = record.syncTime;
        }
        return attack;
    }
    TaskAttackFound* issueForward(const AttackForward& record, const AttackCollision& collision)
    {
        return launchForwardAttack(record, this, collision);
    }
    TaskAttackFound* issueBomb(const AttackBomb& record, const AttackCollision& collision)
    {
        return launchBombAttack(record, this, collision);
    }
};

template <>
void defineScriptClass<TaskAttackFound>();
