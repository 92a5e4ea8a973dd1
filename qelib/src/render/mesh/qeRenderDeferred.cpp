// Deferred shading: the G-buffer, the opaque pass into it and the light
// accumulation, with the deferred and grass shaders the renderer keeps.
#include "qeRenderDeferred.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderParts.h"
#include "qeRenderPass.h"
#include "qeResource.h"
#include "qeShaderSystem.h"

#include <algorithm>
#include <cstring>

namespace qe::render {

using d3dx::D3DXHANDLE;
using d3dx::D3DXVECTOR4;
using namespace shading;

namespace {

// Keeps the deferred, deferred-light and grass shader objects as file statics, and draws the
// opaque pass through a G-buffer. drawDeferredOpaque walks the whole path. allocateGBuffer lends
// four A8R8G8B8 targets of the render-target size, and beginDeferred binds them to slots 0–3 and
// clears them. Pass 0 is drawn into them, endDeferred restores the saved targets, the scene depth
// is copied into a float target and ambient occlusion may be computed. accumulateLights then adds
// the directional light and the point lights onto the restored target, and finally freeGBuffer
// hands the four targets back. The begun flag on g_deferred pairs beginDeferred with endDeferred,
// and g_lightDepth is set only while accumulateLights runs.
ShaderMeshDeferred g_deferred;
// The multi-map variant, loaded from its own file with setMultiMap(true).
ShaderMeshDeferred g_deferredMulti;
ShaderMeshDeferredLight g_light;
// getGrassShader picks between the two grass shaders by its model30 flag.
ShaderGrassExtendT<ShaderMeshGeneric> g_grass20;
ShaderGrassExtendT<ShaderMeshGeneric> g_grass30;
ShaderGrassExtendT<ShaderShadowCaster> g_shadowCasterGrass;
ShaderGrassExtendT<ShaderMeshDeferred> g_deferredGrass;

// The depth the light pass reads this frame: "CopyDepthBuffer", or a target
// lent for the pass when that one is missing or of another size.
module::Texture* g_lightDepth = nullptr;

// Debug names given to the G-buffer targets, in the order of their indices.
const char* const GBufferNames[ShaderMeshDeferred::GBufferCount] = {"GDiffuse", "GSpecular", "GNormal",
                                                                     "GEmissive"};

d3d9::IDirect3DDevice9* device() { return findDevice(); }

// Laid out to match kScreenFvf: the position xyz followed by one uv pair.
struct ScreenVertex {
    f32 x, y, z, u, v;
};
constexpr d3d9::DWORD kScreenFvf = d3d9::D3DFVF_XYZ | d3d9::D3DFVF_TEX1;
// The depth at which drawDirectionalLight draws its full-screen quad.
constexpr f32 kFarQuadDepth = 0.999999f;

// A rectangle in clip space drawn as a 4-vertex fan, shifted by half a pixel
// so that its pixels meet the G-buffer's texels; uv from the unshifted corners.
void drawScreenRect(f32 left, f32 bottom, f32 right, f32 top, s32 width, s32 height, f32 depth = 0.0f)
{
    // For example, with a width of 1280, ox is 0.5/1280 ≈ 0.00039 clip units, and every x moves
    // left by it. Every y moves up by 0.5/height.
    const f32 ox = 0.5f / f32(width);
    const f32 oy = -0.5f / f32(height);
    // u maps x from -1..1 to 0..1. v also flips y, so the top (y = 1) gets v = 0 and the bottom (y
    // = -1) gets v = 1.
    const auto u = [](f32 x) { return (x + 1.0f) * 0.5f; };
    const auto v = [](f32 y) { return 1.0f - (y + 1.0f) * 0.5f; };
    const ScreenVertex fan[4] = {{right - ox, top - oy, depth, u(right), v(top)},
                                 {left - ox, top - oy, depth, u(left), v(top)},
                                 {left - ox, bottom - oy, depth, u(left), v(bottom)},
                                 {right - ox, bottom - oy, depth, u(right), v(bottom)}};
    device()->SetFVF(kScreenFvf);
    // Four vertices in a fan make two triangles. They are drawn from user memory, so no vertex
    // buffer is needed.
    device()->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenVertex));
}

