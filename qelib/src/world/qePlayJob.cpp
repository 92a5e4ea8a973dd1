/*
 * Defines the engine's two play job types, a locater task and a model task, and binds their fields
 * to play properties. Each property pairs a getter, which copies a task field into a Value, with a
 * setter, which copies it back and pushes it into the task. Through these a play can set rotation,
 * scale, position, colours, alpha, motion and switches. locaterJobType and modelJobType build each
 * adapter's property table once, on first call, and the order of registration becomes each
 * property's order. The model type also reshapes its world matrix and mesh requests, so a
 * keepFront model faces the camera.
 */
#include "qePlayJob.h"

#include "qeForm.h"
#include "qeRender.h"
#include "qeCamera.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qe::play {

math::QUATERNION rotationFromAngles(const f32 (&degrees)[3])
{
    // The turn about a unit axis, as the axis-angle form builds it.
    math::QUATERNION turns[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Half the angle in radians, 0.017453292 being pi over 180. For {90, 0, 0} the half angle
        // is 45 degrees: the X turn carries a sine of about 0.7071 on x and the cosine 0.7071
        // last, and the Y and Z turns are the identity.
        const f32 half = degrees[axis] * 0.017453292f * 0.5f;
        const f32 sine = std::sin(half);
        turns[axis] = math::QUATERNION(axis == 0 ? sine : 0.0f, axis == 1 ? sine : 0.0f, axis == 2 ? sine : 0.0f,
                                       std::cos(half));
    }
    // The three turns are combined as (X times Y) times Z through QUATERNION::Multiply.
    return math::QUATERNION::Multiply(math::QUATERNION::Multiply(turns[0], turns[1]), turns[2]);
}

namespace {

template <class T>
T* as(task::TaskBase* task)
{
    // static_cast does no check. Each getter and setter below assumes the task is of the class its
    // adapter creates, and that holds while a property is registered only on that class's type.
    return static_cast<T*>(task);
}

template <int Count>
void readFloats(const Value* value, f32 (&target)[Count])
{
    std::memcpy(target, value->bytes, sizeof(target));
}

template <int Count>
void writeFloats(Value* value, const f32 (&source)[Count])
{
    *value = Value{};
    std::memcpy(value->bytes, source, sizeof(source));
}

// Properties shared by both task classes (T has angles and scaleCopy).
template <class T>
void getAngles(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    writeFloats(value, as<T>(task)->angles);
}

template <class T>
void setAngles(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    T* target = as<T>(task);
    // The degrees are kept as given and the quaternion is rebuilt from all three each time, so the
    // getter returns the set degrees rather than a value recovered from the rotation.
    readFloats(value, target->angles);
    target->setQuat(rotationFromAngles(target->angles));
}

template <class T>
void getScale(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    writeFloats(value, as<T>(task)->scaleCopy);
}

template <class T>
void setScale(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    T* target = as<T>(task);
    // scaleCopy keeps the set scale for the getter, and the task's own scale is set from it.
    readFloats(value, target->scaleCopy);
    target->setScale(math::Vector3(target->scaleCopy[0], target->scaleCopy[1], target->scaleCopy[2]));
}

void getPosition(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    *value = Value::of(*as<task::Locater>(task)->getPos());
}

void setPosition(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    as<task::Locater>(task)->setPos(value->as<math::Vector3>());
}

// Float fields of the model job (colour, emission, motion info).
template <f32 (TaskModel::*Field)[3]>
void getModelFloats(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    writeFloats(value, as<TaskModel>(task)->*Field);
}

void setDiffuse(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    readFloats(value, as<TaskModel>(task)->diffuse);
    as<TaskModel>(task)->applyDiffuse();
}

void setEmissive(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    readFloats(value, as<TaskModel>(task)->emissive);
    as<TaskModel>(task)->applyEmissive();
}

void getAlpha(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    *value = Value::of(as<TaskModel>(task)->alpha);
}

void setAlpha(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    as<TaskModel>(task)->alpha = value->as<f32>();
    as<TaskModel>(task)->applyAlpha();
}

void setMotionInfo(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    readFloats(value, as<TaskModel>(task)->motionInfo);
    as<TaskModel>(task)->applyMotionInfo();
}

// Switches store 1 for any non-zero value.
template <auto Member>
void getSwitch(task::TaskBase* task, s32, Value* value, const TypeInfo::Property&)
{
    *value = Value::of(b32(as<TaskModel>(task)->*Member ? 1 : 0));
}

template <auto Member>
void setSwitch(task::TaskBase* task, s32, const Value* value, const TypeInfo::Property&)
{
    // Any non-zero input stores 1, so a value blended between switch keys still ends up 0 or 1.
    as<TaskModel>(task)->*Member = value->as<b32>() != 0 ? 1 : 0;
}

constexpr u32 kStep = TypeInfo::FlagStep;
constexpr u32 kInitial = TypeInfo::FlagInitial;
constexpr u32 kTimeline = TypeInfo::FlagTimeline;

}  // namespace

