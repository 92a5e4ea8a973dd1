// Edge detection of the anti-aliasing effect over the values valueAt()
// gives (luma or colour): each of the ten pixels around the left and top
// edges is read once. Red: an edge on the pixel's left side, green: on its top.
void main()
{
    ivec2 p = pixelAt();
    // c centre, l left, t top, r right, b bottom, ll/lt/lb around the left
    // pixel, tt/tr around the top pixel.
    ivec2 o = ivec2(1, 0), u = ivec2(0, 1);
    Value c = valueAt(p), l = valueAt(p - o), t = valueAt(p - u);
    vec2 delta = vec2(p.x > 0 ? difference(c, l) : 0.0, p.y > 0 ? difference(c, t) : 0.0);
    vec2 edges = step(vec2(Threshold), delta);
    if (edges.x + edges.y > 0.0) {
        Value r = valueAt(p + o), b = valueAt(p + u);
        Value ll = valueAt(p - 2 * o), lt = valueAt(p - o - u), lb = valueAt(p - o + u);
        Value tt = valueAt(p - 2 * u), tr = valueAt(p - u + o);
        float around = max(difference(c, r), difference(c, b));
        float leftMax = max(max(around, delta.y), max(difference(l, ll), max(difference(l, lt), difference(l, lb))));
        float topMax = max(max(around, delta.x), max(difference(t, tt), max(difference(t, lt), difference(t, tr))));
        edges *= step(vec2(leftMax, topMax), ContrastAdaptation * delta);
    }
    COLOR0 = vec4(edges, 0.0, 0.0);
}
