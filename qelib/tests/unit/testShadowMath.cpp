// The geometry of shadow maps and captures without a device: the directional
// fit with its receiver matrices, point-light distances, the paraboloid
// projection, cube faces and the reflection's clip plane.
#include "qeDebug.h"
#include "qeLight.h"
#include "qeRender.h"
#include "qeRenderCapture.h"
#include "qeRenderShadow.h"
#include "qeRenderTag.h"
#include "qeRenderTargetPool.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qe;
using namespace qe::render;

namespace {

math::Vector3 normalised(f32 x, f32 y, f32 z)
{
    math::Vector3 v(x, y, z);
    d3dx::D3DXVec3Normalize(&v, &v);
    return v;
}

math::Vector3 transformed(const math::Vector3& p, const math::Matrix& m)
{
    math::Vector3 out;
    d3dx::D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

View cameraView(const math::Vector3& eye, const math::Vector3& at)
{
    View view(1);
    view.param.set(eye, at, math::Vector3(0.0f, 1.0f, 0.0f), 0.7853982f, 1.5f, 25.0f, 50000.0f);
    math::Matrix inverse;
    d3dx::D3DXMatrixInverse(&inverse, nullptr, &view.param.viewProjection);
    view.frustum.build(inverse);
    return view;
}

TEST(ShadowTexture, MatrixScalesBiasesAndDropsDepthWithTheHalfTexel)
{
    const math::Matrix m = shadowTextureMatrix(1024.0f, 512.0f);
    const f32 expected[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0.50048828125f, 0.5009765625f, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i / 4][i % 4], expected[i]) << i;
}

// For each light and camera: both fits keep the slice ahead of the camera
// in the map, depth grows along the light, the receiver matrix is view x
// projection x texture matrix (size 1 without a map: offset 1.0), and the
// light view of a light straight down has the hand-worked rotation.
TEST(DirectionalShadow, MatricesFitTheViewAndFeedReceivers)
{
    const struct {
        math::Vector3 light;
        math::Vector3 eye;
        math::Vector3 at;
    } cases[] = {
        {normalised(0.0f, -1.0f, 0.0f), {0.0f, 200.0f, 500.0f}, {0.0f, 0.0f, 0.0f}},
        {normalised(-0.4f, -1.0f, -0.5f), {0.0f, 260.0f, 620.0f}, {0.0f, 40.0f, 0.0f}},
        {normalised(1.0f, -1.0f, 0.0f), {-300.0f, 150.0f, 0.0f}, {300.0f, 0.0f, -100.0f}},
        {normalised(1.0f, -0.2f, 0.3f), {0.0f, 1000.0f, 2000.0f}, {0.0f, 0.0f, 0.0f}},
    };
    ASSERT_FALSE(isEnableShadow());
    ASSERT_EQ(getDirectionalShadowMap(), nullptr);
    for (const auto& c : cases) {
        for (const b32 perspective : {0, 1}) {
            const View view = cameraView(c.eye, c.at);
            DirLightParam light;
            light.direction = c.light;
            computeDirectionalShadowMatrices(view, light, perspective);
            const math::Matrix viewProjection = light.shadowView * light.shadowProjection;
            const math::Matrix expectedUV = viewProjection * shadowTextureMatrix(1.0f, 1.0f);
            for (int i = 0; i < 16; ++i) {
                EXPECT_FLOAT_EQ(light.shadowViewProjectionUV.m[i / 4][i % 4], expectedUV.m[i / 4][i % 4]);
            }
            // The look point and a point between it and the eye lie in the slice.
            for (const math::Vector3& p : {c.at, (c.at + c.eye) * 0.5f}) {
                const math::Vector3 ndc = transformed(p, viewProjection);
                EXPECT_LE(std::fabs(ndc.x), 1.0f) << "perspective " << perspective;
                EXPECT_LE(std::fabs(ndc.y), 1.0f) << "perspective " << perspective;
                EXPECT_GE(ndc.z, 0.0f);
                EXPECT_LE(ndc.z, 1.0f);
                const math::Vector3 towardsLight = p - c.light * 50.0f;
                EXPECT_LT(transformed(towardsLight, viewProjection).z, ndc.z);
                const math::Vector3 uv = transformed(p, light.shadowViewProjectionUV);
                EXPECT_NEAR(uv.x, ndc.x * 0.5f + 1.0f, 1e-4f);
                EXPECT_NEAR(uv.y, -ndc.y * 0.5f + 1.0f, 1e-4f);
            }
        }
    }
    // Light straight down, camera looking along -Z: the light view's x is the
    // world's x, its y the world's -z, its z the world's y.
    const View view = cameraView({0.0f, 200.0f, 500.0f}, {0.0f, 0.0f, 0.0f});
    DirLightParam light;
    light.direction = math::Vector3(0.0f, -1.0f, 0.0f);
    computeDirectionalShadowMatrices(view, light, 0);
    const f32 rotation[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) EXPECT_NEAR(light.shadowView.m[r][col], rotation[r][col], 1e-6f);
    }
}

