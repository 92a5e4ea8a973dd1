// Cameras: view slots, orbit placement and clamping, projections, the
// window's aspect, and the development camera driven by a scripted input.
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace qe;
using namespace qe::task;

namespace {

// Keyboard and mouse as a test scripts them for one frame.
class ScriptedInput : public CameraInput {
public:
    // A key or button counts as down while its code is in the set. In `move`, z is the wheel, as
    // the zoom test uses it.
    bool isKeyDown(u32 code) const override { return keys.count(code) != 0; }
    bool isMouseDown(u32 button) const override { return buttons.count(button) != 0; }
    math::Vector3 getMouseMove() const override { return move; }

    std::set<u32> keys;
    std::set<u32> buttons;
    math::Vector3 move;
};

// The tests end each object's life with release(), never delete.
template <class T>
T* make()
{
    return new T;
}

void expectNear(const math::Vector3& actual, const math::Vector3& expected, f32 tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// makeCurrent(0, 0) takes slot 0 from the camera already there, setting that camera's viewIndex to
// -1. release() empties any slot the camera still holds.
TEST(CameraSlots, MakeCurrentMovesSlotZeroAndTheDestructorEmptiesIt)
{
    Camera* first = make<Camera>();
    Camera* second = make<Camera>();
    first->makeCurrent(0, 0);
    EXPECT_EQ(first->viewIndex, 0);
    second->makeCurrent(0, 0);
    EXPECT_EQ(first->viewIndex, -1);
    EXPECT_EQ(second->viewIndex, 0);
    EXPECT_EQ(render::getView(0).camera, second);

    second->release();
    EXPECT_EQ(render::getView(0).camera, nullptr);

    // A camera left in two slots by a caller is removed from both.
    render::getView(2).camera = first;
    render::setViewCamera(3, first);
    first->release();
    EXPECT_EQ(render::getView(2).camera, nullptr);
    EXPECT_EQ(render::getView(3).camera, nullptr);
}

TEST(CameraOrbit, ClampAndPlacement)
{
    CameraRotation* camera = make<CameraRotation>();
    camera->elevation = 2.0f;
    camera->distance = 0.5f;
    // Elevation is limited to ±kElevationLimit and the distance is raised to at least 1.
    camera->clampOrbit();
    EXPECT_FLOAT_EQ(camera->elevation, CameraRotation::kElevationLimit);
    EXPECT_FLOAT_EQ(camera->distance, 1.0f);
    camera->elevation = -3.0f;
    camera->clampOrbit();
    EXPECT_FLOAT_EQ(camera->elevation, -CameraRotation::kElevationLimit);

    camera->elevation = 0.0f;
    camera->azimuth = 3.1415927f;
    camera->distance = 200.0f;
    camera->target = math::Vector3(10.0f, 0.0f, 0.0f);
    camera->lateUpdate();
    // With elevation 0 and azimuth π, the eye sits at target + (0, 0, distance), here (10, 0,
    // 200).
    expectNear(camera->eye, math::Vector3(10.0f, 0.0f, 200.0f));
    camera->release();
}

TEST(CameraProjection, OrthographicIgnoresFovAndAspect)
{
    Camera* camera = make<Camera>();
    camera->orthographic = 1;
    camera->orthoWidth = 200.0f;
    camera->fovY = 1.0f;
    camera->aspect = 5.0f;
    camera->buildViewProjection();
    // _11 is 2 / orthoWidth = 0.01. _22 does not use fovY or aspect, which would give 2 / (200 /
    // 5) instead.
    EXPECT_FLOAT_EQ(camera->projection._11, 2.0f / 200.0f);
    EXPECT_FLOAT_EQ(camera->projection._22, 2.0f / 720.0f);

    render::ViewParam param;
    camera->fillViewData(param);
    EXPECT_EQ(param.viewProjection, camera->view * camera->projection);
    EXPECT_EQ(param.eye, camera->eye);
    camera->release();
}

TEST(CameraProjection, AWindowWithoutHeightKeepsTheAspect)
{
    EngineInitParams& params = engineInitParams();
    const EngineInitParams saved = params;
    params.renderWindow = 0;
    params.backBufferWidth = 640;
    params.backBufferHeight = 0;
    Camera* camera = make<Camera>();
    camera->setAspectFromWindow();
    // With a height of 0 the aspect is not computed, and the camera's existing 16:9 value stays.
    EXPECT_FLOAT_EQ(camera->aspect, 1.7777778f);
    camera->buildViewProjection();
    EXPECT_TRUE(std::isfinite(camera->projection._11));

    params.backBufferHeight = 320;
    camera->setAspectFromWindow();
    // 640 / 320 = 2 once the height is known.
    EXPECT_FLOAT_EQ(camera->aspect, 2.0f);
    params = saved;
    camera->release();
}

class FreeCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the global input at the member, then clears the member after the first placement.
        // Each test therefore starts at distance 500 on +z with no keys, buttons or motion.
        setCameraInput(&input);
        camera = make<CameraFree>();
        camera->target = math::Vector3(0.0f, 0.0f, 0.0f);
        camera->elevation = 0.0f;
        camera->azimuth = 3.1415927f;
        camera->distance = 500.0f;
        camera->lateUpdate();
        input = ScriptedInput();
    }
    void TearDown() override
    {
        // Both globals refer to objects this fixture or its tests own, so they are cleared before
        // the camera goes.
        setCameraInput(nullptr);
        render::setCurrentLocater(nullptr);
        camera->release();
    }

