bfx 1
// Depth fog: the distance of every pixel from the camera (along the view
// axis, or the true distance through the inverse projection in ParamMatrix1)
// between the start and the end distance sets the fog amount.
// ParamMatrix0: 0 near, 1 far, 2 Q = far / (far - near), 3 near * Q,
// 4..6 fog colour, 7 density, 8 start and 9 end distance.
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = false
@common
@include "../include/filterCommon.glsl"
float viewDistance(float depth) { return paramElement0(3) / max(paramElement0(2) - depth, 1e-6); }
float trueDistance(vec2 uv)
{
    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texture(TexDepth, uv).r, 1.0);
    vec4 eye = clip * ParamMatrix1;
    return length(eye.xyz / eye.w);
}
vec4 fogged(vec2 uv, float dist)
{
    vec4 colour = texture(TexSource, uv);
    float start = paramElement0(8), end = paramElement0(9);
    float amount = end > start ? clamp((dist - start) / (end - start), 0.0, 1.0) : step(start, dist);
    float fog = clamp(amount * paramElement0(7), 0.0, 1.0);
    return vec4(mix(colour.rgb, vec3(paramElement0(4), paramElement0(5), paramElement0(6)), fog), colour.a);
}
@end
@technique TFilterDepthFog
@pass Depth
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = fogged(uv, viewDistance(texture(TexDepth, uv).r)); }
@end
@pass Distance
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = fogged(uv, trueDistance(uv)); }
@end
