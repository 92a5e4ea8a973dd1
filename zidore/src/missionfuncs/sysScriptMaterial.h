// Script classes of the engine's materials. Material is an engine object:
// script instances reach it through a weak link, and its parameter block and
// texture set are views that reach nothing once the material has gone.
// TexSet is a value class whose copies hold their own texture references.
#pragma once

#include "SquirrelBindTags.h"
#include "qeModel.h"

QE_SCRIPT_TAG(qe::module::TexSet);

void registerScriptMaterial(HSQUIRRELVM vm);
void registerScriptTexSet(HSQUIRRELVM vm);