    ScriptedInput input;
    CameraFree* camera = nullptr;
};

TEST_F(FreeCamera, WheelAndAltRightDragZoom)
{
    input.move = math::Vector3(0.0f, 0.0f, 120.0f);
    camera->lateUpdate();
    EXPECT_FLOAT_EQ(camera->distance, 410.0f);

    input.keys = {CameraFree::kKeyRightAlt};
    input.buttons = {1};
    input.move = math::Vector3(0.0f, 20.0f, 120.0f);  // the wheel is ignored while dragging
    camera->lateUpdate();
    // Right Alt with button 1 subtracts move.y × distance × 0.005 = 20 × 410 × 0.005 = 41, giving
    // 369. The wheel's 120 has no effect.
    EXPECT_FLOAT_EQ(camera->distance, 410.0f - 20.0f * 410.0f * 0.005f);
    expectNear(camera->eye, math::Vector3(0.0f, 0.0f, camera->distance));
}

TEST_F(FreeCamera, AltMiddleDragPansAlongTheViewPlane)
{
    input.keys = {CameraFree::kKeyLeftAlt};
    input.buttons = {2};
    input.move = math::Vector3(10.0f, 0.0f, 0.0f);
    camera->lateUpdate();
    // Looking down -z from +z: screen right is world +x; dragging right moves
    // the target left by 0.002 x distance x 10.
    expectNear(camera->target, math::Vector3(-10.0f, 0.0f, 0.0f));
    expectNear(camera->eye, math::Vector3(-10.0f, 0.0f, 500.0f));
}

TEST_F(FreeCamera, AltLeftDragRotatesAndNoAltDoesNothing)
{
    input.buttons = {0};
    input.move = math::Vector3(10.0f, 20.0f, 0.0f);
    camera->lateUpdate();
    // Without Alt a left drag changes nothing.
    EXPECT_FLOAT_EQ(camera->elevation, 0.0f);
    input.keys = {CameraFree::kKeyLeftAlt};
    camera->lateUpdate();
    // With Alt, elevation gains move.y × 0.005 = 0.1 and azimuth loses move.x × 0.005 = 0.05.
    EXPECT_FLOAT_EQ(camera->elevation, 0.1f);
    EXPECT_FLOAT_EQ(camera->azimuth, 3.1415927f - 0.05f);
}

TEST_F(FreeCamera, FocusMovesTowardsTheCurrentLocaterUntilSettled)
{
    auto* locater = new Locater;
    locater->setPos(math::Vector3(100.0f, 0.0f, 0.0f));
    locater->cullingRadius = 10.0f;
    render::setCurrentLocater(locater);

    input.keys = {CameraFree::kKeyF};
    input.buttons = {0};
    input.move = math::Vector3(50.0f, 50.0f, 0.0f);  // not read while focusing
    camera->lateUpdate();
    EXPECT_EQ(camera->focusing, 1u);
    // The first frame closes 35 percent of each gap: the target moves 0.35 × 100 = 35, and the
    // distance moves from 500 toward 80, giving 353.
    expectNear(camera->target, math::Vector3(35.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(camera->distance, 500.0f + 0.35f * (80.0f - 500.0f));
    EXPECT_FLOAT_EQ(camera->elevation, 0.0f);

    input = ScriptedInput();
    // The cap of 100 frames keeps a focus that never settles from hanging the test.
    for (int frame = 0; frame < 100 && camera->focusing; ++frame) camera->lateUpdate();
    EXPECT_EQ(camera->focusing, 0u);
    expectNear(camera->target, math::Vector3(100.0f, 0.0f, 0.0f), 1.0f);
    // It ends once the target has settled; the distance, approaching from
    // above, counts as settled while it is still a little over the width.
    EXPECT_NEAR(camera->distance, 80.0f, 5.0f);

    // Without a current Locater focusing ends at once.
    input.keys = {CameraFree::kKeyF};
    render::setCurrentLocater(nullptr);
    // F is pressed again, but with no current Locater focusing stays off.
    camera->lateUpdate();
    EXPECT_EQ(camera->focusing, 0u);
    locater->release();
}

TEST_F(FreeCamera, UnknownModeIsReportedAndTheMatricesStillUpdate)
{
    camera->mode = 7;
    camera->eye = math::Vector3(0.0f, 0.0f, 50.0f);
    diag::Capture capture;
    camera->lateUpdate();
    EXPECT_TRUE(capture.contains("フリーカメラ動作モードがおかしい"));
    // The unknown mode is reported, yet the view is still rebuilt from an eye at z 50, giving a
    // translation of −50.
    EXPECT_FLOAT_EQ(camera->view._43, -50.0f);
}

}  // namespace
