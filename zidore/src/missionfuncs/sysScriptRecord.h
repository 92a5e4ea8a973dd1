// Script value classes of the material, render, HUD and record parameter
// blocks: MaterialParam, TexScroll, ParamWater, ParamGlare, ParamTonemap,
// ParamRandumParticle, GraphParam, GraphString, BalloonParam, StageRecord.
// Scripts fill them and hand them to native functions, which copy them.
#pragma once

#include "SquirrelBindTags.h"
#include "sysScriptEngineTags.h"
#include "sysScriptValue.h"

namespace script {

// One texture-scroll entry of a material: UV scale, then UV offset.
struct TexScroll {
    Vec2 scale{1.0f, 1.0f};
    Vec2 offset{0.0f, 0.0f};
};

}  // namespace script

// A TexScroll is accepted where a Vec4 is expected.
QE_SCRIPT_TAG_GROUP(script::TexScroll, script::Vec4);

void registerScriptMaterialParam(HSQUIRRELVM vm);
void registerScriptTexScroll(HSQUIRRELVM vm);
void registerScriptParamWater(HSQUIRRELVM vm);
void registerScriptParamGlare(HSQUIRRELVM vm);
void registerScriptParamTonemap(HSQUIRRELVM vm);
void registerScriptParamRandumParticle(HSQUIRRELVM vm);
void registerScriptGraphParam(HSQUIRRELVM vm);
void registerScriptGraphString(HSQUIRRELVM vm);
void registerScriptBalloonParam(HSQUIRRELVM vm);
void registerScriptStageRecord(HSQUIRRELVM vm);
