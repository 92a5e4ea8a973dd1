bfx 1
// Screen-space ambient occlusion. The computation writes visibility (1 open,
// 0 fully occluded) from depth (TexDepth) and, with normals, from the normal
// texture (TexSource); the filter lays it over the image (the AO buffer comes
// in TexDepth). ParamMatrix0 of the computation: 0 near, 1 far,
// 2 Q = far / (far - near), 3 near * Q, 4 intensity, 5 cosine of the detection
// angle, 6 and 7 the distances a neighbour counts between, 8 normal strength.
// Of the filter: 12..14 the occlusion's darkening per channel.
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = false
@param float4x4 ProjectionInv
@param float4 UVOffsetRing[20]
@param float4 UVOffsetNorm[4]
@common
@include "../include/filterCommon.glsl"
vec3 viewPosition(vec2 uv)
{
    vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texture(TexDepth, uv).r, 1.0);
    vec4 eye = clip * ProjectionInv;
    return eye.xyz / eye.w;
}
// How much a neighbour counts by its distance: none outside the range.
float inRange(float distance) { return distance > paramElement0(6) && distance < paramElement0(7) ? 1.0 : 0.0; }
// Mirrored pairs around the pixel: both in front of it and bent away from a
// flat surface by more than the detection angle make a crease.
float creaseOcclusion(vec2 uv, vec3 centre, vec4 offsets)
{
    vec3 a = viewPosition(uv + offsets.xy) - centre;
    vec3 b = viewPosition(uv + offsets.zw) - centre;
    float la = length(a), lb = length(b);
    if (la < 1e-5 || lb < 1e-5) return 0.0;
    float bend = dot(a / la, b / lb);
    float cosLimit = paramElement0(5);
    float crease = clamp((bend + cosLimit) / max(1.0 + cosLimit, 1e-4), 0.0, 1.0);
    bool inFront = length(centre + 0.5 * (a + b)) < length(centre);
    return inFront ? crease * inRange(la) * inRange(lb) : 0.0;
}
float normalOcclusion(vec2 uv, vec3 centre, vec3 normal, vec2 offset)
{
    vec3 d = viewPosition(uv + offset) - centre;
    float l = length(d);
    if (l < 1e-5) return 0.0;
    float facing = dot(normal, d / l) - (1.0 - paramElement0(5));
    return clamp(facing * paramElement0(8) / 20.0, 0.0, 1.0) * inRange(l);
}
// The ring reaches three times its texel offsets: creases darken a band of
// a few pixels, not a single line.
const float SampleSpread = 3.0;
float visibility(vec2 uv, int pairs, bool withNormal)
{
    vec3 centre = viewPosition(uv);
    float occlusion = 0.0;
    float count = 0.0;
    for (int i = 0; i < pairs; ++i) {
        occlusion += creaseOcclusion(uv, centre, UVOffsetRing[i] * SampleSpread);
        count += 1.0;
    }
    if (withNormal) {
        vec3 normal = normalize(texture(TexSource, uv).xyz * 2.0 - 1.0);
        for (int i = 0; i < 4; ++i) {
            occlusion += normalOcclusion(uv, centre, normal, UVOffsetNorm[i].xy * SampleSpread);
            occlusion += normalOcclusion(uv, centre, normal, UVOffsetNorm[i].zw * SampleSpread);
            count += 2.0;
        }
    }
    return clamp(1.0 - occlusion / count * paramElement0(4) * 0.25, 0.0, 1.0);
}
vec3 darkening(vec2 uv)
{
    float occluded = 1.0 - texture(TexDepth, uv).r;
    return occluded * vec3(paramElement0(12), paramElement0(13), paramElement0(14));
}
@end
@technique TCalcSSAO
@pass Q0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 5, false); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q1
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 10, false); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q2
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 15, false); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q3
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 20, false); COLOR0 = vec4(v, v, v, 1.0); }
@end
@technique TCalcSSAOWithNormal
@pass Q0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 5, true); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q1
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 10, true); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q2
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 15, true); COLOR0 = vec4(v, v, v, 1.0); }
@end
@pass Q3
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { float v = visibility(uv, 20, true); COLOR0 = vec4(v, v, v, 1.0); }
@end
@technique TFilterSSAO
@pass Multiply
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { vec4 c = texture(TexSource, uv); COLOR0 = vec4(c.rgb * (vec3(1.0) - darkening(uv)), c.a); }
@end
@pass Subtract
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { vec4 c = texture(TexSource, uv); COLOR0 = vec4(max(c.rgb - darkening(uv), 0.0), c.a); }
@end
