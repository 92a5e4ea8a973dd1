// A weaker adapter, simulated: formats it lacks and device kinds it cannot
// create. Lets callers' fallback paths run on the real layer.
#pragma once

#include "d3d9.h"

namespace d3d9::limits {

void refuseFormat(D3DFORMAT format);
// CreateDevice fails for this device type when the behaviour flags hold the bit.
void refuseCreation(D3DDEVTYPE type, DWORD behaviorBit);
void reset();
// Asked by the device when it creates a texture or surface.
bool isFormatRefused(D3DFORMAT format);

}  // namespace d3d9::limits
