/*
 * Attack tasks that each carry a collision volume and a hit record. They register both with the
 * collision world and the character system in setup, then act on each step's contacts in
 * postCollision by cancelling other attacks, striking the stage and delivering damage to
 * characters. Contacts lead back to tasks through the collision owner id: attacks through a
 * file-wide map filled in setup and emptied in terminate or the destructor, characters through an
 * index rebuilt once per collision step. An attack needs its collision shape before setup, and
 * subclasses override onHit to spawn effects and set knock-back, with following attacks riding
 * their owner's frame or one of its joints.
 */
#include "TaskAttack.h"

#include "GameZo.h"
#include "PlayZo.h"
#include "SoundZo.h"
#include "SysCharacter.h"
#include "TaskEffectTexAnim.h"
#include "qeCollision.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qeResource.h"
#include "sysSound.h"
#include "sysCollision.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Task lists that hit effects and attached models are pushed into.
constexpr int kEffectTaskList = 4;
constexpr int kModelTaskList = 1;
constexpr qe::u32 kCancelSound = 102;
// Debug outline colours, picked in drawDebug by whether the attack is active now.
constexpr qe::u32 kActiveColour = 0xff40c0c0;
constexpr qe::u32 kWaitingColour = 0xff404040;

// Attacks by the id their collision carries as its owner.
std::unordered_map<qe::u32, TaskAttackBase*>& attacksByCollisionOwner()
{
    // One map for every attack, keyed by task id and holding raw pointers that stay valid only
    // between setup and terminate or destruction.
    static std::unordered_map<qe::u32, TaskAttackBase*> attacks;
    return attacks;
}

// The registered characters by their ids, gathered once per collision step:
// the contact walks of thousands of attacks look each owner up at once.
class CharactersByID {
public:
    TaskCharacter* find(const SysCharacter& characters, qe::u32 id)
    {
        const qe::collision::World* world = qe::system::Collision::currentWorld();
        const qe::u64 step = world ? world->getStepSerial() : 0;
        // A step serial of 0, as when there is no current world, is never trusted as a cache key,
        // so every call then gathers again; another SysCharacter also forces a regather.
        if (step == 0 || step != step_ || &characters != system_) gather(characters, step);
        const auto found = byID_.find(id);
        // The weak reference reads null for a character destroyed since the gather.
        TaskCharacter* character = found != byID_.end() ? found->second.get() : nullptr;
        // One that left the system since the step is nobody's target now.
        return character && characters.isRegisteredCharacter(character) ? character : nullptr;
    }

private:
    void gather(const SysCharacter& characters, qe::u64 step)
    {
        byID_.clear();
        for (TaskCharacter* character : characters.getCharacters()) {
            // emplace keeps the first character when two share an id.
            byID_.emplace(character->getID(), qe::WeakRef<TaskCharacter>(character));
        }
        step_ = step;
        system_ = &characters;
    }

    std::unordered_map<qe::u32, qe::WeakRef<TaskCharacter>> byID_;
    qe::u64 step_ = 0;
    const SysCharacter* system_ = nullptr;
};

// The live character that owns the object: its own collision or one of the
// further volumes it registered (the sub-collisions of large enemies).
TaskCharacter* characterOfCollision(const qe::collision::Object* object)
{
    // A single index shared by every lookup, so attacks in the same step reuse one gather.
    static CharactersByID index;
    const SysCharacter* characters = SysCharacter::getInstance();
    // An owner id of 0 marks an unowned object and maps to no character.
    if (!characters || !object || object->owner == 0) return nullptr;
    return index.find(*characters, object->owner);
}

// Attack volumes sort themselves out of the pairs they never act on.
constexpr qe::s32 kAttackGroup = qe::collision::FilterFirstFree;
constexpr qe::s32 kCancellingGroup = qe::collision::FilterFirstFree << 1;

