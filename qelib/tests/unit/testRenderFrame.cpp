// Frame recording on the main thread and the command pump's queues: begin /
// end, the no-wait switch with two buffers, the render side's fetch, the
// special buffer and the frame-time history.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeGame.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qe;
using namespace qe::render;

namespace {

constexpr u32 kDrawBytes = 64 * 1024;

class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pump().init(2, kDrawBytes, true));
        setNoWait(1);
    }
    void TearDown() override
    {
        if (getCurrentCommandBuffer()) end();
        pump().runFlag = 0;
        pump().destroyBuffers();
        setNoWait(0);
        setViewCamera(0, nullptr);
        if (camera) camera->release();
    }

    static CommandPump& pump() { return CommandPump::instance(); }

    void bindCamera()
    {
        camera = new task::Camera;
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
    }

    b32 recordFrame()
    {
        if (!begin()) return 0;
        return end();
    }

    task::Camera* camera = nullptr;
};

// First in the file: the warning is once per run.
TEST_F(Frames, WithoutCameraTheDefaultCameraIsUsedAndTheWarningComesOnce)
{
    ASSERT_TRUE(createDefaultCamera());
    diag::Capture capture;
    ASSERT_TRUE(recordFrame());
    ASSERT_TRUE(recordFrame());
    EXPECT_EQ(capture.warnings().size(), 1u);
    EXPECT_TRUE(capture.contains("ビュー(カメラ)が設定されていません。デフォルトカメラを適用します。"));

    View* copy = pump().getBuffer(0)->viewCopy(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->camera, getDefaultCamera());
    EXPECT_EQ(copy->param.eye, math::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(copy->param.farZ, 10001.0f);
    // Orthographic 1280 x 720: x scale 2 / 1280.
    EXPECT_FLOAT_EQ(copy->param.projection._11, 2.0f / 1280.0f);
    releaseDefaultCamera();
}

TEST_F(Frames, BeginAndEndOutOfOrderAreRefused)
{
    diag::Capture capture;
    EXPECT_FALSE(end());
    EXPECT_TRUE(capture.contains("render::begin()が行われないままrender::end()が呼ばれた"));
    ASSERT_TRUE(begin());
    EXPECT_FALSE(begin());
    EXPECT_TRUE(capture.contains("render::begin()が複数回呼ばれた"));
    EXPECT_NE(getCurrentCommandBuffer(), nullptr);
    bindCamera();
    EXPECT_TRUE(end());
    EXPECT_EQ(getCurrentCommandBuffer(), nullptr);
}

TEST_F(Frames, TwoBuffersInNoWaitModeFollowTheRenderThread)
{
    bindCamera();
    CommandBuffer* first = pump().getBuffer(0);
    CommandBuffer* second = pump().getBuffer(1);
    ASSERT_TRUE(begin());
    EXPECT_EQ(getCurrentCommandBuffer(), first);  // free queue in array order
    ASSERT_TRUE(end());
    ASSERT_TRUE(begin());
    EXPECT_EQ(getCurrentCommandBuffer(), second);
    ASSERT_TRUE(end());
    EXPECT_EQ(first->drawLock, 1);

    // Frame 3 while the render thread has not moved past frame 1.
    EXPECT_FALSE(begin());
    pump().runFlag = 1;
    EXPECT_EQ(pump().fetch(), first);
    EXPECT_FALSE(begin());
    // The render thread starts frame 2: frame 1's buffer comes back.
    EXPECT_EQ(pump().fetch(), second);
    EXPECT_EQ(first->drawLock, 0);
    ASSERT_TRUE(begin());
    EXPECT_EQ(getCurrentCommandBuffer(), first);
    ASSERT_TRUE(end());
    EXPECT_EQ(second->link.load(), first);

    // Shutdown: fetch unlocks its buffer and answers null.
    pump().runFlag = 0;
    EXPECT_EQ(pump().fetch(), nullptr);
    EXPECT_EQ(second->drawLock, 0);
}

TEST_F(Frames, WaitingModeGivesUpWhenNoRenderThreadCanReturnABuffer)
{
    bindCamera();
    setNoWait(0);
    ASSERT_TRUE(recordFrame());
    ASSERT_TRUE(recordFrame());
    EXPECT_FALSE(begin());  // would otherwise spin for ever
}

TEST_F(Frames, ALockedBufferIsRefusedAndGoesBackToTheFreeQueue)
{
    bindCamera();
    CommandBuffer* first = pump().getBuffer(0);
    first->drawLock = 1;
    diag::Capture capture;
    EXPECT_FALSE(begin());
    EXPECT_TRUE(capture.contains("描画ロックされているコマンドが取得されました!"));
    EXPECT_EQ(getCurrentCommandBuffer(), nullptr);
    EXPECT_EQ(pump().getFreeCount(), 2);
    // Not wedged: the next frame records into the other buffer.
    ASSERT_TRUE(begin());
    EXPECT_EQ(getCurrentCommandBuffer(), pump().getBuffer(1));
    EXPECT_TRUE(end());
    first->drawLock = 0;
}

TEST_F(Frames, ResetOnBeginDropsTheLastFramesRecords)
{
    bindCamera();
    ASSERT_TRUE(begin());
    requestLine3D(math::Vector3(), math::Vector3(1.0f, 0.0f, 0.0f), Color(255, 0, 0, 255), 0);
    CommandBuffer* buffer = getCurrentCommandBuffer();
    EXPECT_EQ(buffer->primitives().size(), 1u);
    ASSERT_TRUE(end());
    ASSERT_TRUE(recordFrame());
    pump().runFlag = 1;
    pump().fetch();
    pump().fetch();
    ASSERT_TRUE(begin());
    EXPECT_EQ(getCurrentCommandBuffer(), buffer);
    EXPECT_TRUE(buffer->primitives().empty());
    EXPECT_EQ(buffer->memoryUsed(), 0u);
}

// Shaders on the render thread read the game clock of the frame last
// submitted, never the game system itself.
TEST_F(Frames, EndPublishesTheGameClockOfTheSubmittedFrame)
{
    bindCamera();
    system::Game game;
    game.totalNanoseconds = 2500000000ull;
    ASSERT_TRUE(begin());
    game.totalNanoseconds = 3000000000ull;  // an update during recording counts
    ASSERT_TRUE(end());
    EXPECT_EQ(getGameClock(), 3000000000ull);
    game.totalNanoseconds = 4000000000ull;  // the next frame's update
    EXPECT_EQ(getGameClock(), 3000000000ull);
}

TEST(CommandPumpInit, FewerThanTwoBuffersAreRefused)
{
    CommandPump pump;
    for (u32 count : {0u, 1u}) {
        diag::Capture capture;
        EXPECT_FALSE(pump.init(count, 1024, true));
        EXPECT_TRUE(capture.contains("コマンドバッファの生成数が下限(2)を下回っています。"));
        EXPECT_EQ(pump.getFreeCount(), 0);
        EXPECT_EQ(pump.getBuffer(0), nullptr);
    }
    ASSERT_TRUE(pump.init(2, 1024, true));
    EXPECT_EQ(pump.getFreeCount(), 2);
    EXPECT_EQ(pump.acquire(), pump.getBuffer(0));
    EXPECT_EQ(pump.acquire(), pump.getBuffer(1));
    EXPECT_EQ(pump.acquire(), nullptr);
}

TEST(CommandPumpInit, FetchBeforeInitIsReported)
{
    CommandPump pump;
    diag::Capture capture;
    EXPECT_EQ(pump.fetch(), nullptr);
    EXPECT_TRUE(capture.contains("未初期化でコマンド取得が呼ばれました"));
}

TEST(CommandPumpHistory, AverageOfTheLastTwentyFrames)
{
    CommandPump pump;
    EXPECT_FLOAT_EQ(pump.getHistory(19), 1.0f / 30.0f);
    const f32 average = pump.pushFrameTime(0.05f);
    EXPECT_NEAR(average, (0.05f + 19.0f / 30.0f) / 20.0f, 1e-7f);
    EXPECT_FLOAT_EQ(pump.getHistory(0), 0.05f);
    EXPECT_FLOAT_EQ(pump.getHistory(1), 1.0f / 30.0f);
}

class LoadingScreen : public TinyRenderCallback {
public:
    void render(CommandBuffer* buffer, f32 frameTime) override
    {
        ++calls;
        lastTime = frameTime;
        printString2D(10, 20, Color(255, 255, 255, 255), buffer, "%s", "loading");
    }
    int calls = 0;
    f32 lastTime = 0.0f;
};

TEST_F(Frames, SpecialDrawReturnsTheLoadingScreenBufferAndLeavesSubmittedOnesLocked)
{
    ASSERT_TRUE(createDefaultCamera());
    bindCamera();
    ASSERT_TRUE(recordFrame());
    LoadingScreen screen;
    setTinyRenderCallback(&screen);
    setEnableTinyRender(1);
    pump().runFlag = 1;
    CommandBuffer* special = pump().fetch();
    EXPECT_EQ(special, pump().getSpecial());
    EXPECT_EQ(screen.calls, 1);
    EXPECT_FLOAT_EQ(screen.lastTime, pump().getHistory(0));
    EXPECT_EQ(special->drawLock, 1);
    EXPECT_EQ(special->primitives().size(), 1u);
    ASSERT_NE(special->viewCopy(0), nullptr);
    EXPECT_EQ(special->viewCopy(0)->camera, getDefaultCamera());
    EXPECT_EQ(pump().getBuffer(0)->drawLock, 1);  // submitted, not drawn

    setEnableTinyRender(0);
    setTinyRenderCallback(nullptr);
    EXPECT_EQ(pump().fetch(), pump().getBuffer(0));
    special->drawLock = 0;
    special->reset();
    releaseDefaultCamera();
}


// The main thread switches the loading screen off while the render thread
// fetches: the callback the render thread checked is the one it calls. The
// render side fetches a million times once the callback was first called,
// and on until it was called many times, so the two loops overlap however
// the threads are scheduled.
TEST_F(Frames, SpecialDrawSurvivesTheCallbackBeingClearedDuringFetch)
{
    constexpr int WantedFetches = 1000000;
    constexpr int WantedCalls = 2000;
    constexpr auto TimeCap = std::chrono::seconds(60);
    ASSERT_TRUE(createDefaultCamera());
    bindCamera();
    ASSERT_TRUE(recordFrame());
    class Quiet : public TinyRenderCallback {
    public:
        void render(CommandBuffer*, f32) override { calls.fetch_add(1, std::memory_order_relaxed); }
        std::atomic<int> calls{0};
    } screen;
    pump().waitForNewer = 0;
    pump().runFlag = 1;
    setEnableTinyRender(1);
    std::atomic<bool> done{false};
    std::thread renderThread([&] {
        const auto cap = std::chrono::steady_clock::now() + TimeCap;
        int fetches = 0;  // counted from the first call: the toggling has begun
        while ((fetches < WantedFetches || screen.calls.load(std::memory_order_relaxed) < WantedCalls) &&
               std::chrono::steady_clock::now() < cap) {
            CommandBuffer* buffer = pump().fetch();
            if (buffer == pump().getSpecial()) {
                buffer->drawLock = 0;
                buffer->reset();
            }
            if (screen.calls.load(std::memory_order_relaxed) > 0) ++fetches;
        }
        done = true;
    });
    while (!done) {
        setTinyRenderCallback(&screen);
        setTinyRenderCallback(nullptr);
    }
    renderThread.join();
    setEnableTinyRender(0);
    EXPECT_GE(screen.calls.load(), WantedCalls);
    releaseDefaultCamera();
}

}  // namespace
