// The game camera: follow easing per frame time, the automatic distance over
// its targets, pad steering, the shake, and the mission scripts' camera
// functions with the view they bind.
#include "GameZo.h"
#include "TaskCameraGame.h"
#include "TaskCharacter.h"
#include "dinputFake.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeEngine.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeTask.h"
#include "qeView.h"
#include "scriptDriverFixture.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qe::f32;
using qe::math::Vector3;

constexpr f32 kInfinity = std::numeric_limits<f32>::infinity();

// A camera stepped by hand at a game time scale; no task system needed.
class CameraGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        qe::diag::setHeadlessConfirmAnswer(false);
        camera_ = new TaskCameraGame();
    }
    void TearDown() override
    {
        for (qe::task::Locater* target : owned_) target->release();
        camera_->release();
    }

    // A target at the position with the culling radius; the test keeps it.
    qe::task::Locater* target(const Vector3& pos, f32 cullingRadius)
    {
        auto* locater = new qe::task::Locater();
        locater->setPos(pos);
        locater->cullingRadius = cullingRadius;
        owned_.push_back(locater);
        return locater;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) camera_->lateUpdate();
    }

    // The view-space frustum the automatic distance measures with.
    qe::render::Frustum viewFrustum() const
    {
        qe::math::Matrix inverse;
        d3dx::D3DXMatrixInverse(&inverse, nullptr, &camera_->projection);
        return qe::render::Frustum(inverse);
    }

    qe::system::GameZo game_;
    TaskCameraGame* camera_ = nullptr;
    std::vector<qe::task::Locater*> owned_;
    qe::diag::Capture capture_;
};

// One late update moves the look-at point by 1 - (1 - r)^s of the way to the goal, where r is the
// rate per 1/60 s frame (0.3 on X and Z, 0.075 on Y) and s is the time scale. For example, s = 2
// gives 1 - 0.7^2 = 0.51 on X and Z and 1 - 0.925^2 = 0.144375 on Y, the same as two 60 Hz frames.
TEST_F(CameraGame, TheLookAtPointEasesTowardTheGoalByThePerFrameFractionsAtEveryFrameTime)
{
    struct Case {
        f32 timeScale;  // frames of 1/60 s in one step
        f32 fractionXZ;
        f32 fractionY;
    };
    const Case cases[] = {
        {1.0f, 0.3f, 0.075f},
        {2.0f, 0.51f, 0.144375f},  // 30 frames per second: two frames of 60 in one
        {0.5f, 1.0f - std::sqrt(0.7f), 1.0f - std::sqrt(0.925f)},
        {4.0f, 1.0f - 0.7f * 0.7f * 0.7f * 0.7f, 1.0f - std::pow(0.925f, 4.0f)},
        {0.0f, 0.0f, 0.0f},  // a stopped clock moves nothing
    };
    // The look-at point is reset to the origin in each case, so every case measures exactly one
    // step from (0, 0, 0) toward (100, 100, -100).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeScale);
        game_.timeScale = c.timeScale;
        camera_->target = Vector3(0.0f, 0.0f, 0.0f);
        camera_->followGoal = Vector3(100.0f, 100.0f, -100.0f);
        camera_->lateUpdate();
        EXPECT_NEAR(camera_->target.x, 100.0f * c.fractionXZ, 1e-3f);
        EXPECT_NEAR(camera_->target.z, -100.0f * c.fractionXZ, 1e-3f);
        EXPECT_NEAR(camera_->target.y, 100.0f * c.fractionY, 1e-3f);
    }
}

// With a time scale of 0.5, a rate of 1.5 would take a fractional power of a negative base. The
// expectations show the rates acting as if clamped to 0..1: 1.5 lands exactly on the goal and -1
// leaves Y at 0.
TEST_F(CameraGame, RatesOutsideZeroToOneNeverMakeTheLookAtPointNaN)
{
    camera_->followGoal = Vector3(100.0f, 100.0f, 100.0f);
    camera_->followRate = 1.5f;  // (1 - 1.5)^0.5 would be NaN
    camera_->followRateY = -1.0f;
    game_.timeScale = 0.5f;
    camera_->lateUpdate();
    EXPECT_EQ(camera_->target.x, 100.0f);
    EXPECT_EQ(camera_->target.y, 0.0f);
}

