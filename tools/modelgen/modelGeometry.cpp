/*
 * Builds vertex and index lists for the primitive parts of model descriptions. appendPrimitive
 * checks sizes and clamps the segment and ring counts, then either emits six box faces or fills a
 * profile of ProfilePoints that appendLathe sweeps about the Y axis, adding flat discs for
 * cylinder and cone caps. Every triangle goes through appendTriangle, which drops zero-area ones
 * and orders the winding to agree with the vertex normals. transformVertices then moves a range of
 * vertices appended so far, such as one part's, by a matrix.
 */
#include "modelGeometry.h"

#include "modelgenJson.h"

#include <cmath>

namespace modelgen {

namespace {

constexpr float kPi = 3.14159265f;

// One point of a profile curve: radius from the Y axis, height, and the
// normal's radial and vertical parts.
struct ProfilePoint {
    // The normal parts need not be unit length; appendLathe normalises each swept normal.
    float r, y, nr, ny;
};

// Appends the triangle unless its edges have a zero cross product, and swaps b and c when the face
// normal points against the sum of the three vertex normals, so the winding follows the normals
// rather than the caller's order.
void appendTriangle(Geometry& geometry, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    const auto& v = geometry.vertices;
    qe::math::Vector3 edge1 = v[b].position - v[a].position;
    qe::math::Vector3 edge2 = v[c].position - v[a].position;
    qe::math::Vector3 face;
    qe::math::Vector3::Cross(face, edge1, edge2);
    if (face.lengthSq() == 0.0f) return;  // the pole rows of a lathe
    const qe::math::Vector3 normal = v[a].normal + v[b].normal + v[c].normal;
    if (qe::math::Vector3::Dot(face, normal) < 0.0f) std::swap(b, c);
    geometry.indices.insert(geometry.indices.end(), {a, b, c});
}

// A surface of revolution of one profile curve.
void appendLathe(Geometry& geometry, const std::vector<ProfilePoint>& profile, unsigned segments)
{
    // Indices are offset by base so a lathe can follow geometry already in the list.
    const auto base = std::uint32_t(geometry.vertices.size());
    // One extra column repeats the angle-0 vertices at 2π so the seam gets u = 1 instead of
    // wrapping to 0; 16 segments give 17 vertices per row.
    const unsigned columns = segments + 1;
    for (size_t row = 0; row < profile.size(); ++row) {
        const ProfilePoint& p = profile[row];
        for (unsigned column = 0; column < columns; ++column) {
            const float u = float(column) / float(segments);
            const float angle = u * 2.0f * kPi;
            const float c = std::cos(angle), s = std::sin(angle);
            Vertex vertex;
            vertex.position = {p.r * c, p.y, p.r * s};
            vertex.normal = {p.nr * c, p.ny, p.nr * s};
            qe::math::safeNormalize(vertex.normal, vertex.normal);
            vertex.uv0[0] = u;
            // Every caller passes at least two profile points; v runs from 0 at the first point to
            // 1 at the last.
            vertex.uv0[1] = float(row) / float(profile.size() - 1);
            // The tangent (-sin, 0, cos) is the direction of increasing angle, i.e. of increasing
            // u.
            vertex.tangent[0] = -s;
            vertex.tangent[1] = 0.0f;
            vertex.tangent[2] = c;
            geometry.vertices.push_back(vertex);
        }
    }
    // Each quad joins a and b on one row with c and d directly below them on the next row.
    for (size_t row = 0; row + 1 < profile.size(); ++row) {
        for (unsigned column = 0; column < segments; ++column) {
            const std::uint32_t a = base + std::uint32_t(row * columns + column);
            const std::uint32_t b = a + 1;
            const std::uint32_t c = a + columns;
            const std::uint32_t d = c + 1;
            // At a pole row (radius 0) a and b coincide, so one triangle of the quad has zero area
            // and is dropped, leaving a fan.
            appendTriangle(geometry, a, b, c);
            appendTriangle(geometry, b, d, c);
        }
    }
}

// Quarter circle of a hemisphere from the pole to the equator (or back).
void appendArc(std::vector<ProfilePoint>& profile, float radius, float centreY, unsigned rings, bool top)
{
    // Emits rings + 1 points: the top arc goes from the +Y pole (angle 0) to the equator (π/2),
    // the bottom arc from the equator to the -Y pole (π).
    for (unsigned i = 0; i <= rings; ++i) {
        const float t = float(i) / float(rings);
        const float angle = top ? t * kPi / 2.0f : kPi / 2.0f + t * kPi / 2.0f;  // from +Y downwards
        const float r = std::sin(angle), y = std::cos(angle);
        // The normal (sin, cos) is already unit length; centreY lifts or lowers the hemisphere's
        // centre.
        profile.push_back({radius * r, centreY + radius * y, r, y});
    }
}

// A two-point profile from the centre to the rim at one height; the centre row's triangles are all
// degenerate, so the lathe yields a fan facing straight up or down.
void appendDisc(Geometry& geometry, float radius, float y, bool up, unsigned segments)
{
    const float ny = up ? 1.0f : -1.0f;
    appendLathe(geometry, {{0.0f, y, 0.0f, ny}, {radius, y, 0.0f, ny}}, segments);
}

// Three axes times two signs give 6 faces of 4 vertices each, 24 vertices and 12 triangles, so
// edges stay hard.
void appendBox(Geometry& geometry, const qe::math::Vector3& size)
{
    const qe::math::Vector3 half = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            qe::math::Vector3 normal;
            (&normal.x)[axis] = sign;
            // The in-face axes are the next two axes cyclically: for the X faces u is Y and v is
            // Z.
            const int uAxis = (axis + 1) % 3, vAxis = (axis + 2) % 3;
            const auto base = std::uint32_t(geometry.vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                // Bit 0 of corner picks the u side, bit 1 the v side: corners 0..3 are (-,-),
                // (+,-), (-,+), (+,+).
                const float cu = (corner & 1) ? 1.0f : -1.0f, cv = (corner & 2) ? 1.0f : -1.0f;
                Vertex vertex;
                (&vertex.position.x)[axis] = sign * (&half.x)[axis];
                (&vertex.position.x)[uAxis] = cu * (&half.x)[uAxis];
                (&vertex.position.x)[vAxis] = cv * (&half.x)[vAxis];
                vertex.normal = normal;
                vertex.uv0[0] = (cu + 1.0f) * 0.5f;
                vertex.uv0[1] = (cv + 1.0f) * 0.5f;
                vertex.tangent[0] = vertex.tangent[1] = vertex.tangent[2] = 0.0f;
                vertex.tangent[uAxis] = 1.0f;
                geometry.vertices.push_back(vertex);
            }
            // The quad is split along the diagonal from corner 1 to corner 2; appendTriangle flips
            // the order where a face points the other way.
            appendTriangle(geometry, base, base + 1, base + 2);
            appendTriangle(geometry, base + 1, base + 3, base + 2);
        }
    }
}

}  // namespace

