bfx 1
// Forward mesh shader, shader model 3.
@include "include/meshParams.fxh"
@common
#define PER_PIXEL 1
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
