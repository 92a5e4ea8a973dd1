// Shared by the post-filter effects: the parameter matrices by element number
// (Direct3D's row order) and luminance in RGB or YCbCr weights.
float paramElement0(int k) { return ParamMatrix0[k % 4][k / 4]; }
float paramElement1(int k) { return ParamMatrix1[k % 4][k / 4]; }
float luminanceOf(vec3 colour)
{
    return bUseYCbCr ? dot(colour, vec3(0.299, 0.587, 0.114)) : dot(colour, vec3(0.2125, 0.7154, 0.0721));
}