// What an attack's collision meets: every character and everything else,
// the stage only when the attack reacts to it, and other attacks only when
// one of the two cancels (the cancelling side walks the pair). Two attacks
// that cannot cancel each other never reach the narrow phase.
void filterAttackCollision(qe::collision::Object& collision, const HitRecord& record)
{
    const bool cancels = record.cancelTarget != 0;
    const qe::s32 group = cancels ? kAttackGroup | kCancellingGroup : kAttackGroup;
    qe::s32 mask = qe::collision::FilterAll;
    // A record with cancelTarget 0 and hitBackground false gets group kAttackGroup and a mask of
    // FilterAll minus the attack group and the stage, so it meets characters and nothing else.
    if (!cancels) mask &= ~kAttackGroup;
    if (!record.hitBackground) mask &= ~qe::collision::FilterStage;
    collision.setFilter(group, mask);
}

// A size for the collision world: not finite or not positive is refused
// (0 returned), a huge one is clamped.
float usableSize(float size)
{
    // NaN fails isfinite; a refused size returns 0, and the reshape functions then leave the shape
    // unchanged.
    if (!std::isfinite(size) || size <= 0.0f) return 0.0f;
    return std::min(size, TaskAttackBase::kSizeLimit);
}

Vector3 unitDirection(const Vector3& from, const Vector3& to)
{
    const Vector3 d = to - from;
    const float length = d.length();
    // Lengths at or under kEpsilon give a zero vector instead of a division by almost nothing.
    return length > TaskAttackBase::kEpsilon ? d / length : Vector3(0.0f, 0.0f, 0.0f);
}

TaskEffectTexAnim* pushTexAnim(s32 slot, float size, const Vector3& position)
{
    auto* effect = new TaskEffectTexAnim();
    if (!effect) return nullptr;
    effect->effectSlot = slot;
    effect->baseSize = size;
    effect->setPos(position);
    // Returned after the push so the caller can go on configuring the effect.
    qe::system::Task::getInstance()->push(effect, kEffectTaskList);
    return effect;
}

}  // namespace

Vector3 rotateVector(const Vector3& v, const QUATERNION& q)
{
    Matrix m;
    m.fromQuat(q);
    Vector3 out = v;
    // transformNormal ignores translation, so only the rotation of the quaternion's matrix
    // applies.
    return out.transformNormal(m);
}

void startPlayAt(s32 number, const Vector3& position)
{
    // Does nothing when no play system exists.
    if (qe::system::Play* plays = qe::system::Play::getInstance()) plays->start(number, position);
}

void playAttackSound(qe::u32 number)
{
    if (auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance())) sound->playSE(number, 1.0f, 0);
}

TaskAttackBase* findAttackOfCollision(const qe::collision::Object* object)
{
    if (!object || object->owner == 0) return nullptr;
    const auto& attacks = attacksByCollisionOwner();
    const auto found = attacks.find(object->owner);
    // The collision pointer must match too, so an object that only carries an attack's id, and is
    // not its registered collision, maps to no attack.
    if (found == attacks.end() || found->second->collision != object) return nullptr;
    return found->second;
}

// From (0,0,0) to (3,10,4), height is dropped and the result is (0.6,0,0.8).
Vector3 horizontalDirection(const Vector3& from, const Vector3& to)
{
    Vector3 d = to - from;
    d.y = 0.0f;
    const float length = d.length();
    return length > TaskAttackBase::kEpsilon ? d / length : Vector3(0.0f, 0.0f, 0.0f);
}

void stopCarriedPlay(qe::u64& playHandle)
{
    if (playHandle == 0) return;
    qe::system::Play* plays = qe::system::Play::getInstance();
    // The play is killed only when findRoot still finds it, but the handle is zeroed either way.
    if (plays && plays->findRoot(playHandle)) plays->kill(playHandle);
    playHandle = 0;
}

int killAllAttacks()
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return 0;
    int killed = 0;
    for (const auto* node = tasks->firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
        // Removed nodes and attacks that are already dead are skipped, so the count covers only
        // the kills made here.
        auto* attack = node->removed ? nullptr : dynamic_cast<TaskAttackBase*>(node->task);
        if (attack && attack->isAlive()) {
            attack->kill();
            ++killed;
        }
    }
    return killed;
}

bool pushAttack(TaskAttackBase* attack)
{
    if (!attack) return false;
    qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) {
        // Without a task system the attack is released rather than left unowned.
        attack->release();
        return false;
    }
    tasks->push(attack, TaskAttackBase::kTaskList);
    return true;
}

// ---------------------------------------------------------------- TaskModelForAttack

