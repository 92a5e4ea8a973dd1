bfx 1
// The shared post-filter effect: gaussian blurs (8-tap separable and the
// extended one of up to 64 taps), the simple copy, the luminance reduction
// with its adaptation, and the final tone map.
@param float4 SourceSize = 1 1 1 1
@param float4 DestSize = 1 1 1 1
@param texture2D TexSource MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4x4 ParamMatrix0
@param float4x4 ParamMatrix1
@param bool bUseYCbCr = true
@param texture2D TexLuminanceLast MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4 SampleOffsets[16]
@param bool IsBlueShift = false
@param float4 BlurWeights[64]
@param float2 BlurUvStep = 0 0
@common
@include "../include/filterCommon.glsl"
// Eight bilinear taps each side, each covering a pair of texels: texels 0 and
// 1, 2 and 3 .. 14 and 15 along the span (the centre is shared by both sides).
vec4 gauss8(vec2 uv, vec2 span)
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 8; ++i) {
        vec2 offset = span * ((float(2 * i) + 0.5) / 15.0);
        float w = paramElement0(i);
        sum += w * (texture(TexSource, uv + offset) + texture(TexSource, uv - offset));
    }
    return sum;
}
vec4 gaussEx(vec2 uv, int taps)
{
    vec4 sum = vec4(0.0);
    for (int i = 0; i < taps; ++i) {
        vec2 offset = BlurUvStep * (float(2 * i) + 0.5);
        sum += BlurWeights[i] * (texture(TexSource, uv + offset) + texture(TexSource, uv - offset));
    }
    return sum;
}
// Luminance measurement: the average in red, the maximum in green.
// ParamMatrix0: 0 darkening rate, 1 brightening rate, 2 metered radius,
// 3 its soft edge, 4..7 scale and offset of average and maximum,
// 8..11 lower and upper clamps of average and maximum.
vec2 reduceFirst(vec2 uv, int n, bool limited)
{
    float total = 0.0;
    float weightSum = 0.0;
    float largest = 0.0;
    for (int i = 0; i < n * n; ++i) {
        vec2 at = uv + SampleOffsets[i].xy;
        float lum = luminanceOf(texture(TexSource, at).rgb);
        float weight = 1.0;
        if (limited) {
            float radius = length(at - vec2(0.5)) * 2.0;
            weight = 1.0 - smoothstep(paramElement0(2), paramElement0(2) + paramElement0(3), radius);
        }
        total += lum * weight;
        weightSum += weight;
        largest = max(largest, lum * weight);
    }
    return vec2(weightSum > 0.0 ? total / weightSum : 0.0, largest);
}
vec2 reduceNext(vec2 uv, int n)
{
    float total = 0.0;
    float largest = 0.0;
    for (int i = 0; i < n * n; ++i) {
        vec2 pair = texture(TexSource, uv + SampleOffsets[i].xy).rg;
        total += pair.x;
        largest = max(largest, pair.y);
    }
    return vec2(total / float(n * n), largest);
}
vec2 scaledMeasure(vec2 measured)
{
    return vec2(measured.x * paramElement0(4) + paramElement0(5), measured.y * paramElement0(6) + paramElement0(7));
}
// Hable's filmic curve with A..F from ParamMatrix1 0..5.
vec3 filmicCurve(vec3 x)
{
    float a = paramElement1(0), b = paramElement1(1), c = paramElement1(2);
    float d = paramElement1(3), e = paramElement1(4), f = paramElement1(5);
    return ((x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f)) - e / f;
}
@end
@technique TFilterGaussH
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gauss8(uv, vec2(paramElement0(8), 0.0)); }
@end
@technique TFilterGaussV
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gauss8(uv, vec2(0.0, paramElement0(9))); }
@end
@technique TFilterGaussEx
@pass P16
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gaussEx(uv, 16); }
@end
@pass P24
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gaussEx(uv, 24); }
@end
@pass P40
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gaussEx(uv, 40); }
@end
@pass P64
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = gaussEx(uv, 64); }
@end
@technique TFilterCopySimple
@pass Plain
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = texture(TexSource, uv); }
@end
@pass Reduced
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = texture(TexSource, uv); }
@end
@pass Depth
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main()
{
    float depth = texture(TexSource, uv).r;
    COLOR0 = vec4(depth, depth, depth, 1.0);
}
@end
@technique TToneLuminanceFirst
@pass Full
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(reduceFirst(uv, 3, false), 0.0, 1.0); }
@end
@pass Limited
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(reduceFirst(uv, 4, true), 0.0, 1.0); }
@end
@technique TToneLuminanceMiddle
@pass Full
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(reduceNext(uv, 3), 0.0, 1.0); }
@end
@pass Limited
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(reduceNext(uv, 4), 0.0, 1.0); }
@end
@technique TToneLuminanceFinal
@pass Full
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(scaledMeasure(reduceNext(uv, 3)), 0.0, 1.0); }
@end
@pass Limited
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(scaledMeasure(reduceNext(uv, 4)), 0.0, 1.0); }
@end
@technique TToneLuminanceAdjust
@pass P0
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
// Moves the last adapted value toward the measured one by the rate of its
// direction, then clamps both.
void main()
{
    vec2 measured = texture(TexSource, vec2(0.5)).rg;
    vec2 last = texture(TexLuminanceLast, vec2(0.5)).rg;
    float rateAverage = measured.x < last.x ? paramElement0(0) : paramElement0(1);
    float rateMaximum = measured.y < last.y ? paramElement0(0) : paramElement0(1);
    vec2 adapted = vec2(last.x + (measured.x - last.x) * rateAverage, last.y + (measured.y - last.y) * rateMaximum);
    adapted.x = clamp(adapted.x, paramElement0(8), paramElement0(10));
    adapted.y = clamp(adapted.y, paramElement0(9), paramElement0(11));
    COLOR0 = vec4(adapted, 0.0, 1.0);
}
@end
@technique TToneFinal
@pass Reinhard
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
vec3 blueShift(vec3 colour, float average)
{
    if (!IsBlueShift) return colour;
    float night = clamp(1.0 - average * 4.0, 0.0, 1.0) * 0.5;
    return mix(colour, vec3(luminanceOf(colour)) * vec3(0.9, 1.0, 1.3), night);
}
void main()
{
    vec4 source = texture(TexSource, uv);
    vec2 adapted = texture(TexLuminanceLast, vec2(0.5)).rg;
    float average = max(adapted.x, 1e-4);
    float white = max(adapted.y / average * paramElement0(12), 1e-4);
    vec3 colour = blueShift(source.rgb, average) * (paramElement0(12) / average);
    if (bUseYCbCr) {
        float y = luminanceOf(colour);
        float mapped = y * (1.0 + y / (white * white)) / (1.0 + y);
        colour *= y > 0.0 ? mapped / y : 0.0;
    } else {
        colour = colour * (1.0 + colour / (white * white)) / (1.0 + colour);
    }
    colour = pow(max(colour, vec3(0.0)), vec3(1.0 / max(paramElement1(6), 1e-4)));
    COLOR0 = vec4(colour, source.a);
}
@end
@pass Filmic
@vertex
@include "../include/filterVertex.glsl"
@end
@fragment
in vec2 uv;
void main()
{
    vec4 source = texture(TexSource, uv);
    vec2 adapted = texture(TexLuminanceLast, vec2(0.5)).rg;
    float average = max(adapted.x, 1e-4);
    vec3 colour = source.rgb * (paramElement0(12) / average) * 2.0;
    vec3 white = filmicCurve(vec3(11.2 * paramElement1(7)));
    colour = filmicCurve(colour) / white;
    colour = pow(max(colour, vec3(0.0)), vec3(1.0 / max(paramElement1(6), 1e-4)));
    COLOR0 = vec4(colour, source.a);
}
@end
