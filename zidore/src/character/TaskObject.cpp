/*
 * Gives scripts the resource, collision, motion and material operations of a task object, and runs
 * the per-frame physics of a moving object. TaskObjectBase owns one reference to a collision model
 * and builds a registered collision object from its mesh. Resources named by scripts must lie
 * under the resource root. Each frame, update applies the floor's vertical carry, runs the script
 * update, adds gravity and attenuation and then moves by velocity. postCollision then reads the
 * contacts to damp velocity against pushes, apply ground friction, take up a moving floor's
 * displacement and apply its horizontal part. A debug pass draws the contacts with their points,
 * normals and push vectors.
 */
#include "TaskObject.h"

#include "qeForm.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qeRenderRequest.h"
#include "sysCollision.h"

#include <climits>
#include <cmath>

using qe::b32;
using qe::math::Matrix;
using qe::math::Vector3;

namespace {

// Intensity of the contacts that pushed nothing out.
constexpr qe::u8 kFaintIntensity = 42;
// Floor displacements at or below this length are left alone.
constexpr float kFloorVelocityThreshold = 0.2f;
// A push of at most this much per frame leaves the velocity alone.
constexpr float kPushPerFrameAllowance = 1.5f;
// Applied once per postCollision call and not scaled by the frame count, so a carry decays by 1.5%
// a step until a floor contact replaces it.
constexpr float kFloorVelocityDecay = 0.985f;
constexpr float kGroundFriction = 0.85f;

// Scripts name resources below the resource root only.
void refuseOutsideRoot(const char* path)
{
    // Throws, so the script sees an error rather than a false return.
    if (!qe::play::isInsideResourceRoot(path)) throw SquirrelError("Resource path outside the resource root");
}

// The resource load and set of the script methods: the setter takes its own
// reference, the loader's goes.
template <class R, class Set>
bool loadAndSet(const char* path, Set&& set)
{
    refuseOutsideRoot(path);
    // A failed load gives false without calling the setter.
    R* resource = qe::resource::loadFromRoot<R>(path);
    if (!resource) return false;
    const b32 taken = set(resource);
    // The setter holds its own reference if it kept the resource, so releasing the loader's
    // reference here leaves exactly that one.
    resource->release();
    return taken != 0;
}

qe::Color opaque(qe::u8 red, qe::u8 green, qe::u8 blue) { return qe::Color(red, green, blue, 255); }

}  // namespace

// ---------------------------------------------------------------- TaskObjectBase

SQInteger TaskObjectBaseInstance::pushResult(HSQUIRRELVM vm, const TaskObjectBaseInstance& result)
{
    // The instance holds a weak reference, so a script value never keeps the object alive. On
    // success releaseObjectRef owns ref.
    auto* ref = new ScriptObjectRef{qe::WeakRef<qe::Object>(result.object), false};
    if (!CreateNativeClassInstance(vm, ClassType<TaskObjectBase>::scriptClass, ref, &releaseObjectRef)) {
        delete ref;
        throw SquirrelError("Push(): could not create INSTANCE (check registration name)");
    }
    // One value, the new instance, is left on the stack.
    return 1;
}

TaskObjectBase::~TaskObjectBase() { releaseCollisionModel(); }

void TaskObjectBase::releaseCollisionModel()
{
    if (!collisionModel) return;
    collisionModel->release();
    collisionModel = nullptr;
}

b32 TaskObjectBase::setResource(qe::resource::ResourceBase* resource)
{
    const b32 taken = TaskScriptT::setResource(resource);
    auto* model = dynamic_cast<qe::resource::ModelCollision*>(resource);
    if (!model) return taken;
    // Any resource that is a collision model also becomes a background collision. The result is
    // true if either the base or this step took it.
    return setCollisionModel(model, true) || taken;
}

void TaskObjectBase::onFinalRelease()
{
    releaseCollisionModel();
    TaskScriptT::onFinalRelease();
}

void TaskObjectBase::buildForm(qe::gui::FormInfo* form)
{
    TaskScriptT::buildForm(form);
    qe::gui::addElemResLoad(form, this, &collisionModel, "コリジョンセット");
}

void TaskObjectBase::unregisterCollision()
{
    // Only a collision registered under this object's ID is removed. A shared or foreign one is
    // left alone.
    if (!collision || collision->owner != Object::getID()) return;
    if (qe::collision::World* world = qe::system::Collision::currentWorld()) world->unregisterObject(collision);
    collision->owner = 0;
}