// Additive blending: each light's output, scaled by its alpha, is added to what is already in the
// target. The depth test and depth writes are off, and the light draws turn the test on again when
// they need it.
void setLightStates()
{
    d3d9::IDirect3DDevice9* d = device();
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
    d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
    d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_ONE);
}

// Puts back the blending, culling, depth function and depth states that the light draws changed,
// for the draws that follow the light pass.
void restoreSceneStates()
{
    d3d9::IDirect3DDevice9* d = device();
    d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    d->SetRenderState(d3d9::D3DRS_ZFUNC, d3d9::D3DCMP_LESSEQUAL);
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 1);
}

void bindGBufferToLightShader(module::Texture* depth, module::Texture* occlusion)
{
    ShaderMeshDeferredLight& light = g_light;
    const ShaderMeshDeferred& shader = g_deferred;
    using L = ShaderMeshDeferredLight;
    light.setTexture(light.param(L::TexGDiffuse), shader.gbuffer[ShaderMeshDeferred::GDiffuse]);
    light.setTexture(light.param(L::TexGSpecular), shader.gbuffer[ShaderMeshDeferred::GSpecular]);
    light.setTexture(light.param(L::TexGNormal), shader.gbuffer[ShaderMeshDeferred::GNormal]);
    light.setTexture(light.param(L::TexGEmissive), shader.gbuffer[ShaderMeshDeferred::GEmissive]);
    light.setTexture(light.param(L::TexGDepth), depth);
    // With no occlusion texture, the default black texture is bound instead.
    light.setTexture(light.param(L::TexAO), orDefault(occlusion, system::Shader::Black));
    setLightStates();
    const module::Texture* diffuse = shader.gbuffer[ShaderMeshDeferred::GDiffuse];
    // Both sizes are clamped to at least 1 to avoid a division by zero. For 1280x720, UVOffset is
    // about (0.00039, 0.00069).
    const f32 width = f32(std::max(diffuse ? diffuse->getWidth() : 1, 1));
    const f32 height = f32(std::max(diffuse ? diffuse->getHeight() : 1, 1));
    light.setVector(light.param(L::UVOffset), D3DXVECTOR4(0.5f / width, 0.5f / height, 0.0f, 0.0f));
}

void setShadowMapSize(ShaderMeshDeferredLight& light, const module::Texture* map)
{
    using L = ShaderMeshDeferredLight;
    // A null map counts as 1x1. fetchOffsets fills the two offset vectors for whatever size is
    // given.
    const s32 width = map ? map->getWidth() : 1;
    const s32 height = map ? map->getHeight() : 1;
    light.setVector(light.param(L::ShadowMapSize), D3DXVECTOR4(f32(width), f32(height), 0.0f, 0.0f));
    D3DXVECTOR4 offsets[2];
    fetchOffsets(width, height, offsets);
    light.setVectorArray(light.param(L::ShadowMapFetchOffset), offsets, 2);
}