void TaskModel::listResourceKinds(std::vector<JobTypeInfoAdapter::ResourceKind>& out)
{
    out.push_back({&resource::Model::TypeInfo::instance(), "モデル"});
    out.push_back({&resource::MotionPack::TypeInfo::instance(), "モーション"});
}

u32 TaskModel::prepareTint()
{
    if (!model) return 0;
    // Material copies are made on first use.
    if (!materialCopies) copyMaterial();
    const u32 modelCount = model->getMaterialCount();
    if (materialCopyCount != modelCount) {
        QE_FAIL("マテリアル数の不整合");
        // The apply methods only test the result for zero, so no model or an empty material list
        // skips the tint.
        return std::min(materialCopyCount, modelCount);  // never past either list
    }
    return modelCount;
}

void TaskModel::applyDiffuse()
{
    if (prepareTint()) tintCopiesDiffuse(diffuse);
}

void TaskModel::applyEmissive()
{
    if (prepareTint()) tintCopiesEmissive(emissive);
}

void TaskModel::applyAlpha()
{
    if (prepareTint()) fadeCopies(alpha);
}

void TaskModel::applyMotionInfo()
{
    // The motion number is the first float truncated, so 2.9 plays motion 2.
    const s32 number = s32(motionInfo[0]);
    // While a motion plays, the new one is blended in, using the second float as start and the
    // third as blend time; otherwise it plays from the start time.
    if (playing) {
        setLerpMotionByNumber(number, motionInfo[1], motionInfo[2]);
        beginLerp();
    } else {
        playMotion(number, motionInfo[1]);
    }
}

void TaskModel::computeWorldMatrix(math::Matrix& out)
{
    // The local matrix is scale, rotation, then position. A parent locater's world matrix is
    // applied after it, in the row-vector order D3DX uses.
    out = math::composeMatrix(*getScale(), *getQuat(), *getPos());
    task::Locater* ancestor = findParentLocater(false);
    if (!ancestor) return;
    math::Matrix parentWorld;
    ancestor->computeWorldMatrix(parentWorld);
    // keepFront drops the parent's rotation and keeps only its scale and translation, so the
    // model's facing comes from createMeshRequest instead.
    if (keepFront) {
        math::Transform parts;
        d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &parentWorld);
        parentWorld = math::composeMatrix(parts.scale, math::kQuaternionIdentity, parts.translation);
    }
    out = out * parentWorld;
}

render::TagMesh* TaskModel::createMeshRequest(module::Mesh* mesh, module::Material* material, const math::Matrix& world,
                                              const math::Matrix* skin, const mathUtil::Sphere* sphere,
                                              render::TagMesh* existing)
{
    math::Matrix turned = world;
    const task::Camera* camera = keepFront ? render::getCurrentCamera() : nullptr;
    if (camera) {
        // Face the camera: the mesh turns by the camera's own rotation.
        math::Matrix cameraWorld;
        // The inverse of the view matrix is the camera's world matrix; zeroing its translation row
        // leaves only its rotation.
        d3dx::D3DXMatrixInverse(&cameraWorld, nullptr, &camera->view);
        cameraWorld._41 = cameraWorld._42 = cameraWorld._43 = 0.0f;
        math::QUATERNION cameraRotation;
        cameraRotation.fromMatrix(cameraWorld);
        math::Transform parts;
        d3dx::D3DXMatrixDecompose(&parts.scale, &parts.rotation, &parts.translation, &world);
        // The mesh keeps its own scale and position, and its rotation is followed by the camera's,
        // so it turns whichever way the camera does.
        turned = math::composeMatrix(parts.scale, math::QUATERNION::Multiply(parts.rotation, cameraRotation),
                                     parts.translation);
    }
    // Water needs shader model 3.
    if (render::getShaderModel() <= 2 && material && material->shader.kind == 1) return nullptr;
    return task::Model::createMeshRequest(mesh, material, turned, skin, sphere, existing);
}

