// The frame draw and the pass lists.
#include "qeRenderPass.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderDeferred.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderParts.h"
#include "qeView.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qe::render {

namespace {

// The frame's copy of render target 0 and its depth copy, both lent by the generic pool. They are
// prepared after beginScene and returned after pass 5.
module::Texture* g_copyRenderTarget = nullptr;
module::Texture* g_copyDepthBuffer = nullptr;
// Makes the unverified depth-copy format report only once per run.
std::atomic<bool> g_depthFormatReported{false};

d3d9::IDirect3DDevice9* device() { return findDevice(); }

void setAlphaBlend(bool on) { device()->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, on); }

// Blend operations 1 and 6 blend by alpha, 2 adds; each sets every factor it
// uses, so nothing is left from the draw before.
void applyBlendFactors(s32 blendOp)
{
    d3d9::IDirect3DDevice9* d = device();
    switch (blendOp) {
    case 1:
    case 6:
        d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
        d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
        d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_INVSRCALPHA);
        break;
    case 2:
        d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
        d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
        d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_ONE);
        break;
    case 3:  // additive without the source's alpha
        d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
        d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_ONE);
        d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_ONE);
        break;
    case 4:  // translucent with premultiplied colour
        d->SetRenderState(d3d9::D3DRS_BLENDOP, d3d9::D3DBLENDOP_ADD);
        d->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_ONE);
        d->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_INVSRCALPHA);
        break;
    // Any other blend operation, 0 included, leaves the factors the previous tag set.
    default:
        break;
    }
}

void switchSoftwareVertexProcessingOff()
{
    d3d9::DWORD behavior = 0;
    device()->GetCreationParameters(&behavior);
    // Only a mixed-processing device can switch. It is moved to hardware processing when it is
    // currently in software.
    if ((behavior & d3d9::D3DCREATE_MIXED_VERTEXPROCESSING) && device()->GetSoftwareVertexProcessing()) {
        RenderDevice::setSoftwareVertexProcessing(false);
    }
}

const FrameRenderers& parts() { return frameRenderers(); }

// A frame is drawn whole or not at all: without one of its renderers it would
// quietly lose shadows, effects or filters. Reported once until the set changes.
bool checkFramePieces()
{
    static std::atomic<bool> reported{false};
    const char* missing = parts().missingPiece();
    if (!missing) {
        // Clearing the flag once the set is complete lets a later missing piece be reported again.
        reported.store(false, std::memory_order_relaxed);
        return true;
    }
    if (!reported.exchange(true, std::memory_order_relaxed)) {
        QE_FAIL("描画部品が登録されていません:%s", missing);
    }
    return false;
}

// A pass list drawn with a fresh context and alpha blending on.
void drawBlendedPass(const View& view, const std::vector<TagBase*>& list)
{
    PassView context;
    context.setFromView(view);
    setAlphaBlend(true);
    drawPassList(context, list);
    // Blending is switched off again so that the next pass starts opaque.
    setAlphaBlend(false);
}

// Depths and instance order of the tags; the list itself keeps its order.
void sortTags(const std::vector<TagBase*>& list, const math::Matrix& viewProjection, s32 passKind, bool frontToBack)
{
    for (TagBase* tag : list) {
        computeTagDepth(*tag, viewProjection);
        sortTagInstances(passKind, *tag, frontToBack);
    }
}

}  // namespace

// --- PassView ----------------------------------------------------------------------

void PassView::setFromView(const View& source)
{
    // The mode is always camera. Fields not assigned here (range, clipEnable, paraboloidFace) keep
    // their current values.
    _mode = ModeCamera;
    view = source.param.view;
    projection = source.param.projection;
    // D3DX row-vector order: view first, then projection.
    viewProjection = view * projection;
    nearZ = source.param.nearZ;
    farZ = source.param.farZ;
    updateEye();
    frustum = source.frustum;
}

void PassView::updateEye()
{
    math::Matrix inverse;
    // eye is the view-space origin taken back to world space, and look is the point one unit along
    // view-space -Z. The paraboloid test uses eye minus look as its normal.
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &view);
    const math::Vector3 origin(0.0f, 0.0f, 0.0f);
    const math::Vector3 ahead(0.0f, 0.0f, -1.0f);
    d3dx::D3DXVec3TransformCoord(&eye, &origin, &inverse);
    d3dx::D3DXVec3TransformCoord(&look, &ahead, &inverse);
}