void appendPrimitive(Geometry& geometry, const PrimitiveShape& shape)
{
    // Fewer than 3 segments or 2 rings would give no closed surface, so the counts are raised to
    // these minimums.
    const unsigned segments = shape.segments < 3 ? 3 : shape.segments;
    const unsigned rings = shape.rings < 2 ? 2 : shape.rings;
    const float r = shape.radius, h = shape.height;
    if (shape.shape == "box") {
        // The negated test also rejects NaN edges.
        if (!(shape.size.x > 0.0f && shape.size.y > 0.0f && shape.size.z > 0.0f)) {
            throw DescriptionError("a box needs three positive edges");
        }
        appendBox(geometry, shape.size);
        return;
    }
    // Every lathe shape needs a radius and all but the sphere a height; NaN fails these tests too.
    // A misnamed shape with a bad radius reports the size error before the unknown-shape one.
    if (!(r > 0.0f) || (shape.shape != "sphere" && !(h > 0.0f))) {
        throw DescriptionError("a " + shape.shape + " needs a positive radius and height");
    }
    std::vector<ProfilePoint> profile;
    if (shape.shape == "sphere") {
        // From the top pole (angle 0, point (0, r)) down to the bottom pole (angle π).
        for (unsigned i = 0; i <= rings; ++i) {
            const float angle = kPi * float(i) / float(rings);
            profile.push_back({r * std::sin(angle), r * std::cos(angle), std::sin(angle), std::cos(angle)});
        }
        appendLathe(geometry, profile, segments);
    } else if (shape.shape == "capsule") {
        // The height is the straight part only: the arcs are centred at ±h/2, so the capsule
        // stands h + 2r tall, and each arc takes rings / 2 + 1 steps (5 for 8 rings).
        appendArc(profile, r, h * 0.5f, rings / 2 + 1, true);
        appendArc(profile, r, -h * 0.5f, rings / 2 + 1, false);
        appendLathe(geometry, profile, segments);
    } else if (shape.shape == "cylinder") {
        // The side has purely radial normals; the caps get their own vertices so the rim stays
        // sharp.
        appendLathe(geometry, {{r, h * 0.5f, 1.0f, 0.0f}, {r, -h * 0.5f, 1.0f, 0.0f}}, segments);
        appendDisc(geometry, r, h * 0.5f, true, segments);
        appendDisc(geometry, r, -h * 0.5f, false, segments);
    } else if (shape.shape == "cone") {
        // (h, r) / length is perpendicular to the slant from the apex (0, h/2) to the rim (r,
        // -h/2); for h = 1, r = 0.5 it is about (0.894, 0.447). The apex row has radius 0, so its
        // degenerate triangles are dropped.
        const float length = std::sqrt(h * h + r * r);
        appendLathe(geometry, {{0.0f, h * 0.5f, h / length, r / length}, {r, -h * 0.5f, h / length, r / length}},
                    segments);
        appendDisc(geometry, r, -h * 0.5f, false, segments);
    } else {
        throw DescriptionError("unknown shape \"" + shape.shape + "\"");
    }
}

// Positions go through the full matrix as points; normals and tangents use only its 3×3 part and
// are renormalised afterwards.
void transformVertices(Geometry& geometry, size_t first, const qe::math::Matrix& m)
{
    for (size_t i = first; i < geometry.vertices.size(); ++i) {
        Vertex& v = geometry.vertices[i];
        d3dx::D3DXVec3TransformCoord(&v.position, &v.position, &m);
        d3dx::D3DXVec3TransformNormal(&v.normal, &v.normal, &m);
        qe::math::safeNormalize(v.normal, v.normal);
        qe::math::Vector3 tangent{v.tangent[0], v.tangent[1], v.tangent[2]};
        d3dx::D3DXVec3TransformNormal(&tangent, &tangent, &m);
        qe::math::safeNormalize(tangent, tangent);
        v.tangent[0] = tangent.x;
        v.tangent[1] = tangent.y;
        v.tangent[2] = tangent.z;
    }
}

}  // namespace modelgen
