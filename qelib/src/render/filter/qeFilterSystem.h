// The post-filter system: the six filter effects, the frame's two ping-pong
// filter targets, the pairing of begin and end on the render thread, and the
// fixed steps the frame calls (ambient occlusion, tone map, anti-aliasing,
// the final copy). The main thread publishes the tone-map and ambient
// occlusion blocks under a lock; the render thread takes one snapshot of
// them per frame at begin.
#pragma once

#include "qeFilterShaderSystem.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeSingleton.h"

#include <atomic>
#include <mutex>

namespace qe::render {
class CommandBuffer;
struct View;

namespace post {

// The ambient-occlusion filter kind: a filter with an AO buffer that lives
// from the frame's begin to its end.
class AmbientOcclusionFilter : public ShaderFilter {
public:
    // Takes the AO buffer for a frame of that size (a second call keeps the first).
    virtual void reserveBuffer(u32 width, u32 height, const ParamSSAO& param) = 0;
    virtual module::Texture* getBuffer() const = 0;
    // Computes the AO buffer from depth (and normals when given).
    virtual void computeBuffer(module::Texture* normal, View* view, module::Texture* depth,
                               const ParamSSAO& param) = 0;
    virtual void releaseBuffer() = 0;
};

// Makers of the filter kinds built by other modules; a kind without its maker
// stays null and its requests report "無効なコールバック".
struct FilterKindFactories {
    ShaderFilter* (*depthFog)() = nullptr;
    ShaderFilter* (*heightFog)() = nullptr;
    ShaderFilter* (*glare)() = nullptr;
    AmbientOcclusionFilter* (*ssao)() = nullptr;
    ShaderFilter* (*dof)() = nullptr;
    // The anti-aliasing object for the render size; null when it cannot be made.
    AntiAliasing* (*antiAliasing)(u32 width, u32 height) = nullptr;
};
void setFilterKindFactories(const FilterKindFactories& factories);
const FilterKindFactories& getFilterKindFactories();

}  // namespace post
}  // namespace qe::render

namespace qe::system {

class Filter : public SystemBase, public Singleton<Filter> {
public:
    // The steps one frame runs, in order (for the frame and its tests).
    enum Step : u32 {
        StepBegin, StepAmbientOcclusion, StepStage2, StepStage3, StepMeasureLuminance, StepToneMap, StepStage6,
        StepAntiAliasing, StepEnd
    };

    Filter() = default;
    ~Filter() override;

    // Terminates first, then makes and loads the six filter kinds. Always true.
    b32 init(const EngineInitParams* params) override;
    // Releases the kinds (DOF, SSAO, glare, height fog, depth fog, system).
    void term() override;

    // --- main thread: blocks the render thread reads once per frame ---
    void publishToneMap(const render::post::ParamTonemap& param, b32 enabled);
    void setToneMapEnabled(b32 enabled);
    void publishSSAO(const render::post::ParamSSAO& param);
    void setLuminanceReadBack(b32 on);
    render::post::LuminanceReadings getLuminanceReadings() const;
    // Copies of the published blocks.
    render::post::ParamTonemap getToneMap() const;
    render::post::ParamSSAO getSSAO() const;
    b32 isToneMapEnabled() const;
    void setSSAOAllowed(b32 on) { ssaoAllowed_.store(on != 0, std::memory_order_relaxed); }
    b32 isSSAOAllowed() const { return ssaoAllowed_.load(std::memory_order_relaxed); }
    void setSMAAEnable(b32 on) { smaaEnable_.store(on != 0, std::memory_order_relaxed); }
    b32 isSMAAEnable() const { return smaaEnable_.load(std::memory_order_relaxed); }
    void setSMAAEdgeMode(s32 mode) { smaaEdgeMode_.store(mode, std::memory_order_relaxed); }
    s32 getSMAAEdgeMode() const { return smaaEdgeMode_.load(std::memory_order_relaxed); }
    void setSMAAThreshold(f32 threshold) { smaaThreshold_.store(threshold, std::memory_order_relaxed); }
    f32 getSMAAThreshold() const { return smaaThreshold_.load(std::memory_order_relaxed); }
    void requestAdaptationReset() { resetAdaptation_.store(true, std::memory_order_relaxed); }

