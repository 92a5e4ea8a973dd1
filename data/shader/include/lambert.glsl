// Shared lighting terms of the debug and primitive effects.
vec3 lambert(vec3 normal, vec4 lightDir, vec4 lightColor, vec4 ambient)
{
    return ambient.rgb + lightColor.rgb * max(dot(normalize(normal), -lightDir.xyz), 0.0);
}
