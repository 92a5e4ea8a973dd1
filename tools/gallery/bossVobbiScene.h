// The gallery's scene of the ice boss Vobbi.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

// The boss firing: a fan of shots, a volley of icicles sliding out, a ring of
// big bullets rolling away and the ice block growing over its head.
void sceneBossVobbi(qe::render::CommandBuffer& buffer);

}  // namespace gallery
