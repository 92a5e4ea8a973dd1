/*
 * Wraps Bullet collision detection in engine types that work in world units: sizes and points are
 * divided by kWorldScale on the way into Bullet and multiplied back on the way out. A
 * reference-counted Shape holds one Bullet primitive, and Mesh extends it with a validated
 * triangle mesh and per-vertex records that stream in and out. Object wraps a btCollisionObject
 * that always has some shape, and a World registers objects in a background list and a moving list
 * with matching Bullet entries. World::step first sweeps deferred moves against the background,
 * then alternates discrete contact detection with push passes until nothing moves. Bullet objects
 * and primitive shapes are allocated from the memory system's collision heap through a small
 * header.
 */
#include "qeCollision.h"

#include "qeDebug.h"
#include "qeMemory.h"
#include "qeRenderRequest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qe::collision {
namespace {

using math::Vector3;

constexpr float kEpsilon = 1.1920929e-7f;

// World units divide by kWorldScale to become Bullet units, and fromBullet multiplies back. Every
// point or size that crosses into Bullet goes through this pair or an equal division, as in the
// mesh scaling below.
btVector3 toBullet(const Vector3& v) { return btVector3(v.x / kWorldScale, v.y / kWorldScale, v.z / kWorldScale); }
Vector3 fromBullet(const btVector3& v) { return Vector3(v.x() * kWorldScale, v.y() * kWorldScale, v.z() * kWorldScale); }

bool isPositiveSize(float value) { return std::isfinite(value) && value > 0.0f; }

// Returns true when the size is refused, so callers write if (refuseSize(...)) return false.
bool refuseSize(bool ok)
{
    if (!ok) QE_FAIL("コリジョン形状のサイズが不正です");
    return !ok;
}

// A block of the "Collision" heap, or of the C heap before the memory system
// starts; the header keeps the heap so that the block goes back to it.
struct alignas(16) CollisionMemoryHeader {
    // Null when the block came from std::malloc, which is what sends it back to std::free.
    memory::AllocaterBase* heap;
};

// Null before the memory system singleton exists; allocation then falls back to the C heap.
memory::AllocaterBase* collisionHeap()
{
    system::Memory* memory = system::Memory::getInstance();
    return memory ? memory->collisionHeap : nullptr;
}

// Stands in for the Bullet shape of an object that has none: Bullet needs a
// shape for every object in its world; this one collides with nothing.
btEmptyShape& emptyShape()
{
    // One function-local instance shared by every object; objects only point at it and never
    // delete it.
    static btEmptyShape shape;
    return shape;
}

// The Bullet objects and shapes of the collision objects live in the
// "Collision" heap as well.
template <class Base>
struct CollisionHeapBullet : Base, CollisionHeapAllocated {
    using Base::Base;
    // A noexcept operator new that returns null makes the new-expression yield nullptr instead of
    // throwing, which is why the creators below test their result.
    static void* operator new(std::size_t size) noexcept { return allocateCollisionMemory(size); }
    static void operator delete(void* memory) noexcept { freeCollisionMemory(memory); }
};

using _BtCollisionObject = CollisionHeapBullet<btCollisionObject>;
using _BtBox = CollisionHeapBullet<btBoxShape>;
using _BtCone = CollisionHeapBullet<btConeShape>;
using _BtCapsule = CollisionHeapBullet<btCapsuleShape>;
using _BtCylinder = CollisionHeapBullet<btCylinderShape>;
using _BtSphere = CollisionHeapBullet<btSphereShape>;

// The user pointer is set to the owning collision::Object in the Object constructor.
Object* ownerOf(const btCollisionObject* bulletObject)
{
    return bulletObject ? static_cast<Object*>(bulletObject->getUserPointer()) : nullptr;
}

// A ray of no length has no direction, and a NaN must never reach Bullet.
bool isRayLength(float lengthSq) { return std::isfinite(lengthSq) && lengthSq > 0.0f; }

// Runs Bullet's single-object ray test; a ray without a length is a miss.
bool rayTestSingle(system::RayResultCallback& callback, const Vector3& from, const Vector3& to,
                   btCollisionObject& bulletObject, const btCollisionShape& shape)
{
    // Tested before any Bullet transform is built, so a zero or NaN length returns a miss at once.
    if (!isRayLength((to - from).lengthSq())) return false;
    btTransform fromTransform;
    fromTransform.setIdentity();
    fromTransform.setOrigin(toBullet(from));
    btTransform toTransform;
    toTransform.setIdentity();
    toTransform.setOrigin(toBullet(to));
    // The shape is placed by the object's own world transform, and the callback keeps only the
    // closest hit.
    btCollisionWorld::rayTestSingle(fromTransform, toTransform, &bulletObject, &shape, bulletObject.getWorldTransform(),
                                    callback);
    return callback.hasHit();
}

// Tests one object directly, without the broadphase or filter groups; an object without a Bullet
// shape is a miss, and Failed can only come from makeRayHit.
RayResult rayTestObject(RayHit& hit, Object& object, const Vector3& from, const Vector3& to)
{
    btCollisionObject* bulletObject = object.getBulletObject();
    if (!bulletObject) {
        QE_FAIL("collision::Objectのコンストラクタで生成しているので、取れないのはありえない");
        return RayResult::Miss;
    }
    if (!object.getShape() || !object.getShape()->getBulletShape()) return RayResult::Miss;
    system::RayResultCallback callback(toBullet(from), toBullet(to));
    if (!rayTestSingle(callback, from, to, *bulletObject, *object.getShape()->getBulletShape())) {
        return RayResult::Miss;
    }
    return makeRayHit(hit, callback, object);
}

}  // namespace

