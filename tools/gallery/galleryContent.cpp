/*
 * Loads the gallery's shared models, motions and two textures into one file-scope Content record
 * and offers helpers that submit mesh instances to the renderer. loadContent must run before
 * content() or loadResource are used, because every path is joined to the root it stores.
 * releaseContent releases each loaded piece and nulls its pointer, so it copes with a partial load
 * and a second call does nothing. The helpers only queue mesh requests; the caller still owns any
 * material passed in.
 */
#include "galleryContent.h"

#include "qeModTexture.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"
#include "qeEffectRender.h"

#include <algorithm>
#include <cmath>

namespace gallery {

using namespace qe;

namespace {

Content g_content;
std::string g_root;

// A soft round sprite: white, alpha falling from the centre to the rim.
module::Texture* makeDiscTexture()
{
    // A 64 by 64 single-level texture in A8R8G8B8, filled on the CPU below.
    constexpr u32 Edge = 64;
    module::Texture* texture = module::Texture::create(Edge, Edge, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    if (!texture) return nullptr;
    auto* surface = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
    d3d9::D3DLOCKED_RECT locked{};
    // If the lock fails, the texture is released so nothing leaks, and the caller receives null.
    if (d3d9::FAILED(surface->LockRect(0, &locked, nullptr, 0))) {
        texture->release();
        return nullptr;
    }
    for (u32 y = 0; y < Edge; ++y) {
        // Rows are stepped by the locked pitch, not by Edge times four, because the surface may
        // pad its rows.
        auto* row = reinterpret_cast<u32*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (u32 x = 0; x < Edge; ++x) {
            // Pixel centres are mapped to -1..1, e.g. x = 32 gives 32.5 / 64 * 2 - 1 ≈ 0.016.
            const f32 dx = (f32(x) + 0.5f) / Edge * 2.0f - 1.0f;
            const f32 dy = (f32(y) + 0.5f) / Edge * 2.0f - 1.0f;
            // Falloff is one minus the distance from the centre, clamped to zero, so the corners
            // beyond radius 1 are fully transparent.
            const f32 falloff = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            // Alpha is the squared falloff scaled to 255 in the top byte, and RGB stays white; the
            // centre pixel gets about 0.978² * 255 ≈ 243.
            row[x] = u32(falloff * falloff * 255.0f) << 24 | 0xFFFFFFu;
        }
    }
    surface->UnlockRect(0);
    return texture;
}

}  // namespace

bool loadContent(const std::string& root)
{
    // The root is stored first because every loadResource call below builds its path from
    // resourceRoot().
    g_root = root;
    g_content.box = loadResource<resource::Model>("model/box.mdl");
    g_content.sphere = loadResource<resource::Model>("model/sphere.mdl");
    g_content.floor = loadResource<resource::Model>("model/stage_floor.mdl");
    g_content.humanoid = loadResource<resource::Model>("model/humanoid.mdl");
    g_content.motions = loadResource<resource::MotionPack>("model/humanoid.mot");
    g_content.disc = makeDiscTexture();
    g_content.white = render::effect::loadTextureFromRoot("system/texture/default_white.dds");
    const Content& c = g_content;
    // Any missing piece makes this false, but whatever did load stays in g_content until
    // releaseContent.
    return c.disc && c.white && c.box && c.sphere && c.floor && c.humanoid && c.motions;
}

void releaseContent()
{
    for (resource::Model** model : {&g_content.box, &g_content.sphere, &g_content.floor, &g_content.humanoid}) {
        if (*model) (*model)->release();
        *model = nullptr;
    }
    if (g_content.motions) g_content.motions->release();
    g_content.motions = nullptr;
    for (module::Texture** texture : {&g_content.disc, &g_content.white}) {
        if (*texture) (*texture)->release();
        *texture = nullptr;
    }
}

const Content& content() { return g_content; }
const std::string& resourceRoot() { return g_root; }

math::Matrix placed(f32 x, f32 y, f32 z, f32 scale)
{
    math::Matrix m;
    d3dx::D3DXMatrixScaling(&m, scale, scale, scale);
    // D3DX matrices keep translation in the fourth row, so the position goes into _41.._43 on top
    // of the uniform scale.
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

void drawModelMesh(resource::Model* model, module::Material* material, const math::Matrix& world, f32 radius)
{
    // A null model or a model without meshes draws nothing; material is dereferenced, so it must
    // not be null.
    if (!model || !model->getMeshCount()) return;
    // The culling sphere is centred on the mesh origin with the caller's radius, so it fits only
    // meshes built around their origin.
    const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), radius);  // in the mesh's own space
    const s32 pass = task::Model::selectRenderPass(material->param);
    render::requestMeshInstance(model->getMesh(0), material, &world, nullptr, pass, &sphere, 0);
}

void drawNodesInPlace(resource::Model* model)
{
    if (!model) return;
    // Nodes that lack a material or a mesh are skipped; the rest go with pass 0 and no culling
    // sphere.
    for (u32 node = 0; node < model->getNodeCount(); ++node) {
        module::Material* material = model->getNodeMaterial(node);
        module::Mesh* mesh = model->getNodeMesh(node);
        if (!material || !mesh) continue;
        const math::Matrix world;
        render::requestMeshInstance(mesh, material, &world, nullptr, 0, nullptr, 0);
    }
}

void drawFloor() { drawNodesInPlace(g_content.floor); }

module::Material* variant(resource::Model* model, const ColorFloat& diffuse, int blendOp)
{
    // Only the first material is cloned, and the caller must release the clone.
    if (!model || !model->getMaterialCount()) return nullptr;
    module::Material* material = model->getMaterial(0)->clone();
    material->param.diffuse = diffuse;
    material->param.blendOp = blendOp;
    return material;
}

void drawPosedModel(const char* modelPath, const char* motionPackPath, s32 motionNumber, f32 poseTime)
{
    resource::Model* model = loadResource<resource::Model>(modelPath);
    resource::MotionPack* motions = loadResource<resource::MotionPack>(motionPackPath);
    task::Model* body = new task::Model();
    if (model && motions && body->setModel(model) && body->setMotionPack(motions)) {
        const s32 motion = motions->findMotionIndex(motionNumber);
        // An unknown motion number is not an error: the model is still set up and drawn, just
        // without that motion.
        if (motion >= 0) body->playMotionIndex(u32(motion), poseTime);
        body->setup();
        body->update();
        body->lateUpdate();
        body->renderModel(nullptr, body, placed(0.0f, 0.0f, 0.0f));
    }
    // The body is released on every path, and the resources are released only if they loaded.
    body->release();
    if (motions) motions->release();
    if (model) model->release();
}

}  // namespace gallery
