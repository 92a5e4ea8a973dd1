// Geometric shapes, segment clipping and the shadow projection fittings.
#include "qeShape.h"

#include <gtest/gtest.h>

#include <cmath>

using qe::math::Matrix;
using qe::math::Vector3;
using namespace qe::mathUtil;

namespace {

// Matches the float value of pi, used for quarter turns and the 90° field of view.
constexpr float kPi = 3.14159265f;
constexpr float kTolerance = 1e-4f;

// Compares each component within eps, since transformed values carry rounding error.
void expectVector(const Vector3& actual, const Vector3& expected, float eps = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(Shapes, DefaultConstruction)
{
    const Triangle triangle;
    EXPECT_EQ(triangle.vertex[0], Vector3(0, 0, 0));
    EXPECT_EQ(triangle.vertex[1], Vector3(1, 1, 0));
    EXPECT_EQ(triangle.vertex[2], Vector3(1, 0, 0));
    const Box box;
    EXPECT_EQ(box.origin, Vector3(0, 0, 0));
    EXPECT_EQ(box.size, Vector3(1000, 100, 10));
    const Cone cone;
    const Cylinder cylinder;
    EXPECT_EQ(cone.point1, Vector3(0, 100, 0));
    EXPECT_EQ(cone.radius, 100.0f);
    EXPECT_EQ(cylinder.point0, Vector3(0, 0, 0));
    EXPECT_EQ(cylinder.point1, Vector3(0, 100, 0));
    EXPECT_EQ(cylinder.radius, 100.0f);
    const Sphere sphere;
    EXPECT_EQ(sphere.center, Vector3(0, 0, 0));
    EXPECT_EQ(sphere.radius, 0.0f);
}

TEST(Shapes, SphereIntersection)
{
    struct Case {
        Sphere a, b;
        bool expected;
    };
    // The centres lie 2 apart and the radii sum to 2, so the spheres touch; two zero spheres at
    // one point also intersect.
    const Case cases[] = {
        {{{0, 0, 0}, 1}, {{2, 0, 0}, 1}, true},  // touching counts
        {{{0, 0, 0}, 1}, {{2.001f, 0, 0}, 1}, false},
        {{{0, 0, 0}, 5}, {{1, 1, 1}, 0}, true},
        {{{0, 0, 0}, 0}, {{0, 0, 0}, 0}, true},
    };
    for (const Case& c : cases) {
        // Run in both orders, so the test also requires the check to be symmetric.
        EXPECT_EQ(static_cast<bool>(c.a.intersects(c.b)), c.expected);
        EXPECT_EQ(static_cast<bool>(c.b.intersects(c.a)), c.expected);
    }
}

TEST(Shapes, SphereTransform)
{
    struct Case {
        Matrix m;
        float expectedRadius;
        Vector3 expectedCenter;
    };
    // Scaling (1, 3, 2) moves the centre (1, 1, 1) to (1, 3, 2) and multiplies the radius 2 by the
    // largest factor, 3, giving 6.
    const Case cases[] = {
        {qe::math::matrixScaling({1, 3, 2}), 6.0f, {1, 3, 2}},
        {qe::math::composeMatrix({2, 2, 2}, qe::math::QUATERNION().rotationAxis({0, 1, 0}, kPi / 2), {10, 0, 0}),
         4.0f, {12, 2, -2}},
        {qe::math::matrixScaling({-1, -3, -2}), 6.0f, {-1, -3, -2}},  // mirrored: the lengths count
        {qe::math::matrixScaling({0, 0, 0}), 0.0f, {0, 0, 0}},        // no positive scale
    };
    for (const Case& c : cases) {
        // Each case starts again from the same sphere, since transform changes it in place.
        Sphere sphere({1, 1, 1}, 2.0f);
        sphere.transform(c.m);
        EXPECT_NEAR(sphere.radius, c.expectedRadius, kTolerance);
        expectVector(sphere.center, c.expectedCenter);
    }
}

TEST(Shapes, ComputeBounds)
{
    const Vector3 points[] = {{1, -2, 3}, {-4, 5, 0}, {2, 2, -7}};
    Vector3 low(9, 9, 9), high(9, 9, 9);
    // Takes the componentwise minimum and maximum: x ranges over 1, -4 and 2, so low.x is -4 and
    // high.x is 2.
    EXPECT_TRUE(computeBounds(points, 3, low, high));
    EXPECT_EQ(low, Vector3(-4, -2, -7));
    EXPECT_EQ(high, Vector3(2, 5, 3));
    // With a single point, both bounds equal that point.
    EXPECT_TRUE(computeBounds(points, 1, low, high));
    EXPECT_EQ(low, points[0]);
    EXPECT_EQ(high, points[0]);

    Vector3 untouchedLow(9, 9, 9), untouchedHigh(9, 9, 9);
    // A count of 0 returns false and leaves both outputs as they were.
    EXPECT_FALSE(computeBounds(points, 0, untouchedLow, untouchedHigh));
    EXPECT_EQ(untouchedLow, Vector3(9, 9, 9));
    EXPECT_EQ(untouchedHigh, Vector3(9, 9, 9));
}

TEST(Shapes, SegmentClipping)
{
    struct Case {
        bool above;
        Vector3 p0, p1;
        float h;
        bool kept;
        Vector3 expected0, expected1;
    };
    // clipSegmentAbove keeps the part with y ≥ h: for (0,10) to (4,0) at h 5, t = 0.5 gives (2,5);
    // a segment entirely below returns false and is left unchanged.
    const Case cases[] = {
        {true, {0, 0, 0}, {0, 10, 0}, 5, true, {0, 5, 0}, {0, 10, 0}},
        {true, {0, 0, 0}, {0, 10, 0}, 20, false, {0, 0, 0}, {0, 10, 0}},
        {true, {0, 0, 0}, {0, 10, 0}, -1, true, {0, 0, 0}, {0, 10, 0}},
        {true, {0, 10, 0}, {4, 0, 0}, 5, true, {0, 10, 0}, {2, 5, 0}},  // the second point below
        {true, {0, 3, 0}, {7, 3, 0}, 3, true, {0, 3, 0}, {7, 3, 0}},    // horizontal at h
        {false, {0, 0, 0}, {10, 10, 0}, 5, true, {0, 0, 0}, {5, 5, 0}},
        {false, {10, 10, 0}, {0, 0, 0}, 5, true, {5, 5, 0}, {0, 0, 0}},
        {false, {0, 6, 0}, {0, 9, 0}, 5, false, {0, 6, 0}, {0, 9, 0}},
        {false, {0, 3, 0}, {7, 3, 0}, 3, true, {0, 3, 0}, {7, 3, 0}},
    };
    for (const Case& c : cases) {
        Vector3 segment[2] = {c.p0, c.p1};
        // The segment is clipped in place, so the endpoints are checked even when the whole
        // segment is rejected.
        const qe::b32 kept = c.above ? clipSegmentAbove(segment, c.h) : clipSegmentBelow(segment, c.h);
        EXPECT_EQ(static_cast<bool>(kept), c.kept);
        expectVector(segment[0], c.expected0);
        expectVector(segment[1], c.expected1);
    }

    Vector3 tall[2] = {{0, -10, 0}, {0, 10, 0}};
    // The slab is bounded by the y of the two given points; both ends of the tall segment are cut
    // back to -2 and 3.
    EXPECT_TRUE(clipSegmentToSlab(tall, {0, -2, 0}, {0, 3, 0}));
    expectVector(tall[0], {0, -2, 0});
    expectVector(tall[1], {0, 3, 0});
    Vector3 high[2] = {{0, 5, 0}, {0, 10, 0}};
    // A segment lying entirely above the slab returns false.
    EXPECT_FALSE(clipSegmentToSlab(high, {0, -2, 0}, {0, 3, 0}));
}

TEST(Shapes, CropMatrix)
{
    // The box (-1,-1,0) to (1,1,1) is already the target range, so its crop matrix is the
    // identity.
    EXPECT_TRUE(d3dx::D3DXMatrixIsIdentity(&static_cast<const d3dx::D3DXMATRIX&>(cropMatrix({-1, -1, 0}, {1, 1, 1}))));
    const Matrix crop = cropMatrix({2, -4, 10}, {6, 0, 20});
    Vector3 low(2, -4, 10), high(6, 0, 20);
    // Any other box is mapped so that its corners land on (-1,-1,0) and (1,1,1).
    expectVector(low.transformCoord(crop), {-1, -1, 0});
    expectVector(high.transformCoord(crop), {1, 1, 1});
}

TEST(Shapes, DistanceToSlab)
{
    const Vector3 floor(0, -5, 0), ceiling(0, 10, 0);
    struct Case {
        Vector3 point, direction;
        float expected;
    };
    const float diagonal = std::sqrt(0.5f);
    // The distance is measured along the direction to the plane it heads for: up from 0 to the
    // ceiling is 10, down to the floor is 5, a diagonal needs 10/√0.5 = 10√2, and from y 20 going
    // down it reaches the floor after 25.
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, 10.0f},
        {{0, 0, 0}, {0, -1, 0}, 5.0f},
        {{0, 0, 0}, {1, 0, 0}, 0.0f},  // parallel to both planes
        {{0, 0, 0}, {0, diagonal, diagonal}, 10.0f * std::sqrt(2.0f)},
        {{3, 20, 0}, {0, -1, 0}, 25.0f},  // above the slab, down to the floor
    };
    for (const Case& c : cases) EXPECT_NEAR(distanceToSlab(c.point, c.direction, floor, ceiling), c.expected, kTolerance);
}

