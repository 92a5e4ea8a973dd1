// Fragment stage of the shadow caster: the depth, cut by the alpha reference.
// Paraboloid maps hold the light distance between near and far as 0..1;
// red the value, green its square.
in vec2 texcoord;
in vec2 clipDepth;
in vec3 lightPosition;
in vec2 paraboloidPoint;

#ifdef PARABOLOID
// The light distance of the surface seen through this texel. The rasteriser
// draws a triangle's paraboloid image with straight edges, so the
// interpolated position is a point of the triangle but off the texel's ray,
// nearer to the light than the surface the ray meets: a face turned to the
// light would shadow itself. Where the ray meets the triangle's plane is that
// surface. The straight edges also reach past the triangle's curved image,
// where the ray meets the plane outside the triangle, nearer than what lies
// behind: the farther of the two distances keeps such texels from shadowing
// the surfaces beyond the triangle's edge.
float paraboloidDistance()
{
    vec3 normal = cross(dFdx(lightPosition), dFdy(lightPosition));
    float squared = dot(paraboloidPoint, paraboloidPoint);
    float towards = (1.0 - squared) / (1.0 + squared);
    vec3 ray = vec3(paraboloidPoint * (1.0 + towards), towards * PointParam.z);
    float facing = dot(ray, normal);
    float interpolated = length(lightPosition);
    // Seen edge-on (or a triangle too small to give a plane) the point is as good.
    if (abs(facing) <= 1e-4 * length(normal)) return interpolated;
    return max(dot(lightPosition, normal) / facing, interpolated);
}
#endif

void main()
{
    float alpha = texture(TexDiffuse, texcoord).a * MaterialDiffuse.a;
    if (alpha < AlphaRef) discard;
#ifdef PARABOLOID
    float value = (paraboloidDistance() - PointParam.x) / (PointParam.y - PointParam.x);
    gl_FragDepth = clamp(value, 0.0, 1.0);
#else
    float value = clipDepth.x / clipDepth.y;
#endif
    COLOR0 = vec4(value, value * value, value, 1.0);
}
