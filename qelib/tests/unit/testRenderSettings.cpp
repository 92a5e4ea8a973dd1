// Renderer settings and the capability queries over the device's abilities.
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeRender.h"

#include <gtest/gtest.h>

using namespace qe;
using namespace qe::render;

namespace {

// Fixture whose teardown puts the global render settings back (no device caps, requested model 2,
// deferred and point shadows off, HDR and hardware instancing on), so each test starts from the
// same state whatever the previous one changed.
class Capabilities : public ::testing::Test {
protected:
    void TearDown() override
    {
        setDeviceCaps({});
        setShaderModel(2);
        setEnableDeferred(0);
        setEnableShadowPoint(0);
        setEnableHDR(1);
        setEnableHWInstancing(true);
    }
};

TEST_F(Capabilities, ShaderModelIsTheSmallerOfDeviceAndRequest)
{
    // The caps are given as pixel shader major version, simultaneous render targets, readable
    // depth texture flag and a fourth field left at zero. With device 2 and request 3, the smaller
    // value, 2, wins.
    setDeviceCaps({2, 4, 1, 0});
    setShaderModel(3);
    EXPECT_EQ(getShaderModel(), 2u);
    // HDR and instancing read false although teardown left both switches on: below model 3 neither
    // is enabled.
    EXPECT_FALSE(isEnableHDR());
    EXPECT_FALSE(isEnableHWInstancing());

    // Only the device changes here, yet the model rises to 3: the model is worked out from both
    // values when it is queried, not fixed when it is requested.
    setDeviceCaps({3, 4, 1, 0});
    EXPECT_EQ(getShaderModel(), 3u);
    EXPECT_TRUE(isEnableHDR());
    EXPECT_TRUE(isEnableHWInstancing());
    // On a capable device the switch alone still turns instancing off.
    setEnableHWInstancing(false);
    EXPECT_FALSE(isEnableHWInstancing());
}

TEST_F(Capabilities, DeferredAndSceneDepthSupportTable)
{
    setShaderModel(3);
    // Each row pairs device caps with the expected deferred support, scene depth support and
    // whether depth has to come from a render target.
    const struct {
        DeviceCaps caps;
        b32 deferred, sceneDepth, depthByTarget;
    } cases[] = {
        {{3, 4, 1, 0}, 1, 1, 0},
        {{3, 4, 0, 0}, 0, 1, 1},  // no readable depth texture
        {{3, 3, 1, 0}, 0, 1, 0},
        {{2, 4, 0, 0}, 0, 0, 0},
        {{2, 1, 1, 0}, 0, 1, 0},
    };
    for (const auto& c : cases) {
        setDeviceCaps(c.caps);
        EXPECT_EQ(isSupportDeferred(), c.deferred) << c.caps.pixelShaderMajor << c.caps.simultaneousRenderTargets;
        EXPECT_EQ(isSupportSceneDepth(), c.sceneDepth) << c.caps.pixelShaderMajor << c.caps.simultaneousRenderTargets;
        EXPECT_EQ(isDepthByRenderTarget(), c.depthByTarget)
            << c.caps.pixelShaderMajor << c.caps.simultaneousRenderTargets;
    }

    // A device that supports deferred shading still reports it off until the switch is set, and
    // point shadows stay off until both switches are on.
    setDeviceCaps({3, 4, 1, 0});
    EXPECT_FALSE(isEnableDeferred());
    setEnableShadowPoint(1);
    EXPECT_FALSE(isEnableShadowPoint());  // needs the deferred switch too
    setEnableDeferred(1);
    EXPECT_TRUE(isEnableDeferred());
    EXPECT_TRUE(isEnableShadowPoint());
}

// Deferred shading is usable only with all four conditions; the shader model
// is the smaller of the device's and the requested one.
TEST_F(Capabilities, DeferredUsableTable)
{
    const struct {
        b32 on;
        u32 deviceModel, requestedModel, targets;
        b32 readableDepth, usable;
    } cases[] = {
        {1, 3, 3, 4, 1, 1},
        {0, 3, 3, 4, 1, 0},  // switch off
        {1, 2, 3, 4, 1, 0},  // device below model 3
        {1, 3, 2, 4, 1, 0},  // model 2 requested
        {1, 3, 3, 3, 1, 0},  // three targets
        {1, 3, 3, 4, 0, 0},  // no readable depth texture
        {1, 4, 3, 8, 1, 1},
    };
    for (const auto& c : cases) {
        setDeviceCaps({c.deviceModel, c.targets, c.readableDepth, 0});
        // setShaderModel takes a signed value, so the requested model is cast.
        setShaderModel(s32(c.requestedModel));
        setEnableDeferred(c.on);
        EXPECT_EQ(isEnableDeferred(), c.usable)
            << c.on << " " << c.deviceModel << " " << c.requestedModel << " " << c.targets << " " << c.readableDepth;
    }
}

// Only index 0 holds shadow parameters: get and set at index 1 fail, and the failed set leaves
// index 0 at its default far plane of 10000.
TEST(RenderSettings, ShadowParametersOnlyAtIndexZero)
{
    ShadowParam param;
    ASSERT_TRUE(getShadowParam(param, 0));
    EXPECT_FLOAT_EQ(param.nearZ, 100.0f);
    EXPECT_FLOAT_EQ(param.constantBias, 0.01f);

    ShadowParam changed = param;
    changed.farZ = 5.0f;
    EXPECT_FALSE(setShadowParam(changed, 1));
    EXPECT_FALSE(getShadowParam(param, 1));
    ASSERT_TRUE(getShadowParam(param, 0));
    EXPECT_FLOAT_EQ(param.farZ, 10000.0f);
    EXPECT_TRUE(setShadowParam(changed, 0));
    ASSERT_TRUE(getShadowParam(param, 0));
    EXPECT_FLOAT_EQ(param.farZ, 5.0f);
    // Put the default parameters back so later tests read the initial values.
    setShadowParam(ShadowParam(), 0);

    EXPECT_FLOAT_EQ(getShadowBounds()->minY, -500.0f);
    EXPECT_EQ(getClearColor(), Color(0, 32, 64, 255));
}

// The request is a one-shot flag: taking it clears it, so the second take after one request reads
// false.
TEST(RenderSettings, TexturePoolClearRequestIsTakenOnce)
{
    EXPECT_FALSE(takeClearTexturePoolRequest());
    requestClearTexturePool();
    EXPECT_TRUE(takeClearTexturePoolRequest());
    EXPECT_FALSE(takeClearTexturePoolRequest());
}

// With no device, getDevice returns null and reports a message, and render target 0 is null too.
TEST(RenderSettings, DeviceAccessorWithoutDeviceIsReported)
{
    diag::Capture capture;
    EXPECT_EQ(getDevice(), nullptr);
    EXPECT_TRUE(capture.contains("デバイスがありません。未初期化の可能性があります"));
    EXPECT_EQ(getRenderTarget(0), nullptr);
}

}  // namespace
