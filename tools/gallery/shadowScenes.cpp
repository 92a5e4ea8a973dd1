// The gallery's shadow and capture scenes: a directional shadow across the
// floor, the maps of a point light (paraboloid pair, cube), a mirror
// reflection on water and an environment-map capture shown on a sphere.
#include "shadowScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"
#include "galleryScenes.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShader.h"
#include "qeTaskModel.h"
#include "qeView.h"

#include <cstring>
#include <string>

namespace gallery {

using namespace qe;

namespace {

// The settings as they were before the first scene here changed them.
struct SavedSettings {
    bool saved = false;
    render::DeviceCaps caps;
    b32 shadow = 0;
};
SavedSettings g_saved;

void saveSettings()
{
    if (g_saved.saved) return;
    g_saved.caps = render::getDeviceCaps();
    g_saved.shadow = render::isEnableShadow();
    g_saved.saved = true;
}

// Point shadows need the deferred conditions: shader model 3, four targets
// and the readable depth texture the device made, with both switches on. The
// deferred light pass is what reads the point-light maps.
void enablePointShadows()
{
    saveSettings();
    module::Texture* depth = render::RenderDevice::depthTexture;
    render::setDeviceCaps({3, 4, depth ? 1 : 0, depth ? u32(depth->getFormat()) : 0u});
    render::setEnableDeferred(1);
    render::setEnableShadowPoint(1);
}

resource::Model* loadModel(const char* name)
{
    const system::Resource* resources = system::Resource::getInstance();
    const std::string root = resources ? resources->getRootPath() : std::string("./resource/");
    return resource::load<resource::Model>((root + name).c_str());
}

// The scene's models, loaded for one recording (the requests hold what they draw).
struct Models {
    resource::Model* box = loadModel("model/box.mdl");
    resource::Model* sphere = loadModel("model/sphere.mdl");
    resource::Model* floor = loadModel("model/stage_floor.mdl");

    Models() = default;
    Models(const Models&) = delete;
    Models& operator=(const Models&) = delete;
    ~Models()
    {
        for (resource::Model* model : {box, sphere, floor}) {
            if (model) model->release();
        }
    }
    bool ready() const { return box && sphere && floor; }
};

math::Matrix placed(const math::Vector3& at, f32 scale = 1.0f)
{
    math::Matrix m;
    d3dx::D3DXMatrixScaling(&m, scale, scale, scale);
    m._41 = at.x;
    m._42 = at.y;
    m._43 = at.z;
    return m;
}

render::TagMesh* drawModel(resource::Model* model, module::Material* material, const math::Matrix& world,
                           f32 radius)
{
    if (!model || !model->getMeshCount() || !material) return nullptr;
    const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), radius);
    const s32 pass = task::Model::selectRenderPass(material->param);
    return render::requestMeshInstance(model->getMesh(0), material, &world, nullptr, pass, &sphere, 0);
}

// A coloured copy of the model's first material, owned by the caller.
module::Material* tinted(resource::Model* model, const ColorFloat& diffuse)
{
    if (!model->getMaterialCount()) return nullptr;
    module::Material* material = model->getMaterial(0)->clone();
    material->param.diffuse = diffuse;
    return material;
}

