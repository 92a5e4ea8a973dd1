// Vertex stage of the forward mesh shaders. SKIN blends by the palette;
// INSTANCED reads the world matrix from the palette entry of the instance.
in vec3 POSITION;
in vec3 NORMAL;
in vec4 COLOR0;
in vec4 TEXCOORD0;
in vec3 TEXCOORD1;
#if defined(SKIN)
in vec3 BLENDWEIGHT;
in vec4 BLENDINDICES;
#elif defined(INSTANCED)
in vec4 BLENDINDICES;
#endif
out vec3 viewPosition;
out vec3 viewNormal;
out vec3 viewTangent;
out vec3 worldPosition;
out vec4 texcoord;
out vec4 vertexColour;
out float clipDistance;
void main()
{
    vec4 position = vec4(POSITION, 1.0);
    vec4 normal = vec4(NORMAL, 0.0);
    vec4 tangent = vec4(TEXCOORD1, 0.0);
    mat4 world = World;
#if defined(SKIN)
    ivec4 index = ivec4(BLENDINDICES + 0.5);
    float last = 1.0 - BLENDWEIGHT.x - BLENDWEIGHT.y - BLENDWEIGHT.z;
    mat4 skin = MatrixPalette[index.x] * BLENDWEIGHT.x + MatrixPalette[index.y] * BLENDWEIGHT.y
              + MatrixPalette[index.z] * BLENDWEIGHT.z + MatrixPalette[index.w] * last;
    position = position * skin;
    normal = normal * skin;
    tangent = tangent * skin;
#elif defined(INSTANCED)
    world = MatrixPalette[int(BLENDINDICES.x + 0.5)];
#endif
    vec4 worldPos = position * world;
#ifdef GRASS
    worldPos = grassSway(vec4(POSITION, 1.0), worldPos, COLOR0.a);
#endif
    vec4 viewPos = worldPos * View;
    gl_Position = viewPos * Proj;
    worldPosition = worldPos.xyz;
    viewPosition = viewPos.xyz;
    viewNormal = ((normal * world) * View).xyz;
    viewTangent = ((tangent * world) * View).xyz;
    texcoord = TEXCOORD0 * vec4(TexScroll[0].xy, TexScroll[0].zw) + vec4(TexScroll[1].xy, TexScroll[1].zw);
    vertexColour = COLOR0;
    clipDistance = dot(viewPos, ClipPlane) + ClipPlaneOffset.x;
}