// The header is 16-aligned, so the caller's pointer sits sizeof(CollisionMemoryHeader) past the
// block start and keeps the block's alignment up to 16 bytes. The heap is recorded so that the
// free goes back to the same place.
void* allocateCollisionMemory(std::size_t size) noexcept
{
    const std::size_t total = size + sizeof(CollisionMemoryHeader);
    memory::AllocaterBase* heap = collisionHeap();
    void* block = heap ? heap->alloc(static_cast<u32>(total)) : std::malloc(total);
    if (!block) return nullptr;
    auto* header = static_cast<CollisionMemoryHeader*>(block);
    header->heap = heap;
    return header + 1;
}

// The header sits just before the pointer handed out; a block whose recorded heap is null came
// from std::malloc and goes to std::free.
void freeCollisionMemory(void* memory) noexcept
{
    if (!memory) return;
    auto* header = static_cast<CollisionMemoryHeader*>(memory) - 1;
    if (header->heap && header->heap == collisionHeap()) {
        header->heap->free(header);
    } else {
        std::free(header);
    }
}

// ---------------------------------------------------------------- Shape

Shape::~Shape() { destroyBulletShape(); }

// The Bullet shapes have virtual destructors, so this delete finds the derived class's operator
// delete and the primitives return to the collision heap. kind_ goes back to ShapeNone, which
// drawDebug and getExtent rely on.
void Shape::destroyBulletShape()
{
    delete bulletShape_;
    bulletShape_ = nullptr;
    kind_ = ShapeNone;
}

void Shape::onFinalRelease() { destroyBulletShape(); }

// Each create first drops the current shape, so a refused size leaves the Shape empty (ShapeNone)
// rather than keeping the old one.
b32 Shape::createBox(const Vector3& halfExtents)
{
    onFinalRelease();
    if (refuseSize(isPositiveSize(halfExtents.x) && isPositiveSize(halfExtents.y) && isPositiveSize(halfExtents.z))) {
        return false;
    }
    bulletShape_ = new _BtBox(toBullet(halfExtents));
    kind_ = ShapeBox;
    return bulletShape_ != nullptr;
}

b32 Shape::createSphere(float radius)
{
    onFinalRelease();
    if (refuseSize(isPositiveSize(radius))) return false;
    bulletShape_ = new _BtSphere(radius / kWorldScale);
    kind_ = ShapeSphere;
    return bulletShape_ != nullptr;
}

b32 Shape::createCapsule(float radius, float height)
{
    onFinalRelease();
    if (refuseSize(isPositiveSize(radius) && isPositiveSize(height))) return false;
    bulletShape_ = new _BtCapsule(radius / kWorldScale, height / kWorldScale);
    kind_ = ShapeCapsule;
    return bulletShape_ != nullptr;
}

b32 Shape::createCone(float radius, float height)
{
    onFinalRelease();
    if (refuseSize(isPositiveSize(radius) && isPositiveSize(height))) return false;
    bulletShape_ = new _BtCone(radius / kWorldScale, height / kWorldScale);
    kind_ = ShapeCone;
    return bulletShape_ != nullptr;
}

b32 Shape::createCylinder(float radius, float halfHeight)
{
    onFinalRelease();
    if (refuseSize(isPositiveSize(radius) && isPositiveSize(halfHeight))) return false;
    // The cylinder stands on its Y axis: X and Z hold the radius and Y holds the half height.
    bulletShape_ = new _BtCylinder(toBullet(Vector3(radius, halfHeight, radius)));
    kind_ = ShapeCylinder;
    return bulletShape_ != nullptr;
}

// largest picks the larger measure and otherwise the smaller, except for a box, which always
// returns its half-diagonal. For example, Bullet half extents (1, 2, 2) give 3 times kWorldScale.
// A capsule made with radius 30 and height 100 has half height 50, so it gives 50 or 30; a
// cylinder compares its X, Y and Z half extents, margin included.
float Shape::getExtent(b32 largest) const
{
    if (!bulletShape_) return 0.0f;
    switch (kind_) {
    case ShapeSphere:
        return static_cast<const btSphereShape*>(bulletShape_)->getRadius() * kWorldScale;
    case ShapeCylinder: {
        const btVector3 half = static_cast<const btCylinderShape*>(bulletShape_)->getHalfExtentsWithMargin();
        return half[largest ? half.maxAxis() : half.minAxis()] * kWorldScale;
    }
    case ShapeCapsule: {
        const auto* capsule = static_cast<const btCapsuleShape*>(bulletShape_);
        const float radius = capsule->getRadius();
        const float halfHeight = capsule->getHalfHeight();
        return (largest ? std::max(radius, halfHeight) : std::min(radius, halfHeight)) * kWorldScale;
    }
    case ShapeBox:
        return static_cast<const btBoxShape*>(bulletShape_)->getHalfExtentsWithMargin().length() * kWorldScale;
    default:
        return 0.0f;
    }
}

