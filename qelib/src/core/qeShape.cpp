/*
 * Sphere tests, a triangle mesh buffer, and fitting of a shadow map's light view and projection to
 * the part of the camera's view that lies between the heights of a bounding box. Both fits share
 * one start: each frustum edge is cut to the slab between boundsMin.y and boundsMax.y, the
 * remaining end points are moved into a light view placed at the camera, and their bounds are
 * taken. The directional fit then applies an orthographic projection, the perspective fit a warp
 * along light-space y; each crops to the projected points and moves the crop's near z towards the
 * light until it reaches the slab's edge.
 */
#include "qeShape.h"

#include <algorithm>
#include <cfloat>

using namespace d3dx;

namespace qe::mathUtil {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;  // FLT_EPSILON
constexpr u32 kMaxSlabPoints = 24;              // two per frustum edge

}  // namespace

// ---- Sphere ----

void Sphere::transform(const Matrix& m)
{
    // The centre takes the full transform, while the radius grows by the largest scale component,
    // never below 0: scale (2, 1, 0.5) turns radius 3 into 6.
    D3DXVec3TransformCoord(&center, &center, &m);
    D3DXVECTOR3 scale, translation;
    D3DXQUATERNION rotation;
    D3DXMatrixDecompose(&scale, &rotation, &translation, &m);
    radius *= std::max({0.0f, scale.x, scale.y, scale.z});
}

b32 Sphere::intersects(const Sphere& other) const
{
    // Squared lengths avoid a square root, and touching counts: radii 1 and 2 with centres 3 apart
    // give 9 >= 9, true.
    const float reach = radius + other.radius;
    return reach * reach >= (other.center - center).lengthSq();
}

// ---- TriMesh ----

void TriMesh::allocate(u32 newVertexCount, u32 newIndexCount)
{
    // Any previous arrays are freed and replaced; make_unique of an array value-initialises, so
    // the indices start at zero.
    vertices = std::make_unique<Vector3[]>(newVertexCount);
    indices = std::make_unique<u32[]>(newIndexCount);
    vertexCount = newVertexCount;
    indexCount = newIndexCount;
}

void TriMesh::onFinalRelease()
{
    vertices.reset();
    indices.reset();
    vertexCount = 0;
    indexCount = 0;
}

// ---- Bounds and segments ----

b32 computeBounds(const Vector3* points, u32 count, Vector3& outMin, Vector3& outMax)
{
    // With no points the outputs are left untouched and false is returned.
    if (count == 0) return false;
    Vector3 low = points[0];
    Vector3 high = points[0];
    for (u32 i = 1; i < count; ++i) {
        D3DXVec3Minimize(&low, &low, &points[i]);
        D3DXVec3Maximize(&high, &high, &points[i]);
    }
    outMin = low;
    outMax = high;
    return true;
}

b32 clipSegmentAbove(Vector3* segment, float h)
{
    Vector3& p0 = segment[0];
    Vector3& p1 = segment[1];
    if (h > p0.y && h > p1.y) return false;
    if (h > p0.y) {
        const float d = p1.y - p0.y;
        if (d > kFloatEpsilon) p0 = p0 + (p1 - p0) * ((h - p0.y) / d);
    } else if (h > p1.y) {
        const float d = p0.y - p1.y;
        if (d > kFloatEpsilon) p1 = p1 + (p0 - p1) * ((h - p1.y) / d);
    }
    return true;
}

// The mirror of clipSegmentAbove: keeps the part at or below h and rejects a segment wholly above
// it.
b32 clipSegmentBelow(Vector3* segment, float h)
{
    Vector3& p0 = segment[0];
    Vector3& p1 = segment[1];
    if (h < p0.y && h < p1.y) return false;
    if (h < p0.y) {
        const float d = p0.y - p1.y;
        if (d > kFloatEpsilon) p0 = p0 + (p1 - p0) * ((p0.y - h) / d);
    } else if (h < p1.y) {
        const float d = p1.y - p0.y;
        if (d > kFloatEpsilon) p1 = p1 + (p0 - p1) * ((p1.y - h) / d);
    }
    return true;
}

b32 clipSegmentToSlab(Vector3* segment, const Vector3& boundsMin, const Vector3& boundsMax)
{
    // The && stops at the first rejection, so a segment wholly above the slab is not clipped a
    // second time; a segment already inside comes back unchanged.
    return clipSegmentBelow(segment, boundsMax.y) && clipSegmentAbove(segment, boundsMin.y);
}

Matrix cropMatrix(const Vector3& boxMin, const Vector3& boxMax)
{
    Matrix out;
    // D3DX's left-handed off-centre orthographic maps the box to x and y in -1..1 and z in 0..1,
    // so the projected points fill the whole map.
    D3DXMatrixOrthoOffCenterLH(&out, boxMin.x, boxMax.x, boxMin.y, boxMax.y, boxMin.z, boxMax.z);
    return out;
}