// With no targets the distance eases from the default 1000 toward the minimum 1200 by 0.06 of the
// gap per frame. One frame gives 1000 + 200 * 0.06 = 1012. At time scale 2 the step becomes 1 -
// 0.94^2 = 0.1164 of the remaining gap.
TEST_F(CameraGame, WithoutTargetsTheDistanceEasesToTheMinimumAtTheZoomInSpeed)
{
    camera_->autoDistance = 1;
    frames(1);
    EXPECT_NEAR(camera_->distance, 1000.0f + 200.0f * 0.06f, 1e-3f);
    game_.timeScale = 2.0f;
    const f32 before = camera_->distance;
    frames(1);
    EXPECT_NEAR(camera_->distance, before + (1200.0f - before) * (1.0f - 0.94f * 0.94f), 1e-3f);
    // Switched off, it stays.
    camera_->autoDistance = 0;
    const f32 held = camera_->distance;
    frames(3);
    EXPECT_EQ(camera_->distance, held);
}

// Each case starts from its own distance with one target of culling radius 100. It then runs 600
// frames while recording the lowest and highest distance seen, so an overshoot past either bound
// is caught as well as the final value.
TEST_F(CameraGame, TheDistanceSettlesWhereTheTargetFitsTheFrustumWithinItsBounds)
{
    struct Case {
        const char* what;
        Vector3 pos;
        f32 start;
        f32 expected;  // 0: between the bounds, with the target on the frustum's edge
    };
    const Case cases[] = {
        {"inside with room to spare: zooms in to the minimum", {0.0f, 0.0f, 0.0f}, 2000.0f, 1200.0f},
        {"far outside: backs off to the maximum", {6000.0f, 0.0f, 0.0f}, 1300.0f, 2400.0f},
        {"between: just inside", {1200.0f, 0.0f, 0.0f}, 1300.0f, 0.0f},
        {"between, beyond the look-at point: just inside", {0.0f, 0.0f, -700.0f}, 2300.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing first keeps a target from an earlier case out of the measurement. The previous
        // Locater is still released by TearDown through owned_.
        camera_->clearTargets();
        camera_->autoDistance = 1;
        camera_->distance = c.start;
        qe::task::Locater* task = target(c.pos, 100.0f);
        ASSERT_TRUE(camera_->addTarget(task));
        f32 lowest = c.start;
        f32 highest = c.start;
        for (int i = 0; i < 600; ++i) {
            frames(1);
            lowest = std::fmin(lowest, camera_->distance);
            highest = std::fmax(highest, camera_->distance);
        }
        // The distance may only pass between its start and the 1200..2400 bounds, never beyond
        // them, whichever way it eases.
        EXPECT_GE(lowest, std::fmin(c.start, 1200.0f) - 1e-3f);
        EXPECT_LE(highest, std::fmax(c.start, 2400.0f) + 1e-3f);
        // Cases with a non-zero expectation end pinned at a bound. The rest must stop strictly
        // between the bounds, with the target on the frustum edge.
        if (c.expected != 0.0f) {
            EXPECT_NEAR(camera_->distance, c.expected, 0.5f);
            continue;
        }
        EXPECT_GT(camera_->distance, 1200.0f);
        EXPECT_LT(camera_->distance, 2400.0f);
        // The grown sphere (margin 150) touches a side plane and stays inside all of them.
        EXPECT_NEAR(camera_->requiredTargetOffset(*task, viewFrustum(), -kInfinity), 0.0f, 0.5f);
        qe::math::Matrix inverse;
        // Inverting view * projection gives the frustum in world space, so testSphere can take the
        // target's world position directly.
        const qe::math::Matrix viewProjection = camera_->view * camera_->projection;
        d3dx::D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
        const qe::render::Frustum world(inverse);
        // A negative radius asks for the whole sphere inside every plane.
        EXPECT_TRUE(world.testSphere(c.pos, -149.0f, 0));
        // The sphere fits at radius 149 but not at 152, which puts the fitted radius at about 150
        // for a target whose culling radius is 100.
        EXPECT_FALSE(world.testSphere(c.pos, -152.0f, 0));
    }
}

TEST_F(CameraGame, AnOrthographicCameraIsNotBackedOffForItsTargets)
{
    // Its side planes run along the view axis: no distance widens them, and
    // their slope would divide by zero.
    camera_->orthographic = 1;
    camera_->autoDistance = 1;
    camera_->distance = 2000.0f;
    // Four targets lie 3000 out along +X, -X, +Z and -Z, far outside any perspective fit, to push
    // the orthographic path as hard as a perspective one would be.
    for (const Vector3& pos : {Vector3(3000.0f, 0.0f, 0.0f), Vector3(-3000.0f, 0.0f, 0.0f),
                               Vector3(0.0f, 0.0f, 3000.0f), Vector3(0.0f, 0.0f, -3000.0f)}) {
        camera_->addTarget(target(pos, 50.0f));
    }
    frames(3);
    EXPECT_TRUE(std::isfinite(camera_->distance));
    // No backing off happens: the distance still falls from 2000, as it does when it eases toward
    // the minimum, instead of being pushed out or becoming infinite.
    EXPECT_LT(camera_->distance, 2000.0f);
    // The translation row of the view matrix is summed so that a NaN or infinity in any of its
    // three entries fails the check.
    EXPECT_TRUE(std::isfinite(camera_->view._41 + camera_->view._42 + camera_->view._43));
}

TEST_F(CameraGame, TargetsAreAddedOnceAndDroppedWhenKilledOrDestroyed)
{
    qe::task::Locater* killed = target(Vector3(0.0f, 0.0f, 0.0f), 50.0f);
    // This one is not made through target(), so owned_ never holds it. The test frees it itself
    // before the next frame.
    auto* destroyed = new qe::task::Locater();
    qe::task::Locater* staying = target(Vector3(0.0f, 0.0f, 0.0f), 50.0f);
    EXPECT_TRUE(camera_->addTarget(killed));
    // The same target a second time and a null pointer are both refused with false and leave the
    // count unchanged.
    EXPECT_FALSE(camera_->addTarget(killed));
    EXPECT_FALSE(camera_->addTarget(nullptr));
    EXPECT_TRUE(camera_->addTarget(destroyed));
    EXPECT_TRUE(camera_->addTarget(staying));
    ASSERT_EQ(3u, camera_->getTargetCount());

    // Killed and freed in the middle of a frame: the next late update drops
    // both before it measures anything (the auto distance is off: the list
    // is kept clean all the same).
    killed->kill();
    destroyed->release();
    frames(1);
    ASSERT_EQ(1u, camera_->getTargetCount());
    // An index past the end of the target list answers nullptr instead of failing.
    EXPECT_EQ(staying, camera_->getTarget(0));
    EXPECT_EQ(nullptr, camera_->getTarget(1));
}

TEST_F(CameraGame, TheShakeRunsForItsDurationAlongWorldYOnly)
{
    // The shake values give a duration of 1, a range of 20 and a frequency of 7.5, as the checks
    // after setCameraShakeRange show.
    const f32 values[4] = {1.0f, 20.0f, 7.5f, 0.0f};
    // Before setGameCamera the game system has no camera to shake, so the first shakeCamera call
    // leaves the timer at -1, its idle value.
    EXPECT_FALSE(game_.isCameraShaking());  // no game camera in the game system yet
    game_.shakeCamera(values);
    EXPECT_EQ(-1.0f, camera_->shakeTimer);
    game_.setGameCamera(camera_);
    game_.shakeCamera(values);
    EXPECT_TRUE(game_.isCameraShaking());
    EXPECT_EQ(0.0f, camera_->shakeTimer);

    f32 largest = 0.0f;
    int shakingFrames = 0;
    // The cap of 100 frames turns a shake that never stops into a failure instead of a hang.
    while (game_.isCameraShaking() && shakingFrames < 100) {
        camera_->update();
        ++shakingFrames;
        EXPECT_EQ(0.0f, camera_->shakeOffset.x);
        EXPECT_EQ(0.0f, camera_->shakeOffset.z);
        // With a range of 20 the vertical offset never exceeds 10 either way, half the range.
        EXPECT_LE(std::fabs(camera_->shakeOffset.y), 10.0f);
        largest = std::fmax(largest, std::fabs(camera_->shakeOffset.y));
    }
    // The timer goes from 0 to the 1 s duration at 1/60 s per update, which is about 61 updates
    // counting both ends.
    EXPECT_NEAR(shakingFrames, 61, 1);  // timer 0 .. 1 at 1/60 s
    EXPECT_GT(largest, 1.0f);
    // One more update after the shake ends zeroes the offset and returns the timer to -1.
    camera_->update();
    EXPECT_EQ(Vector3(0.0f, 0.0f, 0.0f), camera_->shakeOffset);
    EXPECT_EQ(-1.0f, camera_->shakeTimer);

    // The range alone changes; a stop ends it at once.
    game_.shakeCamera(values);
    camera_->update();
    game_.setCameraShakeRange(4.0f);
    EXPECT_EQ(4.0f, camera_->shakeRange);
    EXPECT_EQ(1.0f, camera_->shakeDuration);
    EXPECT_EQ(7.5f, camera_->shakeFrequency);
    EXPECT_TRUE(game_.isCameraShaking());
    game_.stopCameraShake();
    EXPECT_FALSE(game_.isCameraShaking());
    EXPECT_EQ(-1.0f, camera_->shakeTimer);
}

TEST_F(CameraGame, TheShakeMovesEyeAndLookAtInTheViewMatrixOnly)
{
    // One late update first builds a view from the settled state. That view is the reference for
    // the shaken one.
    frames(1);
    const qe::math::Matrix still = camera_->view;
    camera_->shakeOffset = Vector3(0.0f, 8.0f, 0.0f);
    camera_->buildViewProjection();
    qe::math::Matrix moved;
    // The inverse of a D3DX view matrix holds the eye position in its fourth row (_41.._43) and
    // the view axes in its first three rows, so those entries can be compared directly.
    d3dx::D3DXMatrixInverse(&moved, nullptr, &camera_->view);
    qe::math::Matrix before;
    d3dx::D3DXMatrixInverse(&before, nullptr, &still);
    // The eye moved up by the offset; the direction it looks in did not.
    EXPECT_NEAR(moved._42 - before._42, 8.0f, 1e-3f);
    EXPECT_NEAR(moved._41, before._41, 1e-3f);
    // _33 is the Z component of the direction the eye looks along. Keeping it equal shows the
    // look-at point moved up by the same 8 as the eye.
    EXPECT_NEAR(moved._33, before._33, 1e-5f);
}

TEST(FrustumPlanes, APlaneIndexAboveFiveIsAFailedCheck)
{
    // Set so that the failed check for the out-of-range index is recorded in the capture without
    // waiting for a confirmation answer.
    qe::diag::setHeadlessConfirmAnswer(false);
    qe::diag::Capture capture;
    const qe::render::Frustum frustum;
    EXPECT_EQ(-1.0f, frustum.getPlaneNormal(2).x);
    EXPECT_EQ(1.0f, frustum.getPlaneNormal(5).y);
    // Index 6 is past the six planes. It answers the first plane's normal and records exactly one
    // failed check.
    EXPECT_EQ(frustum.normals[0], frustum.getPlaneNormal(6));
    EXPECT_EQ(std::vector<std::string>{"インデックス範囲外"}, capture.failedChecks());
}

// The second stick and the POV on keyboard keys, fed through the input layer.
class CameraPad : public CameraGame {
protected:
    // The fake DirectInput layer is reset and given a 640x480 window, which serves as both the
    // frame and render window for input::init. Three keys are then bound on pad 0: one for the
    // second stick's X axis and two for the POV's up and down directions.
    void SetUp() override
    {
        CameraGame::SetUp();
        dinput::fake::reset();
        window_ = dinput::fake::addWindow(640, 480);
        qe::EngineInitParams params = {};
        params.frameWindow = window_;
        params.renderWindow = window_;
        ASSERT_TRUE(qe::input::init(&params));
        bindKey(qe::system::GamePad::kFirstStickControl + 2, dinput::DIK_RIGHT);  // stick 1, x
        bindKey(qe::system::GamePad::kFirstPovControl + 0, dinput::DIK_UP);
        bindKey(qe::system::GamePad::kFirstPovControl + 2, dinput::DIK_DOWN);
    }
    // Input is shut down and the fake reset before the base fixture releases the camera, the
    // reverse of SetUp's order.
    void TearDown() override
    {
        qe::input::term();
        dinput::fake::reset();
        CameraGame::TearDown();
    }
    void bindKey(int control, qe::s32 key)
    {
        qe::system::GamePad::Binding binding;
        binding.kind = qe::system::GamePad::KeyboardKey;
        binding.index = key;
        pad_.setBinding(0, control, binding);
    }
    // The key state only reaches the pad after input::update, so each press is followed by one
    // input update before the next camera frame reads it.
    void press(qe::s32 key, bool down)
    {
        dinput::feedKey(key, down);
        qe::input::update();
    }

    qe::system::GamePad pad_;
    dinput::HWND window_ = 0;
};

// At time scale 2 the stick turns the azimuth by 0.1 per frame, 0.2 per step. The POV scales the
// distance by 0.95 (up) or 1.05 (down) per frame, squared per step. While pad control is on, the
// automatic distance leaves the value at 1000.
TEST_F(CameraPad, UnderPadControlTheStickTurnsThePovZoomsAndTheAutomaticDistanceWaits)
{
    camera_->padControl = 1;
    camera_->autoDistance = 1;
    game_.timeScale = 2.0f;
    press(dinput::DIK_RIGHT, true);
    const f32 azimuth = camera_->azimuth;
    frames(1);
    EXPECT_NEAR(camera_->azimuth, azimuth - 0.1f * 2.0f, 1e-5f);
    EXPECT_EQ(1000.0f, camera_->distance);  // no automatic distance
    press(dinput::DIK_RIGHT, false);

    press(dinput::DIK_UP, true);
    frames(1);
    // For example, 1000 * 0.95^2 = 902.5 after one step holding up.
    EXPECT_NEAR(camera_->distance, 1000.0f * 0.95f * 0.95f, 1e-2f);
    press(dinput::DIK_UP, false);
    press(dinput::DIK_DOWN, true);
    frames(1);
    EXPECT_NEAR(camera_->distance, 1000.0f * 0.95f * 0.95f * 1.05f * 1.05f, 1e-2f);
    press(dinput::DIK_DOWN, false);

    // Without pad control the keys do nothing.
    camera_->padControl = 0;
    camera_->autoDistance = 0;
    press(dinput::DIK_RIGHT, true);
    const f32 still = camera_->azimuth;
    frames(1);
    EXPECT_EQ(still, camera_->azimuth);
}

// ---------------------------------------------------------------- the mission scripts' functions

class CameraGlobals : public ScriptDriverFixture {
protected:
    // The script system is started and the mission functions are registered into its VM before any
    // run. The capture is cleared last so that diagnostics raised during setup never count against
    // a test.
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();
    }
    void TearDown() override
    {
        // Tasks are cleared while the script system from the base fixture is still up. Its
        // teardown runs last.
        tasks_.clearAll();
        ScriptDriverFixture::TearDown();
    }

    // The returned text is the script's error message, or empty when the source ran without one.
    static std::string run(const std::string& source) { return runScriptSource(source); }
    static bool truth(const std::string& expression)
    {
        // The expression is true only if the wrapping script ran without an error and set ::result
        // to 1. A script error therefore also reads as false.
        return run("::result <- (" + expression + ") ? 1 : 0;").empty() && globalInt("result") == 1;
    }

    TaskCameraGame* camera() const { return game_.getGameCamera(); }

    qe::system::Task tasks_;
    qe::system::GameZo game_;
};