TEST(PointShadow, NearAndFarFollowTheRange)
{
    const struct {
        s32 hasRange;
        f32 range;
        f32 nearZ;
        f32 farZ;
    } cases[] = {{0, -1.0f, 100.0f, 100000.0f}, {1, 50.0f, 5.0f, 50.0f}, {1, 3.0f, 5.0f, 105.0f},
                 {1, 20000.0f, 20.0f, 20000.0f}, {1, 500000.0f, 100.0f, 100000.0f}};
    for (const auto& c : cases) {
        LightParam light;
        light.hasRange = c.hasRange;
        light.range = c.range;
        computePointLightClip(light);
        EXPECT_FLOAT_EQ(light.nearZ, c.nearZ) << c.range;
        EXPECT_FLOAT_EQ(light.farZ, c.farZ) << c.range;
    }
}

TEST(PointShadow, ParaboloidProjectsEachHemisphereOntoItsMap)
{
    const f32 n = 5.0f, f = 105.0f;
    const f32 s = std::sqrt(0.5f);
    const struct {
        math::Vector3 p;
        s32 side;
        math::Vector3 expected;
    } cases[] = {
        {{0.0f, 0.0f, -55.0f}, 0, {0.0f, 0.0f, 0.5f}},           // straight ahead: centre
        {{0.0f, 0.0f, 55.0f}, 1, {0.0f, 0.0f, 0.5f}},            // straight behind: back centre
        {{105.0f, 0.0f, 0.0f}, 0, {1.0f, 0.0f, 1.0f}},           // on the rim
        {{0.0f, -105.0f, 0.0f}, 1, {0.0f, -1.0f, 1.0f}},         // rim, back side
        {{s * 10.0f, 0.0f, -s * 10.0f}, 0, {s / (1.0f + s), 0.0f, 0.05f}},  // 45 degrees
        {{0.0f, s * 10.0f, s * 10.0f}, 1, {0.0f, s / (1.0f + s), 0.05f}},
    };
    for (const auto& c : cases) {
        const math::Vector3 r = projectParaboloid(c.p, n, f, c.side);
        EXPECT_NEAR(r.x, c.expected.x, 1e-5f) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_NEAR(r.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-5f);
    }
    // The light view looks along world +Y with +Z up: a point above the light
    // is straight ahead, one below straight behind.
    const math::Vector3 light(10.0f, 20.0f, 30.0f);
    const math::Matrix view = paraboloidLightView(light);
    const math::Vector3 above = transformed(light + math::Vector3(0.0f, 40.0f, 0.0f), view);
    EXPECT_NEAR(above.x, 0.0f, 1e-4f);
    EXPECT_NEAR(above.y, 0.0f, 1e-4f);
    EXPECT_NEAR(above.z, -40.0f, 1e-4f);
    EXPECT_NEAR(transformed(light + math::Vector3(0.0f, 0.0f, 40.0f), view).y, 40.0f, 1e-4f);
}

