// Picking against a cylinder through the debug renderer's unit cylinder mesh,
// so a pick hits exactly what the debug drawing shows.
#pragma once

#include "qeMath.h"
#include "qeShape.h"

namespace qe::collision {

// The ray against the cylinder from first to second of the given radius;
// distance in world units from the origin. False (reported) when the debug
// primitives have not been set up.
b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction, const math::Vector3& first,
                         const math::Vector3& second, float radius, float* distance);
b32 rayIntersectCylinder(const math::Vector3& origin, const math::Vector3& direction,
                         const mathUtil::Cylinder& cylinder, float* distance);

}  // namespace qe::collision
