#include "stageScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"

#include "ResStageEnv.h"
#include "StageElements.h"
#include "qeCommandBuffer.h"
#include "qeModel.h"
#include "qeRenderParts.h"
#include "qeRenderRequest.h"
#include "qeResource.h"

namespace gallery {

using namespace qe;

namespace {

using Env = ResStageEnv;

// Every node of the model placed by the element's transform.
void drawModelAt(const std::string& path, const math::Transform& transform)
{
    if (path.empty()) return;
    auto* model = resource::load<resource::Model>(path.c_str());
    if (!model) return;
    const math::Matrix world = transform.toMatrix();
    for (u32 node = 0; node < model->getNodeCount(); ++node) {
        module::Material* material = model->getNodeMaterial(node);
        module::Mesh* mesh = model->getNodeMesh(node);
        if (material && mesh) render::requestMeshInstance(mesh, material, &world, nullptr, 0, nullptr, 0);
    }
    model->release();
}

void drawModels(const Env& env)
{
    for (u32 type : {0u, 4u}) {
        for (Env::ElementBase* element : env.getElements(type)) {
            const auto& model = static_cast<const Env::ElementModel&>(*element);
            drawModelAt(model.paths[stage::SlotModel], model.block.transform);
        }
    }
    for (Env::ElementBase* element : env.getElements(5)) {
        const auto& reflection = static_cast<const Env::ElementReflection&>(*element);
        drawModelAt(reflection.paths[0], reflection.block.transform);
    }
}

// The stage's sun and ambient as the main lights, its lamps as point lights.
void pushLights(const Env& env, render::CommandBuffer& buffer)
{
    SunAndSky setup = warmDay();
    if (!env.getElements(1).empty()) {
        const auto& sun = static_cast<const Env::ElementLightDir&>(*env.getElements(1)[0]);
        math::Matrix rotation;
        rotation.fromQuat(sun.block.rotation);
        const math::Vector3 down(0.0f, -1.0f, 0.0f);
        d3dx::D3DXVec3TransformNormal(&setup.direction, &down, &rotation);
        setup.sun = sun.block.color;
    }
    if (!env.getElements(3).empty()) {
        const auto& ambient = static_cast<const Env::ElementLightAmbient&>(*env.getElements(3)[0]);
        setup.sky = ambient.block.skyColor;
        setup.ground = ambient.block.groundColor;
    }
    pushSunAndSky(buffer, setup);
    for (Env::ElementBase* element : env.getElements(2)) {
        const auto& lamp = static_cast<const Env::ElementLightPoint&>(*element);
        pushPointLight(buffer, lamp.block.position, lamp.block.color, lamp.block.attenuationQuadratic);
    }
}

}  // namespace

void sceneStageDemo(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(900.0f, 1100.0f, 2300.0f), math::Vector3(-100.0f, 0.0f, -300.0f));
    Env* env = loadResource<Env>("stage/demo/demo.sge");
    if (!env) return;
    drawModels(*env);
    pushLights(*env, buffer);
    env->release();
}

}  // namespace gallery
