// The gallery's scenes of 2D sprites and strings.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneHud(qe::render::CommandBuffer& buffer);
void sceneStrings(qe::render::CommandBuffer& buffer);

}  // namespace gallery
