// The mesh renderer.
#include "qeRenderMesh.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeRenderDeferred.h"
#include "qeRenderPass.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderCapture.h"
#include "qeRenderDevice.h"
#include "qeRenderShadow.h"
#include "qeRenderTargetPool.h"
#include "qeShaderSystem.h"

#include <algorithm>
#include <vector>

namespace qe::render {

namespace {

// The static mesh shaders in MeshShaderId order; g_shaders below indexes them by that id, and
// releaseMeshShaders unloads them from the last id back to the first.
ShaderMeshGeneric g_mesh20;
ShaderMeshGeneric g_mesh30;
ShaderMeshGeneric g_mesh20Multi;
ShaderMeshGeneric g_mesh30Multi;
ShaderMeshWater g_water20;
ShaderMeshWater g_water30;
ShaderShadowCaster g_shadowCaster;
ShaderMeshFixed g_fixed;

// The shaders and the deferred-begun query that another renderer registers through
// setMeshShaderExtensions. Each pointer stays null until then, so chooseMeshShader can return null
// for the deferred, grass and grass shadow-caster cases.
MeshShaderExtensions g_extensions;
// True only when initMeshRenderer created the shader system itself, so termMeshRenderer deletes
// only an instance it made.
bool g_ownsShaderSystem = false;

// The vertex declaration and the per-instance index stream for hardware instancing, made by
// createInstanceBuffers. drawMeshTag draws instanced only when both exist.
d3d9::IDirect3DVertexDeclaration9* g_instanceDeclaration = nullptr;
d3d9::IDirect3DVertexBuffer9* g_instanceIndices = nullptr;

ShaderMesh* const g_shaders[MeshShaderCount] = {&g_mesh20,  &g_mesh30,  &g_mesh20Multi,   &g_mesh30Multi,
                                                &g_water20, &g_water30, &g_shadowCaster, &g_fixed};

// A tag with its second texture slot set takes the Multi shader variants.
bool hasSecondDiffuse(const TagMesh& tag) { return tag.textures[1] != nullptr; }

// False while no query is registered, so meshes are drawn forward until the deferred renderer
// installs its extensions.
bool isDeferredBegun() { return g_extensions.isDeferredBegun && g_extensions.isDeferredBegun(); }

// Stream 0 is the mesh's own vertex: position, normal, colour and two texture coordinates, ending
// at byte 56. Stream 1 gives each instance one UBYTE4 blend index, its slot in the matrix palette.
const d3d9::D3DVERTEXELEMENT9 kInstanceElements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
    {0, 12, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_NORMAL, 0},
    {0, 24, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
    {0, 28, d3d9::D3DDECLTYPE_FLOAT4, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 0},
    {0, 44, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_TEXCOORD, 1},
    {1, 0, d3d9::D3DDECLTYPE_UBYTE4, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_BLENDINDICES, 0},
    d3d9::D3DDECL_END(),
};

}  // namespace

// Ids outside 0 to MeshShaderCount-1 give null instead of reading past the table.
ShaderMesh* getMeshShader(MeshShaderId id) { return id >= 0 && id < MeshShaderCount ? g_shaders[id] : nullptr; }

void setMeshShaderExtensions(const MeshShaderExtensions& extensions) { g_extensions = extensions; }

u32 getEffectiveShaderModel()
{
    const u32 device = getDeviceCaps().pixelShaderMajor;
    const u32 requested = getShaderModel();
    return device < requested ? device : requested;
}

b32 loadMeshShaders()
{
    // The && chain stops at the first shader that fails, leaving the ones after it unloaded. The
    // deferred shaders load before the shadow caster, and the grass shaders load last.
    return g_mesh20.loadShader("system/shader/mesh20.bfx", false) &&
           g_mesh30.loadShader("system/shader/mesh30.bfx", false) &&
           g_mesh20Multi.loadShader("system/shader/mesh20Multi.bfx", true) &&
           g_mesh30Multi.loadShader("system/shader/mesh30Multi.bfx", true) &&
           g_water20.loadShader("system/shader/water20.bfx", false) &&
           g_water30.loadShader("system/shader/water30.bfx", false) && loadDeferredShaders() &&
           g_shadowCaster.loadShader("system/shader/shadowCaster.bfx") && loadGrassShaders();
}

void releaseMeshShaders()
{
    // The deferred shaders are released first, then the static table from its last entry back to
    // its first.
    releaseDeferredShaders();
    for (int i = MeshShaderCount - 1; i >= 0; --i) g_shaders[i]->unload();
}

b32 createInstanceBuffers()
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return false;
    // The index buffer holds 4 bytes per palette slot, one UBYTE4 per instance, in the managed
    // pool.
    if (d3d9::FAILED(device->CreateVertexDeclaration(kInstanceElements, &g_instanceDeclaration)) ||
        d3d9::FAILED(device->CreateVertexBuffer(kPaletteMatrixCount * 4, 0, 0, d3d9::D3DPOOL_MANAGED,
                                                &g_instanceIndices, nullptr))) {
        QE_FAIL("インスタンス用バッファの生成に失敗");
        // Releases whatever was created and nulls both pointers, so drawMeshTag falls back to
        // per-instance draws.
        releaseInstanceBuffers();
        return false;
    }
    u8* entries = nullptr;
    if (d3d9::FAILED(g_instanceIndices->Lock(0, 0, reinterpret_cast<void**>(&entries), 0)) || !entries) {
        QE_FAIL("インスタンス用頂点のロックに失敗");
        releaseInstanceBuffers();
        return false;
    }
    // Entry i is the byte i repeated four times (entry 5 is 5,5,5,5), so instance i reads palette
    // slot i from its blend index.
    for (u32 i = 0; i < kPaletteMatrixCount; ++i) std::fill_n(entries + i * 4, 4, u8(i));
    g_instanceIndices->Unlock();
    return true;
}

