bfx 1
// Depth of field. ParamMatrix0: 0 near, 1 far, 2 Q = far / (far - near),
// 3 near * Q, 4 focus distance, 8 front strength, 9 back strength,
// 10 aperture emphasis, 11 circular aperture, 12..15 the distances where
// front blur begins and is full, where back blur begins and is full.
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = false
@param texture2D TexBlur0 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexBlur1 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexBlend MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param float2 SampleOffsets[96]
@param float SampleWeights[96]
@param float SamplePitch = 1
@common
@include "../include/filterCommon.glsl"
// Distance from the camera of a stored depth (0 near plane, 1 far plane).
float viewDistance(float depth) { return paramElement0(3) / max(paramElement0(2) - depth, 1e-6); }
// Blur wanted in front of (x) and behind (y) the focus, each 0..1 with its strength.
vec2 blurAmounts(vec2 uv)
{
    float z = viewDistance(texture(TexDepth, uv).r);
    float frontBegin = paramElement0(12), frontFull = paramElement0(13);
    float backBegin = paramElement0(14), backFull = paramElement0(15);
    float front = frontBegin > frontFull ? clamp((frontBegin - z) / (frontBegin - frontFull), 0.0, 1.0)
                                         : (z < frontBegin ? 1.0 : 0.0);
    float back = backFull > backBegin ? clamp((z - backBegin) / (backFull - backBegin), 0.0, 1.0)
                                      : (z > backBegin ? 1.0 : 0.0);
    return vec2(front * paramElement0(8), back * paramElement0(9));
}
// The image at blur 0..1: sharp, the half blur at 0.5, the full blur at 1.
vec4 blurred(vec2 uv, float amount)
{
    vec4 sharp = texture(TexSource, uv);
    vec4 half0 = texture(TexBlur0, uv);
    vec4 full = texture(TexBlur1, uv);
    return amount < 0.5 ? mix(sharp, half0, amount * 2.0) : mix(half0, full, amount * 2.0 - 1.0);
}
// The front blur spreads over what lies behind it: the ring around the pixel.
vec4 ringBlurred(vec2 uv)
{
    vec4 sum = texture(TexBlur1, uv) * (1.0 - 8.0 * SampleWeights[0]);
    for (int k = 0; k < 8; ++k) sum += SampleWeights[k] * texture(TexBlur1, uv + SampleOffsets[k]);
    return sum;
}
vec4 finalColour(vec2 uv, vec2 amounts, bool debugView)
{
    float amount = clamp(max(amounts.x, amounts.y), 0.0, 1.0);
    if (debugView) return vec4(amounts.x, amounts.y, 0.0, 1.0);
    vec4 colour = blurred(uv, amount);
    if (amounts.x > amounts.y) colour = mix(colour, ringBlurred(uv), amounts.x * 0.5);
    return vec4(colour.rgb, texture(TexSource, uv).a);
}
// A disc of `rings` rings of eight around the pixel, SamplePitch texels apart.
vec4 shapedBlur(vec2 uv, int rings)
{
    vec4 sum = texture(TexSource, uv);
    float count = 1.0;
    for (int r = 1; r <= rings; ++r) {
        for (int k = 0; k < 8; ++k) {
            float angle = (float(k) + 0.5 * float(r & 1)) * 0.78539816;
            vec2 direction = vec2(sin(angle), cos(angle));
            // The square aperture reaches into its corners.
            if (paramElement0(11) < 0.5) direction /= max(abs(direction.x), abs(direction.y));
            sum += texture(TexSource, uv + direction * float(r) * SamplePitch * SourceSize.zw);
            count += 1.0;
        }
    }
    return sum / count;
}
// High quality: the ring blur straight from the image, wider with the blur.
vec4 highQuality(vec2 uv, int rings)
{
    vec2 amounts = blurAmounts(uv);
    float amount = clamp(max(amounts.x, amounts.y), 0.0, 1.0);
    vec4 sum = texture(TexSource, uv);
    float count = 1.0;
    for (int r = 1; r <= rings; ++r) {
        for (int k = 0; k < 8; ++k) {
            sum += texture(TexSource, uv + SampleOffsets[k] * amount * float(r) / float(rings) * 2.0);
            count += 1.0;
        }
    }
    return vec4((sum / count).rgb, texture(TexSource, uv).a);
}
@end
@technique TFilterDOFFinal
@pass Depth
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = finalColour(uv, blurAmounts(uv), false); }
@end
@pass BlendMap
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = finalColour(uv, max(blurAmounts(uv), texture(TexBlend, uv).rg), false); }
@end
@pass DebugDepth
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = finalColour(uv, blurAmounts(uv), true); }
@end
@pass DebugBlendMap
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = finalColour(uv, max(blurAmounts(uv), texture(TexBlend, uv).rg), true); }
@end
@technique TFilterDOFHQ
@pass Rings1
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 1); }
@end
@pass Rings2
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 2); }
@end
@pass Rings3
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 3); }
@end
@pass Rings4
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 4); }
@end
@pass Rings5
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 5); }
@end
@pass Rings6
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 6); }
@end
@pass Rings7
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 7); }
@end
@pass Rings8
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = highQuality(uv, 8); }
@end
@technique TFilterBlendMap
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(blurAmounts(uv), 0.0, 1.0); }
@end
@technique TFilterShapeLuminance
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { vec4 c = texture(TexSource, uv); COLOR0 = vec4(c.rgb * (1.0 + paramElement0(10) * luminanceOf(c.rgb)), c.a); }
@end
@technique TFilterShapeBlur
@pass Rings1
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 1); }
@end
@pass Rings2
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 2); }
@end
@pass Rings3
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 3); }
@end
@pass Rings4
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 4); }
@end
@pass Rings5
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 5); }
@end
@pass Rings6
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 6); }
@end
@pass Rings7
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 7); }
@end
@pass Rings8
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = shapedBlur(uv, 8); }
@end
