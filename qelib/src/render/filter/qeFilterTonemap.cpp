// Tone mapping: luminance measurement by reduction to 1x1, its adaptation
// over frames in two swap targets, the read-back and the final tone map.
#include "qeDebug.h"
#include "qeFilterShaderSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qe::render::post {

namespace {

// With limited metering the reduction sizes start from 1024x1024, whatever the source's real size
// is, while the first step still samples the source itself; with a divisor of 4 the sizes run 256,
// 64, 16, 4, 1, so the chain has five draws.
constexpr u32 kLimitedSize = 1024;
// Far more steps than any size needs; a guard, not a limit anyone meets.
constexpr u32 kMaxReductionSteps = 24;

d3d9::IDirect3DDevice9* device() { return findDevice(); }

// The surface bound as render target 0, held until restored.
class RememberedTarget {
public:
    // GetRenderTarget adds a reference to the bound surface, and the destructor gives it back
    // after rebinding the surface, so every way out of the owning scope restores render target 0.
    RememberedTarget() { device()->GetRenderTarget(0, &surface_); }
    ~RememberedTarget()
    {
        if (!surface_) return;
        device()->SetRenderTarget(0, surface_);
        surface_->Release();
    }
    RememberedTarget(const RememberedTarget&) = delete;
    RememberedTarget& operator=(const RememberedTarget&) = delete;
    bool held() const { return surface_ != nullptr; }

private:
    d3d9::IDirect3DSurface9* surface_ = nullptr;
};

// One reduction step's size: divided by d, raised to even when not limited,
// at least 1.
void reduceSize(u32& width, u32& height, u32 divisor, bool limited)
{
    width /= divisor;
    height /= divisor;
    if (!limited) {
        width += width & 1;
        height += height & 1;
    }
    width = std::max(width, 1u);
    height = std::max(height, 1u);
}

// (average, maximum) from the first pixel as the format stores it.
LuminancePair decodeLuminance(const void* bits, d3d9::D3DFORMAT format)
{
    LuminancePair pair;
    // This matches the format reduceLuminance gives its last step, two floats holding the average
    // and then the maximum.
    if (format == d3d9::D3DFMT_G32R32F) {
        f32 values[2];
        std::memcpy(values, bits, sizeof values);
        pair.average = values[0];
        pair.maximum = values[1];
    } else if (format == d3d9::D3DFMT_A8R8G8B8) {
        // One 32-bit word 0xAARRGGBB: red holds the average, green the maximum.
        u32 word = 0;
        std::memcpy(&word, bits, sizeof word);
        pair.average = f32((word >> 16) & 0xFF) / 255.0f;
        pair.maximum = f32((word >> 8) & 0xFF) / 255.0f;
    }
    // For any other format the pair keeps its default values.
    return pair;
}

}  // namespace

f32 ShaderSystem::adaptationFrames(f32 frameSeconds)
{
    // The frame time is counted in 60 Hz frames and clamped to 1..3: 1/30 s gives 2, and 0.1 s
    // would give 6, which becomes 3.
    const f32 frames = frameSeconds / (1.0f / 60.0f);
    return std::clamp(frames, 1.0f, 3.0f);
}

// Compounds a per-frame rate over the frame count: a rate of 0.1 over 2 frames gives 1 - 0.9^2 =
// 0.19, so adaptation moves at the same speed at any frame rate.
f32 ShaderSystem::adaptationRate(f32 rate, f32 frames) { return 1.0f - std::pow(1.0f - rate, frames); }

void ShaderSystem::setSampleOffsets(const module::Texture& texture, u32 n)
{
    // The shader takes at most 16 offsets, which is a 4x4 footprint.
    if (n < 1 || n > 4) {
        QE_FAIL("arg is wrong");
        return;
    }
    const f32 sx = 1.0f / f32(texture.getWidth());
    const f32 sy = 1.0f / f32(texture.getHeight());
    d3dx::D3DXVECTOR4 offsets[16] = {};
    for (u32 y = 0; y < n; ++y) {
        for (u32 x = 0; x < n; ++x) {
            // The offsets are centred on the pixel. For n = 3 they are -1, 0, +1 texels; for n = 4
            // they are -1.5, -0.5, 0.5, 1.5 texels.
            offsets[y * n + x] = d3dx::D3DXVECTOR4(f32(x) * sx - sx * f32(n - 1) / 2.0f,
                                                   f32(y) * sy - sy * f32(n - 1) / 2.0f, 0.0f, 0.0f);
        }
    }
    // All 16 slots are sent, and the slots past n*n stay zero.
    shader_.setVectorArray(params_[SampleOffsets], offsets, 16);
}

