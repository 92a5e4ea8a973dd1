// The mesh fragment stage's inputs and its material maps: diffuse, specular
// and emissive of the first texture layer, under MULTI blended with the
// second layer by vertex alpha. Both the forward and the G-buffer mesh
// shaders start from them.
in vec3 viewPosition;
in vec3 viewNormal;
in vec3 viewTangent;
in vec3 worldPosition;
in vec4 texcoord;
in vec4 vertexColour;
in float clipDistance;

struct SurfaceMaps {
    vec4 base;
    vec3 specular;
    vec3 emissive;
};

SurfaceMaps sampleSurfaceMaps()
{
    SurfaceMaps maps;
    maps.base = texture(TexDiffuse, texcoord.xy);
    maps.specular = texture(TexSpecular, texcoord.xy).rgb;
    maps.emissive = texture(TexEmissive, texcoord.xy).rgb;
#ifdef MULTI
    float layer = vertexColour.a;
    maps.base = mix(maps.base, texture(TexDiffuse2, texcoord.zw), layer);
    maps.specular = mix(maps.specular, texture(TexSpecular2, texcoord.zw).rgb, layer);
    maps.emissive = mix(maps.emissive, texture(TexEmissive2, texcoord.zw).rgb, layer);
#endif
    return maps;
}
