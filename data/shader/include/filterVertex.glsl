// The post filters' full-screen triangle: clip position and texture coordinate as given.
in vec3 POSITION;
in vec2 TEXCOORD0;
out vec2 uv;
void main()
{
    gl_Position = vec4(POSITION, 1.0);
    uv = TEXCOORD0;
}
