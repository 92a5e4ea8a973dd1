// The gallery's post-filter scenes. The frame's depth copy and the ambient
// occlusion step belong to the deferred pass, which the gallery's forward
// frames do not have: these scenes copy the readable depth buffer into the
// depth copy and compute the occlusion just before the requested filters.
#include "postScenes.h"

#include "filterScenes.h"
#include "galleryLights.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeEngine.h"
#include "qeFilterKinds.h"
#include "qeFilterSystem.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderParts.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeTaskModel.h"
#include "qeView.h"

#include <algorithm>
#include <vector>

namespace gallery::post {

using namespace qe;
using render::post::FilterState;

namespace {

// --- the filter system and the frame's depth ---------------------------------------

bool g_depthFrame = false;

// Before the first requested filters of a depth scene: the depth copy from
// the readable depth buffer, then the occlusion from it.
void copyDepthBeforeFilters(s32 stage, render::View* view)
{
    system::Filter* filters = system::Filter::getInstance();
    if (g_depthFrame && stage == 2 && filters && filters->isBegun() && view) {
        module::Texture* depth = render::getCopyDepthBuffer();
        if (depth && render::RenderDevice::depthTexture) {
            d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
            render::TargetBinding target;
            render::TargetBinding::bindTexture(depth, target, 0, false, true);
            d3d9::IDirect3DSurface9* depthStencil = nullptr;
            device->GetDepthStencilSurface(&depthStencil);
            device->SetDepthStencilSurface(nullptr);
            FilterState states;
            states.save();
            filters->getShaderSystem()->copySimple(depth, render::RenderDevice::depthTexture, 2);
            states.restore();
            device->SetDepthStencilSurface(depthStencil);
            if (depthStencil) depthStencil->Release();
            render::TargetBinding::restore(target);
            filters->computeAmbientOcclusion(nullptr, view, depth);
        }
    }
    if (stage == 6) g_depthFrame = false;
}

// The engine's filter piece with the depth step in front of its stages.
class FiltersWithDepth : public render::FilterRenderer {
public:
    explicit FiltersWithDepth(render::FilterRenderer& filters) : filters_(filters) {}
    b32 start(const EngineInitParams& params) override { return filters_.start(params); }
    void end() override { filters_.end(); }
    void beginFrame(render::CommandBuffer* buffer) override { filters_.beginFrame(buffer); }
    void runStage(render::CommandBuffer* buffer, s32 stage, render::View* view) override
    {
        copyDepthBeforeFilters(stage, view);
        filters_.runStage(buffer, stage, view);
    }
    void applyToneMap() override { filters_.applyToneMap(); }
    void applyAntiAliasing() override { filters_.applyAntiAliasing(); }
    void endFrame() override { filters_.endFrame(); }
    bool isChainActive() override { return filters_.isChainActive(); }
    module::Texture* applyAmbientOcclusion(module::Texture* normal, render::View* view,
                                           module::Texture* depth) override
    {
        return filters_.applyAmbientOcclusion(normal, view, depth);
    }
    bool gaussBlur(module::Texture* source, module::Texture* destination, f32 dispersion) override
    {
        return filters_.gaussBlur(source, destination, dispersion);
    }

private:
    render::FilterRenderer& filters_;
};

// The filter system with every filter kind, its stages through the depth step.
system::Filter* filtersWithKinds()
{
    render::post::installFilterKinds();
    system::Filter* filters = system::Filter::getInstance();
    if (!filters) {
        // Started through the gallery's filter scenes, which end it with the renderer.
        filters::useToneMap({});
        filters = system::Filter::getInstance();
    }
    if (filters && !filters->getGlareShader()) filters->init(&engineInitParams());
    render::FrameRenderers renderers = render::frameRenderers();
    if (!dynamic_cast<FiltersWithDepth*>(renderers.filters) && renderers.filters) {
        static FiltersWithDepth withDepth(*renderers.filters);
        renderers.filters = &withDepth;
        render::setFrameRenderers(renderers);
    }
    if (filters) {
        filters->setToneMapEnabled(0);
        filters->setSSAOAllowed(0);
        filters->setSMAAEnable(0);
    }
    return filters;
}

// --- content -------------------------------------------------------------------------

// The scene's models, loaded per frame: the frame's tags hold what they draw.
struct Models {
    resource::Model* box = nullptr;
    resource::Model* sphere = nullptr;
    std::vector<module::Material*> materials;

