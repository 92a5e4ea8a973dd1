/*
 * Builds the gallery's lights and aims its camera: warmDay gives the default sun and sky,
 * pushSunAndSky and pushPointLight fill light records in the frame's command buffer, push them and
 * answer them for further changes, and lookFrom aims whatever camera is current.
 */
#include "galleryLights.h"

#include "galleryScenes.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeLight.h"
#include "qeView.h"

namespace gallery {

using namespace qe;

SunAndSky warmDay()
{
    return {ColorFloat(1.0f, 0.95f, 0.85f, 1.0f), math::Vector3(-0.4f, -1.0f, -0.5f),
            ColorFloat(0.30f, 0.32f, 0.38f, 1.0f), ColorFloat(0.16f, 0.13f, 0.10f, 1.0f)};
}

render::DirLightParam* pushSunAndSky(render::CommandBuffer& buffer, const SunAndSky& setup)
{
    auto* sun = buffer.construct<render::DirLightParam>();
    sun->colour = setup.sun;
    // The direction is normalised in a copy, leaving setup untouched: warmDay's (-0.4, -1, -0.5)
    // has length sqrt(1.41) ≈ 1.187 and becomes about (-0.34, -0.84, -0.42).
    math::Vector3 direction = setup.direction;
    d3dx::D3DXVec3Normalize(&direction, &direction);
    sun->direction = direction;
    sun->halfLambert = 0.3f;
    buffer.pushMainLight(sun);
    auto* ambient = buffer.construct<render::AmbientLightParam>();
    ambient->colour = setup.sky;
    ambient->groundColour = setup.ground;
    ambient->hemisphere = 1;
    buffer.pushAmbientLight(ambient);
    return sun;
}

render::LightParam* pushPointLight(render::CommandBuffer& buffer, const math::Vector3& position,
                                   const ColorFloat& colour, float quadratic)
{
    auto* light = buffer.construct<render::LightParam>();
    light->position = position;
    light->colour = colour;
    light->attenuation[0] = 1.0f;
    light->attenuation[1] = 0.0f;
    light->attenuation[2] = quadratic;
    light->priority = 0;
    buffer.pushLight(light);
    return light;
}

void lookFrom(const math::Vector3& eye, const math::Vector3& target)
{
    task::Camera* camera = render::getCurrentCamera();
    if (!camera) return;
    camera->eye = eye;
    camera->target = target;
    // kWidth by Height gives 320 / 240 ≈ 1.33; the view and projection are rebuilt only after eye,
    // target and aspect are all set.
    camera->aspect = f32(kWidth) / f32(Height);
    camera->buildViewProjection();
}

}  // namespace gallery
