// The gallery's scenes, drawn by the engine's frame draw on one thread: the
// main thread records a frame, then takes it as the render thread would.
#include "galleryScenes.h"
#include "filterScenes.h"
#include "postScenes.h"

#include "EffectZo.h"
#include "deferredScenes.h"
#include "hudScenes.h"

#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEffect.h"
#include "qeEffectRender.h"
#include "qeEngine.h"
#include "qeFont.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qePlay.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTaskModel.h"
#include "shadowScenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

namespace gallery {

using namespace qe;

namespace {

constexpr int FramesPerScene = 3;

system::Resource* g_resources = nullptr;
task::Camera* g_camera = nullptr;
std::string g_root;

template <class T>
T* loadResource(const char* name)
{
    return resource::load<T>((g_root + name).c_str());
}

math::Matrix placed(f32 x, f32 y, f32 z, f32 scale = 1.0f)
{
    math::Matrix m;
    d3dx::D3DXMatrixScaling(&m, scale, scale, scale);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

void lookFrom(const math::Vector3& eye, const math::Vector3& target)
{
    g_camera->eye = eye;
    g_camera->target = target;
    g_camera->aspect = f32(Width) / f32(Height);
    g_camera->buildViewProjection();
}

// The frame's lights: a warm sun, a sky/ground ambient and optional point lights.
void pushLights(render::CommandBuffer& buffer, bool pointLights)
{
    auto* sun = buffer.construct<render::DirLightParam>();
    sun->colour = ColorFloat(1.0f, 0.95f, 0.85f, 1.0f);
    math::Vector3 direction(-0.4f, -1.0f, -0.5f);
    d3dx::D3DXVec3Normalize(&direction, &direction);
    sun->direction = direction;
    sun->halfLambert = 0.3f;
    buffer.pushMainLight(sun);

    auto* ambient = buffer.construct<render::AmbientLightParam>();
    ambient->colour = ColorFloat(0.30f, 0.32f, 0.38f, 1.0f);
    ambient->groundColour = ColorFloat(0.16f, 0.13f, 0.10f, 1.0f);
    ambient->hemisphere = 1;
    buffer.pushAmbientLight(ambient);

    if (!pointLights) return;
    const struct {
        math::Vector3 position;
        ColorFloat colour;
    } points[] = {{math::Vector3(-150.0f, 90.0f, 120.0f), ColorFloat(1.0f, 0.3f, 0.2f, 1.0f)},
                  {math::Vector3(170.0f, 90.0f, 120.0f), ColorFloat(0.2f, 0.5f, 1.0f, 1.0f)}};
    for (const auto& p : points) {
        auto* light = buffer.construct<render::LightParam>();
        light->position = p.position;
        light->colour = p.colour;
        light->attenuation[0] = 1.0f;
        light->attenuation[1] = 0.0f;
        light->attenuation[2] = 0.00008f;
        light->priority = 0;
        buffer.pushLight(light);
    }
}

// One instance of a model's first mesh with the given material.
void drawModelMesh(resource::Model* model, module::Material* material, const math::Matrix& world, f32 radius)
{
    if (!model || !model->getMeshCount()) return;
    const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), radius);  // in the mesh's own space
    const s32 pass = task::Model::selectRenderPass(material->param);
    render::requestMeshInstance(model->getMesh(0), material, &world, nullptr, pass, &sphere, 0);
}

struct Content {
    resource::Model* box = nullptr;
    resource::Model* sphere = nullptr;
    resource::Model* floor = nullptr;
    resource::Model* humanoid = nullptr;
    resource::MotionPack* motions = nullptr;

