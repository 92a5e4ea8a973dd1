// Gallery scenes of deferred shading.
#pragma once

namespace qe::render {
class CommandBuffer;
class View;
}

namespace gallery {

// The frame draw with deferred shading on; the settings are put back after.
void drawFrameDeferred(qe::render::CommandBuffer* buffer, qe::render::View* view);
// One lit scene drawn forward (left half) and deferred (right half), each at
// half size; where both paths light alike the halves agree.
void sceneDeferredSideBySide(qe::render::CommandBuffer& buffer);
// Sixteen ranged point lights (sphere volumes) and one without range drawn deferred.
void sceneDeferredPointLights(qe::render::CommandBuffer& buffer);

}  // namespace gallery
