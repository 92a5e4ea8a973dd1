// The gallery's scene of the demo stage as its stage file dresses it.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// The demo stage from a fixed camera above its near corner: its models and
// objects where the stage puts them, the water sheet, and its lights.
void sceneStageDemo(qe::render::CommandBuffer& buffer);

}  // namespace gallery
