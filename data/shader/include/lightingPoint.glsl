// One point light. SPHERE: drawn as a volume, the screen uv comes from the
// pixel; else from the rectangle's vertices. PARABOLOID or CUBE: its shadow
// maps; OCCLUSION: scaled by the occlusion texture.
#ifndef SPHERE
in vec2 uv;
#endif
void main()
{
#ifdef SPHERE
    vec2 uv = gl_FragCoord.xy * UVOffset.xy * 2.0;
#endif
    Surface s = readPosition(uv);
    if (s.depth >= 1.0) discard;
    vec3 toLight = LightPoint.xyz - s.viewPosition;
    float distance = length(toLight);
    float amount = 1.0 / max(LightAtten.x + LightAtten.y * distance + LightAtten.z * distance * distance, 1e-4);
    // Less than a quarter of a level even at full colour: nothing to add.
    if (amount * max(LightColor.r, max(LightColor.g, LightColor.b)) < 1.0 / 1024.0) discard;
    readMaterial(s, uv);
#if defined(PARABOLOID)
    amount *= paraboloidShadow(s.viewPosition);
#elif defined(CUBE)
    amount *= cubeShadow(s.viewPosition, dot(s.normal, toLight / max(distance, 1e-4)));
#endif
#ifdef OCCLUSION
    amount *= mix(1.0, texture(TexAO, uv).r, AOFactor.x);
#endif
    COLOR0 = vec4(lightTerm(s, toLight / max(distance, 1e-4), LightColor.rgb, LightColor.w, amount), 1.0);
}
