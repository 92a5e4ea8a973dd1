// Gallery scenes of deferred shading: one lit scene drawn forward (left) and
// deferred (right) side by side, and many ranged point lights drawn deferred.
#include "deferredScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"
#include "galleryScenes.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderDeferred.h"
#include "qeRenderDevice.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeTaskModel.h"
#include "qeView.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace gallery {

using namespace qe;

namespace {

// The grass box's sway: its top half leans 120 along x.
const render::GrassBlock kGrassSway{{120.0f, 0.0f, 0.0f}, 1.0f, 1.0f, 0.0f, 0, -50.0f, 100.0f};

// The device as the deferred path needs it: shader model 3, four targets and
// the readable depth texture the device made.
render::DeviceCaps deferredCaps()
{
    render::DeviceCaps caps = render::getDeviceCaps();
    caps.pixelShaderMajor = 3;
    caps.simultaneousRenderTargets = 4;
    caps.readableDepth = render::RenderDevice::depthTexture ? 1 : 0;
    caps.readableDepthFormat =
        render::RenderDevice::depthTexture ? u32(render::RenderDevice::depthTexture->getFormat()) : 0;
    return caps;
}

}  // namespace

// Runs the frame draw with deferred shading on; the settings are put back after.
void drawFrameDeferred(render::CommandBuffer* buffer, render::View* view)
{
    const render::DeviceCaps saved = render::getDeviceCaps();
    render::setDeviceCaps(deferredCaps());
    render::setEnableDeferred(1);
    render::drawFrame(buffer, view);
    render::setEnableDeferred(0);
    render::setDeviceCaps(saved);
}

namespace {

bool copyBackBuffer(module::Texture* target)
{
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    d3d9::IDirect3DSurface9* current = nullptr;
    device->GetRenderTarget(0, &current);
    d3d9::IDirect3DSurface9* copy = nullptr;
    if (target) static_cast<d3d9::IDirect3DTexture9*>(target->getTexture())->GetSurfaceLevel(0, &copy);
    const bool copied = current && copy && d3d9::SUCCEEDED(device->StretchRect(current, nullptr, copy, nullptr,
                                                                                d3d9::D3DTEXF_POINT));
    if (copy) copy->Release();
    if (current) current->Release();
    return copied;
}

void placeHalf(module::Texture* source, long left)
{
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    d3d9::IDirect3DSurface9* current = nullptr;
    device->GetRenderTarget(0, &current);
    d3d9::IDirect3DSurface9* surface = nullptr;
    static_cast<d3d9::IDirect3DTexture9*>(source->getTexture())->GetSurfaceLevel(0, &surface);
    const long top = long(Height) / 4;
    const d3d9::RECT half{d3d9::LONG(left), d3d9::LONG(top), d3d9::LONG(left + long(kWidth) / 2),
                          d3d9::LONG(top + long(Height) / 2)};
    if (current && surface) device->StretchRect(surface, nullptr, current, &half, d3d9::D3DTEXF_LINEAR);
    if (surface) surface->Release();
    if (current) current->Release();
}

// The frame drawn twice, forward then deferred, each shrunk to half size:
// forward on the left, deferred on the right.
void drawSideBySide(render::CommandBuffer* buffer, render::View* view)
{
    render::setFrameDrawHook(render::drawFrame);
    module::Texture* forward = render::acquireReservedTarget(d3d9::D3DFMT_A8R8G8B8, kWidth, Height);
    module::Texture* deferred = render::acquireReservedTarget(d3d9::D3DFMT_A8R8G8B8, kWidth, Height);
    if (forward && deferred) {
        render::drawFrame(buffer, view);
        copyBackBuffer(forward);
        drawFrameDeferred(buffer, view);
        copyBackBuffer(deferred);
        render::RenderDevice::device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        placeHalf(forward, 0);
        placeHalf(deferred, long(kWidth) / 2);
    }
    render::returnRenderTarget(deferred);
    render::returnRenderTarget(forward);
}

void drawDeferredOnly(render::CommandBuffer* buffer, render::View* view)
{
    render::setFrameDrawHook(render::drawFrame);
    drawFrameDeferred(buffer, view);
}

class SceneContent {
public:
    SceneContent()
    {
        const std::string root = system::Resource::getInstance()->getRootPath();
        box_ = resource::load<resource::Model>((root + "model/box.mdl").c_str());
        sphere_ = resource::load<resource::Model>((root + "model/sphere.mdl").c_str());
        floor_ = resource::load<resource::Model>((root + "model/stage_floor.mdl").c_str());
    }
    ~SceneContent()
    {
        for (module::Material* material : materials_) material->release();
        for (resource::Model* model : {box_, sphere_, floor_}) {
            if (model) model->release();
        }
    }
    SceneContent(const SceneContent&) = delete;
    SceneContent& operator=(const SceneContent&) = delete;

