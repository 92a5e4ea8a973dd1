// The second texture layer of the two-layer mesh shaders.
@param texture2D TexDiffuse2 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexNormal2 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexSpecular2 MinFilter=Linear MagFilter=Linear MipFilter=Linear
@param texture2D TexEmissive2 MinFilter=Linear MagFilter=Linear MipFilter=Linear