void Shape::drawDebug(const math::Matrix& world, Color colour) const
{
    // Passed unchanged to every render request below.
    constexpr u32 Flags = 23;
    // Maps a point in shape space into the world by the full matrix.
    const auto place = [&world](const Vector3& local) {
        Vector3 point = local;
        return point.transformCoord(world);
    };
    // The sphere needs only the translation row of the world matrix, because a sphere does not
    // turn.
    const Vector3 centre(world._41, world._42, world._43);
    // A Shape without a Bullet shape is treated as ShapeNone and falls to the one-time warning.
    switch (bulletShape_ ? kind_ : ShapeNone) {
    case ShapeSphere:
        render::requestSphere(centre, getExtent(true), colour, Flags, 1);
        return;
    case ShapeCylinder: {
        const btVector3 half = static_cast<const btCylinderShape*>(bulletShape_)->getHalfExtentsWithMargin() * kWorldScale;
        render::requestCylinder(place(Vector3(0.0f, half.y(), 0.0f)), place(Vector3(0.0f, -half.y(), 0.0f)), half.x(),
                                colour, Flags, 1);
        return;
    }
    case ShapeCapsule: {
        const auto* capsule = static_cast<const btCapsuleShape*>(bulletShape_);
        const float h = capsule->getHalfHeight() * kWorldScale;
        const float radius = capsule->getRadius() * kWorldScale;
        const Vector3 top = place(Vector3(0.0f, h, 0.0f));
        const Vector3 bottom = place(Vector3(0.0f, -h, 0.0f));
        // The capsule is drawn as its core cylinder between the two cap centres, plus a sphere at
        // each end.
        render::requestCylinder(top, bottom, radius, colour, Flags, 1);
        render::requestSphere(top, radius, colour, Flags, 1);
        render::requestSphere(bottom, radius, colour, Flags, 1);
        return;
    }
    case ShapeCone: {
        const auto* cone = static_cast<const btConeShape*>(bulletShape_);
        const float h = cone->getHeight() * kWorldScale;
        render::requestCone(place(Vector3(0.0f, -h / 2.0f, 0.0f)), place(Vector3(0.0f, h / 2.0f, 0.0f)),
                            cone->getRadius() * kWorldScale, colour, Flags, 1);
        return;
    }
    case ShapeBox: {
        const btVector3 half = static_cast<const btBoxShape*>(bulletShape_)->getHalfExtentsWithMargin() * kWorldScale;
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the sign per axis; for example, i = 5 (binary 101)
            // gives (+x, -y, +z).
            corners[i] = place(Vector3((i & 1) ? half.x() : -half.x(), (i & 2) ? half.y() : -half.y(),
                                       (i & 4) ? half.z() : -half.z()));
            render::requestSphere(corners[i], 5.0f, Color(0, 0, 255, 255), 0x10003, 1);
        }
        for (int i = 0; i < 8; ++i) {
            // Every pair of the 8 corners is joined, 28 lines in all, so face and inner diagonals
            // are drawn as well as the edges.
            for (int j = i + 1; j < 8; ++j) render::requestLine3D(corners[i], corners[j], colour, 1);
        }
        return;
    }
    default: {
        QE_WARNING_ONCE("コリジョン形状はデバッグ表示できません");
        return;
    }
    }
}

// ---------------------------------------------------------------- Mesh

Mesh::~Mesh() { Mesh::onFinalRelease(); }

// The Bullet shape goes first because it points into triangleArray_, and the array points into the
// TriMesh's vertex and index buffers, which go last.
void Mesh::onFinalRelease()
{
    destroyBulletShape();
    vertexRecords_.clear();
    vertexRecords_.shrink_to_fit();
    delete triangleArray_;
    triangleArray_ = nullptr;
    if (triMesh_) {
        triMesh_->release();
        triMesh_ = nullptr;
    }
}

b32 Mesh::build(mathUtil::TriMesh* mesh)
{
    // onFinalRelease releases triMesh_. Taking the reference first keeps the mesh alive when it is
    // the same one, and on success this reference becomes the one triMesh_ owns.
    if (mesh) mesh->addRef();  // the mesh may be the one held now
    onFinalRelease();
    if (!mesh || !mesh->vertices || !mesh->indices || mesh->indexCount == 0) {
        QE_FAIL("コリジョンメッシュにデータがありません");
        if (mesh) mesh->release();
        return false;
    }
    // Triangles are read three indices at a time, so a remainder would leave a partial triangle.
    if (mesh->indexCount % 3 != 0) {
        QE_FAIL("コリジョンメッシュのインデックス数が3の倍数ではありません");
        mesh->release();
        return false;
    }
    // Each index must name an existing vertex, because Bullet reads the vertex buffer by index
    // with no check of its own.
    for (u32 i = 0; i < mesh->indexCount; ++i) {
        if (mesh->indices[i] >= mesh->vertexCount) {
            QE_FAIL("コリジョンメッシュのインデックスが範囲外です");
            mesh->release();
            return false;
        }
    }
    triMesh_ = mesh;
    // Each triangle strides three u32 indices, and each vertex strides one Vector3 starting at its
    // x. The int cast is applied after every index has been checked against vertexCount.
    triangleArray_ = new btTriangleIndexVertexArray(
        static_cast<int>(mesh->indexCount / 3), reinterpret_cast<int*>(mesh->indices.get()), 3 * sizeof(u32),
        static_cast<int>(mesh->vertexCount), &mesh->vertices[0].x, sizeof(Vector3));
    // The vertices stay in world units and Bullet scales them on read, so the mesh buffers need no
    // conversion.
    triangleArray_->setScaling(btVector3(1.0f / kWorldScale, 1.0f / kWorldScale, 1.0f / kWorldScale));
    bulletShape_ = new btBvhTriangleMeshShape(triangleArray_, false, true);
    kind_ = ShapeMesh;
    return bulletShape_ != nullptr;
}