    void load()
    {
        box = loadResource<resource::Model>("model/box.mdl");
        sphere = loadResource<resource::Model>("model/sphere.mdl");
        floor = loadResource<resource::Model>("model/stage_floor.mdl");
        humanoid = loadResource<resource::Model>("model/humanoid.mdl");
        motions = loadResource<resource::MotionPack>("model/humanoid.mot");
    }
    void release()
    {
        for (resource::Model** model : {&box, &sphere, &floor, &humanoid}) {
            if (*model) (*model)->release();
            *model = nullptr;
        }
        if (motions) motions->release();
        motions = nullptr;
    }
};
Content g_content;

void drawFloor()
{
    resource::Model* floor = g_content.floor;
    if (!floor) return;
    for (u32 node = 0; node < floor->getNodeCount(); ++node) {
        module::Material* material = floor->getNodeMaterial(node);
        module::Mesh* mesh = floor->getNodeMesh(node);
        if (!material || !mesh) continue;
        const math::Matrix world;
        render::requestMeshInstance(mesh, material, &world, nullptr, 0, nullptr, 0);
    }
}

// A material of the model with changed colour and blending, owned by the caller.
module::Material* variant(resource::Model* model, const ColorFloat& diffuse, s32 blendOp)
{
    if (!model || !model->getMaterialCount()) return nullptr;
    module::Material* material = model->getMaterial(0)->clone();
    material->param.diffuse = diffuse;
    material->param.blendOp = blendOp;
    return material;
}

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
        {g_content.box, ColorFloat(0.85f, 0.85f, 0.85f, 1.0f), 0, false},
        {g_content.sphere, ColorFloat(1.0f, 1.0f, 1.0f, 0.35f), 1, false},
        {g_content.sphere, ColorFloat(0.9f, 0.5f, 0.2f, 1.0f), 2, false},
        {g_content.box, ColorFloat(0.6f, 0.9f, 0.6f, 0.7f), 1, true},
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
    pushLights(buffer, true);
    for (module::Material* material : owned) material->release();
}

// The skinned humanoid at rest and in its walk, side by side.
void sceneHumanoid(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 110.0f, 260.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    if (g_content.humanoid && g_content.motions) {
        const s32 walk = g_content.motions->findMotionIndex(1);
        const f32 xs[2] = {-60.0f, 60.0f};
        for (int pose = 0; pose < 2; ++pose) {
            task::Model* model = new task::Model();
            if (model->setModel(g_content.humanoid) && model->setMotionPack(g_content.motions)) {
                if (pose == 1 && walk >= 0) model->playMotionIndex(u32(walk), 8.0f / 30.0f);
                model->setup();
                model->update();
                model->lateUpdate();
                model->renderModel(nullptr, model, placed(xs[pose], 0.0f, 0.0f));
            }
            model->release();
        }
    }
    pushLights(buffer, false);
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
    pushLights(buffer, false);
}

// A water surface over the floor, with spheres standing in it.
void sceneWater(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 200.0f, 480.0f), math::Vector3(0.0f, 0.0f, 0.0f));
    drawFloor();
    module::Material* ball = variant(g_content.sphere, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f), 0);
    if (ball) {
        for (int i = 0; i < 3; ++i) drawModelMesh(g_content.sphere, ball, placed(-150.0f + 150.0f * i, 20.0f, -40.0f), 60.0f);
    }
    module::Material* water = variant(g_content.box, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f), 0);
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
        drawModelMesh(g_content.box, water, surface, 400.0f);
        water->release();
    }
    if (ball) ball->release();
    pushLights(buffer, true);
}

