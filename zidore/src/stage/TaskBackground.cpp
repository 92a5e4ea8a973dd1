/*
 * Background tasks for the stage. TaskBackground can draw a separate collision display model.
 * TaskReflection keeps one render-target map per model material, made only for water materials
 * whose mirror switch is on while reflection is enabled. It requests a mirrored render into each
 * map and binds the maps to the reflection slot of mesh requests. setModel sizes the map list,
 * lateUpdate refreshes it, and render issues the requests. TaskEvent is an oriented box that calls
 * its script's main each update while its target is inside.
 */
#include "TaskBackground.h"

#include "StageElements.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "qeDebug.h"
#include "qeForm.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeShader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using qe::b32;
using qe::u32;
using qe::math::Matrix;
using qe::math::Vector3;

namespace {

// The shader kind of water materials.
constexpr u32 kWaterShaderKind = 1;
// Where a material's shader block keeps its water record.
constexpr std::size_t kWaterRecordOffset = 16;

// The mirror of a water material: the switch in the water record's word at
// byte 96, the mirror plane's point and normal in its bytes 64..87.
struct WaterMirror {
    bool on = false;
    Vector3 point;
    Vector3 normal;
};

// The record is copied out of the shader's raw parameter bytes with memcpy, so those bytes need no
// particular alignment.
WaterMirror readWaterMirror(const qe::module::Material& material)
{
    qe::render::ParamWaterRecord record;
    std::memcpy(&record, material.shader.params + kWaterRecordOffset, sizeof record);
    WaterMirror mirror;
    mirror.on = record.extraSwitch != 0;
    std::memcpy(&mirror.point, record.unused64, sizeof(Vector3));
    std::memcpy(&mirror.normal, record.unused64 + sizeof(Vector3), sizeof(Vector3));
    return mirror;
}

// Radius of the spheres TaskEvent::drawDebug places on each box corner.
constexpr float kCornerRadius = 10.0f;

}  // namespace

bool isReflectiveMaterial(const qe::module::Material& material)
{
    // All three must hold; a material that fails any one of them gets no reflection map.
    return material.shader.kind == kWaterShaderKind && readWaterMirror(material).on &&
           qe::render::isEnableReflection();
}

// ---------------------------------------------------------------- TaskBackground

TaskBackground::~TaskBackground() { releaseCollisionDisplayModel(); }

void TaskBackground::releaseCollisionDisplayModel()
{
    // The pointer is nulled after release, so the destructor calling this after onFinalRelease
    // does nothing.
    if (!collisionDisplayModel) return;
    collisionDisplayModel->release();
    collisionDisplayModel = nullptr;
}

void TaskBackground::onFinalRelease()
{
    releaseCollisionDisplayModel();
    TaskObjectBase::onFinalRelease();
}

void TaskBackground::drawCollisionDebug()
{
    if (!collisionDisplayModel) {
        qe::task::ObjectBase::drawCollisionDebug();
        return;
    }
    Matrix world;
    // Every node is drawn with this one collision matrix; node transforms are not applied.
    getCollisionMatrix(world);
    for (u32 n = 0; n < collisionDisplayModel->getNodeCount(); ++n) {
        const qe::resource::Model::Node& node = *collisionDisplayModel->nodes[n];
        qe::module::Mesh* mesh = collisionDisplayModel->getMesh(node.meshIndex);
        if (!mesh) continue;
        qe::render::TagMesh* tag =
            qe::render::requestMesh(mesh, collisionDisplayModel->getMaterial(node.materialIndex), nullptr, 0, 0);
        if (tag) qe::render::addMeshInstance(tag, &world, nullptr);
    }
}

// ---------------------------------------------------------------- TaskReflection

TaskReflection::~TaskReflection() { releaseReflectionMaps(); }

void TaskReflection::releaseReflectionMaps()
{
    for (qe::module::Texture*& map : reflectionMaps) {
        if (map) map->release();
        map = nullptr;
    }
}

void TaskReflection::onFinalRelease()
{
    releaseReflectionMaps();
    TaskBackground::onFinalRelease();
}

u32 TaskReflection::walkedMaterialCount()
{
    const u32 materials = getMaterialCount();
    const u32 maps = static_cast<u32>(reflectionMaps.size());
    // Reported once, until setModel rebuilds the list and resets the flag; the minimum keeps
    // indexes valid for both, e.g. 5 materials and 3 maps walk 3.
    if (materials != maps && !countMismatchReported_) {
        countMismatchReported_ = true;
        QE_FAIL("数が合わない");
    }
    return std::min(materials, maps);
}

