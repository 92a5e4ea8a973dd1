// The collision world: collision objects with their shapes in one
// collision-only Bullet world, ray queries, and the per-frame move, sweep,
// contact and push-out step. Positions and sizes are world units; Bullet
// works in world units divided by 100.
#pragma once

#include "d3dx9.h"
#include "qeMath.h"
#include "qeObject.h"
#include "qeShape.h"
#include "qeStream.h"

#include <btBulletCollisionCommon.h>

#include <cstddef>
#include <vector>

namespace qe::collision {

class Object;

// World units per Bullet unit.
constexpr float kWorldScale = 100.0f;
// The 16-bit axis-sweep broadphase holds at most this many objects.
constexpr u32 kBroadphaseHandleLimit = 16384;

// Collision filter groups. Bullet tests a pair only when each object's group
// is in the other's mask, so kinds of objects that never act on one another
// never reach the narrow phase. Objects start in the solid group with the
// full mask; the game's own groups start at FilterFirstFree.
enum FilterGroup : s32 {
    FilterSolid = 1,
    FilterStage = 2,  // stage geometry
    FilterFirstFree = 4,
    FilterAll = -1,
};

enum ShapeKind : s32 {
    ShapeNone = -1,
    ShapeSphere = 0,
    ShapeCylinder = 1,
    ShapeCapsule = 2,
    ShapeCone = 3,
    ShapeBox = 4,
    ShapeMesh = 5,
};

// Blocks of the memory system's "Collision" heap (the C heap before it
// starts); each block remembers where it came from.
void* allocateCollisionMemory(std::size_t size) noexcept;
void freeCollisionMemory(void* memory) noexcept;

// Classes whose instances live in the "Collision" heap.
struct CollisionHeapAllocated {
    static void* operator new(std::size_t size) noexcept { return allocateCollisionMemory(size); }
    static void operator delete(void* memory) noexcept { freeCollisionMemory(memory); }
};

class Shape : public qe::Object, public CollisionHeapAllocated {
public:
    using CollisionHeapAllocated::operator new;
    using CollisionHeapAllocated::operator delete;

    ~Shape() override;
    // Destroys the Bullet shape; the kind becomes ShapeNone.
    void onFinalRelease() override;

    // Each replaces the current Bullet shape. A size that is zero, negative
    // or not finite is refused with a report and leaves no shape. True when
    // the Bullet shape exists.
    b32 createBox(const math::Vector3& halfExtents);
    b32 createSphere(float radius);
    b32 createCapsule(float radius, float height);  // height: between the cap centres
    b32 createCone(float radius, float height);
    b32 createCylinder(float radius, float halfHeight);

    // Records the shape through the debug-primitive requests.
    void drawDebug(const math::Matrix& world, Color colour) const;
    // The largest (or smallest) extent in world units; 0 for cones, meshes
    // and no shape.
    float getExtent(b32 largest) const;

    s32 getKind() const { return kind_; }
    btCollisionShape* getBulletShape() const { return bulletShape_; }

protected:
    void destroyBulletShape();

    btCollisionShape* bulletShape_ = nullptr;
    s32 kind_ = ShapeNone;
};

// A static triangle mesh with its BVH, and the per-vertex records that
// collision-model files carry along.
class Mesh : public Shape {
public:
    static constexpr u32 kVertexRecordSize = 16;

    ~Mesh() override;
    void onFinalRelease() override;

    // Makes the Bullet shape over the mesh's arrays (held by reference).
    // Refuses an index count that is not a whole number of triangles and
    // indices outside the vertex array.
    b32 build(mathUtil::TriMesh* mesh);
    // Reads positions, indices and (withRecords) the per-vertex records,
    // then builds. Counts are checked against the bytes present first.
    b32 read(StreamBase& stream, u32 vertexCount, u32 indexCount, b32 withRecords);
    b32 write(StreamBase& stream) const;