// The shipped walk-in-and-fade play at one of its frames: its Model job walks
// the humanoid in along z, tints it warm and then fades it out. A fresh play
// is started and stepped to the frame on every draw, so each draw is that frame.
void scenePlayFrame(render::CommandBuffer& buffer, s32 frame)
{
    lookFrom(math::Vector3(470.0f, 150.0f, -150.0f), math::Vector3(0.0f, 75.0f, -150.0f));
    drawFloor();
    system::Task tasks;
    system::Play plays;
    // The job types are known once the play system has started, before the play loads.
    auto* play = plays.init(nullptr) ? loadResource<resource::Play>("play/model_walk_fade.ply") : nullptr;
    if (play && plays.registerPlay(1, play)) {
        plays.start(1, math::VECTOR3_ZERO);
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
    pushLights(buffer, false);
}

// A soft round sprite: white, alpha falling from the centre to the rim.
module::Texture* makeDiscTexture()
{
    constexpr u32 Edge = 64;
    module::Texture* texture = module::Texture::create(Edge, Edge, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    if (!texture) return nullptr;
    auto* surface = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
    d3d9::D3DLOCKED_RECT locked{};
    if (d3d9::FAILED(surface->LockRect(0, &locked, nullptr, 0))) {
        texture->release();
        return nullptr;
    }
    for (u32 y = 0; y < Edge; ++y) {
        auto* row = reinterpret_cast<u32*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
        for (u32 x = 0; x < Edge; ++x) {
            const f32 dx = (f32(x) + 0.5f) / Edge * 2.0f - 1.0f;
            const f32 dy = (f32(y) + 0.5f) / Edge * 2.0f - 1.0f;
            const f32 falloff = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            row[x] = u32(falloff * falloff * 255.0f) << 24 | 0xFFFFFFu;
        }
    }
    surface->UnlockRect(0);
    return texture;
}

module::Texture* g_disc = nullptr;
module::Texture* g_white = nullptr;

render::effect::TagEffect* effectTag(s32 elementType, s32 pass, s32 blendOp, module::Texture* texture)
{
    auto* param = new render::effect::EffectParameter;
    param->pass = pass;
    param->blendOp = blendOp;
    param->setTexture(texture);
    render::effect::TagEffect* tag = render::effect::requestEffectTag(*param, elementType);
    param->release();
    return tag;
}

// A burst over the floor: additive sparks as point sprites, additive
// streaks as directional sprites along their flight, translucent smoke
// puffs behind them.
void sceneParticleBurst(render::CommandBuffer& buffer)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    const math::Vector3 origin(0.0f, 90.0f, 0.0f);
    TagEffect* smoke = effectTag(EffectSpritePoint, 2, 1, g_disc);
    for (int i = 0; i < 12; ++i) {
        SpritePointElement puff;
        const f32 angle = f32(i) * 0.5236f;
        puff.position = origin + math::Vector3(std::cos(angle) * 70.0f, std::sin(angle) * 45.0f, -40.0f);
        puff.size = 90.0f;
        puff.color = ColorFloat(0.9f, 0.5f, 1.0f, 0.8f);
        addEffectInstance(smoke, &puff);
    }
    TagEffect* sparks = effectTag(EffectSpritePoint, 3, 2, g_disc);
    TagEffect* streaks = effectTag(EffectSpriteDir, 3, 2, g_disc);
    // Directions on a rough sphere, spread by the golden angle.
    for (int i = 0; i < 48; ++i) {
        const f32 up = 1.0f - 2.0f * (f32(i) + 0.5f) / 48.0f;
        const f32 ring = std::sqrt(1.0f - up * up);
        const f32 turn = f32(i) * 2.39996f;
        const math::Vector3 direction(ring * std::cos(turn), up, ring * std::sin(turn));
        SpritePointElement spark;
        spark.position = origin + direction * 110.0f;
        spark.size = 22.0f;
        spark.color = ColorFloat(1.0f, 0.6f + 0.4f * ring, 0.2f, 1.0f);
        addEffectInstance(sparks, &spark);
        if (i % 2) continue;
        SpriteDirElem streak;
        streak.start = origin + direction * 30.0f;
        streak.end = origin + direction * 95.0f;
        streak.width = 10.0f;
        streak.color = ColorFloat(0.4f, 0.7f, 1.0f, 1.0f);
        addEffectInstance(streaks, &streak);
    }
    pushLights(buffer, false);
}

// Two ribbons: an additive spiral rising and widening as it brightens, and
// a translucent wave in front of it.
void sceneRibbonTrail(render::CommandBuffer& buffer)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 180.0f, 420.0f), math::Vector3(0.0f, 90.0f, 0.0f));
    drawFloor();
    TagEffect* spiral = effectTag(EffectQuad, 3, 2, nullptr);
    constexpr int Segments = 64;
    for (int i = 0; i < Segments; ++i) {
        const f32 t = f32(i) / f32(Segments - 1);
        const f32 angle = t * 12.0f;
        const math::Vector3 centre(std::cos(angle) * 110.0f, 10.0f + t * 180.0f, std::sin(angle) * 110.0f);
        QuadElement segment;
        segment.pointA = centre - math::Vector3(0.0f, 6.0f + 10.0f * t, 0.0f);
        segment.pointB = centre + math::Vector3(0.0f, 6.0f + 10.0f * t, 0.0f);
        segment.color = ColorFloat(0.2f + 0.8f * t, 0.5f, 1.0f - 0.7f * t, t);
        addEffectInstance(spiral, &segment);
    }
    TagEffect* band = effectTag(EffectQuad, 2, 1, g_white);
    for (int i = 0; i < 24; ++i) {
        const f32 x = -230.0f + 20.0f * f32(i);
        const f32 y = 40.0f + 25.0f * std::sin(f32(i) * 0.45f);
        QuadElement segment;
        segment.pointA = math::Vector3(x, y - 18.0f, 120.0f);
        segment.pointB = math::Vector3(x, y + 18.0f, 120.0f);
        segment.color = ColorFloat(0.2f, 0.9f, 0.8f, 0.6f);
        addEffectInstance(band, &segment);
    }
    pushLights(buffer, false);
}

