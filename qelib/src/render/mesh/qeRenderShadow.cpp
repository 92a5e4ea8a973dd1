// Shadow maps: the directional map, paraboloid pairs and cube maps of point
// lights, and their resources.
#include "qeRenderShadow.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeShape.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

namespace qe::render {

// Each entry pairs a look direction with an up vector. The ±Y faces use ±Z as up because up cannot
// be parallel to the look direction. The index is the device's cube face number, so the order must
// stay as it is.
const CubeFaceDirection cubeFaces[6] = {
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},  {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
};

namespace {

// createShadowResources tries these in order and keeps the first the device can make as a render
// target. A8R8G8B8 is used only when the three others fail.
constexpr d3d9::D3DFORMAT kDirectionalFormats[] = {d3d9::D3DFMT_R32F, d3d9::D3DFMT_G16R16, d3d9::D3DFMT_A2B10G10R10,
                                                  d3d9::D3DFMT_A8R8G8B8};
// clearAndDraw uses this with depth 1.0, so texels that no caster covers hold the largest value.
constexpr Color kClearWhite{255, 255, 255, 255};
// Every shadow draw clears colour, depth and stencil of whatever is bound in a single call.
constexpr u32 kClearAll = d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL;

// Objects made by createShadowResources and kept until releaseShadowResources. Pooled maps are not
// held here; they live in pointShadowPool and pointShadowCubePool.
struct ShadowResources {
    module::Texture* directionalMap = nullptr;
    DepthStencil* directionalDepth = nullptr;
    DepthStencil* paraboloidDepth = nullptr;
    module::Texture* paraboloidSpare = nullptr;
    DepthStencil* cubeDepth = nullptr;
};
// Fields stay null when creation fails, and each draw function checks the field it needs before
// binding anything.
ShadowResources g_resources;

// The light list of the frame being drawn, for the end-of-frame hand-back.
const std::vector<LightParam*>* g_frameLights = nullptr;

// Takes the pointer by reference and nulls it, so releasing a null or already released field does
// nothing. createShadowResources relies on this when it releases first.
template <class T>
void releaseObject(T*& object)
{
    if (object) object->release();
    object = nullptr;
}

// Square depth stencil of size by size. The name is set only when creation succeeded; a null
// result is returned unchanged.
DepthStencil* createNamedDepthStencil(u32 size, const char* name)
{
    DepthStencil* depth = DepthStencil::create(size, size);
    if (depth) depth->name = name;
    return depth;
}

// True only for a 2D texture that has a device texture behind it. drawDirectionalShadow skips
// drawing otherwise.
bool hasSurface(const module::Texture* texture)
{
    return texture && texture->getKind() == module::Texture::Kind2D && texture->getTexture();
}

// A light without a range is always visible. Any other light is visible when its range sphere
// touches the view frustum.
bool isVisibleLight(const LightParam& light, const View& view)
{
    if (!light.hasRange) return true;
    return view.frustum.testSphere(light.position, light.range, 0);
}

// The pass list drawn into whatever is bound, cleared first.
void clearAndDraw(PassView& context, const std::vector<TagBase*>& passList0)
{
    // The clear acts on whatever is bound at this moment, so callers bind the map and depth
    // stencil first.
    RenderDevice::clear(kClearAll, kClearWhite, 1.0f);
    drawPassList(context, passList0);
}

// The temporary face target into the cube's face.
void copyIntoCubeFace(module::Texture* source, module::Texture* cube, s32 face)
{
    // The source's surface and the chosen face of the cube. If either is missing, the copy is
    // skipped and the face keeps its earlier content.
    const SurfaceInterface from(source);
    const SurfaceInterface to(cube, d3d9::D3DCUBEMAP_FACES(face));
    if (!from.getSurface() || !to.getSurface()) return;
    // Null rectangles copy the whole surface. Source and face are both kCubeShadowMapSize square
    // here, so point filtering does no scaling.
    findDevice()->StretchRect(from.getSurface(), nullptr, to.getSurface(), nullptr, d3d9::D3DTEXF_POINT);
}

}  // namespace

// The face as drawn, blurred by the post filters (dispersion 2) into the
// cube's face; copied as drawn when the filters cannot blur.
void blurIntoCubeFace(module::Texture* drawn, module::Texture* cube, s32 face)
{
    // A blur target is only requested when the filters renderer exists. If acquiring it or
    // gaussBlur fails, the drawn face is copied unblurred, so the cube face still gets its depths.
    FilterRenderer* filters = frameRenderers().filters;
    module::Texture* blurred =
        filters ? acquireReservedTarget(d3d9::D3DFMT_G16R16, kCubeShadowMapSize, kCubeShadowMapSize) : nullptr;
    const bool blurDone = blurred && filters->gaussBlur(drawn, blurred, kCubeFaceBlurDispersion);
    copyIntoCubeFace(blurDone ? blurred : drawn, cube, face);
    // Only the blur target is returned here. The drawn target belongs to drawCubeShadow, which
    // returns it itself.
    if (blurred) returnRenderTarget(blurred);
}

// --- cube faces ------------------------------------------------------------------

void setCubeFaceView(View& out, const math::Vector3& position, s32 face, f32 nearZ, f32 farZ)
{
    // Out-of-range faces are clamped: face 7 uses entry 5 and face -1 uses entry 0.
    const CubeFaceDirection& f = cubeFaces[std::clamp(face, 0, 5)];
    out.param.set(position, position + f.direction, f.up, kCubeFaceFieldOfView, 1.0f, nearZ, farZ);
    math::Matrix inverse;
    // param.set must run first, because the frustum is built from the inverse of the
    // view-projection it computes.
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &out.param.viewProjection);
    out.frustum.build(inverse);
}

