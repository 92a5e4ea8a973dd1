// TaskEnemyMultiCollision: a scripted enemy whose body one capsule cannot
// cover. Besides its main capsule it keeps sub-collisions: capsules and boxes
// that hang on joints of its skeleton under ids the script chooses. They push
// other objects away without being pushed, and an attack that touches one
// hits the enemy with that volume named in the hit record, so the enemy can
// tell which part was struck.
#pragma once

#include "TaskEnemy.h"
#include "qeCollision.h"

#include <map>

// One volume on a joint. It holds the only reference to its collision object
// and takes it out of the collision world when it goes.
class SubCollision : public qe::Object {
public:
    SubCollision(qe::s32 jointNumber, qe::collision::Object* volume, const qe::math::Vector3& localOffset,
                 const qe::math::Vector3& offsetInWorld, qe::b32 followRotation);
    void onFinalRelease() override;

    qe::s32 joint;
    qe::collision::Object* collision;
    qe::b32 registered = 0;
    qe::math::Transform localTransform;
    qe::math::Vector3 worldOffset;
    qe::b32 syncRotation;
};

// The script hooks of a scripted enemy class Self over Base: "updateAI" and
// "updateMotionState" get the enemy as an instance of Self's script class,
// like the driver's own hooks do.
template <class Self, class Base>
class ScriptEnemyHooksAs : public ScriptHooksAs<Self, Base> {
public:
    void callScriptUpdateAI() override { callHook("updateAI"); }
    void callScriptUpdateMotionState() override { callHook("updateMotionState"); }

private:
    void callHook(const char* name)
    {
        // Looked up at every call: a script attached later counts at once.
        const ResScript* script = this->driver.getScript();
        const SquirrelObject* function = script ? script->findClosure(name) : nullptr;
        if (function) callScriptFunction(*function, static_cast<Self*>(this));
    }
};

class TaskEnemyMultiCollision : public ScriptEnemyHooksAs<TaskEnemyMultiCollision, TaskScriptEnemy> {
public:
    // The id getSubCollisionId answers for a volume that is none of them.
    static constexpr qe::s32 kNoSubCollision = -1;

    TaskEnemyMultiCollision();
    ~TaskEnemyMultiCollision() override;

    // The enemy's own post-update, then every sub-collision is placed.
    void postUpdate() override;
    // The kill takes every sub-collision out of the world.
    void clearParent() override;
    bool hasManyParts() const override { return true; }
    void drawCollisionDebug() override;
    // The character capsule, pushed by background objects only: the other
    // characters do not hold the enemy's body back.
    void createCollision() override;

    // A new volume under id; false for a negative id, an id in use or a
    // shape the collision system refuses, and nothing enters the world then.
    // A negative joint number means the enemy's origin; so does one the
    // skeleton lacks, which is reported once, when the volume is made.
    bool makeSubCollisionCapsule(qe::s32 id, qe::f32 radius, qe::f32 height, qe::s32 joint,
                                 const qe::math::Vector3& localOffset, const qe::math::Vector3& worldOffset,
                                 bool syncRotation);
    bool makeSubCollisionBox(qe::s32 id, const qe::math::Vector3& halfExtents, qe::s32 joint,
                             const qe::math::Vector3& localOffset, const qe::math::Vector3& worldOffset,
                             bool syncRotation);
    // The two push switches of every volume there is now.
    void setActiveAllSubCollision(bool pushedOut, bool pushesOthers);
    bool isExistSubCollision(qe::s32 id) const { return subCollisions.count(id) != 0; }
    bool releaseSubCollision(qe::s32 id);
    void releaseAllSubCollisions();
    // The id whose volume the object is (a hit record's touched collision);
    // kNoSubCollision for any other object.
    qe::s32 getSubCollisionId(const void* object) const;
    const SubCollision* getSubCollision(qe::s32 id) const;
    std::map<qe::s32, SubCollision*> subCollisions;

private:
    // Adds the volume of the shape set-up under id; false when it is refused.
    template <class MakeShape>
    bool makeSubCollision(qe::s32 id, qe::s32 joint, const qe::math::Vector3& localOffset,
                          const qe::math::Vector3& worldOffset, bool syncRotation, MakeShape&& makeShape);
    void placeSubCollisions();
    void reportMissingJoint(qe::s32 joint) const;
};

// An enemy whose body is made of several volumes: a hit lands on one part of
// it, so the effects of a hit go where it struck, not to the enemy's origin.
bool isMultiCollisionEnemy(const qe::task::Locater* other);

template <>
void defineScriptClass<TaskEnemyMultiCollision>();
