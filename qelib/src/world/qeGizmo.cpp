// The manipulator's picking functions.
#include "qeGizmo.h"

#include "qeCamera.h"
#include "qeCollision.h"
#include "qeCollisionPick.h"
#include "qeDebug.h"
#include "qeInput.h"
#include "qePrimitive.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeTask.h"
#include "qeView.h"

#include <cmath>

namespace qe::Manipulator {

namespace {

// Plain three-component dot product, used for the length of the pick ray before it is normalised.
f32 dot(const math::Vector3& a, const math::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The Locater's position and the gizmo scale; false when either is missing or
// the Locater is not in front of the camera (no gizmo to hit).
bool gizmoFrame(math::Vector3& position, f32& scale)
{
    // Both a current Locater and a current camera are needed, although only the Locater's position
    // and the scale are passed back.
    task::Locater* locater = render::getCurrentLocater();
    if (!locater || !render::getCurrentCamera()) return false;
    const math::Vector3* pos = locater->getPos();
    if (!pos) return false;
    position = *pos;
    scale = getGizmoScale();
    // The scale is positive only when the Locater's view-space z is negative: z = -20 gives 3,
    // while a z of 0 or above gives no gizmo. The isfinite test also rejects a NaN scale.
    return scale > 0.0f && std::isfinite(scale);
}

b32 pickAxis(const math::Vector3& axis, const math::Vector3& origin, const math::Vector3& direction, f32& distance)
{
    math::Vector3 p;
    f32 s = 0.0f;
    if (!gizmoFrame(p, s)) return false;
    // The handle is a cylinder along the axis from s/12 to s, with radius s/24. For s = 3 that
    // runs from 0.25 to 3 with radius 0.125, so it starts at the surface of the centre sphere.
    return collision::rayIntersectCylinder(origin, direction, p + axis * (s / 12.0f), p + axis * s, s / 24.0f,
                                           &distance);
}

b32 pickRing(render::prim::MeshId id, const math::Vector3& origin, const math::Vector3& direction, f32& distance)
{
    // Unlike the other picks, a missing Locater here is reported as a failed check before
    // answering no hit.
    if (!render::getCurrentLocater()) {
        QE_FAIL("ターゲットがない状態で操作軸判定が行われました");
        return false;
    }
    math::Vector3 p;
    f32 s = 0.0f;
    if (!gizmoFrame(p, s)) return false;
    // An unknown or unloaded ring mesh id gives no hit rather than a failure.
    d3dx::ID3DXMesh* mesh = render::prim::getMesh(id);
    if (!mesh) return false;
    // The ray in the ring mesh's own space; the hit distance stays the world one.
    const math::Vector3 localOrigin = (origin - p) * (1.0f / s);
    const math::Vector3 localDirection = direction * (1.0f / s);
    d3d9::BOOL hit = 0;
    f32 t = 0.0f;
    d3dx::D3DXIntersect(mesh, &localOrigin, &localDirection, &hit, nullptr, nullptr, nullptr, &t, nullptr, nullptr);
    if (!hit) return false;
    distance = t;
    return true;
}

}  // namespace

// The inverse of view x projection maps a normalised screen point at depth 1 back to world space
// on the far plane. The ray runs from the eye towards that point.
b32 getPickRayAt(f32 x, f32 y, math::Vector3& origin, math::Vector3& direction)
{
    task::Camera* camera = render::getCurrentCamera();
    if (!camera) return false;
    math::Matrix inverse = camera->view * camera->projection;
    // A singular view-projection matrix cannot be inverted, so no ray is given.
    if (!inverse.inverse()) return false;
    const math::Vector3 screen(x, y, 1.0f);
    math::Vector3 far;
    d3dx::D3DXVec3TransformCoord(&far, &screen, &inverse);
    math::Vector3 toFar = far - camera->eye;
    const f32 length = std::sqrt(dot(toFar, toFar));
    // The negated comparison rejects a zero length (far point at the eye) and a NaN length alike,
    // so no division by zero follows.
    if (!(length > 0.0f)) return false;
    origin = camera->eye;
    direction = toFar * (1.0f / length);
    return true;
}

b32 getPickRay(math::Vector3& origin, math::Vector3& direction)
{
    if (!render::getCurrentCamera()) return false;
    Point2 cursor{};
    if (!input::getMousePos(cursor)) return false;
    f32 x = 0.0f, y = 0.0f;
    // The conversion to normalised coordinates fails for a cursor outside the client area.
    if (!render::toNormalizedScreenPos(cursor.x, cursor.y, x, y)) return false;
    return getPickRayAt(x, y, origin, direction);
}

f32 getGizmoScale()
{
    // Without a camera, a Locater or its position, z stays 1 and the scale is -0.15. gizmoFrame
    // then rejects that scale.
    f32 z = 1.0f;
    task::Camera* camera = render::getCurrentCamera();
    task::Locater* locater = render::getCurrentLocater();
    if (camera && locater && locater->getPos()) {
        math::Vector3 inView;
        d3dx::D3DXVec3TransformCoord(&inView, locater->getPos(), &camera->view);
        z = inView.z;
    }
    return -0.15f * z;
}

b32 pickAxisX(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickAxis({1, 0, 0}, o, d, t); }
b32 pickAxisY(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickAxis({0, 1, 0}, o, d, t); }
b32 pickAxisZ(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickAxis({0, 0, 1}, o, d, t); }
b32 pickRingX(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickRing(render::prim::MeshRingX, o, d, t); }
b32 pickRingY(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickRing(render::prim::MeshRingY, o, d, t); }
b32 pickRingZ(const math::Vector3& o, const math::Vector3& d, f32& t) { return pickRing(render::prim::MeshRingZ, o, d, t); }

b32 pickFreeRotation(const math::Vector3& origin, const math::Vector3& direction, f32& distance)
{
    f32 ring = 0.0f;
    // A ring hit takes precedence, so the free-rotation sphere only answers where the ray misses
    // all three rings. The ring's distance is discarded.
    if (pickRingX(origin, direction, ring) || pickRingY(origin, direction, ring) ||
        pickRingZ(origin, direction, ring)) {
        return false;
    }
    math::Vector3 p;
    f32 s = 0.0f;
    if (!gizmoFrame(p, s)) return false;
    // Sphere radius is 0.85 of the scale, for example 2.55 for s = 3.
    return collision::rayIntersectSphere(p, direction, origin, 0.85f * s, &distance);
}

b32 pickCenter(const math::Vector3& origin, const math::Vector3& direction, f32& distance)
{
    math::Vector3 p;
    f32 s = 0.0f;
    if (!gizmoFrame(p, s)) return false;
    // Radius s/12 matches the axis cylinders' inner end, so the centre sphere and the axis handles
    // meet without overlap.
    return collision::rayIntersectSphere(p, direction, origin, s / 12.0f, &distance);
}

void drawCube(const math::Vector3& centre, f32 edge, Color colour)
{
    // The box request places a unit box by its centre.
    render::requestBox(centre, math::Vector3(edge, edge, edge), colour, 1);
}

}  // namespace qe::Manipulator
