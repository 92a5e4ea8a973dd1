// The directional shadow map pass of 2,000 casters against the main opaque
// pass of the same casters, both on the render thread in one run: the shadow
// pass draws the depth only, into the 1024 x 1024 map; the opaque pass lights
// and shades them into a 1280 x 720 frame.
#include "benchRatio.h"

#include "modelgenDevice.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeRenderShadow.h"
#include "qeResource.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace qe;

namespace {

// Sets up one recorded frame of 2,000 box casters and replays it in two timed loops: the
// directional shadow draw against the sun, and the opaque pass. setUp must succeed before either
// loop runs, because both loops read g_frame and g_sun, and recordAndFetch fills both. Caster i
// uses mesh i % 200, material i % 10 and world matrix i. After timing, main draws each pass once
// more to count the casters it kept, then prints the ratio of the two median times.
constexpr int kMeshCount = 200;
constexpr int kMaterialCount = 10;
constexpr int kCasterCount = 2000;

std::vector<module::Mesh*> g_meshes;
std::vector<module::Material*> g_materials;
std::vector<math::Matrix> g_worlds;
task::Camera* g_camera = nullptr;
render::CommandBuffer* g_frame = nullptr;
render::DirLightParam* g_sun = nullptr;

// Builds a box from 8 corners and 12 triangles. Bit 0 of the corner index picks x, bit 1 picks y
// (from 0 up to 2 * size, so the box stands on y = 0) and bit 2 picks z. The size is 6 plus seed %
// 5; for example, seed 7 gives 8, which makes the box 16 wide and 16 high.
module::Mesh* makeBox(int seed)
{
    module::Mesh* mesh = module::createMesh(12, 8, false, false);
    if (!mesh) return nullptr;
    void* data = nullptr;
    mesh->lockVertexBuffer(0, &data);
    const u32 stride = mesh->bytesPerVertex;
    // Clears the whole buffer first, so every vertex field except the two written below starts at
    // zero.
    std::memset(data, 0, size_t(stride) * 8);
    const f32 size = 6.0f + f32(seed % 5);
    for (u32 v = 0; v < 8; ++v) {
        auto* vertex = static_cast<u8*>(data) + v * stride;
        const f32 position[3] = {(v & 1) ? size : -size, (v & 2) ? 2.0f * size : 0.0f, (v & 4) ? size : -size};
        std::memcpy(vertex, position, sizeof position);
        // Writes the same three floats again at byte 12 of each vertex, directly after the
        // position.
        std::memcpy(vertex + 12, position, sizeof position);
    }
    mesh->unlockVertexBuffer();
    mesh->lockIndexBuffer(0, &data);
    // Six faces of two triangles each, using the corner numbering above.
    const u16 indices[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    std::memcpy(data, indices, sizeof indices);
    mesh->unlockIndexBuffer();
    return mesh;
}

// One frame of casters on the ground in front of the camera, under a sun.
render::CommandBuffer* recordAndFetch()
{
    if (!render::begin()) return nullptr;
    // Every caster gets this same sphere, whatever its world matrix.
    const mathUtil::Sphere sphere(math::Vector3(0.0f, 10.0f, 0.0f), 20.0f);
    for (int i = 0; i < kCasterCount; ++i) {
        render::requestMeshInstance(g_meshes[i % kMeshCount], g_materials[i % kMaterialCount], &g_worlds[i], nullptr,
                                    0, &sphere, 0);
    }
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    // g_sun is built inside the recorded buffer, and both timed passes dereference it after the
    // fetch.
    g_sun = buffer->construct<render::DirLightParam>();
    g_sun->colour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    math::Vector3 direction(-0.4f, -1.0f, -0.5f);
    // The length of (-0.4, -1, -0.5) is about 1.187, so the stored direction is roughly (-0.34,
    // -0.84, -0.42).
    d3dx::D3DXVec3Normalize(&direction, &direction);
    g_sun->direction = direction;
    buffer->pushMainLight(g_sun);
    buffer->pushAmbientLight(buffer->construct<render::AmbientLightParam>());
    render::end();
    return render::CommandPump::instance().fetch();
}

void finishFrame()
{
    render::RenderDevice::device->EndScene();
    render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
}

void directionalShadowPass(benchmark::State& state)
{
    for (auto _ : state) {
        render::RenderDevice::device->BeginScene();
        // Replays the same fetched frame on every iteration, so nothing is re-recorded and only
        // the shadow draw is timed. Unlike the opaque loop, this loop clears nothing.
        render::drawDirectionalShadow(g_frame->passList(0), *g_sun, *g_frame->viewCopy(0));
        finishFrame();
    }
}

void opaquePass(benchmark::State& state)
{
    for (auto _ : state) {
        render::RenderDevice::device->BeginScene();
        // Clears colour, depth and stencil before each opaque draw.
        render::RenderDevice::clear(d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER | d3d9::D3DCLEAR_STENCIL,
                                    render::getClearColor(), 1.0f);
        render::PassView context;
        context.setFromView(*g_frame->viewCopy(0));
        render::drawOpaquePass(g_frame, context, g_frame->viewCopy(0), false);
        finishFrame();
    }
}

BENCHMARK(directionalShadowPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(opaquePass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    engineInitParams().backBufferWidth = 1280;
    engineInitParams().backBufferHeight = 720;
    if (!modelgen::startDevice()) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    render::setEnableShadow(1);
    engine::installFrameRenderers();
    if (!render::initMeshRenderer(engineInitParams())) return false;
    for (int i = 0; i < kMeshCount; ++i) g_meshes.push_back(makeBox(i));
    for (int i = 0; i < kMaterialCount; ++i) {
        auto* material = new module::Material();
        material->param.diffuse = ColorFloat(0.3f + 0.05f * i, 0.5f, 0.9f - 0.05f * i, 1.0f);
        g_materials.push_back(material);
    }
    for (int i = 0; i < kCasterCount; ++i) {
        math::Matrix world;
        // Places the casters on a grid of 50 columns, 40 units apart. x runs from -1000 to 960,
        // and rows step z down from 0 to -1560. For example, i = 123 gives x = 23 * 40 - 1000 =
        // -80 and z = -2 * 40 = -80.
        world._41 = f32(i % 50) * 40.0f - 1000.0f;
        world._43 = -f32(i / 50) * 40.0f;
        g_worlds.push_back(world);
    }
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 16 * 1024 * 1024, false)) return false;
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    g_camera = new task::Camera();
    g_camera->eye = math::Vector3(0.0f, 900.0f, 900.0f);
    g_camera->target = math::Vector3(0.0f, 0.0f, -700.0f);
    g_camera->aspect = 1280.0f / 720.0f;
    g_camera->farZ = 10000.0f;
    // The view and projection must be built and made current before recordAndFetch, which records
    // against the current camera.
    g_camera->buildViewProjection();
    g_camera->makeCurrent(0, 0);
    // The frame is recorded only once, here; every benchmark iteration reuses it.
    g_frame = recordAndFetch();
    if (!g_frame) return false;
    render::prepareCopyRenderTarget();  // the mesh draw asks for the frame's copy target
    return true;
}

// Casters each pass keeps after culling.
u32 visibleCasters()
{
    u32 visible = 0;
    // Sums visibleCount over the first pass list, so the total reflects the pass that drew last.
    for (const render::TagBase* tag : g_frame->passList(0)) visible += tag->visibleCount;
    return visible;
}

}  // namespace

