// Parameter records of the post filters: the tone map and the glare. Tasks
// and scripts fill them; the filter system copies them each frame.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace qe::render::post {

// 33 words.
struct ParamTonemap {
    // The field order is the record's word layout: reserved1 fills words 1 to 3, reserved5 is word
    // 5 and reserved20 fills words 20 to 23, matching their names.
    b32 enable = 1;
    u32 reserved1[3] = {};
    b32 useYCbCr = 1;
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
    b32 filmic = 0;

    // Stores exactly 0 or 1, never another nonzero b32.
    void setUseYCbCr(bool on) { useYCbCr = on ? 1 : 0; }
};
// Pins the layout at 132 bytes; adding, removing or widening a field fails the build.
static_assert(sizeof(ParamTonemap) == 33 * 4);

// 27 words.
struct ParamGlare {
    // Same lead as the tone map: enable in word 0 and three reserved words before the first
    // parameter at word 4.
    b32 enable = 1;
    u32 reserved1[3] = {};
    f32 extractThreshold = 0.8f;
    f32 bloomLuminance = 0.25f;
    f32 gaussDispersion = 25.0f;
    b32 subtractExtract = 0;
    // Four floats in words 8 to 11; the size check below relies on ColorFloat taking 16 bytes.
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

}  // namespace qe::render::post
