// The gallery's scene of the charm-priestess boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Pirra casting: a still pentagram of star shots around her, a ring of
// circling stars, a fan of charms with their trails and green homing shots.
void sceneBossPirra(qe::render::CommandBuffer& buffer);

}  // namespace gallery
