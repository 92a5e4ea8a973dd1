// Vertex stage of the shadow caster. PARABOLOID maps the light's view space
// onto one hemisphere (PointParam.z -1: the view's -Z half, +1: its +Z half,
// mirrored). SKIN and INSTANCED as in the mesh shaders.
in vec3 POSITION;
in vec4 TEXCOORD0;
#if defined(SKIN)
in vec3 BLENDWEIGHT;
in vec4 BLENDINDICES;
#elif defined(INSTANCED)
in vec4 BLENDINDICES;
#endif
#ifdef GRASS
in vec4 COLOR0;
#endif
out vec2 texcoord;
out float depth;
out vec3 lightPosition;
void main()
{
    vec4 position = vec4(POSITION, 1.0);
    mat4 world = World;
#if defined(SKIN)
    ivec4 index = ivec4(BLENDINDICES + 0.5);
    float last = 1.0 - BLENDWEIGHT.x - BLENDWEIGHT.y - BLENDWEIGHT.z;
    position = position * (MatrixPalette[index.x] * BLENDWEIGHT.x + MatrixPalette[index.y] * BLENDWEIGHT.y
                         + MatrixPalette[index.z] * BLENDWEIGHT.z + MatrixPalette[index.w] * last);
#elif defined(INSTANCED)
    world = MatrixPalette[int(BLENDINDICES.x + 0.5)];
#endif
    vec4 worldPos = position * world;
#ifdef GRASS
    worldPos = grassSway(vec4(POSITION, 1.0), worldPos, COLOR0.a);
#endif
    vec4 viewPos = worldPos * View;
    lightPosition = viewPos.xyz;
#ifdef PARABOLOID
    float distance = length(viewPos.xyz);
    vec3 onSphere = viewPos.xyz / max(distance, 1e-6);
    float towards = onSphere.z * PointParam.z;
    gl_Position = vec4(onSphere.xy / max(1.0 + towards, 1e-4),
                       (distance - PointParam.x) / (PointParam.y - PointParam.x), 1.0);
    depth = gl_Position.z;
#else
    gl_Position = worldPos * ViewProj;
    depth = gl_Position.z / gl_Position.w;
#endif
    texcoord = TEXCOORD0.xy;
}
