bfx 1
// Forward mesh shader, shader model 2.
@include "include/meshParams.fxh"
@common
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
