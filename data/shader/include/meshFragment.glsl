// Fragment stage of the forward mesh shaders. PER_PIXEL (shader model 3) adds
// the normal map; MULTI the second texture layer, blended by vertex alpha;
// SHADOW the directional shadow map; PROJECTED the projected textures.
@include "meshSurfaceMaps.glsl"
void main()
{
    if (clipDistance < 0.0) discard;
    SurfaceMaps maps = sampleSurfaceMaps();
    vec4 base = maps.base;
    vec3 specularMap = maps.specular;
    vec3 emissiveMap = maps.emissive;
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
    sunShadow = shadowTerm(worldPosition, normalize(viewNormal));
#endif
    Lit lit = lightSurface(n, viewPosition, sunShadow);
    vec3 colour = surface.rgb * lit.diffuse + lit.specular * MaterialSpecular.rgb * specularMap
                + MaterialEmissive.rgb * emissiveMap;
    vec3 toEye = normalize(-viewPosition);
    float fresnel = FresnelParam.x + FresnelParam.y * pow(1.0 - max(dot(n, toEye), 0.0), FresnelParam.z);
    vec3 reflected = (vec4(reflect(-toEye, n), 0.0) * ViewInverse).xyz;
    colour += texture(TexEnv, environmentDirection(reflected)).rgb * MaterialEnv.rgb * clamp(fresnel, 0.0, 1.0);
#ifdef PROJECTED
    vec4 p1 = vec4(worldPosition, 1.0) * MatrixProj1;
    vec4 p2 = vec4(worldPosition, 1.0) * MatrixProj2;
    colour *= texture(TexProj1, p1.xy / max(p1.w, 1e-6)).rgb * texture(TexProj2, p2.xy / max(p2.w, 1e-6)).rgb;
#endif
    COLOR0 = vec4(colour, surface.a);
}