    // --- render thread ---
    // Whether the frame needs the chain: tone map, anti-aliasing or ambient
    // occlusion possible, or any filter request.
    b32 isWanted(const render::CommandBuffer* buffer) const;
    b32 begin();
    // targets[(index + pingPong) mod 2]; null is "フィルタターゲットがNULL".
    module::Texture* getTarget(u32 index) const;
    void runPassFilters(const std::vector<render::post::FilterRequest*>& list, render::View* view);
    module::Texture* computeAmbientOcclusion(module::Texture* normal, render::View* view, module::Texture* depth);
    // Luminance measurement (with the reset flag, cleared after) then applyToneMap.
    void measureAndToneMap();
    void applyToneMap();
    void applyAntiAliasing();
    void end();

    // The steps that ran since the last begin, in order (at most kStepLogSize).
    static constexpr u32 kStepLogSize = 32;
    u32 stepCount() const { return stepCount_; }
    void clearStepLog() { stepCount_ = 0; }
    Step step(u32 index) const { return steps_[index]; }

    b32 isBegun() const { return begun_; }
    b32 isToneMapActive() const { return toneMapActive_; }
    u32 getPingPong() const { return pingPong_; }
    b32 isHDRTargets() const { return hdrTargets_; }

    render::post::ShaderSystem* getShaderSystem() const { return shaderSystem_; }
    render::post::ShaderFilter* getDepthFogShader() const { return depthFogShader_; }
    render::post::ShaderFilter* getHeightFogShader() const { return heightFogShader_; }
    render::post::ShaderFilter* getGlareShader() const { return glareShader_; }
    render::post::AmbientOcclusionFilter* getSSAOShader() const { return ssaoShader_; }
    render::post::ShaderFilter* getDOFShader() const { return dofShader_; }
    // The blocks of the frame being drawn (render thread).
    const render::post::ParamTonemap& frameToneMap() const { return frameToneMap_; }
    const render::post::ParamSSAO& frameSSAO() const { return frameSSAO_; }

protected:
    // Binds the current filter target as render target 0, keeping the old one.
    virtual b32 bindFilterTarget(module::Texture* target, render::TargetBinding& saved);

private:
    void takeFrameSnapshot();
    void releaseTargets();
    void advance() { ++pingPong_; }
    void logStep(Step step)
    {
        if (stepCount_ < kStepLogSize) steps_[stepCount_++] = step;
    }

    render::TargetBinding savedTarget_;
    module::Texture* targets_[2] = {};
    u32 pingPong_ = 0;
    b32 begun_ = 0;
    render::post::ShaderSystem* shaderSystem_ = nullptr;
    b32 toneMapActive_ = 0;
    b32 hdrTargets_ = 0;
    std::atomic<bool> resetAdaptation_{true};
    std::atomic<bool> ssaoAllowed_{true};
    std::atomic<bool> smaaEnable_{false};
    std::atomic<s32> smaaEdgeMode_{0};
    std::atomic<f32> smaaThreshold_{0.1f};
    render::post::ShaderFilter* depthFogShader_ = nullptr;
    render::post::ShaderFilter* heightFogShader_ = nullptr;
    render::post::ShaderFilter* glareShader_ = nullptr;
    render::post::AmbientOcclusionFilter* ssaoShader_ = nullptr;
    render::post::ShaderFilter* dofShader_ = nullptr;

    // Published by the main thread under the lock.
    mutable std::mutex publishLock_;
    render::post::ParamTonemap toneMap_;
    b32 toneMapEnabled_ = 0;
    render::post::ParamSSAO ssao_;
    // The render thread's copies for the frame being drawn.
    render::post::ParamTonemap frameToneMap_;
    render::post::ParamSSAO frameSSAO_;
    Step steps_[kStepLogSize] = {};
    u32 stepCount_ = 0;
};

}  // namespace qe::system

namespace qe::render::post {
// The filter system as the frame's filter piece: its start and end and its
// steps in the frame draw.
FilterRenderer& filterRenderer();
}  // namespace qe::render::post