float TaskModelForAttack::fadeFactor() const
{
    float factor = 1.0f;
    // With a life of 10, a fade-in of 2 and a fade-out of 3, elapsed 1 gives 0.5, elapsed 5 gives
    // 1 and elapsed 8.5 gives (10-8.5)/3 = 0.5; in an overlap, fade-out wins.
    if (fadeInTime != 0.0f && elapsed < fadeInTime) factor = elapsed / fadeInTime;
    if (fadeOutTime != 0.0f && elapsed > lifeTime - fadeOutTime) factor = (lifeTime - elapsed) / fadeOutTime;
    // The clamp keeps the factor at 0 once elapsed passes lifeTime.
    return std::clamp(factor, 0.0f, 1.0f);
}

void TaskModelForAttack::applyFade(float factor)
{
    if (!model) return;
    // Only when material copies exist must their count match the model's; on a mismatch the fade
    // is skipped.
    if (materialCopies && materialCopyCount != model->getMaterialCount()) {
        QE_FAIL("マテリアル数が合わない");
        return;
    }
    fadeCopies(factor);
}

b32 TaskModelForAttack::setup()
{
    Model::setup();
    applyFade(fadeFactor());
    lastStep = getDeltaTime() * speed;
    return true;
}

void TaskModelForAttack::update()
{
    // A lifeTime at or under kEpsilon means no limit; otherwise the model dies on the first update
    // that reaches it, before any fade or model update.
    if (lifeTime > TaskAttackBase::kEpsilon && elapsed >= lifeTime) {
        kill();
        return;
    }
    applyFade(fadeFactor());
    // Elapsed grows after the fade, so the first update fades at the starting time.
    elapsed += getDeltaTime();
    Model::update();
}

// ---------------------------------------------------------------- TaskAttackBase

TaskAttackBase::TaskAttackBase()
{
    // Defaults: no target group, no damage, a life of 60 and stage hits enabled.
    hitRecord.groupTarget = 0;
    hitRecord.attackType = 0;
    hitRecord.damage = 0;
    hitRecord.lifeTime = 60.0f;
    hitRecord.hitBackground = true;
}

TaskAttackBase::~TaskAttackBase()
{
    // A task destroyed without its termination still leaves the world clean.
    if (collision) {
        // Only a collision still owned by this attack is unregistered; terminate zeroes the owner
        // and drops the collision, so nothing is repeated here.
        if (collision->owner == getID()) {
            if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
            attacksByCollisionOwner().erase(getID());
        }
        collision->release();
        collision = nullptr;
    }
}

bool TaskAttackBase::makeCollision(const char* what)
{
    if (collision) {
        // The first collision stays: it is the one registered and drawn.
        QE_FAIL("コリジョンの多重生成はできません");
        return false;
    }
    collision = new qe::collision::Object();
    if (!collision) QE_FAIL("%s: no memory for the collision", what);
    return collision != nullptr;
}

void TaskAttackBase::setCollisionSphere(float radius)
{
    // The volume is created first; a refused size leaves it without a shape.
    if (!makeCollision("setCollisionSphere")) return;
    reshapeSphere(radius);
}

void TaskAttackBase::setCollisionCylinder(float radius, float halfHeight)
{
    if (!makeCollision("setCollisionCylinder")) return;
    reshapeCylinder(radius, halfHeight);
}

void TaskAttackBase::setCollisionBox(const Vector3& halfExtents)
{
    if (!makeCollision("setCollisionBox")) return;
    reshapeBox(halfExtents);
}

void TaskAttackBase::reshapeSphere(float radius)
{
    const float r = usableSize(radius);
    // collisionRadius is updated even for a refused size, becoming 0 while any old shape stays.
    collisionRadius = r;
    if (collision && r > 0.0f) collision->setSphere(r);
}

void TaskAttackBase::reshapeCylinder(float radius, float halfHeight)
{
    const float r = usableSize(radius);
    const float h = usableSize(halfHeight);
    collisionRadius = r;
    // The radius is stored even when the height is refused and the cylinder is not rebuilt.
    if (collision && r > 0.0f && h > 0.0f) collision->setCylinder(r, h);
}