TEST(Shapes, ExtendCropToCasters)
{
    // A quarter turn about X maps world y onto projected z, so the direction
    // towards the light, projected -z, is world -y: the near face moves down
    // to the floor.
    Matrix m;
    d3dx::D3DXMatrixRotationX(&m, kPi / 2);
    Vector3 boxMin(-1, -1, 0), boxMax(1, 1, 1);
    extendCropToCasters(boxMin, boxMax, {0, -5, 0}, {0, 10, 0}, m);
    // Only the near face moves; the far corner keeps its values.
    EXPECT_NEAR(boxMin.z, -5.0f, kTolerance);
    EXPECT_EQ(boxMax, Vector3(1, 1, 1));

    // Looking along -z in world space nothing lies towards the light.
    Vector3 flatMin(-1, -1, 0.5f), flatMax(1, 1, 1);
    // With the identity matrix, the box's z is left as it was.
    extendCropToCasters(flatMin, flatMax, {0, -5, 0}, {0, 10, 0}, Matrix());
    EXPECT_EQ(flatMin.z, 0.5f);
}

using Fitting = qe::b32 (*)(const Vector3&, const Matrix&, float, float, float, float, const Vector3&, const Vector3&,
                        Matrix&, Matrix&);

TEST(Shapes, ShadowFittingsCoverTheVisibleSlab)
{
    // Both fittings share one signature, so each case runs against both.
    const Fitting fittings[] = {fitDirectionalShadowProjection, fitPerspectiveShadowProjection};
    // A camera at (0, 0, 0) looking down -Z, a 90° view from 1 to 10, the slab y in [-1, 1].
    const Matrix cameraView;
    const Vector3 boundsMin(0, -1, 0), boundsMax(0, 1, 0);
    const Vector3 lightDirections[] = {Vector3(0, -1, 0), Vector3(1, -2, 0.5f).makeNormalize()};
    // Points inside the view from 1 to 10 and the slab; at depth 9.5 the 90° view reaches x =
    // ±9.5, so (8.5, 0.5, -9.5) is inside.
    const Vector3 visible[] = {{0, 0, -5}, {4, 0.9f, -5}, {-4, -0.9f, -5}, {0, 0, -1.5f}, {8.5f, 0.5f, -9.5f}};

    for (const Fitting fit : fittings) {
        for (const Vector3& light : lightDirections) {
            Matrix view, projection;
            // The arguments are the light direction, camera view, 90° field of view, aspect 1,
            // near 1, far 10 and the slab bounds.
            ASSERT_TRUE(fit(light, cameraView, kPi / 2, 1.0f, 1.0f, 10.0f, boundsMin, boundsMax, view, projection));
            const Matrix shadow = view * projection;
            for (Vector3 p : visible) {
                p.transformCoord(shadow);
                // Every visible point must fall within x and y of -1 to 1 and z of 0 to 1, to
                // within the tolerance.
                EXPECT_GE(p.x, -1.0f - kTolerance);
                EXPECT_LE(p.x, 1.0f + kTolerance);
                EXPECT_GE(p.y, -1.0f - kTolerance);
                EXPECT_LE(p.y, 1.0f + kTolerance);
                EXPECT_GE(p.z, -kTolerance);
                EXPECT_LE(p.z, 1.0f + kTolerance);
            }
        }
    }
}

