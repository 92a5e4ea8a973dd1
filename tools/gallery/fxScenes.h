// The gallery's scenes of the game's effect tasks: effect locators, the
// finish bursts, the animated hit flashes, the blade trail, the attacks and
// the main player's combo with its companion.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneFxLocator(qe::render::CommandBuffer& buffer);
void sceneFxFinish(qe::render::CommandBuffer& buffer);
void sceneFxTexAnim(qe::render::CommandBuffer& buffer);
void sceneFxBladeTrail(qe::render::CommandBuffer& buffer);
void sceneAttacks(qe::render::CommandBuffer& buffer);
void scenePlayerCombo(qe::render::CommandBuffer& buffer);

}  // namespace gallery