// --- resources -------------------------------------------------------------------

b32 createShadowResources()
{
    // Releasing first means a second call replaces the resources instead of leaking them. It also
    // empties the pools.
    releaseShadowResources();
    for (const d3d9::D3DFORMAT format : kDirectionalFormats) {
        g_resources.directionalMap = module::Texture::create(kDirectionalShadowMapSize, kDirectionalShadowMapSize, 1,
                                                             d3d9::D3DUSAGE_RENDERTARGET, format, 0);
        // The first success ends the loop. If all four formats fail, the map stays null and the
        // function returns false.
        if (g_resources.directionalMap) break;
    }
    if (g_resources.directionalMap) g_resources.directionalMap->setName("ShadowMapDirectional");
    g_resources.directionalDepth = createNamedDepthStencil(kDirectionalShadowMapSize, "ShadowMapDirectional Depth");
    g_resources.paraboloidDepth = createNamedDepthStencil(kParaboloidShadowMapSize, "ShadowMapPoint Depth");
    g_resources.paraboloidSpare = module::Texture::create(kParaboloidShadowMapSize, kParaboloidShadowMapSize, 1,
                                                          d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    g_resources.cubeDepth = createNamedDepthStencil(kCubeShadowMapSize, "ShadowCube Depth");
    // A missing spare target or cube depth stencil does not make the result false. In that case
    // drawCubeShadow takes a cube map but draws nothing into it.
    return g_resources.directionalMap && g_resources.directionalDepth && g_resources.paraboloidDepth;
}

void releaseShadowResources()
{
    releaseObject(g_resources.cubeDepth);
    releaseObject(g_resources.paraboloidSpare);
    releaseObject(g_resources.paraboloidDepth);
    releaseObject(g_resources.directionalDepth);
    releaseObject(g_resources.directionalMap);
    pointShadowPool.clear();
    pointShadowCubePool.clear();
    depthStencilPool.clear();
}

module::Texture* getDirectionalShadowMap() { return g_resources.directionalMap; }

// Both sides of a pair come from this pool, so each light with a pair adds 2.
u32 getParaboloidShadowMapUsedCount() { return pointShadowPool.lentCount(); }

module::Texture* acquireParaboloidShadowMap()
{
    // Each call lends one R32F map. It goes back only through releasePointShadowMaps.
    module::Texture* map = pointShadowPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D,
                                                   d3d9::D3DFMT_R32F, kParaboloidShadowMapSize,
                                                   kParaboloidShadowMapSize);
    if (map) map->setName("ShadowMapPoint");
    return map;
}

module::Texture* acquireCubeShadowMap()
{
    // Checked before acquiring. With 8 maps lent, the 9th light gets null and no cube shadow.
    if (pointShadowCubePool.lentCount() >= kCubeMapsInUseLimit) return nullptr;
    module::Texture* map = pointShadowCubePool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::KindCube,
                                                       d3d9::D3DFMT_G16R16, kCubeShadowMapSize, kCubeShadowMapSize);
    if (map) map->setName("ShadowCube");
    return map;
}

// --- the shadow step -------------------------------------------------------------

