// TaskAttackBase: every hit-dealing thing of the game. An attack is a
// scripted locator that owns one collision object and a HitRecord; each frame
// it ages, follows its owner's fate and moves its collision, and after the
// collision step it walks the contacts: background meshes call a hook, other
// attacks may cancel each other, and characters get a copy of the record in
// their damage queue. Attacks live on task list 5 and are registered with the
// character system from setup to termination.
//
// The following attacks (slashes, tackles) ride on their owner or one of its
// joints; TaskModelForAttack is the model an attack can carry.
#pragma once

#include "TaskCharacter.h"
#include "TaskScript.h"
#include "qeTaskModel.h"

#include <map>

namespace qe::collision { class Object; }

// The model task an attack carries; it fades in and out over its life.
class TaskModelForAttack : public qe::task::Model {
public:
    qe::b32 setup() override;
    void update() override;

    // The opacity factor at the current time: fading in, then fading out.
    float fadeFactor() const;
    void applyFade(float factor);

    float elapsed = 0.0f;
    float lifeTime = 0.0f;  // 0: unlimited
    float fadeInTime = 0.5f;
    float fadeOutTime = 0.5f;
};

class TaskAttackBase : public ScriptHooksAs<TaskAttackBase, TaskScriptT<qe::task::Locater, 4>> {
public:
    static constexpr float kEpsilon = 1.1920929e-7f;
    static constexpr int kTaskList = 5;
    // Sizes a collision may take; larger ones come from broken data.
    static constexpr float kSizeLimit = 100000.0f;

    using HitFilter = bool (*)(TaskAttackBase* attack, TaskCharacter* target);

    TaskAttackBase();
    ~TaskAttackBase() override;

    qe::b32 setup() override;
    void update() override;
    void postUpdate() override;
    void postCollision() override;
    void lateUpdate() override;
    void terminate() override;
    void clearParent() override;
    void drawDebug() override;

    virtual void onLifeEnd() {}
    // Another attack cancelled this one.
    virtual void finish(TaskAttackBase* canceller);
    // A character hit (isCharacter) or a cancel contact with another attack;
    // point lies on the other's collision.
    virtual void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point);
    // point lies on this attack's own shape.
    virtual void onHitBackground(const qe::math::Vector3*, qe::task::TaskBase*) {}
    TaskModelForAttack* attachModel(const char* modelPath, const char* motionPackPath);
    virtual void updateAttachedModel();

    // --- collision makers: the first call fixes the shape ------------------
    void setCollisionSphere(float radius);
    void setCollisionCylinder(float radius, float halfHeight);
    void setCollisionBox(const qe::math::Vector3& halfExtents);
    // A new shape for the collision that exists (growth); sizes are clamped.
    void reshapeSphere(float radius);
    void reshapeCylinder(float radius, float halfHeight);
    void reshapeBox(const qe::math::Vector3& halfExtents);

    // --- hit bookkeeping -----------------------------------------------------
    bool isHitLimitReached(TaskCharacter* target) const;
    void countHit(TaskCharacter* target);
    int getHitCharacterCount() const { return static_cast<int>(hitCounts.size()); }
    TaskCharacter* getHitCharacter(int index) const;

    // activeWait has passed.
    bool isActiveNow() const { return hitRecord.activeWait - hitRecord.elapsed < kEpsilon; }
    TaskCharacter* getOwner() const { return hitRecord.owner.get(); }

    // --- hit effects shared by the attacks -------------------------------------
    static void spawnTexAnimEffect(const qe::math::Vector3* position);
    static void spawnHitEffectByType(int type, TaskAttackBase* attack, qe::task::Locater* target,
                                     const qe::math::Vector3* position, int number);
    // The two cancel reactions of slashes and issued attacks: a flash at the
    // cancelled attack and the clash sound.
    static void spawnCancelEffect(qe::task::Locater* other);
    // Four growing flashes on the struck party, on its side facing `from`.
    static void spawnBurstFlashes(qe::task::Locater& other, const qe::math::Vector3& from);

    qe::collision::Object* collision = nullptr;
    float collisionRadius = 0.0f;
    qe::s32 hitCount = 0;
    qe::b32 drawCollision = 0;
    // Hits per target; keys are never dereferenced without the weak handle.
    std::map<TaskCharacter*, std::pair<qe::s32, qe::WeakRef<TaskCharacter>>> hitCounts;
    HitFilter hitFilter = nullptr;
    qe::WeakRef<TaskModelForAttack> attached;
    qe::b32 killAttached = 1;
    HitRecord hitRecord;