void TaskReflection::updateReflectionMaps()
{
    const u32 count = walkedMaterialCount();
    for (u32 i = 0; i < count; ++i) {
        const qe::module::Material* material = getMaterial(i);
        qe::module::Texture*& map = reflectionMaps[i];
        // A material that stops qualifying loses its map, so turning reflection off frees the
        // textures.
        if (!material || !isReflectiveMaterial(*material)) {
            if (map) map->release();
            map = nullptr;
            continue;
        }
        if (map) continue;
        // A failed creation stays null and is tried again on the next lateUpdate, which calls this
        // every frame.
        map = qe::module::Texture::create(kMapSize, kMapSize, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8,
                                          false);
        if (!map) continue;
        char name[32];
        // For material 3 this gives "refmap(3)".
        std::snprintf(name, sizeof name, "refmap(%u)", i);
        map->setName(name);
    }
}

b32 TaskReflection::setModel(qe::resource::Model* value)
{
    const b32 result = TaskBackground::setModel(value);
    if (!result) return result;
    const u32 materials = getMaterialCount();
    // Rebuilt only when the count differs; a new model with the same material count keeps its
    // maps, and the update below frees those of non-reflective materials.
    if (materials != reflectionMaps.size()) {
        releaseReflectionMaps();
        reflectionMaps.assign(materials, nullptr);
        countMismatchReported_ = false;
        qe::debugPrintf("反射マップコンテナが作り直された\n");
    }
    updateReflectionMaps();
    return result;
}

void TaskReflection::lateUpdate()
{
    updateReflectionMaps();
    TaskBackground::lateUpdate();
}

void TaskReflection::requestReflection(u32 materialIndex)
{
    const qe::module::Material* material = getMaterial(materialIndex);
    if (!material) return;
    const WaterMirror mirror = readWaterMirror(*material);
    d3dx::D3DXPLANE plane;
    d3dx::D3DXPlaneFromPointNormal(&plane, &mirror.point, &mirror.normal);
    qe::render::RenderToTexture2D* request =
        qe::render::requestRenderToTexture(reflectionMaps[materialIndex], &plane);
    if (!request) return;
    // Without nodes to bound, the task's whole sphere, from its position and cullingRadius, is the
    // render region.
    if (!model || model->getNodeCount() == 0) {
        const qe::mathUtil::Sphere sphere(*getPos(), cullingRadius);
        qe::render::addRenderToTextureSphere(request, &sphere);
        return;
    }
    for (const qe::resource::Model::Node* node : model->nodes) {
        if (node->materialIndex != materialIndex) continue;
        qe::mathUtil::Sphere sphere = node->bound;
        // Each node bound goes through its own transform and then the task's world matrix.
        sphere.transform(node->transform.toMatrix() * worldMatrix);
        qe::render::addRenderToTextureSphere(request, &sphere);
    }
}

void TaskReflection::render()
{
    const u32 count = walkedMaterialCount();
    for (u32 i = 0; i < count; ++i) {
        if (reflectionMaps[i]) requestReflection(i);
    }
    TaskBackground::render();
}

qe::module::Texture* TaskReflection::mapOfMaterial(const qe::module::Material* material) const
{
    // Found by pointer identity, so a material not owned by this model yields null.
    const u32 count = std::min(getMaterialCount(), static_cast<u32>(reflectionMaps.size()));
    for (u32 i = 0; i < count; ++i) {
        if (getMaterial(i) == material) return reflectionMaps[i];
    }
    return nullptr;
}

qe::render::TagMesh* TaskReflection::createMeshRequest(qe::module::Mesh* mesh, qe::module::Material* material,
                                                       const Matrix& world, const Matrix* skin,
                                                       const qe::mathUtil::Sphere* sphere,
                                                       qe::render::TagMesh* existing)
{
    qe::render::TagMesh* tag = TaskBackground::createMeshRequest(mesh, material, world, skin, sphere, existing);
    if (!tag) return tag;
    qe::module::Texture*& slot = tag->textures[kReflectionSlot];
    // Without the allowance no mesh mirrors anything.
    qe::module::Texture* const wanted = qe::render::isEnableReflection() ? mapOfMaterial(material) : nullptr;
    const bool clearing = !qe::render::isEnableReflection();
    // The slot holds one reference. While reflection is enabled, a null wanted map leaves the slot
    // as it is; when it is disabled, the slot is cleared.
    if (slot != wanted && (wanted || clearing)) {
        if (wanted) wanted->addRef();
        if (slot) slot->release();
        slot = wanted;
    }
    return tag;
}

