// Shadow maps and render-to-texture captures drawn by the real frame draw on
// a device with the built effects: what lands in the maps and cube faces,
// the pools across many frames, and the captures' refusals.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRender.h"
#include "qeRenderCapture.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeRenderShadow.h"
#include "qeResource.h"
#include "qeView.h"
#include "d3d9Limits.h"
#include "idleRenderers.h"
#include "renderDeviceFixture.h"

#include <cmath>
#include <cstring>
#include <functional>

using namespace qe;
using namespace qe::render;

namespace {

class ShadowCapture : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_MESH_RESOURCE));
        setDeviceCaps({3, 4, 0, 0});
        setShaderModel(3);
        engine::installFrameRenderers();
        ASSERT_TRUE(initMeshRenderer(engineInitParams()));
        box = resource::load<resource::Model>((std::string(QE_MESH_RESOURCE) + "model/box.mdl").c_str());
        ASSERT_NE(box, nullptr);
        CommandPump& pump = CommandPump::instance();
        ASSERT_TRUE(pump.init(2, 1024 * 1024, false));
        pump.runFlag.store(1);
        setNoWait(1);
        setFrameDrawHook(drawFrame);
        camera = new task::Camera();
        camera->makeCurrent(0, 0);
        lookFrom(math::Vector3(0.0f, 300.0f, 600.0f), math::Vector3(0.0f, 0.0f, 0.0f));
        capture.clear();
    }
    void TearDown() override
    {
        setViewCamera(0, nullptr);
        camera->release();
        setFrameDrawHook(nullptr);
        CommandPump::instance().runFlag.store(0);
        CommandPump::instance().destroyBuffers();
        setNoWait(0);
        box->release();
        setEnableShadow(0);
        setEnableShadowPoint(0);
        setEnableDeferred(0);
        termMeshRenderer();
        genericTargetPool.clear();
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }

    void lookFrom(const math::Vector3& eye, const math::Vector3& target)
    {
        camera->eye = eye;
        camera->target = target;
        camera->aspect = f32(kWidth) / f32(kHeight);
        camera->buildViewProjection();
    }

    void drawBox(const math::Vector3& at, f32 scale = 1.0f)
    {
        math::Matrix world;
        d3dx::D3DXMatrixScaling(&world, scale, scale, scale);
        world._41 = at.x;
        world._42 = at.y;
        world._43 = at.z;
        const mathUtil::Sphere sphere(math::Vector3(0.0f, 0.0f, 0.0f), 90.0f);
        requestMeshInstance(box->getMesh(0), box->getMaterial(0), &world, nullptr, 0, &sphere, 0);
    }

    LightParam* pushPointLight(const math::Vector3& position, bool cube)
    {
        auto* light = getCurrentCommandBuffer()->construct<LightParam>();
        light->position = position;
        light->attenuation[0] = 1.0f;
        light->attenuation[2] = 0.0001f;
        light->shadow = 1;
        light->cubeShadow = cube ? 1 : 0;
        getCurrentCommandBuffer()->pushLight(light);
        return light;
    }

    // Records one frame with `record` and draws it; answers the drawn buffer.
    CommandBuffer* drawOneFrame(const std::function<void(CommandBuffer&)>& record)
    {
        if (!begin()) return nullptr;
        record(*getCurrentCommandBuffer());
        if (!end()) return nullptr;
        CommandBuffer* buffer = CommandPump::instance().fetch();
        if (buffer) buffer->draw();
        return buffer;
    }

    // Ends the recording and runs the frame's shadow step alone, so the
    // point-light maps are still held when read; answers the buffer.
    CommandBuffer* endAndDrawShadows()
    {
        if (!end()) return nullptr;
        CommandBuffer* buffer = CommandPump::instance().fetch();
        if (!buffer) return nullptr;
        prepareCopyRenderTarget();
        drawShadows(buffer->mainLights(), *buffer->viewCopy(0), buffer->passList(0), buffer->lights());
        releaseCopyRenderTarget();
        return buffer;
    }

    system::Resource* resources = nullptr;
    resource::Model* box = nullptr;
    task::Camera* camera = nullptr;
};

// The texel (x, y) of a render-target texture (a cube face when face >= 0),
// as the four bytes or the first float of its format.
struct Texel {
    f32 value = -1.0f;  // R32F, or G16R16's red scaled to 0..1
    u8 bgra[4] = {};
};