float distanceToSlab(const Vector3& point, const Vector3& direction, const Vector3& boundsMin,
                     const Vector3& boundsMax)
{
    // Each plane's normal points out of the slab; the loop uses only the plane the direction moves
    // out through, its dot with the normal above zero. The distance is capped at FLT_MAX, and 0 is
    // returned when neither plane is ahead, as for a level direction.
    const Vector3 floorNormal = -math::AXIS_Y;
    const Vector3 ceilingNormal = math::AXIS_Y;
    D3DXPLANE planes[2];
    D3DXPlaneFromPointNormal(&planes[0], &boundsMin, &floorNormal);
    D3DXPlaneFromPointNormal(&planes[1], &boundsMax, &ceilingNormal);

    const Vector3 lineEnd = point + direction;
    for (const D3DXPLANE& plane : planes) {
        D3DXVECTOR3 hit;
        if (!D3DXPlaneIntersectLine(&hit, &plane, &point, &lineEnd)) continue;
        if (D3DXPlaneDotNormal(&plane, &direction) <= 0.0f) continue;
        return std::min(Vector3(hit - point).length(), FLT_MAX);
    }
    return 0.0f;
}

void extendCropToCasters(Vector3& boxMin, Vector3& boxMax, const Vector3& boundsMin, const Vector3& boundsMax,
                         const Matrix& m)
{
    Matrix inverse = m;
    // With a singular matrix the box is left as it was.
    if (!inverse.inverse()) return;  // nothing sound to extend with

    // The projected -z axis taken back through the inverse gives the world direction towards the
    // light.
    const Vector3 towardsLightProjected(0.0f, 0.0f, -1.0f);
    Vector3 towardsLight;
    D3DXVec3TransformNormal(&towardsLight, &towardsLightProjected, &inverse);
    towardsLight.normalize();

    const Vector3 corners[4] = {{boxMin.x, boxMin.y, boxMin.z},
                                {boxMax.x, boxMin.y, boxMin.z},
                                {boxMin.x, boxMax.y, boxMin.z},
                                {boxMax.x, boxMax.y, boxMin.z}};
    Vector3 worldCorners[4];
    float distance = 0.0f;
    for (int i = 0; i < 4; ++i) {
        D3DXVec3TransformCoord(&worldCorners[i], &corners[i], &inverse);
        distance = std::max(distance, distanceToSlab(worldCorners[i], towardsLight, boundsMin, boundsMax));
    }

    // All four corners share one projected z, so corner 0 moved by the largest exit distance sets
    // the new near z for the whole box.
    Vector3 moved = worldCorners[0] + towardsLight * distance;
    D3DXVec3TransformCoord(&moved, &moved, &m);
    boxMin.z = moved.z;
}

void computeFrustumCorners(const Matrix& inverseViewProjection, Vector3 out[8])
{
    for (int i = 0; i < 8; ++i) {
        D3DXVec3TransformCoord(&out[i], &kFrustumClipCorners[i], &inverseViewProjection);
    }
}

// ---- Shadow fittings ----

namespace {

// The end points of the frustum's edges that lie inside the slab.
struct SlabPoints {
    Vector3 points[kMaxSlabPoints];
    u32 count = 0;
};

b32 collectSlabPoints(const Matrix& cameraView, float fovY, float aspect, float nearZ, float farZ,
                      const Vector3& boundsMin, const Vector3& boundsMax, SlabPoints& out)
{
    Matrix projection;
    D3DXMatrixPerspectiveFovRH(&projection, fovY, aspect, nearZ, farZ);
    // Row-vector order, view then projection; a singular product ends the fit with false.
    Matrix inverseViewProjection = cameraView * projection;
    if (!inverseViewProjection.inverse()) return false;

    Vector3 corners[8];
    computeFrustumCorners(inverseViewProjection, corners);
    out.count = 0;
    for (const auto& edge : kFrustumEdges) {
        Vector3 segment[2] = {corners[edge[0]], corners[edge[1]]};
        if (!clipSegmentToSlab(segment, boundsMin, boundsMax)) continue;
        // Two points per surviving edge, so 12 edges at most fill the 24 slots.
        out.points[out.count++] = segment[0];
        out.points[out.count++] = segment[1];
    }
    return out.count > 0;
}

// Looks along the light from the camera position, up = the view direction
// made perpendicular to the light.
b32 lightViewFor(const Vector3& lightDirection, const Matrix& cameraView, Matrix& out)
{
    Matrix cameraWorld = cameraView;
    if (!cameraWorld.inverse()) return false;
    Vector3 eye;
    const Vector3 origin;
    D3DXVec3TransformCoord(&eye, &origin, &cameraWorld);
    Vector3 viewDirection;
    const Vector3 forward(0.0f, 0.0f, -1.0f);
    D3DXVec3TransformNormal(&viewDirection, &forward, &cameraWorld);

    Vector3 across, up;
    // across is perpendicular to both the view and the light, and up is perpendicular to the light
    // and to across, which is the view direction made perpendicular to the light.
    Vector3::Cross(across, viewDirection, lightDirection);
    Vector3::Cross(up, lightDirection, across);
    up.normalize();
    const Vector3 target = eye + lightDirection;
    D3DXMatrixLookAtRH(&out, &eye, &target, &up);
    return true;
}

void transformPoints(const Vector3* in, Vector3* out, u32 count, const Matrix& m)
{
    for (u32 i = 0; i < count; ++i) D3DXVec3TransformCoord(&out[i], &in[i], &m);
}

// The part of the view a shadow covers, seen from the light: the start of every shadow fit.
struct LightSpaceSlab {
    Matrix view;
    Vector3 points[kMaxSlabPoints];
    u32 count = 0;
    Vector3 low, high;
};

b32 collectLightSpaceSlab(const Vector3& lightDirection, const Matrix& cameraView, float fovY, float aspect,
                          float nearZ, float farZ, const Vector3& boundsMin, const Vector3& boundsMax,
                          LightSpaceSlab& out)
{
    SlabPoints slab;
    if (!collectSlabPoints(cameraView, fovY, aspect, nearZ, farZ, boundsMin, boundsMax, slab)) return false;
    if (!lightViewFor(lightDirection, cameraView, out.view)) return false;

    transformPoints(slab.points, out.points, slab.count, out.view);
    out.count = slab.count;
    // collectSlabPoints only succeeds with at least one point, so these bounds are always set.
    computeBounds(out.points, out.count, out.low, out.high);
    return true;
}

}  // namespace

