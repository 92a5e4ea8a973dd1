bfx 1
@param texture2D Tex MinFilter=Lineer
