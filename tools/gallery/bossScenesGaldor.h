// The gallery's scene of the giant robot boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// The robot planted in its focus pose, its face laser burning down at the
// ground and a flash striking beside it with the embers it leaves.
void sceneBossGaldor(qe::render::CommandBuffer& buffer);

}  // namespace gallery
