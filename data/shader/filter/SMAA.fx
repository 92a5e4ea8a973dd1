bfx 1
// Morphological anti-aliasing in three passes over full-screen triangles:
// edge detection (luma, colour or depth) into TexEdges (red: edge on the
// pixel's left side, green: on its top side), blending weights from the
// edge lines' lengths and end shapes through the search and area tables
// (qeAntiAliasTables.h) into TexBlend, and the neighbourhood blend.
@param texture2D TexColor MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@param texture2D TexEdges MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
@param texture2D TexArea MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@param texture2D TexSearch MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@param texture2D TexBlend MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@param float4 PixelSize = 0.00078125 0.0013888889 1280 720
@param float Threshold = 0.1
@param int SearchSteps = 16
@common
// The pixel being written, in Direct3D's pixel coordinates (a macro: the
// common code is in the vertex stage too, which has no fragment position).
#define pixelAt() ivec2(gl_FragCoord.xy)
ivec2 clampPixel(ivec2 p) { return clamp(p, ivec2(0), ivec2(PixelSize.zw) - 1); }
bool insideTarget(ivec2 p) { return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, ivec2(PixelSize.zw))); }
vec4 colourAt(ivec2 p) { return texelFetch(TexColor, clampPixel(p), 0); }
float lumaAt(ivec2 p) { return dot(colourAt(p).rgb, vec3(0.2126, 0.7152, 0.0722)); }
float difference(float a, float b) { return abs(a - b); }
float difference(vec3 a, vec3 b)
{
    vec3 d = abs(a - b);
    return max(d.r, max(d.g, d.b));
}
// The local contrast adaptation: an edge much weaker than the strongest edge
// around it is the soft side of a strong one and is dropped.
const float ContrastAdaptation = 2.0;
@end
@technique TEdgeDetection
@pass PLuma
@state CullMode = None
@state ZEnable = False
@state ZWriteEnable = False
@state AlphaBlendEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
#define Value float
Value valueAt(ivec2 p) { return lumaAt(p); }
@include "../include/aaEdges.glsl"
@end
@pass PColor
@state CullMode = None
@state ZEnable = False
@state ZWriteEnable = False
@state AlphaBlendEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
// Colour edges: the largest channel difference, through the same neighbourhood.
#define Value vec3
Value valueAt(ivec2 p) { return colourAt(p).rgb; }
@include "../include/aaEdges.glsl"
@end
@pass PDepth
@state CullMode = None
@state ZEnable = False
@state ZWriteEnable = False
@state AlphaBlendEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
// Depth steps are small numbers: a tenth of the colour threshold.
void main()
{
    ivec2 p = pixelAt();
    float d = colourAt(p).r;
    vec2 delta = vec2(p.x > 0 ? abs(d - colourAt(p + ivec2(-1, 0)).r) : 0.0,
                      p.y > 0 ? abs(d - colourAt(p + ivec2(0, -1)).r) : 0.0);
    COLOR0 = vec4(step(vec2(Threshold * 0.1), delta), 0.0, 0.0);
}
@end
@technique TBlendingWeight
@pass P0
@state CullMode = None
@state ZEnable = False
@state ZWriteEnable = False
@state AlphaBlendEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
const int AreaDistances = 64;
vec2 edgeAt(ivec2 p) { return insideTarget(p) ? texelFetch(TexEdges, p, 0).rg : vec2(0.0); }
// One filtered fetch reads the edges of the pixel pair (a, a+1) on both sides
// of the line as two 4-bit codes: x = the line's own edge kind, y = the
// crossing kind. `along` walks the line, `across` is the row (or column) on
// the far side of the edge.
ivec2 pairCodes(bool horizontal, int along, int across)
{
    vec2 at = horizontal ? vec2(float(along) + 7.0 / 6.0, float(across) + 0.3)
                         : vec2(float(across) + 0.3, float(along) + 7.0 / 6.0);
    vec2 e = texture(TexEdges, at * PixelSize.xy).rg;
    ivec2 codes = ivec2(floor(e * 15.0 + 0.5));
    return horizontal ? codes.yx : codes.xy;
}
// Pixels of the line from `start` going backward (direction 0) or forward
// (1), two a step, at most SearchSteps steps.
int searchLine(bool horizontal, int start, int across, int direction)
{
    int count = 0;
    int along = direction == 0 ? start - 1 : start;
    for (int i = 0; i < SearchSteps; ++i) {
        ivec2 codes = pairCodes(horizontal, along, across);
        vec2 found = texelFetch(TexSearch, ivec2(direction * 16 + codes.x, codes.y), 0).rg;
        count += int(floor(found.r * 2.0 + 0.5));
        if (found.g < 0.5) break;
        along += direction == 0 ? -2 : 2;
    }
    return count;
}
// The crossing edges at the backward side of pixel `along` of the line: 1 on
// the near side (the row of the pixel with the edge), 2 on the far side.
int crossingAt(bool horizontal, int along, int across)
{
    ivec2 nearPixel = horizontal ? ivec2(along, across) : ivec2(across, along);
    ivec2 farPixel = horizontal ? ivec2(along, across - 1) : ivec2(across - 1, along);
    float nearEdge = horizontal ? edgeAt(nearPixel).r : edgeAt(nearPixel).g;
    float farEdge = horizontal ? edgeAt(farPixel).r : edgeAt(farPixel).g;
    return (nearEdge > 0.5 ? 1 : 0) + (farEdge > 0.5 ? 2 : 0);
}
// Weights of the far pixel (x) and of this pixel (y) for the edge at the
// pixel's top (horizontal) or left side.
vec2 lineWeights(bool horizontal, ivec2 p)
{
    int along = horizontal ? p.x : p.y;
    int across = horizontal ? p.y : p.x;
    int lastAlong = (horizontal ? int(PixelSize.z) : int(PixelSize.w)) - 1;
    int first = max(along - searchLine(horizontal, along, across, 0) + 1, 0);
    int last = min(along + searchLine(horizontal, along + 1, across, 1), lastAlong);
    int firstCrossing = crossingAt(horizontal, first, across);
    int lastCrossing = last < lastAlong ? crossingAt(horizontal, last + 1, across) : 0;
    int toFirst = min(along - first, AreaDistances - 1);
    int toLast = min(last - along, AreaDistances - 1);
    ivec2 texel = ivec2(firstCrossing * AreaDistances + toFirst, lastCrossing * AreaDistances + toLast);
    return texelFetch(TexArea, texel, 0).rg;
}
void main()
{
    ivec2 p = pixelAt();
    vec2 e = edgeAt(p);
    vec4 weights = vec4(0.0);
    if (e.g > 0.5) weights.rg = lineWeights(true, p);
    if (e.r > 0.5) weights.ba = lineWeights(false, p);
    COLOR0 = weights;
}
@end
@technique TNeighborhoodBlending
@pass P0
@state CullMode = None
@state ZEnable = False
@state ZWriteEnable = False
@state AlphaBlendEnable = False
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
// TexBlend at a pixel: red, how much the pixel above takes from this one;
// green, how much this one takes from above; blue and alpha the same for the
// pixel on the left.
float weightAt(ivec2 p, int channel) { return insideTarget(p) ? texelFetch(TexBlend, p, 0)[channel] : 0.0; }
void main()
{
    ivec2 p = pixelAt();
    float top = weightAt(p, 1), bottom = weightAt(p + ivec2(0, 1), 0);
    float left = weightAt(p, 3), right = weightAt(p + ivec2(1, 0), 2);
    vec4 colour = colourAt(p);
    // Only the stronger direction blends, so a pixel never mixes a line's
    // colours with those of a line across it.
    if (max(top, bottom) >= max(left, right)) {
        if (top + bottom > 0.0)
            colour = colour * (1.0 - top - bottom) + colourAt(p + ivec2(0, -1)) * top +
                     colourAt(p + ivec2(0, 1)) * bottom;
    } else {
        colour = colour * (1.0 - left - right) + colourAt(p + ivec2(-1, 0)) * left + colourAt(p + ivec2(1, 0)) * right;
    }
    COLOR0 = colour;
}
@end
