// Render-to-texture captures: reflections and environment maps.
#include "qeRenderCapture.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderShadow.h"
#include "qeRenderTag.h"
#include "qeRenderTargetPool.h"
#include "qeView.h"

#include <atomic>

namespace qe::render {

namespace {

// Draws the frame's scene into game textures before the frame's own passes: a mirror reflection
// into a 2D render target, or the six faces of an environment map into a cube render target. Each
// request is first tested against the camera frustum through its bounding spheres, and then its
// texture is checked. After that, a pooled depth-stencil of the texture's size is acquired and the
// texture is bound with the device's targets saved. The buffer's pass lists are drawn, the
// bindings are restored in reverse order and the depth-stencil goes back to the pool. Captures
// wraps both draws as the CaptureRenderer that captureRenderer returns.
constexpr u32 kClearAll = d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL;

// Set through exchange, so only the first cube capture made while deferred shading is on gives the
// warning, even if two threads reach it together.
std::atomic<bool> g_deferredCubeReported{false};

// The messages of one capture kind's texture checks.
struct TextureCheckMessages {
    // One message for each failed test in checkTexture, in the order the tests are made.
    const char* missing;
    const char* wrongKind;
    const char* notRenderTarget;
};
constexpr TextureCheckMessages kReflectionMessages{"テクスチャがNULL", "テクスチャタイプがが不正です",
                                                  "テクスチャがレンダーターゲットではありません"};
constexpr TextureCheckMessages kCubeMessages{"テクスチャがNULLです", "テクスチャタイプが不正",
                                            "テクスチャががレンダーターゲットでありません"};

// False when the capture must be skipped: no texture, or one of the other
// kind (a surface of the other kind cannot be bound). A texture that is no
// render target is reported and the capture goes on; the device refuses it.
bool checkTexture(const module::Texture* texture, s32 kind, const TextureCheckMessages& messages)
{
    // A null texture and a texture of the wrong kind both end the capture before anything is
    // bound.
    if (!texture) {
        QE_FAIL(messages.missing);
        return false;
    }
    if (texture->getKind() != kind) {
        QE_FAIL(messages.wrongKind);
        return false;
    }
    // Only reported: the capture still returns true and goes on to bind the texture.
    if (!texture->isRenderTarget()) QE_FAIL(messages.notRenderTarget);
    return true;
}

// Pass 0 forward, whatever the deferred switch says.
void drawOpaqueForward(CommandBuffer& buffer, PassView& context)
{
    // The tag depths are recomputed from this capture's view-projection, not from the frame
    // camera's, before each tag's instances are sorted and the list is drawn.
    const std::vector<TagBase*>& list = buffer.passList(0);
    for (TagBase* tag : list) {
        computeTagDepth(*tag, context.viewProjection);
        sortTagInstances(0, *tag, true);
    }
    drawPassList(context, list);
}

// Blending is turned back off after the list, so the next list or pass starts with it disabled.
void drawPassBlended(PassView& context, const std::vector<TagBase*>& list)
{
    findDevice()->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, true);
    drawPassList(context, list);
    findDevice()->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, false);
}

}  // namespace

b32 isRequestVisible(RenderToTextureRequest* request, const Frustum& frustum)
{
    if (!request) {
        QE_FAIL("arg == null");
        return false;
    }
    // A request with no spheres counts as visible. Otherwise the loop stops at the first sphere
    // that passes the frustum test.
    b32 visible = request->firstSphere == nullptr;
    for (const auto* node = request->firstSphere; node && !visible; node = node->next) {
        visible = frustum.testSphere(node->sphere.center, node->sphere.radius, 0);
    }
    // The result is stored as 0 or 1, so later code can read the outcome without testing again.
    request->visible = visible ? 1 : 0;
    return visible;
}

// --- reflections -----------------------------------------------------------------

void PassView::setForReflection(const RenderToTexture2D& request, const View& camera)
{
    _mode = ModeCamera;
    const d3dx::D3DXPLANE plane(request.plane[0], request.plane[1], request.plane[2], request.plane[3]);
    math::Matrix mirror;
    // The mirror matrix comes first in the product, so world points are reflected in the plane
    // before the camera's view is applied.
    d3dx::D3DXMatrixReflect(&mirror, &plane);
    view = mirror * camera.param.view;
    projection = camera.param.projection;
    viewProjection = view * projection;
    nearZ = camera.param.nearZ;
    farZ = camera.param.farZ;
    updateEye();
    math::Matrix inverse;
    // The frustum is built from the inverse of the mirrored view-projection, so culling in this
    // capture matches the reflected view.
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    frustum.build(inverse);
    clipEnable = 1;
    math::Matrix inverseView, inverseTransposed;
    // Planes are transformed by the inverse transpose of the matrix. This gives the mirror plane
    // in the reflected view's space for the clip plane that clipEnable switches on.
    d3dx::D3DXMatrixInverse(&inverseView, nullptr, &view);
    d3dx::D3DXMatrixTranspose(&inverseTransposed, &inverseView);
    d3dx::D3DXPlaneTransform(&clipPlane, &plane, &inverseTransposed);
}

