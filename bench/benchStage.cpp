// The demo stage: loading its stage file with every model, collision model,
// script and texture it refers to, against read() of the same bytes; a
// 512 x 512 reflection capture of the stage against the stage's main draw
// at 1280 x 720 (goal: at most 0.6); and the stage system making and ending
// the stage's tasks, as a share of the 16.67 ms frame.
#include "benchRatio.h"

#include "ResStageEnv.h"
#include "d3d9Internal.h"
#include "StageElements.h"
#include "SysStage.h"
#include "TaskStage.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeEngineSystems.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderCapture.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScript.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace qe;

namespace {

constexpr const char* StagePath = QE_BENCH_RESOURCE "stage/demo/demo.sge";
constexpr int kReflectionSize = 512;
constexpr f32 kWaterHeight = 3.0f;

std::vector<std::string> g_stageFiles;  // the stage file and every file it brings in
u64 g_stageBytes = 0;
ResStageEnv* g_stage = nullptr;
render::CommandBuffer* g_frame = nullptr;
render::RenderToTexture2D* g_reflection = nullptr;

// ---------------------------------------------------------------- loading

void loadStage(benchmark::State& state)
{
    for (auto _ : state) {
        auto* env = new ResStageEnv();
        const bool loaded = env->loadFile(StagePath);
        env->release();
        if (!loaded) {
            state.SkipWithError("stage load failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * g_stageBytes));
}

void readStageFiles(benchmark::State& state)
{
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& path : g_stageFiles) {
            const int handle = ::open(path.c_str(), O_RDONLY);
            const off_t size = ::lseek(handle, 0, SEEK_END);
            ::lseek(handle, 0, SEEK_SET);
            buffer.resize(size_t(size));
            const ssize_t got = ::read(handle, buffer.data(), buffer.size());
            ::close(handle);
            benchmark::DoNotOptimize(buffer.data());
            if (got != size) {
                state.SkipWithError("plain read short");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * g_stageBytes));
}

// The files one load brings in, from what the stage keeps.
bool listStageFiles()
{
    auto* env = new ResStageEnv();
    const bool loaded = env->loadFile(StagePath);
    g_stageFiles.push_back(StagePath);
    for (const resource::ResourceBase* kept : env->getKeptResources()) g_stageFiles.push_back(kept->getPath());
    if (const auto* script = env->getStageScript()) g_stageFiles.push_back(script->getPath());
    env->release();
    if (!loaded) return false;
    for (const std::string& path : g_stageFiles) {
        const int handle = ::open(path.c_str(), O_RDONLY);
        if (handle < 0) return false;
        g_stageBytes += u64(::lseek(handle, 0, SEEK_END));
        ::close(handle);
    }
    return true;
}

// ---------------------------------------------------------------- drawing

// Every node of the element's model where the element puts it.
void requestModel(const std::string& path, const math::Transform& transform)
{
    auto* model = path.empty() ? nullptr : resource::load<resource::Model>(path.c_str());
    if (!model) return;
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    auto* world = buffer->construct<math::Matrix>(transform.toMatrix());
    // Big enough for the whole stage: every piece is drawn wherever it is.
    auto* bounds = buffer->construct<mathUtil::Sphere>(math::Vector3(0.0f, 0.0f, 0.0f), 3000.0f);
    for (u32 node = 0; node < model->getNodeCount(); ++node) {
        module::Material* material = model->getNodeMaterial(node);
        module::Mesh* mesh = model->getNodeMesh(node);
        if (material && mesh) render::requestMeshInstance(mesh, material, world, nullptr, 0, bounds, 0);
    }
    model->release();
}

// One frame of the stage's models under a sun, with the water's reflection
// requested.
render::CommandBuffer* recordStageFrame(module::Texture* reflection)
{
    if (!render::begin()) return nullptr;
    for (u32 type : {0u, 4u}) {
        for (const ResStageEnv::ElementBase* element : g_stage->getElements(type)) {
            const auto& model = static_cast<const ResStageEnv::ElementModel&>(*element);
            requestModel(model.paths[stage::SlotModel], model.block.transform);
        }
    }
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    auto* sun = buffer->construct<render::DirLightParam>();
    sun->colour = ColorFloat(1.0f, 0.95f, 0.85f, 1.0f);
    sun->direction = math::Vector3(-0.3f, -0.8f, -0.5f);
    buffer->pushMainLight(sun);
    buffer->pushAmbientLight(buffer->construct<render::AmbientLightParam>());
    const d3dx::D3DXPLANE water(0.0f, 1.0f, 0.0f, -kWaterHeight);
    g_reflection = render::requestRenderToTexture(reflection, &water);
    render::end();
    return render::CommandPump::instance().fetch();
}

// The drawing asked for is paid for in the run, on both sides.
void finishFrame()
{
    render::RenderDevice::device->EndScene();
    render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    glFinish();
}

void mainDraw(benchmark::State& state)
{
    for (auto _ : state) {
        render::RenderDevice::device->BeginScene();
        render::RenderDevice::clear(d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL,
                                    render::getClearColor(), 1.0f);
        render::PassView context;
        context.setFromView(*g_frame->viewCopy(0));
        render::drawOpaquePass(g_frame, context, g_frame->viewCopy(0), false);
        finishFrame();
    }
}

void reflectionCapture(benchmark::State& state)
{
    for (auto _ : state) {
        render::RenderDevice::device->BeginScene();
        render::drawRenderToTexture(*g_frame, g_reflection, *g_frame->viewCopy(0));
        finishFrame();
    }
}

// ---------------------------------------------------------------- stage tasks

void createAndEndStageTasks(benchmark::State& state)
{
    SysStage* stage = SysStage::getInstance();
    auto* tasks = system::Task::getInstance();
    for (auto _ : state) {
        stage->createElementTasks();
        stage->clearElementTasks();
        // The task system ends and frees them, and the stage forgets them.
        for (int step = 0; step < 3; ++step) tasks->update();
        stage->lateUpdate();
    }
}

// The device, the resource root, the script system for the stage's scripts,
// and the list of the stage's files; nothing of the stage stays loaded, so
// every load in the run reads every file.
bool setUpLoading()
{
    engineInitParams().backBufferWidth = 1280;
    engineInitParams().backBufferHeight = 720;
    // A frame of the game's size on the surfaceless device.
    if (!render::RenderDevice::create(0, false, true, false, 0, 1280, 720)) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    auto* scripts = new SysScript();
    scripts->init(nullptr);
    return listStageFiles();
}

// The stage held, its frame recorded with the water's reflection, and the
// stage system with the task lists.
bool setUpDrawing()
{
    g_stage = new ResStageEnv();
    if (!g_stage->loadFile(StagePath)) return false;
    new system::Task();
    installStageElementTasks();
    auto* stage = new SysStage();
    stage->init(nullptr);
    stage->setEnvironment(g_stage);

    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    engine::installFrameRenderers();
    if (!render::initMeshRenderer(engineInitParams())) return false;
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 16 * 1024 * 1024, false)) return false;
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    auto* camera = new task::Camera();
    camera->eye = math::Vector3(900.0f, 1100.0f, 2300.0f);
    camera->target = math::Vector3(-100.0f, 0.0f, -300.0f);
    camera->aspect = 1280.0f / 720.0f;
    camera->farZ = 20000.0f;
    camera->buildViewProjection();
    camera->makeCurrent(0, 0);
    module::Texture* reflection = module::Texture::create(kReflectionSize, kReflectionSize, 1,
                                                          d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    if (!reflection) return false;
    g_frame = recordStageFrame(reflection);
    reflection->release();  // the request holds its own reference
    if (!g_frame || !g_reflection) return false;
    render::prepareCopyRenderTarget();  // the mesh draw asks for the frame's copy target
    return true;
}

}  // namespace

BENCHMARK(loadStage)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.2)->ReportAggregatesOnly(true);
BENCHMARK(readStageFiles)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.2)->ReportAggregatesOnly(true);
BENCHMARK(mainDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(reflectionCapture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(createAndEndStageTasks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    diag::Capture quiet;  // load lines stay out of the table
    bench::initializeInterleaved(argc, argv);
    bench::RatioReporter reporter;
    // The loads first, while nothing of the stage is held.
    if (!setUpLoading()) {
        std::fprintf(stderr, "benchStage: the stage does not load\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter, "loadStage|readStageFiles");
    if (!setUpDrawing()) {
        std::fprintf(stderr, "benchStage: set-up failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter, "mainDraw|reflectionCapture|createAndEndStageTasks");

    const double load = reporter.median("loadStage");
    const double read = reporter.median("readStageFiles");
    if (load > 0.0 && read > 0.0) {
        std::printf("demo stage load (%zu files, %llu bytes) / plain read() of the same files: %.2f\n",
                    g_stageFiles.size(), static_cast<unsigned long long>(g_stageBytes), load / read);
    }
    const double capture = reporter.median("reflectionCapture");
    const double draw = reporter.median("mainDraw");
    if (capture > 0.0 && draw > 0.0) {
        std::printf("%d x %d reflection capture / 1280 x 720 main draw of the demo stage: %.3f (goal <= 0.6)\n",
                    kReflectionSize, kReflectionSize, capture / draw);
    }
    const double tasks = reporter.median("createAndEndStageTasks");
    if (tasks > 0.0) {
        std::printf("making and ending the demo stage's %u tasks: %.2f%% of the 16.67 ms frame (%d made)\n",
                    g_stage->getElementTotal(), 100.0 * tasks / 16.667,
                    SysStage::getInstance()->createElementTasks() > 0 ? SysStage::getInstance()->countElementTasks()
                                                                       : 0);
    }
    return 0;
}