    const mathUtil::TriMesh* getTriMesh() const { return triMesh_; }
    const std::vector<u8>& getVertexRecords() const { return vertexRecords_; }
    std::vector<u8>& getVertexRecords() { return vertexRecords_; }
    // The face normal of one triangle, safely normalised; zero out of range.
    math::Vector3 getFaceNormal(s32 triangle) const;

private:
    btTriangleIndexVertexArray* triangleArray_ = nullptr;
    mathUtil::TriMesh* triMesh_ = nullptr;
    std::vector<u8> vertexRecords_;
};

// One contact point seen from one of its two objects.
struct Contact {
    math::Vector3 ownPoint;
    math::Vector3 otherPoint;
    b32 meshHit = 0;
    math::Vector3 probePosition;
    math::Vector3 probeNormal;
    Object* other = nullptr;  // no reference
    b32 active = 0;
    b32 ground = 0;
    math::Vector3 pushDirection;
    float pushDistance = 0.0f;
};

struct RayHit {
    math::Vector3 position;
    // Points along the ray into the hit surface; on a triangle mesh it is
    // the triangle's face normal (front side by its winding).
    math::Vector3 normal{0.0f, -1.0f, 0.0f};
    s32 triangleIndex = -1;
    s32 secondIndex = -1;
    Object* object = nullptr;

    void clear() { *this = RayHit(); }
};

class Object : public qe::Object, public CollisionHeapAllocated {
public:
    using CollisionHeapAllocated::operator new;
    using CollisionHeapAllocated::operator delete;

    Object();
    ~Object() override;

    b32 isAlive() const override { return bulletObject_ != nullptr; }
    b32 setResource(resource::ResourceBase*) override { return false; }
    // Releases the shape and deletes the Bullet object.
    void onFinalRelease() override;

    virtual s32 getShapeKind() const;
    virtual math::Vector3 getPosition() const;
    // Moves at once: previous = current, current = target = position.
    virtual void warpPosition(const math::Vector3& position);
    virtual const math::Vector3& getTargetPosition() const { return target_; }
    // With the deferred move (and a shape other than a mesh) only the target
    // is set; the collision update moves the object there.
    virtual void setPosition(const math::Vector3& position);
    virtual math::QUATERNION getRotation() const;
    virtual void setRotation(const math::QUATERNION& rotation);
    virtual const math::Transform& getTransform() const { return current_; }
    virtual const math::Transform& getPreviousTransform() const { return previous_; }

    // Each makes a new shape that only this object holds.
    b32 setBox(const math::Vector3& halfExtents);
    b32 setSphere(float radius);
    b32 setCapsule(float radius, float height);
    b32 setCone(float radius, float height);
    b32 setCylinder(float radius, float halfHeight);
    void setShape(Shape* shape);
    Shape* getShape() const { return shape_; }

    // The filter group and mask; a registered object is taken out of the
    // broadphase and put back, so its pairs follow the new filter at once.
    void setFilter(s32 group, s32 mask);
    s32 getFilterGroup() const { return filterGroup_; }
    s32 getFilterMask() const { return filterMask_; }

    // The ray against this object alone; on a hit the record is filled.
    b32 rayTest(RayHit& hit, const math::Vector3& from, const math::Vector3& to);

    u32 getContactCount() const { return static_cast<u32>(contacts_.size()); }
    // Null (after the failed check) for an index at or above the count.
    const Contact* getContact(u32 index) const;
    const math::Vector3& getMoveDelta() const { return moveDelta_; }
    btCollisionObject* getBulletObject() const { return bulletObject_; }

    b32 enabled = 1;          // contacts are recorded between enabled objects only
    u32 owner = 0;            // for the owner (the id of the task that registered it)
    b32 deferredMove = 1;
    s32 pushPriority = 0;     // never pushed by an object of a higher priority
    b32 stoppedBySweep = 0;
    b32 pushed = 0;
    math::Vector3 pushTotal;
    b32 grounded = 0;
    b32 pushable = 1;
    b32 pushesOthers = 1;
    b32 background = 0;
    b32 pushedByBackgroundOnly = 0;

private:
    friend class World;

    void refreshBounds();
    // Puts the Bullet object back into the broadphase: its pairs are dropped
    // and found again with the current filter and shape.
    void refreshBroadphase();

