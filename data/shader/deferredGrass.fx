bfx 1
// G-buffer grass shader of deferred shading.
@include "include/meshParams.fxh"
@include "include/deferredParams.fxh"
@include "include/grassParams.fxh"
@include "include/deferredTechniques.fxh"