TEST_F(CameraGlobals, WithoutAGameCameraEveryFunctionDoesNothingOrAnswersFalse)
{
    // With no game camera every setter still returns without a script error, including
    // AddAutoAdjustTarget with a null character.
    EXPECT_EQ("", run("SetCameraRotX(0.5, 1.0); SetCameraRotY(0.5, 1.0); SetCameraDist(10.0, 1.0);"
                      "SetCameraFar(100.0, 1.0); SetEnableAutoCameraAdjust(true); SetAutoCameraDist(1.0, 2.0);"
                      "stopShakingCamera(); setCameraShakingRange(3.0); AddAutoAdjustTarget(NullChara());"
                      "SetCameraOffset(Vec3(0.0, 1.0, 0.0), 0.5);"));
    EXPECT_FALSE(truth("ShakeCamera(1.0, 20.0, 1.0, false)"));
    EXPECT_FALSE(truth("IsShakingCamera()"));
    EXPECT_FALSE(truth("IsEnableAutoCameraAdjust()"));
    EXPECT_FALSE(truth("SetEnableCameraOrtho(true)"));  // no current camera
    EXPECT_EQ(nullptr, camera());
}

TEST_F(CameraGlobals, PushTaskGameCameraMakesOneCameraAndBindsItToViewZero)
{
    auto* free = new qe::task::CameraFree();
    tasks_.push(free, 7);
    game_.setFreeCamera(free);
    qe::render::setViewCamera(0, free);

    EXPECT_TRUE(truth("PushTaskGameCamera()"));
    TaskCameraGame* made = camera();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(1u, tasks_.countTasks(0));
    EXPECT_EQ(made, qe::render::getView(0).camera);
    EXPECT_EQ(made, qe::render::getCurrentCamera());
    EXPECT_EQ(0, made->viewIndex);
    EXPECT_EQ(-1, free->viewIndex);
    // A new game camera starts with an elevation of 1 and a distance of 1000. The failure test
    // further down relies on the same defaults.
    EXPECT_EQ(1.0f, made->elevation);
    EXPECT_EQ(1000.0f, made->distance);

    // Back to the free camera and again: the same game camera is bound once more.
    EXPECT_TRUE(truth("PushTaskFreeCamera()"));
    EXPECT_EQ(free, qe::render::getView(0).camera);
    EXPECT_EQ(-1, made->viewIndex);
    EXPECT_EQ(1u, tasks_.countTasks(0));  // no free camera was added
    EXPECT_TRUE(truth("PushTaskGameCamera()"));
    EXPECT_EQ(made, camera());
    EXPECT_EQ(made, qe::render::getView(0).camera);
    EXPECT_EQ(1u, tasks_.countTasks(0));
    EXPECT_TRUE(capture_.failedChecks().empty());

    // Killed and removed, the game system forgets it and the view is empty.
    made->kill();
    // Two task updates after the kill, then the game system's late update, are what this sequence
    // needs before the camera is gone from both the game system and view 0.
    tasks_.update();
    tasks_.update();
    game_.lateUpdate();
    EXPECT_EQ(nullptr, camera());
    EXPECT_EQ(nullptr, qe::render::getView(0).camera);
}