    Models()
    {
        const std::string root = system::Resource::getInstance()->getRootPath();
        box = resource::load<resource::Model>((root + "model/box.mdl").c_str());
        sphere = resource::load<resource::Model>((root + "model/sphere.mdl").c_str());
    }
    ~Models()
    {
        for (module::Material* material : materials) material->release();
        if (box) box->release();
        if (sphere) sphere->release();
    }
    // A copy of the model's material with this colour and glow.
    module::Material* material(resource::Model* model, const ColorFloat& diffuse, const ColorFloat& emissive)
    {
        if (!model || !model->getMaterialCount()) return nullptr;
        module::Material* made = model->getMaterial(0)->clone();
        made->param.diffuse = diffuse;
        made->param.emissive = emissive;
        materials.push_back(made);
        return made;
    }
    // The model's first mesh scaled per axis, turned about z, at a place.
    static void draw(resource::Model* model, module::Material* material, const math::Vector3& at,
                     const math::Vector3& scale, f32 turn = 0.0f)
    {
        if (!model || !material || !model->getMeshCount()) return;
        math::Matrix scaling, rotation, world;
        d3dx::D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
        d3dx::D3DXMatrixRotationZ(&rotation, turn);
        world = scaling * rotation;
        world._41 = at.x;
        world._42 = at.y;
        world._43 = at.z;
        const f32 radius = 60.0f * std::max({scale.x, scale.y, scale.z});
        const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), radius);
        render::requestMeshInstance(model->getMesh(0), material, &world, nullptr,
                                    task::Model::selectRenderPass(material->param), &sphere, 0);
    }
};

void lookFrom(const math::Vector3& eye, const math::Vector3& target, f32 nearZ = 25.0f, f32 farZ = 50000.0f)
{
    task::Camera* camera = render::getCurrentCamera();
    if (!camera) return;
    camera->nearZ = nearZ;
    camera->farZ = farZ;
    gallery::lookFrom(eye, target);
}

// A paler sun and a brighter sky than the other scenes: the filters show more.
void pushLights(render::CommandBuffer& buffer)
{
    pushSunAndSky(buffer, {ColorFloat(0.9f, 0.88f, 0.8f, 1.0f), math::Vector3(-0.5f, -1.0f, -0.35f),
                           ColorFloat(0.35f, 0.36f, 0.4f, 1.0f), ColorFloat(0.2f, 0.18f, 0.16f, 1.0f)});
}

const ColorFloat kNoGlow{0.0f, 0.0f, 0.0f, 0.0f};

// A floor slab and a back wall meeting in a corner, boxes along the floor.
void drawRoom(Models& models, bool boxes)
{
    module::Material* grey = models.material(models.box, ColorFloat(0.8f, 0.8f, 0.8f, 1.0f), kNoGlow);
    Models::draw(models.box, grey, {0.0f, -10.0f, 0.0f}, {12.0f, 0.2f, 12.0f});
    Models::draw(models.box, grey, {0.0f, 300.0f, -300.0f}, {12.0f, 6.0f, 0.2f});
    if (!boxes) return;
    module::Material* warm = models.material(models.box, ColorFloat(0.9f, 0.6f, 0.4f, 1.0f), kNoGlow);
    Models::draw(models.box, warm, {-160.0f, 50.0f, -240.0f}, {1.0f, 1.0f, 1.0f});
    Models::draw(models.box, warm, {150.0f, 50.0f, -230.0f}, {1.0f, 1.0f, 1.0f});
    Models::draw(models.box, warm, {0.0f, 50.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
}

// A small sphere glowing far above white: what the glare spills from.
void drawLamp(Models& models)
{
    module::Material* lamp = models.material(models.sphere, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f),
                                             ColorFloat(6.0f, 5.0f, 3.5f, 1.0f));
    Models::draw(models.sphere, lamp, {0.0f, 90.0f, 0.0f}, {0.35f, 0.35f, 0.35f});
}

// The ambient-occlusion block published as the game's task does, and its request.
void requestRoomOcclusion(system::Filter* filters, bool enabled, u32 reductionLevel)
{
    render::post::ParamSSAO ssao;
    ssao.enable = enabled ? 1 : 0;
    ssao.reductionLevel = reductionLevel;
    ssao.detectDistanceMin = 1.0f;
    ssao.detectDistanceMax = 200.0f;
    ssao.filterStrength = 0.8f;
    ssao.blurStrength = 4.0f;
    filters->setSSAOAllowed(1);
    filters->publishSSAO(ssao);
    render::post::requestSSAO(ssao);
}

}  // namespace

