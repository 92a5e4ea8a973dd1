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
out vec2 clipDepth;
out vec3 lightPosition;
out vec2 paraboloidPoint;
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
    paraboloidPoint = gl_Position.xy;
    clipDepth = gl_Position.zw;
#else
    gl_Position = worldPos * ViewProj;
    // z and w are interpolated apart and divided per fragment: their quotient
    // is not linear across a triangle under a perspective (cube face) view.
    clipDepth = gl_Position.zw;
    paraboloidPoint = vec2(0.0);
#endif
    texcoord = TEXCOORD0.xy;
}