void drawShadows(const std::vector<DirLightParam*>& mainLights, const View& view,
                 const std::vector<TagBase*>& passList0, const std::vector<LightParam*>& lights)
{
    // Only the first main light casts a directional shadow, and a null first entry skips it.
    if (isEnableShadow() && !mainLights.empty() && mainLights.front()) {
        drawDirectionalShadow(passList0, *mainLights.front(), view);
    }
    u32 visibleCount = 0;
    // visible is rewritten for every light on each step, even when point shadows are off or the
    // light casts none.
    for (LightParam* light : lights) {
        if (!light) continue;
        light->visible = isVisibleLight(*light, view) ? 1 : 0;
        if (light->visible) ++visibleCount;
    }
    if (!isEnableShadowPoint() || visibleCount == 0) return;
    for (LightParam* light : lights) {
        if (!light || !light->shadow || !light->visible) continue;
        // cubeShadow picks the six-face cube path; any other shadowing light gets the paraboloid
        // pair.
        if (light->cubeShadow) {
            drawCubeShadow(passList0, *light);
        } else {
            drawParaboloidShadow(passList0, *light);
        }
    }
}

void drawShadowsOfBuffer(CommandBuffer& buffer, const View& view)
{
    // Kept for the end-of-frame hand-back. This is the buffer's own vector, so the buffer must
    // outlive that hand-back.
    g_frameLights = &buffer.lights();
    drawShadows(buffer.mainLights(), view, buffer.passList(0), buffer.lights());
}

// --- directional -----------------------------------------------------------------

math::Matrix shadowTextureMatrix(f32 width, f32 height)
{
    // Maps clip x from -1..1 to u 0..1, and flips y so clip +1 becomes v 0. It then shifts by half
    // a texel: with width 1024, u = 0.5x + 0.50048828.
    math::Matrix m;
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._33 = 0.0f;
    m._41 = 0.5f + 0.5f / width;
    m._42 = 0.5f + 0.5f / height;
    m._43 = 0.0f;
    m._44 = 1.0f;
    return m;
}

void computeDirectionalShadowMatrices(const View& view, DirLightParam& light, b32 lightSpacePerspective)
{
    const ShadowBounds bounds = *getShadowBounds();
    const math::Vector3 boundsMin(bounds.minX, bounds.minY, bounds.minZ);
    const math::Vector3 boundsMax(bounds.maxX, bounds.maxY, bounds.maxZ);
    ShadowParam param;
    getShadowParam(param, 0);
    // Starts from the light's stored matrices; the fit writes its result back into these copies.
    math::Matrix lightView = light.shadowView;
    math::Matrix lightProjection = light.shadowProjection;
    // Both fits share one signature, so the flag only chooses which function is called.
    const auto fit = lightSpacePerspective ? mathUtil::fitPerspectiveShadowProjection
                                           : mathUtil::fitDirectionalShadowProjection;
    fit(light.direction, view.param.view, view.param.fovY, view.param.aspect, param.nearZ, param.farZ, boundsMin,
        boundsMax, lightView, lightProjection);

    const module::Texture* map = g_resources.directionalMap;
    // With shadows off or no map, width and height are 1. The offset then becomes 0.5 + 0.5 / 1,
    // giving u = 0.5x + 1.0.
    const bool sized = isEnableShadow() && map;
    const f32 width = sized ? f32(map->getWidth()) : 1.0f;
    const f32 height = sized ? f32(map->getHeight()) : 1.0f;
    light.shadowView = lightView;
    light.shadowProjection = lightProjection;
    light.shadowViewProjectionUV = lightView * lightProjection * shadowTextureMatrix(width, height);
}

void PassView::setForDirectionalShadow(const DirLightParam& light)
{
    _mode = ModeDirectional;
    // Reads the matrices that computeDirectionalShadowMatrices stored on the light, so that call
    // must come first, as in drawDirectionalShadow.
    view = light.shadowView;
    projection = light.shadowProjection;
    viewProjection = view * projection;
    updateEye();
    math::Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    frustum.build(inverse);
}

