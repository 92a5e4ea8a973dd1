// The sway of a grass vertex: the displacement (AnimParam1) swings with the
// cycle (AnimParam.x seconds), shifted per place by the variation (AnimParam.y),
// weighted by the height above Y base over Y height (AnimParam.zw) and, when
// asked, by the vertex alpha.
vec4 grassSway(vec4 localPosition, vec4 worldPosition, float vertexAlpha)
{
    float weight = clamp((localPosition.y - AnimParam.z) / max(AnimParam.w, 1e-4), 0.0, 1.0);
    if (GrassWeightVertexAlpha) weight *= vertexAlpha;
    float phase = 6.2831853 * GlobalTime / max(AnimParam.x, 1e-4)
                + AnimParam.y * dot(worldPosition.xz, vec2(0.013, 0.017));
    worldPosition.xyz += AnimParam1.xyz * (sin(phase) * 0.5 + 0.5) * weight + AnimParam2.xyz;
    return worldPosition;
}
