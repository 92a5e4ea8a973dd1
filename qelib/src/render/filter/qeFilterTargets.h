// What the glare, depth-of-field and ambient-occlusion filters share: render
// targets from the generic pool, named for the debug views, and the filter
// system's shader system.
#pragma once

#include "d3d9Types.h"
#include "qeTypes.h"

namespace qe::module { class Texture; }

namespace qe::render::post {

class ShaderSystem;

constexpr f32 kPi = 3.14159265358979f;

// A pooled render target of the size, or nullptr for an empty size.
module::Texture* takeFilterTarget(d3d9::D3DFORMAT format, s32 width, s32 height, const char* name);
// Returns the target to the pool and clears the pointer.
void giveBackFilterTarget(module::Texture*& target);
// The filter system's shader system, or nullptr before the filter system starts.
ShaderSystem* filterShaderSystem();

}  // namespace qe::render::post