b32 PassView::testInstance(const mathUtil::Sphere& sphere) const
{
    switch (_mode) {
    case ModeCamera:
    case ModeDirectional:
    case ModeCubeFace:
        return frustum.testSphere(sphere.center, sphere.radius, clipEnable);
    case ModeParaboloid: {
        // A negative range turns the distance test off. Otherwise the centre must lie within range
        // plus radius of the eye, compared as squares. Example: range 10, radius 2 and a centre 11
        // away give 121 <= 144, so the sphere is kept.
        if (range >= 0.0f) {
            const math::Vector3 d = sphere.center - eye;
            const f32 reach = range + sphere.radius;
            if (d.lengthSq() > reach * reach) return false;
        }
        // Half-space test: n points from look back to the eye, so a sphere is kept unless its
        // centre lies more than radius behind the eye. Example: radius 2, centre 3 behind is
        // rejected; centre 1 behind is kept.
        math::Vector3 n = eye - look;
        const f32 length = std::sqrt(n.lengthSq());
        // When look equals eye, n stays zero, the dot product is 0, and any sphere with a
        // non-negative radius is kept.
        if (length > 0.0f) n = n * (1.0f / length);
        const math::Vector3 d = sphere.center - eye;
        return n.x * d.x + n.y * d.y + n.z * d.z <= sphere.radius;
    }
    default:
        QE_FAIL("_modeの値が不正");
        // An unknown mode is reported and the instance is still drawn.
        return true;
    }
}

// --- pass lists --------------------------------------------------------------------

void sortPassList(const View& view, CommandBuffer& buffer, int pass)
{
    // Blended passes use pass kind 2 with back-to-front instance order; then the buffer orders the
    // list itself.
    sortTags(buffer.passList(pass), view.param.viewProjection, 2, false);
    buffer.sortPassList(pass);
}

void drawPassList(PassView& context, const std::vector<TagBase*>& list)
{
    // Paraboloid face 1 and clip-plane passes switch culling to CCW; every other pass culls CW.
    const bool mirrored = (context._mode == PassView::ModeParaboloid && context.paraboloidFace == 1) ||
                          context.clipEnable;
    device()->SetRenderState(d3d9::D3DRS_CULLMODE, mirrored ? d3d9::D3DCULL_CCW : d3d9::D3DCULL_CW);
    for (TagBase* tag : list) {
        // Shadow passes skip tags that cast no shadow of that kind. Cube-face mode checks neither
        // flag.
        if (context._mode == PassView::ModeDirectional && !tag->castsDirectionalShadow()) continue;
        if (context._mode == PassView::ModeParaboloid && !tag->castsPointShadow()) continue;
        if (tag->instanceCount == 0) continue;
        // Visibility is recomputed in every pass, and nodes without a sphere always count as
        // visible. visibleCount later decides instancing and bounds the instanced batches.
        tag->visibleCount = 0;
        for (TagBase::InstanceNodeBase* node = tag->firstInstance; node; node = node->next) {
            node->visible = node->sphere ? context.testInstance(*node->sphere) : 1;
            if (node->visible) ++tag->visibleCount;
        }
        if (tag->visibleCount == 0) continue;
        // Sets only the factors. Whether blending is on is left to the caller.
        applyBlendFactors(tag->blendOp);
        switch (tag->getKind()) {
        case TagBase::KindMesh:
            drawMeshTag(*static_cast<TagMesh*>(tag), context);
            break;
        case TagBase::KindEffect:
            parts().effects->drawTag(tag, context);
            break;
        default:
            QE_FAIL("非対応のタグ種別です");
            break;
        }
    }
}

