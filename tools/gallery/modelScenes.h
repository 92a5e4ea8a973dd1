// The gallery's scenes of models, primitives, water and plays.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Lit models in a grid of materials: opaque, translucent (sorted), additive
// and distortion, over the stage floor, with two point lights.
void sceneLitModels(qe::render::CommandBuffer& buffer);
void sceneHumanoid(qe::render::CommandBuffer& buffer);
void scenePrimitives(qe::render::CommandBuffer& buffer);
void sceneWater(qe::render::CommandBuffer& buffer);
// The shipped walk-in-and-fade play at one of its frames.
void scenePlayFrame(qe::render::CommandBuffer& buffer, int frame);

}  // namespace gallery