void releaseInstanceBuffers()
{
    if (g_instanceIndices) g_instanceIndices->Release();
    if (g_instanceDeclaration) g_instanceDeclaration->Release();
    g_instanceIndices = nullptr;
    g_instanceDeclaration = nullptr;
}

b32 initMeshRenderer(const EngineInitParams& params)
{
    initIdentityPalette();
    system::Shader* shaders = system::Shader::getInstance();
    // An existing shader system is reused. Only one created here is marked as owned.
    if (!shaders) {
        shaders = new system::Shader();
        g_ownsShaderSystem = true;
    }
    // Registers the deferred and grass shaders with the shader choice before any shader loads.
    installDeferredShaders();
    const bool ready = shaders->init(&params) && loadMeshShaders() && createShadowResources();
    // The instance buffers are created whether loading succeeded or not, and their result does not
    // change the return value. Without them every mesh is drawn per instance.
    createInstanceBuffers();
    return ready;
}

void termMeshRenderer()
{
    // Teardown runs in the reverse order of initMeshRenderer: frame lights, instance buffers,
    // shadow resources, shaders, then the shader system.
    forgetFrameLights();
    releaseInstanceBuffers();
    releaseShadowResources();
    releaseMeshShaders();
    if (system::Shader* shaders = system::Shader::getInstance()) {
        shaders->term();
        // term runs on any shader system instance; only its deletion depends on ownership.
        if (g_ownsShaderSystem) delete shaders;
    }
    g_ownsShaderSystem = false;
}

ShaderMesh* chooseMeshShader(const TagMesh& tag, const PassView& view)
{
    const u32 model = getEffectiveShaderModel();
    // Below model 2 this only reports. Shadow passes still get a shadow caster, and other passes
    // fall to the fixed-function shader.
    if (model < 2) QE_FAIL("現在ピクセルシェーダのバージョンは2.0以上必須");
    const u32 kind = tag.shader.kind;
    // Directional through cube-face modes are the shadow passes. Grass (kind 2) uses the
    // registered grass caster so that its sway matches the lit pass.
    if (view._mode >= PassView::ModeDirectional && view._mode <= PassView::ModeCubeFace) {
        return kind == 2 ? g_extensions.shadowCasterGrass : &g_shadowCaster;
    }
    if (model < 2) return &g_fixed;
    // While deferred shading is begun, every kind except grass goes to a G-buffer shader, water
    // (kind 1) included.
    if (isDeferredBegun()) {
        if (kind == 2) return g_extensions.deferredGrass;
        return hasSecondDiffuse(tag) ? g_extensions.deferredMulti : g_extensions.deferred;
    }
    // Material bit 17 forces the 2.0 shaders by counting the model as 2; otherwise the effective
    // model decides. Example: bit 17 set on a model-3 device gives use20 true.
    const bool use20 = ((tag.material.flags >> 17) & 1u ? 2u : model) < 3;
    switch (kind) {
    case 0:
        if (hasSecondDiffuse(tag)) return use20 ? &g_mesh20Multi : &g_mesh30Multi;
        return use20 ? &g_mesh20 : &g_mesh30;
    case 1:
        return use20 ? &g_water20 : &g_water30;
    case 2:
        return use20 ? g_extensions.grass20 : g_extensions.grass30;
    // Unknown kinds are reported and give null, which drawMeshTag skips.
    default:
        QE_FAIL("未知のシェーダタイプです");
        QE_FAIL("シェーダはなんらか設定されていないといけない");
        return nullptr;
    }
}

