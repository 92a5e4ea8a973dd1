// Fragment stage of the shadow caster: the depth, cut by the alpha reference.
// Paraboloid maps hold the light distance between near and far as 0..1;
// red the value, green its square.
in vec2 texcoord;
in float depth;
in vec3 lightPosition;
void main()
{
    float alpha = texture(TexDiffuse, texcoord).a * MaterialDiffuse.a;
    if (alpha < AlphaRef) discard;
#ifdef PARABOLOID
    float value = (length(lightPosition) - PointParam.x) / (PointParam.y - PointParam.x);
#else
    float value = depth;
#endif
    COLOR0 = vec4(value, value * value, value, 1.0);
}
