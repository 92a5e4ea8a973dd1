// Primitive parts of model descriptions as vertex and triangle lists: box,
// and the surfaces of revolution sphere, capsule, cylinder and cone (about Y,
// centred on the origin). Triangles wind so that (b - a) x (c - a) points
// out of the surface.
#pragma once

#include "qeMath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modelgen {

struct Vertex {
    qe::math::Vector3 position;
    qe::math::Vector3 normal{0.0f, 1.0f, 0.0f};
    std::uint32_t colour = 0xFFFFFFFF;  // D3DCOLOR, 0xAARRGGBB
    float uv0[4] = {};
    float tangent[3] = {1.0f, 0.0f, 0.0f};
    float weights[3] = {};
    std::uint8_t blendIndices[4] = {};
};

struct Geometry {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle
};

struct PrimitiveShape {
    std::string shape;                       // "box", "sphere", "capsule", "cylinder", "cone"
    qe::math::Vector3 size{1.0f, 1.0f, 1.0f};  // box edges
    float radius = 0.5f;
    float height = 1.0f;  // cylinder, cone, and the straight part of a capsule
    unsigned segments = 16;
    unsigned rings = 8;
};

// Appends the shape; throws DescriptionError for an unknown shape or a size
// that is not positive.
void appendPrimitive(Geometry& geometry, const PrimitiveShape& shape);

// Places vertices [first, end) by m (positions as points, normals and
// tangents as directions, renormalised).
void transformVertices(Geometry& geometry, size_t first, const qe::math::Matrix& m);

}  // namespace modelgen