void sceneAntiAliasEdge(render::CommandBuffer& buffer, bool antiAliased)
{
    system::Filter* filters = filtersWithKinds();
    lookFrom({0.0f, 0.0f, 900.0f}, {0.0f, 0.0f, 0.0f});
    Models models;
    // A white slab turned a little off the axes: long, shallow stairs on its edges.
    module::Material* white = models.material(models.box, ColorFloat(0.0f, 0.0f, 0.0f, 1.0f),
                                              ColorFloat(1.0f, 1.0f, 1.0f, 1.0f));
    Models::draw(models.box, white, {0.0f, 0.0f, 0.0f}, {4.0f, 2.5f, 0.2f}, 0.15f);
    pushLights(buffer);
    if (filters && antiAliased) {
        filters->setSMAAEnable(1);
        filters->setSMAAEdgeMode(0);
        filters->setSMAAThreshold(0.1f);
    }
}

void sceneGlare(render::CommandBuffer& buffer, int star)
{
    system::Filter* filters = filtersWithKinds();
    render::setEnableHDR(1);
    lookFrom({0.0f, 120.0f, 700.0f}, {0.0f, 60.0f, 0.0f});
    Models models;
    drawRoom(models, false);
    drawLamp(models);
    pushLights(buffer);
    if (!filters) return;
    // The record as the game's glare task shapes it for render.ini "Star":
    // 0 no streaks; 1 and 2 streak buffers reduced by at least 2 and 1.
    render::post::ParamGlare glare;
    glare.crossLevel = 0;
    glare.crossLines = 4;
    glare.crossAngle = 15.0f;
    glare.crossStretchCount = 3;
    if (star <= 0) glare.crossEnable = 0;
    else glare.crossLevel = std::max<u32>(glare.crossLevel, star == 1 ? 2u : 1u);
    render::post::requestGlare(glare);
}

void sceneDepthOfField(render::CommandBuffer& buffer, bool farFocus)
{
    system::Filter* filters = filtersWithKinds();
    g_depthFrame = true;
    lookFrom({0.0f, 160.0f, 600.0f}, {0.0f, 40.0f, -600.0f}, 50.0f, 5000.0f);
    Models models;
    module::Material* colours[3] = {
        models.material(models.box, ColorFloat(0.9f, 0.3f, 0.25f, 1.0f), kNoGlow),
        models.material(models.box, ColorFloat(0.3f, 0.8f, 0.35f, 1.0f), kNoGlow),
        models.material(models.box, ColorFloat(0.3f, 0.4f, 0.95f, 1.0f), kNoGlow),
    };
    module::Material* grey = models.material(models.box, ColorFloat(0.7f, 0.7f, 0.7f, 1.0f), kNoGlow);
    Models::draw(models.box, grey, {0.0f, -10.0f, -900.0f}, {14.0f, 0.2f, 22.0f});
    for (int i = 0; i < 6; ++i) {
        const f32 z = 300.0f - 380.0f * f32(i);
        Models::draw(models.box, colours[i % 3], {-200.0f + 80.0f * f32(i), 60.0f, z}, {1.2f, 1.2f, 1.2f});
    }
    pushLights(buffer);
    if (!filters) return;
    render::post::ParamDOF dof;
    dof.autoFocus = 0;
    dof.focusDistance = farFocus ? 2100.0f : 380.0f;
    dof.frontBlurStart = 100.0f;
    dof.backBlurStart = 150.0f;
    dof.backBlurMax = 900.0f;
    dof.backBlurStrength = 1.0f;
    render::post::requestDOF(render::post::kKeyDOFAfterGlare, dof);
}

