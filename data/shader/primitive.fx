bfx 1
// Debug primitives: unit meshes placed by World, lit (TDefault) or flat (TConstant).
@param float4x4 World = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewProj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4 LightDir = 0.577 -0.577 -0.577 0
@param float4 LightColor = 0.5 0.5 0.5 1
@param float4 LightAmbient = 0.5 0.5 0.5 1
@param float4 MaterialColor = 1 1 1 1
@common
@include "include/lambert.glsl"
@end
@technique TDefault
@pass P0
@vertex
in vec3 POSITION;
in vec3 NORMAL;
out vec3 worldNormal;
void main()
{
    gl_Position = vec4(POSITION, 1.0) * World * ViewProj;
    worldNormal = (vec4(NORMAL, 0.0) * World).xyz;
}
@end
@fragment
in vec3 worldNormal;
void main()
{
    COLOR0 = vec4(MaterialColor.rgb * lambert(worldNormal, LightDir, LightColor, LightAmbient), MaterialColor.a);
}
@end
@technique TConstant
@pass P0
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * World * ViewProj; }
@end
@fragment
void main() { COLOR0 = MaterialColor; }
@end