void drawOpaquePass(CommandBuffer* buffer, PassView& context, View* view, bool makeDepthCopy)
{
    const std::vector<TagBase*>& list = buffer->passList(0);
    // Opaque tags get their depths and front-to-back instance order before either path runs.
    sortTags(list, context.viewProjection, 0, true);
    // When the deferred renderer draws the pass, none of the forward steps below run.
    if (isEnableDeferred() && parts().deferred->drawOpaque(buffer, context, view)) {
        return;
    }
    // Forward: shaders that can write depth into render target 1 get the copy there.
    const DeviceCaps caps = getDeviceCaps();
    TargetBinding depthTarget;
    bool depthWritten = false;
    s32 width = 0, height = 0;
    // Depth goes into target 1 only without a readable depth texture, at model 3 or higher with
    // two targets, and when the copy matches the current target's size (e.g. a 1280x720 target and
    // a 1280x720 copy).
    if (makeDepthCopy && getEffectiveShaderModel() >= 3 && caps.simultaneousRenderTargets >= 2 &&
        !caps.readableDepth && g_copyDepthBuffer && getRenderTargetSize(width, height) &&
        width == g_copyDepthBuffer->getWidth() && height == g_copyDepthBuffer->getHeight()) {
        depthWritten = TargetBinding::bindTexture(g_copyDepthBuffer, depthTarget, 1, true, true);
    }
    drawPassList(context, list);
    // Otherwise the depth is copied after drawing; copyDepthTexture does nothing without a target.
    if (makeDepthCopy && !depthWritten) copyDepthTexture(g_copyDepthBuffer);
    // Forward lighting does not apply the occlusion; the filters read it later.
    if (makeDepthCopy && view && g_copyDepthBuffer) {
        parts().filters->applyAmbientOcclusion(nullptr, view, g_copyDepthBuffer);
    }
    // Target 1 is restored only after the occlusion filter has read the copy.
    if (depthWritten) TargetBinding::restore(depthTarget);
}

// --- copy targets ------------------------------------------------------------------

b32 getRenderTargetFormat(d3d9::D3DFORMAT& format)
{
    d3d9::IDirect3DSurface9* surface = nullptr;
    device()->GetRenderTarget(0, &surface);
    if (!surface) {
        QE_FAIL("サーフェース取れない?!");
        return false;
    }
    d3d9::D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    surface->Release();
    format = desc.Format;
    return true;
}

b32 getRenderTargetSize(s32& width, s32& height)
{
    width = height = 0;
    d3d9::IDirect3DSurface9* surface = nullptr;
    device()->GetRenderTarget(0, &surface);
    if (!surface) {
        QE_FAIL("サーフェース取れない?!");
        return false;
    }
    d3d9::D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    surface->Release();
    width = s32(desc.Width);
    height = s32(desc.Height);
    return true;
}

module::Texture* acquireReservedTarget(d3d9::D3DFORMAT format, u32 width, u32 height)
{
    // Reserved targets are 2D render targets from the generic pool. The callers rename them.
    module::Texture* texture =
        genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D, format, width, height);
    if (texture) texture->setName("Reserved");
    return texture;
}

void returnRenderTarget(module::Texture* texture)
{
    if (texture && !genericTargetPool.release(texture)) QE_FAIL("描画ターゲットの返却に失敗");
}

void prepareCopyRenderTarget()
{
    if (g_copyRenderTarget) QE_FAIL("CopyRenderTarget must be NULL");
    g_copyRenderTarget = nullptr;
    d3d9::D3DFORMAT format{};
    s32 width = 0, height = 0;
    // Takes render target 0's own format and size so that StretchRect copies without scaling.
    if (getRenderTargetFormat(format) && getRenderTargetSize(width, height)) {
        g_copyRenderTarget = acquireReservedTarget(format, u32(width), u32(height));
    }
    if (!g_copyRenderTarget) {
        QE_FAIL("CopyRenderTarget確保に失敗");
        return;
    }
    g_copyRenderTarget->setName("CopyRenderTarget");
}

