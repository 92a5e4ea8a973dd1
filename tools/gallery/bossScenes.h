// The gallery's boss scenes.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// The toad boss spraying its water jet across, the shock wave of its last
// leap spreading round it.
void sceneBossGama(qe::render::CommandBuffer& buffer);

}  // namespace gallery