void TaskReflection::buildForm(qe::gui::FormInfo* form)
{
    TaskBackground::buildForm(form);
    qe::gui::addElemBool(form, &debugReflectionPlane, "反射面デバッグ描画", 0);
}

// ---------------------------------------------------------------- TaskEvent

TaskEvent::TaskEvent() { radius = 1.0f; }

Matrix TaskEvent::ownMatrix() const
{
    // Scale, then rotation, then translation; isTargetInside inverts this to bring the target into
    // box space.
    return qe::math::composeMatrix(transform.scale, transform.rotation, transform.translation);
}

b32 TaskEvent::isTargetInside()
{
    TaskObjectBase* task = target.get();
    if (!task || !task->isAlive()) return false;
    Matrix inverse = ownMatrix();
    // A box that cannot be inverted, such as one with zero scale, never counts as holding the
    // target.
    if (!inverse.inverse()) return false;
    Vector3 local = *task->getPos();
    local.transformCoord(inverse);
    // Shifts the box to sit on its origin: with halfExtents.y 50, local y 80 becomes 30 and is
    // inside. The strict tests count a point on a face as outside.
    if (floorOffset) local.y -= std::fabs(halfExtents.y);
    return std::fabs(local.x) < halfExtents.x && std::fabs(local.y) < halfExtents.y &&
           std::fabs(local.z) < halfExtents.z;
}

void TaskEvent::update()
{
    endingOnScriptError([this] {
        callUpdateProc();
        qe::task::ObjectBase::update();
        // Main runs on every update while the target is inside, not only on entry.
        if (eventEnabled && isTargetInside()) driver.callMain(this);
    });
}

void TaskEvent::lateUpdate()
{
    const TaskObjectBase* task = target.get();
    // Drops a dead target so the handle no longer refers to it.
    if (task && !task->isAlive()) target.reset();
    TaskBackground::lateUpdate();
    worldMatrix = areaTransform.toMatrix() * ownMatrix();
    // The largest half extent, not the box's diagonal, and never below zero.
    cullingRadius = std::max({0.0f, halfExtents.x, halfExtents.y, halfExtents.z});
}

void TaskEvent::drawDebug()
{
    TaskBackground::drawDebug();
    const bool inside = isTargetInside();
    const Matrix own = ownMatrix();
    // Same lift as the floorOffset shift in isTargetInside, so the drawn corners match the tested
    // box.
    const float lift = floorOffset ? halfExtents.y : 0.0f;
    for (const float z : {-1.0f, 1.0f}) {
        // Cyan when the target is inside; otherwise the back face (z = -1) is yellow and the front
        // face orange.
        const qe::Color colour = inside ? qe::Color(0, 255, 255, 255)
                                        : z < 0.0f ? qe::Color(255, 255, 0, 255) : qe::Color(255, 128, 0, 255);
        for (const float y : {-1.0f, 1.0f}) {
            for (const float x : {-1.0f, 1.0f}) {
                Vector3 corner(x * halfExtents.x, y * halfExtents.y + lift, z * halfExtents.z);
                corner.transformCoord(own);
                qe::render::requestSphere(corner, kCornerRadius, colour, 0, true);
            }
        }
    }
}

void TaskEvent::buildForm(qe::gui::FormInfo* form)
{
    TaskBackground::buildForm(form);
    qe::gui::addElemBool(form, &floorOffset, "フロアオフセット", 0);
}

void TaskEvent::scriptSetTargetPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    // With no character system the target is set to null, so the area then reports nothing inside.
    setTarget(characters ? characters->getPlayer() : nullptr);
}

float TaskEvent::scriptGetLocalAngle(const Vector3& world)
{
    // Radians-to-degrees factor, so pi radians gives about 180.
    constexpr float kRadToDeg = 57.2957763671875f;
    return getLocalAngleRadian(world) * kRadToDeg;
}
