// Attacks that cover an area that grows: the shock wave (an upright cylinder
// or a box widening from where it was made) and the beam (a cylinder laid
// along its facing that lengthens and thickens), the straight lasers the
// bosses fire, and the attack makers of the frog enemy, which fire water
// shots, beams and shock waves.
#pragma once

#include "TaskAttack.h"
// finiteOrZero: a script's number that reaches a position, a size or a time
// counts as 0 when it is not finite (an attack with a size or a time of no
// value would never end or stop growing).
#include "sysScriptFinite.h"

class TaskWaterGun;

// A collision that grows from the point where it was made.
class TaskShockWave : public TaskAttackBase {
public:
    TaskShockWave(qe::b32 cylinderShape, qe::b32 follow) : cylinder(cylinderShape), followOwner(follow) {}

    qe::b32 setup() override;
    void update() override;
    void postUpdate() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    // Starts from a size of 1 and grows by the additions per 1/60 s up to
    // the limits; numbers that are not finite count as 0.
    void growFromPoint(float radiusGrowth, float radiusLimit, float heightGrowth, float heightLimit);

    float radius = 100.0f;  // box: half width and half depth
    float radiusMax = 100.0f;
    float height = 100.0f;  // half height
    float heightMax = 100.0f;
    float radiusFactor = 1.0f;  // per 1/60 s
    float radiusAdd = 0.0f;     // per 1/60 s
    float heightFactor = 1.0f;
    float heightAdd = 0.0f;
    float hitBackSide = 0.0f;
    float hitBackUp = 0.0f;
    qe::b32 cylinder;
    qe::b32 followOwner;

private:
    void shapeCollision();
};

// An invisible beam along the facing: a cylinder from the beam's position
// to 2 x length ahead. It rides its owner at an offset, or stays and spins
// about the vertical.
class TaskLaserCollision : public TaskAttackBase {
public:
    void postUpdate() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    float length = 1000.0f;  // half length of the cylinder
    float lengthSpeed = 0.0f;  // per frame
    float lengthMax = 5000.0f;
    float radius = 50.0f;
    float radiusMax = 100.0f;
    float radiusSpeed = 0.0f;  // per frame
    qe::math::Vector3 offset{0.0f, 0.0f, 0.0f};    // in the owner's frame
    qe::math::Vector3 sidePush{0.0f, 0.0f, 0.0f};  // knock-back in the beam's frame
    qe::b32 followOwner = 1;
    float spinSpeed = 0.0f;  // radians per frame, when not following

private:
    void followOrSpin();
    void placeCollision();
};

// A straight beam of fixed size: a cylinder from the attack's position along
// `axis` (in the attack's own frame), `length` on each side of its middle.
class TaskLaserBase : public TaskAttackBase {
public:
    TaskLaserBase();
    void postUpdate() override;

    float radius = 1.0f;
    float length = 100.0f;  // half length of the cylinder
    qe::math::Vector3 axis{0.0f, 0.0f, 1.0f};
};

// A beam that throws a struck character to the side of the beam it stood on.
class TaskLaserHitback : public TaskLaserBase {
public:
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    // Knock-back in the beam's yaw frame; x points away from the beam.
    qe::math::Vector3 sidePush{0.0f, 0.0f, 0.0f};
};

// The frog enemy's attack makers. Each gives the attack the frog as owner,
// the player group as target and its collision drawn, and pushes it on the
// attacks' task list; damages lose their fraction. Null when the attack
// could not be pushed.
struct AmagaeruAttacks {
    static TaskWaterGun* makeWater(TaskCharacter& frog, float radius, float speed, float lifeTime, float pitch,
                                   float gravity, float damage, float reach);
    static TaskWaterGun* makeWater2(TaskCharacter& frog, float radius, float speed, float lifeTime, float pitch,
                                    float gravity, float damage, float reach);
    static TaskShockWave* makeShock(TaskCharacter& frog, float radiusGrowth, float radiusMax, float heightMax,
                                    float activeWait, float lifeTime, float backPower, float backUp, float damage);
    static TaskLaserCollision* makeAttack(TaskCharacter& frog, float lengthMax, float lengthSpeed, float lifeTime,
                                          float damage, float forward, float sideUp, float sideForward);
    static TaskLaserCollision* makeAttack2(TaskCharacter& frog, float lengthMax, float lengthSpeed, float lifeTime,
                                           float damage, float forward, float sideUp, float sideForward);
};

// A damage from a script's float: the fraction dropped, a value out of range refused (0).
qe::s32 truncatedDamage(float damage);
// The head every boss and enemy attack maker shares: the owner, the player
// group as target, the damage without its fraction, the lifetime (0 when not
// finite) and the collision drawn.
void aimAttackAtPlayer(TaskAttackBase& attack, TaskCharacter& owner, float damage, float lifeTime);
