bfx 1
@param texture2D TexEnvironment
@param texture2D TexEmissive Unit=3
@param texture2D TexDiffuse Unit=0 MinFilter=Linear
@param texture2D TexNormal Unit=1
@param texture2D TexSpecular Unit=2
@technique TNonSkin
@pass P0
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0); }
@end
@fragment
void main() { COLOR0 = texture(TexDiffuse, vec2(0.5)) + texture(TexEnvironment, vec2(0.5)); }
@end
