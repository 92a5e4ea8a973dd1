// Plain geometric records shared by culling, debug primitives and collision
// meshes, the bounding-sphere and segment operations, and the fitting of the
// directional light's shadow projection to the camera's view.
#pragma once

#include "qeMath.h"
#include "qeObject.h"

#include <memory>

namespace qe::mathUtil {

using math::Matrix;
using math::Vector3;

struct Shape {
    virtual ~Shape() = default;
};

struct Triangle : Shape {
    Vector3 vertex[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};

    Triangle() = default;
    Triangle(const Vector3& a, const Vector3& b, const Vector3& c) : vertex{a, b, c} {}
};

struct Box : Shape {
    Vector3 origin{0.0f, 0.0f, 0.0f};    // the minimum corner
    Vector3 size{1000.0f, 100.0f, 10.0f};  // the extent along each axis

    Box() = default;
    Box(const Vector3& minimumCorner, const Vector3& extent) : origin(minimumCorner), size(extent) {}
};

// The axis runs from point0 to point1.
struct Cone : Shape {
    Vector3 point0{0.0f, 0.0f, 0.0f};
    Vector3 point1{0.0f, 100.0f, 0.0f};
    float radius = 100.0f;

    Cone() = default;
    Cone(const Vector3& first, const Vector3& second, float r) : point0(first), point1(second), radius(r) {}
};

struct Cylinder : Shape {
    Vector3 point0{0.0f, 0.0f, 0.0f};
    Vector3 point1{0.0f, 100.0f, 0.0f};
    float radius = 100.0f;

    Cylinder() = default;
    Cylinder(const Vector3& first, const Vector3& second, float r) : point0(first), point1(second), radius(r) {}
};

struct Sphere : Shape {
    Vector3 center{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;

    Sphere() = default;
    Sphere(const Vector3& c, float r) : center(c), radius(r) {}

    // Centre as a point; radius times the largest positive scale of m (0 when none is).
    void transform(const Matrix& m);
    // Touching counts.
    b32 intersects(const Sphere& other) const;
};

// An indexed triangle list, three indices per triangle.
class TriMesh : public Object {
public:
    std::unique_ptr<Vector3[]> vertices;
    std::unique_ptr<u32[]> indices;
    u32 vertexCount = 0;
    u32 indexCount = 0;

    // Replaces both arrays with zeroed arrays of the given sizes.
    void allocate(u32 newVertexCount, u32 newIndexCount);
    // Frees both arrays and sets both counts to 0.
    void onFinalRelease() override;
};

// Component-wise minimum and maximum; false and nothing written for count 0.
b32 computeBounds(const Vector3* points, u32 count, Vector3& outMin, Vector3& outMax);

// Keep the part of the segment (two points, changed in place) with y >= h;
// false when nothing lies there.
b32 clipSegmentAbove(Vector3* segment, float h);
// Keep the part with y <= h.
b32 clipSegmentBelow(Vector3* segment, float h);
// Keep the part between the bounds' minimum and maximum y.
b32 clipSegmentToSlab(Vector3* segment, const Vector3& boundsMin, const Vector3& boundsMax);

// Maps the box onto x, y in [-1, 1] and z in [0, 1] (OrthoOffCenterLH).
Matrix cropMatrix(const Vector3& boxMin, const Vector3& boxMax);

// Distance from point along direction to the slab's floor or ceiling plane,
// whichever is met first in that order with the direction leaving through
// it; 0 when neither is.
float distanceToSlab(const Vector3& point, const Vector3& direction, const Vector3& boundsMin,
                     const Vector3& boundsMax);

// The view frustum's corners: the clip-space box (x, y, z) = (-1, -1, 0),
// (1, -1, 0), (-1, 1, 0), (1, 1, 0), then the same with z = 1, brought back by
// the inverse view-projection (divided by w); and its twelve edges.
inline constexpr Vector3 kFrustumClipCorners[8] = {
    {-1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 1.0f}, {1.0f, -1.0f, 1.0f}, {-1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f},
};
inline constexpr int kFrustumEdgeCount = 12;
inline constexpr int kFrustumEdges[kFrustumEdgeCount][2] = {
    {0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6},
};
void computeFrustumCorners(const Matrix& inverseViewProjection, Vector3 out[8]);

// Moves the projected box's minimum z towards the light so that it covers
// every caster between the slab and the view. m: view-projection before the crop.
void extendCropToCasters(Vector3& boxMin, Vector3& boxMax, const Vector3& boundsMin, const Vector3& boundsMax,
                         const Matrix& m);

// The light's view and orthographic projection fitted to the slice near..far
// of the camera's view inside the slab. False, with both outputs unchanged,
// when no part of the slice lies in the slab.
b32 fitDirectionalShadowProjection(const Vector3& lightDirection, const Matrix& cameraView, float fovY,
                                   float aspect, float nearZ, float farZ, const Vector3& boundsMin,
                                   const Vector3& boundsMax, Matrix& outLightView, Matrix& outLightProjection);

// As above, with a perspective warp along light-space +y.
b32 fitPerspectiveShadowProjection(const Vector3& lightDirection, const Matrix& cameraView, float fovY,
                                   float aspect, float nearZ, float farZ, const Vector3& boundsMin,
                                   const Vector3& boundsMax, Matrix& outLightView, Matrix& outLightProjection);

}  // namespace qe::mathUtil
