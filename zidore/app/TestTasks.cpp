/*
 * Sets up two development tasks. The collision cone builds its collision shape, hands it to the
 * task, registers it and then turns itself onto its side. The clip-plane model loads its model and
 * makes a render-target texture. Each frame it asks for the scene to be drawn into that texture,
 * clipped by a plane through its own position and up axis. It releases the texture on terminate
 * and again on destruction.
 */
#include "TestTasks.h"

#include "qeCollision.h"
#include "qeMath.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderRequest.h"
#include "qeResource.h"

namespace {

constexpr float kConeRadius = 50.0f;
constexpr float kConeHeight = 200.0f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr qe::u32 kClipTextureSize = 512;
constexpr const char* ClipPlaneModelPath = "test/ita.mdl";

}  // namespace

qe::b32 TaskCollisionCone::setup()
{
    auto* cone = new qe::collision::Object;
    cone->setCone(kConeRadius, kConeHeight);
    setCollision(cone);
    cone->release();
    registerCollision();
    // The cone's axis lies along Y; a quarter turn about X lays it on its side.
    qe::math::QUATERNION turn;
    // The turn is applied only when the quaternion could be built; otherwise the cone keeps the
    // orientation it had.
    if (qe::math::quaternionFromAxisIndex(turn, 0, kQuarterTurn)) setQuat(turn);
    return ObjectBase::setup();
}

TestClipPlane::~TestClipPlane() { releaseTexture(); }

qe::b32 TestClipPlane::setup()
{
    if (auto* model = qe::resource::loadFromRoot<qe::resource::Model>(ClipPlaneModelPath)) {
        setModel(model);
        model->release();
    }
    // A repeated setup first drops the texture it made before, so only one texture is ever held.
    releaseTexture();
    texture_ = qe::module::Texture::create(kClipTextureSize, kClipTextureSize, 1, d3d9::D3DUSAGE_RENDERTARGET,
                                           d3d9::D3DFMT_A8R8G8B8, 0);
    return Model::setup();
}

void TestClipPlane::render()
{
    qe::math::Vector3 up(0.0f, 1.0f, 0.0f);
    up.transformNormal(worldMatrix);
    qe::math::Vector3 normal;
    // The world matrix may scale the up vector, so it is normalized before it becomes the plane's
    // normal.
    qe::math::safeNormalize(normal, up);
    d3dx::D3DXPLANE plane;
    d3dx::D3DXPlaneFromPointNormal(&plane, getPos(), &normal);
    if (texture_) qe::render::requestRenderToTexture(texture_, &plane);
    if (model) renderModel(nullptr, this, worldMatrix);
}

void TestClipPlane::terminate() { releaseTexture(); }

void TestClipPlane::releaseTexture()
{
    // Nulling the pointer afterwards lets terminate and the destructor both call this without a
    // second release.
    if (texture_) texture_->release();
    texture_ = nullptr;
}
