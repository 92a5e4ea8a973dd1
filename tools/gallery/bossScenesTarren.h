// The sword-and-shield boss mid-charge: its swing with the sword trail, the
// raised shield model, its tackle's reach and a fan of thrown rings.
#pragma once

namespace qe::render { class CommandBuffer; }

namespace gallery {

void sceneBossTarren(qe::render::CommandBuffer& buffer);

}  // namespace gallery
