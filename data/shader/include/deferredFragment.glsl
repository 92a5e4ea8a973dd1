// Fragment stage of the G-buffer mesh shaders. Targets: 0 surface colour and
// the material's ambient factor, 1 specular colour and power / 255, 2 the
// view-space normal (0..1), 3 what the surface adds on its own (emissive and
// environment). MULTI blends the second texture layer by vertex alpha;
// PROJECTED multiplies by the projected textures.
@include "meshSurfaceMaps.glsl"
void main()
{
    if (clipDistance < 0.0) discard;
    SurfaceMaps maps = sampleSurfaceMaps();
    vec4 base = maps.base;
    vec3 specularMap = maps.specular;
    vec3 emissiveMap = maps.emissive;
    vec4 surface = base * MaterialDiffuse * vec4(vertexColour.rgb, 1.0);
    // The G-buffer has no blending: the alpha test is the effect's own.
    if (surface.a < AlphaRef) discard;
    vec3 n = normalize(viewNormal);
    vec3 tangent = viewTangent - n * dot(n, viewTangent);
    if (dot(tangent, tangent) > 1e-8) {
        tangent = normalize(tangent);
        vec3 mapped = texture(TexNormal, texcoord.xy).xyz * 2.0 - 1.0;
        vec3 bent = normalize(mat3(tangent, cross(n, tangent), n) * mapped);
        n = normalize(mix(n, bent, NormalMapFactor));
    }
    vec3 specular = MaterialSpecular.rgb * specularMap;
    vec3 emissive = MaterialEmissive.rgb * emissiveMap;
    vec3 toEye = normalize(-viewPosition);
    float fresnel = FresnelParam.x + FresnelParam.y * pow(1.0 - max(dot(n, toEye), 0.0), FresnelParam.z);
    vec3 reflected = (vec4(reflect(-toEye, n), 0.0) * ViewInverse).xyz;
    emissive += texture(TexEnv, environmentDirection(reflected)).rgb * MaterialEnv.rgb * clamp(fresnel, 0.0, 1.0);
    vec3 albedo = surface.rgb;
#ifdef PROJECTED
    vec4 p1 = vec4(worldPosition, 1.0) * MatrixProj1;
    vec4 p2 = vec4(worldPosition, 1.0) * MatrixProj2;
    vec3 projected = texture(TexProj1, p1.xy / max(p1.w, 1e-6)).rgb * texture(TexProj2, p2.xy / max(p2.w, 1e-6)).rgb;
    albedo *= projected;
    specular *= projected;
    emissive *= projected;
#endif
    float ambient = dot(MaterialAmbient.rgb, vec3(1.0 / 3.0));
    COLOR0 = vec4(albedo, clamp(ambient, 0.0, 1.0));
    COLOR1 = vec4(specular, clamp(SpecularPower / 255.0, 0.0, 1.0));
    COLOR2 = vec4(n * 0.5 + 0.5, 1.0);
    COLOR3 = vec4(emissive, 1.0);
}
