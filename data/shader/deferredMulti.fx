bfx 1
// G-buffer mesh shader of deferred shading, two texture layers.
@include "include/meshParams.fxh"
@include "include/meshMultiParams.fxh"
@include "include/deferredParams.fxh"
@common
#define MULTI 1
@end
@include "include/deferredTechniques.fxh"
