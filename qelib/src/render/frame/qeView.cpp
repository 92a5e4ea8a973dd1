/*
 * Keeps four process-wide view slots that bind cameras, plus a default camera and a snapshot of
 * its view for the render thread. setViewCamera links a camera and a slot both ways through the
 * camera's viewIndex. applyViews runs while a command buffer is current: it copies each slot that
 * has a camera into the buffer, and if none has one it falls back to the default camera in slot 0.
 * Frustum derives corners and plane normals from an inverse view-projection and culls spheres
 * against them. Views created as copies carry copyFlag, so the camera accessors report when they
 * are called on a copy.
 */
#include "qeView.h"

#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeRenderRequest.h"

#include <atomic>

namespace qe::render {
namespace {

// The corner each plane's distance is measured from.
constexpr int kPlaneCorner[6] = {0, 4, 0, 1, 0, 2};

View g_views[kViewCount];
task::Camera* g_defaultCamera = nullptr;
// The default camera's view as the render thread copies it into the special
// buffer: taken once when the camera is made, so that thread never touches
// the camera the main thread may be updating.
View g_defaultViewForRenderThread;
bool g_noCameraWarned = false;

math::Vector3 cross(const math::Vector3& a, const math::Vector3& b)
{
    math::Vector3 out;
    d3dx::D3DXVec3Cross(&out, &a, &b);
    return out;
}

math::Vector3 normalized(const math::Vector3& v)
{
    math::Vector3 out;
    d3dx::D3DXVec3Normalize(&out, &v);
    return out;
}

void reportCopyAccess(const View& view)
{
    if (view.copyFlag) {
        QE_FAIL("描画バッファ上でカメラアクセサが呼ばれました");
    }
}

}  // namespace

void ViewParam::set(const math::Vector3& eyeIn, const math::Vector3& atIn, const math::Vector3& upIn, f32 fov,
                    f32 aspectIn, f32 nearIn, f32 farIn)
{
    eye = eyeIn;
    at = atIn;
    up = upIn;
    nearZ = nearIn;
    farZ = farIn;
    aspect = aspectIn;
    fovY = fov;
    d3dx::D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    d3dx::D3DXMatrixPerspectiveFovRH(&projection, fovY, aspect, nearZ, farZ);
    viewProjection = view * projection;
}

Frustum::Frustum()
    : normals{{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f},
              {1.0f, 0.0f, 0.0f},  {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}
{
    // A default frustum is the untransformed clip-space box, with normals matching the
    // axis-aligned faces set above.
    for (int i = 0; i < 8; ++i) corners[i] = mathUtil::kFrustumClipCorners[i];
}

void Frustum::build(const math::Matrix& inverseViewProjection)
{
    mathUtil::computeFrustumCorners(inverseViewProjection, corners);
    const math::Vector3* c = corners;
    // Each normal is the cross product of two edges that leave one corner of its face. The operand
    // order decides which way the normal faces, so swapping operands flips culling for that plane.
    normals[0] = normalized(cross(c[1] - c[0], c[2] - c[0]));
    normals[1] = normalized(cross(c[6] - c[4], c[5] - c[4]));
    normals[2] = normalized(cross(c[2] - c[0], c[4] - c[0]));
    normals[3] = normalized(cross(c[1] - c[3], c[7] - c[3]));
    normals[4] = normalized(cross(c[0] - c[1], c[5] - c[1]));
    normals[5] = normalized(cross(c[3] - c[2], c[6] - c[2]));
}

b32 Frustum::testSphere(const math::Vector3& centre, f32 radius, b32 reverse) const
{
    for (int plane = 0; plane < 6; ++plane) {
        const math::Vector3 n = reverse ? -normals[plane] : normals[plane];
        // Each plane is measured from a corner on it: near uses corner 0, far 4, left 0, right 1,
        // bottom 0 and top 2. Example: with radius 2, a centre 3 units out from one plane fails,
        // and a centre 10 units inside passes that plane.
        const math::Vector3 offset = centre - corners[kPlaneCorner[plane]];
        const f32 distance = d3dx::D3DXVec3Dot(&n, &offset);
        if (!(radius >= distance)) {
            return 0;
        }
    }
    return 1;
}

void Frustum::getEdge(math::Vector3 out[2], s32 index) const
{
    // Casting to u32 turns a negative index into a huge value, so this one comparison rejects both
    // ends of the range.
    if (static_cast<u32>(index) >= kEdgeCount) {
        QE_FAIL("ラインのインデックスが12を超えている");
        return;
    }
    out[0] = corners[mathUtil::kFrustumEdges[index][0]];
    out[1] = corners[mathUtil::kFrustumEdges[index][1]];
}

const math::Vector3& Frustum::getPlaneNormal(s32 index) const
{
    if (static_cast<u32>(index) > 5) {
        QE_FAIL("インデックス範囲外");
        return normals[0];
    }
    return normals[index];
}

b32 testSpherePlane(const math::Vector3& normal, const math::Vector3& pointOnPlane, const math::Vector3& centre,
                    f32 radius)
{
    const math::Vector3 offset = centre - pointOnPlane;
    return radius >= d3dx::D3DXVec3Dot(&normal, &offset) ? 1 : 0;
}

task::Camera* View::getCamera() const
{
    reportCopyAccess(*this);
    return camera;
}

View& getView(int index) { return g_views[index]; }

void setViewCamera(s32 index, task::Camera* camera)
{
    View& view = g_views[index];
    // The previous camera gets viewIndex -1, so it no longer claims this slot. The new camera
    // records the slot index.
    if (task::Camera* previous = view.getCamera()) {
        previous->viewIndex = -1;
    }
    if (camera) {
        camera->viewIndex = index;
    }
    view.camera = camera;
}

task::Camera* getCurrentCamera()
{
    for (const View& view : g_views) {
        reportCopyAccess(view);
        // The current camera is the one drawing to the whole back buffer: it has neither its own
        // viewport nor a target.
        if (view.camera && !view.viewport && !view.target) {
            return view.camera;
        }
    }
    return nullptr;
}

void applyViews()
{
    CommandBuffer* buffer = getCurrentCommandBuffer();
    if (!buffer) {
        QE_FAIL("コマンドバッファがない状態で、ビュー適用が発生しました");
        return;
    }
    int copied = 0;
    for (u32 index = 0; index < kViewCount; ++index) {
        if (g_views[index].camera) {
            buffer->setView(&g_views[index], index);
            ++copied;
        }
    }
    // When any slot has a camera, the default camera is never used.
    if (copied > 0) {
        return;
    }
    // The flag is never reset, so the warning appears at most once per process.
    if (!g_noCameraWarned) {
        g_noCameraWarned = true;
        QE_WARNING("ビュー(カメラ)が設定されていません。デフォルトカメラを適用します。");
    }
    if (!g_defaultCamera) {
        return;
    }
    // The matrices are rebuilt before the copy, so slot 0 gets the default camera's current state.
    g_defaultCamera->buildViewProjection();
    View temporary(0);
    temporary.camera = g_defaultCamera;
    buffer->setView(&temporary, 0);
}

void applyDefaultView(CommandBuffer* buffer)
{
    // Does nothing before createDefaultCamera or after releaseDefaultCamera, because both leave
    // the snapshot without a camera.
    if (!buffer || !g_defaultViewForRenderThread.camera) {
        return;
    }
    buffer->setViewCopy(g_defaultViewForRenderThread, 0);
}

b32 createDefaultCamera()
{
    task::Camera* camera = new task::Camera;
    if (!camera) {
        return 0;
    }
    camera->orthographic = 1;
    camera->orthoWidth = 1280.0f;
    camera->orthoHeight = 720.0f;
    camera->setPos(math::Vector3(0.0f, 0.0f, 1.0f));
    camera->target = math::Vector3(0.0f, 0.0f, 0.0f);
    camera->nearZ = 1.0f;
    camera->farZ = 10001.0f;
    camera->buildViewProjection();
    g_defaultCamera = camera;

    g_defaultViewForRenderThread = View(0);
    g_defaultViewForRenderThread.camera = camera;
    // The snapshot's parameters are filled only here, so later changes to the default camera never
    // reach the render-thread copy.
    camera->fillViewData(g_defaultViewForRenderThread.param);
    return 1;
}

void releaseDefaultCamera()
{
    // The snapshot is cleared before the camera is released, so it never points at a released
    // camera.
    g_defaultViewForRenderThread = View(0);
    if (g_defaultCamera) {
        g_defaultCamera->release();
        g_defaultCamera = nullptr;
    }
}

task::Camera* getDefaultCamera() { return g_defaultCamera; }

}  // namespace qe::render
