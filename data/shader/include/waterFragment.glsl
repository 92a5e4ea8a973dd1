// Fragment stage of the water surface: the scene copy seen through the
// surface (bent by the normal map), the reflection and the environment mixed
// by a Fresnel term, tinted by the water colour.
in vec3 viewPosition;
in vec3 viewNormal;
in vec3 viewTangent;
in vec3 worldPosition;
in vec4 texcoord;
in vec4 vertexColour;
in float clipDistance;
void main()
{
    if (clipDistance < 0.0) discard;
    vec3 n = normalize(viewNormal);
    vec3 ripple = texture(TexNormal, texcoord.xy).xyz * 2.0 - 1.0;
    vec3 ripple2 = texture(TexNormal, texcoord.zw).xyz * 2.0 - 1.0;
    vec2 bend = (ripple.xy + ripple2.xy) * ParamWater.w * NormalMapFactor;
    vec4 clip = vec4(viewPosition, 1.0) * Proj;
    vec2 screen = clip.xy / max(clip.w, 1e-6) * vec2(0.5, -0.5) + 0.5 + ParamWater3.xy;
    vec3 through = texture(TexScreen, screen + bend * ParamWater.xy).rgb;
    vec3 mirrored = texture(TexReflection, screen + bend).rgb;
    vec3 toEye = normalize(-viewPosition);
    vec3 bent = normalize(n + vec3(bend.x, 0.0, bend.y));
    vec3 reflected = (vec4(reflect(-toEye, bent), 0.0) * ViewInverse).xyz;
    vec3 environment = texture(TexEnv, environmentDirection(reflected)).rgb * MaterialEnv.rgb;
    vec3 reflection = mix(mirrored * ParamWater3.z, environment, ParamWater3.w);
    float fresnel = clamp(ParamWater2.x + ParamWater2.y * pow(1.0 - max(dot(bent, toEye), 0.0), ParamWater2.z), 0.0, 1.0);
    vec3 tinted = mix(through, ColorWater.rgb, clamp(ColorWater.a / ParamWater2.w, 0.0, 1.0));
    Lit lit = lightSurface(bent, viewPosition, 1.0);
    vec3 colour = mix(tinted, reflection, fresnel) * MaterialDiffuse.rgb + lit.specular * MaterialSpecular.rgb;
    COLOR0 = vec4(colour, MaterialDiffuse.a);
}
