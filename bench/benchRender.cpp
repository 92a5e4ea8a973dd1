// The main thread's cost of one frame's recording: 5,000 mesh requests with
// one instance each and 500 debug lines, the end of the frame (views, lights,
// light binding, sorting) and the hand-off to the running render thread, as a
// share of the 16.67 ms frame budget. Recording runs in no-wait mode, so the
// main thread never waits for the render thread; frames for which no buffer
// was free are counted, not timed.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeLight.h"
#include "qeRender.h"
#include "qeRenderParts.h"
#include "qeRenderRequest.h"
#include "qeRenderTag.h"
#include "qeView.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace qe;
using namespace qe::render;

namespace {

constexpr int kMeshCount = 5000;
constexpr int kLineCount = 500;
constexpr int kPointLights = 8;
constexpr u32 kGameDrawMemory = 5242880;

// The model module's side of a mesh request as cheap as it can be, so the
// renderer's own cost is what is measured.
struct BenchMaterial {
    MaterialParam param;
    ShaderBlock shader;
};

class BenchMeshSource : public MeshSource {
public:
    void holdMesh(module::Mesh*) override {}
    void releaseMesh(module::Mesh*) override {}
    void copyMaterial(TagMesh& tag, module::Material* material) override
    {
        const auto* source = reinterpret_cast<const BenchMaterial*>(material);
        std::memcpy(&tag.material, &source->param, sizeof(MaterialParam));
        std::memcpy(&tag.shader, &source->shader, sizeof(ShaderBlock));
    }
    module::Material* createDefaultMaterial() override { return nullptr; }
    void releaseMaterial(module::Material*) override {}
};

void installMeshSource(MeshSource* source)
{
    FrameRenderers renderers = frameRenderers();
    renderers.meshSource = source;
    setFrameRenderers(renderers);
}

struct Scene {
    system::Light lights;
    task::Camera* camera = new task::Camera;
    std::vector<task::Light*> lightTasks;
    BenchMaterial material;
    std::vector<math::Matrix> worlds;
    std::vector<mathUtil::Sphere> spheres;
    module::Mesh* mesh = reinterpret_cast<module::Mesh*>(&material);  // never dereferenced
    BenchMeshSource meshSource;

    Scene()
    {
        installMeshSource(&meshSource);
        CommandPump::instance().init(2, kGameDrawMemory, true);
        setNoWait(1);
        camera->buildViewProjection();
        camera->makeCurrent(0, 0);
        auto* sun = new task::LightDirectional;
        lights.registerLight(sun);
        lightTasks.push_back(sun);
        for (int i = 0; i < kPointLights; ++i) {
            auto* point = new task::LightPoint;
            point->setPos(math::Vector3(static_cast<f32>(i) * 100.0f, 0.0f, 0.0f));
            point->attenuationQuadratic = 0.001f;
            point->lateUpdate();
            lights.registerLight(point);
            lightTasks.push_back(point);
        }
        for (int i = 0; i < kMeshCount; ++i) {
            const math::Vector3 position(static_cast<f32>(i % 100) * 10.0f, 0.0f, static_cast<f32>(i / 100) * 10.0f);
            worlds.push_back(math::matrixTranslation(position));
            spheres.emplace_back(math::Vector3(), 5.0f);
        }
        startRenderThread();
    }

    ~Scene()
    {
        stopRenderThread();
        CommandPump::instance().destroyBuffers();
        for (task::Light* light : lightTasks) {
            lights.unregisterLight(light);
            light->release();
        }
        setViewCamera(0, nullptr);
        camera->release();
        setNoWait(0);
        installMeshSource(nullptr);
    }

    void record()
    {
        auto* materialHandle = reinterpret_cast<module::Material*>(&material);
        for (int i = 0; i < kMeshCount; ++i) {
            requestMeshInstance(mesh, materialHandle, &worlds[i], nullptr, i % 5, &spheres[i], 0);
        }
        for (int i = 0; i < kLineCount; ++i) {
            const f32 x = static_cast<f32>(i);
            requestLine3D(math::Vector3(x, 0.0f, 0.0f), math::Vector3(x, 100.0f, 0.0f), Color(255, 0, 0, 255), 0);
        }
    }
};

void BM_RecordFrame(benchmark::State& state)
{
    Scene scene;
    u64 skipped = 0;
    double worstBegin = 0.0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point start;
        for (;;) {
            start = Clock::now();
            const b32 began = begin();
            worstBegin = std::max(worstBegin, std::chrono::duration<double>(Clock::now() - start).count());
            if (began) break;
            ++skipped;  // the game would skip this frame's drawing
            std::this_thread::yield();
        }
        scene.record();
        end();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["skippedFrames"] = static_cast<double>(skipped);
    state.counters["worstBeginUs"] = worstBegin * 1e6;
}
BENCHMARK(BM_RecordFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench::runBudget(argc, argv, "limit 10%"); }
