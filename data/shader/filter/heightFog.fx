bfx 1
// Height fog: the world position of every pixel from its depth through the
// inverse view-projection (ParamMatrix1); below the base height the fog
// thickens over the density range. ParamMatrix0: 0..3 fog colour (alpha
// scales it), 4 base height, 5 density range, 6 lowest and 7 highest density.
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = false
@common
@include "../include/filterCommon.glsl"
vec3 worldPosition(vec2 uv)
{
    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texture(TexDepth, uv).r, 1.0);
    vec4 world = clip * ParamMatrix1;
    return world.xyz / world.w;
}
float heightDensity(float y, bool cutOff)
{
    float below = (paramElement0(4) - y) / max(paramElement0(5), 1e-4);
    if (cutOff && (below < 0.0 || below > 1.0)) return 0.0;
    return mix(paramElement0(6), paramElement0(7), clamp(below, 0.0, 1.0));
}
vec4 fogged(vec2 uv, bool cutOff)
{
    vec4 colour = texture(TexSource, uv);
    float density = clamp(heightDensity(worldPosition(uv).y, cutOff) * paramElement0(3), 0.0, 1.0);
    return vec4(mix(colour.rgb, vec3(paramElement0(0), paramElement0(1), paramElement0(2)), density), colour.a);
}
@end
@technique TFilterHeightFog
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = fogged(uv, false); }
@end
@technique TFilterHeighFogCutoff
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = fogged(uv, true); }
@end
