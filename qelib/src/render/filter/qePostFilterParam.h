// Parameter records of the post filters. Tasks, stage elements and scripts
// fill them; the filter system copies them each frame. Every word starts
// initialised: the words the filters do not read start at zero.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace qe::render::post {

// 33 words.
struct ParamTonemap {
    // Every record opens with the same four words: the enable flag at word 0, then reserved words
    // 1 to 3.
    b32 enable = 1;
    u32 reserved1[3] = {};
    b32 useYCbCr = 1;
    // Reserved fields are named by the word they start at, so reserved5 is word 5 and reserved20
    // below fills words 20 to 23. This one starts at 1, not 0.
    b32 reserved5 = 1;
    b32 limitedMetering = 1;
    f32 exposure = 0.35f;
    f32 adaptationSpeedDown = 0.005f;
    f32 adaptationSpeedUp = 0.03f;
    f32 vignetteRadius = 1.0f;
    b32 isBlueShift = 0;
    f32 lumiRange[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    f32 lumiAvgClampMin = 0.1f;
    f32 lumiMaxClampMin = 0.1f;
    f32 lumiAvgClampMax = 2.0f;
    f32 lumiMaxClampMax = 2.0f;
    f32 reserved20[4] = {};
    f32 gamma = 1.0f;
    f32 filmicA = 0.15f;
    f32 filmicB = 0.5f;
    f32 filmicC = 0.1f;
    f32 filmicD = 0.2f;
    f32 filmicE = 0.02f;
    f32 filmicF = 0.3f;
    f32 filmicWhiteScale = 1.0f;
    // This flag is word 32, the last one. The filmic coefficients A to F and the white scale above
    // it occupy words 25 to 31.
    b32 filmic = 0;

    // Only 0 or 1 is ever stored into the b32 word.
    void setUseYCbCr(bool on) { useYCbCr = on ? 1 : 0; }
};
// The assert ties the layout to the word count: adding, removing or resizing a field fails the
// build until the count is changed. It holds only while every field is 4 bytes with no padding.
static_assert(sizeof(ParamTonemap) == 33 * 4);

// 27 words.
struct ParamGlare {
    b32 enable = 1;
    u32 reserved1[3] = {};
    f32 extractThreshold = 0.8f;
    f32 bloomLuminance = 0.25f;
    f32 gaussDispersion = 25.0f;
    b32 subtractExtract = 0;
    // The 27-word assert leaves four words for this ColorFloat, words 8 to 11.
    ColorFloat bloomAbarrate{-0.35f, 0.15f, 0.4f, 0.2f};
    b32 useYCbCr = 0;
    b32 bloomEnable = 1;
    b32 crossEnable = 1;
    f32 crossThreshold = 0.85f;
    f32 crossSampleInterval = 1.5f;
    f32 crossLuminance = 1.0f;
    b32 crossExtractPass = 0;
    f32 crossAngle = 0.0f;
    u32 crossLines = 3;
    u32 crossStretchCount = 1;
    f32 crossPreBlur = 1.0f;
    f32 crossStretchStrength = 100.0f;
    u32 crossLevel = 2;
    f32 crossColorDiffusion = 0.5f;
    u32 crossSamples = 1;

    void setUseYCbCr(bool on) { useYCbCr = on ? 1 : 0; }
};
static_assert(sizeof(ParamGlare) == 27 * 4);

// Four words: a blur of the depth of field.
struct DofBlurGroup {
    s32 level = 0;     // reduction buffer level 0..3
    s32 diameter = 0;  // blur radius in taps
    f32 pitch = 1.0f;
    f32 dispersion = 0.0f;
};
static_assert(sizeof(DofBlurGroup) == 4 * 4);

// 35 words.
struct ParamDOF {
    b32 enable = 1;
    u32 reserved1[3] = {};
    // The three groups sit at words 4–7, 8–11 and 12–15. The braces fill level, diameter, pitch
    // and dispersion in that order, so halfBlur starts at level 1 with diameter 3.
    DofBlurGroup halfBlur{1, 3, 1.0f, 20.0f};
    DofBlurGroup fullBlur{2, 5, 2.0f, 40.0f};
    DofBlurGroup blendBlur{2, 8, 1.0f, 30.0f};
    b32 useBlendMap = 1;
    b32 autoFocus = 1;
    b32 autoFrontRange = 1;
    b32 debugView = 0;
    f32 frontBlurDiameter = 8.0f;
    f32 focusDistance = 2000.0f;
    f32 frontBlurStart = 50.0f;
    f32 frontRange = 2000.0f;
    f32 backBlurStart = 50.0f;
    f32 backBlurMax = 2000.0f;
    f32 frontBlurStrength = 1.0f;
    f32 backBlurStrength = 0.5f;
    // These are words 28 and 29. reserved31 below is word 31 and, like the tonemap's reserved5,
    // starts at 1.
    u32 reserved28[2] = {};
    b32 useApertureShape = 1;
    b32 reserved31 = 1;
    f32 apertureEmphasis = 0.4f;
    b32 circleAperture = 1;
    b32 highQuality = 0;
};
static_assert(sizeof(ParamDOF) == 35 * 4);

// 20 words. The block of the filter system starts with ambient occlusion off.
struct ParamSSAO {
    b32 enable = 0;
    u32 reserved1[3] = {};
    u32 reductionLevel = 1;
    b32 useNormal = 1;
    u32 quality = 2;
    f32 intensity = 8.0f;
    f32 detectAngle = 20.0f;  // degrees
    f32 detectDistanceMin = 0.3f;
    f32 detectDistanceMax = 40.0f;
    f32 normalStrength = 20.0f;
    f32 blurStrength = 20.0f;
    b32 lightAO = 0;
    b32 filterEnable = 1;
    b32 subtractive = 0;
    // This colour takes words 16 to 18, since the 20-word assert leaves three floats for the
    // Vector3.
    math::Vector3 filterColor{0.0f, 0.0f, 0.0f};
    f32 filterStrength = 0.5f;
};
static_assert(sizeof(ParamSSAO) == 20 * 4);

// 13 words.
struct ParamHeightFog {
    b32 enable = 1;
    u32 reserved1[3] = {};
    // This colour takes four words, 4 to 7. The depth fog below uses a three-word Vector3 instead,
    // so its density lands at word 7.
    ColorFloat fogColor{0.0f, 0.0f, 1.0f, 1.0f};
    f32 baseY = 0.0f;
    f32 densityWidthY = 2000.0f;
    f32 minDensity = 0.0f;
    f32 maxDensity = 1.0f;
    b32 cutOff = 0;
};
static_assert(sizeof(ParamHeightFog) == 13 * 4);

// 11 words.
struct ParamDepthFog {
    b32 enable = 1;
    u32 reserved1[3] = {};
    math::Vector3 fogColor{1.0f, 1.0f, 1.0f};
    f32 density = 0.85f;
    f32 fogStart = 2000.0f;
    f32 fogWidth = 8000.0f;
    b32 distanceFog = 1;
};
static_assert(sizeof(ParamDepthFog) == 11 * 4);

// Per component a + x (b - a).
inline ColorFloat interpolateColor(const ColorFloat& a, const ColorFloat& b, f32 x)
{
    // x is not clamped: 0 gives a, 1 gives b, and 1.5 extrapolates past b. For example, a.r 0.2,
    // b.r 0.6 and x 0.25 give 0.2 + 0.25·0.4 = 0.3.
    return ColorFloat{a.r + x * (b.r - a.r), a.g + x * (b.g - a.g), a.b + x * (b.b - a.b), a.a + x * (b.a - a.a)};
}

}  // namespace qe::render::post