void TaskAttackBase::reshapeBox(const Vector3& halfExtents)
{
    const Vector3 e(usableSize(halfExtents.x), usableSize(halfExtents.y), usableSize(halfExtents.z));
    // The box's radius is its half-diagonal: extents (1,2,2) give 3.
    collisionRadius = e.length();
    if (collision && e.x > 0.0f && e.y > 0.0f && e.z > 0.0f) collision->setBox(e);
}

b32 TaskAttackBase::setup()
{
    // Without a collision, setup still registers the attack with the character system and runs its
    // script setup.
    if (!collision) {
        QE_FAIL("コリジョンがありません");
    } else {
        // The owner id leads contacts back to this attack; attack volumes neither push nor get
        // pushed.
        collision->owner = getID();
        collision->pushable = 0;
        collision->pushesOthers = 0;
        collision->deferredMove = 0;
        collision->warpPosition(*getPos());
        filterAttackCollision(*collision, hitRecord);
        if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->registerDynamicObject(collision);
        // Lets findAttackOfCollision turn a contact back into this attack.
        attacksByCollisionOwner()[getID()] = this;
    }
    // An attached model without a life of its own takes the record's life.
    if (TaskModelForAttack* model = attached.get(); model && !(model->lifeTime > kEpsilon)) {
        model->lifeTime = hitRecord.lifeTime;
    }
    if (SysCharacter* characters = SysCharacter::getInstance()) characters->registerAttack(this);
    // terminate unregisters only after this, so an attack killed before setup never touches the
    // world or the character system.
    setupDone_ = true;
    return ScriptHooksAs::setup();
}

bool TaskAttackBase::killSelf()
{
    if (!isAlive()) return false;
    kill();
    return true;
}

void TaskAttackBase::checkOwner()
{
    TaskCharacter* owner = hitRecord.owner.get();
    if (owner && !owner->isAlive()) {
        hitRecord.owner.reset();
        owner = nullptr;
    }
    // An owner that is neither alive as a task nor, unless invincible, left with any life is
    // dropped; an attack that needs an owner then dies, as it also does when the owner stops
    // updating.
    if (owner && !owner->isInvincible() && owner->life <= 0) {
        hitRecord.owner.reset();
        owner = nullptr;
    }
    if (hitRecord.needOwner && (!owner || !(owner->flags & FlagUpdate))) killSelf();
}

void TaskAttackBase::ageAndExpire()
{
    hitRecord.attackPos = *getPos();
    hitRecord.elapsed += getDeltaTime();
    // With a life of 60, the update where elapsed reaches 60 calls onLifeEnd and then kills the
    // attack.
    if (hitRecord.lifeTime - hitRecord.elapsed < kEpsilon) {
        onLifeEnd();
        killSelf();
    }
}

void TaskAttackBase::update()
{
    // The owner check comes first, so an attack killed there still ages and moves its model this
    // frame.
    checkOwner();
    ageAndExpire();
    updateAttachedModel();
    ScriptHooksAs::update();
}

void TaskAttackBase::updateAttachedModel()
{
    TaskModelForAttack* model = attached.get();
    if (!model) return;
    model->setPos(*getPos());
    model->setQuat(*getQuat());
}

void TaskAttackBase::postUpdate()
{
    // The volume is moved after update, before the next collision step reads it.
    if (collision) collision->setPosition(*getPos());
}

void TaskAttackBase::postCollision()
{
    if (!collision) return;
    // A record changed since the step counts from the next one.
    filterAttackCollision(*collision, hitRecord);
    // Stage hits come first, then cancels, then characters; a cancel that kills this attack stops
    // the character hits through their isAlive check.
    checkOwner();
    hitBackgrounds();
    cancelAgainstAttacks();
    hitCharacters();
}

void TaskAttackBase::hitBackgrounds()
{
    if (!hitRecord.hitBackground) return;
    for (qe::u32 i = 0; i < collision->getContactCount(); ++i) {
        const qe::collision::Contact* contact = collision->getContact(i);
        // Only mesh shapes count as background, and each is reported with this attack's own
        // contact point.
        if (!contact || !contact->other || contact->other->getShapeKind() != qe::collision::ShapeMesh) continue;
        onHitBackground(&contact->ownPoint, nullptr);
        // onHitBackground may clear the collision, which ends the walk.
        if (!collision) return;
    }
}