TEST(CubeFaces, OrderDirectionsAndUpVectors)
{
    const math::Vector3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    const math::Vector3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}};
    const math::Vector3 position(100.0f, -50.0f, 20.0f);
    for (s32 face = 0; face < 6; ++face) {
        EXPECT_EQ(cubeFaces[face].direction, directions[face]) << face;
        EXPECT_EQ(cubeFaces[face].up, ups[face]) << face;
        View view(1);
        setCubeFaceView(view, position, face, 1.0f, 1000.0f);
        EXPECT_FLOAT_EQ(view.param.fovY, 1.5707964f);
        EXPECT_FLOAT_EQ(view.param.aspect, 1.0f);
        const math::Vector3 ahead = position + directions[face] * 100.0f;
        const math::Vector3 centre = transformed(ahead, view.param.viewProjection);
        EXPECT_NEAR(centre.x, 0.0f, 1e-5f) << face;
        EXPECT_NEAR(centre.y, 0.0f, 1e-5f) << face;
        // 90 degrees: a point as far up as ahead is on the top edge.
        const math::Vector3 top = transformed(ahead + ups[face] * 100.0f, view.param.viewProjection);
        EXPECT_NEAR(top.y, 1.0f, 1e-4f) << face;
        EXPECT_TRUE(view.frustum.testSphere(ahead, 1.0f, 0)) << face;
        EXPECT_FALSE(view.frustum.testSphere(position - directions[face] * 100.0f, 1.0f, 0)) << face;
    }
}

// The reflected view shows each point at its mirror image, and the clip
// plane in that view space gives every point its distance to the mirror.
TEST(Reflection, MirroredViewAndClipPlaneInViewSpace)
{
    const struct {
        f32 plane[4];
        math::Vector3 point;
        math::Vector3 mirrored;
        f32 distance;
    } cases[] = {
        {{0, 1, 0, 0}, {0, 30, 0}, {0, -30, 0}, 30.0f},
        {{0, 1, 0, -10}, {5, 30, -7}, {5, -10, -7}, 20.0f},
        {{0, 1, 0, -10}, {5, 0, -7}, {5, 20, -7}, -10.0f},
        {{-1, 0, 0, 50}, {20, 0, 0}, {80, 0, 0}, 30.0f},
    };
    for (const auto& c : cases) {
        const View camera = cameraView({0.0f, 200.0f, 500.0f}, {0.0f, 0.0f, 0.0f});
        RenderToTexture2D request;
        for (int i = 0; i < 4; ++i) request.plane[i] = c.plane[i];
        PassView context;
        context.setForReflection(request, camera);
        EXPECT_EQ(context._mode, PassView::ModeCamera);
        EXPECT_EQ(context.clipEnable, 1);
        const math::Vector3 seen = transformed(c.point, context.view);
        const math::Vector3 expected = transformed(c.mirrored, camera.param.view);
        EXPECT_NEAR(seen.x, expected.x, 1e-3f);
        EXPECT_NEAR(seen.y, expected.y, 1e-3f);
        EXPECT_NEAR(seen.z, expected.z, 1e-3f);
        const d3dx::D3DXPLANE& p = context.clipPlane;
        EXPECT_NEAR(p.a * seen.x + p.b * seen.y + p.c * seen.z + p.d, c.distance, 1e-3f);
    }
}

TEST(CaptureVisibility, SpheresDecideAndTheFlagIsWritten)
{
    const View camera = cameraView({0.0f, 200.0f, 500.0f}, {0.0f, 0.0f, 0.0f});
    RenderToTextureRequest::SphereNode outside{mathUtil::Sphere(math::Vector3(0.0f, 0.0f, 5000.0f), 10.0f)};
    RenderToTextureRequest::SphereNode inside{mathUtil::Sphere(math::Vector3(0.0f, 0.0f, 0.0f), 10.0f)};
    RenderToTextureRequest request;
    EXPECT_TRUE(isRequestVisible(&request, camera.frustum));
    request.firstSphere = &outside;
    EXPECT_FALSE(isRequestVisible(&request, camera.frustum));
    EXPECT_EQ(request.visible, 0u);
    outside.next = &inside;
    EXPECT_TRUE(isRequestVisible(&request, camera.frustum));
    EXPECT_EQ(request.visible, 1u);
    diag::Capture capture;
    EXPECT_FALSE(isRequestVisible(nullptr, camera.frustum));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"arg == null"});
}

}  // namespace
