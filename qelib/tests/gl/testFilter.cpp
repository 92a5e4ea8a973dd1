// The post-filter system on a real device with the built effects: the frame's
// chain through the frame draw, the ping-pong targets, the pool across frames,
// blur and copy passes, tone-map adaptation and the failure paths.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeEngineSystems.h"
#include "qeFilterSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "renderDeviceFixture.h"
#include "testTempFolder.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace qe;
using namespace qe::render;
using namespace qe::render::post;
using system::Filter;

namespace {

// A filter kind that records what it was asked to draw; answers `writes`.
class RecordingFilter : public ShaderFilter {
public:
    // One recorded call: the textures it read and wrote, and the tag its parameter carried.
    struct Draw {
        module::Texture* source;
        module::Texture* destination;
        s32 tag;
    };
    // Loads nothing and succeeds, so the filter counts as loaded without a shader file.
    b32 load() override { return true; }
    b32 draw(module::Texture* source, module::Texture* destination, const void* param, View*) override
    {
        // The parameter is read as an s32, the type of FrameRequest::tag that the tests pass; a
        // null parameter records -1.
        draws.push_back({source, destination, param ? *static_cast<const s32*>(param) : -1});
        // Returning writes lets a test make the filter claim it wrote nothing, which decides
        // whether the ping-pong advances.
        return writes;
    }
    std::vector<Draw> draws;
    bool writes = true;
};

// An anti-aliasing object that only says its passes ran.
class RecordingAntiAliasing : public AntiAliasing {
public:
    void setEdgeThreshold(f32 value) override { threshold = value; }
    void setVertexDeclaration() override {}
    b32 run(s32, module::Texture*, module::Texture*, module::Texture*) override
    {
        ++runs;
        return true;
    }
    // Static because the factory makes instances the tests never hold; SetUp resets runs.
    static inline int runs = 0;
    static inline f32 threshold = 0.0f;
};

// A filter system whose binding of the first filter target fails.
class FailingBindFilter : public Filter {
protected:
    // Refuses every bind, so the filter system cannot stay begun.
    b32 bindFilterTarget(module::Texture*, TargetBinding&) override { return false; }
};

// One filter call for drawOneFrame: the stage it runs in, the key that orders it inside the stage,
// and a tag passed as its parameter to identify the draw.
struct FrameRequest {
    s32 stage;
    s32 key;
    s32 tag;
};

class FilterChain : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        // Order matters here. The device comes first, then the resource root holding the filter
        // effects, then caps and shader model 3 with HDR on. Last come the frame renderers and the
        // factories that make a RecordingAntiAliasing in place of the real one.
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_FILTER_RESOURCE));
        setDeviceCaps({3, 4, 0, 0});
        setShaderModel(3);
        setEnableHDR(1);
        engine::installFrameRenderers();
        FilterKindFactories factories;
        factories.antiAliasing = [](u32, u32) -> AntiAliasing* { return new RecordingAntiAliasing(); };
        setFilterKindFactories(factories);
        RecordingAntiAliasing::runs = 0;
        // A pump of two command buffers of 256 KiB with its run flag set lets drawOneFrame record
        // a frame and fetch it back.
        ASSERT_TRUE(CommandPump::instance().init(2, 256 * 1024, false));
        CommandPump::instance().runFlag.store(1);
        setNoWait(1);
        // Routes the frame draw through drawFrame, which is how drawing a fetched buffer reaches
        // the filters in these tests.
        setFrameDrawHook(drawFrame);
        camera = new task::Camera();
        camera->makeCurrent(0, 0);
        // Reports raised by the setup itself are cleared so the tests see only their own.
        capture.clear();
    }
    void TearDown() override
    {
        // The filter system made by startFilters is reached through its instance, so tests need
        // not keep it.
        delete Filter::getInstance();
        // The recorder is reference counted and is released rather than deleted.
        recorder->release();
        setViewCamera(0, nullptr);
        camera->release();
        setFrameDrawHook(nullptr);
        setFilterKindFactories({});
        CommandPump::instance().runFlag.store(0);
        CommandPump::instance().destroyBuffers();
        setNoWait(0);
        // The pool is emptied before the resources and the device go away.
        genericTargetPool.clear();
        resources->term();
        delete resources;
        setEnableHDR(0);
        RenderDeviceFixture::TearDown();
    }

    Filter* startFilters(Filter* filters = nullptr)
    {
        if (!filters) filters = new Filter();
        filters->init(&engineInitParams());
        // Ambient occlusion is switched off so its pass never appears among the steps.
        filters->setSSAOAllowed(0);
        return filters;
    }

    // Records one frame with the requests (on the recorder) and draws it.
    bool drawOneFrame(const std::vector<FrameRequest>& requests = {})
    {
        // Returns false at the first step that fails, so tests can assert on it.
        if (!begin()) return false;
        for (const FrameRequest& r : requests) {
            Callback callback = makeFilterCallback(recorder);
            // Each request's parameter points at r.tag inside the caller's vector, which lives
            // until the buffer is drawn below.
            addFilterCall(requestFilter(r.stage, r.key), callback, &r.tag);
        }
        if (!end()) return false;
        CommandBuffer* buffer = CommandPump::instance().fetch();
        if (!buffer) return false;
        // Drawing the fetched buffer runs the filter chain on the recorded requests.
        buffer->draw();
        return true;
    }

    // Copies the steps the last frame ran, in order.
    std::vector<Filter::Step> steps(const Filter& filters) const
    {
        std::vector<Filter::Step> out;
        for (u32 i = 0; i < filters.stepCount(); ++i) out.push_back(filters.step(i));
        return out;
    }

    system::Resource* resources = nullptr;
    task::Camera* camera = nullptr;
    RecordingFilter* recorder = new RecordingFilter();
};

