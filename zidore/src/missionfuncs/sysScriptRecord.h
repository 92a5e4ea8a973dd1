// Script value classes of the material, render, HUD and record parameter
// blocks: MaterialParam, TexScroll, ParamWater, ParamGlare, ParamTonemap,
// ParamRandumParticle, GraphParam, GraphString, BalloonParam, StageRecord.
// Scripts fill them and hand them to native functions, which copy them.
#pragma once

#include "SquirrelBindTags.h"
#include "qePostFilterParam.h"
#include "qeRenderTag.h"
#include "qeScreenParam.h"
#include "qeWaterParam.h"
#include "sysScriptValue.h"

namespace script {

// One texture-scroll entry of a material: UV scale, then UV offset.
struct TexScroll {
    Vec2 scale{1.0f, 1.0f};
    Vec2 offset{0.0f, 0.0f};
};

}  // namespace script

// The engine's parameter blocks as scripts fill them; a TexScroll is accepted
// where a Vec4 is expected.
QE_SCRIPT_TAG(qe::render::MaterialParam);
QE_SCRIPT_TAG(qe::render::ParamWater);
QE_SCRIPT_TAG(qe::render::post::ParamGlare);
QE_SCRIPT_TAG(qe::render::post::ParamTonemap);
QE_SCRIPT_TAG(qe::screen::GraphParam);
QE_SCRIPT_TAG(qe::screen::GraphString);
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
