// The object task: keeps its collision object in step with the task around
// the collision update, draws the collision shape and shows its switches.
#include "qeTaskObject.h"

#include "qeForm.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "sysCollision.h"

namespace qe::task {

namespace {

// kShapeDebugColour is used when a shape draws itself; kMeshDebugColour is used for the triangle
// edges of a mesh shape.
constexpr u32 kShapeDebugColour = 0xff40c0c0;
constexpr u32 kMeshDebugColour = 0xff00ffff;

// Works on a copy of v, so the caller's vector is untouched, and maps it as a point through m.
math::Vector3 transformCoord(const math::Vector3& v, const math::Matrix& m)
{
    math::Vector3 out = v;
    return out.transformCoord(m);
}

}  // namespace

// onFinalRelease does the same steps, and both null collision after the release, so the object is
// released only once when both run.
ObjectBase::~ObjectBase()
{
    // A task destroyed without its final release still gives its object back.
    unregisterOwnCollision();
    if (collision) {
        collision->release();
        collision = nullptr;
    }
}

// Unregisters before releasing, so the world does not keep listing an object this task no longer
// holds; the base model's final release comes last.
void ObjectBase::onFinalRelease()
{
    unregisterOwnCollision();
    if (collision) {
        collision->release();
        collision = nullptr;
    }
    Model::onFinalRelease();
}

// True only when an object is held and its owner field holds this task's ID, which
// registerCollision writes. An object registered by another task is never unregistered from here.
bool ObjectBase::registeredByThis() const { return collision && collision->owner == getID(); }

void ObjectBase::unregisterOwnCollision()
{
    if (!registeredByThis()) return;
    if (collision::World* world = system::Collision::currentWorld()) world->unregisterObject(collision);
    // Clearing owner makes a second call do nothing. With no collision world, the object is only
    // marked unowned.
    collision->owner = 0;
}

// Unit scale and zero translation make this a pure rotation, so the offset stays fixed in the
// task's own frame as the task turns.
math::Vector3 ObjectBase::rotatedOffset(const math::QUATERNION& rotation) const
{
    return transformCoord(collisionOffset, math::composeMatrix(math::Vector3(1.0f, 1.0f, 1.0f), rotation,
                                                               math::Vector3(0.0f, 0.0f, 0.0f)));
}

void ObjectBase::setCollision(collision::Object* object)
{
    // Handing back the object already held leaves its registration alone.
    if (object != collision) {
        // Runs while collision still names the old object, so the unregister reaches the old one
        // and not the new one.
        unregisterOwnCollision();
        if (object) object->addRef();
        if (collision) collision->release();
        collision = object;
    }
    // Runs even when the same object is passed back. The object is warped to the bare task
    // position, without the turned offset; postUpdate adds the offset.
    const math::Vector3 position = *getPos();
    setPos(position);
    if (collision) collision->warpPosition(position);
}

b32 ObjectBase::registerCollision()
{
    if (!collision) return false;
    // Owner is written before the world check, so without a world the object is still marked as
    // this task's and false is returned.
    collision->owner = getID();
    collision::World* world = system::Collision::currentWorld();
    if (!world) return false;
    return collision->background ? world->registerBGObject(collision) : world->registerDynamicObject(collision);
}

void ObjectBase::getCollisionMatrix(math::Matrix& out) const
{
    if (!collision) {
        out = math::kMatrixIdentity;
        return;
    }
    out = math::composeMatrix(math::Vector3(1.0f, 1.0f, 1.0f), collision->getRotation(), collision->getPosition());
}

// Before the collision step. With position (10,0,0), offset (0,1,0) and identity rotation, the
// object is placed at (10,1,0); it also takes the task's rotation and its enabled switch.
void ObjectBase::postUpdate()
{
    if (!collision) return;
    const math::QUATERNION rotation = *getQuat();
    const math::Vector3 position = *getPos();
    collision->setPosition(position + rotatedOffset(rotation));
    collision->setRotation(rotation);
    collision->enabled = collisionEnabled;
}

// Only pushable objects write back, and only when pushed, or when a non-mesh shape on a deferred
// move was stopped by the sweep.
void ObjectBase::postCollision()
{
    if (!collision || !collision->pushable) return;
    const bool stopped =
        collision->deferredMove && collision->getShapeKind() != collision::ShapeMesh && collision->stoppedBySweep;
    if (!collision->pushed && !stopped) return;
    const math::Vector3 position = collision->getPosition();
    const math::QUATERNION rotation = collision->getRotation();
    // Subtracting the turned offset undoes postUpdate's addition: an object left at (10,1,0) gives
    // the task (10,0,0) again.
    setPos(position - rotatedOffset(rotation));
    setQuat(rotation);
}

void ObjectBase::render()
{
    // Collision debug is drawn first, then the task's own debug drawing, then the model with no
    // material selector and the task's world matrix.
    if (showCollision || render::isShowCollisionAll()) drawCollisionDebug();
    drawDebug();
    if (showModel) renderModel(nullptr, this, worldMatrix);
}

void ObjectBase::drawCollisionDebug()
{
    if (!collision) return;
    const collision::Shape* shape = collision->getShape();
    if (!shape) return;
    // Non-mesh shapes draw themselves at the collision matrix; a mesh shape's triangles are drawn
    // here edge by edge through the task's worldMatrix.
    if (shape->getKind() != collision::ShapeMesh) {
        math::Matrix world;
        getCollisionMatrix(world);
        shape->drawDebug(world, Color(kShapeDebugColour));
        return;
    }
    const mathUtil::TriMesh* triangles = static_cast<const collision::Mesh*>(shape)->getTriMesh();
    if (!triangles) return;
    // The t + 3 bound drops a trailing partial triangle: with indexCount 7, triangles at t = 0 and
    // 3 are drawn and t = 6 stops.
    for (u32 t = 0; t + 3 <= triangles->indexCount; t += 3) {
        math::Vector3 corner[3];
        for (u32 i = 0; i < 3; ++i) corner[i] = transformCoord(triangles->vertices[triangles->indices[t + i]], worldMatrix);
        render::requestLine3D(corner[0], corner[1], Color(kMeshDebugColour), 1);
        render::requestLine3D(corner[1], corner[2], Color(kMeshDebugColour), 1);
        render::requestLine3D(corner[2], corner[0], Color(kMeshDebugColour), 1);
    }
}

void ObjectBase::buildForm(gui::FormInfo* form)
{
    Model::buildForm(form);
    // Adds the collision switch, the debug display switch and the offset below the base model's
    // form. A changed switch reaches the object at the next postUpdate.
    gui::addElemBool(form, &collisionEnabled, "コリジョン有効", 0);
    gui::addElemBool(form, &showCollision, "コリジョンデバッグ表示", 0);
    gui::addElemVector3(form, &collisionOffset.x, "コリジョンオフセット", 0);
}

}  // namespace qe::task
