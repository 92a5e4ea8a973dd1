// The main directional light with the hemisphere ambient light and what the
// surface adds on its own. SHADOW samples the main light's map; OCCLUSION
// scales the ambient and the sun by the occlusion texture.
in vec2 uv;
void main()
{
    Surface s = readPosition(uv);
    if (s.depth >= 1.0) discard;  // nothing was drawn there
    readMaterial(s, uv);
    float up = dot(s.normal, normalize(LightAxisHemisphere.xyz)) * 0.5 + 0.5;
    vec3 ambient = mix(LightColorGround.rgb, LightColorAmbient.rgb, up) * s.ambient;
    float sun = 1.0;
#ifdef SHADOW
    sun = directionalShadow(s, uv);
#endif
#ifdef OCCLUSION
    float occlusion = texture(TexAO, uv).r;
    ambient *= mix(1.0, occlusion, AOFactor.y);
    sun *= mix(1.0, occlusion, AOFactor.x);
#endif
    vec3 colour = s.albedo * ambient + lightTerm(s, normalize(-LightDirection.xyz), LightColor.rgb, LightColor.w, sun);
    COLOR0 = vec4(colour + s.emissive, 1.0);
}