void applyMaterialStates(u32 flags)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    if (!device) return;
    // Flag bits: 0 is depth test, 1 depth write, 3 alpha test, 4 wireframe. Alpha testing stays
    // off while deferred shading is begun, whatever bit 3 says.
    device->SetRenderState(d3d9::D3DRS_ZENABLE, flags & 1u);
    device->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, (flags >> 1) & 1u);
    device->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, ((flags >> 3) & 1u) && !isDeferredBegun());
    // With a fixed reference of 96 and greater-or-equal, a pixel passes when its alpha is 96 or
    // more.
    device->SetRenderState(d3d9::D3DRS_ALPHAREF, 96);
    device->SetRenderState(d3d9::D3DRS_ALPHAFUNC, d3d9::D3DCMP_GREATEREQUAL);
    device->SetRenderState(d3d9::D3DRS_FILLMODE, (flags >> 4) & 1u ? d3d9::D3DFILL_WIREFRAME : d3d9::D3DFILL_SOLID);
}

b32 shouldInstance(const ShaderMesh* shader, const TagMesh& tag)
{
    // Instancing needs four or more visible instances, the hardware switch on, model 3 or higher
    // and a mesh without skin. Example: four visible instances on a model-3 device qualify; three
    // do not.
    if (tag.visibleCount <= 3 || !isEnableHWInstancing() || getEffectiveShaderModel() <= 2) return false;
    if (!tag.mesh || tag.mesh->skin) return false;
    // Only these shaders are drawn instanced. Null extension entries never match, because the
    // result also requires a non-null shader.
    const ShaderMesh* const instanced[] = {&g_mesh30,
                                           &g_mesh30Multi,
                                           &g_shadowCaster,
                                           g_extensions.grass30,
                                           g_extensions.deferred,
                                           g_extensions.deferredMulti,
                                           g_extensions.deferredGrass,
                                           g_extensions.shadowCasterGrass};
    return shader && std::find(std::begin(instanced), std::end(instanced), shader) != std::end(instanced);
}

void drawMeshPerInstance(ShaderMesh& shader, TagMesh& tag, const PassView& view)
{
    const bool skinned = tag.mesh->skin != nullptr;
    // Each visible node gets its own transform and one begin/DrawSubset/end. A failed begin skips
    // only that node.
    for (TagBase::InstanceNodeBase* node = tag.firstInstance; node; node = node->next) {
        if (!node->visible) continue;
        shader.setTransform(static_cast<TagMesh::InstanceNodeMesh*>(node)->world, view);
        // Skinned meshes use the tag's single palette for every node.
        if (skinned) shader.setMatrixPalette(tag.palette);
        if (!shader.begin(0)) continue;
        tag.mesh->mesh->DrawSubset(0);
        shader.end();
    }
}

