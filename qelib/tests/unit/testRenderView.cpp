// Views: parameter defaults, frustum corners, planes, sphere tests and edges,
// the view slots and the current camera.
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeRenderDevice.h"
#include "qeRenderTargetPool.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qe;
using namespace qe::render;

namespace {

// Builds a frustum from the inverse view-projection of an eye at the origin looking down -z with y
// up, a field of view of about pi/4, aspect 1, near 1 and far 100.
Frustum lookingDownMinusZ()
{
    ViewParam param;
    param.set(math::Vector3(0.0f, 0.0f, 0.0f), math::Vector3(0.0f, 0.0f, -1.0f), math::Vector3(0.0f, 1.0f, 0.0f),
              0.7853982f, 1.0f, 1.0f, 100.0f);
    math::Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &param.viewProjection);
    return Frustum(inverse);
}

// Compares component by component within the tolerance, 1e-3 unless given.
void expectNear(const math::Vector3& actual, const math::Vector3& expected, f32 tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Checks default-constructed ViewParam and PassView values: a unit-distance eye on -z, far plane
// 100000, identity matrices, clipping off with a y-up clip plane.
TEST(ViewParamTest, DefaultsAndPassViewDefaults)
{
    const ViewParam param;
    EXPECT_EQ(param.eye, math::Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(param.farZ, 100000.0f);
    EXPECT_FLOAT_EQ(param.aspect, 1.3333334f);
    EXPECT_EQ(param.viewProjection, math::kMatrixIdentity);

    const PassView pass;
    EXPECT_EQ(pass.view, math::kMatrixIdentity);
    EXPECT_FLOAT_EQ(pass.farZ, 100000.0f);
    EXPECT_EQ(pass.clipEnable, 0);
    EXPECT_EQ(pass.clipPlane, d3dx::D3DXPLANE(0.0f, 1.0f, 0.0f, 0.0f));
}

TEST(FrustumTest, CornersLieOnTheNearAndFarPlanesAndNormalsPointOut)
{
    const Frustum frustum = lookingDownMinusZ();
    // t is tan(pi/8), about 0.4142, the half-extent at distance 1. Corner 0 is then (-0.414,
    // -0.414, -1) on the near plane, and corner 7 is 100 times further out, (41.42, 41.42, -100),
    // so it gets the looser 1e-2 tolerance.
    const f32 t = std::tan(0.7853982f / 2.0f);
    expectNear(frustum.corners[0], math::Vector3(-t, -t, -1.0f));
    expectNear(frustum.corners[7], math::Vector3(100.0f * t, 100.0f * t, -100.0f), 1e-2f);
    // Normals point out of the volume: the near plane's faces +z, back towards the eye.
    expectNear(frustum.normals[0], math::Vector3(0.0f, 0.0f, 1.0f));    // near, towards the eye
    expectNear(frustum.normals[1], math::Vector3(0.0f, 0.0f, -1.0f));   // far
    EXPECT_LT(frustum.normals[2].x, 0.0f);                              // left
    EXPECT_GT(frustum.normals[3].x, 0.0f);                              // right
    EXPECT_LT(frustum.normals[4].y, 0.0f);                              // bottom
    EXPECT_GT(frustum.normals[5].y, 0.0f);                              // top
}

TEST(FrustumTest, SphereTests)
{
    const Frustum frustum = lookingDownMinusZ();
    // The sphere at z=10 with radius 12 reaches z=-2, beyond the near plane at z=-1, so it counts
    // as inside. A zero radius centred on the near plane is inside too, so touching counts. A NaN
    // centre reads as outside.
    const struct {
        math::Vector3 centre;
        f32 radius;
        b32 inside;
    } cases[] = {
        {{0.0f, 0.0f, -50.0f}, 1.0f, 1},
        {{0.0f, 0.0f, 10.0f}, 1.0f, 0},      // behind the eye
        {{0.0f, 0.0f, 10.0f}, 12.0f, 1},     // reaches over the near plane
        {{0.0f, 0.0f, -200.0f}, 1.0f, 0},    // beyond the far plane
        {{500.0f, 0.0f, -50.0f}, 1.0f, 0},   // right of the view
        {{0.0f, 0.0f, -1.0f}, 0.0f, 1},      // centre on the near plane, radius 0
        {{0.0f, std::nanf(""), -50.0f}, 1.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frustum.testSphere(c.centre, c.radius, 0), c.inside) << c.centre.x << " " << c.centre.z;
    }
    // Reversed normals: a point well inside fails the first plane.
    EXPECT_EQ(frustum.testSphere(math::Vector3(0.0f, 0.0f, -50.0f), 1.0f, 1), 0);

    // The plane is y=0 through the origin: a sphere at y=2 with radius 2 just touches it (1), and
    // at y=2.5 it misses (0).
    EXPECT_EQ(testSpherePlane(math::AXIS_Y, math::Vector3(), math::Vector3(0.0f, 2.0f, 0.0f), 2.0f), 1);
    EXPECT_EQ(testSpherePlane(math::AXIS_Y, math::Vector3(), math::Vector3(0.0f, 2.5f, 0.0f), 2.0f), 0);
}

// Edge 1 joins corners 1 and 3, and edge 11 joins corners 2 and 6. Indices 12 and -1 are refused
// with a message and leave the output array as it was.
TEST(FrustumTest, EdgesFollowTheTableAndRefuseIndicesOutside)
{
    const Frustum frustum = lookingDownMinusZ();
    math::Vector3 edge[2];
    frustum.getEdge(edge, 1);
    EXPECT_EQ(edge[0], frustum.corners[1]);
    EXPECT_EQ(edge[1], frustum.corners[3]);
    frustum.getEdge(edge, 11);
    EXPECT_EQ(edge[0], frustum.corners[2]);
    EXPECT_EQ(edge[1], frustum.corners[6]);

    for (s32 bad : {12, -1}) {
        math::Vector3 untouched[2] = {{9.0f, 9.0f, 9.0f}, {9.0f, 9.0f, 9.0f}};
        diag::Capture capture;
        frustum.getEdge(untouched, bad);
        EXPECT_TRUE(capture.contains("ラインのインデックスが12を超えている"));
        EXPECT_EQ(untouched[0], math::Vector3(9.0f, 9.0f, 9.0f));
    }
}

// getCurrentCamera returns the camera bound to a view slot only while that view has neither a
// viewport nor a render target. Binding sets the camera's viewIndex, and binding null resets it to
// -1.
TEST(ViewSlots, CurrentCameraSkipsViewsWithViewportOrTarget)
{
    auto* camera = new task::Camera;
    setViewCamera(1, camera);
    EXPECT_EQ(camera->viewIndex, 1);
    EXPECT_EQ(getCurrentCamera(), camera);

    Viewport viewport;
    getView(1).viewport = &viewport;
    EXPECT_EQ(getCurrentCamera(), nullptr);
    getView(1).viewport = nullptr;
    BackBuffer target;
    getView(1).target = &target;
    EXPECT_EQ(getCurrentCamera(), nullptr);
    getView(1).target = nullptr;

    setViewCamera(1, nullptr);
    EXPECT_EQ(camera->viewIndex, -1);
    EXPECT_EQ(getCurrentCamera(), nullptr);
    // The camera is released only after it has been unbound from the slot.
    camera->release();
}

}  // namespace
