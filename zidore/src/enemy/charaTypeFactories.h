// The classes the character type rows make, one factory per row: the boot
// registers them with the character system.
#pragma once

#include "SysCharacter.h"

#include <span>

std::span<const CharaTypeFactory> charaTypeFactories();
