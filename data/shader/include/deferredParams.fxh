// What the G-buffer shaders have beyond the forward mesh parameters.
@param float AlphaRef = -1