// Sizes are summed in u64, so large counts cannot wrap the check against the stream's remaining
// bytes. Nothing is allocated when the stream is too short.
b32 Mesh::read(StreamBase& stream, u32 vertexCount, u32 indexCount, b32 withRecords)
{
    onFinalRelease();
    const u64 needed = u64(vertexCount) * sizeof(Vector3) + u64(indexCount) * sizeof(u32) +
                       (withRecords ? u64(vertexCount) * kVertexRecordSize : 0);
    if (needed > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    auto* mesh = new mathUtil::TriMesh();
    mesh->allocate(vertexCount, indexCount);
    vertexRecords_.assign(std::size_t(vertexCount) * kVertexRecordSize, 0);
    // Each record starts with 4 bytes of 0xFF and zeros after, and keeps that content when
    // withRecords is false.
    for (u32 i = 0; i < vertexCount; ++i) std::memset(&vertexRecords_[i * kVertexRecordSize], 0xFF, 4);
    bool ok = stream.readExact(mesh->vertices.get(), u64(vertexCount) * sizeof(Vector3)) &&
              stream.readExact(mesh->indices.get(), u64(indexCount) * sizeof(u32));
    std::vector<u8> records;
    // build calls onFinalRelease, which empties vertexRecords_; the records are parked in a local
    // and swapped back afterwards.
    records.swap(vertexRecords_);  // build clears the block
    ok = ok && build(mesh);
    // build holds its own reference on success, so this drops only the one read created, and on
    // failure it frees the mesh.
    mesh->release();
    vertexRecords_.swap(records);
    // Records are read only after a successful build and only when asked for; otherwise the
    // defaults above remain.
    if (ok && withRecords) ok = stream.readExact(vertexRecords_.data(), vertexRecords_.size());
    return ok;
}

// Records are padded with zeros to vertexCount * kVertexRecordSize, so the output always has the
// layout that read with withRecords set expects.
b32 Mesh::write(StreamBase& stream) const
{
    if (!triMesh_ || !triMesh_->vertices || !triMesh_->indices) return false;
    const u32 vertexCount = triMesh_->vertexCount;
    std::vector<u8> records = vertexRecords_;
    records.resize(std::size_t(vertexCount) * kVertexRecordSize, 0);
    return stream.writeExact(triMesh_->vertices.get(), u64(vertexCount) * sizeof(Vector3)) &&
           stream.writeExact(triMesh_->indices.get(), u64(triMesh_->indexCount) * sizeof(u32)) &&
           stream.writeExact(records.data(), records.size());
}

Vector3 Mesh::getFaceNormal(s32 triangle) const
{
    Vector3 normal;
    // The u64 product cannot overflow, and an index past the last complete triangle returns the
    // default-constructed vector.
    if (!triMesh_ || triangle < 0 || u64(triangle) * 3 + 2 >= triMesh_->indexCount) return normal;
    const u32* index = &triMesh_->indices[std::size_t(triangle) * 3];
    const Vector3& a = triMesh_->vertices[index[0]];
    // The cross product of the edges from the first vertex, so the normal's side follows the
    // triangle's winding.
    Vector3::Cross(normal, triMesh_->vertices[index[1]] - a, triMesh_->vertices[index[2]] - a);
    return math::safeNormalize(normal, normal);
}

// ---------------------------------------------------------------- Object

Object::Object() : bulletObject_(new _BtCollisionObject())
{
    // The user pointer lets ownerOf map Bullet hits back to this object, and the empty shape
    // satisfies Bullet's need for a shape before any real one is set.
    if (bulletObject_) {
        bulletObject_->setUserPointer(this);
        bulletObject_->setCollisionShape(&emptyShape());
    }
}

// A non-null bulletObject_ means onFinalRelease has not run yet.
Object::~Object()
{
    // Deleted without its final release (never counted down): nothing leaks.
    if (bulletObject_) Object::onFinalRelease();
}

void Object::onFinalRelease()
{
    // Releases the held Shape and points the Bullet object at the empty shape before it is
    // deleted.
    setShape(nullptr);
    // Deleted through the derived type so its operator delete returns the memory to the collision
    // heap.
    delete static_cast<_BtCollisionObject*>(bulletObject_);
    bulletObject_ = nullptr;
}

s32 Object::getShapeKind() const { return shape_ ? shape_->getKind() : ShapeNone; }

Vector3 Object::getPosition() const
{
    // Even after the failure report, the stored transform is returned.
    if (!bulletObject_) QE_FAIL("コリジョンオブジェクトは存在する前提");
    return current_.translation;
}

math::QUATERNION Object::getRotation() const
{
    if (!bulletObject_) QE_FAIL("コリジョンオブジェクトは存在する前提");
    return current_.rotation;
}

void Object::warpPosition(const Vector3& position)
{
    if (!bulletObject_) {
        QE_FAIL("コリジョンオブジェクトは存在する前提");
        return;
    }
    // Setting target_ as well cancels any deferred move that is still waiting for a sweep.
    previous_.translation = current_.translation;
    current_.translation = position;
    target_ = position;
    bulletObject_->getWorldTransform().setOrigin(toBullet(position));
    // The bounds are refreshed at once, so a ray test before the next step finds the object at its
    // new place.
    refreshBounds();
}

void Object::setPosition(const Vector3& position)
{
    target_ = position;
    // moveDelta_ is measured from the current position before any move happens.
    moveDelta_ = position - getPosition();
    // Deferred non-mesh objects only record the target here, and World::sweep moves them during
    // the next step. Meshes and all other objects move at once.
    if (deferredMove && getShapeKind() != ShapeMesh) return;
    warpPosition(position);
}

void Object::setRotation(const math::QUATERNION& rotation)
{
    if (!bulletObject_) {
        QE_FAIL("コリジョンオブジェクトは存在する前提");
        return;
    }
    btQuaternion turn(rotation.x, rotation.y, rotation.z, rotation.w);
    // Bullet needs a unit rotation, so a zero quaternion becomes the identity. current_ keeps the
    // rotation exactly as given, without normalising it.
    if (turn.length2() > 0.0f) turn.normalize();
    else turn = btQuaternion::getIdentity();
    bulletObject_->getWorldTransform().setRotation(turn);
    previous_.rotation = current_.rotation;
    current_.rotation = rotation;
    refreshBounds();
}

// Ray tests between steps go through the broadphase: it must see the object
// where it is now, not where the last step left it.
void Object::refreshBounds()
{
    if (world_ && bulletObject_) world_->updateSingleAabb(bulletObject_);
}

// Only does something once the object is in a world, because an unregistered object has no proxy.
// refreshBroadphaseProxy rebuilds the object's pairs with the new filter.
void Object::refreshBroadphase()
{
    btBroadphaseProxy* proxy = bulletObject_ ? bulletObject_->getBroadphaseHandle() : nullptr;
    if (!world_ || !proxy) return;
    proxy->m_collisionFilterGroup = filterGroup_;
    proxy->m_collisionFilterMask = filterMask_;
    world_->refreshBroadphaseProxy(bulletObject_);
}

void Object::setFilter(s32 group, s32 mask)
{
    // An unchanged filter returns early and skips the broadphase refresh and its pair rebuild.
    if (group == filterGroup_ && mask == filterMask_) return;
    filterGroup_ = group;
    filterMask_ = mask;
    refreshBroadphase();
}

void Object::setShape(Shape* shape)
{
    // The new shape gains its reference before the old one is released, so passing the shape
    // already held does not free it.
    if (shape) shape->addRef();
    Shape* old = shape_;
    shape_ = shape;
    if (bulletObject_) {
        // A null Shape, or one whose creation failed, leaves the Bullet object on the shared empty
        // shape.
        btCollisionShape* bulletShape = shape && shape->getBulletShape() ? shape->getBulletShape() : &emptyShape();
        const int oldType = bulletObject_->getCollisionShape()->getShapeType();
        bulletObject_->setCollisionShape(bulletShape);
        // A pair's algorithm is chosen for the two shape types it was made
        // with: another type needs new pairs. A new size of the same type
        // only needs the new bounds.
        if (bulletShape->getShapeType() != oldType) refreshBroadphase();
        else refreshBounds();
    }
    // Released last, after Bullet no longer points at its shape.
    if (old) old->release();
}

namespace {

// Creates a fresh Shape, builds it and hands it to the object. Even when the build fails, the
// object takes the empty Shape and drops its previous one, and the result is then false.
template <class Create>
b32 giveNewShape(Object& object, Create create)
{
    auto* shape = new Shape();
    if (!shape) return false;
    create(*shape);
    object.setShape(shape);
    // Drops the creation reference; the object now holds its own.
    shape->release();
    return object.getShape() && object.getShape()->getBulletShape();
}

}  // namespace

b32 Object::setBox(const Vector3& halfExtents)
{
    return giveNewShape(*this, [&](Shape& shape) { shape.createBox(halfExtents); });
}

b32 Object::setSphere(float radius)
{
    return giveNewShape(*this, [&](Shape& shape) { shape.createSphere(radius); });
}

b32 Object::setCapsule(float radius, float height)
{
    return giveNewShape(*this, [&](Shape& shape) { shape.createCapsule(radius, height); });
}

b32 Object::setCone(float radius, float height)
{
    return giveNewShape(*this, [&](Shape& shape) { shape.createCone(radius, height); });
}

b32 Object::setCylinder(float radius, float halfHeight)
{
    return giveNewShape(*this, [&](Shape& shape) { shape.createCylinder(radius, halfHeight); });
}

// Tests only this object, whether or not it is registered in a world.
b32 Object::rayTest(RayHit& hit, const Vector3& from, const Vector3& to)
{
    return rayTestObject(hit, *this, from, to) == RayResult::Hit;
}

// The contacts are rebuilt by each pass of World::step, so a returned pointer stays valid only
// until the next step.
const Contact* Object::getContact(u32 index) const
{
    if (index >= contacts_.size()) {
        QE_FAIL("インデックス範囲外");
        return nullptr;
    }
    return &contacts_[index];
}

// ---------------------------------------------------------------- ray hits

RayResult makeRayHit(RayHit& hit, const system::RayResultCallback& callback, Object& object)
{
    // Bullet's hit normal is reversed here. A length that is zero or NaN fails the test below and
    // gives Failed instead of a bad direction.
    const Vector3 n = -Vector3(callback.m_hitNormalWorld.x(), callback.m_hitNormalWorld.y(),
                               callback.m_hitNormalWorld.z());
    const float length = n.length();
    if (!(length > kEpsilon)) {
        QE_FAIL("浮動小数点例外");
        return RayResult::Failed;
    }
    hit.object = &object;
    hit.normal = n / length;
    hit.position = fromBullet(callback.m_hitPointWorld);
    const Shape* shape = object.getShape();
    // A triangle mesh hit takes the face normal of the triangle that was hit, computed in mesh
    // space and then turned by the object's pose.
    if (shape && shape->getKind() == ShapeMesh && callback.triangleIndex >= 0) {
        hit.triangleIndex = callback.triangleIndex;
        const math::Transform& pose = object.getTransform();
        hit.normal = static_cast<const Mesh*>(shape)->getFaceNormal(callback.triangleIndex);
        // An unturned, unscaled pose leaves the normal as it is: no matrix needed.
        if (!(pose.rotation == math::kQuaternionIdentity) || !(pose.scale == math::kVector3One)) {
            hit.normal.transformNormal(math::composeMatrix(pose.scale, pose.rotation, pose.translation));
        }
    }
    return RayResult::Hit;
}

// ---------------------------------------------------------------- World

World::~World() = default;

// Calling build again tears down the previous Bullet world and releases every registered object.
b32 World::build(const Vector3& boxMin, const Vector3& boxMax, u32 handleLimit)
{
    if (bulletWorld_) onFinalRelease();
    // The broadphase is given the handle count as an unsigned short, and addToList keeps
    // registrations below this limit.
    handleLimit_ = std::min(handleLimit, kBroadphaseHandleLimit);
    btDefaultCollisionConstructionInfo info;
    // Created in dependency order: the dispatcher needs the configuration, and the world needs the
    // dispatcher and broadphase. onFinalRelease deletes them in the reverse order.
    configuration_ = new btDefaultCollisionConfiguration(info);
    broadphase_ = new btAxisSweep3(toBullet(boxMin), toBullet(boxMax), static_cast<unsigned short>(handleLimit_),
                                   nullptr, false);
    dispatcher_ = new btCollisionDispatcher(configuration_);
    bulletWorld_ = new btCollisionWorld(dispatcher_, broadphase_, configuration_);
    return true;
}

void World::releaseList(ObjectList& list)
{
    // Last first: the broadphase and Bullet's object array then find each one at their end.
    for (auto object = list.entries.rbegin(); object != list.entries.rend(); ++object) {
        if (!*object) continue;
        if (bulletWorld_ && (*object)->bulletObject_) bulletWorld_->removeCollisionObject((*object)->bulletObject_);
        (*object)->world_ = nullptr;
        (*object)->release();
    }
    list.entries.clear();
    list.holes = 0;
}

void World::onFinalRelease()
{
    releaseList(moving_);
    releaseList(background_);
    if (bulletWorld_) {
        // The world's debug drawer is detached and deleted together with the world.
        btIDebugDraw* drawer = bulletWorld_->getDebugDrawer();
        bulletWorld_->setDebugDrawer(nullptr);
        delete drawer;
    }
    delete bulletWorld_;
    delete broadphase_;
    delete dispatcher_;
    delete configuration_;
    bulletWorld_ = nullptr;
    broadphase_ = nullptr;
    dispatcher_ = nullptr;
    configuration_ = nullptr;
}

b32 World::registerObject(collision::Object* object, b32 isBackground)
{
    if (!object) return false;
    // The flag is kept on the object, and unregisterObject compares it with listedAsBackground_.
    object->background = isBackground;
    return isBackground ? registerBGObject(object) : registerDynamicObject(object);
}

b32 World::registerBGObject(collision::Object* object) { return addToList(background_, object); }

b32 World::registerDynamicObject(collision::Object* object) { return addToList(moving_, object); }

b32 World::addToList(ObjectList& list, collision::Object* object)
{
    if (!object || !object->bulletObject_ || !bulletWorld_) return false;
    // One Bullet object enters one world once: in either list here, or in
    // another world, it stays where it is.
    if (object->world_) {
        QE_WARNING("同一のコリジョンを登録しようとしました。無視します");
        return false;
    }
    // The broadphase has no check of its own: one more handle would overrun it.
    if (background_.count() + moving_.count() >= handleLimit_) {
        QE_FAIL("コリジョンの登録数がブロードフェーズの上限(%u)に達しています", handleLimit_);
        return false;
    }
    // Holes are closed before they outnumber the objects, so the slots stay
    // within twice the objects registered.
    if (list.holes > list.count()) closeHoles(list);
    // slot_ is the object's index in entries, which lets removeFromList clear it without a search.
    object->slot_ = static_cast<u32>(list.entries.size());
    // Records the list actually used, so removal finds the right list even if the background flag
    // changes later.
    object->listedAsBackground_ = &list == &background_;
    list.entries.push_back(object);
    bulletWorld_->addCollisionObject(object->bulletObject_, object->filterGroup_, object->filterMask_);
    object->world_ = bulletWorld_;
    // Each registered object carries one reference owned by the world until it is removed or the
    // world is released.
    object->addRef();
    return true;
}

void World::removeFromList(ObjectList& list, collision::Object* object)
{
    // Removal leaves a null hole instead of erasing, so the other objects' slot_ values stay valid
    // and removal costs O(1).
    list.entries[object->slot_] = nullptr;
    ++list.holes;
    if (bulletWorld_ && object->bulletObject_) bulletWorld_->removeCollisionObject(object->bulletObject_);
    object->world_ = nullptr;
    object->release();
}

// Stable compaction that keeps the order of the live objects and renumbers their slot_ to match.
void World::closeHoles(ObjectList& list)
{
    if (list.holes == 0) return;
    u32 kept = 0;
    for (collision::Object* object : list.entries) {
        if (!object) continue;
        object->slot_ = kept;
        list.entries[kept++] = object;
    }
    list.entries.resize(kept);
    list.holes = 0;
}

b32 World::unregisterObject(collision::Object* object)
{
    if (!object) return false;
    const bool registeredHere = bulletWorld_ && object->world_ == bulletWorld_;
    // Reports an unregistered object as well as one whose background flag changed after
    // registration; the removal still uses the recorded list.
    if (!registeredHere || (object->listedAsBackground_ != 0) != (object->background != 0)) {
        QE_FAIL("ターゲットのBGフラグが変更されています。たぶん");
    }
    if (!registeredHere) return false;
    removeFromList(object->listedAsBackground_ ? background_ : moving_, object);
    return true;
}

// Compacts first, so index counts live background objects only; any compaction renumbers slots, so
// an index is not stable across removals.
collision::Object* World::getBGObject(u32 index) const
{
    closeHoles(background_);
    if (index >= background_.entries.size()) {
        QE_FAIL("インデックスが範囲外");
        return nullptr;
    }
    return background_.entries[index];
}

collision::Object* World::getDynamicObject(u32 index) const
{
    closeHoles(moving_);
    if (index >= moving_.entries.size()) {
        QE_FAIL("インデックスが範囲外");
        return nullptr;
    }
    return moving_.entries[index];
}

b32 World::rayTest(RayHit& hit, const Vector3& from, const Vector3& to) const
{
    // The callback's filter group 1 hits only objects whose mask includes bit 1, and its mask of
    // -1 accepts any group.
    if (!bulletWorld_ || !isRayLength((to - from).lengthSq())) return false;
    system::RayResultCallback callback(toBullet(from), toBullet(to));
    bulletWorld_->rayTest(callback.m_rayFromWorld, callback.m_rayToWorld, callback);
    if (!callback.hasHit()) return false;
    collision::Object* owner = ownerOf(callback.m_collisionObject);
    if (!owner) {
        QE_FAIL("オーナーのないbtCollisionObjectはありえないはず");
        return false;
    }
    return makeRayHit(hit, callback, *owner) == RayResult::Hit;
}

void World::step(float k, s32 iterationCount)
{
    if (!bulletWorld_) return;
    // A single counter shared by all worlds, so stepSerial_ values never repeat between them.
    static u64 lastSerial = 0;  // the main thread steps every world
    stepSerial_ = ++lastSerial;
    // Compaction runs before the passes, so the pushes below walk dense lists.
    closeHoles(moving_);
    closeHoles(background_);
    clearResults();
    sweep(k);
    // The factor gives each pass its share of what is left: with 3 iterations the passes use 1/3,
    // 1/2 and 1. The loop stops early when a pass pushes nothing.
    for (s32 pass = 0; pass < iterationCount; ++pass) {
        recordContacts();
        if (resolve(1.0f / static_cast<float>(iterationCount - pass), iterationCount) == 0) break;
    }
}

void World::clearResults()
{
    for (const auto* list : {&moving_, &background_}) {
        for (collision::Object* object : list->entries) {
            if (!object) continue;
            object->pushed = 0;
            object->pushTotal = Vector3();
            object->grounded = 0;
        }
    }
}

void World::sweep(float k)
{
    for (collision::Object* object : moving_.entries) {
        // Only pushable, deferred, non-mesh objects wait for the sweep; every other object was
        // already moved by setPosition.
        if (object && object->pushable && object->deferredMove && object->getShapeKind() != ShapeMesh) sweepObject(*object, k);
    }
}

void World::sweepObject(collision::Object& object, float k)
{
    const Vector3 current = object.getPosition();
    const Vector3 target = object.getTargetPosition();
    const Vector3 move = target - current;
    const float length = move.length();
    object.stoppedBySweep = 0;
    const Shape* shape = object.getShape();
    // A move of no length has no direction: there is nothing to sweep.
    if (!shape || !(length > kEpsilon) || !(length > shape->getExtent(false) - 1.0f)) {
        object.warpPosition(target);
        return;
    }
    const Vector3 direction = move / length;
    const float largest = shape->getExtent(true);
    // The ray reaches past the target by the largest extent times k, so a wall just beyond the
    // target still stops the object.
    const Vector3 rayEnd = target + direction * (largest * k);
    float nearest = length * length;
    bool blocked = false;
    // Each background object is ray-tested one by one, without the broadphase.
    for (collision::Object* wall : background_.entries) {
        if (!wall) continue;
        RayHit hit;
        const RayResult result = rayTestObject(hit, *wall, current, rayEnd);
        if (result == RayResult::Failed) {
            // No sound hit to stop at: the object stays where it is this frame.
            object.stoppedBySweep = 1;
            object.warpPosition(current);
            return;
        }
        if (result == RayResult::Hit) {
            nearest = std::min(nearest, (hit.position - current).lengthSq());
            blocked = true;
        }
    }
    if (blocked) {
        // The object stops largest + 1 short of the nearest hit. nearest starts at the squared
        // move length, so a wall found only beyond the target stops the object at length -
        // (largest + 1); for example, a move of 100 with a largest extent of 30 stops at 69.
        object.warpPosition(current + direction * (std::sqrt(nearest) - (largest + 1.0f)));
        object.stoppedBySweep = 1;
    } else {
        object.warpPosition(target);
    }
}

void World::recordContacts()
{
    for (const auto* list : {&moving_, &background_}) {
        for (collision::Object* object : list->entries) {
            if (object) object->contacts_.clear();
        }
    }
    // Bullet fills the dispatcher's manifolds from the broadphase pairs.
    bulletWorld_->performDiscreteCollisionDetection();
    const int manifoldCount = dispatcher_->getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        collision::Object* first = ownerOf(manifold->getBody0());
        collision::Object* second = ownerOf(manifold->getBody1());
        if (!first || !second || !first->enabled || !second->enabled) continue;
        // Earlier passes may have moved the objects, so the points are re-evaluated at the current
        // transforms.
        manifold->refreshContactPoints(manifold->getBody0()->getWorldTransform(),
                                       manifold->getBody1()->getWorldTransform());
        for (int j = 0; j < manifold->getNumContacts(); ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            // Only points that touch or penetrate are kept.
            if (point.getDistance() > 0.0f) continue;
            const Vector3 onFirst = fromBullet(point.getPositionWorldOnA());
            const Vector3 onSecond = fromBullet(point.getPositionWorldOnB());
            // Each point is recorded on both objects with own and other swapped.
            appendContact(*first, onFirst, onSecond, *second);
            appendContact(*second, onSecond, onFirst, *first);
        }
    }
}