TEST_F(CameraGlobals, ACameraInTheTaskLinesThatIsNotTheGameSystemsIsAFailedCheckAndUsed)
{
    auto* stray = new TaskCameraGame();
    tasks_.push(stray, 3);
    EXPECT_TRUE(truth("PushTaskGameCamera()"));
    EXPECT_EQ(std::vector<std::string>{"タスクラインのカメラと、ゲームシステムのカメラが異なる"},
              capture_.failedChecks());
    EXPECT_EQ(stray, qe::render::getView(0).camera);
    EXPECT_EQ(nullptr, camera());
    EXPECT_EQ(0u, tasks_.countTasks(0));
}

TEST_F(CameraGlobals, PushTaskFreeCameraMakesOneWhenNoneExists)
{
    EXPECT_TRUE(truth("PushTaskFreeCamera()"));
    qe::task::CameraFree* free = game_.getFreeCamera();
    ASSERT_NE(nullptr, free);
    EXPECT_EQ(free, tasks_.findTaskOfType<qe::task::CameraFree>());
    EXPECT_EQ(free, qe::render::getView(0).camera);
    // A free camera made by the script function has a near plane of 10. A second call finds it and
    // adds none.
    EXPECT_EQ(10.0f, free->nearZ);
    EXPECT_TRUE(truth("PushTaskFreeCamera()"));
    EXPECT_EQ(1u, tasks_.countTasks(0));
}

