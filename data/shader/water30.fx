bfx 1
// Water surface mesh shader, shader model 3.
@include "include/meshParams.fxh"
@include "include/waterParams.fxh"
@common
@include "include/meshLighting.glsl"
@end
@include "include/waterTechniques.fxh"
