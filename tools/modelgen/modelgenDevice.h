// A render device without a window for the content tools: meshes and
// textures are made on it before they are written to files.
#pragma once

namespace modelgen {

// Creates the device once (surfaceless); false when none can be had.
bool startDevice();
void stopDevice();

}  // namespace modelgen
