/*
 * Gives a script enemy extra collision volumes keyed by integer id. Each volume hangs on a
 * skeleton joint, or on the enemy itself, with a local offset and an unrotated world offset. The
 * capsule and box makers build, set up and register a volume through makeSubCollision. postUpdate
 * moves every volume onto its joint after the enemy's own post-update. The map owns each
 * SubCollision and ends it with release(). clearParent and the destructor empty the map first and
 * then release every entry.
 */
#include "TaskEnemyMultiCollision.h"

#include "qeDebug.h"
#include "sysCollision.h"

#include <string>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;

namespace {

// Opaque yellow: the sub-collisions in the collision debug display.
constexpr qe::u32 kSubCollisionDebugColour = 0xffffff00;

}  // namespace

bool isMultiCollisionEnemy(const qe::task::Locater* other)
{
    // Any character reporting many parts counts, not only this class.
    const auto* character = dynamic_cast<const TaskCharacter*>(other);
    return character && character->hasManyParts();
}

// ---------------------------------------------------------------- SubCollision

SubCollision::SubCollision(s32 jointNumber, qe::collision::Object* volume, const Vector3& localOffset,
                           const Vector3& offsetInWorld, b32 followRotation)
    : joint(jointNumber), collision(volume), worldOffset(offsetInWorld), syncRotation(followRotation)
{
    // The local transform has unit scale and no rotation; only the offset moves it.
    localTransform.scale = Vector3(1.0f, 1.0f, 1.0f);
    localTransform.rotation = QUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    localTransform.translation = localOffset;
}

void SubCollision::onFinalRelease()
{
    if (!collision) return;
    // The volume is unregistered only if registration succeeded. Its owner is cleared either way.
    if (registered) {
        if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
        collision->owner = 0;
        registered = 0;
    }
    // The pointer is nulled, so a second call returns at once.
    collision->release();
    collision = nullptr;
}

// ---------------------------------------------------------------- TaskEnemyMultiCollision

TaskEnemyMultiCollision::TaskEnemyMultiCollision() = default;

TaskEnemyMultiCollision::~TaskEnemyMultiCollision() { releaseAllSubCollisions(); }

void TaskEnemyMultiCollision::postUpdate()
{
    TaskScriptEnemy::postUpdate();
    // The volumes are placed after the enemy's own post-update, so they follow this frame's pose.
    placeSubCollisions();
}

void TaskEnemyMultiCollision::clearParent()
{
    releaseAllSubCollisions();
    TaskScriptEnemy::clearParent();
}

void TaskEnemyMultiCollision::drawCollisionDebug()
{
    TaskScriptEnemy::drawCollisionDebug();
    for (const auto& [id, sub] : subCollisions) {
        const qe::collision::Shape* shape = sub->collision->getShape();
        if (!shape) continue;
        const qe::math::Transform& at = sub->collision->getTransform();
        // The shape is drawn with the volume's rotation and position at unit scale.
        shape->drawDebug(qe::math::composeMatrix(Vector3(1.0f, 1.0f, 1.0f), at.rotation, at.translation),
                         qe::Color(kSubCollisionDebugColour));
    }
}

void TaskEnemyMultiCollision::createCollision()
{
    TaskScriptEnemy::createCollision();
    // The main collision is set to be pushed by the background only, like the sub-volumes.
    if (collision) collision->pushedByBackgroundOnly = 1;
}

bool TaskEnemyMultiCollision::makeSubCollisionCapsule(s32 id, f32 radius, f32 height, s32 joint,
                                                      const Vector3& localOffset, const Vector3& worldOffset,
                                                      bool syncRotation)
{
    return makeSubCollision(id, joint, localOffset, worldOffset, syncRotation,
                            [&](qe::collision::Object& volume) { return volume.setCapsule(radius, height); });
}

bool TaskEnemyMultiCollision::makeSubCollisionBox(s32 id, const Vector3& halfExtents, s32 joint,
                                                  const Vector3& localOffset, const Vector3& worldOffset,
                                                  bool syncRotation)
{
    return makeSubCollision(id, joint, localOffset, worldOffset, syncRotation,
                            [&](qe::collision::Object& volume) { return volume.setBox(halfExtents); });
}

