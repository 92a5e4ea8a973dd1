// The gallery's scenes, drawn by the engine's frame draw on one thread: the
// main thread records a frame, then takes it as the render thread would.
#include "galleryScenes.h"

#include "bossScenesGaldor.h"
#include "bossScenes.h"
#include "bossScenesTarren.h"
#include "bossVobbiScene.h"
#include "deferredScenes.h"
#include "effectScenes.h"
#include "filterScenes.h"
#include "fxScenes.h"
#include "tavilaScenes.h"
#include "osselScenes.h"
#include "merrowScenes.h"
#include "pirraScenes.h"
#include "galleryContent.h"
#include "hudScenes.h"
#include "modelScenes.h"
#include "playScenes.h"
#include "postScenes.h"
#include "reflectionScenes.h"
#include "rukScenes.h"
#include "screenScenes.h"

#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEffect.h"
#include "qeEffectRender.h"
#include "qeEngine.h"
#include "qeEngineSystems.h"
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
#include "qeRenderParts.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTaskModel.h"
#include "shadowScenes.h"
#include "stageScenes.h"
#include "zakoScenes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

namespace gallery {

using namespace qe;

namespace {

// Each scene is recorded and drawn this many times in a row, and only the back buffer after the
// last of them is read.
constexpr int kFramesPerScene = 3;

// Made by Renderer's constructor and freed and nulled by its destructor; both stay null when the
// constructor returns before reaching them, which is why the destructor tests them.
system::Resource* g_resources = nullptr;
task::Camera* g_camera = nullptr;

// Maps each scene name to what records it into the frame's command buffer, sorted by name; it is
// built once, on the first call, and every name sceneNames lists has an entry. The lambdas fix an
// argument, so "play-frame-060" records scenePlayFrame(buffer, 60), and "tonemap-lit" turns the
// tone map on before recording the lit models.
const std::map<std::string, std::function<void(render::CommandBuffer&)>>& scenes()
{
    static const std::map<std::string, std::function<void(render::CommandBuffer&)>> table = {
        {"lit-models", sceneLitModels},
        {"humanoid-poses", sceneHumanoid},
        {"small-enemies", sceneSmallEnemies},
        {"boss-galdor", sceneBossGaldor},
        {"boss-ruk", sceneBossRuk},
        {"boss-gama", sceneBossGama},
        {"boss-vobbi", sceneBossVobbi},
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
        {"fx-locator", sceneFxLocator},
        {"fx-finish", sceneFxFinish},
        {"fx-texanim", sceneFxTexAnim},
        {"fx-blade-trail", sceneFxBladeTrail},
        {"attacks", sceneAttacks},
        {"player-combo", scenePlayerCombo},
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
        {"hud-play", sceneHudPlay},
        {"reflection", sceneReflection},
        {"stage-demo", sceneStageDemo},
        {"stage-envmap-on", [](render::CommandBuffer& b) { sceneStageEnvironmentMap(b, true); }},
        {"stage-envmap-off", [](render::CommandBuffer& b) { sceneStageEnvironmentMap(b, false); }},
        {"grass-wind", [](render::CommandBuffer& b) { sceneGrassWind(b, true); }},
        {"grass-still", [](render::CommandBuffer& b) { sceneGrassWind(b, false); }},
        {"play-billboard", scenePlayBillboard},
        {"play-emitter", scenePlayEmitter},
        {"play-trail-locator", scenePlayTrailLocator},
        {"play-trail-particle", scenePlayTrailParticle},
        {"play-ring", scenePlayRing},
        {"play-sprite2d", scenePlaySprite2D},
        {"boss-tavila", sceneBossTavila},
        {"boss-pirra", sceneBossPirra},
        {"boss-tarren", sceneBossTarren},
        {"boss-ossel", sceneBossOssel},

        {"boss-merrow", sceneBossMerrow},
    };
    return table;
}

// Records one frame and draws it on this thread: render::begin opens the frame, the scene records
// into the current command buffer between the screen's begin and end, render::end closes it, and
// the pump hands back a recorded buffer as it would to a render thread, which is drawn and
// presented. Any failed step answers false and skips the rest.
bool drawOneFrame(const std::function<void(render::CommandBuffer&)>& scene)
{
    if (!render::begin()) return false;
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    system::Screen::getInstance()->begin();
    // The reset comes before the scene, so a scene's own filter calls, such as the tone map that
    // "tonemap-lit" asks for, are made after it.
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
    // GetRenderTargetData copies only into a system-memory surface of matching size and format, so
    // the copy is made in D3DPOOL_SYSTEMMEM with the back buffer's own format and the kWidth by
    // Height size the device was created with.
    device->CreateTexture(kWidth, Height, 1, 0, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d3d9::IDirect3DSurface9* level = nullptr;
    if (copy) copy->GetSurfaceLevel(0, &level);
    // read is false when the texture or its level could not be made or the copy failed. The level
    // and back-buffer references are dropped either way and, on failure, the copy too, so the
    // caller gets only a filled texture, which it must Release.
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

// The gallery order, kept apart from the scene table, which is sorted by name; main draws these
// when the command line names no scene.
const std::vector<std::string>& sceneNames()
{
    static const std::vector<std::string> names = {
        "lit-models",     "humanoid-poses", "primitives",  "water",   "play-frame-000", "play-frame-060",
        "play-frame-130", "particle-burst", "ribbon-trail", "hud-sprites", "strings", "effect-slots",
        "deferred-forward-side-by-side", "deferred-point-lights",
        "shadow-directional", "shadow-point-paraboloid", "shadow-point-cube", "mirror-water", "environment-capture",
        "tonemap-lit", "aa-edge-before", "aa-edge-after", "glare-star-0", "glare-star-1", "glare-star-2",
        "dof-near-focus", "dof-far-focus", "ssao-corner", "ssao-off", "fog", "full-chain", "hud", "hud-play",
        "reflection", "stage-demo", "stage-envmap-on", "stage-envmap-off", "grass-wind", "grass-still",
        "fx-locator", "fx-finish", "fx-texanim", "fx-blade-trail", "player-combo",
        "play-billboard", "play-emitter", "play-trail-locator", "play-trail-particle", "play-ring", "play-sprite2d",
        "small-enemies", "attacks", "boss-tavila", "boss-tarren", "boss-galdor", "boss-ruk", "boss-gama", "boss-vobbi",
        "boss-ossel", "boss-merrow", "boss-pirra"};
    return names;
}

// A failed step returns at once and leaves ready_ false, so render then refuses every scene;
// ready_ is set only by loadContent, once the device, resources, frame renderers, font, screen,
// string renderer, command pump and camera have all started.
Renderer::Renderer(const std::string& resourceRoot)
{
    std::string root = resourceRoot;
    // A slash is added when missing, so "res" and "res/" give the same root; an empty root stays
    // empty.
    if (!root.empty() && root.back() != '/') root += '/';
    // The init parameters are filled before the device is made, and the same parameters are handed
    // to the mesh and effect renderers' start below.
    engineInitParams().renderWindow = 0;
    engineInitParams().backBufferWidth = kWidth;
    engineInitParams().backBufferHeight = Height;
    if (!render::RenderDevice::create(0, false, true, false, 0, kWidth, Height)) return;
    g_resources = new system::Resource();
    if (!g_resources->initWithRoot(root.c_str())) return;
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    render::setEnableHWInstancing(true);
    render::setEnableDebugPrimitive(1);
    render::setEnableDebugString(1);
    // The engine's frame renderers; the meshes and effects started as the
    // renderer's start does, the filters only by the scenes that use them.
    engine::installFrameRenderers();
    const render::FrameRenderers& parts = render::frameRenderers();
    if (!parts.meshes->start(engineInitParams()) || !parts.effects->start(engineInitParams())) return;
    // Not kept here: the destructor reaches each of these through its getInstance and deletes it.
    auto* font = new system::Font;
    auto* screen = new system::Screen;
    auto* strings = new system::StringRender;
    if (!font->init(nullptr) || !screen->init(nullptr) || !strings->init(nullptr)) return;
    render::CommandPump& pump = render::CommandPump::instance();
    if (!pump.init(2, 4 * 1024 * 1024, false)) return;
    // The run flag set here is cleared first in the destructor, before the pump's buffers are
    // destroyed.
    pump.runFlag.store(1);
    pump.waitForNewer.store(0);
    render::setNoWait(1);
    g_camera = new task::Camera();
    // Made current so that lookFrom and the scenes reach it through render::getCurrentCamera.
    g_camera->makeCurrent(0, 0);
    ready_ = loadContent(root);
}

// Also runs after a constructor that returned early, since the object was still constructed; the
// null tests on g_camera and g_resources cover that case. The device is released last, after the
// other parts torn down here.
Renderer::~Renderer()
{
    releaseContent();
    if (g_camera) g_camera->release();
    g_camera = nullptr;
    render::CommandPump& pump = render::CommandPump::instance();
    pump.runFlag.store(0);
    pump.destroyBuffers();
    render::setNoWait(0);
    render::setFrameDrawHook(nullptr);
    // The font, screen and string renderer made with new in the constructor are found again
    // through their instances and deleted.
    delete system::StringRender::getInstance();
    delete system::Screen::getInstance();
    delete system::Font::getInstance();
    filters::shutdown();
    const render::FrameRenderers& parts = render::frameRenderers();
    parts.effects->end();
    parts.meshes->end();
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
    // Only a known scene on a ready renderer is drawn; a failed frame ends the call before the
    // back buffer is read.
    if (!ready_ || found == scenes().end()) return false;
    // Called before each scene's frames, whatever scene the previous render drew.
    restoreShadowSceneSettings();
    for (int frame = 0; frame < kFramesPerScene; ++frame) {
        if (!drawOneFrame(found->second)) return false;
    }
    d3d9::IDirect3DTexture9* copy = readBackBuffer();
    if (!copy) return false;
    d3d9::D3DLOCKED_RECT locked{};
    const bool mapped = d3d9::SUCCEEDED(copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY));
    // Back-buffer formats are X8R8G8B8 or A8R8G8B8: bytes B, G, R, X in memory.
    if (mapped) {
        out.width = kWidth;
        out.height = Height;
        out.rgba.resize(size_t(kWidth) * Height * 4);
        for (unsigned y = 0; y < Height; ++y) {
            // Each row starts at its own Pitch offset, since a locked row may be longer than
            // kWidth * 4 = 1280 bytes.
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            for (unsigned x = 0; x < kWidth; ++x) {
                std::uint8_t* pixel = &out.rgba[(size_t(y) * kWidth + x) * 4];
                // Memory bytes B, G, R, X become R, G, B and an alpha of 255: a pixel stored as
                // 10, 20, 30, 0 is written out as 30, 20, 10, 255.
                pixel[0] = row[x * 4 + 2];
                pixel[1] = row[x * 4 + 1];
                pixel[2] = row[x * 4 + 0];
                pixel[3] = 255;
            }
        }
        copy->UnlockRect(0);
    }
    copy->Release();
    // The image is filled only when the lock succeeded, and the answer says whether it did; the
    // copy is released on both paths.
    return mapped;
}

// Renders the scene afresh through render, then turns its RGBA bytes back into the B, G, R, A
// memory order of an A8R8G8B8 system-memory texture, which D3DX writes as a PNG; the texture is
// released whether or not the save succeeded.
bool Renderer::savePng(const std::string& scene, const std::string& path)
{
    Image image;
    if (!render(scene, image)) return false;
    d3d9::IDirect3DTexture9* texture = nullptr;
    render::RenderDevice::device->CreateTexture(kWidth, Height, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM,
                                                &texture, nullptr);
    if (!texture) return false;
    d3d9::D3DLOCKED_RECT locked{};
    if (d3d9::FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return false;
    }
    for (unsigned y = 0; y < Height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        for (unsigned x = 0; x < kWidth; ++x) {
            const std::uint8_t* pixel = &image.rgba[(size_t(y) * kWidth + x) * 4];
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

// Reads only what this program's PNGs hold: 8-bit RGBA, stored deflate blocks and rows with no
// filter; anything else answers false. A file that cannot be opened reads as empty and fails the
// size test.
bool readPng(const std::string& path, Image& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first four bytes of the eight-byte PNG signature are compared; the chunks start
    // after all eight.
    if (file.size() < 8 || std::memcmp(file.data(), "\x89PNG", 4) != 0) return false;
    auto be32 = [&](size_t at) {
        return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 | std::uint32_t(file[at + 2]) << 8 |
               file[at + 3];
    };
    std::vector<std::uint8_t> zlib;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next one
    // lies 12 + length further on and the CRC is stepped over. The length test keeps the data
    // inside the file, and its subtraction cannot wrap because the loop condition already has at +
    // 12 within the file.
    for (size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(at);
        if (length > file.size() - at - 12) return false;
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // In IHDR the width and height are the first eight data bytes, then the bit depth at at +
        // 16 and the colour type at at + 17, where type 6 is RGBA.
        if (type == "IHDR" && length >= 13) {
            out.width = be32(at + 8);
            out.height = be32(at + 12);
            if (file[at + 16] != 8 || file[at + 17] != 6) return false;  // 8-bit RGBA only
        } else if (type == "IDAT") {
            // Image data may be split over several IDAT chunks, so their data is joined in order
            // into one zlib stream.
            zlib.insert(zlib.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        }
        at += 12 + length;
    }
    // Sides over 4096 are refused, which bounds the allocation below.
    if (out.width == 0 || out.height == 0 || out.width > 4096 || out.height > 4096 || zlib.size() < 2) return false;
    // Stored deflate blocks only: what the layer writes.
    std::vector<std::uint8_t> raw;
    // Starts past the two-byte zlib header. Each stored block has a header byte whose bit 0 marks
    // the last block and whose bits 1 and 2 hold the type, zero for stored, followed by a 16-bit
    // length and its 16-bit complement, which is skipped; the Adler-32 trailer after the last
    // block is never read.
    for (size_t at = 2; at + 5 <= zlib.size();) {
        const std::uint8_t header = zlib[at];
        if ((header & 6) != 0) return false;
        // The length is little-endian: bytes 0x34 and 0x12 give 0x1234, that is 4660 bytes.
        const size_t length = zlib[at + 1] | size_t(zlib[at + 2]) << 8;
        at += 5;
        if (length > zlib.size() - at) return false;
        raw.insert(raw.end(), zlib.begin() + at, zlib.begin() + at + length);
        at += length;
        if (header & 1) break;
    }
    // Each row is one filter byte then width * 4 pixel bytes, so a 320 by 240 image needs exactly
    // 1281 * 240 = 307440 raw bytes; only filter 0, no filtering, is accepted, and its bytes are
    // copied straight through.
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