void sceneAmbientOcclusion(render::CommandBuffer& buffer, int ssaoSetting)
{
    system::Filter* filters = filtersWithKinds();
    g_depthFrame = true;
    lookFrom({220.0f, 260.0f, 560.0f}, {0.0f, 60.0f, -150.0f}, 50.0f, 5000.0f);
    Models models;
    drawRoom(models, true);
    pushLights(buffer);
    if (!filters) return;
    // The block as the game's ambient-occlusion task publishes it for
    // render.ini "SSAO": 0 switches it off although the filter is requested.
    requestRoomOcclusion(filters, ssaoSetting > 0, ssaoSetting >= 2 ? 1u : 2u);
}

void sceneFog(render::CommandBuffer& buffer)
{
    system::Filter* filters = filtersWithKinds();
    g_depthFrame = true;
    lookFrom({0.0f, 200.0f, 700.0f}, {0.0f, 60.0f, -800.0f}, 50.0f, 6000.0f);
    Models models;
    module::Material* grey = models.material(models.box, ColorFloat(0.75f, 0.75f, 0.75f, 1.0f), kNoGlow);
    module::Material* warm = models.material(models.box, ColorFloat(0.9f, 0.55f, 0.35f, 1.0f), kNoGlow);
    Models::draw(models.box, grey, {0.0f, -10.0f, -1200.0f}, {20.0f, 0.2f, 30.0f});
    for (int i = 0; i < 6; ++i) {
        for (int side = -1; side <= 1; side += 2) {
            Models::draw(models.box, warm, {side * 260.0f, 120.0f, 300.0f - 500.0f * f32(i)}, {1.0f, 2.4f, 1.0f});
        }
    }
    pushLights(buffer);
    if (!filters) return;
    render::post::ParamHeightFog height;
    height.fogColor = ColorFloat(0.55f, 0.6f, 0.7f, 1.0f);
    height.baseY = 90.0f;
    height.densityWidthY = 200.0f;
    height.maxDensity = 0.7f;
    render::post::requestHeightFog(height);
    render::post::ParamDepthFog depth;
    depth.fogColor = math::Vector3(0.8f, 0.82f, 0.88f);
    depth.density = 0.9f;
    depth.fogStart = 600.0f;
    depth.fogWidth = 2200.0f;
    render::post::requestDepthFog(depth);
}

// The whole chain on the lit room with a glowing lamp: ambient occlusion and
// both fogs, depth of field before the glare, the tone map, anti-aliasing.
void sceneFullChain(render::CommandBuffer& buffer)
{
    system::Filter* filters = filtersWithKinds();
    g_depthFrame = true;
    render::setEnableHDR(1);
    lookFrom({220.0f, 260.0f, 560.0f}, {0.0f, 60.0f, -150.0f}, 50.0f, 5000.0f);
    Models models;
    drawRoom(models, true);
    drawLamp(models);
    pushLights(buffer);
    if (!filters) return;
    requestRoomOcclusion(filters, true, 1);
    render::post::ParamHeightFog height;
    height.fogColor = ColorFloat(0.55f, 0.6f, 0.7f, 1.0f);
    height.baseY = 40.0f;
    height.densityWidthY = 120.0f;
    height.maxDensity = 0.35f;
    render::post::requestHeightFog(height);
    render::post::ParamDepthFog depth;
    depth.fogColor = math::Vector3(0.8f, 0.82f, 0.88f);
    depth.density = 0.5f;
    depth.fogStart = 700.0f;
    depth.fogWidth = 2000.0f;
    render::post::requestDepthFog(depth);
    render::post::ParamDOF dof;
    dof.autoFocus = 0;
    dof.focusDistance = 600.0f;
    dof.frontBlurStart = 100.0f;
    dof.backBlurStart = 150.0f;
    dof.backBlurMax = 900.0f;
    dof.backBlurStrength = 1.0f;
    render::post::requestDOF(render::post::kKeyDOFBeforeGlare, dof);
    render::post::ParamGlare glare;
    glare.crossLines = 4;
    glare.crossAngle = 15.0f;
    glare.crossStretchCount = 3;
    render::post::requestGlare(glare);
    filters->publishToneMap(render::post::ParamTonemap{}, 1);
    filters->requestAdaptationReset();
    filters->setSMAAEnable(1);
    filters->setSMAAEdgeMode(0);
    filters->setSMAAThreshold(0.1f);
}

}  // namespace gallery::post
