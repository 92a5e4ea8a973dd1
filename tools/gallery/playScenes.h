// The gallery's scenes of the game's play elements, each a frame of a shipped play.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void scenePlayBillboard(qe::render::CommandBuffer& buffer);
void scenePlayEmitter(qe::render::CommandBuffer& buffer);
void scenePlayTrailLocator(qe::render::CommandBuffer& buffer);
void scenePlayTrailParticle(qe::render::CommandBuffer& buffer);
void scenePlayRing(qe::render::CommandBuffer& buffer);
void scenePlaySprite2D(qe::render::CommandBuffer& buffer);

}  // namespace gallery
