// Two threads: the main thread records frames while the real render thread
// draws them. Every frame must be drawn exactly once, in order, and no buffer
// may be in the hands of both threads at the same time: not while it is
// recorded, not while begin resets it, not before end has finished it.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace qe;
using namespace qe::render;

namespace {

constexpr u32 kFrameCount = 10000;
constexpr int kBuffers = 2;

// Who holds each buffer right now: 0 nobody, 1 main thread, 2 render thread.
std::atomic<int> g_holder[kBuffers];
std::atomic<int> g_overlaps{0};
std::atomic<int> g_unfinished{0};  // drawn before end had finished them
std::vector<u32> g_drawn;  // render thread only until it has stopped
std::atomic<u32> g_drawnCount{0};
std::atomic<u32> g_lastDrawn{0};

int indexOf(CommandBuffer* buffer)
{
    for (int i = 0; i < kBuffers; ++i) {
        if (CommandPump::instance().getBuffer(i) == buffer) return i;
    }
    return -1;
}

void take(CommandBuffer* buffer, int who)
{
    int expected = 0;
    if (!g_holder[indexOf(buffer)].compare_exchange_strong(expected, who)) ++g_overlaps;
}

void giveBack(CommandBuffer* buffer) { g_holder[indexOf(buffer)].store(0); }

// What a draw sees of a buffer. The frame number is the first record of its
// draw memory; end copies the view, whose look-at x carries the number too.
struct Seen {
    u32 frame = 0;
    size_t primitives = 0;
    const View* view = nullptr;
    f32 viewFrame = -1.0f;
    bool operator==(const Seen&) const = default;
};

Seen look(const CommandBuffer& buffer)
{
    Seen seen;
    seen.frame = *reinterpret_cast<const u32*>(buffer.memoryBase());
    seen.primitives = buffer.primitives().size();
    seen.view = buffer.viewCopy(0);
    seen.viewFrame = seen.view ? seen.view->param.at.x : -1.0f;
    return seen;
}

void drawFrame(CommandBuffer* buffer, View*)
{
    take(buffer, 2);
    const Seen before = look(*buffer);
    // Finished by end: its view copy is this frame's.
    if (before.viewFrame != static_cast<f32>(before.frame)) ++g_unfinished;
    // Touch what the main thread wrote, as a frame draw would.
    for (const TagPrimitive* tag : buffer->primitives()) {
        if (tag->payload == nullptr) ++g_overlaps;
    }
    // A begin resetting this buffer, or recording or finishing in it, while
    // it is drawn would change what the draw sees.
    std::this_thread::yield();
    if (!(look(*buffer) == before)) ++g_overlaps;
    g_drawn.push_back(before.frame);
    giveBack(buffer);
    g_drawnCount.fetch_add(1, std::memory_order_release);
}

TEST(RenderThreadStress, TenThousandFramesDrawnOnceInOrder)
{
    CommandPump& pump = CommandPump::instance();
    ASSERT_TRUE(pump.init(kBuffers, 16 * 1024, true));
    setFrameDrawHook(drawFrame);
    setNoWait(1);
    auto* camera = new task::Camera;
    camera->buildViewProjection();
    camera->makeCurrent(0, 0);
    g_drawn.reserve(kFrameCount);
    ASSERT_TRUE(startRenderThread());

    u32 skipped = 0;
    for (u32 frame = 1; frame <= kFrameCount; ++frame) {
        while (!begin()) {
            ++skipped;  // no-wait: the game would skip; the test retries
            std::this_thread::yield();
        }
        CommandBuffer* buffer = getCurrentCommandBuffer();
        take(buffer, 1);
        *static_cast<u32*>(allocDrawMemory(sizeof(u32), buffer)) = frame;
        requestLine3D(math::Vector3(), math::Vector3(static_cast<f32>(frame), 0.0f, 0.0f), Color(), 0);
        camera->target.x = static_cast<f32>(frame);  // end copies it into the buffer's view
        giveBack(buffer);
        ASSERT_TRUE(end());
    }
    // The last frame is drawn once the render thread gets to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_drawnCount.load(std::memory_order_acquire) < kFrameCount && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stopRenderThread();

    EXPECT_EQ(g_overlaps.load(), 0);
    EXPECT_EQ(g_unfinished.load(), 0);
    ASSERT_EQ(g_drawn.size(), kFrameCount);
    for (u32 i = 0; i < kFrameCount; ++i) {
        ASSERT_EQ(g_drawn[i], i + 1) << "draw " << i;
    }
    // The hand-off leaves no buffer locked after shutdown.
    for (int i = 0; i < kBuffers; ++i) EXPECT_EQ(pump.getBuffer(i)->drawLock.load(), 0);
    (void)skipped;

    setFrameDrawHook(nullptr);
    setNoWait(0);
    pump.destroyBuffers();
    setViewCamera(0, nullptr);
    camera->release();
}

// The loading screen of the game: records a line of text into the special
// buffer on the render thread.
class LoadingScreen : public TinyRenderCallback {
public:
    void render(CommandBuffer* buffer, f32) override
    {
        printString2D(0, 0, Color(), buffer, "loading %d", calls.load());
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};
};

void drawInOrder(CommandBuffer* buffer, View*)
{
    if (buffer == CommandPump::instance().getSpecial()) return;
    const u32 frame = *reinterpret_cast<const u32*>(buffer->memoryBase());
    g_drawn.push_back(frame);
    g_lastDrawn.store(frame, std::memory_order_release);
}

// Without a bound camera the main thread uses the default camera every frame
// while the render thread copies the default view for the loading screen.
TEST(RenderThreadStress, LoadingScreenInTheMiddleOfTheDefaultCamerasFrames)
{
    constexpr u32 Frames = 2000;
    CommandPump& pump = CommandPump::instance();
    ASSERT_TRUE(pump.init(kBuffers, 16 * 1024, true));
    ASSERT_TRUE(createDefaultCamera());
    setFrameDrawHook(drawInOrder);
    setNoWait(1);
    g_drawn.clear();
    LoadingScreen screen;
    setTinyRenderCallback(&screen);
    ASSERT_TRUE(startRenderThread());

    u32 recorded = 0;
    for (u32 frame = 1; frame <= Frames; ++frame) {
        const bool loading = frame >= 500 && frame < 700;
        setEnableTinyRender(loading ? 1 : 0);
        bool began = begin();
        while (!began && !loading) {
            std::this_thread::yield();
            began = begin();
        }
        if (began) {
            *static_cast<u32*>(allocDrawMemory(sizeof(u32), getCurrentCommandBuffer())) = frame;
            ASSERT_TRUE(end());
            ++recorded;
        }
        if (frame == 699) {
            // On a busy machine the render thread may not have run during the
            // loading frames: keep the loading screen up until it was drawn.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (screen.calls.load() == 0 && std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_lastDrawn.load(std::memory_order_acquire) < Frames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    stopRenderThread();

    // When the loading screen starts while the render thread waits, the frame
    // it holds is drawn once more; otherwise every frame once, in order.
    EXPECT_GT(screen.calls.load(), 0);
    u32 distinct = g_drawn.empty() ? 0 : 1;
    for (std::size_t i = 1; i < g_drawn.size(); ++i) {
        ASSERT_LE(g_drawn[i - 1], g_drawn[i]) << "draw " << i;
        if (g_drawn[i - 1] != g_drawn[i]) ++distinct;
    }
    EXPECT_EQ(distinct, recorded);
    EXPECT_LE(g_drawn.size(), recorded + 1);
    EXPECT_EQ(g_drawn.back(), Frames);

    setTinyRenderCallback(nullptr);
    setEnableTinyRender(0);
    setFrameDrawHook(nullptr);
    setNoWait(0);
    pump.destroyBuffers();
    releaseDefaultCamera();
}

// CPU seconds the process used while the main thread slept for the period:
// what a render thread waiting for a frame costs.
double cpuWhileMainSleeps(std::chrono::milliseconds period)
{
    const auto seconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = seconds();
    std::this_thread::sleep_for(period);
    return seconds() - before;
}

bool waitForDrawn(u32 frame)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_lastDrawn.load(std::memory_order_acquire) < frame) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Both threads block while they wait: the render thread for its first frame
// and for a newer one, the main thread (no-wait off) for a buffer handed
// back. Each wakes for the other's submit or release, and for shutdown.
TEST(RenderThreadStress, WaitingThreadsSleepAndWakeForEachOther)
{
    constexpr auto Idle = std::chrono::milliseconds(300);
    constexpr double MostIdleCpu = 0.1 * 0.3;  // 10% of one core over the idle period
    constexpr u32 Frames = 300;
    CommandPump& pump = CommandPump::instance();
    ASSERT_TRUE(pump.init(kBuffers, 16 * 1024, true));
    ASSERT_TRUE(createDefaultCamera());
    setFrameDrawHook(drawInOrder);
    setNoWait(0);
    g_drawn.clear();
    g_lastDrawn.store(0);
    ASSERT_TRUE(startRenderThread());

    EXPECT_LT(cpuWhileMainSleeps(Idle), MostIdleCpu) << "waiting for the first frame";
    for (u32 frame = 1; frame <= Frames; ++frame) {
        ASSERT_TRUE(begin()) << "frame " << frame;  // waits while both buffers are in use
        *static_cast<u32*>(allocDrawMemory(sizeof(u32), getCurrentCommandBuffer())) = frame;
        ASSERT_TRUE(end());
    }
    ASSERT_TRUE(waitForDrawn(Frames));
    EXPECT_LT(cpuWhileMainSleeps(Idle), MostIdleCpu) << "waiting for a newer frame";

    // A frame submitted after the idle period is drawn: the submit woke it.
    ASSERT_TRUE(begin());
    *static_cast<u32*>(allocDrawMemory(sizeof(u32), getCurrentCommandBuffer())) = Frames + 1;
    ASSERT_TRUE(end());
    EXPECT_TRUE(waitForDrawn(Frames + 1));
    stopRenderThread();

    ASSERT_EQ(g_drawn.size(), Frames + 1);
    for (u32 i = 0; i < Frames + 1; ++i) ASSERT_EQ(g_drawn[i], i + 1) << "draw " << i;

    setFrameDrawHook(nullptr);
    pump.destroyBuffers();
    releaseDefaultCamera();
}

}  // namespace