void TaskAttackBase::cancelAgainstAttacks()
{
    // Only an active attack that cancels walks the attack pairs.
    if (!isAlive() || !isActiveNow() || hitRecord.cancelTarget == 0) return;
    const SysCharacter* characters = SysCharacter::getInstance();
    // The walk stops as soon as this attack is killed.
    for (qe::u32 i = 0; i < collision->getContactCount() && isAlive(); ++i) {
        const qe::collision::Contact* contact = collision->getContact(i);
        if (!contact) continue;
        TaskAttackBase* other = findAttackOfCollision(contact->other);
        if (!other || other == this || !other->isAlive()) continue;
        // When a character system exists, the other attack must be registered with it.
        if (characters && !characters->isRegisteredAttack(other)) continue;
        // Both directions are checked: if this cancelTarget is 2 and the other, allowing cancels,
        // has groupTarget 2, the other finishes; when both match, both finish.
        if (other->hitRecord.allowCancel && other->hitRecord.groupTarget == hitRecord.cancelTarget) {
            other->finish(this);
            onHit(other, false, &contact->otherPoint);
        }
        if (hitRecord.allowCancel && hitRecord.groupTarget == other->hitRecord.cancelTarget) {
            finish(other);
            other->onHit(this, false, &contact->ownPoint);
        }
    }
}

bool TaskAttackBase::acceptsHit(TaskCharacter* target) const
{
    // Rejections come in order: the owner unless damageSelf is set, invincible targets, groups
    // outside groupTarget, targets still in damage time unless hitSerial is set, then the hit
    // limit, and finally the optional hitFilter.
    if (target == hitRecord.owner.get() && !hitRecord.damageSelf) return false;
    if (target->isInvincible()) return false;
    if (!(target->getCharaGroup() & hitRecord.groupTarget)) return false;
    if (!hitRecord.hitSerial && target->damageTime > kEpsilon) return false;
    if (isHitLimitReached(target)) return false;
    return !hitFilter || hitFilter(const_cast<TaskAttackBase*>(this), target);
}

void TaskAttackBase::hitCharacters()
{
    if (!isAlive() || !isActiveNow()) return;
    // The walk goes on after an erasing hit: one frame hits every character touched.
    for (qe::u32 i = 0; collision && i < collision->getContactCount(); ++i) {
        const qe::collision::Contact* contact = collision->getContact(i);
        if (!contact) continue;
        // Stage and attack volumes map to no character and are skipped.
        TaskCharacter* target = characterOfCollision(contact->other);
        if (!target || !target->isAlive() || !target->isCharaAlive()) continue;
        if (!acceptsHit(target)) continue;
        deliverHit(target, *contact);
    }
}

void TaskAttackBase::deliverHit(TaskCharacter* target, const qe::collision::Contact& contact)
{
    // onHit may destroy the target; the weak reference catches that, and then no damage is pushed.
    const qe::WeakRef<TaskCharacter> held(target);
    onHit(target, true, &contact.otherPoint);
    if (!held.get()) return;
    hitRecord.hitPos = contact.otherPoint;
    // The contact's object is set only during pushDamage, so the record keeps no pointer
    // afterwards.
    hitRecord.hitCollision = contact.other;
    target->pushDamage(hitRecord);
    hitRecord.hitCollision = nullptr;
    // A hit stop overwrites the game-wide slow motion with this record's time and ratio.
    if (hitRecord.hitStopTime > kEpsilon) {
        if (qe::system::GameZo* game = qe::system::GameZo::getInstance()) {
            game->slowMotionTime = hitRecord.hitStopTime;
            game->slowMotionScale = hitRecord.hitStopRatio;
        }
    }
    // A kill here still counts the hit, and the walk goes on.
    if (hitRecord.eraseByChara) killSelf();
    countHit(target);
    ++hitCount;
}

bool TaskAttackBase::isHitLimitReached(TaskCharacter* target) const
{
    if (!hitRecord.hitLimit) return false;
    const auto found = hitCounts.find(target);
    // An entry left by a character that has gone belongs to nobody now.
    const s32 hits = found != hitCounts.end() && found->second.second.get() ? found->second.first : 0;
    // Both sides are compared as unsigned; with hitCountMax 2, the third contact is refused.
    return static_cast<qe::u32>(hits) >= static_cast<qe::u32>(hitRecord.hitCountMax);
}