template <class MakeShape>
bool TaskEnemyMultiCollision::makeSubCollision(s32 id, s32 joint, const Vector3& localOffset,
                                               const Vector3& worldOffset, bool syncRotation, MakeShape&& makeShape)
{
    // Refused before anything is built: an id in use keeps its volume, and
    // no second one is left in the world.
    if (id < 0 || isExistSubCollision(id)) return false;
    // A missing joint only warns, and the volume is still built.
    reportMissingJoint(joint);
    auto* volume = new qe::collision::Object();
    if (!volume) {
        QE_FAIL("コリジョンの生成に失敗");
        return false;
    }
    // A shape that cannot be set releases the volume. The map is left unchanged and false is
    // returned.
    if (!makeShape(*volume)) {
        volume->release();
        return false;
    }
    // The volume pushes others but is not pushed itself. setActiveAllSubCollision can change both
    // flags later.
    volume->pushable = 0;
    volume->pushesOthers = 1;
    volume->pushPriority = -1;
    volume->pushedByBackgroundOnly = 1;
    volume->background = 0;
    // Moved straight to its joint every frame, never swept toward it.
    volume->deferredMove = 0;
    // The owner is set before registration and cleared if registration fails. An unregistered
    // volume keeps the id in the map and still returns true.
    volume->owner = getID();
    auto* sub = new SubCollision(joint, volume, localOffset, worldOffset, syncRotation);
    qe::collision::World* world = qe::system::Collision::currentWorld();
    sub->registered = world && world->registerDynamicObject(volume);
    if (!sub->registered) volume->owner = 0;
    subCollisions.emplace(id, sub);
    return true;
}

void TaskEnemyMultiCollision::reportMissingJoint(s32 joint) const
{
    if (joint < 0 || findJoint(joint)) return;
    // The volume is still made: it hangs on the enemy itself, which covers
    // the body better than no volume at all.
    QE_WARNING(("makeSubCollision: no joint " + std::to_string(joint) +
                " in the skeleton; the volume follows the enemy").c_str());
}

void TaskEnemyMultiCollision::setActiveAllSubCollision(bool pushedOut, bool pushesOthers)
{
    for (const auto& [id, sub] : subCollisions) {
        sub->collision->pushable = pushedOut ? 1 : 0;
        sub->collision->pushesOthers = pushesOthers ? 1 : 0;
    }
}

bool TaskEnemyMultiCollision::releaseSubCollision(s32 id)
{
    const auto found = subCollisions.find(id);
    if (found == subCollisions.end()) return false;
    SubCollision* sub = found->second;
    // The entry is erased before release, so a lookup never finds a released volume.
    subCollisions.erase(found);
    sub->release();
    return true;
}

void TaskEnemyMultiCollision::releaseAllSubCollisions()
{
    // Emptied first: nothing can reach a volume while it goes.
    std::map<s32, SubCollision*> releasing;
    releasing.swap(subCollisions);
    for (const auto& [id, sub] : releasing) sub->release();
}

s32 TaskEnemyMultiCollision::getSubCollisionId(const void* object) const
{
    // The lookup compares pointer identity against each volume in turn.
    if (!object) return kNoSubCollision;
    for (const auto& [id, sub] : subCollisions) {
        if (sub->collision == object) return id;
    }
    return kNoSubCollision;
}

const SubCollision* TaskEnemyMultiCollision::getSubCollision(s32 id) const
{
    const auto found = subCollisions.find(id);
    return found != subCollisions.end() ? found->second : nullptr;
}

void TaskEnemyMultiCollision::placeSubCollisions()
{
    if (subCollisions.empty()) return;
    Matrix world;
    computeWorldMatrix(world);
    // The joint matrices are refreshed before joint->matrix is read below.
    if (skeleton) skeleton->updateJointMatrices();
    for (const auto& [id, sub] : subCollisions) {
        // The matrices apply local first, then the joint, then the world, in row-vector order. A
        // joint id that is not found leaves only local times world.
        Matrix m = sub->localTransform.toMatrix();
        if (sub->joint >= 0) {
            if (const qe::module::Joint* joint = findJoint(sub->joint)) m = m * joint->matrix;
        }
        m = m * world;
        // The world offset is added unrotated. For example, (0, 50, 0) always lifts the volume by
        // 50, whatever the enemy's turn.
        sub->collision->setPosition(Vector3(m._41, m._42, m._43) + sub->worldOffset);
        // Without syncRotation, the volume's rotation is not touched here.
        if (sub->syncRotation) {
            qe::math::Transform turned;
            turned.fromMatrix(m);
            sub->collision->setRotation(turned.rotation);
        }
    }
}
