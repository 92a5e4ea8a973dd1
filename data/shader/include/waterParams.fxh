// The water surface's own parameters.
@param texture2D TexScreen MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
@param texture2D TexDepth MinFilter=Point MagFilter=Point AddressU=Clamp AddressV=Clamp
@param texture2D TexReflection MinFilter=Linear MagFilter=Linear AddressU=Clamp AddressV=Clamp
@param float4x4 ProjInverse
@param float4x4 ViewProjInverse
@param float4 ParamWater = 1 1 1 0.05
@param float4 ParamWater2 = 0.1 0.9 4 1
@param float4 ParamWater3 = 0 0 1 0.5
@param float4 ParamWater4 = 0 0 0 0
@param float4 ColorWater = 0.2 0.4 0.5 1
@param bool IsViewDistortion = false