Texel readTexel(module::Texture* texture, s32 face, u32 x, u32 y)
{
    Texel texel;
    d3d9::IDirect3DDevice9* device = RenderDevice::device;
    d3d9::IDirect3DSurface9* source = nullptr;
    if (face >= 0) {
        static_cast<d3d9::IDirect3DCubeTexture9*>(texture->getTexture())
            ->GetCubeMapSurface(d3d9::D3DCUBEMAP_FACES(face), 0, &source);
    } else {
        static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture())->GetSurfaceLevel(0, &source);
    }
    if (!source) return texel;
    const u32 w = u32(texture->getWidth()), h = u32(texture->getHeight());
    d3d9::IDirect3DTexture9* copy = nullptr;
    device->CreateTexture(w, h, 1, 0, texture->getFormat(), d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d3d9::IDirect3DSurface9* level = nullptr;
    if (copy) copy->GetSurfaceLevel(0, &level);
    if (level && d3d9::SUCCEEDED(device->GetRenderTargetData(source, level))) {
        d3d9::D3DLOCKED_RECT locked{};
        if (d3d9::SUCCEEDED(copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY))) {
            const u8* row = static_cast<const u8*>(locked.pBits) + size_t(y) * locked.Pitch;
            switch (texture->getFormat()) {
            case d3d9::D3DFMT_R32F:
                std::memcpy(&texel.value, row + x * 4, 4);
                break;
            case d3d9::D3DFMT_G16R16: {
                u16 red = 0;
                std::memcpy(&red, row + x * 4, 2);
                texel.value = f32(red) / 65535.0f;
                break;
            }
            default:
                std::memcpy(texel.bgra, row + x * 4, 4);
                break;
            }
            copy->UnlockRect(0);
        }
    }
    if (level) level->Release();
    if (copy) copy->Release();
    source->Release();
    return texel;
}

u32 poolSize(const TexturePool& pool) { return pool.freeCount() + pool.lentCount(); }

TEST_F(ShadowCapture, PointShadowPoolsStayFlatAcrossFramesWithCapturesAndPointShadows)
{
    setDeviceCaps({3, 4, 1, 0});  // deferred and point shadows usable
    setEnableDeferred(1);
    setEnableShadowPoint(1);
    module::Texture* cube = module::Texture::createCube(8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    module::Texture* mirror = module::Texture::create(16, 16, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(mirror, nullptr);
    const math::Vector3 centre(0.0f, 60.0f, 0.0f);
    const d3dx::D3DXPLANE water(0.0f, 1.0f, 0.0f, 0.0f);
    const auto record = [&](CommandBuffer&) {
        drawBox(math::Vector3(0.0f, 50.0f, 0.0f), 0.5f);
        pushPointLight(math::Vector3(-100.0f, 150.0f, 0.0f), false);
        pushPointLight(math::Vector3(100.0f, 150.0f, 0.0f), true);
        requestRenderToCube(cube, &centre, 1.0f, 1000.0f);
        requestRenderToTexture(mirror, &water);
    };
    ASSERT_NE(drawOneFrame(record), nullptr);
    const u32 paraboloids = poolSize(pointShadowPool);
    const u32 cubes = poolSize(pointShadowCubePool);
    EXPECT_EQ(paraboloids, 2u);
    EXPECT_EQ(cubes, 1u);
    for (int frame = 1; frame < 300; ++frame) {
        ASSERT_NE(drawOneFrame(record), nullptr) << "frame " << frame;
        ASSERT_EQ(poolSize(pointShadowPool), paraboloids) << "frame " << frame;
        ASSERT_EQ(poolSize(pointShadowCubePool), cubes) << "frame " << frame;
        ASSERT_EQ(pointShadowPool.lentCount() + pointShadowCubePool.lentCount(), 0u) << "frame " << frame;
    }
    // The capture that cannot take the deferred path says so once and draws forward.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    const auto warnings = capture.warnings();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) { return line.find("環境マップはディファード未対応") != std::string::npos; }),
              1);
    cube->release();
    mirror->release();
}

TEST_F(ShadowCapture, CaptureWithTextureOfTheOtherKindIsSkippedWithOneReport)
{
    module::Texture* cube = module::Texture::createCube(8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    module::Texture* flat = module::Texture::create(8, 8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(flat, nullptr);
    // The request functions refuse such textures: the records are put in by hand.
    ASSERT_NE(drawOneFrame([&](CommandBuffer& buffer) {
        drawBox(math::Vector3(0.0f, 50.0f, 0.0f));
        auto* wrongCube = buffer.construct<RenderToCube>();
        wrongCube->texture = flat;
        flat->addRef();
        wrongCube->farZ = 1000.0f;
        wrongCube->nearZ = 1.0f;
        buffer.pushRenderToCube(wrongCube);
        auto* wrongMirror = buffer.construct<RenderToTexture2D>();
        wrongMirror->texture = cube;
        cube->addRef();
        wrongMirror->plane[1] = 1.0f;
        buffer.pushRenderToTexture(wrongMirror);
    }),
              nullptr);
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"テクスチャタイプが不正", "テクスチャタイプがが不正です"}))
        << capture.text();
    cube->release();
    flat->release();
}