void TaskModel::buildForm(gui::FormInfo* form)
{
    // The base form comes first; alpha, diffuse colour and the motion triple are added after it
    // for editing.
    task::Model::buildForm(form);
    gui::addElemValue<f32>(form, &alpha, "アルファ", 0);
    gui::addElemVector3(form, diffuse, "カラー", 0);
    gui::addElemVector3(form, motionInfo, "プレイモーション", 0);
}

JobTypeInfoAdapter& locaterJobType()
{
    static JobAdapterT<TaskLocater> adapter;
    // The static lambda fills the property table exactly once, on the first call, even across
    // threads; later calls only return the adapter.
    static const bool built = [] {
        TypeInfo& type = *adapter.getTypeInfo();
        // Saved files find properties by the hash of these key strings, so changing a key makes
        // its saved values warn and drop on load. Rotation has only the timeline flag, so it never
        // gets an initial value.
        addProperty(type, "RotationXYZ", TypeFloat3, getAngles<TaskLocater>, setAngles<TaskLocater>,
                    "ローテーション(XYZ)", kTimeline);
        addProperty(type, "ScaleXYZ", TypeFloat3, getScale<TaskLocater>, setScale<TaskLocater>, "スケール(XYZ)",
                    kInitial | kTimeline);
        addProperty(type, "Position", TypeFloat3, getPosition, setPosition, "位置(XYZ)", kInitial | kTimeline);
        return true;
    }();
    (void)built;
    return adapter;
}

JobTypeInfoAdapter& modelJobType()
{
    static JobAdapterT<TaskModel> adapter;
    static const bool built = [] {
        TypeInfo& type = *adapter.getTypeInfo();
        // The same rules hold here: keys are saved as hashes, and the registration order below is
        // the order initial values are sorted into.
        addProperty(type, "RotationXYZ", TypeFloat3, getAngles<TaskModel>, setAngles<TaskModel>,
                    "ローテーション(XYZ)", kTimeline);
        addProperty(type, "ScaleXYZ", TypeFloat3, getScale<TaskModel>, setScale<TaskModel>, "スケール(XYZ)",
                    kInitial | kTimeline);
        addProperty(type, "ColorGlobal", TypeFloat3, getModelFloats<&TaskModel::diffuse>, setDiffuse, "デフューズ色",
                    kTimeline);
        addProperty(type, "AlphaGlobal", TypeF32, getAlpha, setAlpha, "モデルアルファ", kTimeline);
        addProperty(type, "ColorEmissive", TypeFloat3, getModelFloats<&TaskModel::emissive>, setEmissive,
                    "エミッシブ色", kTimeline);
        addProperty(type, "MotionInfo", TypeFloat3, getModelFloats<&TaskModel::motionInfo>, setMotionInfo,
                    "モーション(番号)(開始)(補完)", kStep | kTimeline);
        addProperty(type, "EnableRender", TypeB32, getSwitch<&TaskModel::showModel>,
                    setSwitch<&TaskModel::showModel>, "描画on-off", kInitial | kStep);
        addProperty(type, "EnableMotionTrans", TypeB32, getSwitch<&TaskModel::motionMove>,
                    setSwitch<&TaskModel::motionMove>, "モーション移動値", kInitial);
        addProperty(type, "KeepFront", TypeB32, getSwitch<&TaskModel::keepFront>,
                    setSwitch<&TaskModel::keepFront>, "常に正面を向く", kInitial);
        return true;
    }();
    (void)built;
    return adapter;
}

}  // namespace qe::play