void drawDirectionalLight(const DirLightParam& main, const AmbientLightParam* ambient, const PassView& view,
                          module::Texture* occlusion, s32 width, s32 height, bool lit)
{
    ShaderMeshDeferredLight& light = g_light;
    using L = ShaderMeshDeferredLight;
    // The light direction and the hemisphere axis are moved into view space with the camera's view
    // matrix.
    light.setVector(light.param(L::LightDirection), transformNormal(main.direction, view.view));
    // Without a main light the sun adds nothing, as in the forward shaders.
    light.setVector(light.param(L::LightColor), lit ? D3DXVECTOR4(main.colour.r, main.colour.g, main.colour.b,
                                                                  main.halfLambert)
                                                    : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    const ColorFloat black(0.0f, 0.0f, 0.0f, 1.0f);
    light.setVector(light.param(L::LightColorAmbient), vec4(ambient ? ambient->colour : black));
    light.setVector(light.param(L::LightColorGround),
                    vec4(ambient ? (ambient->hemisphere ? ambient->groundColour : ambient->colour) : black));
    light.setVector(light.param(L::LightAxisHemisphere),
                    transformNormal(ambient ? ambient->up : math::Vector3(0.0f, 1.0f, 0.0f), view.view));
    const bool mainAo = main.aoEnabled != 0;
    const bool ambientAo = ambient && ambient->aoEnabled;
    light.setVector(light.param(L::AOFactor), D3DXVECTOR4(mainAo ? main.aoStrength : 0.0f,
                                                          ambientAo ? ambient->aoStrength : 0.0f, 0.0f, 0.0f));
    light.setMatrix(light.param(L::ProjectionInv), inverseOf(view.projection));

    // Shadows need both the global switch and a shadow map. Otherwise the white texture is bound
    // in its place, and the pass is chosen without shadow.
    module::Texture* map = isEnableShadow() ? main.shadowMap : nullptr;
    light.setTexture(light.param(L::TexShadow0), map ? map : light.white());
    // The directional light uses only the first shadow slot, so the second always gets white.
    light.setTexture(light.param(L::TexShadow1), light.white());
    // Undoes the camera's view-projection and then applies the light's view and projection, taking
    // screen positions into the shadow map's space.
    light.setMatrix(light.param(L::ShadowMatrix),
                    inverseOf(view.viewProjection) * main.shadowView * main.shadowProjection);
    ShadowParam shadow;
    getShadowParam(shadow, 0);
    // A fixed 0.0001 goes in z, and the distance bias of shadow setting 0 goes in w.
    light.setVector(light.param(L::ShadowParam), D3DXVECTOR4(0.0f, 0.0f, 0.0001f, shadow.distanceBias));
    setShadowMapSize(light, map ? map : light.white());

    // For example, a shadow map plus occlusion plus main-light AO gives 1 + 2 = pass 3.
    const u32 pass = directionalLightPass(map != nullptr, occlusion != nullptr, mainAo, ambientAo);
    d3d9::IDirect3DDevice9* d = device();
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    // The quad lies just before the far plane and passes only where the scene
    // is nearer: pixels nothing was drawn on are not shaded at all.
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 1);
    d->SetRenderState(d3d9::D3DRS_ZFUNC, d3d9::D3DCMP_GREATER);
    light.setTechnique(light.technique(L::TDirectional));
    // When begin fails, nothing is drawn and end is not called.
    if (!light.begin(pass)) return;  // skipped for this light
    drawScreenRect(-1.0f, -1.0f, 1.0f, 1.0f, width, height, kFarQuadDepth);
    light.end();
}

void drawPointLightSphere(const LightParam& record, const PassView& view, u32 pass)
{
    ShaderMeshDeferredLight& light = g_light;
    d3dx::ID3DXMesh* sphere = prim::getMesh(prim::MeshSphere);
    math::Matrix scaling, translation;
    // Scaling by the range and then translating to the light's position makes the unit sphere
    // cover the light's reach.
    d3dx::D3DXMatrixScaling(&scaling, record.range, record.range, record.range);
    d3dx::D3DXMatrixTranslation(&translation, record.position.x, record.position.y, record.position.z);
    light.setMatrix(light.param(ShaderMeshDeferredLight::WorldViewProj), scaling * translation * view.viewProjection);
    d3d9::IDirect3DDevice9* d = device();
    // The culling is the opposite of the CW culling used for the directional quad, and it works
    // together with the GREATER depth test set below.
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CCW);
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 1);
    d->SetRenderState(d3d9::D3DRS_ZFUNC, d3d9::D3DCMP_GREATER);
    light.setTechnique(light.technique(ShaderMeshDeferredLight::TPointSphere));
    if (!light.begin(pass)) return;
    sphere->DrawSubset(0);
    light.end();
}

void drawPointLightRect(const LightParam& record, const PassView& view, u32 pass, s32 width, s32 height)
{
    ShaderMeshDeferredLight& light = g_light;
    math::Vector3 centre;
    // The light's centre is moved into view space, and computePointLightRect turns its range into
    // a screen rectangle.
    d3dx::D3DXVec3TransformCoord(&centre, &record.position, &view.view);
    const LightRect rect = computePointLightRect(centre, record.range, view.projection);
    d3d9::IDirect3DDevice9* d = device();
    // The depth test is off, so the whole rectangle is shaded no matter what the scene depth is.
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    light.setTechnique(light.technique(ShaderMeshDeferredLight::TPointPlane));
    if (!light.begin(pass)) return;
    drawScreenRect(rect.left, rect.bottom, rect.right, rect.top, width, height);
    light.end();
}