b32 fitDirectionalShadowProjection(const Vector3& lightDirection, const Matrix& cameraView, float fovY,
                                   float aspect, float nearZ, float farZ, const Vector3& boundsMin,
                                   const Vector3& boundsMax, Matrix& outLightView, Matrix& outLightProjection)
{
    LightSpaceSlab slab;
    if (!collectLightSpaceSlab(lightDirection, cameraView, fovY, aspect, nearZ, farZ, boundsMin, boundsMax, slab))
        return false;
    Matrix ortho;
    // Width and height are the slab's extents in light space, and its low and high z are the depth
    // range.
    D3DXMatrixOrthoRH(&ortho, slab.high.x - slab.low.x, slab.high.y - slab.low.y, slab.low.z, slab.high.z);

    Vector3 projected[kMaxSlabPoints];
    transformPoints(slab.points, projected, slab.count, ortho);
    Vector3 boxMin, boxMax;
    computeBounds(projected, slab.count, boxMin, boxMax);
    // Extends the near z of the crop in the combined view and projection space, so the depth range
    // also reaches towards the light.
    extendCropToCasters(boxMin, boxMax, boundsMin, boundsMax, slab.view * ortho);

    outLightView = slab.view;
    outLightProjection = ortho * cropMatrix(boxMin, boxMax);
    return true;
}

b32 fitPerspectiveShadowProjection(const Vector3& lightDirection, const Matrix& cameraView, float fovY,
                                   float aspect, float nearZ, float farZ, const Vector3& boundsMin,
                                   const Vector3& boundsMax, Matrix& outLightView, Matrix& outLightProjection)
{
    LightSpaceSlab slab;
    if (!collectLightSpaceSlab(lightDirection, cameraView, fovY, aspect, nearZ, farZ, boundsMin, boundsMax, slab))
        return false;

    // Lifted, the slab runs from y = n to y = f: low.y = -2 and high.y = 6 give extent 8, n = 2, f
    // = 10, and the lift of 4 moves it to 2..10.
    const float n = (slab.high.y - slab.low.y) * 0.25f;
    const float f = (slab.high.y - slab.low.y) + n;
    // The fourth column makes w equal to y, so points divide by their height, and y maps from 0 at
    // n to 1 at f: with n = 2 and f = 10, y = 10 gives (100 - 20) / 80 / 10 * 10 = 1. z is
    // flipped.
    const Matrix warp(D3DXMATRIX(1, 0, 0, 0,
                                 0, f / (f - n), 0, 1,
                                 0, 0, -1, 0,
                                 0, -n * f / (f - n), 0, 0));
    const Matrix lift = math::matrixTranslation(Vector3(0.0f, n - slab.low.y, 0.0f));

    Vector3 warped[kMaxSlabPoints];
    transformPoints(slab.points, warped, slab.count, lift * warp);
    Vector3 boxMin, boxMax;
    computeBounds(warped, slab.count, boxMin, boxMax);
    extendCropToCasters(boxMin, boxMax, boundsMin, boundsMax, slab.view * lift * warp);

    // The lift belongs to the view, so the returned projection is only the warp followed by the
    // crop.
    outLightView = slab.view * lift;
    outLightProjection = warp * cropMatrix(boxMin, boxMax);
    return true;
}

}  // namespace qe::mathUtil