screen::GraphParam hudGraph(s32 x, s32 y, s32 w, s32 h, const ColorFloat& color, f32 rotation = 0.0f)
{
    screen::GraphParam graph;
    graph.pos = {x, y};
    graph.size = {w, h};
    graph.color = color;
    graph.rotation = rotation;
    return graph;
}

// A HUD of 2D sprites: a panel, overlapping cards queued in the wrong order
// that their priorities put right (red under green under blue), a ring of
// rotated bars about their pivots and a gauge of soft discs.
void sceneHud(render::CommandBuffer&)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    system::Screen* screen = system::Screen::getInstance();
    const screen::BatchState flat{0, 0, 1.0f};
    const screen::GraphHandle white = screen->openHandle(flat, Effect2DSprite, g_white, 5, 1);
    const screen::GraphHandle disc = screen->openHandle(flat, Effect2DSprite, g_disc, 5, 2);
    screen->drawGraph(white, -8, hudGraph(180, 40, 920, 640, ColorFloat(0.05f, 0.08f, 0.15f, 0.6f)));
    screen->drawGraph(white, 3, hudGraph(400, 200, 240, 240, ColorFloat(0.2f, 0.4f, 1.0f, 1.0f)));
    screen->drawGraph(white, -2, hudGraph(240, 120, 240, 240, ColorFloat(1.0f, 0.25f, 0.2f, 1.0f)));
    screen->drawGraph(white, 0, hudGraph(320, 160, 240, 240, ColorFloat(0.2f, 0.9f, 0.3f, 1.0f)));
    for (int i = 0; i < 8; ++i) {
        screen::GraphParam bar = hudGraph(780, 260, 200, 24, ColorFloat(1.0f, 0.85f, 0.2f, 1.0f), f32(i) * 0.3927f);
        bar.rotCenter[0] = 0.0f;  // turns about its left end
        bar.rotCenter[1] = 0.5f;
        screen->drawGraph(white, 1, bar);
    }
    for (int i = 0; i < 10; ++i) {
        const f32 level = f32(i) / 9.0f;
        screen->drawGraph(disc, 2, hudGraph(200 + 90 * i, 560, 80, 80, ColorFloat(level, 1.0f - level, 0.3f, 1.0f)));
    }
    screen->closeHandle(white);
    screen->closeHandle(disc);
}