void World::appendContact(collision::Object& self, const Vector3& own, const Vector3& other, collision::Object& otherObject)
{
    Contact contact;
    contact.ownPoint = own;
    contact.otherPoint = other;
    contact.other = &otherObject;
    // The probe serves the push alone: a contact that can never push skips
    // its ray (a character inside a crowd of attacks holds hundreds).
    if (!self.pushable || !otherObject.pushesOthers) {
        self.contacts_.push_back(contact);
        return;
    }
    Vector3 d;
    // The probe runs along the contact line from one unit before the own point to one unit past
    // the other point, and finds the other object's surface and normal there.
    math::safeNormalize(d, other - own);
    RayHit hit;
    if (rayTestObject(hit, otherObject, own - d, other + d) == RayResult::Hit) {
        contact.probePosition = hit.position;
        contact.probeNormal = hit.normal;
        contact.meshHit = hit.triangleIndex >= 0;
    }
    self.contacts_.push_back(contact);
}

void World::computePush(collision::Object& self, Contact& contact, s32 iterationCount)
{
    // Starts inactive; each early return below leaves the contact unable to push.
    contact.active = 0;
    collision::Object* other = contact.other;
    if (!other || !other->pushesOthers) return;
    if (self.pushedByBackgroundOnly && !other->background) return;
    if (self.pushPriority < other->pushPriority) return;

    Vector3 toOther;
    math::safeNormalize(toOther, contact.otherPoint - contact.ownPoint);
    // The contact line lies within about 26 degrees of +Y, the ground case.
    const bool otherIsBelow = Vector3::Dot(toOther, math::AXIS_Y) > 0.9f;
    const float largest = self.shape_ ? self.shape_->getExtent(true) : 100.0f;
    Vector3 push = contact.otherPoint - contact.ownPoint;
    RayHit hit;
    if (otherIsBelow) {
        // Casts upward from one unit below the own point, up to the largest extent, to find the
        // top of the other object.
        const Vector3 start = contact.ownPoint - math::AXIS_Y;
        if (rayTestObject(hit, *other, start, start + Vector3(0.0f, largest, 0.0f)) == RayResult::Hit) {
            contact.ground = 1;
            push = hit.position - contact.ownPoint;
        }
    } else {
        const Vector3& n = contact.probeNormal;
        // Casts along the probe normal from the own point. A miss keeps the raw contact vector,
        // and a failure gives no push.
        const RayResult result = rayTestObject(hit, *other, contact.ownPoint - n, contact.ownPoint + n * largest);
        if (result == RayResult::Failed) return;
        if (result == RayResult::Hit) push = hit.position - contact.ownPoint;
    }
    contact.pushDistance = push.length();
    if (!(contact.pushDistance > kEpsilon)) return;
    contact.pushDirection = push / contact.pushDistance;
    // A single pass pushes 0.1 further, so the object ends just outside instead of touching.
    if (iterationCount == 1) contact.pushDistance += 0.1f;
    contact.active = 1;
}

