// Parameters of the forward mesh shaders (names the mesh renderer sets).
@param float4x4 WorldViewProj
@param float4x4 WorldView
@param float4x4 World = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 WorldInverse
@param float4x4 View = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewInverse = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 Proj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewProj
@param float4x4 MatrixPalette[40]
@param float4x4 ShadowViewProj
@param float4x4 ShadowViewProjUV
@param float4 ClipPlane = 0 1 0 0
@param float4 ClipPlaneOffset = 10000000 0 0 0
@param float4 LightDirection = 0 -1 0 0
@param float4 LightDirectionColor = 0 0 0 0
@param float4 LightPoint[3]
@param float4 LightColor[3]
@param float4 LightAtten[3] = 1 0 0 0  1 0 0 0  1 0 0 0
@param float4 LightAmbient = 0 0 0 1
@param float4 LightGround = 0 0 0 1
@param float4 LightAxisHemisphere = 0 1 0 0
@param float4 MaterialDiffuse = 0.5 0.5 0.5 1
@param float4 MaterialAmbient = 1 1 1 1
@param float4 MaterialSpecular = 0 0 0 0
@param float4 MaterialEmissive = 0 0 0 0
@param float4 MaterialEnv = 1 1 1 1
@param float SpecularPower = 0
@param float NormalMapFactor = 1
@param bool bShadowMap = true
@param float4 ShadowMapFetchOffset[2]
@param float4 ShadowParam = 1 1 0.005 0.01
@param texture2D TexDiffuse Unit=0 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexNormal Unit=1 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexSpecular Unit=2 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexEmissive Unit=3 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param textureCube TexEnv MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexShadow MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4 TexScroll[2] = 1 1 1 1  0 0 0 0
@param float4 FresnelParam = 0 0 8 0
@param float4x4 MatrixProj1
@param float4x4 MatrixProj2
@param texture2D TexProj1 MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
@param texture2D TexProj2 MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
@common
// Environment cubes hold the device's faces as the captures draw them: the
// +Z face shows the view along the engine's -Z (the engine is right-handed),
// so a world direction turns z before it looks a cube up.
vec3 environmentDirection(vec3 world) { return vec3(world.xy, -world.z); }
@end
