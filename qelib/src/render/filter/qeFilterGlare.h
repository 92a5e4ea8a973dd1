// The glare filter: a bloom from four ever smaller blurred copies of the
// bright parts, and cross streaks along up to four rotated lines with a
// colour spread, merged over the image in one filter draw.
#pragma once

#include "qePostFilter.h"

namespace qe::render::post {

class ShaderSystem;

class ShaderGlare : public ShaderFilter {
public:
    enum Technique { TFilterGlareExtract, TFilterGlareExtract4, TFilterGlareCopy, TFilterGlareMarge,
                     TFilterGlareCross, TechniqueCount };
    enum Param { ExtractionThreshold, CrossOffsets, CrossWeights, CrossSampleCount, UVStep, ParamCount };

    static constexpr const char* EffectPath = "system/filter/glare.bfx";
    static constexpr u32 kBloomLevels = 4;
    static constexpr u32 kMaxCrossLines = 4;
    static constexpr u32 kMaxStretchPasses = 16;
    static constexpr u32 kMaxCrossSamples = 64;

    b32 load() override;
    void fetchHandles() override;
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) override;

    void makeBloom(module::Texture* (&bloom)[kBloomLevels], module::Texture* source, const ParamGlare& param);
    // False when no streak was drawn (no "Cross Source" to draw them from).
    b32 makeCross(module::Texture* source, const ParamGlare& param, u32 lines, u32 level,
                  module::Texture* (&cross)[kMaxCrossLines]);

    // --- the computations of the draw ---
    // The largest even number not above x / 2: each bloom level's size.
    static u32 bloomHalf(u32 x) { return (x / 2) & ~1u; }
    // Lines drawn: at most four.
    static u32 crossLineCount(u32 lines) { return lines < kMaxCrossLines ? lines : kMaxCrossLines; }
    // Reduction of the streak buffers: 0, 1, else 2.
    static u32 crossReduction(u32 level) { return level > 1 ? 2 : level; }
    // Streak buffer side for a source side: shifted by the reduction, made even.
    static u32 crossSide(u32 sourceSide, u32 reduction) { return (sourceSide >> reduction) & ~1u; }
    // The sample setting 0..3 (pass of the streak technique) and its sample count.
    static u32 crossSampleSetting(u32 samples) { return samples < 3 ? samples : 3; }
    static u32 crossSampleCount(u32 setting) { return 8u << setting; }
    // Stretch passes 1..16.
    static u32 stretchPasses(u32 count) { return count < 1 ? 1 : (count > kMaxStretchPasses ? kMaxStretchPasses : count); }
    // Stretch pass j reads "Cross Source" (j = 0) or temporary j mod 2 and,
    // unless it is the last, writes temporary (j + 1) mod 2: what one pass
    // writes the next one reads, and no pass reads what it writes.
    static u32 stretchSourceTemporary(u32 pass) { return pass % 2; }
    static u32 stretchTemporary(u32 pass) { return (pass + 1) % 2; }
    // The step along streak line i of m, in texture coordinates.
    static void streakStep(u32 line, u32 lines, f32 angleDegrees, f32 interval, f32 aspect, f32 (&step)[2]);
    // The N coloured weights of stretch pass j of n (four floats each).
    static void streakWeights(u32 samples, const ParamGlare& param, u32 pass, u32 passes, f32* weights);

private:
    void drawStreakLine(module::Texture* crossSource, module::Texture* target, u32 line, u32 lines,
                        const ParamGlare& param, f32 aspect, u32 setting, const d3d9::RECT& scissor);

    d3dx::D3DXHANDLE techniques_[TechniqueCount] = {};
    d3dx::D3DXHANDLE params_[ParamCount] = {};
    d3dx::D3DXHANDLE bloomTextures_[kBloomLevels] = {};
    d3dx::D3DXHANDLE crossTextures_[kMaxCrossLines] = {};
};

// The glare streak colours along a streak, from the centre outwards.
extern const ColorFloat GlareStreakColors[8];

}  // namespace qe::render::post
