// The post-filter chain's render-thread cost at 1280x720 against one
// full-screen copy pass, measured in the same run: each filter step alone and
// the whole chain (begin, luminance measurement, tone map, end copy) against
// the copy times the chain's full-screen passes; and the render targets the
// chain takes from the pools across 300 frames after the first.
#include "benchRatio.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeFilterSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"

#include <algorithm>
#include <cstdio>

using namespace qe;
using render::post::FilterState;

namespace {

constexpr u32 kWidth = 1280;
constexpr u32 kHeight = 720;
// Full-screen passes of the chain: the first luminance reduction reads the
// whole image, the tone map and the end copy write it.
constexpr int kChainFullScreenPasses = 3;

system::Resource* g_resources = nullptr;
system::Filter* g_filters = nullptr;

render::post::ShaderSystem& shaders() { return *g_filters->getShaderSystem(); }

module::Texture* g_probe = nullptr;

// Waits until the texture is drawn: a 1x1 sample of it read back to the CPU.
void finish(module::Texture* texture)
{
    d3d9::IDirect3DDevice9* device = render::getDevice();
    d3d9::IDirect3DSurface9* bound = nullptr;
    device->GetRenderTarget(0, &bound);
    FilterState filterState;
    filterState.save();
    shaders().copySimple(g_probe, texture, 1);
    filterState.restore();
    shaders().readLuminance(g_probe);
    if (bound) {
        device->SetRenderTarget(0, bound);
        bound->Release();
    }
}

module::Texture* takeTarget()
{
    return render::genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, render::TexturePool::Kind2D,
                                             d3d9::D3DFMT_A16B16G16R16F, kWidth, kHeight);
}

// One full-screen copy between two HDR targets: the baseline.
void copyPass(benchmark::State& state)
{
    module::Texture* source = takeTarget();
    module::Texture* destination = takeTarget();
    FilterState filterState;
    filterState.save();
    for (auto _ : state) {
        shaders().copySimple(destination, source, 0);
        finish(destination);
    }
    filterState.restore();
    render::returnRenderTarget(source);
    render::returnRenderTarget(destination);
}

// Runs one step inside a begun chain; the chain's own begin and end are not timed.
template <class Step>
void insideChain(benchmark::State& state, Step step)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_filters->begin();
        render::getDevice()->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF806040u, 1.0f, 0);
        finish(g_filters->getTarget(0));
        state.ResumeTiming();
        step();
        finish(g_filters->getTarget(0));
        state.PauseTiming();
        g_filters->end();
        state.ResumeTiming();
    }
}

void luminanceMeasurement(benchmark::State& state)
{
    insideChain(state, [] {
        shaders().measureLuminance(g_filters->getTarget(0), &g_filters->frameToneMap(), 0);
    });
}

void toneMapFinal(benchmark::State& state)
{
    insideChain(state, [] { g_filters->applyToneMap(); });
}

void gaussBlur2D(benchmark::State& state)
{
    insideChain(state, [] {
        FilterState filterState;
        filterState.save();
        shaders().gauss2D(g_filters->getTarget(0), 4.0f, nullptr, g_filters->getTarget(1));
        filterState.restore();
        finish(g_filters->getTarget(1));
    });
}

// The whole chain of one frame with the tone map on.
void fullChain(benchmark::State& state)
{
    for (auto _ : state) {
        g_filters->begin();
        g_filters->measureAndToneMap();
        g_filters->applyAntiAliasing();
        module::Texture* result = g_filters->getTarget(0);
        g_filters->end();
        finish(result);
    }
}

BENCHMARK(copyPass)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(luminanceMeasurement)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(toneMapFinal)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(gaussBlur2D)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(fullChain)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

bool setUp()
{
    engineInitParams().renderWindow = 0;
    engineInitParams().backBufferWidth = kWidth;
    engineInitParams().backBufferHeight = kHeight;
    if (!render::RenderDevice::create(0, false, true, false, 0, kWidth, kHeight)) return false;
    g_resources = new system::Resource();
    if (!g_resources->initWithRoot(QE_BENCH_RESOURCE)) return false;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHDR(1);
    g_filters = new system::Filter();
    g_filters->init(&engineInitParams());
    g_filters->setSSAOAllowed(0);
    g_filters->publishToneMap(render::post::ParamTonemap{}, 1);
    g_probe = module::Texture::create(1, 1, 1, d3d9::D3DUSAGE_RENDERTARGET,
                                      g_filters->getShaderSystem()->systemMemoryCopy()->getFormat(), 0);
    return g_filters->getShaderSystem()->isLoaded() && g_probe;
}

// Pool targets made after the first frame, over 300 frames of the full chain.
u32 targetsMadeAfterFirstFrame()
{
    const auto pooled = [] { return render::genericTargetPool.freeCount() + render::genericTargetPool.lentCount(); };
    g_filters->begin();
    g_filters->measureAndToneMap();
    g_filters->end();
    const u32 first = pooled();
    u32 most = first;
    for (int frame = 0; frame < 300; ++frame) {
        g_filters->begin();
        g_filters->measureAndToneMap();
        g_filters->end();
        most = std::max(most, pooled());
    }
    return most - first;
}

}  // namespace

int main(int argc, char** argv)
{
    diag::Capture quiet;
    return bench::runRatios(argc, argv, "benchFilter", setUp, [](const bench::RatioReporter& reporter) {
        const double copy = reporter.median("copyPass");
        if (copy > 0.0) {
            for (const char* name : {"luminanceMeasurement", "toneMapFinal", "gaussBlur2D", "fullChain"}) {
                std::printf("%s / one full-screen copy at %ux%u: %.2f\n", name, kWidth, kHeight,
                            reporter.median(name) / copy);
            }
            std::printf("full chain / (copy x %d full-screen passes): %.2f (goal <= 3)\n", kChainFullScreenPasses,
                        reporter.median("fullChain") / (copy * kChainFullScreenPasses));
        }
        std::printf("render targets taken new from the pool over 300 frames after the first: %u (goal 0)\n",
                    targetsMadeAfterFirstFrame());
        g_probe->release();
        delete g_filters;
        render::genericTargetPool.clear();
        g_resources->term();
        delete g_resources;
        render::RenderDevice::release();
        return 0;
    });
}
