// The gallery's scenes of effects: particles, ribbons and the effect slots.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneParticleBurst(qe::render::CommandBuffer& buffer);
void sceneRibbonTrail(qe::render::CommandBuffer& buffer);
void sceneEffectSlots(qe::render::CommandBuffer& buffer);

}  // namespace gallery