void TaskAttackBase::countHit(TaskCharacter* target)
{
    if (!hitRecord.hitLimit) return;
    // Entries are keyed by raw pointer; a stale entry, whose character is gone, restarts at 0 with
    // a fresh weak reference, so a new character at a reused address inherits no hits.
    auto& entry = hitCounts[target];
    if (!entry.second.get()) entry = {0, qe::WeakRef<TaskCharacter>(target)};
    ++entry.first;
}

TaskCharacter* TaskAttackBase::getHitCharacter(int index) const
{
    if (index >= getHitCharacterCount()) QE_FAIL("index over");
    int position = 0;
    // The index follows the map's unordered iteration, not hit order, and a character that is gone
    // reads null.
    for (const auto& [key, entry] : hitCounts) {
        if (position++ == index) return entry.second.get();
    }
    QE_FAIL("irregular case");
    return nullptr;
}

void TaskAttackBase::lateUpdate()
{
    // The reference is dropped once the model has died on its own.
    if (TaskModelForAttack* model = attached.get(); model && !model->isAlive()) attached.reset();
    ScriptHooksAs::lateUpdate();
}

void TaskAttackBase::terminate()
{
    if (setupDone_) {
        if (collision && collision->owner == getID()) {
            if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
            attacksByCollisionOwner().erase(getID());
            // Zeroing the owner makes the destructor skip a second unregistration.
            collision->owner = 0;
            collision->release();
            collision = nullptr;
        }
        if (SysCharacter* characters = SysCharacter::getInstance()) characters->unregisterAttack(this);
    }
    ScriptHooksAs::terminate();
}

void TaskAttackBase::clearParent()
{
    // killAttached decides whether the model dies with the attack or lives out its own life.
    if (TaskModelForAttack* model = attached.get(); model && killAttached) {
        model->kill();
        attached.reset();
    }
    ScriptHooksAs::clearParent();
}

// By default, an attack cancelled by another simply kills itself.
void TaskAttackBase::finish(TaskAttackBase*) { killSelf(); }

// By default nothing happens; subclasses add effects and knock-back.
void TaskAttackBase::onHit(qe::task::Locater*, b32, const Vector3*) {}

void TaskAttackBase::drawDebug()
{
    if (drawCollision && collision && collision->getShape()) {
        // The outline is drawn at unit scale, from the collision's own rotation and position.
        const Matrix world = qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), collision->getRotation(),
                                                     collision->getPosition());
        collision->getShape()->drawDebug(world, qe::Color(isActiveNow() ? kActiveColour : kWaitingColour));
    }
    ScriptHooksAs::drawDebug();
}

TaskModelForAttack* TaskAttackBase::attachModel(const char* modelPath, const char* motionPackPath)
{
    auto* task = new TaskModelForAttack();
    if (!task) return nullptr;
    // Paths under the resource root, as every other game file.
    if (auto* model = qe::resource::loadFromRoot<qe::resource::Model>(modelPath ? modelPath : "")) {
        task->setModel(model);
        // Gives the task its own material copies, whose count applyFade checks later.
        task->copyMaterial();
        model->release();
    }
    if (auto* pack = qe::resource::loadFromRoot<qe::resource::MotionPack>(motionPackPath ? motionPackPath : "")) {
        task->setMotionPack(pack);
        // The pack's first motion starts from time 0.
        task->playMotionIndex(0, 0.0f);
        pack->release();
    }
    // The attack keeps a reference to the model, which runs in its own task list.
    attached.reset(task);
    qe::system::Task::getInstance()->push(task, kModelTaskList);
    return task;
}

// ---------------------------------------------------------------- hit effects

void TaskAttackBase::spawnTexAnimEffect(const Vector3* position)
{
    // Without a position no effect is spawned.
    if (!position) return;
    TaskEffectTexAnim* effect = pushTexAnim(12, 50.0f, *position);
    if (!effect) return;
    effect->frameTime = 2.0f;
    effect->sizeMode = TaskEffectTexAnim::SizeScaled;
    effect->sizeRate = 1.1f;
    effect->alphaRate = -0.04f;
    effect->color = qe::ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
}