void drawMeshInstanced(ShaderMesh& shader, TagMesh& tag, const PassView& view)
{
    d3d9::IDirect3DDevice9* device = findDevice();
    const module::Mesh& mesh = *tag.mesh;
    // The world matrix is identity here; each instance's world comes from the palette set per
    // batch.
    shader.setTransform(math::Matrix(), view);
    device->SetVertexDeclaration(g_instanceDeclaration);
    device->SetIndices(mesh.indexBuffer);
    math::Matrix palette[kPaletteMatrixCount];
    TagBase::InstanceNodeBase* node = tag.firstInstance;
    // Visible worlds are gathered into batches of at most kPaletteMatrixCount. node persists
    // across batches, so each batch continues where the previous one stopped. Example: with N
    // slots and N+5 visible nodes, the first batch draws N and the second 5.
    s32 remaining = s32(tag.visibleCount);
    while (remaining > 0) {
        u32 batch = 0;
        for (; node && batch < kPaletteMatrixCount; node = node->next) {
            if (node->visible) palette[batch++] = static_cast<TagMesh::InstanceNodeMesh*>(node)->world;
        }
        if (batch == 0) break;  // the chain holds fewer visible nodes than counted
        device->SetStreamSource(0, mesh.vertexBuffer, 0, mesh.bytesPerVertex);
        // Stream 0 repeats batch times as indexed data, while stream 1 advances once per instance,
        // so instance i reads palette slot i.
        device->SetStreamSourceFreq(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | batch);
        device->SetStreamSource(1, g_instanceIndices, 0, 4);
        device->SetStreamSourceFreq(1, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        shader.setMatrixPalette(palette);
        if (shader.begin(1)) {
            device->DrawIndexedPrimitive(d3d9::D3DPT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.faceCount);
            shader.end();
        }
        // Frequencies go back to 1 so that later non-instanced draws read the streams normally.
        device->SetStreamSourceFreq(0, 1);
        device->SetStreamSourceFreq(1, 1);
        remaining -= s32(batch);
        if (remaining < 0) QE_FAIL("インスタンス残数がマイナスになるのは異常");
    }
    device->SetStreamSource(1, nullptr, 0, 0);
}

void drawMeshTag(TagMesh& tag, const PassView& view)
{
    if (!tag.mesh || !tag.mesh->mesh) {
        QE_FAIL("メッシュが設定されていない描画要求が行われました");
        return;
    }
    ShaderMesh* shader = chooseMeshShader(tag, view);
    if (!shader) return;
    const bool skinned = tag.mesh->skin != nullptr;
    const DirLightParam* main = tag.mainLight;
    // The main light's shadow is received only with material bit 9, a main light that has a shadow
    // map, shadows enabled and no clip plane in the pass.
    const bool receiveShadow = ((tag.material.flags >> 9) & 1u) && main && main->shadowMap && isEnableShadow() &&
                               !view.clipEnable;
    bool projection = false;
    // The projection record is set before selectTechnique, which receives whether one was given.
    if (tag.projection) {
        shader->setProjection(*tag.projection);
        projection = true;
    }
    shader->selectTechnique(skinned, receiveShadow, projection, view._mode);
    // Lights are set only in the camera pass.
    if (view._mode == PassView::ModeCamera) shader->setLights(tag, view.view);
    shader->setTextures(tag.textures);
    shader->setSceneTextures(getCopyRenderTarget(), getCopyDepthBuffer());
    shader->setMaterial(tag.material);
    shader->setExtraParam(tag.shader);
    shader->setSamplerBias(tag.textures);
    applyMaterialStates(tag.material.flags);
    // Instanced drawing also needs both instancing buffers; without them the per-instance path
    // draws.
    if (shouldInstance(shader, tag) && g_instanceDeclaration && g_instanceIndices) {
        drawMeshInstanced(*shader, tag, view);
    } else {
        drawMeshPerInstance(*shader, tag, view);
    }
}

void computeTagDepth(TagBase& tag, const math::Matrix& viewProjection)
{
    // Tags without instances keep their previous depth, which also avoids dividing by zero.
    if (tag.instanceCount == 0) return;
    f32 sum = 0.0f;
    for (TagBase::InstanceNodeBase* node = tag.firstInstance; node; node = node->next) {
        const math::Vector3 position = node->getPosition();
        math::Vector3 projected;
        d3dx::D3DXVec3TransformCoord(&projected, &position, &viewProjection);
        // Each node's key is its projected z. The tag's key is the mean over all instances,
        // visible or not. Example: z values 0.2 and 0.6 give a tag depth of 0.4.
        node->depth = projected.z;
        sum += projected.z;
    }
    tag.depth = sum / f32(tag.instanceCount);
}

void sortTagInstances(s32 passKind, TagBase& tag, bool frontToBack)
{
    // Only tags that sort for this pass kind and hold at least two instances are reordered.
    if (!tag.sortsInstances(passKind) || tag.instanceCount <= 1) return;
    std::vector<TagBase::InstanceNodeBase*> nodes;
    nodes.reserve(tag.instanceCount);
    for (TagBase::InstanceNodeBase* node = tag.firstInstance; node; node = node->next) nodes.push_back(node);
    // Stable: nodes of equal depth keep their order, so nothing flickers.
    std::stable_sort(nodes.begin(), nodes.end(), [frontToBack](const auto* a, const auto* b) {
        return frontToBack ? a->depth < b->depth : a->depth > b->depth;
    });
    // Relinks the chain in sorted order and resets both ends. The vector holds at least two nodes
    // here, so front and back exist.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
    nodes.back()->next = nullptr;
    tag.firstInstance = nodes.front();
    tag.lastInstance = nodes.back();
}

namespace {

class Meshes : public MeshRenderer {
public:
    // Primitives start only when the mesh renderer started. end tears down in the reverse order.
    b32 start(const EngineInitParams& params) override { return initMeshRenderer(params) && initPrimitives(); }
    void end() override
    {
        termPrimitives();
        termMeshRenderer();
    }
};

}  // namespace

MeshRenderer& meshRenderer()
{
    static Meshes meshes;
    return meshes;
}

FrameRenderers meshRendererPieces()
{
    // Starts from the installed set and replaces the five pieces this renderer supplies.
    FrameRenderers pieces = frameRenderers();
    pieces.meshSource = &module::meshSource();
    pieces.meshes = &meshRenderer();
    pieces.captures = &captureRenderer();
    pieces.shadows = &shadowRenderer();
    pieces.deferred = &deferredRenderer();
    return pieces;
}

}  // namespace qe::render
