bfx 1
// Forward mesh shader, shader model 2, two texture layers.
@include "include/meshParams.fxh"
@include "include/meshMultiParams.fxh"
@common
#define MULTI 1
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
