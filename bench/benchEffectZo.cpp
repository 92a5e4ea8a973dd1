// The main thread's cost of 2,000 bullets drawn into one resident effect
// slot per frame (one tag, 2,000 instances), with the frame's end and the
// hand-off to the running render thread, as a share of the 16.67 ms frame
// budget. Frames for which no buffer was free are counted, not timed.
#include "EffectZo.h"

#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeRender.h"
#include "qeRenderRequest.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace qe;
using namespace qe::render;

namespace {

constexpr int kBulletCount = 2000;
constexpr int kBulletSlot = 3;
constexpr u32 kDrawMemory = 5242880;

struct Scene {
    task::Camera* camera = new task::Camera;
    EffectZo* effects = new EffectZo;

    Scene()
    {
        CommandPump::instance().init(2, kDrawMemory, true);
        setNoWait(1);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        // The slot as the start fills it, without its texture.
        effects->slots[kBulletSlot].parameter = new effect::EffectParameter;
        effects->slots[kBulletSlot].effectType = effect::EffectSpriteDir;
        startRenderThread();
    }
    ~Scene()
    {
        stopRenderThread();
        CommandPump::instance().destroyBuffers();
        delete effects;
        setViewCamera(0, nullptr);
        camera->release();
        setNoWait(0);
    }

    u32 record()
    {
        effects->checkTagsCleared();
        effect::SpriteDirElem bullet;
        for (int i = 0; i < kBulletCount; ++i) {
            bullet.start = math::Vector3(static_cast<f32>(i % 50) * 10.0f, static_cast<f32>(i / 50) * 10.0f, 0.0f);
            bullet.end = bullet.start + math::Vector3(0.0f, 0.0f, 20.0f);
            effects->drawInSlot(kBulletSlot, &bullet);
        }
        const effect::TagEffect* tag = effects->slots[kBulletSlot].frameTag;
        const u32 instances = tag ? tag->instanceCount : 0;
        effects->clearTags();
        return instances;
    }
};

void BM_DrawInOneSlot(benchmark::State& state)
{
    Scene scene;
    u64 skipped = 0;
    u32 instances = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point start;
        for (;;) {
            start = Clock::now();
            if (begin()) break;
            ++skipped;
            std::this_thread::yield();
        }
        instances = scene.record();
        end();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["skippedFrames"] = static_cast<double>(skipped);
    state.counters["instancesInTheTag"] = static_cast<double>(instances);
}
BENCHMARK(BM_DrawInOneSlot)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench::runBudget(argc, argv, "goal below 2%"); }