void TaskAttackBase::spawnHitEffectByType(int type, TaskAttackBase* attack, qe::task::Locater* target,
                                          const Vector3* position, int number)
{
    // Type 0 spawns a spark that follows the target, type 1 starts play number at the position,
    // and type 2 bursts at the target; any other type does nothing.
    switch (type) {
    case 0: {
        if (!attack || !target) return;
        const Vector3 d = unitDirection(*target->getPos(), *attack->getPos());
        TaskEffectTexAnim* effect = pushTexAnim(12, 60.0f, *target->getPos());
        if (!effect) return;
        effect->frameTime = 2.2f;
        effect->sizeMode = TaskEffectTexAnim::SizeScaled;
        effect->sizeRate = 1.1f;
        effect->alphaRate = -0.02f;
        effect->color = qe::ColorFloat(1.0f, 0.6f, 1.0f, 1.0f);
        effect->setFollowTarget(target);
        // The spark sits 50 units toward the attacker and 50 up: an attacker straight along +x
        // gives (50,50,0).
        effect->followOffset = Vector3(50.0f * d.x, 50.0f * d.y + 50.0f, 50.0f * d.z);
        return;
    }
    case 1:
        if (position) startPlayAt(number, *position);
        return;
    case 2:
        if (target) pushTexAnim(7, 150.0f, *target->getPos());
        return;
    default:
        return;
    }
}

void TaskAttackBase::spawnBurstFlashes(qe::task::Locater& other, const Vector3& from)
{
    const Vector3 d = unitDirection(*other.getPos(), from);
    // Four effects on consecutive slots are stacked at the target, and the loop stops at the first
    // that fails.
    for (s32 slot = 8; slot <= 11; ++slot) {
        TaskEffectTexAnim* effect = pushTexAnim(slot, 100.0f, *other.getPos());
        if (!effect) return;
        effect->frameTime = 1.8f;
        effect->sizeMode = TaskEffectTexAnim::SizeScaled;
        effect->sizeRate = 1.13f;
        effect->setFollowTarget(&other);
        effect->followOffset = Vector3(50.0f * d.x, 50.0f * d.y + 50.0f, 50.0f * d.z);
    }
}

void TaskAttackBase::spawnCancelEffect(qe::task::Locater* other)
{
    if (other) pushTexAnim(7, 150.0f, *other->getPos());
    playAttackSound(kCancelSound);
}

// ---------------------------------------------------------------- following attacks

Matrix followedFrame(TaskCharacter& owner, s32 joint)
{
    Matrix frame;
    if (joint >= 0) {
        // A joint the skeleton lacks leaves the owner's own frame.
        if (const qe::module::Joint* found = owner.findJoint(joint)) frame = found->matrix;
    }
    const qe::math::Transform& t = *owner.getTransform();
    // A joint's matrix is relative to the owner, so it is multiplied by the owner's world matrix
    // built from its transform.
    Matrix::Multiply(frame, frame, qe::math::composeMatrix(t.scale, t.rotation, t.translation));
    return frame;
}

void TaskAttackFollowing::postUpdate()
{
    TaskCharacter* owner = getOwner();
    // Without an owner, the attack moves like a plain one.
    if (!owner) {
        TaskAttackBase::postUpdate();
        return;
    }
    Vector3 position = offset;
    // The offset is taken in the followed frame; only a follow without a joint copies the owner's
    // rotation into the task, while the collision always takes it.
    position.transformCoord(followedFrame(*owner, joint));
    setPos(position);
    if (joint < 0) setQuat(*owner->getQuat());
    if (collision) {
        collision->setPosition(position);
        collision->setRotation(*owner->getQuat());
    }
}

void TaskAttackFollowing::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    if (!isCharacter || !other) return;
    spawnHitEffectByType(0, this, other, point, 0);
    // Knock-back is set only when power or lift is positive, and it stays in the record for later
    // hits: power 10, lift 5 and a target along +z give (0,5,10).
    if (hitBackPower > kEpsilon || hitBackUp > kEpsilon) {
        const Vector3 d = horizontalDirection(*getPos(), *other->getPos());
        hitRecord.hitBack = Vector3(d.x * hitBackPower, hitBackUp, d.z * hitBackPower);
    }
}

TaskRollingSlash::TaskRollingSlash()
{
    hitRecord.attackType = 1;
    // The cylinder is made here, so it exists before setup.
    setCollisionCylinder(100.0f, 40.0f);
}

