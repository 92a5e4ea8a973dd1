// The gallery's scene of the storm bird boss.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// Ruk in its storm loop, stunned, its line behind it, with its shots, rings
// and whirlwinds about it.
void sceneBossRuk(qe::render::CommandBuffer& buffer);

}  // namespace gallery
