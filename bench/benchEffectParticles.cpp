// The game's particle and trail modules against the 16.67 ms frame:
// 10,000 direction particles stepped and recorded into one resident effect
// slot per frame, with the frame's end and the hand-off to the running
// render thread (goal below 5%, and no heap allocation on the main thread
// once warmed up), and one blade-trail update on a 300-joint skeleton
// (goal below 1%).
#include "EffectZo.h"
#include "ModParticleDriver.h"
#include "ModTrail.h"

#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeRender.h"
#include "qeRenderRequest.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

using namespace qe;
using namespace qe::render;

namespace {

// Heap allocations made by the main thread while counting is on.
thread_local bool t_counting = false;
std::atomic<u64> g_allocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

constexpr int kParticleCount = 10000;
constexpr int kSlot = 0;
constexpr u32 kDrawMemory = 8 * 1024 * 1024;
constexpr f32 kFrame = 1.0f / 60.0f;

struct ParticleScene {
    task::Camera* camera = new task::Camera;
    EffectZo* effects = new EffectZo;
    ModDirectionParticleDriver driver;

    ParticleScene()
    {
        CommandPump::instance().init(2, kDrawMemory, true);
        setNoWait(1);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        // The slot as the start fills it, without its texture.
        effects->slots[kSlot].parameter = new effect::EffectParameter;
        effects->slots[kSlot].effectType = effect::EffectSpritePoint;
        driver.allocate(kParticleCount);
        startRenderThread();
    }
    ~ParticleScene()
    {
        stopRenderThread();
        CommandPump::instance().destroyBuffers();
        delete effects;
        setViewCamera(0, nullptr);
        camera->release();
        setNoWait(0);
    }

    // Tops the pool up (the dead come back within the frame), steps every
    // particle and records it.
    void frame(u32 index)
    {
        effects->checkTagsCleared();
        const math::Matrix up;
        while (auto* particle = static_cast<ParticleEffectDirection*>(driver.take())) {
            const f32 x = static_cast<f32>((index * 37u + driver.liveCount()) % 200u);
            particle->launchCone(math::Vector3(x, 0.0f, 0.0f), up, 0.3f, 1.0f, 0.98f, 4.0f);
            particle->size = 10.0f;
        }
        driver.update(kFrame, 0.1f);
        driver.render(kSlot);
        effects->clearTags();
    }
};

void BM_ParticlesPerFrame(benchmark::State& state)
{
    ParticleScene scene;
    u64 skipped = 0;
    u32 index = 0;
    // Warm-up: the lists and the draw memory reach their sizes.
    for (int i = 0; i < 30; ++i) {
        while (!begin()) std::this_thread::yield();
        scene.frame(index++);
        end();
    }
    g_allocations.store(0);
    u64 frames = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point start;
        for (;;) {
            start = Clock::now();
            if (begin()) break;
            ++skipped;
            std::this_thread::yield();
        }
        t_counting = true;
        scene.frame(index++);
        t_counting = false;
        end();
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["liveParticles"] = static_cast<double>(scene.driver.liveCount());
    state.counters["skippedFrames"] = static_cast<double>(skipped);
    state.counters["heapAllocationsPerFrame"] =
        frames ? static_cast<double>(g_allocations.load()) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_ParticlesPerFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

constexpr int kJointCount = 300;

// A model task with a chain of 300 joints; the blade rides the last one.
task::Model* makeLongSkeleton()
{
    auto* model = new task::Model();
    auto* skeleton = new module::Skeleton();
    module::Joint* parent = nullptr;
    for (int i = 0; i < kJointCount; ++i) {
        auto* joint = new module::Joint();
        joint->number = i;
        joint->transform.translation = math::Vector3(0.0f, 1.0f, 0.0f);
        joint->parent = parent;
        if (parent) parent->addChild(joint);
        skeleton->addJoint(joint, parent == nullptr);
        parent = joint;
    }
    skeleton->updateJointMatrices();
    model->skeleton = skeleton;
    model->pose.setupForSkeleton(*skeleton);
    for (module::PoseEntry& entry : model->pose.entries) {
        entry.valid = 1;
        entry.transform.translation = math::Vector3(0.0f, 1.0f, 0.0f);
    }
    return model;
}

void BM_BladeTrailUpdate(benchmark::State& state)
{
    task::Model* model = makeLongSkeleton();
    ModTrail trail;
    trail.fadePerFrame = -0.02f;
    trail.attach(model, kJointCount - 1, math::Vector3(0.0f, 0.0f, 100.0f));
    trail.setEnable(1);
    f32 angle = 0.0f;
    for (auto _ : state) {
        angle += 0.05f;
        model->pose.entries[kJointCount / 2].transform.rotation.rotationAxis(math::AXIS_Y, angle);
        trail.update(kFrame);
    }
    state.counters["segments"] = static_cast<double>(trail.getSegments().size());
    model->release();
}
BENCHMARK(BM_BladeTrailUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::runBudget(argc, argv, "goal below 5% for the particles, below 1% for the trail");
}
