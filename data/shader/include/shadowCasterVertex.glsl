// Vertex stage of the shadow caster. PARABOLOID maps view space onto the
// hemisphere facing PointParam.z; SKIN and INSTANCED as in the mesh shaders.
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
#ifdef PARABOLOID
    vec3 p = viewPos.xyz * vec3(1.0, 1.0, PointParam.z);
    float distance = length(p);
    vec3 onSphere = p / max(distance, 1e-6);
    gl_Position = vec4(onSphere.xy / (1.0 - onSphere.z), (distance - PointParam.x) / (PointParam.y - PointParam.x), 1.0);
    depth = gl_Position.z;
#else
    gl_Position = worldPos * ViewProj;
    depth = gl_Position.z / gl_Position.w;
#endif
    texcoord = TEXCOORD0.xy;
}
