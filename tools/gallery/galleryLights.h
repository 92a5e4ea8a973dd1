// The gallery's lighting set-ups and camera: one sun with its sky and ground
// ambient, point lights, and the current camera placed to look at a target.
#pragma once

#include "qeMath.h"

namespace qe::render {
class CommandBuffer;
struct DirLightParam;
struct LightParam;
}  // namespace qe::render

namespace gallery {

// A sun and the hemisphere ambient under it.
struct SunAndSky {
    qe::ColorFloat sun;
    qe::math::Vector3 direction;  // normalised when pushed
    qe::ColorFloat sky;
    qe::ColorFloat ground;
};

// The warm afternoon most scenes are lit by.
SunAndSky warmDay();

// Pushes the sun as the frame's main light, then the ambient; answers the sun
// so that a scene can switch its shadow on.
qe::render::DirLightParam* pushSunAndSky(qe::render::CommandBuffer& buffer, const SunAndSky& setup = warmDay());

// A point light without range, falling off with the quadratic term only.
qe::render::LightParam* pushPointLight(qe::render::CommandBuffer& buffer, const qe::math::Vector3& position,
                                       const qe::ColorFloat& colour, float quadratic);

// The current camera at eye looking at target, with the gallery's aspect.
void lookFrom(const qe::math::Vector3& eye, const qe::math::Vector3& target);

}  // namespace gallery
