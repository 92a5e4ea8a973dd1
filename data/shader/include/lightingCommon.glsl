// The light pass of deferred shading: what the G-buffer holds at one pixel and
// the light terms, the same as the forward mesh shaders' (meshLighting.glsl).
struct Surface {
    vec3 albedo;
    float ambient;
    vec3 specular;
    float power;
    vec3 normal;
    vec3 emissive;
    vec3 viewPosition;
    float depth;
};

// The clip-space point of a screen uv at a depth.
vec4 clipPoint(vec2 uv, float depth) { return vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0); }

// Depth and view-space position first: pixels that nothing covers, or that a
// light does not reach, are left before the other targets are read.
Surface readPosition(vec2 uv)
{
    Surface s;
    s.depth = texture(TexGDepth, uv).r;
    vec4 view = clipPoint(uv, s.depth) * ProjectionInv;
    s.viewPosition = view.xyz / view.w;
    return s;
}

void readMaterial(inout Surface s, vec2 uv)
{
    vec4 diffuse = texture(TexGDiffuse, uv);
    vec4 specular = texture(TexGSpecular, uv);
    s.albedo = diffuse.rgb;
    s.ambient = diffuse.a;
    s.specular = specular.rgb;
    s.power = specular.a * 255.0;
    s.normal = normalize(texture(TexGNormal, uv).xyz * 2.0 - 1.0);
    s.emissive = texture(TexGEmissive, uv).rgb;
}

float lambertTerm(float nDotL, float halfLambert)
{
    float wrapped = nDotL * 0.5 + 0.5;
    return mix(max(nDotL, 0.0), wrapped * wrapped, halfLambert);
}

// Diffuse and specular light of one light on the surface, scaled by amount.
vec3 lightTerm(Surface s, vec3 toLight, vec3 colour, float halfLambert, float amount)
{
    vec3 toEye = normalize(-s.viewPosition);
    float nDotL = dot(s.normal, toLight);
    vec3 diffuse = colour * lambertTerm(nDotL, halfLambert) * amount;
    float highlight = pow(max(dot(s.normal, normalize(toLight + toEye)), 0.0), max(s.power, 1.0));
    vec3 specular = colour * highlight * amount * step(0.0, nDotL);
    return s.albedo * diffuse + s.specular * specular;
}

// Four fetches around uv against depth; 1 lit, 0 shadowed.
float fetchShadow(sampler2D map, vec2 uv, float depth)
{
    float lit = 0.0;
    lit += step(depth, texture(map, uv + ShadowMapFetchOffset[0].xy).r);
    lit += step(depth, texture(map, uv + ShadowMapFetchOffset[0].zw).r);
    lit += step(depth, texture(map, uv + ShadowMapFetchOffset[1].xy).r);
    lit += step(depth, texture(map, uv + ShadowMapFetchOffset[1].zw).r);
    return lit * 0.25;
}

// The main light's map: ShadowMatrix takes the screen's clip point to the
// light's clip space. The bias follows the map's texel size (shadowBias.glsl).
@include "shadowBias.glsl"
float directionalShadow(Surface s, vec2 uv)
{
    vec4 projected = clipPoint(uv, s.depth) * ShadowMatrix;
    vec3 p = projected.xyz / max(projected.w, 1e-6);
    mat4 viewToLight = inverse(ProjectionInv) * ShadowMatrix;
    float texelDepth = shadowTexelDepth(viewToLight, vec4(s.viewPosition, 1.0) * viewToLight, ShadowMapSize.x);
    float facing = dot(s.normal, -normalize(LightDirection.xyz));
    // Half a texel on, as the forward texture matrix does: the map's texels
    // hold the depth drawn at their corners (the device's pixel centres).
    vec2 mapUv = p.xy * vec2(0.5, -0.5) + 0.5 + 0.5 / max(ShadowMapSize.xy, vec2(1.0));
    return fetchShadow(TexShadow0, mapUv, p.z - shadowDepthBias(texelDepth, facing, ShadowParam.w));
}

// Dual paraboloid: ShadowMatrix takes view space to the light's view; the
// front map holds the hemisphere along -Z, the back map the other one.
float paraboloidShadow(vec3 viewPosition)
{
    vec3 light = (vec4(viewPosition, 1.0) * ShadowMatrix).xyz;
    float distance = length(light);
    vec3 direction = light / max(distance, 1e-6);
    float depth = (distance - ShadowParam.x) / (ShadowParam.y - ShadowParam.x) - ShadowParam.z;
    vec2 uv = direction.xy / (1.0 + abs(direction.z)) * vec2(0.5, -0.5) + 0.5;
    return direction.z < 0.0 ? fetchShadow(TexShadow0, uv, depth) : fetchShadow(TexShadow1, uv, depth);
}

// Six faces: the projected depth of the face the direction falls on. The
// bias is the depth a face texel's width spans at the receiver's distance,
// grown with the tangent of the angle between the surface and the light (as
// for the main light's map); it also covers the blur of the faces, which
// shifts a surface's depth near a face's edge by a texel or two.
float cubeShadow(vec3 viewPosition, float facingLight)
{
    vec3 d = (vec4(viewPosition, 1.0) * ViewInverse).xyz - LightPos.xyz;
    float major = max(max(abs(d.x), max(abs(d.y), abs(d.z))), 1e-4);
    float nearZ = ShadowParam.x, farZ = ShadowParam.y;
    float depth = farZ / (farZ - nearZ) * (1.0 - nearZ / major);
    float texelWorld = 2.0 * major / float(textureSize(TexShadowCube, 0).x);
    float texelDepth = texelWorld * farZ * nearZ / ((farZ - nearZ) * major * major);
    float c = clamp(facingLight, 0.2, 1.0);
    float bias = texelDepth * (1.0 + 2.5 * sqrt(1.0 - c * c) / c) + ShadowParam.z;
    // The face drawn with the engine's -Z view is the device's +Z face.
    return step(depth - bias, texture(TexShadowCube, vec3(d.xy, -d.z)).r);
}