// Strings at several sizes, Japanese and ASCII, a reveal half-way through
// its text with the fading last character, and a rotated string.
void sceneStrings(render::CommandBuffer&)
{
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    system::StringRender* strings = system::StringRender::getInstance();
    const f32 pitch[2] = {0.05f, 0.0f};
    const f32 one[2] = {1.0f, 1.0f};
    const f32 big[2] = {2.0f, 2.0f};
    screen::GraphSize size;
    const ColorFloat white(1.0f, 1.0f, 1.0f, 1.0f);
    strings->drawString("ASCII 0123456789 !?", 0, 32, pitch, white, 5, 1, -1.0f, false, 200, 30, big, size);
    strings->drawString("日本語の文字列とかな", 0, 32, pitch, ColorFloat(1.0f, 0.85f, 0.4f, 1.0f), 5, 1, -1.0f,
                        false, 200, 130, big, size);
    strings->drawString("Small text 小さい文字", 0, 32, pitch, ColorFloat(0.6f, 0.9f, 1.0f, 1.0f), 5, 1, -1.0f,
                        false, 200, 240, one, size);
    strings->drawString("表示中のメッセージ Reveal", 0, 32, pitch, ColorFloat(0.7f, 1.0f, 0.6f, 1.0f), 5, 1, 6.5f,
                        false, 200, 320, big, size);
    const f32 centre[2] = {0.5f, 0.5f};
    s32 x = 420;
    for (const char* c = "ROTATED"; *c; ++c)
        x += strings->drawChar(*c, 0, 64, ColorFloat(1.0f, 0.5f, 0.5f, 1.0f), 5, 1, one, false, 0.5f, centre, x, 500);
}

// The game's 46 resident effect slots, each drawn through its own slot with
// the element kind of its type: point sprites, direction sprites, ribbons
// and screen sprites; atlases show their middle frame.
void sceneEffectSlots(render::CommandBuffer&)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 0.0f, 560.0f), math::Vector3(0.0f, 0.0f, 0.0f));
    EffectZo effects;
    effects.init(nullptr);
    constexpr int Columns = 8;
    for (int slot = 0; slot < EffectZo::SlotCount; ++slot) {
        const ResidentEffectSlot& resident = effects.slots[slot];
        const f32 x = -210.0f + 60.0f * f32(slot % Columns);
        const f32 y = 150.0f - 60.0f * f32(slot / Columns);
        f32 uvSize[2] = {1.0f, 1.0f};
        f32 uvOffset[2] = {0.0f, 0.0f};
        if (resident.tileAnimation) {
            uvSize[0] = resident.tileAnimation->cellWidth;
            uvSize[1] = resident.tileAnimation->cellHeight;
            s32 finished = 0;
            resident.tileAnimation->getUv(resident.tileAnimation->frameCount / 2, uvOffset, finished);
        }
        switch (resident.effectType) {
        case EffectSpritePoint: {
            SpritePointElement point;
            point.position = math::Vector3(x, y, 0.0f);
            point.size = 56.0f;
            std::copy(uvSize, uvSize + 2, point.uvSize);
            std::copy(uvOffset, uvOffset + 2, point.uvOffset);
            effects.drawInSlot(slot, &point);
            break;
        }
        case EffectSpriteDir: {
            SpriteDirElem bolt;
            bolt.start = math::Vector3(x - 24.0f, y - 16.0f, 0.0f);
            bolt.end = math::Vector3(x + 24.0f, y + 16.0f, 0.0f);
            bolt.width = 24.0f;
            effects.drawInSlot(slot, &bolt);
            break;
        }
        case EffectQuad:
            for (int edge = 0; edge < 2; ++edge) {
                QuadElement segment;
                segment.pointA = math::Vector3(x - 24.0f + 48.0f * f32(edge), y - 18.0f, 0.0f);
                segment.pointB = math::Vector3(x - 24.0f + 48.0f * f32(edge), y + 18.0f, 0.0f);
                effects.drawInSlot(slot, &segment);
            }
            break;
        default: {
            // The screen sprite covers the cell's place on the screen.
            math::Vector3 topLeft(x - 25.0f, y + 25.0f, 0.0f);
            math::Vector3 bottomRight(x + 25.0f, y - 25.0f, 0.0f);
            const math::Matrix viewProjection = g_camera->view * g_camera->projection;
            d3dx::D3DXVec3TransformCoord(&topLeft, &topLeft, &viewProjection);
            d3dx::D3DXVec3TransformCoord(&bottomRight, &bottomRight, &viewProjection);
            Sprite2DElem sprite;
            sprite.position[0] = topLeft.x * 0.5f + 0.5f;
            sprite.position[1] = 0.5f - topLeft.y * 0.5f;
            sprite.size[0] = (bottomRight.x - topLeft.x) * 0.5f;
            sprite.size[1] = (topLeft.y - bottomRight.y) * 0.5f;
            effects.drawInSlot(slot, &sprite);
            break;
        }
        }
    }
    // The tags keep their textures; the slots go with the system.
    effects.clearTags();
    effects.term();
}