int main(int argc, char** argv)
{
    diag::Capture quiet;
    return bench::runRatios(argc, argv, "benchShadow", setUp, [](const bench::RatioReporter& reporter) {
        const double shadow = reporter.median("directionalShadowPass");
        const double opaque = reporter.median("opaquePass");
        // Prints only when both medians are positive. For example, 3.9 ms for the shadow pass over
        // 3.0 ms for the opaque pass prints 1.300, exactly at the goal.
        if (shadow > 0.0 && opaque > 0.0) {
            render::RenderDevice::device->BeginScene();
            render::drawDirectionalShadow(g_frame->passList(0), *g_sun, *g_frame->viewCopy(0));
            // Read between the two draws, so this count belongs to the shadow pass before the
            // opaque draw changes it.
            const u32 inShadowMap = visibleCasters();
            render::PassView context;
            context.setFromView(*g_frame->viewCopy(0));
            render::drawOpaquePass(g_frame, context, g_frame->viewCopy(0), false);
            finishFrame();
            std::printf("casters drawn: %u into the shadow map, %u in the opaque pass, of %d\n", inShadowMap,
                        visibleCasters(), kCasterCount);
            std::printf("directional shadow pass / opaque pass, %d casters: %.3f (goal <= 1.3)\n", kCasterCount,
                        shadow / opaque);
        }
        return 0;
    });
}
