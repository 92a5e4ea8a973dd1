// Deferred shading on a real device with the built effects: whole frames
// through the frame draw (what the light pass adds, the lent targets, the two
// point-light volumes), the G-buffer's misuse reports, and the values the
// module feeds its effects.
#include "d3d9Trace.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePrimitive.h"
#include "qeRender.h"
#include "qeRenderDeferred.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeView.h"
#include "idleRenderers.h"
#include "renderDeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace qe;
using namespace qe::render;

namespace {

struct Pixels {
    u32 width = 0;
    std::vector<u8> rgb;  // r, g, b per pixel, rows top to bottom
    const u8* at(u32 x, u32 y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Lights of one test frame; null members are not pushed.
struct FrameLights {
    bool sun = false;
    std::vector<LightParam> points;
    math::Vector3 sunDirection{0.0f, 0.0f, -1.0f};
    bool sunOcclusion = false;  // the sun's light fully subject to the occlusion
};

// The frame's occlusion step as the filter system answers it.
struct OcclusionCalls {
    int count = 0;
    module::Texture* normal = nullptr;
    module::Texture* depth = nullptr;
    module::Texture* result = nullptr;
};
OcclusionCalls g_occlusion;

class RecordingOcclusion : public fake::IdleFilters {
public:
    module::Texture* applyAmbientOcclusion(module::Texture* normal, View* view, module::Texture* depth) override
    {
        if (!view) return nullptr;
        ++g_occlusion.count;
        g_occlusion.normal = normal;
        g_occlusion.depth = depth;
        return g_occlusion.result;
    }
};

class DeferredFrame : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        ASSERT_NE(RenderDevice::depthTexture, nullptr) << "the device made no readable depth texture";
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_MESH_RESOURCE));
        setDeviceCaps({3, 4, 1, u32(RenderDevice::depthTexture->getFormat())});
        setShaderModel(3);
        setEnableDeferred(1);
        engine::installFrameRenderers();
        ASSERT_TRUE(initMeshRenderer(engineInitParams()));
        ASSERT_TRUE(prim::init());
        box = resource::load<resource::Model>((std::string(QE_MESH_RESOURCE) + "model/box.mdl").c_str());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(CommandPump::instance().init(2, 256 * 1024, false));
        CommandPump::instance().runFlag.store(1);
        setNoWait(1);
        setFrameDrawHook(drawFrame);
        camera = new task::Camera();
        camera->makeCurrent(0, 0);
        lookFrom(math::Vector3(0.0f, 0.0f, 700.0f));
        capture.clear();
    }
    void lookFrom(const math::Vector3& eye)
    {
        camera->eye = eye;
        camera->target = math::Vector3(0.0f, 0.0f, 0.0f);
        camera->aspect = f32(kWidth) / f32(kHeight);
        camera->buildViewProjection();
    }
    void TearDown() override
    {
        setViewCamera(0, nullptr);
        if (camera) camera->release();
        setFrameDrawHook(nullptr);
        CommandPump::instance().runFlag.store(0);
        CommandPump::instance().destroyBuffers();
        setNoWait(0);
        if (box) box->release();
        prim::term();
        termMeshRenderer();
        genericTargetPool.clear();
        setEnableDeferred(0);
        setDeviceCaps({});
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }

    // One frame: the box scaled to fill the view, its front face (z 500)
    // towards the camera, with the given lights; answers the back buffer.
    Pixels drawFrameWith(const FrameLights& lights)
    {
        Pixels pixels;
        if (!begin()) return pixels;
        CommandBuffer* recording = getCurrentCommandBuffer();
        math::Matrix world;
        d3dx::D3DXMatrixScaling(&world, 10.0f, 10.0f, 10.0f);
        requestMeshInstance(box->getMesh(0), box->getMaterial(0), &world, nullptr, 0, nullptr, 0);
        if (lights.sun) {
            auto* sun = recording->construct<DirLightParam>();
            sun->colour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
            sun->direction = lights.sunDirection;
            if (lights.sunOcclusion) {
                sun->aoEnabled = 1;
                sun->aoStrength = 1.0f;
            }
            recording->pushMainLight(sun);
        }
        for (const LightParam& point : lights.points) {
            auto* light = recording->construct<LightParam>();
            *light = point;
            recording->pushLight(light);
        }
        if (!end()) return pixels;
        CommandBuffer* buffer = CommandPump::instance().fetch();
        if (!buffer) return pixels;
        buffer->draw();
        return readBackBuffer();
    }

    Pixels readBackBuffer()
    {
        Pixels pixels;
        d3d9::IDirect3DDevice9* device = RenderDevice::device;
        d3d9::IDirect3DSurface9* backBuffer = nullptr;
        device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        if (!backBuffer) return pixels;
        d3d9::D3DSURFACE_DESC desc{};
        backBuffer->GetDesc(&desc);
        d3d9::IDirect3DTexture9* copy = nullptr;
        device->CreateTexture(kWidth, kHeight, 1, 0, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        d3d9::IDirect3DSurface9* level = nullptr;
        if (copy) copy->GetSurfaceLevel(0, &level);
        d3d9::D3DLOCKED_RECT locked{};
        if (level && d3d9::SUCCEEDED(device->GetRenderTargetData(backBuffer, level)) &&
            d3d9::SUCCEEDED(copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY))) {
            pixels.width = kWidth;
            pixels.rgb.resize(size_t(kWidth) * kHeight * 3);
            for (u32 y = 0; y < kHeight; ++y) {
                const u8* row = static_cast<const u8*>(locked.pBits) + size_t(y) * locked.Pitch;
                for (u32 x = 0; x < kWidth; ++x) {
                    u8* out = &pixels.rgb[(size_t(y) * kWidth + x) * 3];
                    out[0] = row[x * 4 + 2];
                    out[1] = row[x * 4 + 1];
                    out[2] = row[x * 4 + 0];
                }
            }
            copy->UnlockRect(0);
        }
        if (level) level->Release();
        if (copy) copy->Release();
        backBuffer->Release();
        return pixels;
    }

    static int largestDifference(const Pixels& a, const Pixels& b)
    {
        int worst = 0;
        for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
        return worst;
    }

    static LightParam pointLight(const math::Vector3& position)
    {
        LightParam light;
        light.position = position;
        light.colour = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
        light.attenuation[0] = 1.0f;
        light.attenuation[1] = 0.0f;
        light.attenuation[2] = 19.0f / (250.0f * 250.0f);  // 1/20 of the light at 250
        light.visible = 1;
        return light;
    }

    system::Resource* resources = nullptr;
    resource::Model* box = nullptr;
    task::Camera* camera = nullptr;
};

