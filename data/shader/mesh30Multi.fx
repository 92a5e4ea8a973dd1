bfx 1
// Forward mesh shader, shader model 3, two texture layers.
@include "include/meshParams.fxh"
@include "include/meshMultiParams.fxh"
@common
#define PER_PIXEL 1
#define MULTI 1
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