const std::map<std::string, std::function<void(render::CommandBuffer&)>>& scenes()
{
    static const std::map<std::string, std::function<void(render::CommandBuffer&)>> table = {
        {"lit-models", sceneLitModels},
        {"humanoid-poses", sceneHumanoid},
        {"primitives", scenePrimitives},
        {"water", sceneWater},
        {"play-frame-000", [](render::CommandBuffer& buffer) { scenePlayFrame(buffer, 0); }},
        {"play-frame-060", [](render::CommandBuffer& buffer) { scenePlayFrame(buffer, 60); }},
        {"play-frame-130", [](render::CommandBuffer& buffer) { scenePlayFrame(buffer, 130); }},
        {"particle-burst", sceneParticleBurst},
        {"ribbon-trail", sceneRibbonTrail},
        {"hud-sprites", sceneHud},
        {"strings", sceneStrings},
        {"effect-slots", sceneEffectSlots},
        {"deferred-forward-side-by-side", sceneDeferredSideBySide},
        {"deferred-point-lights", sceneDeferredPointLights},
        {"shadow-directional", sceneShadowDirectional},
        {"shadow-point-paraboloid", sceneShadowPointParaboloid},
        {"shadow-point-cube", sceneShadowPointCube},
        {"mirror-water", sceneMirrorWater},
        {"environment-capture", sceneEnvironmentCapture},
        {"tonemap-lit", [](render::CommandBuffer& b) { filters::useToneMap({}); sceneLitModels(b); }},
        {"aa-edge-before", [](render::CommandBuffer& b) { post::sceneAntiAliasEdge(b, false); }},
        {"aa-edge-after", [](render::CommandBuffer& b) { post::sceneAntiAliasEdge(b, true); }},
        {"glare-star-0", [](render::CommandBuffer& b) { post::sceneGlare(b, 0); }},
        {"glare-star-1", [](render::CommandBuffer& b) { post::sceneGlare(b, 1); }},
        {"glare-star-2", [](render::CommandBuffer& b) { post::sceneGlare(b, 2); }},
        {"dof-near-focus", [](render::CommandBuffer& b) { post::sceneDepthOfField(b, false); }},
        {"dof-far-focus", [](render::CommandBuffer& b) { post::sceneDepthOfField(b, true); }},
        {"ssao-corner", [](render::CommandBuffer& b) { post::sceneAmbientOcclusion(b, 2); }},
        {"ssao-off", [](render::CommandBuffer& b) { post::sceneAmbientOcclusion(b, 0); }},
        {"fog", post::sceneFog},
        {"full-chain", post::sceneFullChain},
        {"hud", sceneHudGame},
    };
    return table;
}

