// A screen quad or rectangle given in clip space with its screen uv.
in vec3 POSITION;
in vec4 TEXCOORD0;
out vec2 uv;
void main()
{
    gl_Position = vec4(POSITION, 1.0);
    uv = TEXCOORD0.xy;
}
