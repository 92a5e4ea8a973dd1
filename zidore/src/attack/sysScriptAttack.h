// Script value classes of attack descriptions: SpriteTile, AttackCollision,
// AttackPlain, AttackSlash, AttackForward and AttackBomb.
#pragma once

#include "SquirrelBindTags.h"

void registerScriptSpriteTile(HSQUIRRELVM vm);
void registerScriptAttackCollision(HSQUIRRELVM vm);
void registerScriptAttackPlain(HSQUIRRELVM vm);
void registerScriptAttackSlash(HSQUIRRELVM vm);
void registerScriptAttackForward(HSQUIRRELVM vm);
void registerScriptAttackBomb(HSQUIRRELVM vm);