bool drawOneFrame(const std::function<void(render::CommandBuffer&)>& scene)
{
    if (!render::begin()) return false;
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    system::Screen::getInstance()->begin();
    filters::resetFrame();
    scene(*buffer);
    system::Screen::getInstance()->end();
    if (!render::end()) return false;
    render::CommandBuffer* drawing = render::CommandPump::instance().fetch();
    if (!drawing) return false;
    drawing->draw();
    render::RenderDevice::device->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

// The back buffer through a system-memory copy; answers that texture.
d3d9::IDirect3DTexture9* readBackBuffer()
{
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    d3d9::IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (!backBuffer) return nullptr;
    d3d9::D3DSURFACE_DESC desc{};
    backBuffer->GetDesc(&desc);
    d3d9::IDirect3DTexture9* copy = nullptr;
    device->CreateTexture(Width, Height, 1, 0, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d3d9::IDirect3DSurface9* level = nullptr;
    if (copy) copy->GetSurfaceLevel(0, &level);
    const bool read = level && d3d9::SUCCEEDED(device->GetRenderTargetData(backBuffer, level));
    if (level) level->Release();
    backBuffer->Release();
    if (!read && copy) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

}  // namespace

const std::vector<std::string>& sceneNames()
{
    static const std::vector<std::string> names = {
        "lit-models",     "humanoid-poses", "primitives",  "water",   "play-frame-000", "play-frame-060",
        "play-frame-130", "particle-burst", "ribbon-trail", "hud-sprites", "strings", "effect-slots",
        "deferred-forward-side-by-side", "deferred-point-lights",
        "shadow-directional", "shadow-point-paraboloid", "shadow-point-cube", "mirror-water", "environment-capture",
        "tonemap-lit", "aa-edge-before", "aa-edge-after", "glare-star-0", "glare-star-1", "glare-star-2",
        "dof-near-focus", "dof-far-focus", "ssao-corner", "ssao-off", "fog", "full-chain", "hud"};
    return names;
}

Renderer::Renderer(const std::string& resourceRoot)
{
    g_root = resourceRoot;
    if (!g_root.empty() && g_root.back() != '/') g_root += '/';
    engineInitParams().renderWindow = 0;
    engineInitParams().backBufferWidth = Width;
    engineInitParams().backBufferHeight = Height;
    if (!render::RenderDevice::create(0, false, true, false, 0, Width, Height)) return;
    g_resources = new system::Resource();
    if (!g_resources->initWithRoot(g_root.c_str())) return;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    render::setEnableDebugPrimitive(1);
    render::setEnableDebugString(1);
    if (!render::initMeshRenderer(engineInitParams()) || !render::initPrimitives()) return;
    render::setFrameDrawHook(render::drawFrame);
    // The effect renderer through the hooks the engine's start-up installs.
    render::effect::installEffectRenderer();
    if (!render::getRendererHooks().initEffectRenderer(engineInitParams())) return;
    auto* font = new system::Font;
    auto* screen = new system::Screen;
    auto* strings = new system::StringRender;
    if (!font->init(nullptr) || !screen->init(nullptr) || !strings->init(nullptr)) return;
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 4 * 1024 * 1024, false)) return;
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    g_camera = new task::Camera();
    g_camera->makeCurrent(0, 0);
    g_content.load();
    g_disc = makeDiscTexture();
    g_white = render::effect::loadTextureFromRoot("system/texture/default_white.dds");
    ready_ = g_disc && g_white && g_content.box && g_content.sphere && g_content.floor && g_content.humanoid &&
             g_content.motions;
}

Renderer::~Renderer()
{
    g_content.release();
    for (module::Texture** texture : {&g_disc, &g_white}) {
        if (*texture) (*texture)->release();
        *texture = nullptr;
    }
    if (g_camera) g_camera->release();
    g_camera = nullptr;
    render::CommandPump& pump = render::CommandPump::instance();
    pump.runFlag.store(0);
    pump.destroyBuffers();
    render::setNoWait(0);
    render::setFrameDrawHook(nullptr);
    delete system::StringRender::getInstance();
    delete system::Screen::getInstance();
    delete system::Font::getInstance();
    filters::shutdown();
    if (const auto term = render::getRendererHooks().termEffectRenderer) term();
    render::termPrimitives();
    render::termMeshRenderer();
    // The frame draws lent and took back the copy targets; render::term would
    // free the pool, which this program's own start-up stands in for.
    render::genericTargetPool.clear();
    if (g_resources) {
        g_resources->term();
        delete g_resources;
        g_resources = nullptr;
    }
    render::RenderDevice::release();
}

