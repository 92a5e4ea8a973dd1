// The stage's reflection model as a stage places it: a water plane whose
// water material mirrors a red box and a ball standing in it. The reflection model task
// makes the material's reflection map, asks for the mirrored scene and hands
// the map to the water's mesh request.
#include "reflectionScenes.h"

#include "TaskBackground.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeShader.h"

#include <cstring>

namespace gallery {

using namespace qe;

namespace {

constexpr float kWaterHeight = 10.0f;

// The box's material turned into mirroring water at the water height.
module::Material* makeWaterMaterial(resource::Model* box)
{
    module::Material* water = box->getMaterial(0)->clone();
    water->shader.kind = 1;
    render::ParamWaterRecord p{};
    p.etaRatio = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    p.fresnelBias = 0.55f;
    p.fresnelScale = 0.45f;
    p.fresnelPower = 4.0f;
    p.colorWater = ColorFloat(0.05f, 0.25f, 0.35f, 0.6f);
    p.colorRange = 1.0f;
    p.reflectionPower = 1.0f;
    // The mirror: switched on, in the plane through the surface facing up.
    p.extraSwitch = 1;
    const math::Vector3 point(0.0f, kWaterHeight, 0.0f);
    const math::Vector3 normal(0.0f, 1.0f, 0.0f);
    std::memcpy(p.unused64, &point, sizeof point);
    std::memcpy(p.unused64 + sizeof point, &normal, sizeof normal);
    std::memcpy(water->shader.params + 16, &p, sizeof p);
    water->param.passOverride = 1;
    water->param.pass = 4;
    return water;
}

// A flat box of water, one node.
resource::Model* makeWaterPlane(resource::Model* box)
{
    auto* plane = new resource::Model();
    module::Material* material = makeWaterMaterial(box);
    plane->addMaterial(material);
    material->release();
    plane->addMesh(box->getMesh(0));
    auto* node = new resource::Model::Node();
    node->transform.scale = math::Vector3(8.0f, 0.02f, 6.0f);
    node->transform.translation = math::Vector3(0.0f, kWaterHeight, 0.0f);
    node->bound = box->nodes.empty() ? mathUtil::Sphere(math::kVector3Zero, 90.0f) : box->nodes[0]->bound;
    plane->addNode(node);
    return plane;
}

}  // namespace

void sceneReflection(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 170.0f, 500.0f), math::Vector3(0.0f, 40.0f, 0.0f));
    resource::Model* box = content().box;
    if (!box || !box->getMaterialCount() || !box->getMeshCount()) return;

    resource::Model* plane = makeWaterPlane(box);
    auto* water = new TaskReflection();
    if (water && water->setModel(plane)) {
        water->lateUpdate();
        water->render();
    }
    if (water) water->release();
    plane->release();

    module::Material* red = variant(box, ColorFloat(0.85f, 0.30f, 0.25f, 1.0f), 0);
    drawModelMesh(box, red, placed(-70.0f, 60.0f, -40.0f), 90.0f);
    if (red) red->release();
    resource::Model* ball = content().sphere;
    if (ball && ball->getMaterialCount()) drawModelMesh(ball, ball->getMaterial(0), placed(90.0f, 70.0f, 30.0f), 90.0f);
    pushSunAndSky(buffer);
}

}  // namespace gallery
