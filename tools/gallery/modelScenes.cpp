// The gallery's scenes of models: lit materials in a grid, the skinned
// humanoid, the debug primitives, water, and frames of a play.
#include "modelScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"
#include "qeCommandBuffer.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qePrimitive.h"
#include "qeRenderRequest.h"
#include "qeShader.h"
#include "qeTask.h"
#include "qeTaskModel.h"

#include <cstring>
#include <vector>

namespace gallery {

using namespace qe;

namespace {

// A red and a blue lamp over the front of the floor.
void pushLamps(render::CommandBuffer& buffer)
{
    pushPointLight(buffer, math::Vector3(-150.0f, 90.0f, 120.0f), ColorFloat(1.0f, 0.3f, 0.2f, 1.0f), 0.00008f);
    pushPointLight(buffer, math::Vector3(170.0f, 90.0f, 120.0f), ColorFloat(0.2f, 0.5f, 1.0f, 1.0f), 0.00008f);
}

}  // namespace

// Lit opaque models in a grid of materials: opaque, translucent (sorted),
// additive and distortion, over the stage floor, with two point lights.
void sceneLitModels(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 260.0f, 620.0f), math::Vector3(0.0f, 40.0f, 0.0f));
    drawFloor();
    std::vector<module::Material*> owned;
    const struct {
        resource::Model* model;
        ColorFloat diffuse;
        s32 blendOp;
        bool distortion;
    } columns[] = {
        {content().box, ColorFloat(0.85f, 0.85f, 0.85f, 1.0f), 0, false},
        {content().sphere, ColorFloat(1.0f, 1.0f, 1.0f, 0.35f), 1, false},
        {content().sphere, ColorFloat(0.9f, 0.5f, 0.2f, 1.0f), 2, false},
        {content().box, ColorFloat(0.6f, 0.9f, 0.6f, 0.7f), 1, true},
    };
    f32 x = -240.0f;
    for (const auto& column : columns) {
        module::Material* material = variant(column.model, column.diffuse, column.blendOp);
        if (!material) continue;
        if (column.distortion) {
            material->param.passOverride = 1;
            material->param.pass = -1;
        }
        owned.push_back(material);
        for (int row = 0; row < 2; ++row) {
            drawModelMesh(column.model, material, placed(x + 70.0f * row, 50.0f, -220.0f * row), 90.0f);
        }
        x += 160.0f;
    }
    pushSunAndSky(buffer);
    pushLamps(buffer);
    for (module::Material* material : owned) material->release();
}

// The skinned humanoid at rest and in its walk, side by side.
void sceneHumanoid(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 110.0f, 260.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    if (content().humanoid && content().motions) {
        const s32 walk = content().motions->findMotionIndex(1);
        const f32 xs[2] = {-60.0f, 60.0f};
        for (int pose = 0; pose < 2; ++pose) {
            task::Model* model = new task::Model();
            if (model->setModel(content().humanoid) && model->setMotionPack(content().motions)) {
                if (pose == 1 && walk >= 0) model->playMotionIndex(u32(walk), 8.0f / 30.0f);
                model->setup();
                model->update();
                model->lateUpdate();
                model->renderModel(nullptr, model, placed(xs[pose], 0.0f, 0.0f));
            }
            model->release();
        }
    }
    pushSunAndSky(buffer);
}