bool Renderer::render(const std::string& scene, Image& out)
{
    const auto found = scenes().find(scene);
    if (!ready_ || found == scenes().end()) return false;
    restoreShadowSceneSettings();
    for (int frame = 0; frame < FramesPerScene; ++frame) {
        if (!drawOneFrame(found->second)) return false;
    }
    d3d9::IDirect3DTexture9* copy = readBackBuffer();
    if (!copy) return false;
    d3d9::D3DLOCKED_RECT locked{};
    const bool mapped = d3d9::SUCCEEDED(copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY));
    // Back-buffer formats are X8R8G8B8 or A8R8G8B8: bytes B, G, R, X in memory.
    if (mapped) {
        out.width = Width;
        out.height = Height;
        out.rgba.resize(size_t(Width) * Height * 4);
        for (unsigned y = 0; y < Height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            for (unsigned x = 0; x < Width; ++x) {
                std::uint8_t* pixel = &out.rgba[(size_t(y) * Width + x) * 4];
                pixel[0] = row[x * 4 + 2];
                pixel[1] = row[x * 4 + 1];
                pixel[2] = row[x * 4 + 0];
                pixel[3] = 255;
            }
        }
        copy->UnlockRect(0);
    }
    copy->Release();
    return mapped;
}

bool Renderer::savePng(const std::string& scene, const std::string& path)
{
    Image image;
    if (!render(scene, image)) return false;
    d3d9::IDirect3DTexture9* texture = nullptr;
    render::RenderDevice::device->CreateTexture(Width, Height, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM,
                                                &texture, nullptr);
    if (!texture) return false;
    d3d9::D3DLOCKED_RECT locked{};
    if (d3d9::FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return false;
    }
    for (unsigned y = 0; y < Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        for (unsigned x = 0; x < Width; ++x) {
            const std::uint8_t* pixel = &image.rgba[(size_t(y) * Width + x) * 4];
            row[x * 4 + 0] = pixel[2];
            row[x * 4 + 1] = pixel[1];
            row[x * 4 + 2] = pixel[0];
            row[x * 4 + 3] = 255;
        }
    }
    texture->UnlockRect(0);
    const bool saved = d3d9::SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_PNG, texture, nullptr));
    texture->Release();
    return saved;
}

bool readPng(const std::string& path, Image& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG", 4) != 0) return false;
    auto be32 = [&](size_t at) {
        return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 | std::uint32_t(file[at + 2]) << 8 |
               file[at + 3];
    };
    std::vector<std::uint8_t> zlib;
    for (size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(at);
        if (length > file.size() - at - 12) return false;
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (type == "IHDR" && length >= 13) {
            out.width = be32(at + 8);
            out.height = be32(at + 12);
            if (file[at + 16] != 8 || file[at + 17] != 6) return false;  // 8-bit RGBA only
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    if (out.width == 0 || out.height == 0 || out.width > 4096 || out.height > 4096 || zlib.size() < 2) return false;
    // Stored deflate blocks only: what the layer writes.
    std::vector<std::uint8_t> raw;
    for (size_t at = 2; at + 5 <= zlib.size();) {
        const std::uint8_t header = zlib[at];
        if ((header & 6) != 0) return false;
        const size_t length = zlib[at + 1] | size_t(zlib[at + 2]) << 8;
        at += 5;
        if (length > zlib.size() - at) return false;
        raw.insert(raw.end(), zlib.begin() + at, zlib.begin() + at + length);
        at += length;
        if (header & 1) break;
    }
    const size_t stride = size_t(out.width) * 4 + 1;
    if (raw.size() != stride * out.height) return false;
    out.rgba.resize(size_t(out.width) * out.height * 4);
    for (unsigned y = 0; y < out.height; ++y) {
        if (raw[y * stride] != 0) return false;
        std::memcpy(&out.rgba[size_t(y) * out.width * 4], &raw[y * stride + 1], size_t(out.width) * 4);
    }
    return true;
}

}  // namespace gallery