void drawPointLight(const LightParam& record, const PassView& view, module::Texture* occlusion, s32 width,
                    s32 height)
{
    // Lights not marked visible add nothing.
    if (!record.visible) return;
    ShaderMeshDeferredLight& light = g_light;
    using L = ShaderMeshDeferredLight;
    light.setVector(light.param(L::LightPoint), transformPoint(record.position, view.view));
    light.setVector(light.param(L::LightColor),
                    D3DXVECTOR4(record.colour.r, record.colour.g, record.colour.b, record.halfLambert));
    light.setVector(light.param(L::LightAtten), D3DXVECTOR4(record.attenuation[0], record.attenuation[1],
                                                            record.attenuation[2], record.unusedFloat));
    light.setMatrix(light.param(L::ProjectionInv), inverseOf(view.projection));
    light.setVector(light.param(L::AOFactor), D3DXVECTOR4(record.aoStrength, 0.0f, 0.0f, 0.0f));

    // The variant is 0 for no shadow, 1 for a front and back map pair, and 2 for a cube map.
    const u32 variant = pointLightShadowVariant(record);
    module::Texture* white = light.white();
    light.setTexture(light.param(L::TexShadow0), variant == 1 ? record.frontShadowMap : white);
    light.setTexture(light.param(L::TexShadow1), variant == 1 ? record.backShadowMap : white);
    // A cube map goes to the effect's cube sampler: one sampler cannot take both kinds.
    light.setTexture(light.shadowCube(), variant == 2 ? record.cubeShadowMap : getDefaultTexture(system::Shader::Env));
    const math::Matrix viewInverse = inverseOf(view.view);
    // The inverse of the camera view takes view-space positions back to world space, and then the
    // light's own view is applied.
    light.setMatrix(light.param(L::ShadowMatrix), viewInverse * record.lightView);
    light.setMatrix(light.param(L::ViewInverse), viewInverse);
    light.setVector3(light.param(L::LightPos), record.position, 1.0f);
    light.setVector(light.param(L::ShadowParam), D3DXVECTOR4(record.nearZ, record.farZ, 0.0001f, 0.0f));
    // The size uniforms come from the front map when there is one, otherwise from the white
    // texture.
    setShadowMapSize(light, record.frontShadowMap ? record.frontShadowMap : white);

    // For example, variant 2 with occlusion and light AO gives 2 + 3 = pass 5.
    const u32 pass = pointLightPass(variant, occlusion != nullptr, record.aoEnabled != 0);
    // Without the unit sphere mesh the rectangle of the range lights the same pixels.
    if (light.sphereVolume && record.hasRange && prim::getMesh(prim::MeshSphere)) {
        drawPointLightSphere(record, view, pass);
    } else {
        drawPointLightRect(record, view, pass, width, height);
    }
}

}  // namespace

// --- the static shaders -----------------------------------------------------------------

ShaderMeshDeferred& getDeferredShader() { return g_deferred; }
ShaderMeshDeferred& getDeferredMultiShader() { return g_deferredMulti; }
ShaderMeshDeferredLight& getDeferredLightShader() { return g_light; }
ShaderMesh& getDeferredGrassShader() { return g_deferredGrass; }
// model30 selects the grass30 shader, otherwise grass20.
ShaderMesh& getGrassShader(bool model30) { return model30 ? g_grass30 : g_grass20; }
ShaderMesh& getShadowCasterGrassShader() { return g_shadowCasterGrass; }

b32 loadDeferredShader(ShaderMeshDeferred& shader, const char* fileName, bool multiMap)
{
    // If the load fails, false is returned before any handle, technique or palette setup.
    if (!shader.load(resourcePath(fileName), false)) return false;
    shader.setMultiMap(multiMap);
    shader.initHandles();
    // A default technique with every switch off is selected, and no matrix palette is set, so the
    // shader starts in a known state.
    shader.selectTechnique(false, false, false, 0);
    shader.setMatrixPalette(nullptr);
    return true;
}

b32 loadDeferredShaders()
{
    // && stops at the first failure. For example, if deferred.bfx fails, neither the multi shader
    // is loaded nor g_light initialised.
    return loadDeferredShader(g_deferred, "system/shader/deferred.bfx", false) &&
           loadDeferredShader(g_deferredMulti, "system/shader/deferredMulti.bfx", true) && g_light.init();
}