TEST_F(FilterChain, TheSharedEffectLoadsWithEveryTechniqueAndParameter)
{
    Filter* filters = startFilters();
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    ShaderSystem* shaders = filters->getShaderSystem();
    ASSERT_NE(shaders, nullptr);
    EXPECT_TRUE(shaders->isLoaded());
    // Every technique the shared effect declares must have a handle.
    for (int t = 0; t < ShaderSystem::TechniqueCount; ++t) {
        EXPECT_NE(shaders->techniqueHandle(ShaderSystem::Technique(t)), nullptr) << t;
    }
    ASSERT_NE(shaders->luminanceTarget(0), nullptr);
    // The luminance swap targets are two-channel 32-bit float while that format is available.
    EXPECT_EQ(shaders->luminanceTarget(0)->getFormat(), d3d9::D3DFMT_G32R32F);
    EXPECT_EQ(shaders->luminanceTarget(1)->getName(), "Luminance SwapBuffer(1)");
    EXPECT_EQ(shaders->systemMemoryCopy()->getFormat(), d3d9::D3DFMT_G32R32F);
    // A second init leaves one set of filters. The new shader system may sit at
    // the old one's address: told apart by its object serial.
    const u32 firstSerial = shaders->getID();
    filters->init(&engineInitParams());
    ASSERT_NE(filters->getShaderSystem(), nullptr);
    EXPECT_NE(filters->getShaderSystem()->getID(), firstSerial);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterChain, StepsFollowTheSwitchesAndStageOrder)
{
    Filter* filters = startFilters();
    // Each case sets tone mapping and anti-aliasing, draws one frame with its requests, and
    // compares the steps run and the tags of the filter draws in order.
    struct Case {
        bool toneMap;
        bool antiAliasing;
        std::vector<FrameRequest> requests;
        std::vector<Filter::Step> steps;
        std::vector<s32> drawOrder;
    };
    using S = Filter::Step;
    // With neither switch nor request, the frame runs no step at all, not even begin and end. In
    // the last case the requests are given out of order but draw by stage, then key. Stage 2 draws
    // first, then ambient occlusion before fog in stage 3, then glare in stage 6. Luminance and
    // tone map fall between stage 3 and stage 6, and anti-aliasing comes after stage 6.
    const Case cases[] = {
        {false, false, {}, {}, {}},
        {true, false, {}, {S::StepBegin, S::StepMeasureLuminance, S::StepToneMap, S::StepEnd}, {}},
        {false, true, {}, {S::StepBegin, S::StepAntiAliasing, S::StepEnd}, {}},
        {true, true, {}, {S::StepBegin, S::StepMeasureLuminance, S::StepToneMap, S::StepAntiAliasing, S::StepEnd}, {}},
        {false, false, {{6, kKeyGlare, 1}}, {S::StepBegin, S::StepStage6, S::StepEnd}, {1}},
        // Depth of field before or after the glare by its key; fog after ambient occlusion.
        {false, false, {{6, kKeyDOFAfterGlare, 3}, {6, kKeyGlare, 2}, {6, kKeyDOFBeforeGlare, 1}},
         {S::StepBegin, S::StepStage6, S::StepEnd}, {1, 2, 3}},
        {true, true, {{3, kKeyDepthFog, 2}, {2, 0, 0}, {3, kKeySSAO, 1}, {6, kKeyGlare, 3}},
         {S::StepBegin, S::StepStage2, S::StepStage3, S::StepMeasureLuminance, S::StepToneMap, S::StepStage6,
          S::StepAntiAliasing, S::StepEnd},
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        filters->publishToneMap(ParamTonemap{}, c.toneMap);
        filters->setSMAAEnable(c.antiAliasing);
        recorder->draws.clear();
        ASSERT_TRUE(drawOneFrame(c.requests));
        EXPECT_EQ(steps(*filters), c.steps) << "tone map " << c.toneMap << " anti-aliasing " << c.antiAliasing;
        std::vector<s32> order;
        for (const auto& draw : recorder->draws) order.push_back(draw.tag);
        EXPECT_EQ(order, c.drawOrder);
        // After each frame the system is no longer begun and has given every target back to the
        // pool.
        EXPECT_FALSE(filters->isBegun());
        EXPECT_EQ(genericTargetPool.lentCount(), 0u);
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterChain, FiltersPingPongAndTheEndCopiesTheLastResult)
{
    Filter* filters = startFilters();
    // A local buffer outside the pump; its stage 6 requests are run directly between begin and
    // end.
    CommandBuffer buffer;
    ASSERT_TRUE(buffer.initDrawMemory(64 * 1024));
    // Three filters of one stage: each reads what the one before wrote; one
    // that writes nothing leaves the current target current.
    for (s32 tag = 0; tag < 3; ++tag) {
        Callback callback = makeFilterCallback(recorder);
        addFilterCall(requestFilter(6, kKeyGlare + tag, &buffer), callback, &tag, &buffer);
    }
    // begin takes the two ping-pong targets from the pool.
    ASSERT_TRUE(filters->begin());
    module::Texture* first = filters->getTarget(0);
    module::Texture* second = filters->getTarget(1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getName(), "Filter Target(0)");
    // With HDR on, the targets are 16-bit float.
    EXPECT_EQ(first->getFormat(), d3d9::D3DFMT_A16B16G16R16F);
    View view;
    recorder->writes = true;
    // With every draw writing, the draws go first→second, second→first, then first→second again.
    // After three writes the current target is second.
    filters->runPassFilters(buffer.filterRequests(6), &view);
    ASSERT_EQ(recorder->draws.size(), 3u);
    EXPECT_EQ(recorder->draws[0].source, first);
    EXPECT_EQ(recorder->draws[0].destination, second);
    EXPECT_EQ(recorder->draws[1].source, second);
    EXPECT_EQ(recorder->draws[1].destination, first);
    EXPECT_EQ(recorder->draws[2].source, first);
    // getPingPong counts the writes, three here.
    EXPECT_EQ(filters->getPingPong(), 3u);
    EXPECT_EQ(filters->getTarget(0), second);
    recorder->writes = false;
    // Drawn again with writes off, the three draws leave the count at 3.
    filters->runPassFilters(buffer.filterRequests(6), &view);
    EXPECT_EQ(filters->getPingPong(), 3u);
    filters->end();
    // end resets the count and gives both targets back.
    EXPECT_EQ(filters->getPingPong(), 0u);
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
    buffer.reset();
}

TEST_F(FilterChain, WithoutHDRTheTargetsAreEightBit)
{
    Filter* filters = startFilters();
    // begin picks the format on each call: 16-bit float with HDR, 8-bit without.
    for (const bool hdr : {true, false}) {
        setEnableHDR(hdr);
        ASSERT_TRUE(filters->begin());
        EXPECT_EQ(filters->getTarget(0)->getFormat(), hdr ? d3d9::D3DFMT_A16B16G16R16F : d3d9::D3DFMT_A8R8G8B8);
        filters->end();
    }
    // Shader model 2 falls back to 8-bit even with HDR on.
    setShaderModel(2);
    setEnableHDR(1);
    ASSERT_TRUE(filters->begin());
    EXPECT_EQ(filters->getTarget(0)->getFormat(), d3d9::D3DFMT_A8R8G8B8);
    filters->end();
}

TEST_F(FilterChain, NoTargetIsTakenFromThePoolAfterTheFirstFrame)
{
    Filter* filters = startFilters();
    // Tone map, anti-aliasing and luminance read-back are all on, so the first frame fills the
    // pool with everything the chain uses.
    filters->publishToneMap(ParamTonemap{}, 1);
    filters->setSMAAEnable(1);
    filters->setLuminanceReadBack(1);
    ASSERT_TRUE(drawOneFrame({{6, kKeyGlare, 0}, {3, kKeyDepthFog, 1}}));
    // The counts after the first frame are the baseline that 300 more frames must keep.
    const u32 pooled = genericTargetPool.freeCount();
    const s32 registered = getRenderTargetCount();
    for (int frame = 0; frame < 300; ++frame) {
        ASSERT_TRUE(drawOneFrame({{6, kKeyGlare, 0}, {3, kKeyDepthFog, 1}}));
        ASSERT_EQ(genericTargetPool.lentCount(), 0u) << frame;
        ASSERT_EQ(genericTargetPool.freeCount(), pooled) << frame;
    }
    // No render target may be registered beyond those of the first frame.
    EXPECT_EQ(getRenderTargetCount(), registered);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterChain, AFailingBindGivesTheTargetsBackAtOnce)
{
    // The failing subclass is the system that startFilters initialises.
    Filter* filters = startFilters(new FailingBindFilter());
    filters->publishToneMap(ParamTonemap{}, 1);
    // The frame still draws to its end although the filter system cannot begin.
    ASSERT_TRUE(drawOneFrame({{6, kKeyGlare, 0}}));
    const u32 pooled = genericTargetPool.freeCount();
    // Each frame must give back at once any target it took, leaving the free and lent counts as
    // after the first frame.
    for (int frame = 0; frame < 300; ++frame) {
        ASSERT_TRUE(drawOneFrame({{6, kKeyGlare, 0}}));
        ASSERT_FALSE(filters->isBegun());
        ASSERT_EQ(genericTargetPool.lentCount(), 0u) << frame;
        ASSERT_EQ(genericTargetPool.freeCount(), pooled) << frame;
    }
    // Nothing of the chain ran and nothing was reported as left behind.
    EXPECT_TRUE(recorder->draws.empty());
    EXPECT_FALSE(capture.contains("レンダーターゲットがクリアされていない"));
}

TEST_F(FilterChain, AMissingEffectIsReportedOnceAndBeginDeclines)
{
    // An empty temporary folder as resource root means no effect file is found.
    qetest::TempFolder folder;
    resources->term();
    ASSERT_TRUE(resources->initWithRoot(folder.path().c_str()));
    FilterKindFactories factories;
    // The glare factory yields a RecordingFilter, whose load succeeds without a file, so only the
    // shared effect fails.
    factories.glare = []() -> ShaderFilter* { return new RecordingFilter(); };
    setFilterKindFactories(factories);
    capture.clear();
    Filter* filters = startFilters();
    // The missing effect is reported once, not once per filter kind.
    EXPECT_EQ(capture.failedChecks().size(), 1u) << capture.text();
    EXPECT_TRUE(capture.contains("フィルタシェーダロード失敗"));
    EXPECT_NE(filters->getGlareShader(), nullptr);  // the other kinds still load
    // begin declines and takes no target.
    EXPECT_FALSE(filters->begin());
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
    // A frame with a glare request still draws, but no filter runs.
    ASSERT_TRUE(drawOneFrame({{6, kKeyGlare, 0}}));
    EXPECT_TRUE(recorder->draws.empty());
}

// Reads the first pixel's red and green of a texture as floats.
std::vector<f32> readPixels(module::Texture* texture)
{
    // Fetches the texture into an A8R8G8B8 system-memory copy with GetRenderTargetData. Byte 2 of
    // each 4-byte pixel, the red channel in memory order, is read as a value from 0 to 255, row by
    // row.
    d3d9::IDirect3DDevice9* device = getDevice();
    d3d9::IDirect3DTexture9* copy = nullptr;
    device->CreateTexture(u32(texture->getWidth()), u32(texture->getHeight()), 1, 0, d3d9::D3DFMT_A8R8G8B8,
                          d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
    const SurfaceInterface from(texture);
    d3d9::IDirect3DSurface9* to = nullptr;
    copy->GetSurfaceLevel(0, &to);
    device->GetRenderTargetData(from.getSurface(), to);
    to->Release();
    d3d9::D3DLOCKED_RECT locked{};
    copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY);
    std::vector<f32> out;
    for (s32 y = 0; y < texture->getHeight(); ++y) {
        const auto* row = static_cast<const u8*>(locked.pBits) + y * locked.Pitch;
        for (s32 x = 0; x < texture->getWidth(); ++x) out.push_back(f32(row[x * 4 + 2]));  // red
    }
    copy->UnlockRect(0);
    copy->Release();
    return out;
}

// Binds the texture as render target 0 and clears it, or only rect when one is given; the texture
// stays bound afterwards.
void fill(module::Texture* texture, d3d9::D3DCOLOR colour, const d3d9::RECT* rect = nullptr)
{
    const SurfaceInterface surface(texture);
    getDevice()->SetRenderTarget(0, surface.getSurface());
    getDevice()->Clear(rect ? 1 : 0, rect, d3d9::D3DCLEAR_TARGET, colour, 1.0f, 0);
}

TEST_F(FilterChain, CopyIsExactAndBlursSpreadAPointSymmetrically)
{
    Filter* filters = startFilters();
    ShaderSystem* shaders = filters->getShaderSystem();
    auto take = [] {
        // Both targets are 32×16 A8R8G8B8, lent from the pool and given back at the end.
        return genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D, d3d9::D3DFMT_A8R8G8B8, 32,
                                         16);
    };
    module::Texture* source = take();
    module::Texture* destination = take();
    fill(source, 0xFF000000u);
    // A single white pixel at (16, 8) on black.
    const d3d9::RECT dot{16, 8, 17, 9};
    fill(source, 0xFFFFFFFFu, &dot);
    FilterState state;  // as every caller of the passes does
    // The device state is saved before the passes and restored after them.
    state.save();
    shaders->copySimple(destination, source, 0);
    const std::vector<f32> copied = readPixels(destination);
    EXPECT_EQ(copied, readPixels(source));

    // A blur of width 4 spreads the dot. The centre drops below 255, falls off outward and stays
    // positive two pixels away. Pixels at equal distances left and right, or up and down, agree
    // within 2.
    shaders->gauss2D(source, 4.0f, nullptr, destination);
    std::vector<f32> blurred = readPixels(destination);
    // Pixels are indexed y * 32 + x, 32 being the width of these targets.
    auto at = [&](int x, int y) { return blurred[size_t(y) * 32 + size_t(x)]; };
    EXPECT_LT(at(16, 8), 255.0f);
    EXPECT_GT(at(16, 8), at(18, 8));
    EXPECT_GT(at(18, 8), 0.0f);
    EXPECT_NEAR(at(14, 8), at(18, 8), 2.0f);
    EXPECT_NEAR(at(16, 6), at(16, 10), 2.0f);

    // The extended blur in place through its temporary.
    fill(destination, 0xFF000000u);
    fill(destination, 0xFFFFFFFFu, &dot);
    // Source and destination are the same texture, so the pass must go through its own temporary.
    shaders->gaussEx2D(GaussExParam{100, 1.0f / 32.0f, 1.0f / 16.0f, 8.0f}, destination, destination);
    blurred = readPixels(destination);
    EXPECT_LT(at(16, 8), 255.0f);
    EXPECT_GT(at(17, 8), 0.0f);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();

    // A null source is reported and draws nothing.
    const std::vector<f32> before = readPixels(destination);
    // Each of the three calls with a null source raises one report and leaves the destination as
    // it was.
    shaders->copySimple(destination, nullptr, 0);
    shaders->gaussEx(nullptr, destination, GaussExParam{8, 0.1f, 0.0f, 1.0f});
    shaders->gaussHorizontal(nullptr, destination, 1.0f);
    EXPECT_EQ(capture.failedChecks().size(), 3u);
    EXPECT_TRUE(capture.contains("src is null"));
    EXPECT_EQ(readPixels(destination), before);
    state.restore();
    returnRenderTarget(source);
    returnRenderTarget(destination);
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
}

TEST_F(FilterChain, AdaptationMovesByTheRateOfItsDirectionFrameByFrame)
{
    Filter* filters = startFilters();
    // Down adaptation moves a quarter of the gap per frame, up adaptation half, with metering
    // unlimited.
    ParamTonemap param;
    param.limitedMetering = 0;
    param.adaptationSpeedDown = 0.25f;
    param.adaptationSpeedUp = 0.5f;
    filters->publishToneMap(param, 1);
    filters->setLuminanceReadBack(1);
    ShaderSystem* shaders = filters->getShaderSystem();
    // Uniform grey frames: the measured average and maximum are the grey level.
    const struct {
        u8 level;
        f32 adapted;
    } frames[] = {
        {255, 1.0f},  // the first measurement is adopted as it is
        {64, 1.0f + (64.0f / 255.0f - 1.0f) * 0.25f},
        {64, 0.0f},
        {255, 0.0f},
        {8, 0.0f},  // darker than the lower clamp
    };
    // expected tracks the adapted luminance. The first frame takes the level as it is, and each
    // later frame moves from the previous reading by the rate of its direction, clamped to
    // 0.1..2.0. For example, from 1.0 a level of 64/255 ≈ 0.251 gives 1.0 + (0.251 − 1.0) × 0.25 ≈
    // 0.81.
    f32 expected = 0.0f;
    for (size_t i = 0; i < std::size(frames); ++i) {
        const f32 level = f32(frames[i].level) / 255.0f;
        if (i == 0) expected = level;
        else expected = expected + (level - expected) * (level < expected ? 0.25f : 0.5f);
        expected = std::clamp(expected, 0.1f, 2.0f);
        // A 0 in the table means no fixed value is checked for that frame; its expected value
        // rests on the readings of earlier frames.
        if (frames[i].adapted != 0.0f) {
            EXPECT_NEAR(expected, frames[i].adapted, 1e-6f);  // the table's own arithmetic
        }
        ASSERT_TRUE(filters->begin());
        // The level is copied into R, G and B: 64 gives 0xFF404040.
        const d3d9::D3DCOLOR grey = 0xFF000000u | u32(frames[i].level) * 0x010101u;
        getDevice()->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, grey, 1.0f, 0);
        filters->measureAndToneMap();
        filters->end();
        const LuminanceReadings readings = filters->getLuminanceReadings();
        EXPECT_NEAR(readings.measured.average, level, 2e-3f) << i;
        EXPECT_NEAR(readings.measured.maximum, level, 2e-3f) << i;
        EXPECT_NEAR(readings.adapted.average, expected, 3e-3f) << i;
        expected = readings.adapted.average;  // the next frame adapts from what the target holds
        // The swap count rises by exactly one each tone-mapped frame.
        EXPECT_EQ(shaders->swapCount(), u32(i + 1));
    }
    // Read-back off: all four are -1 again.
    filters->setLuminanceReadBack(0);
    ASSERT_TRUE(filters->begin());
    filters->measureAndToneMap();
    filters->end();
    const LuminanceReadings off = filters->getLuminanceReadings();
    EXPECT_EQ(off.measured.average, -1.0f);
    EXPECT_EQ(off.adapted.maximum, -1.0f);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterChain, WithoutSwapTargetsTheToneMapLeavesTheImageAlone)
{
    // With both formats refused, no format is left for the luminance swap targets. The limits are
    // reset right after the start so later targets can be made.
    d3d9::limits::refuseFormat(d3d9::D3DFMT_G32R32F);
    d3d9::limits::refuseFormat(d3d9::D3DFMT_A8R8G8B8);
    Filter* filters = startFilters();
    d3d9::limits::reset();
    EXPECT_TRUE(capture.contains("トーンマップ用輝度保存ターゲット確保に失敗"));
    EXPECT_EQ(filters->getShaderSystem()->luminanceTarget(0), nullptr);
    filters->publishToneMap(ParamTonemap{}, 1);
    ASSERT_TRUE(filters->begin());
    filters->measureAndToneMap();
    // The tone map writes nothing without luminance targets, so the ping-pong stays at 0.
    EXPECT_EQ(filters->getPingPong(), 0u);  // nothing was written
    filters->end();
    EXPECT_EQ(filters->getShaderSystem()->swapCount(), 0u);
    EXPECT_EQ(genericTargetPool.lentCount(), 0u);
}

TEST_F(FilterChain, EightBitSwapTargetsAreReadAsTheyStoreLuminance)
{
    // Without the float format, the swap targets and the system-memory copy fall back to A8R8G8B8.
    d3d9::limits::refuseFormat(d3d9::D3DFMT_G32R32F);
    Filter* filters = startFilters();
    ShaderSystem* shaders = filters->getShaderSystem();
    ASSERT_NE(shaders->luminanceTarget(0), nullptr);
    EXPECT_EQ(shaders->luminanceTarget(0)->getFormat(), d3d9::D3DFMT_A8R8G8B8);
    EXPECT_EQ(shaders->systemMemoryCopy()->getFormat(), d3d9::D3DFMT_A8R8G8B8);
    // Red holds the average, green the maximum.
    fill(shaders->luminanceTarget(0), 0xFF402080u);
    const LuminancePair pair = shaders->readLuminance(shaders->luminanceTarget(0));
    EXPECT_NEAR(pair.average, 64.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(pair.maximum, 32.0f / 255.0f, 1e-6f);
}

}  // namespace