b32 TaskObjectBase::setCollisionModel(qe::resource::ModelCollision* resource, b32 background)
{
    unregisterCollision();
    // The reference is added before the old model is released, so passing the model already held
    // never drops it to zero in between.
    if (resource) resource->addRef();
    releaseCollisionModel();
    collisionModel = resource;
    // A null resource clears the collision model and returns false, and leaves no collision
    // registered.
    if (!resource) return false;

    auto* object = new qe::collision::Object();
    if (!object) return false;
    object->setShape(resource->getMesh());
    object->background = background ? 1 : 0;
    setCollision(object);
    // setCollision has taken its own reference, and this drops the one from new.
    object->release();  // the task holds it now
    registerCollision();
    // Nothing pushes the mesh.
    collision->pushPriority = INT_MIN;
    return true;
}

void TaskObjectBase::setPosForce(const Vector3& position)
{
    transform.translation = position;
    // The collision is warped with the position, so the move does not count as a travelled step.
    if (collision) collision->warpPosition(position);
}

int TaskObjectBase::scriptBootThread(const char* name, int slot)
{
    b32 started = false;
    bootThread(started, name, slot);
    return started ? 1 : 0;
}

qe::module::Material* TaskObjectBase::scriptGetMaterial(int index) const
{
    // Negative and too-large indexes both give null rather than an error.
    if (index < 0 || static_cast<qe::u32>(index) >= getMaterialCount()) return nullptr;
    return getMaterial(static_cast<qe::u32>(index));
}

int TaskObjectBase::scriptGetMaterialCount() const { return static_cast<int>(getMaterialCount()); }

float TaskObjectBase::scriptGetPosElem(int index)
{
    // Only the three components are there to read.
    if (index < 0 || index > 2) throw SquirrelError("getPosElem: index out of range");
    const Vector3& position = *getPos();
    return index == 0 ? position.x : index == 1 ? position.y : position.z;
}

script::B32 TaskObjectBase::scriptPlayMotion(int number, float startTime)
{
    script::B32 result;
    result.value = playMotion(number, startTime);
    return result;
}

bool TaskObjectBase::scriptLoadModel(const char* path)
{
    return loadAndSet<qe::resource::Model>(path, [this](qe::resource::Model* model) { return setModel(model); });
}

bool TaskObjectBase::scriptLoadMotionPack(const char* path)
{
    return loadAndSet<qe::resource::MotionPack>(path,
                                                [this](qe::resource::MotionPack* pack) { return setMotionPack(pack); });
}

bool TaskObjectBase::scriptLoadCollision(const char* path, bool background)
{
    return loadAndSet<qe::resource::ModelCollision>(
        path, [this, background](qe::resource::ModelCollision* model) { return setCollisionModel(model, background); });
}

void TaskObjectBase::scriptSetRenderEnable(bool enable)
{
    if (enable) {
        flags |= FlagRender;
    } else {
        // The cast makes the complement an unsigned mask that clears only the render bit.
        flags &= ~static_cast<qe::u32>(FlagRender);
    }
}

bool TaskObjectBase::scriptPlayLerp(int number, float startTime, float blendTime)
{
    if (!motionPack) return false;
    // The motion number is looked up as an index in the pack, and a number the pack lacks gives
    // false.
    const qe::s32 index = motionPack->findMotionIndex(number);
    if (index < 0) return false;
    if (!setLerpMotion(static_cast<qe::u32>(index), startTime, blendTime)) return false;
    return beginLerp() != 0;
}

// ---------------------------------------------------------------- TaskObject

void TaskObject::update()
{
    const float frames = getFrames();
    // Only the vertical part here: the floor's x and z follow the collision step.
    if (floorVelocity.length() > kFloorVelocityThreshold) {
        Vector3 position = *getPos();
        position.y += floorVelocity.y;
        setPos(position);
    }
    endingOnScriptError([this] { callUpdateProc(); });
    qe::task::ObjectBase::update();
    if (gravityEnabled) velocity.y += frames * gravity;
    // Attenuation compounds per frame: 0.9 over 2 frames keeps 0.81 of the velocity.
    velocity = velocity * std::pow(attenuation, frames);
    // With applyVelocity off, velocity is still updated but never moves the object.
    if (applyVelocity) setPos(*getPos() + velocity * frames);
}

void TaskObject::postUpdate() { qe::task::ObjectBase::postUpdate(); }

void TaskObject::correctVelocityAgainstPush(float frames)
{
    const Vector3 push = collision->pushTotal;
    const float length = push.length();
    // A short push (or none, which has no direction) leaves the velocity alone.
    if (!(length > frames * kPushPerFrameAllowance)) return;
    const Vector3 direction = push / length;
    const float against = -Vector3::Dot(velocity, direction);
    // Only a velocity heading against the push loses that component: a velocity of (0,-3,0) with a
    // push of (0,4,0) gives against 3 and becomes (0,0,0).
    if (against > 0.0f) velocity = velocity + direction * against;
}

