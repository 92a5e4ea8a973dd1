// The gallery's scenes of the game's heads-up display.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneHudGame(qe::render::CommandBuffer& buffer);
// The HUD tasks of play: life gauge, skill and spell counters, boss gauge,
// score, and an item's orb.
void sceneHudPlay(qe::render::CommandBuffer& buffer);

}  // namespace gallery
