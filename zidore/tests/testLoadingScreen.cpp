// The loading screen's hand-off between the main thread and a thread that
// calls it like the render thread does (run under ThreadSanitizer too).
#include "GameZo.h"
#include "qeCommandPump.h"
#include "qeRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using qe::render::CommandPump;
using qe::render::LoadingRenderer;

TEST(LoadingScreen, CoverFadesOutAndBackInAtRenderFrameTimes)
{
    LoadingRenderer loading;
    loading.begin();
    EXPECT_FLOAT_EQ(loading.getCoverAlpha(), 1.0f);
    int frames = 0;
    while (loading.getCoverAlpha() > 0.0f && frames < 100) {
        loading.update(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_NEAR(frames, 21, 1);  // 0.35 s, give or take the float sum
    EXPECT_TRUE(loading.requestEnd());
    EXPECT_FALSE(loading.requestEnd());  // a second end does nothing
    qe::render::setEnableTinyRender(1);
    for (int i = 0; i < 21; ++i) loading.update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(loading.getCoverAlpha(), 1.0f);
    EXPECT_EQ(CommandPump::instance().specialDraw.load(), 0);
}

// The render thread's side: call the installed callback while the switch is
// on, as the pump does.
class RenderThreadDouble {
public:
    RenderThreadDouble()
        : thread_([this] {
              while (!stop_.load()) {
                  CommandPump& pump = CommandPump::instance();
                  if (pump.specialDraw.load() != 0) {
                      if (auto* callback = pump.specialCallback.load()) callback->render(nullptr, 1.0f / 60.0f);
                      calls_.fetch_add(1);
                  }
                  std::this_thread::yield();
              }
          })
    {
    }
    ~RenderThreadDouble()
    {
        stop_.store(true);
        thread_.join();
    }
    int calls() const { return calls_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

TEST(LoadingScreen, BeginEndAndTermWhileTheRenderThreadDraws)
{
    for (int round = 0; round < 20; ++round) {
        auto* game = new qe::system::GameZo;
        ASSERT_TRUE(game->init(nullptr));
        {
            RenderThreadDouble renderThread;
            game->beginLoadingScreen();
            while (renderThread.calls() < 3) std::this_thread::yield();
            // A real render thread is not running: the wait ends by the
            // switch the callback clears or by the time-out.
            game->getLoadingRenderer()->requestEnd();
            while (CommandPump::instance().specialDraw.load() != 0) std::this_thread::yield();
            EXPECT_FLOAT_EQ(game->getLoadingRenderer()->getCoverAlpha(), 1.0f);
            // Deleting the renderer while the thread may be inside it.
            game->beginLoadingScreen();
            game->term();
            EXPECT_EQ(game->getLoadingRenderer(), nullptr);
        }
        delete game;
    }
    EXPECT_EQ(CommandPump::instance().specialCallback.load(), nullptr);
}

}  // namespace
