// Script type tags of the engine's parameter blocks as scripts fill them.
// Kept in the script layer so that every part binding one of these blocks
// (the HUD, the mission functions) sees the one definition of its tag.
#pragma once

#include "SquirrelBindTags.h"
#include "qePostFilterParam.h"
#include "qeRenderTag.h"
#include "qeScreenParam.h"
#include "qeWaterParam.h"

QE_SCRIPT_TAG(qe::render::MaterialParam);
QE_SCRIPT_TAG(qe::render::ParamWater);
QE_SCRIPT_TAG(qe::render::post::ParamGlare);
QE_SCRIPT_TAG(qe::render::post::ParamTonemap);
QE_SCRIPT_TAG(qe::screen::GraphParam);
QE_SCRIPT_TAG(qe::screen::GraphString);