void drawDirectionalShadow(const std::vector<TagBase*>& passList0, DirLightParam& light, const View& view)
{
    if (!isEnableShadow() || getEffectiveShaderModel() == 0) return;
    module::Texture* map = g_resources.directionalMap;
    // Assigned before the surface checks, so the light points at the map even when drawing is
    // skipped below.
    light.shadowMap = map;
    if (!hasSurface(map) || !g_resources.directionalDepth || !g_resources.directionalDepth->surface) return;

    TargetBinding target, depth;
    // If the colour bind fails, nothing is bound yet and the function returns. The depth bind's
    // result is not checked.
    if (!TargetBinding::bindTexture(map, target, 0, true, true)) return;
    TargetBinding::bindDepthStencil(depth, g_resources.directionalDepth, true, true);
    computeDirectionalShadowMatrices(view, light, isEnableLightSpacePerspective());
    PassView context;
    context.setForDirectionalShadow(light);
    clearAndDraw(context, passList0);
    // Restores in the reverse order of binding.
    TargetBinding::restore(depth);
    TargetBinding::restore(target);
}

// --- point lights ----------------------------------------------------------------

void computePointLightClip(LightParam& light)
{
    // Range 300 gives far 300 and near max(0.3, 5) = 5. No range gives far 100000 and near 100.
    // Range 2 gives far 2 and near 5; far is not greater than near, so far becomes 105.
    const f32 reach = light.hasRange ? light.range : kPointLightFarLimit;
    f32 farZ = std::min(reach, kPointLightFarLimit);
    const f32 nearZ = std::max(farZ * 0.001f, 5.0f);
    if (!(farZ > nearZ)) farZ = nearZ + 100.0f;
    light.nearZ = nearZ;
    light.farZ = farZ;
}

math::Vector3 projectParaboloid(const math::Vector3& p, f32 nearZ, f32 farZ, s32 side)
{
    // Side 0 covers the view's -Z half, side 1 its +Z half (mirrored).
    const f32 z = side ? p.z : -p.z;
    const f32 distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // A point at the light's own position gives inverse 0, which yields x and y of 0 and a
    // denominator of 1.
    const f32 inverse = distance > 1e-6f ? 1.0f / distance : 0.0f;
    // Worked cases for side 0. (0,0,-10) has z 10, distance 10 and denominator 2, so it lands at
    // the map centre. (10,0,0) has denominator 1 and lands at x = 1, the map's edge.
    const f32 denominator = 1.0f + z * inverse;
    return math::Vector3(p.x * inverse / denominator, p.y * inverse / denominator,
                         (distance - nearZ) / (farZ - nearZ));
}

math::Matrix paraboloidLightView(const math::Vector3& position)
{
    // A right-handed look-at from the light towards +Y with up +Z. Both sides share it; only the
    // side index tells them apart.
    const math::Vector3 at = position + math::Vector3(0.0f, 1.0f, 0.0f);
    const math::Vector3 up(0.0f, 0.0f, 1.0f);
    math::Matrix view;
    d3dx::D3DXMatrixLookAtRH(&view, &position, &at, &up);
    return view;
}

void PassView::setForParaboloid(const LightParam& light, s32 side)
{
    _mode = ModeParaboloid;
    view = light.lightView;
    // viewProjection is the view alone, since the paraboloid mapping is not a matrix. The side,
    // near, far and range travel in the context instead.
    d3dx::D3DXMatrixIdentity(&projection);
    viewProjection = view;
    paraboloidFace = side;
    nearZ = light.nearZ;
    farZ = light.farZ;
    range = light.range;
    updateEye();
    // For side 1, the look point is reflected through the eye, so the context looks the opposite
    // way.
    if (side == 1) look = eye + (eye - look);
}

void PassView::setForCubeFace(const View& faceView)
{
    // The mode is set after copying the view, so it is ModeCubeFace whatever setFromView leaves.
    setFromView(faceView);
    _mode = ModeCubeFace;
}

