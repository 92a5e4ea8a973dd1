// Lighting of the forward mesh shaders, in view space.
float lambertTerm(float nDotL, float halfLambert)
{
    float wrapped = nDotL * 0.5 + 0.5;
    return mix(max(nDotL, 0.0), wrapped * wrapped, halfLambert);
}

// Four fetches of the shadow map around the receiver's texel; 1 lit, 0
// shadowed. The texture matrix carries no depth: the depth comes from the
// light's view-projection. Receivers outside the map or beyond its far
// plane are lit. The bias follows the map's texel size (shadowBias.glsl).
@include "shadowBias.glsl"
float shadowTerm(vec3 worldPos, vec3 normal)
{
    vec4 projected = vec4(worldPos, 1.0) * ShadowViewProj;
    vec4 mapped = vec4(worldPos, 1.0) * ShadowViewProjUV;
    float w = max(projected.w, 1e-6);
    vec2 uv = mapped.xy / max(mapped.w, 1e-6);
    float receiver = projected.z / w;
    if (receiver >= 1.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float facing = dot(normal, -normalize(LightDirection.xyz));
    float texelDepth = shadowTexelDepth(ShadowViewProj, projected, ShadowParam.x);
    float depth = receiver - shadowDepthBias(texelDepth, facing, ShadowParam.z);
    float lit = 0.0;
    lit += step(depth, texture(TexShadow, uv + ShadowMapFetchOffset[0].xy).r);
    lit += step(depth, texture(TexShadow, uv + ShadowMapFetchOffset[0].zw).r);
    lit += step(depth, texture(TexShadow, uv + ShadowMapFetchOffset[1].xy).r);
    lit += step(depth, texture(TexShadow, uv + ShadowMapFetchOffset[1].zw).r);
    return lit * 0.25;
}

struct Lit {
    vec3 diffuse;
    vec3 specular;
};

void addLight(inout Lit lit, vec3 n, vec3 toEye, vec3 toLight, vec3 colour, float halfLambert, float amount)
{
    float nDotL = dot(n, toLight);
    lit.diffuse += colour * lambertTerm(nDotL, halfLambert) * amount;
    float power = max(SpecularPower, 1.0);
    float highlight = pow(max(dot(n, normalize(toLight + toEye)), 0.0), power);
    lit.specular += colour * highlight * amount * step(0.0, nDotL);
}

Lit lightSurface(vec3 n, vec3 viewPos, float sunShadow)
{
    Lit lit;
    float up = dot(n, normalize(LightAxisHemisphere.xyz)) * 0.5 + 0.5;
    lit.diffuse = mix(LightGround.rgb, LightAmbient.rgb, up) * MaterialAmbient.rgb;
    lit.specular = vec3(0.0);
    vec3 toEye = normalize(-viewPos);
    addLight(lit, n, toEye, normalize(-LightDirection.xyz), LightDirectionColor.rgb, LightDirectionColor.w, sunShadow);
    for (int i = 0; i < 3; ++i) {
        vec3 toLight = LightPoint[i].xyz - viewPos;
        float distance = length(toLight);
        vec3 a = LightAtten[i].xyz;
        float attenuation = 1.0 / max(a.x + a.y * distance + a.z * distance * distance, 1e-4);
        addLight(lit, n, toEye, toLight / max(distance, 1e-4), LightColor[i].rgb, LightColor[i].w, attenuation);
    }
    return lit;
}
