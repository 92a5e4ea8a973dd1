// The depth-of-field filter: focus set-up, blend map, blur levels, final mix.
#include "qeFilterDof.h"

#include "qeDebug.h"
#include "qeFilterShaderSystem.h"
#include "qeFilterSystem.h"
#include "qeFilterTargets.h"
#include "qeModTexture.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

namespace qe::render::post {

namespace {

// A blur group's reduction: a shift of 0..3.
s32 levelOf(const DofBlurGroup& group) { return std::clamp(group.level, 0, 3); }

}  // namespace

b32 ShaderDOF::load() { return loadEffect(EffectPath); }

// Base handles are fetched first, then this effect's own. The names are read by index, so each
// name list must stay in the order of its enum.
void ShaderDOF::fetchHandles()
{
    ShaderFilter::fetchHandles();
    static const char* const techniqueNames[TechniqueCount] = {"TFilterDOFFinal", "TFilterDOFHQ", "TFilterBlendMap",
                                                               "TFilterShapeLuminance", "TFilterShapeBlur"};
    static const char* const paramNames[ParamCount] = {"TexBlur0",      "TexBlur1",      "TexBlend",
                                                       "SampleOffsets", "SampleWeights", "SamplePitch"};
    for (int i = 0; i < TechniqueCount; ++i) techniques_[i] = technique(techniqueNames[i]);
    for (int i = 0; i < ParamCount; ++i) params_[i] = parameter(paramNames[i]);
}

void ShaderDOF::focusMatrix(f32 nearZ, f32 farZ, const math::Vector3& eye, const math::Vector3& at,
                            const ParamDOF& param, f32 (&matrix)[16])
{
    // Near 1 and far 101 give q = 1.01 and nearZ·q = 1.01.
    const f32 q = farZ / (farZ - nearZ);
    const math::Vector3 toAt = at - eye;
    // Auto focus measures the distance from eye to look-at point; either way, the focus is kept at
    // least nearZ.
    f32 focus = param.autoFocus ? std::sqrt(toAt.lengthSq()) : param.focusDistance;
    focus = std::max(focus, nearZ);
    // Ranges are floored at 0 before the clamps because std::clamp needs hi ≥ lo. This keeps focus
    // - frontRange ≤ focus - frontStart ≤ focus ≤ focus + backStart ≤ focus + backRange.
    const f32 frontRange = std::max(param.autoFrontRange ? focus - nearZ : param.frontRange, 0.0f);
    const f32 backRange = std::max(param.backBlurMax, 0.0f);
    const f32 frontStart = std::clamp(param.frontBlurStart, 0.0f, frontRange);
    const f32 backStart = std::clamp(param.backBlurStart, 0.0f, backRange);
    // Elements 0..3 hold the depth terms, 4 the focus, 5..7 zero, 8..11 the strengths, emphasis
    // and circle flag, and 12..15 the four blur depths. Example: focus 10, near 1, auto front
    // range, frontBlurStart 2, backBlurMax 20 and backBlurStart 5 give 8, 1, 15 and 30.
    const f32 values[16] = {nearZ,
                            farZ,
                            q,
                            nearZ * q,
                            focus,
                            0.0f,
                            0.0f,
                            0.0f,
                            param.frontBlurStrength,
                            param.backBlurStrength,
                            param.apertureEmphasis,
                            param.circleAperture ? 1.0f : 0.0f,
                            focus - frontStart,
                            focus - frontRange,
                            focus + backStart,
                            focus + backRange};
    std::copy(std::begin(values), std::end(values), matrix);
}

void ShaderDOF::ringOffsets(f32 diameter, f32 (&offsets)[kSampleCount * 2])
{
    // All 96 pairs are zeroed and only the first eight are filled, at 45° steps, with sine over
    // 1280 for x and cosine over 720 for y. k = 0 gives (0, diameter / 720) and k = 2 gives about
    // (diameter / 1280, 0).
    std::fill(std::begin(offsets), std::end(offsets), 0.0f);
    for (int k = 0; k < 8; ++k) {
        offsets[k * 2 + 0] = diameter * std::sin(f32(k) * kPi / 4.0f) / 1280.0f;
        offsets[k * 2 + 1] = diameter * std::cos(f32(k) * kPi / 4.0f) / 720.0f;
    }
}

void ShaderDOF::setupFocus(const View& view, const ParamDOF& param)
{
    f32 matrix[16];
    focusMatrix(view.param.nearZ, view.param.farZ, view.param.eye, view.param.at, param, matrix);
    setParamMatrix(0, matrix);
    f32 offsets[kSampleCount * 2];
    ringOffsets(param.frontBlurDiameter, offsets);
    shader_.setValue(params_[SampleOffsets], offsets, sizeof offsets);
    f32 weights[kSampleCount] = {};
    // Each of the eight ring samples gets 1/9, and the other 88 entries stay 0.
    std::fill(weights, weights + 8, 0.11111111f);
    shader_.setValue(params_[SampleWeights], weights, sizeof weights);
}

b32 ShaderDOF::draw(module::Texture* source, module::Texture* destination, const void* param, View* view)
{
    const auto* dof = static_cast<const ParamDOF*>(param);
    if (!dof) {
        // Nothing below is sound without the record.
        QE_FAIL("param is null");
        return false;
    }
    if (!source || !destination || !view || !isLoaded()) return false;
    setupFocus(*view, *dof);
    module::Texture* depth = getCopyDepthBuffer();
    module::Texture* blendMap = dof->useBlendMap ? makeBlendMap(source, depth, *dof) : nullptr;
    module::Texture* targets[2] = {};
    const DofBlurGroup* groups[2] = {&dof->halfBlur, &dof->fullBlur};
    for (int i = 0; i < 2; ++i) {
        // Each target is the source size shifted down by its group's level, clamped to 0..3, so a
        // 1280 x 720 source at level 2 gives 320 x 180.
        const s32 level = levelOf(*groups[i]);
        targets[i] = takeFilterTarget(source->getFormat(), source->getWidth() >> level, source->getHeight() >> level,
                                "dof blur");
    }
    b32 drawn = false;
    // If either blur target is missing, nothing is drawn and false is returned, but the pool
    // targets are still handed back.
    if (targets[0] && targets[1]) {
        blurLevels(source, targets, *dof);
        drawn = compose(targets, blendMap, source, destination, *dof);
    }
    giveBackFilterTarget(targets[0]);
    giveBackFilterTarget(targets[1]);
    giveBackFilterTarget(blendMap);
    return drawn;
}

module::Texture* ShaderDOF::makeBlendMap(module::Texture* source, module::Texture* depth, const ParamDOF& param)
{
    const s32 level = levelOf(param.blendBlur);
    module::Texture* map =
        takeFilterTarget(d3d9::D3DFMT_G16R16, source->getWidth() >> level, source->getHeight() >> level, "dof Blend");
    if (!map) return nullptr;
    if (setDestination(map)) {
        if (depth) shader_.setTexture(baseParams_[TexDepth], depth);
        shader_.setTechnique(techniques_[TFilterBlendMap]);
        drawFullScreen(0);
    }
    // The map is blurred in place only when a filter shader system exists and the diameter is
    // positive; gaussEx2D's temporary lets map be both source and destination. Taps equal the
    // diameter and the steps are pitch / map size, so pitch 1.5 on a 640-wide map gives about
    // 0.00234.
    if (ShaderSystem* system = filterShaderSystem(); system && param.blendBlur.diameter > 0) {
        const GaussExParam blur{u32(param.blendBlur.diameter), param.blendBlur.pitch / f32(map->getWidth()),
                                param.blendBlur.pitch / f32(map->getHeight()), param.blendBlur.dispersion};
        system->gaussEx2D(blur, map, map);
    }
    return map;
}

void ShaderDOF::blurLevels(module::Texture* source, module::Texture* (&targets)[2], const ParamDOF& param)
{
    const DofBlurGroup* groups[2] = {&param.halfBlur, &param.fullBlur};
    // Shaped path: one luminance pass writes a target at the half-blur level, and both blur
    // targets then read that same image with their own pitch and pass. If that target cannot be
    // had, both blur targets are left untouched.
    if (usesShapedBlur(param, source->getFormat())) {
        const s32 level = levelOf(param.halfBlur);
        module::Texture* shape = takeFilterTarget(source->getFormat(), source->getWidth() >> level,
                                            source->getHeight() >> level, "dof shape luminance");
        if (!shape) return;
        if (setDestination(shape)) {
            setSource(source);
            shader_.setTechnique(techniques_[TFilterShapeLuminance]);
            drawFullScreen(0);
        }
        const f32 k = kernelScale(shape->getWidth());
        for (int i = 0; i < 2; ++i) {
            // The pitch is set before the destination check. A target that cannot be bound is
            // skipped, and the other is still drawn.
            shader_.setFloat(params_[SamplePitch], k * groups[i]->pitch);
            if (!setDestination(targets[i])) continue;
            setSource(shape);
            shader_.setTechnique(techniques_[TFilterShapeBlur]);
            drawFullScreen(diameterPass(groups[i]->diameter));
        }
        giveBackFilterTarget(shape);
        return;
    }
    ShaderSystem* system = filterShaderSystem();
    if (!system) return;
    // The Gaussian path chains: target 0 is blurred from the source and target 1 from target 0, so
    // the second blur builds on the first.
    module::Texture* input = source;
    for (int i = 0; i < 2; ++i) {
        // The scale uses the input's width: a 1280-wide source with pitch 1 gives k = 2, and a
        // 640-wide target then gives a step of 2 / 640. Taps are twice the diameter and at least
        // 1, so diameter 3 gives 6 and diameter 0 gives 1.
        const f32 k = kernelScale(input->getWidth()) * groups[i]->pitch;
        const u32 taps = u32(std::max(2 * groups[i]->diameter, 1));
        const GaussExParam blur{taps, k / f32(targets[i]->getWidth()), k / f32(targets[i]->getHeight()),
                                groups[i]->dispersion};
        system->gaussEx2D(blur, input, targets[i]);
        input = targets[i];
    }
}

b32 ShaderDOF::compose(module::Texture* (&targets)[2], module::Texture* blendMap, module::Texture* source,
                       module::Texture* destination, const ParamDOF& param)
{
    // All inputs are bound before the destination, and a failed destination bind returns false
    // without drawing.
    if (module::Texture* depth = getCopyDepthBuffer()) shader_.setTexture(baseParams_[TexDepth], depth);
    setSource(source);
    shader_.setTexture(params_[TexBlur0], targets[0]);
    shader_.setTexture(params_[TexBlur1], targets[1]);
    if (blendMap) shader_.setTexture(params_[TexBlend], blendMap);
    if (!setDestination(destination)) return false;
    if (param.highQuality) {
        shader_.setTechnique(techniques_[TFilterDOFHQ]);
        // Diameter 5 selects pass 4, 12 or more selects pass 7, and 0 selects pass 0.
        return drawFullScreen(diameterPass(param.fullBlur.diameter));
    }
    shader_.setTechnique(techniques_[TFilterDOFFinal]);
    // Without a blend map the pass that reads one is not used.
    ParamDOF chosen = param;
    // Example: with useBlendMap set but no map made and the debug view on, pass 2 is drawn instead
    // of 3.
    chosen.useBlendMap = blendMap ? 1 : 0;
    return drawFullScreen(finalPass(chosen));
}

}  // namespace qe::render::post
