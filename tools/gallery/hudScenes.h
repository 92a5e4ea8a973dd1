// The gallery's scenes of the game's heads-up display.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneHudGame(qe::render::CommandBuffer& buffer);

}  // namespace gallery
