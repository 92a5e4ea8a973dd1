bfx 1
// Forward grass shader, shader model 2.
@include "include/meshParams.fxh"
@include "include/grassParams.fxh"
@common
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
