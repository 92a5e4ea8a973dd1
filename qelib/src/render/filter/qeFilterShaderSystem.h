// The shared post-filter effect: gaussian blurs, the simple copy, luminance
// measurement with adaptation and the final tone map. Its passes are called
// directly by the filters and by the frame; it draws nothing as a filter call.
#pragma once

#include "qePostFilter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qe::render::post {

// The anti-aliasing object the shader system owns (made by the
// anti-aliasing module on first use).
class AntiAliasing {
public:
    virtual ~AntiAliasing() = default;
    virtual void setEdgeThreshold(f32 threshold) = 0;
    // Sets the object's vertex declaration on the device.
    virtual void setVertexDeclaration() = 0;
    // Edge detection (mode 0/1 colour input, 2 depth), blending weights,
    // neighbourhood blending of source into level 0 of destination.
    // True when the passes ran.
    virtual b32 run(s32 edgeMode, module::Texture* edgeInput, module::Texture* source,
                    module::Texture* destination) = 0;
};

// Extended gaussian: four words.
struct GaussExParam {
    u32 taps = 0;
    f32 uvStepX = 0.0f;
    f32 uvStepY = 0.0f;
    f32 variance = 0.0f;
};
static_assert(sizeof(GaussExParam) == 16);

// What a luminance read-back gives: (average, maximum), -1 when unknown.
struct LuminancePair {
    f32 average = -1.0f;
    f32 maximum = -1.0f;
};

// The four read-back floats of the tone map.
struct LuminanceReadings {
    LuminancePair measured;
    LuminancePair adapted;
};

class ShaderSystem : public ShaderFilter {
public:
    enum Technique { TFilterGaussH, TFilterGaussV, TFilterGaussEx, TFilterCopySimple, TToneLuminanceFirst,
                     TToneLuminanceMiddle, TToneLuminanceFinal, TToneLuminanceAdjust, TToneFinal, TechniqueCount };
    enum Param { TexLuminanceLast, SampleOffsets, IsBlueShift, BlurWeights, BlurUvStep, ParamCount };

    static constexpr const char* EffectPath = "system/filter/system.bfx";
    static constexpr u32 kMaxGaussExTaps = 64;

    ShaderSystem() = default;
    // Frees the anti-aliasing object, the read-back copy and both swap targets,
    // then unloads the effect.
    void onFinalRelease() override;

    // Makes the two 1x1 luminance swap targets and the system-memory copy,
    // then loads the effect.
    b32 load() override;
    void fetchHandles() override;
    b32 draw(module::Texture*, module::Texture*, const void*, View*) override { return false; }

    // --- blur and copy ---
    static void computeGaussWeights(u32 taps, f32 variance, f32* weights);
    void gaussHorizontal(module::Texture* source, module::Texture* destination, f32 variance,
                         const d3d9::RECT* scissor = nullptr);
    void gaussVertical(module::Texture* source, module::Texture* destination, f32 variance,
                       const d3d9::RECT* scissor = nullptr);
    void gauss2D(module::Texture* source, f32 variance, const d3d9::RECT* scissor, module::Texture* destination);
    void gaussEx(module::Texture* source, module::Texture* destination, const GaussExParam& param);
    void gaussEx2D(const GaussExParam& param, module::Texture* source, module::Texture* destination);
    // destination null: the bound render target and its "DestSize" stay.
    void copySimple(module::Texture* destination, module::Texture* source, u32 pass);
    // The technique pass gaussEx uses for a tap count.
    static u32 gaussExPass(u32 taps);

    // --- tone map ---
    // Reduces the source to 1x1 average and maximum luminance and adapts it.
    void measureLuminance(module::Texture* source, const ParamTonemap* param, b32 reset);
    // True when the destination was written.
    b32 toneFinal(module::Texture* source, const ParamTonemap* param, module::Texture* destination);
    void setSampleOffsets(const module::Texture& texture, u32 n);
    LuminancePair readLuminance(module::Texture* texture);

    // The adaptation step k for a frame time: frames of 1/60 s, in [1, 3].
    static f32 adaptationFrames(f32 frameSeconds);
    // A rate corrected for k frames: 1 - (1 - rate)^k.
    static f32 adaptationRate(f32 rate, f32 frames);

    // The adapted luminance target: lum[c mod 2].
    module::Texture* currentLuminance() const { return luminance_[swapCount_ % 2]; }
    module::Texture* luminanceTarget(u32 index) const { return luminance_[index & 1]; }
    u32 swapCount() const { return swapCount_; }
    module::Texture* systemMemoryCopy() const { return systemCopy_; }

    // Written by the tone-map task through the filter system (relaxed).
    void setReadBack(b32 on) { readBack_.store(on != 0, std::memory_order_relaxed); }
    b32 isReadBack() const { return readBack_.load(std::memory_order_relaxed); }
    LuminanceReadings readings() const;

    // Made for the render size on first use and again whenever the size
    // changes; null when that failed.
    AntiAliasing* getAntiAliasing(u32 width, u32 height);
    AntiAliasing* antiAliasing() const { return antiAliasing_; }

    d3dx::D3DXHANDLE techniqueHandle(Technique which) const { return techniques_[which]; }

private:
    module::Texture* createLuminanceTarget(u32 index);
    void gaussPass(module::Texture* source, module::Texture* destination, f32 variance, const d3d9::RECT* scissor,
                   bool vertical);
    // The reduction chain; the last (1x1) target, or null.
    module::Texture* reduceLuminance(module::Texture* source, const ParamTonemap& param, bool limited,
                                     std::vector<module::Texture*>& chain);
    void setLuminanceConstants(const ParamTonemap& param);
    void storeReadings(const LuminanceReadings& readings);

    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    module::Texture* luminance_[2] = {};
    module::Texture* systemCopy_ = nullptr;
    u32 swapCount_ = 0;
    std::atomic<bool> readBack_{false};
    mutable std::mutex readingsLock_;
    LuminanceReadings readings_;
    AntiAliasing* antiAliasing_ = nullptr;
    u32 antiAliasingWidth_ = 0;  // the size it was made (or tried) for
    u32 antiAliasingHeight_ = 0;
};

}  // namespace qe::render::post