TEST(Shapes, ShadowFittingsKeepMatricesWhenTheSlabIsOutOfView)
{
    const Fitting fittings[] = {fitDirectionalShadowProjection, fitPerspectiveShadowProjection};
    for (const Fitting fit : fittings) {
        Matrix view = qe::math::matrixTranslation({1, 2, 3});
        Matrix projection = qe::math::matrixScaling({4, 5, 6});
        const Matrix viewBefore = view, projectionBefore = projection;
        // At depth 10 the view reaches only y = 10, so a slab at y 100 to 200 is never seen; the
        // fitting returns false and leaves both matrices as they were.
        EXPECT_FALSE(fit({0, -1, 0}, Matrix(), kPi / 2, 1.0f, 1.0f, 10.0f, {0, 100, 0}, {0, 200, 0}, view,
                         projection));
        EXPECT_EQ(view, viewBefore);
        EXPECT_EQ(projection, projectionBefore);
    }
}

TEST(Shapes, TriMeshFinalReleaseFreesArrays)
{
    auto* mesh = new TriMesh;
    EXPECT_EQ(mesh->getRefCount(), 1);
    EXPECT_EQ(mesh->vertexCount, 0u);
    EXPECT_EQ(mesh->vertices, nullptr);

    // The allocated arrays start zero-filled: vertices at the origin and indices at 0.
    mesh->allocate(4, 6);
    EXPECT_EQ(mesh->vertexCount, 4u);
    EXPECT_EQ(mesh->indexCount, 6u);
    EXPECT_EQ(mesh->vertices[3], Vector3(0, 0, 0));
    EXPECT_EQ(mesh->indices[5], 0u);

    // Called directly so the test can check the state left behind: both arrays null and both
    // counts zero.
    mesh->onFinalRelease();
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->indices, nullptr);
    EXPECT_EQ(mesh->vertexCount, 0u);
    EXPECT_EQ(mesh->indexCount, 0u);
    mesh->release();
}

}  // namespace