void TaskObject::postCollision()
{
    qe::task::ObjectBase::postCollision();
    const float frames = getFrames();
    // Cleared every step and set again only while the collision reports grounded.
    landed = 0;
    floorVelocity = floorVelocity * kFloorVelocityDecay;
    if (collision) {
        correctVelocityAgainstPush(frames);
        if (collision->grounded) {
            landed = 1;
            velocity = velocity * std::pow(kGroundFriction, frames);
            for (qe::u32 i = 0; i < collision->getContactCount(); ++i) {
                const qe::collision::Contact* contact = collision->getContact(i);
                // Each qualifying contact overwrites floorVelocity, so the last one in contact
                // order wins.
                if (contact->ground && contact->active && contact->other) followFloor(*contact);
            }
        }
    }
    if (floorVelocity.length() > kFloorVelocityThreshold) {
        Vector3 position = *getPos();
        position.x += floorVelocity.x;
        position.z += floorVelocity.z;
        setPos(position);
    }
}

void TaskObject::followFloor(const qe::collision::Contact& contact)
{
    const qe::collision::Object& floor = *contact.other;
    Matrix sincePrevious = floor.getPreviousTransform().toMatrix();
    // A previous floor transform that cannot be inverted leaves the decayed carry as it was.
    if (!sincePrevious.inverse()) return;
    // Previous-inverse times current is the floor's motion over the last step, in row-vector
    // order.
    Matrix::Multiply(sincePrevious, sincePrevious, floor.getTransform().toMatrix());
    const Vector3 here = collision->getPosition();
    Vector3 carried = here;
    carried.transformCoord(sincePrevious);
    // The carry is where that motion takes the collision position, minus where it is now.
    floorVelocity = carried - here;
}

b32 TaskObject::setModel(qe::resource::Model* model)
{
    const b32 result = qe::task::Model::setModel(model);
    // The collision is rebuilt after the new model is set, so it matches that model.
    createCollision();
    return result;
}

void TaskObject::buildForm(qe::gui::FormInfo* form)
{
    TaskObjectBase::buildForm(form);
    qe::gui::addElemBool(form, &gravityEnabled, "重力加速有効", 0);
    qe::gui::addElemVector3(form, &velocity.x, "速度ベクトル", 0);
    // The editor limits attenuation to 0 to 1 in steps of 0.001.
    qe::gui::addElemSlider(form, &attenuation, 0.0f, 1.0f, 0.001f, "摩擦", 0);
    qe::gui::addElemBool(form, &landed, "着地フラグ", 0);
    qe::gui::addElemVector3(form, &floorVelocity.x, "床補正ベクトル", 0);
    qe::gui::addElemBool(form, &showUncorrectedContacts, "表示：補正されていない情報も含め表示するか？", 0);
    qe::gui::addElemBool(form, &showContactPosition, "表示：コリジョン位置", 0);
    qe::gui::addElemBool(form, &showContactNormal, "表示：コリジョン法線", 0);
    qe::gui::addElemBool(form, &showContactCorrection, "表示：コリジョン補正ベクトル", 0);
}

void TaskObject::drawCollisionDebug()
{
    qe::task::ObjectBase::drawCollisionDebug();
    if (!collision) return;
    for (qe::u32 i = 0; i < collision->getContactCount(); ++i) drawContact(*collision->getContact(i));
}

void TaskObject::drawContact(const qe::collision::Contact& contact)
{
    // Inactive contacts are drawn only when asked for, and at the faint intensity.
    if (!contact.active && !showUncorrectedContacts) return;
    const qe::u8 level = contact.active ? 255 : kFaintIntensity;
    const float length = contact.pushDistance;
    if (showContactPosition) {
        constexpr float kPointRadius = 1.0f;  // 2-unit points
        qe::render::requestSphere(contact.ownPoint, kPointRadius, opaque(0, level, 0), 0, true);
        qe::render::requestSphere(contact.otherPoint, kPointRadius, opaque(level, 0, 0), 0, true);
    }
    if (showContactNormal) {
        if (contact.probeNormal.lengthSq() > 0.0f) {
            qe::render::requestLine3D(contact.ownPoint, contact.ownPoint + contact.probeNormal * length,
                                      opaque(0, 0, level), true);
        } else {
            qe::render::requestString3D("法線無し", &contact.ownPoint, opaque(0, 0, level), true);
        }
    }
    if (showContactCorrection) {
        const Vector3 tip = contact.ownPoint + contact.pushDirection * length;
        qe::render::requestLine3D(contact.ownPoint, tip, opaque(0, level, level), true);
        // The arrow head: a short cone at the tip.
        constexpr float kHeadLength = 2.0f;
        // The head is drawn only when the line is longer than the head, so it fits inside the
        // line.
        if (length > kHeadLength) {
            qe::render::requestCone(tip - contact.pushDirection * kHeadLength, tip, 1.0f, opaque(0, level, level), 0,
                                    true);
        }
    }
}
