// Gaussian blurs and the simple copy of the shared post-filter effect.
#include "qeDebug.h"
#include "qeFilterShaderSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"

#include <cmath>
#include <cstring>

namespace qe::render::post {

namespace {

// A pool target of the destination's format and size for a two-step blur.
module::Texture* takeTemporary(const module::Texture& like, const char* name)
{
    // Borrows a render target from the shared pool with the format, width and height of `like`;
    // the result is null when the pool has none, and each caller then draws nothing.
    module::Texture* temporary =
        genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D, u32(like.getFormat()),
                                  u32(like.getWidth()), u32(like.getHeight()));
    if (temporary) temporary->setName(name);
    return temporary;
}

// Both must be given and differ; a pass that samples its own target is refused.
bool checkPassTextures(const module::Texture* source, const module::Texture* destination)
{
    if (!source) {
        QE_FAIL("src is null");
        return false;
    }
    if (!destination) {
        QE_FAIL("dest is null");
        return false;
    }
    // Equal textures are refused, so gauss2D and gaussEx2D must route their two passes through a
    // pool target. gauss2D still rejects source == destination before it takes one.
    if (source == destination) {
        QE_FAIL("source != dest");
        return false;
    }
    return true;
}

}  // namespace

void ShaderSystem::computeGaussWeights(u32 taps, f32 variance, f32* weights)
{
    const f32 v = variance < 0.5f ? 0.5f : variance;
    f32 sum = 0.0f;
    for (u32 i = 0; i < taps; ++i) {
        const f32 x = f32(2 * i + 1);
        weights[i] = std::exp(x * x * -0.5f / v);
        sum += 2.0f * weights[i];
    }
    for (u32 i = 0; i < taps; ++i) weights[i] /= sum;
}

void ShaderSystem::gaussPass(module::Texture* source, module::Texture* destination, f32 variance,
                             const d3d9::RECT* scissor, bool vertical)
{
    if (!checkPassTextures(source, destination)) return;
    if (!setDestination(destination)) return;
    if (scissor) {
        d3d9::IDirect3DDevice9* d = findDevice();
        // With a scissor, the whole target is cleared to opaque black before the scissor rectangle
        // is set.
        d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d->SetScissorRect(scissor);
    }
    setSource(source);
    // Elements 0..7 take the eight weights. Element 8 holds 15 / source width for a horizontal
    // pass and element 9 holds 15 / source height for a vertical one, while the other stays 0. A
    // 1280-wide source gives about 0.0117.
    f32 matrix[16] = {};
    computeGaussWeights(8, variance, matrix);
    if (vertical) matrix[9] = 15.0f / f32(source->getHeight());
    else matrix[8] = 15.0f / f32(source->getWidth());
    setParamMatrix(0, matrix);
    shader_.setTechnique(techniques_[vertical ? TFilterGaussV : TFilterGaussH]);
    drawFullScreen(0);
}

void ShaderSystem::gaussHorizontal(module::Texture* source, module::Texture* destination, f32 variance,
                                   const d3d9::RECT* scissor)
{
    gaussPass(source, destination, variance, scissor, false);
}

void ShaderSystem::gaussVertical(module::Texture* source, module::Texture* destination, f32 variance,
                                 const d3d9::RECT* scissor)
{
    gaussPass(source, destination, variance, scissor, true);
}

void ShaderSystem::gauss2D(module::Texture* source, f32 variance, const d3d9::RECT* scissor,
                           module::Texture* destination)
{
    if (!checkPassTextures(source, destination)) return;
    module::Texture* temporary = takeTemporary(*destination, "Gauss Temp");
    if (!temporary) return;
    gaussHorizontal(source, temporary, variance, scissor);
    gaussVertical(temporary, destination, variance, scissor);
    returnRenderTarget(temporary);
}

u32 ShaderSystem::gaussExPass(u32 taps)
{
    // Clamps taps to kMaxGaussExTaps, counts groups of eight and returns the smallest p with 2^p
    // at least that count, or 0 for one group or less. Taps 8 or 15 give 0, 16 gives 1, and 24 or
    // 32 give 2.
    const u32 units = (taps > kMaxGaussExTaps ? kMaxGaussExTaps : taps) / 8;
    if (units <= 1) return 0;
    u32 pass = 0;
    while ((1u << pass) < units) ++pass;
    return pass;
}

void ShaderSystem::gaussEx(module::Texture* source, module::Texture* destination, const GaussExParam& param)
{
    if (!source) {
        QE_FAIL("src is null");
        return;
    }
    if (param.taps == 0) QE_FAIL("wrong arg");
    if (!checkPassTextures(source, destination)) return;
    setSource(source);
    if (!setDestination(destination)) return;
    const u32 taps = param.taps > kMaxGaussExTaps ? kMaxGaussExTaps : param.taps;
    // Zero-filled, so entries past `taps` stay 0. Each weight is repeated into all four
    // components, and the full array is uploaded whatever the tap count.
    f32 weights[kMaxGaussExTaps] = {};
    computeGaussWeights(taps, param.variance, weights);
    d3dx::D3DXVECTOR4 repeated[kMaxGaussExTaps];
    for (u32 i = 0; i < kMaxGaussExTaps; ++i) repeated[i] = d3dx::D3DXVECTOR4(weights[i], weights[i], weights[i], weights[i]);
    shader_.setVectorArray(params_[BlurWeights], repeated, kMaxGaussExTaps);
    // The eight bytes from uvStepX are uvStepX and uvStepY, which follow each other in
    // GaussExParam, as the initialisers in gaussEx2D show.
    shader_.setValue(params_[BlurUvStep], &param.uvStepX, 8);
    shader_.setTechnique(techniques_[TFilterGaussEx]);
    drawFullScreen(gaussExPass(taps));
}

void ShaderSystem::gaussEx2D(const GaussExParam& param, module::Texture* source, module::Texture* destination)
{
    if (!source) {
        QE_FAIL("src is null");
        return;
    }
    if (!destination) {
        QE_FAIL("dest is null");
        return;
    }
    // The temporary lets source and destination be one texture.
    module::Texture* temporary = takeTemporary(*destination, "GaussEx Temp");
    if (!temporary) return;
    // The first pass steps along x only (uvStepY 0) and the second along y only (uvStepX 0). Each
    // passes the source != destination check because the temporary differs from both.
    gaussEx(source, temporary, GaussExParam{param.taps, param.uvStepX, 0.0f, param.variance});
    gaussEx(temporary, destination, GaussExParam{param.taps, 0.0f, param.uvStepY, param.variance});
    returnRenderTarget(temporary);
}

void ShaderSystem::copySimple(module::Texture* destination, module::Texture* source, u32 pass)
{
    if (!source) {
        QE_FAIL("src is null");
        return;
    }
    // A null destination skips binding, so the draw goes to whatever target is already bound.
    if (destination && !setDestination(destination)) return;
    setSource(source);
    shader_.setTechnique(techniques_[TFilterCopySimple]);
    drawFullScreen(pass);
}

}  // namespace qe::render::post