TEST_F(ShadowCapture, ReflectionIsSkippedWhenNoSphereIsInViewAndDrawnOtherwise)
{
    module::Texture* mirror = module::Texture::create(16, 16, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(mirror, nullptr);
    const d3dx::D3DXPLANE water(0.0f, 1.0f, 0.0f, 0.0f);
    const mathUtil::Sphere behind(math::Vector3(0.0f, 0.0f, 5000.0f), 10.0f);
    const mathUtil::Sphere ahead(math::Vector3(0.0f, 0.0f, 0.0f), 10.0f);
    const Color clear = getClearColor();
    struct Case {
        std::vector<const mathUtil::Sphere*> spheres;
        bool drawn;
    };
    for (const Case& c : {Case{{&behind}, false}, Case{{}, true}, Case{{&behind, &ahead}, true}}) {
        // Paint the texture white first, so a skipped capture shows.
        TargetBinding target;
        ASSERT_TRUE(TargetBinding::bindTexture(mirror, target, 0, true, true));
        RenderDevice::clear(d3d9::D3DCLEAR_TARGET, Color{255, 255, 255, 255}, 1.0f);
        TargetBinding::restore(target);
        CommandBuffer* buffer = drawOneFrame([&](CommandBuffer&) {
            RenderToTexture2D* request = requestRenderToTexture(mirror, &water);
            for (const mathUtil::Sphere* sphere : c.spheres) addRenderToTextureSphere(request, sphere);
        });
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->textureRequests().front()->visible, c.drawn ? 1u : 0u);
        const Texel texel = readTexel(mirror, -1, 1, 1);
        if (c.drawn) {
            EXPECT_EQ(texel.bgra[0], clear.b);
            EXPECT_EQ(texel.bgra[1], clear.g);
            EXPECT_EQ(texel.bgra[2], clear.r);
        } else {
            EXPECT_EQ(texel.bgra[0], 255);
            EXPECT_EQ(texel.bgra[2], 255);
        }
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    mirror->release();
}

// A box beside the capture point shows black (no lights) in the face that
// looks at it, and the clear colour elsewhere: the device's face order with
// the engine's -Z in the +Z face.
TEST_F(ShadowCapture, EnvironmentMapFacesLookAlongTheirDirections)
{
    module::Texture* cube = module::Texture::createCube(16, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    ASSERT_NE(cube, nullptr);
    const math::Vector3 centre(0.0f, 0.0f, 0.0f);
    const struct {
        math::Vector3 at;
        s32 face;
    } cases[] = {{{300.0f, 0.0f, 0.0f}, 0}, {{-300.0f, 0.0f, 0.0f}, 1}, {{0.0f, 300.0f, 0.0f}, 2},
                 {{0.0f, -300.0f, 0.0f}, 3}, {{0.0f, 0.0f, -300.0f}, 4}, {{0.0f, 0.0f, 300.0f}, 5}};
    const Color clear = getClearColor();
    for (const auto& c : cases) {
        ASSERT_NE(drawOneFrame([&](CommandBuffer&) {
            drawBox(c.at);
            requestRenderToCube(cube, &centre, 1.0f, 1000.0f);
        }),
                  nullptr);
        for (s32 face = 0; face < 6; ++face) {
            const Texel texel = readTexel(cube, face, 8, 8);
            const bool boxSeen = texel.bgra[0] == 0 && texel.bgra[1] == 0 && texel.bgra[2] == 0;
            const bool clearSeen = texel.bgra[0] == clear.b && texel.bgra[1] == clear.g;
            EXPECT_EQ(boxSeen, face == c.face) << "box face " << c.face << " read face " << face;
            EXPECT_EQ(clearSeen, face != c.face) << "box face " << c.face << " read face " << face;
        }
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    cube->release();
}

// A caster straight above a point light lands in the centre of the front
// paraboloid map, one straight below in the centre of the back map, at the
// distance the paraboloid projection gives; a cube shadow sees a caster only
// in the face that looks at it.
TEST_F(ShadowCapture, PointLightMapsHoldTheCastersDistanceWhereTheProjectionPutsThem)
{
    setDeviceCaps({3, 4, 1, 0});
    setEnableDeferred(1);
    setEnableShadowPoint(1);
    const math::Vector3 lightAt(0.0f, 0.0f, 0.0f);
    // Box edge 100 scaled by 0.5: its near face 25 short of its centre.
    const f32 above = 200.0f, below = 300.0f;
    LightParam* paraboloid = nullptr;
    LightParam* cubeLight = nullptr;
    begin();
    drawBox(math::Vector3(0.0f, above, 0.0f), 0.5f);
    drawBox(math::Vector3(0.0f, -below, 0.0f), 0.5f);
    drawBox(math::Vector3(300.0f, 0.0f, 0.0f), 0.5f);
    paraboloid = pushPointLight(lightAt, false);
    cubeLight = pushPointLight(lightAt, true);
    CommandBuffer* buffer = endAndDrawShadows();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(paraboloid->frontShadowMap, nullptr);
    ASSERT_NE(paraboloid->backShadowMap, nullptr);
    ASSERT_NE(cubeLight->cubeShadowMap, nullptr);

    const f32 nearZ = paraboloid->nearZ, farZ = paraboloid->farZ;
    const struct {
        module::Texture* map;
        math::Vector3 nearest;  // world point of the caster nearest the light
        s32 side;
    } sides[] = {{paraboloid->frontShadowMap, math::Vector3(0.0f, above - 25.0f, 0.0f), 0},
                 {paraboloid->backShadowMap, math::Vector3(0.0f, -below + 25.0f, 0.0f), 1}};
    for (const auto& s : sides) {
        math::Vector3 inLight;
        d3dx::D3DXVec3TransformCoord(&inLight, &s.nearest, &paraboloid->lightView);
        const math::Vector3 projected = projectParaboloid(inLight, nearZ, farZ, s.side);
        EXPECT_NEAR(projected.x, 0.0f, 1e-4f);
        EXPECT_NEAR(projected.y, 0.0f, 1e-4f);
        EXPECT_NEAR(readTexel(s.map, -1, 256, 256).value, projected.z, 2e-3f) << "side " << s.side;
        EXPECT_FLOAT_EQ(readTexel(s.map, -1, 256, 20).value, 1.0f) << "side " << s.side << " rim";
    }
    // The face's projected depth of the caster's near face, 275 ahead.
    const f32 cubeExpected = cubeLight->farZ / (cubeLight->farZ - cubeLight->nearZ) * (1.0f - cubeLight->nearZ / 275.0f);
    for (s32 face = 0; face < 6; ++face) {
        const f32 value = readTexel(cubeLight->cubeShadowMap, face, 128, 128).value;
        if (face == 0) {
            EXPECT_NEAR(value, cubeExpected, 2e-3f);
        } else if (face == 1 || face == 4 || face == 5) {
            EXPECT_FLOAT_EQ(value, 1.0f) << "face " << face;
        }
    }
    releasePointShadowMaps(buffer->lights());
    EXPECT_EQ(paraboloid->frontShadowMap, nullptr);
    EXPECT_EQ(cubeLight->cubeShadowMap, nullptr);
    EXPECT_EQ(pointShadowPool.lentCount() + pointShadowCubePool.lentCount(), 0u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// A face holds the true projected depth inside large triangles too: a floor
// slab 100 below the light, seen obliquely by the +X face, whose triangles
// reach far behind the light and are cut by the face's near plane.
TEST_F(ShadowCapture, CubeFaceHoldsTheDepthInsideLargeTriangles)
{
    setDeviceCaps({3, 4, 1, 0});
    setEnableDeferred(1);
    setEnableShadowPoint(1);
    begin();
    math::Matrix slab;
    d3dx::D3DXMatrixScaling(&slab, 40.0f, 0.2f, 40.0f);  // 4000 x 20 x 4000, top at y -100
    slab._42 = -110.0f;
    requestMeshInstance(box->getMesh(0), box->getMaterial(0), &slab, nullptr, 0, nullptr, 0);
    LightParam* light = pushPointLight(math::Vector3(0.0f, 0.0f, 0.0f), true);
    CommandBuffer* buffer = endAndDrawShadows();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(light->cubeShadowMap, nullptr);
    // Column 128, rows below the middle: the face's ray dips by t per unit
    // along +X and meets the floor 100 / t ahead.
    for (const u32 row : {160u, 200u, 240u}) {
        const f32 dip = (f32(row) + 0.5f) / 128.0f - 1.0f;
        const f32 ahead = 100.0f / dip;
        const f32 expected = light->farZ / (light->farZ - light->nearZ) * (1.0f - light->nearZ / ahead);
        EXPECT_NEAR(readTexel(light->cubeShadowMap, 0, 128, row).value, expected, 2e-3f) << "row " << row;
    }
    releasePointShadowMaps(buffer->lights());
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// With post filters, every cube face goes through their gaussian (dispersion
// 2) on its way into the cube: what the blur writes is what the face holds.
struct BlurCalls {
    int count = 0;
    f32 dispersion = 0.0f;
    u32 sourceSize = 0;
};
BlurCalls g_blurs;

class RecordingBlur : public fake::IdleFilters {
public:
    bool gaussBlur(module::Texture* source, module::Texture* destination, f32 dispersion) override
    {
        ++g_blurs.count;
        g_blurs.dispersion = dispersion;
        g_blurs.sourceSize = u32(source->getWidth());
        // Stands for the blurred picture: red 0.25 everywhere.
        TargetBinding target;
        if (!TargetBinding::bindTexture(destination, target, 0, true, false)) return false;
        RenderDevice::device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, d3d9::D3DCOLOR(0x40) << 16, 1.0f, 0);
        TargetBinding::restore(target);
        return true;
    }
};

TEST_F(ShadowCapture, CubeFacesGoThroughThePostFilterBlur)
{
    setDeviceCaps({3, 4, 1, 0});
    setEnableDeferred(1);
    setEnableShadowPoint(1);
    RecordingBlur blur;
    fake::ScopedFilters filters(blur);
    g_blurs = {};
    begin();
    drawBox(math::Vector3(300.0f, 0.0f, 0.0f), 0.5f);
    LightParam* cubeLight = pushPointLight(math::Vector3(0.0f, 0.0f, 0.0f), true);
    CommandBuffer* buffer = endAndDrawShadows();
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(cubeLight->cubeShadowMap, nullptr);
    EXPECT_EQ(g_blurs.count, 6);
    EXPECT_FLOAT_EQ(g_blurs.dispersion, 2.0f);
    EXPECT_EQ(g_blurs.sourceSize, kCubeShadowMapSize);
    for (s32 face = 0; face < 6; ++face) {
        EXPECT_NEAR(readTexel(cubeLight->cubeShadowMap, face, 128, 128).value, 0x40 / 255.0f, 2e-3f) << face;
    }
    releasePointShadowMaps(buffer->lights());
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(ShadowCapture, PointLightMapLimitsPerFrame)
{
    const std::vector<TagBase*> noCasters;
    // Paraboloid: with 30 in use a light still takes its pair; then none.
    std::vector<module::Texture*> held;
    for (int i = 0; i < 30; ++i) held.push_back(acquireParaboloidShadowMap());
    LightParam first, second;
    drawParaboloidShadow(noCasters, first);
    EXPECT_NE(first.frontShadowMap, nullptr);
    EXPECT_NE(first.backShadowMap, nullptr);
    EXPECT_EQ(getParaboloidShadowMapUsedCount(), 32u);
    drawParaboloidShadow(noCasters, second);
    EXPECT_EQ(second.frontShadowMap, nullptr);
    // A second shadow step in the frame keeps the light's pair.
    module::Texture* const pair[2] = {first.frontShadowMap, first.backShadowMap};
    drawParaboloidShadow(noCasters, first);
    EXPECT_EQ(first.frontShadowMap, pair[0]);
    EXPECT_EQ(first.backShadowMap, pair[1]);
    EXPECT_EQ(getParaboloidShadowMapUsedCount(), 32u);
    for (module::Texture* map : held) pointShadowPool.release(map);
    // Cube: the ninth light of a frame gets none.
    std::vector<LightParam> cubeLights(9);
    for (LightParam& light : cubeLights) drawCubeShadow(noCasters, light);
    for (int i = 0; i < 8; ++i) EXPECT_NE(cubeLights[i].cubeShadowMap, nullptr) << i;
    EXPECT_EQ(cubeLights[8].cubeShadowMap, nullptr);
    std::vector<LightParam*> records{&first};
    for (LightParam& light : cubeLights) records.push_back(&light);
    releasePointShadowMaps(records);
    EXPECT_EQ(pointShadowPool.lentCount(), 0u);
    EXPECT_EQ(pointShadowCubePool.lentCount(), 0u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(ShadowCapture, DirectionalMapTakesTheFirstFormatTheDeviceMakes)
{
    const struct {
        std::vector<d3d9::D3DFORMAT> refused;
        d3d9::D3DFORMAT expected;
    } cases[] = {{{}, d3d9::D3DFMT_R32F},
                 {{d3d9::D3DFMT_R32F}, d3d9::D3DFMT_G16R16},
                 {{d3d9::D3DFMT_R32F, d3d9::D3DFMT_G16R16}, d3d9::D3DFMT_A2B10G10R10},
                 {{d3d9::D3DFMT_R32F, d3d9::D3DFMT_G16R16, d3d9::D3DFMT_A2B10G10R10}, d3d9::D3DFMT_A8R8G8B8}};
    for (const auto& c : cases) {
        d3d9::limits::reset();
        for (const d3d9::D3DFORMAT format : c.refused) d3d9::limits::refuseFormat(format);
        EXPECT_TRUE(createShadowResources());
        ASSERT_NE(getDirectionalShadowMap(), nullptr);
        EXPECT_EQ(getDirectionalShadowMap()->getFormat(), c.expected);
        EXPECT_EQ(getDirectionalShadowMap()->getName(), "ShadowMapDirectional");
    }
    d3d9::limits::reset();
}

// The directional step writes the map and the receiver matrices into the
// main light; the caster's depth lands where the receiver matrix puts it.
// With the shadow switch off the light keeps the fields it was given.
TEST_F(ShadowCapture, DirectionalMapHoldsTheCasterWhereReceiversLook)
{
    DirLightParam* unlit = nullptr;
    ASSERT_NE(drawOneFrame([&](CommandBuffer& b) {
        drawBox(math::Vector3(0.0f, 50.0f, 0.0f));
        unlit = b.construct<DirLightParam>();
        b.pushMainLight(unlit);
    }),
              nullptr);
    EXPECT_EQ(unlit->shadowMap, nullptr);
    EXPECT_EQ(unlit->shadowViewProjectionUV, math::Matrix());
    setEnableShadow(1);
    setEnableLightSpacePerspective(0);
    DirLightParam* sun = nullptr;
    const math::Vector3 top(0.0f, 100.0f, 0.0f);  // top face of a box centred at y 50
    CommandBuffer* buffer = drawOneFrame([&](CommandBuffer& b) {
        drawBox(math::Vector3(0.0f, 50.0f, 0.0f));
        sun = b.construct<DirLightParam>();
        sun->direction = math::Vector3(0.0f, -1.0f, 0.0f);
        b.pushMainLight(sun);
    });
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(sun->shadowMap, getDirectionalShadowMap());
    math::Vector3 uv, clip;
    d3dx::D3DXVec3TransformCoord(&uv, &top, &sun->shadowViewProjectionUV);
    const math::Matrix viewProjection = sun->shadowView * sun->shadowProjection;
    d3dx::D3DXVec3TransformCoord(&clip, &top, &viewProjection);
    ASSERT_GT(uv.x, 0.0f);
    ASSERT_LT(uv.x, 1.0f);
    ASSERT_GT(uv.y, 0.0f);
    ASSERT_LT(uv.y, 1.0f);
    const u32 x = u32(uv.x * kDirectionalShadowMapSize), y = u32(uv.y * kDirectionalShadowMapSize);
    EXPECT_NEAR(readTexel(sun->shadowMap, -1, x, y).value, clip.z, 2e-3f);
    EXPECT_FLOAT_EQ(readTexel(sun->shadowMap, -1, 2, 2).value, 1.0f);
    setEnableLightSpacePerspective(1);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
