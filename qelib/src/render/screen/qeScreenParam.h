// Parameter records of the 2D screen's drawing: one sprite and one string,
// in the logical 1280 x 720 screen.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace qe::screen {

struct GraphSize {
    s32 w = 100;
    s32 h = 100;
};

struct GraphParam {
    Point2 pos;                          // top-left corner
    GraphSize size;
    f32 uvOffset[2] = {0.0f, 0.0f};      // texture coordinates of the top-left corner
    f32 uvSize[2] = {1.0f, 1.0f};
    ColorFloat color;
    f32 rotation = 0.0f;                 // radians about rotCenter
    f32 reserved = 0.0f;
    f32 rotCenter[2] = {0.5f, 0.5f};     // fractions of the size
};
static_assert(sizeof(GraphParam) == 64);

struct GraphString {
    Point2 pos;
    s32 fontBaseSize = 32;
    f32 pitchRatio[2] = {0.1f, 0.0f};
    ColorFloat color;
    s32 pass = 5;
    s32 blendOp = 1;
    f32 scale[2] = {1.0f, 1.0f};
    f32 rotation = 0.0f;
    f32 rotCenter[2] = {0.5f, 0.5f};
};
static_assert(sizeof(GraphString) == 64);

}  // namespace qe::screen
