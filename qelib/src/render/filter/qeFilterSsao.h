// Screen-space ambient occlusion: computed from depth (and normals when
// given) into an AO buffer during the deferred pass, then laid over the
// image as a filter. The AO buffer holds visibility: white is unoccluded.
#pragma once

#include "qeFilterSystem.h"

namespace qe::render::post {

class ShaderSSAO : public AmbientOcclusionFilter {
public:
    enum Technique { TCalcSSAO, TCalcSSAOWithNormal, TFilterSSAO, TechniqueCount };
    enum Param { ProjectionInv, UVOffsetRing, UVOffsetNorm, ParamCount };

    static constexpr const char* EffectPath = "system/filter/ssao.bfx";
    static constexpr u32 kRingCount = 20;
    static constexpr u32 kNormalCount = 4;
    static const s32 RingOffsets[kRingCount][2];
    static const s32 NormalOffsets[kNormalCount][2];

    void onFinalRelease() override;
    b32 load() override;
    void fetchHandles() override;
    // Lays the AO buffer over the image; without one (ambient occlusion off
    // this frame) nothing is occluded.
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) override;

    void reserveBuffer(u32 width, u32 height, const ParamSSAO&) override { allocAOBuffer(width, height); }
    module::Texture* getBuffer() const override { return aoBuffer_; }
    void computeBuffer(module::Texture* normal, View* view, module::Texture* depth, const ParamSSAO& param) override
    {
        computeAO(normal, param, depth, view);
    }
    void releaseBuffer() override
    {
        if (aoBuffer_) releaseAOBuffer();
    }

    // A buffer still held is the failed check "AOBufferの開放が行われていない"
    // and is kept (no second one is taken).
    module::Texture* allocAOBuffer(u32 width, u32 height);
    // None held: the failed check "AOBufferの確保が行われていない".
    void releaseAOBuffer();
    // A null depth texture or view: the failed check "arg is wrong"; nothing is drawn.
    void computeAO(module::Texture* normal, const ParamSSAO& param, module::Texture* depth, View* view);

    // --- the computations ---
    // "ParamMatrix0" of the computation: near, far and the depth terms, then the detection values.
    static void computeMatrix(f32 nearZ, f32 farZ, const ParamSSAO& param, f32 (&matrix)[16]);
    // "ParamMatrix0" of the filter: the occlusion colour in elements 12..14, 1 in 15.
    static void filterMatrix(const ParamSSAO& param, f32 (&matrix)[16]);
    static u32 qualityPass(u32 quality) { return quality < 3 ? quality : 3; }
    // Variance of the AO blur at reduction L.
    static f32 blurVariance(const ParamSSAO& param) { return param.blurStrength / f32(1u << (param.reductionLevel & 31)); }

private:
    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    module::Texture* aoBuffer_ = nullptr;
};

// Each pair (x, y) becomes (x sx, y sy, (-1 - x) sx, (-1 - y) sy).
void makeMirroredOffsets(f32 sx, f32 sy, const s32 (*pairs)[2], u32 count, d3dx::D3DXVECTOR4* out);

}  // namespace qe::render::post