void prepareCopyDepthBuffer()
{
    if (g_copyDepthBuffer) QE_FAIL("CopyDepthBuffer must be NULL");
    g_copyDepthBuffer = nullptr;
    const DeviceCaps caps = getDeviceCaps();
    // A depth copy is made only when depth is readable, or when model 3 and two targets allow
    // writing depth as target 1.
    if (!caps.readableDepth && (getEffectiveShaderModel() < 3 || caps.simultaneousRenderTargets < 2)) return;
    d3d9::D3DCAPS9 deviceCaps{};
    device()->GetDeviceCaps(&deviceCaps);
    d3d9::D3DFORMAT target{};
    if (!getRenderTargetFormat(target)) return;
    d3d9::D3DFORMAT format = d3d9::D3DFMT_R32F;
    const bool independent = (deviceCaps.PrimitiveMiscCaps & d3d9::D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
    // If targets cannot differ in bit depth, the copy must match the scene target. A 64-bit
    // half-float target pairs with G32R32F, and 32-bit 8-bit targets keep R32F. Any other format
    // gets no copy.
    if (!caps.readableDepth && !independent) {
        if (target == d3d9::D3DFMT_A16B16G16R16F) {
            format = d3d9::D3DFMT_G32R32F;
        } else if (target != d3d9::D3DFMT_A8R8G8B8 && target != d3d9::D3DFMT_X8R8G8B8) {
            if (!g_depthFormatReported.exchange(true)) {
                QE_FAIL("未検証のフォーマットです。buffer=depth, format=%d", int(target));
            }
            return;
        }
    }
    s32 width = 0, height = 0;
    getRenderTargetSize(width, height);
    g_copyDepthBuffer = acquireReservedTarget(format, u32(width), u32(height));
    if (!g_copyDepthBuffer) {
        QE_FAIL("CopyDepthBufferの確保に失敗");
        return;
    }
    g_copyDepthBuffer->setName("CopyDepthBuffer");
}

b32 copyRenderTarget()
{
    if (!g_copyRenderTarget) return false;
    d3d9::IDirect3DSurface9* current = nullptr;
    device()->GetRenderTarget(0, &current);
    if (!current) return false;
    d3d9::IDirect3DBaseTexture9* base = g_copyRenderTarget->getTexture();
    if (!base) {
        QE_FAIL("mod::Textureはあるのに、内部のD3Dテクスチャがないのは不正");
        current->Release();
        return false;
    }
    d3d9::IDirect3DSurface9* copy = nullptr;
    // Level 0 of the copy texture receives target 0 through StretchRect with point filtering. Both
    // surfaces are released on every path.
    static_cast<d3d9::IDirect3DTexture9*>(base)->GetSurfaceLevel(0, &copy);
    if (!copy) {
        QE_FAIL("コピーターゲットのサーフェース取得に失敗");
        current->Release();
        return false;
    }
    const bool copied = d3d9::SUCCEEDED(device()->StretchRect(current, nullptr, copy, nullptr, d3d9::D3DTEXF_POINT));
    copy->Release();
    current->Release();
    return copied;
}

module::Texture* getCopyRenderTarget()
{
    // Reports a missing copy but still returns null.
    if (!g_copyRenderTarget) QE_FAIL("CopyRenderTarget==NULL");
    return g_copyRenderTarget;
}

module::Texture* getCopyDepthBuffer() { return g_copyDepthBuffer; }

void releaseCopyRenderTarget()
{
    if (!g_copyRenderTarget) return;
    returnRenderTarget(g_copyRenderTarget);
    g_copyRenderTarget = nullptr;
}

void releaseCopyDepthBuffer()
{
    if (!g_copyDepthBuffer) return;
    returnRenderTarget(g_copyDepthBuffer);
    g_copyDepthBuffer = nullptr;
}

void dumpTexturePools()
{
    debugPrintf("**************** Clear Dynamic Texture Pool *****************\n");
    const auto report = [](const char* title, u32 freeCount, u32 lentCount) {
        debugPrintf("%s", title);
        debugPrintf("free count %d\n", int(freeCount));
        debugPrintf("used count %d is remaining\n", int(lentCount));
    };
    // Each pool prints its free and lent counts, then frees its idle textures; lent ones stay.
    report("---- Generic RenderTarget -----\n", genericTargetPool.freeCount(), genericTargetPool.lentCount());
    genericTargetPool.releaseFree();
    report("---- Depth Stencil --------\n", depthStencilPool.freeCount(), depthStencilPool.lentCount());
    depthStencilPool.releaseFree();
    report("---- Shadowmap for PointLight (Dual Parapoloid)----\n", pointShadowPool.freeCount(),
           pointShadowPool.lentCount());
    pointShadowPool.releaseFree();
    report("---- Shadowmap for PointLight (CubeMap) ----\n", pointShadowCubePool.freeCount(),
           pointShadowCubePool.lentCount());
    pointShadowCubePool.releaseFree();
    debugPrintf("*************************************************************\n");
}

// --- the frame ---------------------------------------------------------------------

void drawFrame(CommandBuffer* buffer, View* view)
{
    d3d9::IDirect3DDevice9* d = device();
    if (!d || !buffer || !view) return;
    // A missing piece skips the frame before beginScene, so nothing is half drawn.
    if (!checkFramePieces()) return;
    const FrameRenderers& r = parts();
    if (takeClearTexturePoolRequest()) dumpTexturePools();
    if (!RenderDevice::beginScene()) {
        QE_WARNING("シーンの開始に失敗");
        return;
    }
    // The filters decide whether the frame needs them.
    r.filters->beginFrame(buffer);
    // The copy targets are taken after the filters' beginFrame and held until pass 5 has drawn.
    prepareCopyRenderTarget();
    prepareCopyDepthBuffer();

    // The deferred path clears to transparent black, so the light accumulation starts from zero.
    const Color colour = isEnableDeferred() ? Color{0, 0, 0, 0} : getClearColor();
    RenderDevice::clear(d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL, colour, 1.0f);
    buffer->projectLights(*view);
    switchSoftwareVertexProcessingOff();

    // Each cube capture is wrapped in its own state block, while the 2D captures share one. Either
    // way, the scene starts from the state it had before them.
    for (RenderToCube* request : buffer->cubeRequests()) {
        d3d9::IDirect3DStateBlock9* block = nullptr;
        d->CreateStateBlock(d3d9::D3DSBT_ALL, &block);
        r.captures->drawRenderToCube(request, buffer, view);
        if (block) {
            block->Apply();
            block->Release();
        }
    }
    if (!buffer->textureRequests().empty()) {
        d3d9::IDirect3DStateBlock9* block = nullptr;
        d->CreateStateBlock(d3d9::D3DSBT_ALL, &block);
        for (RenderToTexture2D* request : buffer->textureRequests()) {
            r.captures->drawRenderToTexture(request, buffer, view);
        }
        if (block) {
            block->Apply();
            block->Release();
        }
    }

    // Scene state is captured before the shadows and re-applied after pass 4, so pass states do
    // not reach stage 6 and the later filters.
    d3d9::IDirect3DStateBlock9* sceneBlock = nullptr;
    d->CreateStateBlock(d3d9::D3DSBT_ALL, &sceneBlock);
    r.shadows->drawShadows(buffer, view);

    PassView opaque;
    opaque.setFromView(*view);
    // Order: opaque, filter stage 2, pass 1, a target copy for later readers, stage 3, sorted pass
    // 2, tone map, then pass 3.
    drawOpaquePass(buffer, opaque, view, true);
    r.filters->runStage(buffer, 2, view);
    drawBlendedPass(*view, buffer->passList(1));
    copyRenderTarget();
    r.filters->runStage(buffer, 3, view);
    sortPassList(*view, *buffer, 2);
    drawBlendedPass(*view, buffer->passList(2));
    r.filters->applyToneMap();
    drawBlendedPass(*view, buffer->passList(3));

    // Pass 4 gets its own fresh copy and is drawn without switching blending on.
    if (!buffer->passList(4).empty()) {
        copyRenderTarget();
        sortPassList(*view, *buffer, 4);
        PassView context;
        context.setFromView(*view);
        drawPassList(context, buffer->passList(4));
    }
    // Point shadow maps go back after the last pass that could sample them.
    r.shadows->releasePointShadowMaps();
    if (sceneBlock) {
        sceneBlock->Apply();
        sceneBlock->Release();
    }
    switchSoftwareVertexProcessingOff();
    r.filters->runStage(buffer, 6, view);
    if (r.filters->isChainActive()) r.filters->applyAntiAliasing();
    if (r.filters->isChainActive()) r.filters->endFrame();

    // Pass 5 still sees the frame's copy targets; they go back after it drew.
    drawBlendedPass(*view, buffer->passList(5));
    releaseCopyDepthBuffer();
    releaseCopyRenderTarget();

    // Debug primitives are drawn last, over the finished frame, before endScene.
    beginPrimitives(*view);
    for (TagPrimitive* tag : buffer->primitives()) drawPrimitive(*tag);
    RenderDevice::endScene();
}

}  // namespace qe::render