    btCollisionObject* bulletObject_ = nullptr;
    btCollisionWorld* world_ = nullptr;  // the Bullet world it is registered in
    u32 slot_ = 0;                       // its index in the world's list while registered
    b32 listedAsBackground_ = 0;         // the list it is registered in
    s32 filterGroup_ = FilterSolid;
    s32 filterMask_ = FilterAll;
    Shape* shape_ = nullptr;
    math::Vector3 target_;
    math::Vector3 moveDelta_;
    math::Transform current_;
    math::Transform previous_;
    std::vector<Contact> contacts_;
};

class World : public qe::Object {
public:
    World() = default;
    ~World() override;

    // The Bullet world over the box (world units); its broadphase holds
    // handleLimit objects at most.
    b32 build(const math::Vector3& boxMin, const math::Vector3& boxMax, u32 handleLimit = kBroadphaseHandleLimit);
    // Releases every registered object and tears the Bullet world down.
    void onFinalRelease() override;

    b32 registerObject(collision::Object* object, b32 background);
    b32 registerBGObject(collision::Object* object);
    b32 registerDynamicObject(collision::Object* object);
    b32 unregisterObject(collision::Object* object);

    // Closest hit against the whole world.
    b32 rayTest(RayHit& hit, const math::Vector3& from, const math::Vector3& to) const;

    u32 getBGObjectCount() const { return background_.count(); }
    u32 getDynamicObjectCount() const { return moving_.count(); }
    // Null (after the failed check) for an index at or above the count.
    collision::Object* getBGObject(u32 index) const;
    collision::Object* getDynamicObject(u32 index) const;

    // One frame: sweep with the frame-time excess k, then up to
    // iterationCount passes of contact recording and push-out.
    void step(float k, s32 iterationCount);
    // The parts of a step.
    void clearResults();
    void sweep(float k);
    void recordContacts();
    u32 resolve(float factor, s32 iterationCount);

    btCollisionWorld* getBulletWorld() const { return bulletWorld_; }
    // A number no earlier step of any world had (0 before the first step):
    // what is gathered from one step's contacts can be keyed by it.
    u64 getStepSerial() const { return stepSerial_; }

private:
    // Registered objects in registration order. Each object keeps its slot:
    // removal leaves a hole instead of searching the list and moving the
    // rest up, and the holes are closed before the next step or indexed read.
    struct ObjectList {
        std::vector<collision::Object*> entries;
        u32 holes = 0;
        u32 count() const { return static_cast<u32>(entries.size()) - holes; }
    };

    b32 addToList(ObjectList& list, collision::Object* object);
    void removeFromList(ObjectList& list, collision::Object* object);
    static void closeHoles(ObjectList& list);
    void releaseList(ObjectList& list);
    void sweepObject(collision::Object& object, float k);
    void appendContact(collision::Object& self, const math::Vector3& own, const math::Vector3& other, collision::Object& otherObject);
    void computePush(collision::Object& self, Contact& contact, s32 iterationCount);

    btDefaultCollisionConfiguration* configuration_ = nullptr;
    btCollisionDispatcher* dispatcher_ = nullptr;
    btBroadphaseInterface* broadphase_ = nullptr;
    btCollisionWorld* bulletWorld_ = nullptr;
    mutable ObjectList background_;
    mutable ObjectList moving_;
    u32 handleLimit_ = 0;
    u64 stepSerial_ = 0;
};

}  // namespace qe::collision

namespace qe::system {

// Bullet's closest-hit callback that also keeps the closest hit's triangle.
struct RayResultCallback : btCollisionWorld::ClosestRayResultCallback {
    RayResultCallback(const btVector3& from, const btVector3& to);
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override;

    s32 triangleIndex = -1;
};

}  // namespace qe::system

namespace qe::collision {

enum class RayResult { Miss, Hit, Failed };

// Fills the hit record from a callback that found a hit on object. Failed
// (record untouched) when the hit normal has no length.
RayResult makeRayHit(RayHit& hit, const system::RayResultCallback& callback, Object& object);

}  // namespace qe::collision