b32 loadGrassShaders()
{
    // The same short-circuit applies here: a failure leaves the later grass shaders unloaded.
    return g_grass20.loadShader("system/shader/grass20.bfx", false) &&
           g_grass30.loadShader("system/shader/grass30.bfx", false) &&
           g_shadowCasterGrass.loadShader("system/shader/shadowCasterGrass.bfx") &&
           loadDeferredShader(g_deferredGrass, "system/shader/deferredGrass.bfx", false);
}

// Unloads in the reverse of the order in which they were loaded.
void releaseDeferredShaders()
{
    g_deferredGrass.unload();
    g_shadowCasterGrass.unload();
    g_grass30.unload();
    g_grass20.unload();
    g_light.unload();
    g_deferredMulti.unload();
    g_deferred.unload();
}

// Hands the shader pointers and the begun query to the mesh drawing code, which can then reach
// them without this file.
void installDeferredShaders()
{
    MeshShaderExtensions extensions;
    extensions.deferred = &g_deferred;
    extensions.deferredMulti = &g_deferredMulti;
    extensions.deferredGrass = &g_deferredGrass;
    extensions.grass20 = &g_grass20;
    extensions.grass30 = &g_grass30;
    extensions.shadowCasterGrass = &g_shadowCasterGrass;
    extensions.isDeferredBegun = isDeferredShadingBegun;
    setMeshShaderExtensions(extensions);
}

// --- G-buffer ---------------------------------------------------------------------------

b32 allocateGBuffer()
{
    // A target left over from an earlier frame is reported and returned before new targets are
    // lent.
    ShaderMeshDeferred& shader = g_deferred;
    for (module::Texture*& target : shader.gbuffer) {
        if (!target) continue;
        QE_FAIL("GBuffer確保時に既に存在しているのは不正");
        // Handed back before it is replaced, so the pool does not lose it.
        returnRenderTarget(target);
        target = nullptr;
    }
    s32 width = 0, height = 0;
    // Every target is lent at the current render-target size in A8R8G8B8, and each lent one gets
    // its debug name.
    getRenderTargetSize(width, height);
    for (int i = 0; i < ShaderMeshDeferred::GBufferCount; ++i) {
        shader.gbuffer[i] = acquireReservedTarget(d3d9::D3DFMT_A8R8G8B8, u32(width), u32(height));
        if (shader.gbuffer[i]) shader.gbuffer[i]->setName(GBufferNames[i]);
    }
    // All four must be present. A partial G-buffer is treated the same as none.
    const bool complete = std::all_of(std::begin(shader.gbuffer), std::end(shader.gbuffer),
                                      [](const module::Texture* target) { return target != nullptr; });
    if (complete) return true;
    QE_FAIL("GBuffer確保に失敗");
    // The opaque pass is skipped this frame; what was lent goes back.
    for (module::Texture*& target : shader.gbuffer) {
        returnRenderTarget(target);
        target = nullptr;
    }
    return false;
}

void freeGBuffer()
{
    ShaderMeshDeferred& shader = g_deferred;
    // Returned in reverse order. A missing entry is reported and skipped, so the rest are still
    // freed.
    for (int i = ShaderMeshDeferred::GBufferCount - 1; i >= 0; --i) {
        if (!shader.gbuffer[i]) {
            QE_FAIL("GBuffer開放対象がない");
            continue;
        }
        returnRenderTarget(shader.gbuffer[i]);
        shader.gbuffer[i] = nullptr;
    }
}

b32 beginDeferred()
{
    ShaderMeshDeferred& shader = g_deferred;
    // Only reported: the bindings are still made and begun is set again.
    if (shader.begun) QE_FAIL("ディファードシェーディング開始時点で前回のシェーディングが終了していません");
    for (int i = 0; i < ShaderMeshDeferred::GBufferCount; ++i) {
        // A binding left from an unfinished begin ends here, before it is taken again.
        TargetBinding::restore(shader.savedTargets[i]);
        // Texture i goes to render-target slot i, and its binding is kept in savedTargets[i] for
        // endDeferred.
        TargetBinding::bindTexture(shader.gbuffer[i], shader.savedTargets[i], i, true, i == 0);
    }
    // Targets only: the depth of the frame's clear stays.
    device()->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0, 1.0f, 0);
    shader.begun = 1;
    return true;
}

