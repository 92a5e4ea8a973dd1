// The depth bias of the main light's map, measured in the map's own units so
// that it holds for any fit of the map. One texel covers a patch of the
// receiver as wide as the texel's world size; across it a surface turned from
// the light moves in depth by that size times the tangent of its angle. So the
// bias is the depth one texel's width spans, times a count of texels that
// grows with that tangent. The distance bias (ShadowParam, 0.005 unless
// configured) sets the count: 0.005 is one texel, and a map format with less
// depth precision scales it up. toLightClip takes the receiver's space (world
// or view: either keeps lengths) to the light's clip space; p is the
// receiver there.
const float BiasTexelsPerDistanceBias = 200.0;

float shadowTexelDepth(mat4 toLightClip, vec4 p, float mapSize)
{
    // Gradients of the divided coordinates (the fit may be a perspective one).
    float w2 = max(p.w * p.w, 1e-12);
    vec3 du = (toLightClip[0].xyz * p.w - p.x * toLightClip[3].xyz) / w2;
    vec3 dv = (toLightClip[1].xyz * p.w - p.y * toLightClip[3].xyz) / w2;
    vec3 dz = (toLightClip[2].xyz * p.w - p.z * toLightClip[3].xyz) / w2;
    float texelWorld = 2.0 / (max(mapSize, 1.0) * max(min(length(du), length(dv)), 1e-12));
    return length(dz) * texelWorld;
}

float shadowDepthBias(float texelDepth, float facingLight, float distanceBias)
{
    float c = clamp(facingLight, 0.2, 1.0);
    float tangent = sqrt(1.0 - c * c) / c;
    return texelDepth * distanceBias * BiasTexelsPerDistanceBias * (1.0 + tangent);
}
