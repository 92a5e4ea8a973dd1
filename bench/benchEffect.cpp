// The main thread's cost of recording one frame of effects: 10,000 point
// sprites through an effect tag and 2,000 screen sprites through the screen
// batches (their end turning them into tags), with the frame's end and the
// hand-off to the running render thread, as a share of the 16.67 ms frame
// budget. Frames for which no buffer was free are counted, not timed.
#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeEffect.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeView.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace qe;
using namespace qe::render;

namespace {

constexpr int kPointCount = 10000;
constexpr int kSpriteCount = 2000;
constexpr u32 kDrawMemory = 5242880;

struct Scene {
    task::Camera* camera = new task::Camera;
    effect::EffectParameter* particles = new effect::EffectParameter;
    module::Texture* texture = new module::Texture(nullptr);
    system::Screen screen;
    screen::GraphHandle hud = 0;

    Scene()
    {
        CommandPump::instance().init(2, kDrawMemory, true);
        setNoWait(1);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        hud = screen.openHandle(screen::BatchState{}, effect::Effect2DSprite, texture, 5, 1);
        startRenderThread();
    }
    ~Scene()
    {
        stopRenderThread();
        CommandPump::instance().destroyBuffers();
        screen.closeHandle(hud);
        particles->release();
        texture->release();
        setViewCamera(0, nullptr);
        camera->release();
        setNoWait(0);
    }

    void record()
    {
        effect::TagEffect* tag = effect::requestEffectTag(*particles, effect::EffectSpritePoint);
        effect::SpritePointElement point;
        for (int i = 0; i < kPointCount; ++i) {
            point.position = math::Vector3(static_cast<f32>(i % 100), static_cast<f32>(i / 100), 0.0f);
            effect::addEffectInstance(tag, &point);
        }
        screen.begin();
        screen::GraphParam sprite;
        sprite.size = {16, 16};
        for (int i = 0; i < kSpriteCount; ++i) {
            sprite.pos = {i % 80 * 16, i / 80 * 16};
            screen.drawGraph(hud, i % 16 - 8, sprite);
        }
        screen.end();
    }
};

void BM_RecordEffects(benchmark::State& state)
{
    Scene scene;
    u64 skipped = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point start;
        for (;;) {
            start = Clock::now();
            if (begin()) break;
            ++skipped;
            std::this_thread::yield();
        }
        scene.record();
        end();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["skippedFrames"] = static_cast<double>(skipped);
}
BENCHMARK(BM_RecordEffects)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench::runBudget(argc, argv, "goal at most 5%"); }
