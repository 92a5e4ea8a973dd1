// The gallery's post-filter scenes: the filter system started for the
// gallery's renderer, switched to what one scene asks for, neutral otherwise.
#pragma once

#include "qePostFilterParam.h"

namespace gallery::filters {

// Before every scene's frame: no tone map, no anti-aliasing, no ambient
// occlusion, no HDR targets, so scenes without filters draw as before.
void resetFrame();
// The tone map alone with this record, adaptation started afresh each frame.
void useToneMap(const qe::render::post::ParamTonemap& param);
// At the renderer's end.
void shutdown();

}  // namespace gallery::filters
