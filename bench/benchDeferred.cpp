// One frame of 200 opaque meshes lit by a sun, a sky and 16 point lights at
// 1280 x 720: the frame draw with deferred shading (G-buffer, then each light
// added once over the pixels it reaches) against the forward frame draw of the
// same frame (every mesh shaded once with the sun and its three nearest point
// lights, the forward shaders' limit).
#include "benchRatio.h"

#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qe;

namespace {

constexpr int kMeshCount = 200;
constexpr int kPointLightCount = 16;
constexpr u32 kWidth = 1280;
constexpr u32 kHeight = 720;

resource::Model* g_models[2] = {};
std::vector<math::Matrix> g_worlds;
render::DeviceCaps g_deferredCaps;

void recordFrame()
{
    // Models alternate by index parity, so even meshes draw the box and odd ones the sphere; every
    // instance gets the same bounding sphere, centred at the origin with radius 90, and its own
    // world matrix from g_worlds.
    for (int i = 0; i < kMeshCount; ++i) {
        resource::Model* model = g_models[i % 2];
        const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), 90.0f);
        render::requestMeshInstance(model->getMesh(0), model->getMaterial(0), &g_worlds[i], nullptr, 0, &sphere, 0);
    }
    // The lights go into the buffer that render::begin opened, so recordFrame must run between
    // begin and end, as recordAndFetch calls it.
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    auto* sun = buffer->construct<render::DirLightParam>();
    sun->colour = ColorFloat(0.6f, 0.6f, 0.55f, 1.0f);
    sun->direction = math::Vector3(-0.36f, -0.8f, -0.48f);
    buffer->pushMainLight(sun);
    auto* sky = buffer->construct<render::AmbientLightParam>();
    sky->colour = ColorFloat(0.2f, 0.2f, 0.25f, 1.0f);
    buffer->pushAmbientLight(sky);
    for (int i = 0; i < kPointLightCount; ++i) {
        auto* light = buffer->construct<render::LightParam>();
        // Spaces the lights evenly around a full turn; light 4 gets 4 × 2π / 16 = π/2, which puts
        // it at x = 0, z = 500 − 600 = −100, on an ellipse 900 wide in x and 500 deep in z centred
        // on z = −600 at height 150.
        const f32 angle = f32(i) * 6.2831853f / f32(kPointLightCount);
        light->position = math::Vector3(900.0f * std::cos(angle), 150.0f, 500.0f * std::sin(angle) - 600.0f);
        light->colour = ColorFloat(1.0f, 0.8f, 0.6f, 1.0f);
        light->attenuation[0] = 1.0f;
        light->attenuation[1] = 0.0f;
        light->attenuation[2] = 0.0001f;  // reaches about 435 units
        light->priority = 0;
        buffer->pushLight(light);
    }
}

// One recorded frame handed over as the render thread would take it; the
// deferred switch decides the light binding while recording and the path.
render::CommandBuffer* recordAndFetch(bool deferred)
{
    render::setEnableDeferred(deferred ? 1 : 0);
    // A failed begin records nothing and yields nullptr, which drawFrames and setUp both treat as
    // failure.
    if (!render::begin()) return nullptr;
    recordFrame();
    render::end();
    return render::CommandPump::instance().fetch();
}

void drawFrames(benchmark::State& state, bool deferred)
{
    for (auto _ : state) {
        // Recording and fetching are outside the timed region, so each iteration measures only
        // drawFrame and Present.
        state.PauseTiming();
        render::CommandBuffer* buffer = recordAndFetch(deferred);
        state.ResumeTiming();
        if (!buffer) {
            state.SkipWithError("no command buffer");
            break;
        }
        render::drawFrame(buffer, buffer->viewCopy(0));
        render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Leaves deferred off once the benchmark ends, so whatever records next starts from the
    // forward path.
    render::setEnableDeferred(0);
}

void forwardFrame(benchmark::State& state) { drawFrames(state, false); }
void deferredFrame(benchmark::State& state) { drawFrames(state, true); }

// Only the aggregates of five repetitions are reported; main reads their medians by these function
// names.
BENCHMARK(forwardFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(deferredFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    engineInitParams().backBufferWidth = kWidth;
    engineInitParams().backBufferHeight = kHeight;
    engineInitParams().renderWindow = 0;
    if (!render::RenderDevice::create(0, false, true, false, 0, kWidth, kHeight)) return false;
    // The depth texture is required because its format goes into the device caps below.
    if (!render::RenderDevice::depthTexture) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 1, u32(render::RenderDevice::depthTexture->getFormat())});
    render::setShaderModel(3);
    render::setEnableHWInstancing(false);  // 200 separate mesh draws
    engine::installFrameRenderers();
    if (!render::initMeshRenderer(engineInitParams()) || !render::prim::init()) return false;
    const std::string root = QE_BENCH_RESOURCE;
    g_models[0] = resource::load<resource::Model>((root + "model/box.mdl").c_str());
    g_models[1] = resource::load<resource::Model>((root + "model/sphere.mdl").c_str());
    if (!g_models[0] || !g_models[1]) return false;
    // Lays the meshes out on a 20 × 10 grid 100 units apart, scaled by 0.6; mesh 45 sits in column
    // 5 and row 2, at x = 500 − 950 = −450 and z = −200 − 100 = −300.
    for (int i = 0; i < kMeshCount; ++i) {
        math::Matrix world;
        d3dx::D3DXMatrixScaling(&world, 0.6f, 0.6f, 0.6f);
        world._41 = f32(i % 20) * 100.0f - 950.0f;
        world._42 = 30.0f;
        world._43 = -f32(i / 20) * 100.0f - 100.0f;
        g_worlds.push_back(world);
    }
    // recordAndFetch takes its buffers from this pump, so it must be initialised before the trial
    // frame below.
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 4 * 1024 * 1024, false)) return false;
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    auto* camera = new task::Camera();
    // The eye looks down from above and in front towards z = −600, the centre of the light
    // ellipse, with the grid spanning z = −100 to −1000 below it.
    camera->eye = math::Vector3(0.0f, 900.0f, 700.0f);
    camera->target = math::Vector3(0.0f, 0.0f, -600.0f);
    camera->aspect = f32(kWidth) / f32(kHeight);
    camera->farZ = 10000.0f;
    camera->buildViewProjection();
    camera->makeCurrent(0, 0);
    // A trial forward frame; if no buffer comes back, setUp fails before any benchmark runs.
    return recordAndFetch(false) != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    diag::Capture quiet;
    return bench::runRatios(argc, argv, "benchDeferred", setUp, [&quiet](const bench::RatioReporter& reporter) {
        const double forward = reporter.median("forwardFrame");
        const double deferred = reporter.median("deferredFrame");
        // The line is printed only if both medians are positive.
        if (forward > 0.0 && deferred > 0.0) {
            std::printf("%d meshes, %d point lights, %ux%u: forward %.2f ms, deferred %.2f ms\n", kMeshCount,
                        kPointLightCount, kWidth, kHeight, forward, deferred);
            std::printf("deferred / forward frame draw: %.3f (goal <= 1.0)\n", deferred / forward);
        }
        // Any failed checks that quiet collected during the runs are printed after the timings.
        if (!quiet.failedChecks().empty()) std::printf("failed checks: %s\n", quiet.text().c_str());
        // The exit code is 0 whatever the ratio, so the goal is reported but never enforced here.
        return 0;
    });
}
