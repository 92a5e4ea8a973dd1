// Screen-space ambient occlusion: the AO buffer, its computation and the filter.
#include "qeFilterSsao.h"

#include "qeDebug.h"
#include "qeFilterTargets.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeShaderSystem.h"
#include "qeView.h"

#include <cmath>

namespace qe::render::post {

// Twenty texel offset pairs, turned into UVOffsetRing by makeMirroredOffsets.
const s32 ShaderSSAO::RingOffsets[kRingCount][2] = {
    {1, -1}, {0, 1}, {0, 3}, {2, 1},  {3, -1}, {1, -3}, {1, -5}, {3, -3}, {5, -1}, {4, 1},
    {2, 3},  {0, 5}, {0, 7}, {2, 5},  {4, 3},  {6, 1},  {7, -1}, {5, -3}, {3, -5}, {1, -7},
};
const s32 ShaderSSAO::NormalOffsets[kNormalCount][2] = {{1, 8}, {8, -1}, {5, 4}, {4, -4}};

// Each pair (x,y) becomes xy = (x*sx, y*sy) and zw = ((-1-x)*sx, (-1-y)*sy); for a 640x360 input,
// (1,-1) gives (0.0015625, -0.00278, -0.003125, 0).
void makeMirroredOffsets(f32 sx, f32 sy, const s32 (*pairs)[2], u32 count, d3dx::D3DXVECTOR4* out)
{
    for (u32 i = 0; i < count; ++i) {
        const f32 x = f32(pairs[i][0]), y = f32(pairs[i][1]);
        out[i] = d3dx::D3DXVECTOR4(x * sx, y * sy, (-1.0f - x) * sx, (-1.0f - y) * sy);
    }
}

void ShaderSSAO::onFinalRelease()
{
    // A buffer still held at release goes back to the pool here.
    if (aoBuffer_) giveBackFilterTarget(aoBuffer_);
    ShaderFilter::onFinalRelease();
}

b32 ShaderSSAO::load() { return loadEffect(EffectPath); }

void ShaderSSAO::fetchHandles()
{
    ShaderFilter::fetchHandles();
    static const char* const techniqueNames[TechniqueCount] = {"TCalcSSAO", "TCalcSSAOWithNormal", "TFilterSSAO"};
    static const char* const paramNames[ParamCount] = {"ProjectionInv", "UVOffsetRing", "UVOffsetNorm"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = technique(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = parameter(paramNames[i]);
}

module::Texture* ShaderSSAO::allocAOBuffer(u32 width, u32 height)
{
    if (aoBuffer_) {
        // Taking another would lose this one to the pool for good.
        QE_FAIL("AOBufferの開放が行われていない");
        // A second call without a release gets the same buffer back.
        return aoBuffer_;
    }
    aoBuffer_ = takeFilterTarget(d3d9::D3DFMT_A8R8G8B8, width, height, "SSAO Buffer");
    return aoBuffer_;
}

void ShaderSSAO::releaseAOBuffer()
{
    if (!aoBuffer_) {
        QE_FAIL("AOBufferの確保が行われていない");
        return;
    }
    giveBackFilterTarget(aoBuffer_);
}

void ShaderSSAO::computeMatrix(f32 nearZ, f32 farZ, const ParamSSAO& param, f32 (&matrix)[16])
{
    // Needs farZ != nearZ. For n = 1 and f = 101: q = 101/100 = 1.01 and n*q = 1.01.
    const f32 q = farZ / (farZ - nearZ);
    const f32 values[16] = {nearZ,
                            farZ,
                            q,
                            nearZ * q,
                            param.intensity,
                            std::cos(param.detectAngle * kPi / 180.0f),
                            param.detectDistanceMin,
                            param.detectDistanceMax,
                            param.normalStrength,
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f};
    for (int i = 0; i < 16; ++i) matrix[i] = values[i];
}

void ShaderSSAO::filterMatrix(const ParamSSAO& param, f32 (&matrix)[16])
{
    // Only the last row is set. filterColor (0.2, 0.4, 0.6) at strength 0.5 gives (0.4, 0.3, 0.2,
    // 1).
    for (f32& element : matrix) element = 0.0f;
    const f32 s = param.filterStrength;
    matrix[12] = (1.0f - param.filterColor.x) * s;
    matrix[13] = (1.0f - param.filterColor.y) * s;
    matrix[14] = (1.0f - param.filterColor.z) * s;
    matrix[15] = 1.0f;
}

void ShaderSSAO::computeAO(module::Texture* normal, const ParamSSAO& param, module::Texture* depth, View* view)
{
    if (!depth || !view) {
        QE_FAIL("arg is wrong");
        return;
    }
    // Without a buffer or a loaded effect it returns quietly and leaves nothing bound.
    if (!aoBuffer_ || !isLoaded()) return;
    ShaderSystem* system = filterShaderSystem();
    // The outer bindings keep the previous colour and depth-stencil targets; they are restored at
    // the end in reverse order.
    TargetBinding outerTarget, outerDepth;
    TargetBinding::bindTexture(aoBuffer_, outerTarget, 0, true, true);
    TargetBinding::bindDepthStencil(outerDepth, nullptr, true, true);

    module::Texture* target = aoBuffer_;
    module::Texture* depthInput = depth;
    // Without a normal texture, the default normal texture is sampled instead.
    module::Texture* normalInput = normal ? normal : getDefaultTexture(system::Shader::Normal);
    module::Texture* reduced[3] = {};
    const u32 level = param.reductionLevel;
    if (level != 0 && system) {
        // The shift is masked to 0..31 so that it stays defined for u32; level 1 on 1280x720 gives
        // 640x360.
        const u32 w = u32(aoBuffer_->getWidth()) >> (level & 31), h = u32(aoBuffer_->getHeight()) >> (level & 31);
        reduced[0] = takeFilterTarget(aoBuffer_->getFormat(), w, h, "SSAO Reduction Target");
        reduced[1] = takeFilterTarget(depth->getFormat(), w, h, "SSAO Reduction Depth");
        reduced[2] = takeFilterTarget(d3d9::D3DFMT_A8R8G8B8, w, h, "SSAO Reduction Normal");
        // The reduced path runs only when all three targets exist; otherwise the work stays at
        // full size, and any partial targets are still handed back below.
        if (reduced[0] && reduced[1] && reduced[2]) {
            system->copySimple(reduced[1], depth, 1);
            if (normal) system->copySimple(reduced[2], normal, 1);
            target = reduced[0];
            depthInput = reduced[1];
            if (normal) normalInput = reduced[2];
        }
    }

    TargetBinding inner;
    if (TargetBinding::bindTexture(target, inner, 0, true, true)) {
        shader_.setVector(baseParams_[DestSize], textureSizeVector(*target));
        shader_.setTexture(baseParams_[TexSource], normalInput);
        shader_.setTexture(baseParams_[TexDepth], depthInput);
        // SourceSize comes from the depth input, which may be the reduced copy.
        shader_.setVector(baseParams_[SourceSize], textureSizeVector(*depthInput));
        f32 matrix[16];
        computeMatrix(view->param.nearZ, view->param.farZ, param, matrix);
        setParamMatrix(0, matrix);
        math::Matrix inverse;
        d3dx::D3DXMatrixInverse(&inverse, nullptr, &view->param.projection);
        shader_.setMatrix(params_[ProjectionInv], inverse);
        // Offsets are in texels of the depth input actually sampled.
        const f32 sx = 1.0f / f32(depthInput->getWidth()), sy = 1.0f / f32(depthInput->getHeight());
        d3dx::D3DXVECTOR4 ring[kRingCount], norm[kNormalCount];
        makeMirroredOffsets(sx, sy, RingOffsets, kRingCount, ring);
        makeMirroredOffsets(sx, sy, NormalOffsets, kNormalCount, norm);
        shader_.setVectorArray(params_[UVOffsetRing], ring, kRingCount);
        shader_.setVectorArray(params_[UVOffsetNorm], norm, kNormalCount);
        // A default normal texture does not count: the normal technique needs useNormal and a real
        // normal texture.
        const bool withNormal = param.useNormal && normal;
        shader_.setTechnique(techniques_[withNormal ? TCalcSSAOWithNormal : TCalcSSAO]);
        drawFullScreen(qualityPass(param.quality));
        TargetBinding::restore(inner);
    }

    // A blur strength at or below the float epsilon (FLT_EPSILON) skips the blur.
    if (param.blurStrength > 1.1920929e-7f && system) {
        // In place: across into a temporary, then back down into the target.
        if (module::Texture* temporary =
                takeFilterTarget(target->getFormat(), u32(target->getWidth()), u32(target->getHeight()), "Gauss Temp")) {
            system->gaussHorizontal(target, temporary, blurVariance(param));
            system->gaussVertical(temporary, target, blurVariance(param));
            giveBackFilterTarget(temporary);
        }
    }
    // A reduced result is copied back up into the full-size AO buffer.
    if (target != aoBuffer_ && system) system->copySimple(aoBuffer_, target, 1);
    // All three reduction targets are handed back, whether they were used or not.
    for (module::Texture*& texture : reduced) giveBackFilterTarget(texture);
    TargetBinding::restore(outerDepth);
    TargetBinding::restore(outerTarget);
}

b32 ShaderSSAO::draw(module::Texture* source, module::Texture* destination, const void* param, View*)
{
    const auto* ssao = static_cast<const ParamSSAO*>(param);
    if (!ssao || !source || !destination || !isLoaded()) return false;
    if (!setDestination(destination)) return false;
    setSource(source);
    // No buffer this frame means no occlusion: white, never black.
    module::Texture* visibility = aoBuffer_ ? aoBuffer_ : getDefaultTexture(system::Shader::White);
    // The visibility is bound through the TexDepth slot.
    shader_.setTexture(baseParams_[TexDepth], visibility);
    f32 matrix[16];
    filterMatrix(*ssao, matrix);
    setParamMatrix(0, matrix);
    shader_.setTechnique(techniques_[TFilterSSAO]);
    // Pass 1 is the subtractive variant.
    return drawFullScreen(ssao->subtractive ? 1 : 0);
}

}  // namespace qe::render::post
