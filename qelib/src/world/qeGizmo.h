// Picking for the on-screen manipulator around the current Locater: the ray
// under the mouse cursor, the gizmo's scale on screen and hit tests against
// its axis handles, rotation rings, free-rotation sphere and centre sphere.
// Every pick answers "no hit" without a current camera or Locater.
#pragma once

#include "qeMath.h"

namespace qe::Manipulator {

// From the camera's eye through the far-plane point under the cursor; false
// without a camera or with the cursor outside the client area.
b32 getPickRay(math::Vector3& origin, math::Vector3& direction);
// The same ray through a point in normalised device coordinates.
b32 getPickRayAt(f32 x, f32 y, math::Vector3& origin, math::Vector3& direction);
// -0.15 x the Locater's view-space z (grows with the distance in front of
// the camera); -0.15 without a camera or Locater.
f32 getGizmoScale();

b32 pickAxisX(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickAxisY(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickAxisZ(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickRingX(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickRingY(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickRingZ(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
// The free-rotation sphere, only where no ring is hit.
b32 pickFreeRotation(const math::Vector3& origin, const math::Vector3& direction, f32& distance);
b32 pickCenter(const math::Vector3& origin, const math::Vector3& direction, f32& distance);

void drawCube(const math::Vector3& centre, f32 edge, Color colour);

}  // namespace qe::Manipulator
