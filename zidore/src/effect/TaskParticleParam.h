// Parameters of randomly launched particles: colour, radius, attenuation and
// the ranges that life, speed and size are drawn from.
#pragma once

#include "SquirrelTypeTag.h"
#include "qeMath.h"

struct ParamRandumParticle {
    qe::ColorFloat color0;
    qe::ColorFloat color1;
    float radius = 0.0f;
    float atten = 0.0f;
    float life0 = 0.0f;
    float life1 = 0.0f;
    float speed0 = 0.0f;
    float speed1 = 0.0f;
    float size0 = 0.0f;
    float size1 = 0.0f;
};
static_assert(sizeof(ParamRandumParticle) == 64);

QE_SCRIPT_TAG(ParamRandumParticle);
