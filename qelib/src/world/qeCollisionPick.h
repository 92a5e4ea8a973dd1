// Picking without a world: rays against a sphere, a D3DX mesh, and a cylinder
// through the debug renderer's unit cylinder mesh, so a pick hits exactly what
// the debug drawing shows.
#pragma once

#include "d3dx9.h"
#include "qeMath.h"
#include "qeShape.h"

namespace qe::collision {

// The direction is expected to be a unit vector.
b32 rayIntersectSphere(const math::Vector3& centre, const math::Vector3& direction, const math::Vector3& origin,
                       float radius, float* distance);
// The ray against a D3DX mesh placed by world; distance in world units from
// the origin. nearestOfAll: the smallest distance of all hits.
b32 rayIntersectMesh(const math::Vector3& origin, const math::Vector3& direction, d3dx::ID3DXMesh* mesh,
                     const math::Matrix& world, float* distance, b32 nearestOfAll);

// The ray against the cylinder from first to second of the given radius;
// distance in world units from the origin. False (reported) when the debug
// primitives have not been set up.
b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction, const math::Vector3& first,
                         const math::Vector3& second, float radius, float* distance);
b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction,
                         const mathUtil::Cylinder& cylinder, float* distance);

}  // namespace qe::collision
