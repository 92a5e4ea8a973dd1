#include "stageScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"

#include <vector>

#include "ResStageEnv.h"
#include "StageElements.h"
#include "TaskStage.h"
#include "qeCommandBuffer.h"
#include "qeModel.h"
#include "qeRenderParts.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeTaskModel.h"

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

constexpr u32 kEnvmapType = 15;
constexpr u32 kWindType = 16;
constexpr u32 kFlagStageEnvironmentMap = 1u << 16;

// The task of the stage's first element of the type, made and filled as the
// stage makes it; null when the stage has none.
task::TaskBase* stageTaskOf(const Env& env, u32 type)
{
    installStageElementTasks();
    if (env.getElements(type).empty()) return nullptr;
    Env::ElementBase* element = env.getElements(type).front();
    task::TaskBase* task = element->createTask();
    if (task) element->copyToTask(*task);
    return task;
}

// A model of one mesh drawn once per placement, each node with the material.
resource::Model* modelOfPlacements(module::Mesh* mesh, module::Material* material,
                                   const std::vector<math::Transform>& placements, float radius)
{
    auto* model = new resource::Model();
    model->addMaterial(material);
    model->addMesh(mesh);
    for (const math::Transform& placement : placements) {
        auto* node = new resource::Model::Node();
        node->transform = placement;
        node->bound = mathUtil::Sphere(math::kVector3Zero, radius);
        model->addNode(node);
    }
    return model;
}

// Draws the model through a model task, the way the game's objects draw.
void drawThroughModelTask(resource::Model* model)
{
    auto* task = new task::Model();
    if (task->setModel(model)) {
        task->lateUpdate();
        task->render();
    }
    task->release();
}

// A dark, mirror-like material that asks for the stage's environment map.
module::Material* chromeMaterial(const module::Material& base)
{
    module::Material* chrome = base.clone();
    chrome->param.diffuse = ColorFloat(0.05f, 0.05f, 0.06f, 1.0f);
    chrome->param.specular = ColorFloat(0.5f, 0.5f, 0.5f, 1.0f);
    chrome->param.shininess = 40.0f;
    chrome->param.environmentColour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    chrome->param.reflectionBase = 0.85f;
    chrome->param.reflectionScale = 0.15f;
    chrome->param.reflectionPower = 4.0f;
    chrome->param.flags |= kFlagStageEnvironmentMap;
    return chrome;
}

void drawChrome(resource::Model* shape, const math::Transform& placement, float radius)
{
    if (!shape || !shape->getMaterialCount() || !shape->getMeshCount()) return;
    module::Material* chrome = chromeMaterial(*shape->getMaterial(0));
    resource::Model* model = modelOfPlacements(shape->getMesh(0), chrome, {placement}, radius);
    chrome->release();
    drawThroughModelTask(model);
    model->release();
}

math::Transform placedAt(const math::Vector3& position, float scale)
{
    math::Transform t;
    t.translation = position;
    t.scale = math::Vector3(scale, scale, scale);
    return t;
}

// The grass tuft of the material kinds' model: its mesh and grass material.
struct Tuft {
    module::Mesh* mesh = nullptr;
    module::Material* material = nullptr;
};

Tuft grassTuft(resource::Model& kinds)
{
    for (u32 node = 0; node < kinds.getNodeCount(); ++node) {
        module::Material* material = kinds.getNodeMaterial(node);
        if (material && material->shader.kind == 2) return {kinds.getNodeMesh(node), material};
    }
    return {};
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

void sceneStageEnvironmentMap(render::CommandBuffer& buffer, bool withStageMap)
{
    system::Shader* shaders = system::Shader::getInstance();
    Env* env = loadResource<Env>("stage/demo/demo.sge");
    if (!env || !shaders) return;
    lookFrom(math::Vector3(150.0f, 260.0f, 350.0f), math::Vector3(-150.0f, 60.0f, -250.0f));
    // The stage's environment-map task hands its cube to the shader system,
    // as it does every frame on the running stage.
    if (withStageMap) {
        if (task::TaskBase* envmap = stageTaskOf(*env, kEnvmapType)) {
            envmap->lateUpdate();
            envmap->release();
        }
    }
    drawModels(*env);
    drawChrome(content().sphere, placedAt(math::Vector3(-220.0f, 90.0f, -250.0f), 1.8f), 100.0f);
    drawChrome(content().box, placedAt(math::Vector3(-20.0f, 60.0f, -300.0f), 1.5f), 80.0f);
    pushLights(*env, buffer);
    env->release();
    // The next scene starts without the stage's map.
    shaders->setEnvironmentMap(nullptr);
}

void sceneGrassWind(render::CommandBuffer& buffer, bool blowing)
{
    // A gust of the stage's wind: its direction, a force that shows the bend
    // plainly at this size.
    constexpr f32 kGustForce = 80.0f;
    system::Shader* shaders = system::Shader::getInstance();
    Env* env = loadResource<Env>("stage/demo/demo.sge");
    auto* kinds = loadResource<resource::Model>("model/material_kinds.mdl");
    const Tuft tuft = kinds ? grassTuft(*kinds) : Tuft{};
    if (env && shaders && tuft.mesh) {
        // Across the wind (it blows along -x and -z), so the bend lies in the picture.
        lookFrom(math::Vector3(-260.0f, 120.0f, 260.0f), math::Vector3(0.0f, 60.0f, 0.0f));
        const math::Vector3 stillAir = shaders->wind;
        // The stage's wind task sets the scene's wind; without force it is still.
        if (auto* wind = dynamic_cast<TaskWindControl*>(stageTaskOf(*env, kWindType))) {
            wind->baseForce = kGustForce;
            if (!blowing) {
                wind->manualForce = 1;
                wind->currentForce = 0.0f;
            }
            wind->update();
            wind->lateUpdate();
            wind->release();
        }
        std::vector<math::Transform> placements;
        for (int i = -2; i <= 2; ++i) {
            placements.push_back(placedAt(math::Vector3(70.0f * float(i), 0.0f, 70.0f * float(i)), 1.3f));
        }
        resource::Model* field = modelOfPlacements(tuft.mesh, tuft.material, placements, 80.0f);
        drawThroughModelTask(field);
        field->release();
        drawFloor();
        pushSunAndSky(buffer);
        shaders->wind = stillAir;
    }
    if (kinds) kinds->release();
    if (env) env->release();
}

}  // namespace gallery