// Returns how many contact pushes were applied in this pass; zero ends the step loop.
u32 World::resolve(float factor, s32 iterationCount)
{
    u32 pushes = 0;
    for (const auto* list : {&moving_, &background_}) {
        for (collision::Object* object : list->entries) {
            if (!object || !object->pushable) continue;
            std::vector<Contact>& contacts = object->contacts_;
            for (Contact& contact : contacts) computePush(*object, contact, iterationCount);
            // Largest push first. Only active contacts push by more than the
            // epsilon, so they go first and only they need sorting: a
            // character inside a crowd of attacks holds hundreds that never push.
            const auto inactive = std::partition(contacts.begin(), contacts.end(),
                                                 [](const Contact& contact) { return contact.active != 0; });
            std::sort(contacts.begin(), inactive,
                      [](const Contact& a, const Contact& b) { return a.pushDistance > b.pushDistance; });
            // A mesh contact whose push does not point along the probe normal, into or along the
            // face, is dropped.
            for (Contact& contact : contacts) {
                if (contact.meshHit &&
                    Vector3::Dot(contact.pushDirection * contact.pushDistance, contact.probeNormal) < kEpsilon) {
                    contact.active = 0;
                }
            }
            // With the contacts sorted by distance, the nearly parallel ones (absolute cosine
            // above 0.995) keep only the largest push.
            for (std::size_t i = 0; i < contacts.size(); ++i) {
                if (!contacts[i].active) continue;
                for (std::size_t j = i + 1; j < contacts.size(); ++j) {
                    if (contacts[j].active &&
                        std::fabs(Vector3::Dot(contacts[i].pushDirection, contacts[j].pushDirection)) > 0.995f) {
                        contacts[j].active = 0;
                    }
                }
            }
            for (const Contact& contact : contacts) {
                if (!contact.active) continue;
                const Vector3 delta = contact.pushDirection * (contact.pushDistance * factor);
                const Vector3 position = object->getPosition() + delta;
                // warpPosition moves the object, and setPosition then sees no difference, so
                // moveDelta_ ends at zero instead of holding the push.
                object->warpPosition(position);
                object->setPosition(position);
                object->pushed = 1;
                object->pushTotal = object->pushTotal + delta;
                if (contact.ground) object->grounded = 1;
                ++pushes;
            }
        }
    }
    return pushes;
}

}  // namespace qe::collision

namespace qe::system {

RayResultCallback::RayResultCallback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to)
{
    // Group 1 with mask -1: Bullet then needs only the target's mask to contain bit 1.
    m_collisionFilterGroup = 1;
    m_collisionFilterMask = -1;
}

btScalar RayResultCallback::addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    // The index is recorded only for a hit at least as close as the closest so far, so it matches
    // the hit the base class keeps. Hits without local shape info, such as convex shapes, record
    // -1.
    if (result.m_hitFraction <= m_closestHitFraction) {
        triangleIndex = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
    }
    return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
}

}  // namespace qe::system