// Boxes and balls standing on the floor, in four colours.
void drawCasters(const Models& models)
{
    const struct {
        resource::Model* model;
        math::Vector3 at;
        ColorFloat colour;
    } casters[] = {
        {models.box, {-170.0f, 50.0f, -60.0f}, {0.85f, 0.35f, 0.30f, 1.0f}},
        {models.sphere, {0.0f, 60.0f, 40.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {models.box, {160.0f, 50.0f, -120.0f}, {0.35f, 0.55f, 0.90f, 1.0f}},
        {models.box, {60.0f, 130.0f, 160.0f}, {0.40f, 0.80f, 0.40f, 1.0f}},
    };
    for (const auto& c : casters) {
        module::Material* material = tinted(c.model, c.colour);
        drawModel(c.model, material, placed(c.at, c.model == models.box && c.at.y > 100.0f ? 0.5f : 1.0f), 90.0f);
        if (material) material->release();
    }
}

// The warm sun from the other side, dimmed by strength, over the usual sky.
render::DirLightParam* pushSun(render::CommandBuffer& buffer, bool shadow, f32 strength = 1.0f)
{
    SunAndSky setup = warmDay();
    setup.sun = ColorFloat(1.0f * strength, 0.95f * strength, 0.85f * strength, 1.0f);
    setup.direction = math::Vector3(-0.5f, -1.0f, -0.35f);
    render::DirLightParam* sun = pushSunAndSky(buffer, setup);
    sun->shadow = shadow ? 1 : 0;
    return sun;
}

void pushShadowedPointLight(render::CommandBuffer& buffer, const math::Vector3& position, bool cube)
{
    render::LightParam* light = pushPointLight(buffer, position, ColorFloat(1.0f, 0.8f, 0.5f, 1.0f), 0.00005f);
    light->shadow = 1;
    light->cubeShadow = cube ? 1 : 0;
}

// Gives the tag a texture of its own in one slot (the tag holds a reference).
void setTagTexture(render::TagMesh* tag, u32 slot, module::Texture* texture)
{
    if (!tag || !texture) return;
    if (tag->textures[slot]) tag->textures[slot]->release();
    texture->addRef();
    tag->textures[slot] = texture;
}

// A sphere that mirrors its environment cube, nearly without colour of its own.
render::TagMesh* drawMirrorBall(const Models& models, const math::Vector3& at, module::Texture* cube)
{
    module::Material* chrome = tinted(models.sphere, ColorFloat(0.15f, 0.15f, 0.15f, 1.0f));
    if (!chrome) return nullptr;
    chrome->param.reflectionBase = 0.85f;
    chrome->param.reflectionScale = 0.15f;
    chrome->param.environmentColour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    render::TagMesh* tag = drawModel(models.sphere, chrome, placed(at, 1.2f), 70.0f);
    setTagTexture(tag, render::TagMesh::TextureCount - 1, cube);
    chrome->release();
    return tag;
}

}  // namespace

void restoreShadowSceneSettings()
{
    if (!g_saved.saved) return;
    render::setDeviceCaps(g_saved.caps);
    render::setEnableShadow(g_saved.shadow);
    // The gallery's start-up leaves both off.
    render::setEnableShadowPoint(0);
    render::setEnableDeferred(0);
    g_saved.saved = false;
}

// Boxes and a ball on the floor under a low sun: their shadows fall across
// the floor and onto each other.
void sceneShadowDirectional(render::CommandBuffer& buffer)
{
    saveSettings();
    render::setEnableShadow(1);
    lookFrom(math::Vector3(0.0f, 320.0f, 620.0f), math::Vector3(0.0f, 20.0f, 0.0f));
    const Models models;
    if (!models.ready()) return;
    drawNodesInPlace(models.floor);
    drawCasters(models);
    pushSun(buffer, true);
}

// A point light among the casters with a dual-paraboloid shadow, lit by the
// deferred light pass: the casters throw shadows away from the light.
void sceneShadowPointParaboloid(render::CommandBuffer& buffer)
{
    enablePointShadows();
    lookFrom(math::Vector3(0.0f, 320.0f, 620.0f), math::Vector3(0.0f, 20.0f, 0.0f));
    const Models models;
    if (!models.ready()) return;
    drawNodesInPlace(models.floor);
    drawCasters(models);
    pushSun(buffer, false, 0.25f);
    pushShadowedPointLight(buffer, math::Vector3(0.0f, 120.0f, -40.0f), false);
}

// The same point light with a cube shadow.
void sceneShadowPointCube(render::CommandBuffer& buffer)
{
    enablePointShadows();
    lookFrom(math::Vector3(0.0f, 320.0f, 620.0f), math::Vector3(0.0f, 20.0f, 0.0f));
    const Models models;
    if (!models.ready()) return;
    drawNodesInPlace(models.floor);
    drawCasters(models);
    pushSun(buffer, false, 0.25f);
    pushShadowedPointLight(buffer, math::Vector3(0.0f, 120.0f, -40.0f), true);
}

// Coloured casters over a water surface that mirrors them through a
// reflection capture of the surface's plane.
void sceneMirrorWater(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 180.0f, 520.0f), math::Vector3(0.0f, 40.0f, 0.0f));
    const Models models;
    if (!models.ready()) return;
    drawCasters(models);
    module::Texture* reflection =
        module::Texture::create(kWidth, Height, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    module::Material* water = tinted(models.box, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f));
    if (reflection && water) {
        const d3dx::D3DXPLANE plane(0.0f, 1.0f, 0.0f, -10.0f);
        render::requestRenderToTexture(reflection, &plane);
        water->shader.kind = 1;
        render::ParamWaterRecord p{};
        p.etaRatio = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        p.refractPower = 0.0f;
        p.fresnelBias = 0.55f;
        p.fresnelScale = 0.45f;
        p.fresnelPower = 4.0f;
        p.colorWater = ColorFloat(0.05f, 0.25f, 0.35f, 0.6f);
        p.colorRange = 1.0f;
        p.reflectionPower = 1.0f;
        p.envRefWeight = 0.0f;
        std::memcpy(water->shader.params, &p, sizeof p);
        water->param.passOverride = 1;
        water->param.pass = 4;
        math::Matrix surface;
        d3dx::D3DXMatrixScaling(&surface, 8.0f, 0.02f, 6.0f);
        surface._42 = 10.0f;
        setTagTexture(drawModel(models.box, water, surface, 600.0f), 8, reflection);
    }
    if (water) water->release();
    if (reflection) reflection->release();
    pushSun(buffer, false);
}

// A chrome ball on the floor among the casters, showing the environment map
// captured from its centre in the same frame.
void sceneEnvironmentCapture(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 260.0f, 560.0f), math::Vector3(0.0f, 60.0f, 0.0f));
    const Models models;
    if (!models.ready()) return;
    drawNodesInPlace(models.floor);
    drawCasters(models);
    module::Texture* cube = module::Texture::createCube(128, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    if (cube) {
        const math::Vector3 centre(0.0f, 70.0f, 200.0f);
        render::requestRenderToCube(cube, &centre, 5.0f, 5000.0f);
        drawMirrorBall(models, centre, cube);
        cube->release();
    }
    pushSun(buffer, false);
}

}  // namespace gallery
