// Wind sway of grass materials: the same values in the forward, shadow-caster
// and G-buffer shaders, so grass and its shadow move together.
@param float GlobalTime = 0
@param bool GrassWeightVertexAlpha = true
@param float4 AnimParam = 1 0.5 0 30
@param float4 AnimParam1 = 0 0 -20 0
@param float4 AnimParam2 = 0 0 0 0
@common
#define GRASS 1
@include "grassSway.glsl"
@end
