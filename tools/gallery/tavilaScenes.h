// The gallery's scene of the star-sorceress boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Tavila flinging stars: her glide trails on the floor's ring, a line of
// stars hanging at her side and a ring of star dust flying out.
void sceneBossTavila(qe::render::CommandBuffer& buffer);

}  // namespace gallery
