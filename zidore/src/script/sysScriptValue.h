// The basic and math value classes that scripts construct, read, change and
// hand to native functions: b32, S64, Point, Size, RangeF, Vec2, Vec3, Vec4,
// Quat, Mat, Color and ColorFloat. Each has one registration function; the
// script system calls them in this order, after the VM exists and before any
// task class or script.
#pragma once

#include "SquirrelBindTags.h"
#include "qeMath.h"

namespace script {

struct B32 {
    qe::b32 value = 0;
};
// Graph handles of the 2D screen travel in it; a type of its own, so no other
// pair of words passes for a handle.
struct S64 {
    qe::s64 value = 0;
};
struct Point {
    qe::s32 x = 0;
    qe::s32 y = 0;
};
struct Size {
    qe::s32 w = 0;
    qe::s32 h = 0;
};
struct RangeF {
    float min = 0.0f;
    float max = 0.0f;
};
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};
using Vec3 = qe::math::Vector3;
struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};
using Quat = qe::math::QUATERNION;
using Mat = qe::math::Matrix;
using Color = qe::Color;
using ColorFloat = qe::ColorFloat;

// Reports a constructor called with an argument count it does not take: a
// script error, and one warning line per script site (not per call).
SQInteger wrongConstructorArguments(HSQUIRRELVM vm);

}  // namespace script

// The script tags of these classes. A Size is accepted where a Point is
// expected; any four-float record where a Quat, Vec4 or ColorFloat is.
QE_SCRIPT_TAG(script::B32);
QE_SCRIPT_TAG(script::S64);
QE_SCRIPT_TAG(script::Point);
QE_SCRIPT_TAG(script::RangeF);
QE_SCRIPT_TAG(script::Vec2);
QE_SCRIPT_TAG(script::Vec3);
QE_SCRIPT_TAG(script::Vec4);
QE_SCRIPT_TAG(script::Mat);
QE_SCRIPT_TAG(script::Color);
QE_SCRIPT_TAG_GROUP(script::Size, script::Point);
QE_SCRIPT_TAG_GROUP(script::Quat, script::Vec4);
QE_SCRIPT_TAG_GROUP(script::ColorFloat, script::Vec4);

void registerScriptB32(HSQUIRRELVM vm);
void registerScriptS64(HSQUIRRELVM vm);
void registerScriptPoint(HSQUIRRELVM vm);
void registerScriptSize(HSQUIRRELVM vm);
void registerScriptRangeF(HSQUIRRELVM vm);
void registerScriptVec2(HSQUIRRELVM vm);
void registerScriptVec3(HSQUIRRELVM vm);
void registerScriptVec4(HSQUIRRELVM vm);
void registerScriptQuat(HSQUIRRELVM vm);
void registerScriptMat(HSQUIRRELVM vm);
void registerScriptColor(HSQUIRRELVM vm);
void registerScriptColorFloat(HSQUIRRELVM vm);