TEST_F(CameraGlobals, SettersBlendTowardTheirTargetsAndPadControlHoldsOnlyTheTurns)
{
    ASSERT_TRUE(truth("PushTaskGameCamera()"));
    TaskCameraGame& c = *camera();
    EXPECT_EQ("", run("SetCameraRotX(0.5, 1.0); SetCameraRotY(1.0, 0.5); SetCameraDist(2000.0, 0.25);"
                      "SetCameraFar(10000.0, 0.5); SetAutoCameraDist(500.0, 900.0); SetEnableAutoCameraAdjust(true);"));
    EXPECT_FLOAT_EQ(0.5f, c.elevation);
    // Each setter blends from the current value by its second argument. The azimuth goes from pi
    // halfway toward 1. The distance goes 1000 + (2000 - 1000) * 0.25 = 1250. The far plane goes
    // 50000 + (10000 - 50000) * 0.5 = 30000.
    EXPECT_FLOAT_EQ(3.1415927f + (1.0f - 3.1415927f) * 0.5f, c.azimuth);
    EXPECT_FLOAT_EQ(1250.0f, c.distance);
    EXPECT_FLOAT_EQ(30000.0f, c.farZ);
    EXPECT_EQ(500.0f, c.minDistance);
    EXPECT_EQ(900.0f, c.maxDistance);
    EXPECT_TRUE(truth("IsEnableAutoCameraAdjust()"));

    // Under pad control, elevation, azimuth and distance keep their values against the setters,
    // while the far plane still follows at full blend to 20000.
    c.padControl = 1;
    EXPECT_EQ("", run("SetCameraRotX(0.0, 1.0); SetCameraRotY(0.0, 1.0); SetCameraDist(100.0, 1.0);"
                      "SetCameraFar(20000.0, 1.0);"));
    EXPECT_FLOAT_EQ(0.5f, c.elevation);
    EXPECT_FLOAT_EQ(1250.0f, c.distance);
    EXPECT_FLOAT_EQ(20000.0f, c.farZ);

    // The orthographic switch on the current orbit camera.
    EXPECT_TRUE(truth("SetEnableCameraOrtho(true)"));
    // Switching to orthographic sets the elevation to 0 and moves the far plane out by 50025 past
    // the current distance of 1250.
    EXPECT_EQ(1u, c.orthographic);
    EXPECT_EQ(0.0f, c.elevation);
    EXPECT_FLOAT_EQ(1250.0f + 50025.0f, c.farZ);
    EXPECT_TRUE(truth("SetEnableCameraOrtho(false)"));
    EXPECT_EQ(0u, c.orthographic);
}

