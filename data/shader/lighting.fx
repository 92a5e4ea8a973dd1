bfx 1
// Light pass of deferred shading: the main directional light with the ambient
// light as one full-screen quad (TDirectional), each point light as a sphere
// volume (TPointSphere) or a screen rectangle (TPointPlane), added to the scene
// target. Pass numbers: directional 0 plain, 1 shadow, 2 and 3 the same with
// occlusion; point lights 0 no shadow, 1 paraboloid pair, 2 cube, 3 to 5 the
// same with occlusion. TCopyDepth copies the depth texture into a float target.
@param texture2D TexGDiffuse MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexGSpecular MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexGNormal MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexGEmissive MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexGDepth MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexAO MinFilter=Linear MagFilter=Linear MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexShadow0 MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param texture2D TexShadow1 MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param textureCube TexShadowCube MinFilter=Point MagFilter=Point MipFilter=None
@param texture2D TexDepthSource MinFilter=Point MagFilter=Point MipFilter=None AddressU=Clamp AddressV=Clamp
@param float4 LightDirection = 0 -1 0 0
@param float4 LightColor = 0 0 0 0
@param float4 LightColorAmbient = 0 0 0 1
@param float4 LightPoint = 0 0 0 1
@param float4 LightAtten = 1 0 0 0
@param float4 LightColorGround = 0 0 0 1
@param float4 LightAxisHemisphere = 0 1 0 0
@param float4x4 WorldViewProj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ProjectionInv = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewInverse = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4 LightPos = 0 0 0 1
@param float4x4 ShadowMatrix = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4 ShadowParam = 0 0 0.0001 0
@param float4 ShadowMapFetchOffset[2]
@param float4 ShadowMapSize = 1 1 0 0
@param float4 UVOffset = 0 0 0 0
@param float4 AOFactor = 0 0 0 0
@common
@include "include/lightingCommon.glsl"
@end
@technique TDirectional
@pass P0
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
@include "include/lightingDirectional.glsl"
@end
@pass P1
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define SHADOW 1
@include "include/lightingDirectional.glsl"
@end
@pass P2
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define OCCLUSION 1
@include "include/lightingDirectional.glsl"
@end
@pass P3
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define SHADOW 1
#define OCCLUSION 1
@include "include/lightingDirectional.glsl"
@end
@technique TPointSphere
@pass P0
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
@include "include/lightingPoint.glsl"
@end
@pass P1
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
#define PARABOLOID 1
@include "include/lightingPoint.glsl"
@end
@pass P2
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
#define CUBE 1
@include "include/lightingPoint.glsl"
@end
@pass P3
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@pass P4
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
#define PARABOLOID 1
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@pass P5
@vertex
in vec3 POSITION;
void main() { gl_Position = vec4(POSITION, 1.0) * WorldViewProj; }
@end
@fragment
#define SPHERE 1
#define CUBE 1
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@technique TPointPlane
@pass P0
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
@include "include/lightingPoint.glsl"
@end
@pass P1
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define PARABOLOID 1
@include "include/lightingPoint.glsl"
@end
@pass P2
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define CUBE 1
@include "include/lightingPoint.glsl"
@end
@pass P3
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@pass P4
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define PARABOLOID 1
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@pass P5
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
#define CUBE 1
#define OCCLUSION 1
@include "include/lightingPoint.glsl"
@end
@technique TCopyDepth
@pass P0
@vertex
@include "include/lightingQuadVertex.glsl"
@end
@fragment
in vec2 uv;
void main() { COLOR0 = vec4(texture(TexDepthSource, uv).r, 0.0, 0.0, 1.0); }
@end
