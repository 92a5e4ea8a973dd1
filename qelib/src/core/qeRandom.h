// The program's one random generator, with the 15-bit behaviour the game's
// numbers were tuned for: state = state * 214013 + 2531011, result =
// (state >> 16) & 0x7FFF. Starts as if seeded with 1.
#pragma once

#include "qeTypes.h"

namespace qe {

constexpr s32 kRandMax = 32767;

// The next number in 0..randMax.
s32 rand();
void srand(u32 seed);

}  // namespace qe
