bfx 1
// Effects: camera-facing point sprites (drawn as quads), quads between two
// points and ribbons, and 2D screen sprites. Point and 2D sprite vertices
// carry half their colour, so the element colours 0..2 fit the bytes.
@param float4x4 World = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 View = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 Proj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewProj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4 MaterialColor = 1 1 1 1
@param float4 ScreenSize = 1280 720 0.00078125 0.0013888889
@param texture2D TexColor MinFilter=Linear MagFilter=Linear MipFilter=Linear AddressU=Clamp AddressV=Clamp
@technique TPointSprite
@pass P0
@state CullMode = None
@vertex
in vec3 POSITION;
in vec4 COLOR0;
in vec4 TEXCOORD0;
out vec4 colour;
out vec2 uv;
void main()
{
    vec4 eye = vec4(POSITION, 1.0) * World * View;
    eye.xy += TEXCOORD0.zw;
    gl_Position = eye * Proj;
    colour = COLOR0 * 2.0;
    uv = TEXCOORD0.xy;
}
@end
@fragment
in vec4 colour;
in vec2 uv;
void main() { COLOR0 = texture(TexColor, uv) * colour * MaterialColor; }
@end
@technique TPointSpriteQuad
@pass P0
@state CullMode = None
@vertex
in vec3 POSITION;
in vec4 COLOR0;
in vec4 TEXCOORD0;
out vec4 colour;
out vec2 uv;
void main()
{
    vec4 eye = vec4(POSITION, 1.0) * World * View;
    eye.xy += TEXCOORD0.zw;
    gl_Position = eye * Proj;
    colour = COLOR0 * 2.0;
    uv = TEXCOORD0.xy;
}
@end
@fragment
in vec4 colour;
in vec2 uv;
void main() { COLOR0 = texture(TexColor, uv) * colour * MaterialColor; }
@end
@technique TQuad
@pass P0
@state CullMode = None
@vertex
in vec3 POSITION;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 colour;
out vec2 uv;
void main()
{
    gl_Position = vec4(POSITION, 1.0) * World * ViewProj;
    colour = COLOR0;
    uv = TEXCOORD0;
}
@end
@fragment
in vec4 colour;
in vec2 uv;
void main() { COLOR0 = texture(TexColor, uv) * colour * MaterialColor; }
@end
@technique T2DSprite
@pass P0
@state CullMode = None
@state ZEnable = False
@vertex
in vec3 POSITION;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 colour;
out vec2 uv;
void main()
{
    gl_Position = vec4(POSITION, 1.0);
    colour = COLOR0 * 2.0;
    uv = TEXCOORD0;
}
@end
@fragment
in vec4 colour;
in vec2 uv;
void main() { COLOR0 = texture(TexColor, uv) * colour * MaterialColor; }
@end