void ShaderSystem::setLuminanceConstants(const ParamTonemap& param)
{
    const f32 frames = adaptationFrames(getAverageFrameTime());
    // Row 0 holds the down and up rates and the vignette radius, row 1 the four luminance range
    // values, row 2 the minimum and maximum clamps, and row 3 is zero.
    const f32 matrix[16] = {
        adaptationRate(param.adaptationSpeedDown, frames),
        adaptationRate(param.adaptationSpeedUp, frames),
        param.vignetteRadius,
        0.1f,
        param.lumiRange[0],
        param.lumiRange[1],
        param.lumiRange[2],
        param.lumiRange[3],
        param.lumiAvgClampMin,
        param.lumiMaxClampMin,
        param.lumiAvgClampMax,
        param.lumiMaxClampMax,
        0.0f,
        0.0f,
        0.0f,
        0.0f,
    };
    setParamMatrix(0, matrix);
    shader_.setBool(baseParams_[UseYCbCr], param.useYCbCr);
}

module::Texture* ShaderSystem::reduceLuminance(module::Texture* source, const ParamTonemap&, bool limited,
                                               std::vector<module::Texture*>& chain)
{
    u32 width = limited ? kLimitedSize : u32(source->getWidth());
    u32 height = limited ? kLimitedSize : u32(source->getHeight());
    // The loop stops when the larger dimension reaches 1. The smaller one is at 1 by then, so the
    // last target is 1x1.
    const bool byHeight = width <= height;
    const u32 divisor = limited ? 4 : 3;
    // Limited metering draws with pass 1, and the full-size reduction draws with pass 0.
    const u32 pass = limited ? 1 : 0;
    module::Texture* input = source;
    u32 step = 0;
    for (; step < kMaxReductionSteps; ++step) {
        reduceSize(width, height, divisor, limited);
        // Example, not limited, 1280x720: 426x240, 142x80, 48x26, 16x8, 6x2, 2x1, 1x1. That is
        // seven draws, and step 6 is the final one.
        const bool final = (byHeight ? height : width) == 1;
        const d3d9::D3DFORMAT format = final     ? d3d9::D3DFMT_G32R32F
                                       : limited ? d3d9::D3DFMT_A16B16G16R16F
                                                 : d3d9::D3DFMT_G16R16F;
        module::Texture* target =
            genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D, format, width, height);
        // When a target cannot be acquired, the targets already in the chain still go back to the
        // pool through the caller.
        if (!target) return nullptr;
        char name[40];
        std::snprintf(name, sizeof name, "Tonemap Luminance(%u)", step);
        target->setName(name);
        chain.push_back(target);
        setDestination(target);
        setSource(input);
        setSampleOffsets(*input, divisor);
        // A source small enough to be finished at step 0 still uses the first-step technique.
        const Technique technique = step == 0 ? TToneLuminanceFirst : final ? TToneLuminanceFinal : TToneLuminanceMiddle;
        shader_.setTechnique(techniques_[technique]);
        drawFullScreen(pass);
        input = target;
        if (final) break;
    }
    // Fewer than three reduction draws means the buffer was too small to reduce in steps.
    if (step < 2) QE_FAIL("バッファ解像度が小さすぎる");
    // If all 24 steps run without reaching the final size, the last target is not 1x1 and this
    // check reports it.
    if (input->getWidth() != 1 || input->getHeight() != 1) QE_FAIL("トーンマップ最終出力は1x1のはず");
    return input;
}