// Without a main light the sun adds nothing (the default record's magenta,
// shining straight down, is not used); with a white one shining down the top
// face is lit grey, never tinted.
TEST_F(DeferredFrame, WithoutAMainLightTheSunAddsNothing)
{
    lookFrom(math::Vector3(0.0f, 700.0f, 1.0f));
    const Pixels dark = drawFrameWith({});
    ASSERT_FALSE(dark.rgb.empty());
    EXPECT_LE(*std::max_element(dark.rgb.begin(), dark.rgb.end()), 1);

    const Pixels lit = drawFrameWith({true, {}, math::Vector3(0.0f, -1.0f, 0.0f)});
    ASSERT_FALSE(lit.rgb.empty());
    const u8* centre = lit.at(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[0], 150);  // diffuse 0.8 under a white light
    EXPECT_NEAR(centre[0], centre[1], 2);
    EXPECT_NEAR(centre[0], centre[2], 2);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// The light pass takes its occlusion from the filter system's step, which
// reads the G-buffer's normals and the frame's depth copy; a fully occluding
// texture darkens the sun where the sun is subject to occlusion.
TEST_F(DeferredFrame, OcclusionStepReadsTheGBufferAndDarkensTheSun)
{
    lookFrom(math::Vector3(0.0f, 700.0f, 1.0f));
    RecordingOcclusion occlusion;
    fake::ScopedFilters filters(occlusion);
    g_occlusion = {};
    g_occlusion.result = getDefaultTexture(system::Shader::Black);
    ASSERT_NE(g_occlusion.result, nullptr);

    const FrameLights occluded{true, {}, math::Vector3(0.0f, -1.0f, 0.0f), true};
    const Pixels dark = drawFrameWith(occluded);
    ASSERT_FALSE(dark.rgb.empty());
    EXPECT_EQ(g_occlusion.count, 1);
    ASSERT_NE(g_occlusion.normal, nullptr);
    EXPECT_NE(g_occlusion.depth, nullptr);  // the depth copy of this frame

    g_occlusion.result = nullptr;  // no occlusion texture this frame
    const Pixels lit = drawFrameWith(occluded);
    ASSERT_FALSE(lit.rgb.empty());
    EXPECT_LT(dark.at(kWidth / 2, kHeight / 2)[0] + 40, lit.at(kWidth / 2, kHeight / 2)[0]);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// The G-buffer and the light pass's depth target are lent and handed back
// every frame: the pool neither keeps them lent nor grows.
TEST_F(DeferredFrame, TargetsGoBackToThePoolEveryFrame)
{
    const FrameLights lights{true, {pointLight(math::Vector3(30.0f, 20.0f, 560.0f))}};
    u32 freeAfterSecond = 0;
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_FALSE(drawFrameWith(lights).rgb.empty());
        EXPECT_EQ(genericTargetPool.lentCount(), 0u) << "frame " << frame;
        if (frame == 1) freeAfterSecond = genericTargetPool.freeCount();
    }
    EXPECT_EQ(genericTargetPool.freeCount(), freeAfterSecond);
    EXPECT_FALSE(isDeferredShadingBegun());
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// Every render target the deferred frame sets, the G-buffer's and the depth
// copy's included, is set and put back through a target binding: in the
// device trace each SetRenderTarget follows the binding's own line.
TEST_F(DeferredFrame, RenderTargetsChangeOnlyThroughTargetBindings)
{
    d3d9::trace::clear();
    d3d9::trace::enable(true);
    const Pixels lit = drawFrameWith({true, {pointLight(math::Vector3(30.0f, 20.0f, 560.0f))}});
    d3d9::trace::enable(false);
    ASSERT_FALSE(lit.rgb.empty());
    const std::vector<std::string> lines = d3d9::trace::lines();
    const std::string set = "SetRenderTarget(";
    std::set<std::string> indices;
    std::string previous;
    for (const std::string& line : lines) {
        if (line.rfind(set, 0) == 0) {
            const std::string call = line.substr(set.size());
            indices.insert(call.substr(0, call.find(',')));
            EXPECT_TRUE(previous == "TargetBinding::bind(" + call || previous == "TargetBinding::restore(" + call)
                << line << " after " << previous;
        }
        previous = line;
    }
    // The G-buffer's four targets were bound and unbound.
    EXPECT_EQ(indices, (std::set<std::string>{"0", "1", "2", "3"}));
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// A point light drawn as a sphere volume and as the screen rectangle of its
// range lights the same pixels alike (the frame's light binding gives it the
// range 250 from its attenuation, so the whole face lies inside). The light
// sits off the centre, so a volume that read the G-buffer mirrored would not
// agree.
TEST_F(DeferredFrame, SphereVolumeAndScreenRectangleLightAlike)
{
    LightParam light = pointLight(math::Vector3(30.0f, 20.0f, 560.0f));
    const Pixels sphere = drawFrameWith({false, {light}});
    getDeferredLightShader().sphereVolume = 0;
    const Pixels screen = drawFrameWith({false, {light}});
    getDeferredLightShader().sphereVolume = 1;
    ASSERT_FALSE(sphere.rgb.empty());
    ASSERT_FALSE(screen.rgb.empty());
    EXPECT_LE(largestDifference(sphere, screen), 2);
    // Brightest towards the light: upper right of the centre.
    EXPECT_GT(screen.at(kWidth * 3 / 4, kHeight / 4)[0], screen.at(kWidth / 4, kHeight * 3 / 4)[0] + 10);
    // Hidden lights add nothing: the frame's shadow step marks a light whose
    // range lies wholly behind the camera as not visible.
    light.position = math::Vector3(30.0f, 20.0f, 1400.0f);
    const Pixels hidden = drawFrameWith({false, {light}});
    ASSERT_FALSE(hidden.rgb.empty());
    EXPECT_LE(*std::max_element(hidden.rgb.begin(), hidden.rgb.end()), 1);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// Misuse of the G-buffer and of begin/end is reported and leaves nothing lent.
TEST_F(DeferredFrame, GBufferMisuseIsReportedAndLosesNoTarget)
{
    ASSERT_TRUE(allocateGBuffer());
    EXPECT_EQ(genericTargetPool.lentCount(), 4u);
    EXPECT_STREQ(getDeferredShader().gbuffer[ShaderMeshDeferred::GNormal]->getName().c_str(), "GNormal");
    ASSERT_TRUE(allocateGBuffer());
    EXPECT_TRUE(capture.contains("GBuffer確保時に既に存在しているのは不正"));
    EXPECT_EQ(genericTargetPool.lentCount(), 4u);

    endDeferred();
    EXPECT_TRUE(capture.contains("ディファードシェーディング終了が呼ばれましたが、シェーディングが開始していません"));
    ASSERT_TRUE(beginDeferred());
    EXPECT_TRUE(isDeferredShadingBegun());
    beginDeferred();
    EXPECT_TRUE(capture.contains("ディファードシェーディング開始時点で前回のシェーディングが終了していません"));
    endDeferred();
    EXPECT_FALSE(isDeferredShadingBegun());

    freeGBuffer();
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
    capture.clear();
    freeGBuffer();
    EXPECT_TRUE(capture.contains("GBuffer開放対象がない"));
}

// While deferred shading has begun, opaque meshes go to the G-buffer shaders
// (grass to its own); shadow views keep the casters.
TEST_F(DeferredFrame, ShaderChoiceFollowsTheBegunFlag)
{
    module::Texture* second = getDefaultTexture(system::Shader::White);
    TagMesh tag;
    PassView camera;
    PassView shadow;
    shadow._mode = PassView::ModeDirectional;
    EXPECT_EQ(chooseMeshShader(tag, camera), getMeshShader(MeshShader30));
    tag.shader.kind = 2;
    EXPECT_EQ(chooseMeshShader(tag, camera), &getGrassShader(true));
    EXPECT_EQ(chooseMeshShader(tag, shadow), &getShadowCasterGrassShader());

    ASSERT_TRUE(allocateGBuffer());
    ASSERT_TRUE(beginDeferred());
    EXPECT_EQ(chooseMeshShader(tag, camera), &getDeferredGrassShader());
    EXPECT_EQ(chooseMeshShader(tag, shadow), &getShadowCasterGrassShader());
    tag.shader.kind = 0;
    EXPECT_EQ(chooseMeshShader(tag, camera), &getDeferredShader());
    tag.textures[1] = second;
    EXPECT_EQ(chooseMeshShader(tag, camera), &getDeferredMultiShader());
    tag.textures[1] = nullptr;  // not held by this tag
    EXPECT_EQ(chooseMeshShader(tag, shadow), getMeshShader(MeshShaderShadowCaster));
    endDeferred();
    freeGBuffer();
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST(DeferredLightPasses, DirectionalPassByShadowAndOcclusion)
{
    const struct {
        bool shadow, occlusion, mainAo, ambientAo;
        u32 pass;
    } cases[] = {
        {false, false, true, true, 0}, {true, false, true, true, 1},   {false, true, false, false, 0},
        {true, true, false, false, 1}, {false, true, false, true, 2},  {true, true, true, false, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(directionalLightPass(c.shadow, c.occlusion, c.mainAo, c.ambientAo), c.pass)
            << c.shadow << c.occlusion << c.mainAo << c.ambientAo;
    }
}

TEST(DeferredLightPasses, PointLightShadowVariantAndPass)
{
    module::Texture* const map = reinterpret_cast<module::Texture*>(std::uintptr_t(16));  // never dereferenced
    const struct {
        u32 shadow, cube;
        bool front, back, cubeMap;
        u32 variant;
    } cases[] = {
        {0, 0, true, true, true, 0},   {1, 0, true, true, false, 1}, {1, 0, true, false, false, 0},
        {1, 1, true, true, false, 0},  // cube wanted, none left in the pool
        {1, 1, false, false, true, 2},
    };
    for (const auto& c : cases) {
        LightParam light;
        light.shadow = c.shadow;
        light.cubeShadow = c.cube;
        light.frontShadowMap = c.front ? map : nullptr;
        light.backShadowMap = c.back ? map : nullptr;
        light.cubeShadowMap = c.cubeMap ? map : nullptr;
        EXPECT_EQ(pointLightShadowVariant(light), c.variant) << c.shadow << c.cube << c.front << c.back << c.cubeMap;
    }
    EXPECT_EQ(pointLightPass(2, true, true), 5u);
    EXPECT_EQ(pointLightPass(1, true, false), 1u);
    EXPECT_EQ(pointLightPass(0, false, true), 0u);
}

// With a 90-degree square projection a view-space point (x, y, z) lands at
// (x / -z, y / -z).
TEST(DeferredLightPasses, PointLightRectangleIsClampedToTheScreen)
{
    math::Matrix projection;
    d3dx::D3DXMatrixPerspectiveFovRH(&projection, 1.5707964f, 1.0f, 1.0f, 1000.0f);
    const struct {
        math::Vector3 centre;
        f32 range;
        LightRect rect;
    } cases[] = {
        {math::Vector3(0.0f, 0.0f, -10.0f), 5.0f, {-0.5f, -0.5f, 0.5f, 0.5f}},
        {math::Vector3(8.0f, -7.0f, -10.0f), 5.0f, {0.3f, -1.0f, 1.0f, -0.2f}},
        {math::Vector3(0.0f, 0.0f, -2.0f), 50.0f, {-1.0f, -1.0f, 1.0f, 1.0f}},
        {math::Vector3(3.0f, 3.0f, -10.0f), -1.0f, {-1.0f, -1.0f, 1.0f, 1.0f}},  // no range: whole screen
    };
    for (const auto& c : cases) {
        const LightRect rect = computePointLightRect(c.centre, c.range, projection);
        EXPECT_NEAR(rect.left, c.rect.left, 1e-5f);
        EXPECT_NEAR(rect.bottom, c.rect.bottom, 1e-5f);
        EXPECT_NEAR(rect.right, c.rect.right, 1e-5f);
        EXPECT_NEAR(rect.top, c.rect.top, 1e-5f);
    }
}

TEST(DeferredGrass, ValuesFromTheGrassBlock)
{
    ShaderBlock block;
    block.kind = 2;
    const GrassBlock grass{{0.0f, 1.0f, -20.0f}, 2.0f, 1.5f, 0.5f, 1, 3.0f, 30.0f};
    std::memcpy(block.params, &grass, sizeof grass);
    const GrassValues values = computeGrassValues(block, 2500000000ull);
    EXPECT_FLOAT_EQ(values.globalTime, 2.5f);
    EXPECT_EQ(values.weightByVertexAlpha, 1);
    EXPECT_EQ(values.animParam, d3dx::D3DXVECTOR4(1.5f, 0.5f, 3.0f, 30.0f));
    EXPECT_EQ(values.animParam1, d3dx::D3DXVECTOR4(0.0f, 2.0f, -40.0f, 0.0f));
    EXPECT_EQ(values.animParam2, d3dx::D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace
