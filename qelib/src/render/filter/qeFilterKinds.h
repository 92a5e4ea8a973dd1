// The filter kinds made for the filter system: glare, depth of field,
// ambient occlusion, the two fogs and the anti-aliasing object.
#pragma once

namespace qe::render::post {

// Hands the kinds' makers to the filter system (before its start-up).
void installFilterKinds();

}  // namespace qe::render::post