TEST_F(CameraGlobals, HostileArgumentsAreScriptErrorsAndChangeNothing)
{
    ASSERT_TRUE(truth("PushTaskGameCamera()"));
    TaskCameraGame& c = *camera();
    // 1e30 * 1e30 overflows float to infinity, and infinity minus infinity gives NaN, so the cases
    // can pass both without literals.
    ASSERT_EQ("", run("::inf <- 1e30 * 1e30; ::nan <- ::inf - ::inf;"));
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"SetCameraDist(::nan, 1.0)", "SetCameraDist: the argument is not a finite number"},
        {"SetCameraDist(-10.0, 1.0)", "SetCameraDist: a distance cannot be negative"},
        {"SetCameraDist(100.0, ::inf)", "SetCameraDist: the argument is not a finite number"},
        {"SetCameraRotX(::nan, 1.0)", "SetCameraRotX: the argument is not a finite number"},
        {"SetCameraRotY(1.0, ::nan)", "SetCameraRotY: the argument is not a finite number"},
        {"SetCameraFar(25.0, 1.0)", "SetCameraFar: the far plane must lie beyond the near plane"},
        {"SetCameraFar(-1000.0, 1.0)", "SetCameraFar: the far plane must lie beyond the near plane"},
        {"SetCameraFar(::inf, 1.0)", "SetCameraFar: the argument is not a finite number"},
        {"SetAutoCameraDist(-1.0, 2400.0)", "SetAutoCameraDist: a distance cannot be negative"},
        {"SetAutoCameraDist(1200.0, ::nan)", "SetAutoCameraDist: the argument is not a finite number"},
        {"ShakeCamera(1.0, ::nan, 1.0, false)", "ShakeCamera: the argument is not a finite number"},
        {"ShakeCamera(::inf, 20.0, 1.0, false)", "ShakeCamera: the argument is not a finite number"},
        {"setCameraShakingRange(::inf)", "setCameraShakingRange: the argument is not a finite number"},
        {"SetCameraOffset(Vec3(::nan, 0.0, 0.0), 1.0)", "SetCameraOffset: the argument is not a finite number"},
        {"SetCameraDist(\"far\", 1.0)", "Incorrect function argument"},
        {"AddAutoAdjustTarget(1)", "Incorrect function argument"},
    };
    // Each call must fail with exactly its own message, none of them may change the camera, and
    // the defaults checked below must all survive the whole list.
    for (const Case& test : cases) EXPECT_EQ(test.error, run(std::string(test.call) + ";")) << test.call;
    EXPECT_EQ(1000.0f, c.distance);
    EXPECT_EQ(1.0f, c.elevation);
    EXPECT_EQ(3.1415927f, c.azimuth);
    EXPECT_EQ(50000.0f, c.farZ);
    EXPECT_EQ(1200.0f, c.minDistance);
    EXPECT_EQ(2400.0f, c.maxDistance);
    EXPECT_EQ(20.0f, c.shakeRange);
    EXPECT_EQ(-1.0f, c.shakeTimer);
    // The camera still makes a usable view.
    c.lateUpdate();
    EXPECT_TRUE(std::isfinite(c.view._43));
}

