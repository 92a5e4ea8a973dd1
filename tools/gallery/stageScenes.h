// The gallery's scene of the demo stage as its stage file dresses it.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// The demo stage from a fixed camera above its near corner: its models and
// objects where the stage puts them, the water sheet, and its lights.
void sceneStageDemo(qe::render::CommandBuffer& buffer);

// A chrome ball and block on the demo stage, mirroring the stage's own
// environment map (withStageMap) or the renderer's default sky.
void sceneStageEnvironmentMap(qe::render::CommandBuffer& buffer, bool withStageMap);

// A row of grass tufts under the demo stage's wind (blowing) or with the
// wind task's force at zero.
void sceneGrassWind(qe::render::CommandBuffer& buffer, bool blowing);

}  // namespace gallery