void endDeferred()
{
    ShaderMeshDeferred& shader = g_deferred;
    // Only reported: the saved targets are still restored and begun is cleared.
    if (!shader.begun) QE_FAIL("ディファードシェーディング終了が呼ばれましたが、シェーディングが開始していません");
    for (int i = ShaderMeshDeferred::GBufferCount - 1; i >= 0; --i) {
        TargetBinding& saved = shader.savedTargets[i];
        // Render target 0 cannot be null; without a saved one it stays as it is.
        if (i == 0 && !saved.saved) saved.active = 0;
        TargetBinding::restore(saved);
    }
    shader.begun = 0;
}

b32 isDeferredShadingBegun() { return g_deferred.begun; }

void copyDepthTexture(module::Texture* target)
{
    module::Texture* depth = RenderDevice::depthTexture;
    // Does nothing if any of these is missing: the device's depth texture, readable-depth support,
    // a target or the copy technique.
    if (!depth || !getDeviceCaps().readableDepth || !target || !g_light.copyDepthTechnique()) return;
    d3d9::IDirect3DDevice9* d = device();
    // The states this copy changes go back as they were.
    const d3d9::D3DRENDERSTATETYPE changed[] = {d3d9::D3DRS_ZENABLE, d3d9::D3DRS_ZWRITEENABLE,
                                                 d3d9::D3DRS_ALPHABLENDENABLE, d3d9::D3DRS_CULLMODE};
    d3d9::DWORD savedStates[4] = {};
    // The four states are read before anything changes, so the loop at the end can put them back.
    for (int i = 0; i < 4; ++i) d->GetRenderState(changed[i], &savedStates[i]);
    TargetBinding saved;
    // A failed bind returns before any state has changed, so there is nothing to restore.
    if (!TargetBinding::bindTexture(target, saved, 0, true, true)) return;
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
    ShaderMeshDeferredLight& light = g_light;
    light.setTechnique(light.copyDepthTechnique());
    light.setTexture(light.copyDepthSource(), depth);
    if (light.begin(0)) {
        drawScreenRect(-1.0f, -1.0f, 1.0f, 1.0f, target->getWidth(), target->getHeight());
        light.end();
    }
    // Unbound again so that later draws may write the depth texture.
    light.setTexture(light.copyDepthSource(), light.white());
    TargetBinding::restore(saved);
    for (int i = 0; i < 4; ++i) d->SetRenderState(changed[i], savedStates[i]);
}

// --- light accumulation -----------------------------------------------------------------

u32 directionalLightPass(bool shadow, bool occlusion, bool mainAo, bool ambientAo)
{
    // Gives passes 0–3. Shadow adds 1, and occlusion with either kind of AO adds 2. For example,
    // no shadow with occlusion and ambient AO gives 2.
    const u32 base = shadow ? 1u : 0u;
    return occlusion && (mainAo || ambientAo) ? base + 2u : base;
}

u32 pointLightShadowVariant(const LightParam& light)
{
    if (!light.shadow) return 0;
    // If a cube shadow is asked for but no cube map exists, the light draws without shadow rather
    // than falling back to the pair.
    if (light.cubeShadow) return light.cubeShadowMap ? 2u : 0u;
    return light.frontShadowMap && light.backShadowMap ? 1u : 0u;
}

// Gives passes 0–5: the variant, plus 3 when there is occlusion and the light has AO.
u32 pointLightPass(u32 variant, bool occlusion, bool lightAo) { return variant + (occlusion && lightAo ? 3u : 0u); }

LightRect computePointLightRect(const math::Vector3& viewCentre, f32 range, const math::Matrix& projection)
{
    // A negative range means the light is unbounded, so the whole screen is used.
    if (range < 0.0f) return {-1.0f, -1.0f, 1.0f, 1.0f};
    // The corners lie at the centre ± range in x and y, at the centre's depth. For example, with
    // the centre at (0,0,10), a range of 2 and a projection that scales x and y by 1 with w = z,
    // the rectangle is -0.2..0.2, clamped to [-1,1].
    const math::Vector3 low(viewCentre.x - range, viewCentre.y - range, viewCentre.z);
    const math::Vector3 high(viewCentre.x + range, viewCentre.y + range, viewCentre.z);
    math::Vector3 lowProjected, highProjected;
    d3dx::D3DXVec3TransformCoord(&lowProjected, &low, &projection);
    d3dx::D3DXVec3TransformCoord(&highProjected, &high, &projection);
    return {std::max(lowProjected.x, -1.0f), std::max(lowProjected.y, -1.0f), std::min(highProjected.x, 1.0f),
            std::min(highProjected.y, 1.0f)};
}

