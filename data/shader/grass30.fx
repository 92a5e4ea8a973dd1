bfx 1
// Forward grass shader, shader model 3.
@include "include/meshParams.fxh"
@include "include/grassParams.fxh"
@common
#define PER_PIXEL 1
@include "include/meshLighting.glsl"
@end
@include "include/meshTechniques.fxh"
