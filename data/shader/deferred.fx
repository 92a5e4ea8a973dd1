bfx 1
// G-buffer mesh shader of deferred shading.
@include "include/meshParams.fxh"
@include "include/deferredParams.fxh"
@include "include/deferredTechniques.fxh"