void accumulateLights(const std::vector<AmbientLightParam*>& ambients, const std::vector<DirLightParam*>& mainLights,
                      const PassView& view, const std::vector<LightParam*>& lights, module::Texture* occlusion)
{
    // The depth that drawDeferredOpaque set is preferred. Otherwise the shared copy-depth buffer
    // is used.
    bindGBufferToLightShader(g_lightDepth ? g_lightDepth : getCopyDepthBuffer(), occlusion);
    const module::Texture* diffuse = g_deferred.gbuffer[ShaderMeshDeferred::GDiffuse];
    const s32 width = std::max(diffuse ? diffuse->getWidth() : 1, 1);
    const s32 height = std::max(diffuse ? diffuse->getHeight() : 1, 1);

    const DirLightParam defaults;
    // Only the first main light and the first ambient light are used. With no main light, the
    // defaults are passed unlit, so the sun adds nothing.
    const DirLightParam* main = mainLights.empty() ? nullptr : mainLights.front();
    const AmbientLightParam* ambient = ambients.empty() ? nullptr : ambients.front();
    drawDirectionalLight(main ? *main : defaults, ambient, view, occlusion, width, height, main != nullptr);
    for (const LightParam* light : lights) {
        if (light) drawPointLight(*light, view, occlusion, width, height);
    }
    // Must come after every light draw: the scene states are reset, and then the G-buffer goes
    // back to the pool.
    restoreSceneStates();
    freeGBuffer();
}

bool drawDeferredOpaque(CommandBuffer* buffer, PassView& context, View* view)
{
    // Always returns true, even when the pass is skipped because the G-buffer could not be had or
    // begun.
    if (!allocateGBuffer()) return true;  // the pass is not drawn this frame
    if (!beginDeferred()) {
        freeGBuffer();
        return true;
    }
    // Pass 0 draws into the four G-buffer targets bound by beginDeferred.
    drawPassList(context, buffer->passList(0));
    endDeferred();

    // The light pass reads depth from a float target of the G-buffer's size.
    const module::Texture* diffuse = g_deferred.gbuffer[ShaderMeshDeferred::GDiffuse];
    module::Texture* depth = getCopyDepthBuffer();
    bool lent = false;
    if (!depth || depth->getWidth() != diffuse->getWidth() || depth->getHeight() != diffuse->getHeight()) {
        depth = acquireReservedTarget(d3d9::D3DFMT_R32F, u32(diffuse->getWidth()), u32(diffuse->getHeight()));
        lent = depth != nullptr;
    }
    copyDepthTexture(depth);
    module::Texture* occlusion = nullptr;
    // Ambient occlusion runs only with a view and a shared copy-depth buffer, and it reads the
    // G-buffer normals and the depth chosen above.
    if (view && getCopyDepthBuffer()) {
        occlusion = frameRenderers().filters->applyAmbientOcclusion(g_deferred.gbuffer[ShaderMeshDeferred::GNormal],
                                                                    view, depth);
    }
    // Set only for the call below, so later frames fall back to the shared buffer.
    g_lightDepth = depth;
    accumulateLights(buffer->ambientLights(), buffer->mainLights(), context, buffer->lights(), occlusion);
    g_lightDepth = nullptr;
    // Only a target lent here is returned, never the shared copy-depth buffer.
    if (lent) returnRenderTarget(depth);
    return true;
}

namespace {

class Deferred : public DeferredRenderer {
public:
    // Hands the frame's opaque step to drawDeferredOpaque, passing on its result.
    bool drawOpaque(CommandBuffer* buffer, PassView& context, View* view) override
    {
        return drawDeferredOpaque(buffer, context, view);
    }
};

}  // namespace

DeferredRenderer& deferredRenderer()
{
    // A function-local static: one instance, built on first use and returned to every caller.
    static Deferred deferred;
    return deferred;
}

}  // namespace qe::render