// Every debug primitive kind and the ground grid.
void scenePrimitives(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 300.0f, 520.0f), math::Vector3(0.0f, 20.0f, 0.0f));
    render::GridSettings& grid = render::resetGridSettings();
    grid.minX = grid.minZ = -300.0f;
    grid.maxX = grid.maxZ = 300.0f;
    grid.cellsX = grid.cellsZ = 12;
    render::drawDebugGrid();
    const Color red(230, 60, 50, 255), green(60, 200, 80, 255), blue(60, 110, 230, 255), yellow(240, 210, 60, 255);
    const u32 lit = render::PrimDepthTest | render::PrimDepthWrite | render::PrimLit;
    render::requestSphere(math::Vector3(-200.0f, 40.0f, -100.0f), 40.0f, red, lit, 1);
    render::requestCylinder(math::Vector3(-80.0f, 0.0f, -100.0f), math::Vector3(-80.0f, 90.0f, -100.0f), 30.0f, green,
                            lit, 1);
    render::requestCone(math::Vector3(40.0f, 0.0f, -100.0f), math::Vector3(40.0f, 90.0f, -100.0f), 35.0f, blue, lit,
                        1);
    render::requestBox(math::Vector3(170.0f, 35.0f, -100.0f), math::Vector3(70.0f, 70.0f, 70.0f), yellow, 1);
    render::requestRing(math::Vector3(-200.0f, 40.0f, 100.0f), 1, 45.0f, Color(200, 120, 240, 255), 0.3f, lit, 1);
    render::requestRing(math::Vector3(-80.0f, 40.0f, 100.0f), 0, 40.0f, Color(255, 255, 255, 255), 0.3f,
                        render::PrimDepthTest | render::PrimWireframe, 1);
    render::requestTriangle(math::Vector3(0.0f, 0.0f, 100.0f), math::Vector3(80.0f, 90.0f, 100.0f),
                            math::Vector3(80.0f, 0.0f, 100.0f), Color(240, 140, 40, 255), 1);
    render::requestSphere(math::Vector3(190.0f, 40.0f, 100.0f), 40.0f, Color(80, 220, 220, 128), lit, 1);
    render::requestSphereOutline(math::Vector3(190.0f, 40.0f, 100.0f), 48.0f, Color(255, 255, 255, 255), 1);
    render::requestLine3D(math::Vector3(-280.0f, 120.0f, 0.0f), math::Vector3(280.0f, 120.0f, 0.0f),
                          Color(255, 255, 255, 255), 1);
    math::Matrix marker = placed(0.0f, 150.0f, 0.0f, 4.0f);
    render::requestMatrixMarker(marker, 1);
    const Point2 position{8, 8};
    render::requestString2D("primitives", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    pushSunAndSky(buffer);
}

// A water surface over the floor, with spheres standing in it.
void sceneWater(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 200.0f, 480.0f), math::Vector3(0.0f, 0.0f, 0.0f));
    drawFloor();
    module::Material* ball = variant(content().sphere, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f), 0);
    if (ball) {
        for (int i = 0; i < 3; ++i) drawModelMesh(content().sphere, ball, placed(-150.0f + 150.0f * i, 20.0f, -40.0f), 60.0f);
    }
    module::Material* water = variant(content().box, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f), 0);
    if (water) {
        water->shader.kind = 1;
        render::ParamWaterRecord p{};
        p.etaRatio = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        p.refractPower = 0.02f;
        p.fresnelBias = 0.15f;
        p.fresnelScale = 0.85f;
        p.fresnelPower = 4.0f;
        p.colorWater = ColorFloat(0.1f, 0.35f, 0.45f, 0.45f);
        p.colorRange = 1.0f;
        p.reflectionPower = 1.0f;
        p.envRefWeight = 0.8f;
        std::memcpy(water->shader.params, &p, sizeof p);
        water->param.specular = ColorFloat(0.6f, 0.6f, 0.6f, 1.0f);
        water->param.shininess = 40.0f;
        water->param.passOverride = 1;
        water->param.pass = 4;
        math::Matrix surface;
        d3dx::D3DXMatrixScaling(&surface, 6.0f, 0.02f, 4.0f);
        surface._42 = 10.0f;
        drawModelMesh(content().box, water, surface, 400.0f);
        water->release();
    }
    if (ball) ball->release();
    pushSunAndSky(buffer);
    pushLamps(buffer);
}

// The shipped walk-in-and-fade play at one of its frames: its Model job walks
// the humanoid in along z, tints it warm and then fades it out. A fresh play
// is started and stepped to the frame on every draw, so each draw is that frame.
void scenePlayFrame(render::CommandBuffer& buffer, int frame)
{
    lookFrom(math::Vector3(470.0f, 150.0f, -150.0f), math::Vector3(0.0f, 75.0f, -150.0f));
    drawFloor();
    system::Task tasks;
    system::Play plays;
    // The job types are known once the play system has started, before the play loads.
    auto* play = plays.init(nullptr) ? loadResource<resource::Play>("play/model_walk_fade.ply") : nullptr;
    if (play && plays.registerPlay(1, play)) {
        plays.start(1, math::kVector3Zero);
        // The first step runs frame 0.
        for (s32 step = 0; step <= frame; ++step) {
            tasks.update();
            tasks.lateUpdateTasks();
        }
        tasks.renderTasks();
    }
    if (play) play->release();
    plays.term();
    tasks.clearAll();
    pushSunAndSky(buffer);
}

}  // namespace gallery
