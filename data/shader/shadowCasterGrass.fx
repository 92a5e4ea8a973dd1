bfx 1
// Grass shadow-map caster, swaying as the grass draws: depth of the directional
// map, paraboloid faces of point lights and cube faces. Pass 1 of the unskinned
// techniques draws instances.
@param float4x4 World = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 View = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 WorldViewProj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 WorldView = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 ViewProj = 1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1
@param float4x4 MatrixPalette[40]
@param float4 MaterialDiffuse = 1 1 1 1
@param texture2D TexDiffuse Unit=0 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param float4 PointParam = 1 1000 -1 0
@param float AlphaRef = -1
@include "include/grassParams.fxh"
@include "include/shadowCasterTechniques.fxh"
