// The water shader's parameter record, kept in the parameter area of a water
// material's shader block.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace qe::render {

struct ParamWater {
    ColorFloat etaRatio;
    f32 refractPower = 0.0f;
    f32 fresnelBias = 0.0f;
    f32 fresnelScale = 0.0f;
    f32 fresnelPower = 0.0f;
    ColorFloat colorWater;
    f32 colorRange = 0.0f;
    f32 _reflectionPower = 0.0f;
    f32 envRefWeight = 0.0f;
    u32 reserved[11] = {};
};
static_assert(sizeof(ParamWater) == 104);

}  // namespace qe::render
