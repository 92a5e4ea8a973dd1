// The gallery's scene of the small enemies.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Every small enemy of the type table in two rows, each caught in its attack.
void sceneSmallEnemies(qe::render::CommandBuffer& buffer);

}  // namespace gallery
