// Gallery scene of the stage's reflection model.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneReflection(qe::render::CommandBuffer& buffer);

}  // namespace gallery
