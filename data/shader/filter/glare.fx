bfx 1
// Glare: bright-part extraction, the bloom's reduction copy, the cross
// streaks and the merge of four bloom levels and up to four streak lines
// over the image.
// ParamMatrix0: 0 bloom threshold, 1 bloom strength, 2 streak strength,
// 4..7 chromatic aberration per channel (r, g, b) and its strength (a).
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = false
@param float ExtractionThreshold = 0.8
@param float2 CrossOffsets[4]
@param float4 CrossWeights[64]
@param int CrossSampleCount = 16
@param float2 UVStep = 0 0
@param texture2D TexBloom0 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexBloom1 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexBloom2 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexBloom3 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexCross0 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexCross1 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexCross2 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexCross3 MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@common
@include "../include/filterCommon.glsl"
// Scaled extraction keeps the hue of what is brighter than the threshold;
// the subtracting one keeps only the excess.
vec4 extractScaled(vec4 colour)
{
    float lum = luminanceOf(colour.rgb);
    float keep = lum > ExtractionThreshold ? (lum - ExtractionThreshold) / max(lum, 1e-4) : 0.0;
    return vec4(colour.rgb * keep, 1.0);
}
vec4 extractSubtracted(vec4 colour) { return vec4(max(colour.rgb - vec3(ExtractionThreshold), 0.0), 1.0); }
// A 4x4 texel average of a source four times the target's size.
vec4 average4(vec2 uv)
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texture(TexSource, uv + CrossOffsets[i] * 0.25);
    return sum * 0.25;
}
// The streak: N coloured taps each way along UVStep at odd distances.
vec4 streak(vec2 uv, int n)
{
    vec4 sum = vec4(0.0);
    for (int k = 0; k < n; ++k) {
        vec2 offset = UVStep * float(2 * k + 1);
        sum += CrossWeights[k] * (texture(TexSource, uv + offset) + texture(TexSource, uv - offset));
    }
    return vec4(sum.rgb, 1.0);
}
// A bloom level read per channel at a slightly scaled position: the
// chromatic aberration of the lens.
vec3 aberrated(sampler2D level, vec2 uv)
{
    vec2 centred = uv - vec2(0.5);
    float strength = paramElement0(7) * 0.1;
    return vec3(texture(level, vec2(0.5) + centred * (1.0 + paramElement0(4) * strength)).r,
                texture(level, vec2(0.5) + centred * (1.0 + paramElement0(5) * strength)).g,
                texture(level, vec2(0.5) + centred * (1.0 + paramElement0(6) * strength)).b);
}
@end
@technique TFilterGlareExtract
@pass Scaled
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = extractScaled(texture(TexSource, uv)); }
@end
@pass Subtracted
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = extractSubtracted(texture(TexSource, uv)); }
@end
@technique TFilterGlareExtract4
@pass Scaled
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = extractScaled(average4(uv)); }
@end
@pass Subtracted
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = extractSubtracted(average4(uv)); }
@end
@technique TFilterGlareCopy
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main()
{
    vec2 halfTexel = SourceSize.zw * 0.5;
    COLOR0 = 0.25 * (texture(TexSource, uv + vec2(-halfTexel.x, -halfTexel.y)) + texture(TexSource, uv + vec2(halfTexel.x, -halfTexel.y)) +
                     texture(TexSource, uv + vec2(-halfTexel.x, halfTexel.y)) + texture(TexSource, uv + vec2(halfTexel.x, halfTexel.y)));
}
@end
@technique TFilterGlareMarge
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main()
{
    vec4 colour = texture(TexSource, uv);
    vec3 bloom = aberrated(TexBloom0, uv) + aberrated(TexBloom1, uv) + aberrated(TexBloom2, uv) +
                 aberrated(TexBloom3, uv);
    vec3 streaks = texture(TexCross0, uv).rgb + texture(TexCross1, uv).rgb + texture(TexCross2, uv).rgb +
                   texture(TexCross3, uv).rgb;
    COLOR0 = vec4(colour.rgb + bloom * paramElement0(1) + streaks * paramElement0(2), colour.a);
}
@end
@technique TFilterGlareCross
@pass N8
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = streak(uv, 8); }
@end
@pass N16
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = streak(uv, 16); }
@end
@pass N32
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = streak(uv, 32); }
@end
@pass N64
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = streak(uv, 64); }
@end
