// The render-thread cost of the glare, depth of field, ambient occlusion,
// fog and anti-aliasing filters at 1280 x 720 on this machine's renderer,
// each as a ratio to one full-screen copy pass of the same image measured in
// the same run; and the whole of them against that copy times the number of
// full-screen passes they make.
#include "benchRatio.h"

#include "modelgenDevice.h"
#include "qeAntiAlias.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFilterDof.h"
#include "qeFilterFog.h"
#include "qeFilterGlare.h"
#include "qeFilterKinds.h"
#include "qeFilterSsao.h"
#include "qeFilterSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeView.h"

#include <cstdio>

using namespace qe;
using namespace qe::render::post;

namespace {

// Size of every full target and of the anti-aliasing object; the pass counts in main are in units
// of this image.
constexpr u32 kWidth = 1280;
constexpr u32 kHeight = 720;

system::Filter* g_filters = nullptr;
// Input image of every filter.
module::Texture* g_source = nullptr;
// Written by every filter and read back by finish.
module::Texture* g_destination = nullptr;
// R32F depth target, given to computeAO.
module::Texture* g_depth = nullptr;
// 1×1 target that receives one pixel of g_destination in finish.
module::Texture* g_finish = nullptr;
// Camera shared by all filters, set at the end of setUp.
render::View g_view;

module::Texture* makeTarget(d3d9::D3DFORMAT format)
{
    return module::Texture::create(kWidth, kHeight, 1, d3d9::D3DUSAGE_RENDERTARGET, format, false);
}

// Waits for the drawing to end: one pixel of the destination read back.
void finish()
{
    // Copies the top-left pixel of g_destination into g_finish, then GetRenderTargetData pulls it
    // into a system-memory texture; that read cannot return before the drawing queued before it is
    // done, so the timed loop includes the GPU work and not only its submission. The 1×1
    // system-memory texture is made and released on every call.
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    d3d9::IDirect3DSurface9 *from = nullptr, *to = nullptr;
    static_cast<d3d9::IDirect3DTexture9*>(g_destination->getTexture())->GetSurfaceLevel(0, &from);
    static_cast<d3d9::IDirect3DTexture9*>(g_finish->getTexture())->GetSurfaceLevel(0, &to);
    const d3d9::RECT pixel{0, 0, 1, 1};
    device->StretchRect(from, &pixel, to, nullptr, d3d9::D3DTEXF_POINT);
    d3d9::IDirect3DTexture9* copy = nullptr;
    device->CreateTexture(1, 1, 1, 0, g_finish->getFormat(), d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d3d9::IDirect3DSurface9* level = nullptr;
    copy->GetSurfaceLevel(0, &level);
    device->GetRenderTargetData(to, level);
    level->Release();
    copy->Release();
    from->Release();
    to->Release();
}

// Filter state is saved once around the whole loop; each iteration draws, then waits through
// finish.
template <class Draw>
void measure(benchmark::State& state, Draw draw)
{
    FilterState states;
    states.save();
    for (auto _ : state) {
        draw();
        finish();
    }
    states.restore();
}

void copyPass(benchmark::State& state)
{
    // The baseline: one full-screen copy of g_source into g_destination.
    measure(state, [] { g_filters->getShaderSystem()->copySimple(g_destination, g_source, 0); });
}

void glare(benchmark::State& state)
{
    ParamGlare param;
    param.crossLevel = 1;  // the finest streak buffers: render.ini "Star" 2
    measure(state, [&] { g_filters->getGlareShader()->draw(g_source, g_destination, &param, &g_view); });
}

void depthOfField(benchmark::State& state)
{
    ParamDOF param;
    measure(state, [&] { g_filters->getDOFShader()->draw(g_source, g_destination, &param, &g_view); });
}

void ambientOcclusion(benchmark::State& state)
{
    ParamSSAO param;
    param.enable = 1;
    param.quality = 3;
    param.reductionLevel = 1;  // render.ini "SSAO" 2
    auto* ssao = static_cast<ShaderSSAO*>(g_filters->getSSAOShader());
    measure(state, [&] {
        // The AO buffer is allocated and released inside the timed lambda, so each iteration's
        // time includes that allocation.
        ssao->allocAOBuffer(kWidth, kHeight);
        ssao->computeAO(nullptr, param, g_depth, &g_view);
        ssao->draw(g_source, g_destination, &param, &g_view);
        ssao->releaseAOBuffer();
    });
}

void fog(benchmark::State& state)
{
    ParamHeightFog height;
    ParamDepthFog depth;
    measure(state, [&] {
        // Both fogs read g_source and write g_destination, so each iteration times two full-screen
        // passes, the 2.0 counted in main.
        g_filters->getHeightFogShader()->draw(g_source, g_destination, &height, &g_view);
        g_filters->getDepthFogShader()->draw(g_source, g_destination, &depth, &g_view);
    });
}

void antiAliasing(benchmark::State& state)
{
    // The object for this size is fetched once, outside the timed loop.
    AntiAliasing* object = g_filters->getShaderSystem()->getAntiAliasing(kWidth, kHeight);
    measure(state, [&] {
        object->setEdgeThreshold(0.1f);
        object->setVertexDeclaration();
        object->run(0, g_source, g_source, g_destination);
    });
}

// No iteration count is set, so the library picks one for each of the five repetitions.
BENCHMARK(copyPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(glare)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(depthOfField)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ambientOcclusion)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(fog)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(antiAliasing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    engineInitParams().backBufferWidth = kWidth;
    engineInitParams().backBufferHeight = kHeight;
    if (!modelgen::startDevice()) return false;
    auto* resources = new system::Resource();
    if (!resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    (new system::Shader())->init(nullptr);
    // installFilterKinds runs before Filter::init.
    installFilterKinds();
    g_filters = new system::Filter();
    g_filters->init(&engineInitParams());
    // A lit-looking HDR image with bright spots, and a depth ramp.
    g_source = makeTarget(d3d9::D3DFMT_A16B16G16R16F);
    g_destination = makeTarget(d3d9::D3DFMT_A16B16G16R16F);
    g_depth = makeTarget(d3d9::D3DFMT_R32F);
    g_finish = module::Texture::create(1, 1, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A16B16G16R16F, false);
    // Any missing target, or a missing glare shader, ends the set-up as a failure.
    if (!g_source || !g_destination || !g_depth || !g_finish || !g_filters->getGlareShader()) return false;
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    device->SetDepthStencilSurface(nullptr);
    for (module::Texture* target : {g_source, g_depth}) {
        render::TargetBinding binding;
        render::TargetBinding::bindTexture(target, binding, 0, true, true);
        // Each target gets a flat clear, then two rectangles of 40×40 and 60×40 pixels in another
        // value; depth and colour targets use different values.
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, target == g_depth ? 0xFFF0F0F0u : 0xFF806040u, 1.0f, 0);
        const d3d9::RECT spots[2] = {{100, 100, 140, 140}, {900, 300, 960, 340}};
        device->Clear(2, spots, d3d9::D3DCLEAR_TARGET, target == g_depth ? 0xFFC0C0C0u : 0xFFFFFFFFu, 1.0f, 0);
        // Puts back the render target that bindTexture replaced.
        render::TargetBinding::restore(binding);
    }
    // Eye at (0, 100, 600) looking at the origin with Y up, 0.785 rad (about π/4) field of view,
    // 16:9 aspect, near 10 and far 5000.
    g_view.param.set({0.0f, 100.0f, 600.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.785f, 16.0f / 9.0f, 10.0f,
                     5000.0f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    diag::Capture quiet;
    if (!setUp()) {
        std::fprintf(stderr, "benchFilterKinds: set-up failed\n");
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.median("copyPass");
    // With no usable copy time the program prints no ratios and still returns 0.
    if (copy <= 0.0) return 0;
    // Full-screen passes (at 1280 x 720) each filter makes; reduced passes
    // are counted by their share of the pixels.
    const struct {
        const char* name;
        double passes;
    } filters[] = {
        {"glare", 1.0 + 4.0 * (0.25 + 0.25) / 3.0 + 0.25 * 6.0},
        {"depthOfField", 1.0 + 0.25 * 3.0 + 0.0625 * 5.0},
        {"ambientOcclusion", 0.25 * 4.0 + 2.0},
        {"fog", 2.0},
        {"antiAliasing", 3.0},
    };
    double total = 0.0, passes = 0.0;
    for (const auto& f : filters) {
        const double time = reporter.median(f.name);
        // Each filter's median over the copy's median: 3.00 means three copies' time.
        std::printf("%-17s %.2f copy passes (about %.1f full-screen passes)\n", f.name, time / copy, f.passes);
        total += time;
        passes += f.passes;
    }
    // The summed filter time over the time of the summed passes done as copies: with about 13.2
    // passes, a total of 26.4 copy times prints 2.00.
    std::printf("all five / (copy x %.1f passes): %.2f (goal <= 3)\n", passes, total / (copy * passes));
    return 0;
}