void ShaderSystem::measureLuminance(module::Texture* source, const ParamTonemap* param, b32 reset)
{
    if (!param) {
        QE_FAIL("arg==NULL");
        return;
    }
    if (!source) {
        QE_FAIL("src is null");
        return;
    }
    FilterState state;
    state.save();
    const RememberedTarget previous;
    if (!previous.held()) QE_FAIL("レンダーターゲットがNULL?!");

    // Limited metering needs shader model 3 or above, whatever the record asks for.
    const bool limited = getEffectiveShaderModel() >= 3 && param->limitedMetering;
    setLuminanceConstants(*param);
    std::vector<module::Texture*> chain;
    chain.reserve(kMaxReductionSteps);
    module::Texture* last = reduceLuminance(source, *param, limited, chain);

    LuminanceReadings readings;
    const bool readBack = isReadBack();
    // The measured pair is read from the 1x1 result before adaptation.
    if (last && readBack) readings.measured = readLuminance(last);
    // Both swap targets are needed: one holds the last adapted value, the other receives the new.
    if (last && luminance_[0] && luminance_[1]) {
        // The two targets swap roles each frame: with swapCount_ even, [0] holds the last adapted
        // value and [1] receives the new one; after the increment they trade places.
        module::Texture* previousAdapted = luminance_[swapCount_ % 2];
        module::Texture* adapted = luminance_[(swapCount_ + 1) % 2];
        // On reset, the previous value becomes the current measurement, so adaptation starts from
        // it and does not drift toward it.
        if (reset) copySimple(previousAdapted, last, 0);
        setDestination(adapted);
        setSource(last);
        shader_.setTexture(params_[TexLuminanceLast], previousAdapted);
        shader_.setTechnique(techniques_[TToneLuminanceAdjust]);
        drawFullScreen(0);
        if (readBack) readings.adapted = readLuminance(adapted);
        ++swapCount_;
    }
    // Readings are stored even when nothing was read, and then they keep their defaults.
    storeReadings(readings);
    // Every chain target goes back to the pool, including the ones from a chain that stopped
    // early.
    for (module::Texture* target : chain) returnRenderTarget(target);
    state.restore();
}

LuminancePair ShaderSystem::readLuminance(module::Texture* texture)
{
    LuminancePair pair;
    if (!texture || !systemCopy_) return pair;
    auto* source = dynamic_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
    auto* copy = dynamic_cast<d3d9::IDirect3DTexture9*>(systemCopy_->getTexture());
    if (!source || !copy) return pair;
    d3d9::IDirect3DSurface9* from = nullptr;
    d3d9::IDirect3DSurface9* to = nullptr;
    source->GetSurfaceLevel(0, &from);
    copy->GetSurfaceLevel(0, &to);
    // Both surfaces are released before the copy result is checked, so no path keeps a reference.
    const bool copied = from && to && d3d9::SUCCEEDED(device()->GetRenderTargetData(from, to));
    if (from) from->Release();
    if (to) to->Release();
    if (!copied) return pair;
    d3d9::D3DLOCKED_RECT locked{};
    if (d3d9::FAILED(copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY))) return pair;
    // The bytes are decoded by the system copy's format, not by the source texture's.
    pair = decodeLuminance(locked.pBits, systemCopy_->getFormat());
    copy->UnlockRect(0);
    return pair;
}

b32 ShaderSystem::toneFinal(module::Texture* source, const ParamTonemap* param, module::Texture* destination)
{
    if (!param) {
        QE_FAIL("arg==NULL");
        return false;
    }
    // Without the adapted luminance the exposure would divide by nothing.
    module::Texture* adapted = currentLuminance();
    if (!source || !destination || !adapted) return false;
    FilterState state;
    state.save();
    f32 exposure[16] = {};
    // Element 12 is the first element of the fourth row of the matrix.
    exposure[12] = param->exposure;
    setParamMatrix(0, exposure);
    // Elements 8 to 15 of the second matrix are zero.
    const f32 filmic[16] = {param->filmicA, param->filmicB, param->filmicC, param->filmicD, param->filmicE,
                            param->filmicF, param->gamma,   param->filmicWhiteScale};
    setParamMatrix(1, filmic);
    shader_.setBool(baseParams_[UseYCbCr], param->useYCbCr);
    shader_.setBool(params_[IsBlueShift], param->isBlueShift);
    const b32 bound = setDestination(destination);
    setSource(source);
    shader_.setTexture(params_[TexLuminanceLast], adapted);
    shader_.setTechnique(techniques_[TToneFinal]);
    // Nothing is drawn unless the destination was bound. Pass 1 is the filmic curve and pass 0 the
    // other curve.
    const b32 drawn = bound && drawFullScreen(param->filmic ? 1 : 0);
    state.restore();
    return drawn;
}

}  // namespace qe::render::post
