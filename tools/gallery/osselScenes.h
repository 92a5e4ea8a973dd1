// The gallery's scene of the shrine-maiden boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Ossel casting: a fan of talismans flying at the viewer with their trails,
// a homing cushion on either side, three spell orbs over her head and the
// box of her shock wave spreading round her feet.
void sceneBossOssel(qe::render::CommandBuffer& buffer);

}  // namespace gallery