    void floor() { drawNodesInPlace(floor_); }
    // An opaque shiny instance of the box or the sphere; a grass box leans
    // its top half a displacement over, as wind sways grass.
    void model(bool sphere, const ColorFloat& diffuse, f32 shininess, const math::Vector3& at, f32 scale,
               bool grass = false)
    {
        resource::Model* model = sphere ? sphere_ : box_;
        if (!model || !model->getMaterialCount() || !model->getMeshCount()) return;
        module::Material* material = model->getMaterial(0)->clone();
        material->param.diffuse = diffuse;
        material->param.specular = ColorFloat(0.6f, 0.6f, 0.6f, 1.0f);
        material->param.shininess = shininess;
        if (grass) {
            material->shader.kind = 2;
            std::memcpy(material->shader.params, &kGrassSway, sizeof kGrassSway);
        }
        materials_.push_back(material);
        math::Matrix world;
        d3dx::D3DXMatrixScaling(&world, scale, scale, scale);
        world._41 = at.x;
        world._42 = at.y;
        world._43 = at.z;
        const mathUtil::Sphere bounds(math::Vector3(0.0f, 0.0f, 0.0f), 90.0f);
        const s32 pass = task::Model::selectRenderPass(material->param);
        // A grass request takes the scene's wind as its displacement: the
        // wind blows along the sway's displacement while this one is made.
        system::Shader* shaders = system::Shader::getInstance();
        const math::Vector3 sceneWind = shaders ? shaders->wind : math::Vector3();
        if (grass && shaders) shaders->wind = math::Vector3(kGrassSway.displacement[0], kGrassSway.displacement[1],
                                                             kGrassSway.displacement[2]);
        render::requestMeshInstance(model->getMesh(0), material, &world, nullptr, pass, &bounds, 0);
        if (shaders) shaders->wind = sceneWind;
    }

private:
    resource::Model* box_ = nullptr;
    resource::Model* sphere_ = nullptr;
    resource::Model* floor_ = nullptr;
    std::vector<module::Material*> materials_;
};

// Boxes and spheres of several colours and highlights on the floor, and a
// grass box swaying in the wind.
void drawObjects(SceneContent& content)
{
    content.floor();
    const ColorFloat colours[] = {ColorFloat(0.85f, 0.85f, 0.85f, 1.0f), ColorFloat(0.9f, 0.5f, 0.2f, 1.0f),
                                  ColorFloat(0.3f, 0.6f, 0.9f, 1.0f), ColorFloat(0.5f, 0.85f, 0.4f, 1.0f)};
    for (int i = 0; i < 4; ++i) {
        const f32 x = -180.0f + 120.0f * f32(i);
        content.model(i % 2 == 1, colours[i], 10.0f + 20.0f * f32(i), math::Vector3(x, 50.0f, -60.0f), 1.0f);
        content.model(i % 2 == 0, colours[3 - i], 30.0f, math::Vector3(x + 60.0f, 50.0f, 120.0f), 0.8f);
    }
    content.model(false, ColorFloat(0.4f, 0.8f, 0.3f, 1.0f), 20.0f, math::Vector3(-60.0f, 50.0f, 260.0f), 0.8f, true);
}

}  // namespace

void sceneDeferredSideBySide(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 520.0f, 520.0f), math::Vector3(0.0f, 0.0f, 20.0f));
    SceneContent content;
    drawObjects(content);
    pushSunAndSky(buffer);
    // Two point lights without range: forward and deferred light them alike.
    pushPointLight(buffer, math::Vector3(-150.0f, 90.0f, 120.0f), ColorFloat(1.0f, 0.3f, 0.2f, 1.0f), 0.00008f);
    pushPointLight(buffer, math::Vector3(170.0f, 90.0f, 40.0f), ColorFloat(0.2f, 0.5f, 1.0f, 1.0f), 0.00008f);
    render::setFrameDrawHook(drawSideBySide);
}

void sceneDeferredPointLights(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 520.0f, 520.0f), math::Vector3(0.0f, 0.0f, 20.0f));
    SceneContent content;
    drawObjects(content);
    auto* sky = buffer.construct<render::AmbientLightParam>();
    sky->colour = ColorFloat(0.08f, 0.08f, 0.1f, 1.0f);
    buffer.pushAmbientLight(sky);
    // Sixteen ranged lights in a ring (sphere volumes) and one without range
    // (the whole-screen rectangle).
    for (int i = 0; i < 16; ++i) {
        const f32 angle = f32(i) * 6.2831853f / 16.0f;
        const ColorFloat colour(0.75f + 0.75f * std::cos(angle), 0.75f + 0.75f * std::cos(angle + 2.1f),
                                0.75f + 0.75f * std::cos(angle + 4.2f), 1.0f);
        render::LightParam* light = pushPointLight(
            buffer, math::Vector3(260.0f * std::cos(angle), 40.0f, 260.0f * std::sin(angle) + 30.0f), colour, 0.0008f);
        light->hasRange = 1;
        light->range = 150.0f;
    }
    pushPointLight(buffer, math::Vector3(0.0f, 300.0f, 0.0f), ColorFloat(0.25f, 0.25f, 0.25f, 1.0f), 0.0000005f);
    render::setFrameDrawHook(drawDeferredOnly);
}

}  // namespace gallery