void drawParaboloidShadow(const std::vector<TagBase*>& passList0, LightParam& light)
{
    // Maps are taken once per light and frame and all handed back at the
    // frame's end. A light that already holds its pair (an environment map's
    // face runs the shadow step again) keeps it as drawn: the maps depend on
    // the light and the casters only, not on the view.
    if (light.frontShadowMap && light.backShadowMap) return;
    // The test is greater-than and two maps are taken after it. With exactly 30 lent, one more
    // light still gets a pair, bringing the count to 32.
    if (getParaboloidShadowMapUsedCount() > kParaboloidMapsInUseLimit) return;
    // A light that holds one map keeps it and takes only the missing one.
    if (!light.frontShadowMap) light.frontShadowMap = acquireParaboloidShadowMap();
    if (!light.backShadowMap) light.backShadowMap = acquireParaboloidShadowMap();
    if (!light.frontShadowMap || !light.backShadowMap) {
        // Reached when the pool cannot lend a map despite the count check. Whatever single map the
        // light got goes back at the frame's end.
        QE_FAIL("シャドウマップが足りない。事前に枚数を確認しているので何か変");
        return;
    }
    // Without a depth stencil, the maps stay lent but are not drawn.
    if (!g_resources.paraboloidDepth) return;
    TargetBinding depth;
    TargetBinding::bindDepthStencil(depth, g_resources.paraboloidDepth, true, true);
    // Written to the light before drawing, because setForParaboloid reads lightView, nearZ and
    // farZ.
    light.lightView = paraboloidLightView(light.position);
    computePointLightClip(light);
    module::Texture* const maps[2] = {light.frontShadowMap, light.backShadowMap};
    for (s32 side = 0; side < 2; ++side) {
        TargetBinding target;
        // A side whose target fails to bind is skipped and its map stays undrawn. The depth
        // stencil stays bound for the other side.
        if (!TargetBinding::bindTexture(maps[side], target, 0, true, true)) continue;
        PassView context;
        context.setForParaboloid(light, side);
        clearAndDraw(context, passList0);
        TargetBinding::restore(target);
    }
    TargetBinding::restore(depth);
}

void drawCubeShadow(const std::vector<TagBase*>& passList0, LightParam& light)
{
    if (light.cubeShadowMap) return;  // drawn earlier in this frame, as above
    module::Texture* cube = acquireCubeShadowMap();
    // Without a cube map the light gets no cube shadow this frame. The map is assigned before the
    // depth check, so it is still handed back.
    if (!cube) return;
    light.cubeShadowMap = cube;
    if (!g_resources.cubeDepth) return;
    TargetBinding depth;
    TargetBinding::bindDepthStencil(depth, g_resources.cubeDepth, true, true);
    computePointLightClip(light);
    for (s32 face = 0; face < 6; ++face) {
        // One temporary per face, returned at the end of each pass through the loop. At most this
        // target and a blur target are out at once.
        module::Texture* temporary = acquireReservedTarget(d3d9::D3DFMT_G16R16, kCubeShadowMapSize, kCubeShadowMapSize);
        if (!temporary) continue;
        TargetBinding target;
        if (TargetBinding::bindTexture(temporary, target, 0, true, true)) {
            View faceView(1);
            setCubeFaceView(faceView, light.position, face, light.nearZ, light.farZ);
            PassView context;
            context.setForCubeFace(faceView);
            clearAndDraw(context, passList0);
            TargetBinding::restore(target);
            // Runs after restore, so the temporary is no longer bound as a target when it is read.
            blurIntoCubeFace(temporary, cube, face);
        }
        // Returned even when binding failed.
        returnRenderTarget(temporary);
    }
    TargetBinding::restore(depth);
}

void releasePointShadowMaps(const std::vector<LightParam*>& lights)
{
    for (auto it = lights.rbegin(); it != lights.rend(); ++it) {
        LightParam* light = *it;
        if (!light) continue;
        // Back map before front map. A map that is not a render target is forgotten without going
        // back to the pool.
        for (module::Texture** map : {&light->backShadowMap, &light->frontShadowMap}) {
            if (*map && (*map)->isRenderTarget()) pointShadowPool.release(*map);
            *map = nullptr;
        }
        if (light->cubeShadowMap) pointShadowCubePool.release(light->cubeShadowMap);
        light->cubeShadowMap = nullptr;
    }
}

// --- the frame's piece ------------------------------------------------------------

namespace {

// Puts the free functions behind the ShadowRenderer interface. A null buffer or view draws
// nothing.
class Shadows : public ShadowRenderer {
public:
    void drawShadows(CommandBuffer* buffer, View* view) override
    {
        if (buffer && view) drawShadowsOfBuffer(*buffer, *view);
    }
    void releasePointShadowMaps() override
    {
        // Uses the list recorded by the last drawShadowsOfBuffer. Clearing the pointer makes a
        // second call do nothing.
        if (g_frameLights) render::releasePointShadowMaps(*g_frameLights);
        g_frameLights = nullptr;
    }
};

}  // namespace

// A single instance made on first call, kept for the whole run.
ShadowRenderer& shadowRenderer()
{
    static Shadows shadows;
    return shadows;
}

// Drops the pointer without handing anything back; maps still lent stay on their lights.
void forgetFrameLights() { g_frameLights = nullptr; }

}  // namespace qe::render
