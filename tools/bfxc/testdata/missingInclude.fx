bfx 1
@common
@include "missing.glsl"
@end
