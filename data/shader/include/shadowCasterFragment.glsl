// Fragment stage of the shadow caster: the depth, cut by the alpha reference.
in vec2 texcoord;
in float depth;
void main()
{
    float alpha = texture(TexDiffuse, texcoord).a * MaterialDiffuse.a;
    if (alpha < AlphaRef) discard;
    COLOR0 = vec4(depth, depth, depth, 1.0);
}