void TaskRollingSlash::update()
{
    if (collision && isActiveNow() && collision->getShape()) {
        // The cylinder is rebuilt from the scale before this frame's growth.
        reshapeCylinder(baseRadius * radiusScale, 40.0f);
        const float frames = getDeltaTime() * 60.0f;
        // Growth is counted in 60ths of a second: scale 1, growth 1.1, add 0.01 and a delta of
        // 1/60 give 1.1 + 0.01 = 1.11.
        radiusScale = radiusScale * std::pow(radiusGrowth, frames) + frames * radiusAdd;
    }
    TaskAttackFollowing::update();
}

void TaskRollingSlash::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    if (!other) return;
    if (!isCharacter) {
        spawnCancelEffect(other);
        return;
    }
    // A character hit is treated as a TaskCharacter; a body of many parts gets a play at the
    // contact point instead of the flashes.
    if (point && static_cast<const TaskCharacter*>(other)->hasManyParts()) {
        startPlayAt(kPartHitPlay, *point);
        return;
    }
    spawnBurstFlashes(*other, *getPos());
}

TaskComboSlash::TaskComboSlash(s32 play) : playNumber(play)
{
    hitRecord.attackType = 1;
    hitRecord.lifeTime = 0.26666668f;
}

void TaskComboSlash::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    if (!other) return;
    if (!isCharacter) {
        spawnCancelEffect(other);
        return;
    }
    auto* target = static_cast<TaskCharacter*>(other);
    startHitPlay(*target, point);
    if (TaskCharacter* owner = getOwner()) {
        // Radial knock-back writes the record; otherwise a Zako or Boss that takes hit-back is
        // pushed away from the owner, and an owner moving at length 2 gives a distance of 220.
        if (radialHitBack) {
            const Vector3 d = horizontalDirection(*owner->getPos(), *target->getPos());
            hitRecord.hitBack = Vector3(d.x * comboHitBackPower, comboHitBackUp, d.z * comboHitBackPower);
        } else if ((target->getCharaGroup() & (TaskCharacter::GroupZako | TaskCharacter::GroupBoss)) &&
                   target->damageHitback) {
            target->hitBack.source.reset(owner);
            target->hitBack.duration = 0.25f;
            target->hitBack.elapsed = 0.0f;
            target->hitBack.distance = 30.0f * owner->moveVector.length() + 160.0f;
            target->hitBack.rate = 0.15f;
        }
    }
    // The sound depends on whether the target can guard.
    playAttackSound(target->isGuardEnable() ? 43 : 7);
}

void TaskComboSlash::startHitPlay(TaskCharacter& target, const Vector3* point) const
{
    // A body of many parts: the spark where the blade met the part it struck.
    if (point && target.hasManyParts()) {
        startPlayAt(playNumber, *point);
        return;
    }
    qe::system::Play* plays = qe::system::Play::getInstance();
    if (!plays) return;
    // Otherwise the play starts at (0,70,0) and is attached to the target when a handle comes
    // back.
    const auto handle = plays->start(playNumber, Vector3(0.0f, 70.0f, 0.0f));
    if (handle) plays->attach(handle, &target);
}

void TaskTackle::onHit(qe::task::Locater* other, b32 isCharacter, const Vector3* point)
{
    TaskAttackFollowing::onHit(other, isCharacter, point);
    if (!isCharacter || !other) return;
    // Only a player gets this knock-back; other targets keep the one set by the following base.
    if (static_cast<TaskCharacter*>(other)->getCharaGroup() != TaskCharacter::GroupPlayer) return;
    // Away from the body that charged, also when the blow's centre is past the player.
    TaskCharacter* owner = getOwner();
    const Vector3 origin = owner ? *owner->getPos() : *getPos();
    // The direction runs from the owner, or from the attack when there is none, to the contact
    // point; its height is replaced by hitBackUp.
    const Vector3 away = unitDirection(origin, point ? *point : *other->getPos());
    hitRecord.hitBack = Vector3(away.x * hitBackPower, hitBackUp, away.z * hitBackPower);
}

void TaskVobbiTackle::onLifeEnd()
{
    // The owner's invincibility is cleared only when the tackle's life runs out.
    if (TaskCharacter* owner = getOwner()) owner->setInvincible(false);
}
