// The gallery's scene of the butterfly boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Merrow casting: a ring of butterflies of her three colours flying out
// round her, a circle of bullets and a big bullet coming at the viewer.
void sceneBossMerrow(qe::render::CommandBuffer& buffer);

}  // namespace gallery