protected:
    // Owner gone, dead or frozen: forgotten, and the attack ends when it needs one.
    void checkOwner();
    void ageAndExpire();
    // A kill that is new or running; false when it was already over.
    bool killSelf();

private:
    bool makeCollision(const char* what);
    void hitBackgrounds();
    void cancelAgainstAttacks();
    void hitCharacters();
    bool acceptsHit(TaskCharacter* target) const;
    void deliverHit(TaskCharacter* target, const qe::collision::Contact& contact);

    bool setupDone_ = false;
};

// The attack registered under a collision object's owner id, while it lives.
TaskAttackBase* findAttackOfCollision(const qe::collision::Object* object);

// Pushes a made attack on its task list; the list holds it from then on.
// Without a task system the attack is released: false, and it is gone.
bool pushAttack(TaskAttackBase* attack);
// The attack once it is on its list; null when there was none or the list
// refused it (the makers hand that back to their scripts).
template <class T>
T* pushedAttack(T* attack)
{
    return attack && pushAttack(attack) ? attack : nullptr;
}

// Kills every attack on the attacks' task list, set up or still new (a
// mission change: an attack that needs no owner would outlive its mission).
int killAllAttacks();

// The unit vector from one point to another on the ground plane (zero when
// they stand on one vertical).
qe::math::Vector3 horizontalDirection(const qe::math::Vector3& from, const qe::math::Vector3& to);
// The vector turned by the rotation.
qe::math::Vector3 rotateVector(const qe::math::Vector3& v, const qe::math::QUATERNION& q);
// Starts a play effect at the position; nothing without the play system.
void startPlayAt(qe::s32 number, const qe::math::Vector3& position);
// A sound effect at full volume, once; nothing without the game's sound system.
void playAttackSound(qe::u32 number);
// Stops the play an attack carries, when it still runs, and forgets it.
void stopCarriedPlay(qe::u64& playHandle);

// An attack carried by its owner: at an offset from the owner or one of its joints.
class TaskAttackFollowing : public TaskAttackBase {
public:
    void postUpdate() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::math::Vector3 offset{0.0f, 0.0f, 0.0f};
    qe::s32 joint = -1;
    float hitBackPower = 0.0f;
    float hitBackUp = 0.0f;
};

// The owner's (or its joint's) frame: the joint's model-space matrix times the
// owner's world matrix; the owner's own matrix for a joint it lacks.
qe::math::Matrix followedFrame(TaskCharacter& owner, qe::s32 joint);

// The player's spinning slash, whose cylinder widens while it lasts.
class TaskRollingSlash : public TaskAttackFollowing {
public:
    // The flash where it strikes one part of a many-part body.
    static constexpr qe::s32 kPartHitPlay = 1;

    TaskRollingSlash();
    void update() override;
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    float baseRadius = 100.0f;
    float radiusScale = 1.0f;
    float radiusGrowth = 1.0f;
    float radiusAdd = 0.0f;
};

// One swing of the player's combo.
class TaskComboSlash : public TaskAttackFollowing {
public:
    explicit TaskComboSlash(qe::s32 play);
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;

    qe::s32 playNumber;
    qe::b32 radialHitBack = 0;
    float comboHitBackPower = 0.0f;
    float comboHitBackUp = 0.0f;

private:
    void startHitPlay(TaskCharacter& target, const qe::math::Vector3* point) const;
};

// A body blow carried by its owner that throws the player away from the
// owner's body, not from the blow's own centre.
class TaskTackle : public TaskAttackFollowing {
public:
    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
};

// The ice boss's body blow; its end gives the boss its vulnerability back.
class TaskVobbiTackle : public TaskAttackFollowing {
public:
    TaskVobbiTackle() { drawCollision = 1; }
    void onLifeEnd() override;
};

template <>
void defineScriptClass<TaskAttackBase>();
template <>
void defineScriptClass<TaskAttackFollowing>();
