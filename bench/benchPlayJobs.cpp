// The game's play elements against the 16.67 ms frame budget:
// - a 2,000-particle point-sprite emitter at full emission, updated and
//   recorded (goal: at most 3%);
// - ribbons behind 300 particles at division count 10 and the default trail
//   time, recorded with the emitter's update (goal: at most 3%).
// Each frame is recorded into a command buffer handed to the running render
// thread; frames for which no buffer was free are counted, not timed.
#include "TaskEmitter.h"
#include "TaskPlayTrail.h"
#include "benchRatio.h"
#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace qe;

namespace {

constexpr u32 kDrawMemory = 8 * 1024 * 1024;

struct Scene {
    task::Camera* camera = new task::Camera;
    resource::Texture* texture = new resource::Texture();

    Scene()
    {
        diag::Capture quiet;  // the texture record has no device texture behind it
        texture->setTexture(new module::Texture(nullptr));
        render::CommandPump::instance().init(2, kDrawMemory, true);
        render::setNoWait(1);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        render::startRenderThread();
    }
    ~Scene()
    {
        render::stopRenderThread();
        render::CommandPump::instance().destroyBuffers();
        render::setViewCamera(0, nullptr);
        camera->release();
        texture->release();
        render::setNoWait(0);
    }

    // An emitter that keeps its pool full: a burst every frame of the pool's
    // share of its particles' life.
    TaskEmitterBase* makeEmitter(u32 particles, u32 perFrame, f32 life)
    {
        auto* emitter = new TaskEmitterBase();
        emitter->setTexture(texture);
        emitter->allocateParticles(particles);
        emitter->particleCountRange[0] = emitter->particleCountRange[1] = perFrame;
        emitter->lifeRange[0] = emitter->lifeRange[1] = life;
        emitter->positionRange[0] = 10.0f;
        emitter->positionRange[1] = 200.0f;
        return emitter;
    }

    // Times one recorded frame of the step.
    template <class Step>
    static void frames(benchmark::State& state, Step step)
    {
        u64 skipped = 0;
        for (auto _ : state) {
            using Clock = std::chrono::steady_clock;
            Clock::time_point start;
            for (;;) {
                start = Clock::now();
                if (render::begin()) break;
                ++skipped;
                std::this_thread::yield();
            }
            step();
            render::end();
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
        state.counters["skippedFrames"] = static_cast<double>(skipped);
    }
};

void BM_Emitter2000(benchmark::State& state)
{
    Scene scene;
    TaskEmitterBase* emitter = scene.makeEmitter(2000, 70, 0.5f);
    for (int warm = 0; warm < 120; ++warm) emitter->update();
    Scene::frames(state, [&] {
        emitter->update();
        emitter->render();
    });
    state.counters["live"] = static_cast<double>(emitter->liveParticles().size());
    emitter->release();
}

void BM_Trails300(benchmark::State& state)
{
    Scene scene;
    TaskEmitterBase* emitter = scene.makeEmitter(300, 300, 1000.0f);
    emitter->speedRange[0] = emitter->speedRange[1] = 2.0f;
    emitter->gravity = 0.0f;
    auto* trail = new TaskPlayTrailParticle();
    trail->setTexture(scene.texture);
    trail->parent = emitter;
    trail->setup();
    trail->setDivisionCount(10);  // and the default trail time of 0.2 s
    // Every history entry filled before timing.
    for (int warm = 0; warm < 120; ++warm) {
        emitter->update();
        trail->lateUpdate();
    }
    Scene::frames(state, [&] {
        emitter->update();
        trail->lateUpdate();
        trail->render();
    });
    state.counters["live"] = static_cast<double>(emitter->liveParticles().size());
    trail->release();
    emitter->release();
}

BENCHMARK(BM_Emitter2000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Trails300)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench::runBudget(argc, argv, "goal at most 3%"); }
