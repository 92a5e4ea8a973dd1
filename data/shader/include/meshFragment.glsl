// Fragment stage of the forward mesh shaders. PER_PIXEL (shader model 3) adds
// the normal map; MULTI the second texture layer, blended by vertex alpha;
// SHADOW the directional shadow map; PROJECTED the projected textures.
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
    vec4 base = texture(TexDiffuse, texcoord.xy);
    vec3 specularMap = texture(TexSpecular, texcoord.xy).rgb;
    vec3 emissiveMap = texture(TexEmissive, texcoord.xy).rgb;
#ifdef MULTI
    float layer = vertexColour.a;
    base = mix(base, texture(TexDiffuse2, texcoord.zw), layer);
    specularMap = mix(specularMap, texture(TexSpecular2, texcoord.zw).rgb, layer);
    emissiveMap = mix(emissiveMap, texture(TexEmissive2, texcoord.zw).rgb, layer);
#endif
    vec4 surface = base * MaterialDiffuse * vec4(vertexColour.rgb, 1.0);
    vec3 n = normalize(viewNormal);
#ifdef PER_PIXEL
    vec3 tangent = viewTangent - n * dot(n, viewTangent);
    if (dot(tangent, tangent) > 1e-8) {
        tangent = normalize(tangent);
        vec3 mapped = texture(TexNormal, texcoord.xy).xyz * 2.0 - 1.0;
        vec3 bent = normalize(mat3(tangent, cross(n, tangent), n) * mapped);
        n = normalize(mix(n, bent, NormalMapFactor));
    }
#endif
    float sunShadow = 1.0;
#ifdef SHADOW
    sunShadow = shadowTerm(worldPosition);
#endif
    Lit lit = lightSurface(n, viewPosition, sunShadow);
    vec3 colour = surface.rgb * lit.diffuse + lit.specular * MaterialSpecular.rgb * specularMap
                + MaterialEmissive.rgb * emissiveMap;
    vec3 toEye = normalize(-viewPosition);
    float fresnel = FresnelParam.x + FresnelParam.y * pow(1.0 - max(dot(n, toEye), 0.0), FresnelParam.z);
    vec3 reflected = (vec4(reflect(-toEye, n), 0.0) * ViewInverse).xyz;
    colour += texture(TexEnv, reflected).rgb * MaterialEnv.rgb * clamp(fresnel, 0.0, 1.0);
#ifdef PROJECTED
    vec4 p1 = vec4(worldPosition, 1.0) * MatrixProj1;
    vec4 p2 = vec4(worldPosition, 1.0) * MatrixProj2;
    colour *= texture(TexProj1, p1.xy / max(p1.w, 1e-6)).rgb * texture(TexProj2, p2.xy / max(p2.w, 1e-6)).rgb;
#endif
    COLOR0 = vec4(colour, surface.a);
}