TEST_F(CameraGlobals, ShakeFromTheScriptStartsStopsAndChangesItsRange)
{
    ASSERT_TRUE(truth("PushTaskGameCamera()"));
    // The fourth argument true shows up as shakeFlag 1. Changing the range keeps the flag, and
    // stopping ends the shake.
    EXPECT_TRUE(truth("ShakeCamera(0.5, 30.0, 4.0, true)"));
    EXPECT_TRUE(truth("IsShakingCamera()"));
    EXPECT_EQ(1u, camera()->shakeFlag);
    run("setCameraShakingRange(5.0);");
    EXPECT_EQ(5.0f, camera()->shakeRange);
    EXPECT_EQ(1u, camera()->shakeFlag);
    run("stopShakingCamera();");
    EXPECT_FALSE(truth("IsShakingCamera()"));
}

TEST_F(CameraGlobals, CharactersBecomeTargetsFromTheirScriptsAndLeaveTheListWhenTheyDie)
{
    ASSERT_TRUE(truth("PushTaskGameCamera()"));
    // This script adds its character twice in setup. The duplicate is refused, so the list ends
    // with one entry per character.
    ResScript* adding = loadScript("adding", "function setupProc(self) { AddAutoAdjustTarget(self); "
                                             "AddAutoAdjustTarget(self); }\n");
    // This script turns camera adjust on in setup and off from updateProc once ::adjust becomes
    // false, so a later script run can switch it off.
    ResScript* adjusting = loadScript("adjusting", "::adjust <- true;\n"
                                                   "function setupProc(self) { self.setCameraAdjust(true); }\n"
                                                   "function updateProc(self) { if (!::adjust) self.setCameraAdjust(false); }\n");
    auto* first = new TaskCharacter();
    auto* second = new TaskCharacter();
    first->setResource(adding);
    second->setResource(adjusting);
    tasks_.push(first, 2);
    tasks_.push(second, 2);
    tasks_.update();  // setup of both
    TaskCameraGame& c = *camera();
    ASSERT_EQ(2u, c.getTargetCount());
    EXPECT_EQ(first, c.getTarget(0));
    EXPECT_EQ(second, c.getTarget(1));
    // Adding targets turned on the automatic distance.
    EXPECT_EQ(1u, c.autoDistance);

    // The first one dies: gone from the list at the camera's next late update.
    first->kill();
    tasks_.update();
    // The killed character is dropped in the camera's late update, the same place the hand-stepped
    // kill test showed.
    tasks_.lateUpdateTasks();
    ASSERT_EQ(1u, c.getTargetCount());
    EXPECT_EQ(second, c.getTarget(0));

    // Off empties the whole list.
    ASSERT_EQ("", run("::adjust = false;"));
    tasks_.update();
    // Turning adjust off from one character empties the whole list and turns the automatic
    // distance off.
    EXPECT_EQ(0u, c.getTargetCount());
    EXPECT_EQ(0u, c.autoDistance);
    EXPECT_TRUE(capture_.failedChecks().empty());
}

}  // namespace
