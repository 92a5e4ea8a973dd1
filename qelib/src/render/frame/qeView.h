// Views: four process-wide slots that bind cameras; at the end of a frame's
// recording each bound view is copied into the command buffer with the
// camera's matrices and a frustum. Also the default camera used when no view
// has one.
#pragma once

#include "qeMath.h"
#include "qeShape.h"

namespace qe::task { class Camera; }

namespace qe::render {

class CommandBuffer;
class BackBuffer;

constexpr int kViewCount = 4;

struct Viewport {
    s32 x = 0;
    s32 y = 0;
    s32 width = 1;
    s32 height = 1;
    f32 minZ = 0.0f;
    f32 maxZ = 1.0f;
};

struct ViewParam {
    math::Matrix view;
    math::Matrix projection;
    math::Matrix viewProjection;
    math::Vector3 eye{0.0f, 0.0f, -1.0f};
    math::Vector3 at{0.0f, 0.0f, 0.0f};
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    f32 nearZ = 1.0f;
    f32 farZ = 100000.0f;
    f32 aspect = 1.3333334f;
    f32 fovY = 0.7853982f;

    void set(const math::Vector3& eye, const math::Vector3& at, const math::Vector3& up, f32 fov, f32 aspect,
             f32 nearZ, f32 farZ);
};

struct Frustum {
    static constexpr int kEdgeCount = mathUtil::kFrustumEdgeCount;

    Frustum();
    explicit Frustum(const math::Matrix& inverseViewProjection) { build(inverseViewProjection); }

    // Corners: the clip-space box transformed by the matrix; normals point out.
    void build(const math::Matrix& inverseViewProjection);
    // False as soon as the centre lies farther than the radius outside one
    // plane (NaN counts as outside); reverse turns the normals round.
    b32 testSphere(const math::Vector3& centre, f32 radius, b32 reverse) const;
    // An index outside 0..11 is a failed check and leaves out unwritten.
    void getEdge(math::Vector3 out[2], s32 index) const;
    // An index above 5 is a failed check and answers the first normal.
    const math::Vector3& getPlaneNormal(s32 index) const;

    math::Vector3 corners[8];
    math::Vector3 normals[6];  // near, far, left, right, bottom, top
};

b32 testSpherePlane(const math::Vector3& normal, const math::Vector3& pointOnPlane, const math::Vector3& centre,
                    f32 radius);

struct View {
    explicit View(b32 copy = 0) : copyFlag(copy) {}

    // A copy inside a command buffer reports the call; the camera is still answered.
    task::Camera* getCamera() const;

    task::Camera* camera = nullptr;  // no reference held
    b32 copyFlag = 0;
    Viewport* viewport = nullptr;
    BackBuffer* target = nullptr;
    ViewParam param;
    Frustum frustum;
};

// The process-wide view slots (0..3).
View& getView(int index);
void setViewCamera(s32 index, task::Camera* camera);
// The camera of the first slot with a camera, no viewport and no target.
task::Camera* getCurrentCamera();

// Copies every view with a camera into the current command buffer, else the
// default camera's view into slot 0 (warning once per run).
void applyViews();
// The default camera's view into slot 0 of the buffer, without a warning.
void applyDefaultView(CommandBuffer* buffer);
inline void setDefaultCameraView(CommandBuffer* buffer) { applyDefaultView(buffer); }

b32 createDefaultCamera();
void releaseDefaultCamera();
task::Camera* getDefaultCamera();

}  // namespace qe::render