void drawRenderToTexture(CommandBuffer& buffer, RenderToTexture2D* request, const View& camera)
{
    if (!isRequestVisible(request, camera.frustum)) return;
    module::Texture* texture = request->texture;
    if (!checkTexture(texture, module::Texture::Kind2D, kReflectionMessages)) return;

    PassView context;
    context.setForReflection(*request, camera);
    // The depth-stencil must match the texture's size. If the pool has none, nothing is drawn.
    DepthStencil* depthStencil = depthStencilPool.acquire(u32(texture->getWidth()), u32(texture->getHeight()));
    if (!depthStencil) return;
    TargetBinding target, depth;
    // If the bind fails, nothing is drawn, but the depth-stencil is still released below.
    if (TargetBinding::bindTexture(texture, target, 0, true, true)) {
        TargetBinding::bindDepthStencil(depth, depthStencil, true, true);
        RenderDevice::clear(kClearAll, getClearColor(), 1.0f);
        drawOpaqueForward(buffer, context);
        drawPassBlended(context, buffer.passList(1));
        drawPassBlended(context, buffer.passList(3));
        // Restored in reverse order of binding: depth first, then the colour target.
        TargetBinding::restore(depth);
        TargetBinding::restore(target);
    }
    depthStencilPool.release(depthStencil);
}

// --- environment maps ------------------------------------------------------------

void drawRenderToCube(CommandBuffer& buffer, RenderToCube* request, const View& camera)
{
    if (!isRequestVisible(request, camera.frustum)) return;
    module::Texture* cube = request->texture;
    if (!checkTexture(cube, module::Texture::KindCube, kCubeMessages)) return;
    // The deferred path has no cube-face form: said once, and the faces are
    // drawn forward.
    const bool forwardOnly = isEnableDeferred();
    if (forwardOnly && !g_deferredCubeReported.exchange(true)) {
        QE_WARNING("環境マップはディファード未対応");
    }

    // The cube's width is used for both sides of the depth-stencil, because the cube faces are
    // square.
    const u32 edge = u32(cube->getWidth());
    DepthStencil* depthStencil = depthStencilPool.acquire(edge, edge);
    if (!depthStencil) return;
    TargetBinding target, depth;
    for (s32 face = 0; face < 6; ++face) {
        View faceView(1);
        setCubeFaceView(faceView, request->position, face, request->nearZ, request->farZ);
        const SurfaceInterface surface(cube, d3d9::D3DCUBEMAP_FACES(face));
        // The first face saves the device's targets; the last restore puts them back.
        const bool first = face == 0;
        // A failed bind leaves the loop. The restores after the loop still run for the faces that
        // were bound.
        if (!TargetBinding::bindSurface(0, target, surface, true, first)) break;
        TargetBinding::bindDepthStencil(depth, depthStencil, true, first);
        RenderDevice::clear(kClearAll, getClearColor(), 1.0f);
        // Each face draws its shadows from its own view before its opaque pass.
        drawShadowsOfBuffer(buffer, faceView);
        PassView context;
        context.setFromView(faceView);
        if (forwardOnly) {
            drawOpaqueForward(buffer, context);
        } else {
            // On the deferred path, the opaque pass of this face goes through the G-buffer with
            // its own view.
            drawOpaquePass(&buffer, context, &faceView, true);
        }
    }
    TargetBinding::restore(depth);
    TargetBinding::restore(target);
    depthStencilPool.release(depthStencil);
}

// --- the frame's piece ------------------------------------------------------------

namespace {

class Captures : public CaptureRenderer {
public:
    // A call without a buffer or a view does nothing.
    void drawRenderToCube(RenderToCube* request, CommandBuffer* buffer, View* view) override
    {
        if (buffer && view) render::drawRenderToCube(*buffer, request, *view);
    }
    void drawRenderToTexture(RenderToTexture2D* request, CommandBuffer* buffer, View* view) override
    {
        if (buffer && view) render::drawRenderToTexture(*buffer, request, *view);
    }
};

}  // namespace

CaptureRenderer& captureRenderer()
{
    // A function-local static: one instance, built on the first call and shared by every caller.
    static Captures captures;
    return captures;
}

}  // namespace qe::render
