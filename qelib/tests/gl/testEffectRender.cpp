// The effect renderer on the surfaceless device: tags of each element kind
// drawn through the effect shader and read back from the back buffer, and
// the batches the draws split into.
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeEffectRender.h"
#include "qeEngine.h"
#include "qeFont.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"

#include "d3d9Limits.h"
#include "d3d9Trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace qe;
using namespace qe::render;
using namespace qe::render::effect;

namespace {

constexpr u32 Width = 128;
constexpr u32 Height = 64;

class EffectDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = Width;
        engineInitParams().backBufferHeight = Height;
        ASSERT_TRUE(RenderDevice::create(0, false, true, false, 0, Width, Height));
        DeviceCaps caps;
        caps.pixelShaderMajor = 3;
        caps.simultaneousRenderTargets = 4;
        setDeviceCaps(caps);
        setShaderModel(3);
        resources = new system::Resource;
        ASSERT_TRUE(resources->initWithRoot(QE_RESOURCE_ROOT));
        ASSERT_TRUE(EffectRenderer::create());
        ASSERT_TRUE(EffectRenderer::getInstance()->getShader().isLoaded());
        ASSERT_TRUE(buffer.initDrawMemory(2 * 1024 * 1024));
        device = RenderDevice::device;
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
    }
    void TearDown() override
    {
        buffer.releaseReferences();
        EffectRenderer::destroy();
        delete resources;
        RenderDevice::release();
        d3d9::limits::reset();
    }

    TagEffect* tagOf(s32 type, ColorFloat colour = ColorFloat())
    {
        auto* param = new EffectParameter;
        param->color = colour;
        TagEffect* tag = requestEffectTag(*param, type, &buffer);
        param->release();
        return tag;
    }
    void draw(TagEffect* tag)
    {
        tag->visibleCount = tag->instanceCount;
        EffectRenderer::getInstance()->drawTag(*tag, view);
    }
    // The back buffer as 0xAARRGGBB values, row by row.
    std::vector<u32> pixels()
    {
        device->EndScene();
        d3d9::IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back);
        d3d9::D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        d3d9::IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(Width, Height, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        std::vector<u32> result(Width * Height);
        if (copy && d3d9::SUCCEEDED(device->GetRenderTargetData(back, copy))) {
            d3d9::D3DLOCKED_RECT locked{};
            copy->LockRect(&locked, nullptr, d3d9::D3DLOCK_READONLY);
            for (u32 y = 0; y < Height; ++y)
                std::memcpy(&result[y * Width], static_cast<const u8*>(locked.pBits) + y * locked.Pitch, Width * 4);
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        back->Release();
        return result;
    }
    static u32 rgb(u32 pixel) { return pixel & 0xFFFFFFu; }

    system::Resource* resources = nullptr;
    CommandBuffer buffer;
    PassView view;  // identity matrices: world positions are clip positions
    d3d9::IDirect3DDevice9* device = nullptr;
    diag::Capture capture;
};

TEST_F(EffectDraw, ScreenSpritesDrawInBatchesOf200)
{
    TagEffect* tag = tagOf(Effect2DSprite);
    Sprite2DElem sprite;
    sprite.position[0] = sprite.position[1] = 0.0f;
    sprite.size[0] = 0.5f;  // the left half
    sprite.size[1] = 1.0f;
    sprite.color = ColorFloat(2.0f, 0.0f, 0.0f, 2.0f);
    addEffectInstance(tag, &sprite, &buffer);
    sprite.position[0] = 0.9f;
    sprite.size[0] = sprite.size[1] = 0.01f;
    for (int i = 0; i < 449; ++i) addEffectInstance(tag, &sprite, &buffer);
    d3d9::trace::enable(true);
    d3d9::trace::clear();
    draw(tag);
    d3d9::trace::enable(false);
    std::vector<std::string> draws;
    for (const std::string& line : d3d9::trace::lines())
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back(line);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_NE(draws[0].find(", 400)"), std::string::npos) << draws[0];
    EXPECT_NE(draws[2].find(", 100)"), std::string::npos) << draws[2];

    const std::vector<u32> image = pixels();
    EXPECT_EQ(rgb(image[32 * Width + 20]), 0xFF0000u);
    EXPECT_EQ(rgb(image[32 * Width + 80]), 0x000000u);
    EXPECT_FALSE(capture.contains("表示数が合わない"));
}

TEST_F(EffectDraw, MoreInstancesThanVisibleAreNotWrittenPastTheLock)
{
    TagEffect* tag = tagOf(Effect2DSprite);
    Sprite2DElem sprite;
    for (int i = 0; i < 5; ++i) addEffectInstance(tag, &sprite, &buffer);
    tag->visibleCount = 3;
    EffectRenderer::getInstance()->drawTag(*tag, view);
    EXPECT_TRUE(capture.contains("表示数が合わない"));
}

TEST_F(EffectDraw, PointSpritesAsQuadsDirectionalSpritesAndRibbons)
{
    TagEffect* points = tagOf(EffectSpritePoint);
    SpritePointElement point;
    point.position = math::Vector3(-0.5f, 0.0f, 0.5f);
    point.size = 0.5f;  // half extent 0.2
    point.color = ColorFloat(2.0f, 2.0f, 2.0f, 2.0f);
    addEffectInstance(points, &point, &buffer);
    draw(points);

    TagEffect* dirs = tagOf(EffectSpriteDir, ColorFloat(0.0f, 0.0f, 1.0f, 1.0f));
    SpriteDirElem dir;
    dir.start = math::Vector3(0.1f, 0.0f, 0.5f);
    dir.end = math::Vector3(0.4f, 0.0f, 0.5f);
    dir.width = 0.5f;
    addEffectInstance(dirs, &dir, &buffer);
    view.eye = math::Vector3(0.0f, 0.0f, 0.0f);
    view.look = math::Vector3(0.0f, 0.0f, -1.0f);
    draw(dirs);

    TagEffect* ribbon = tagOf(EffectQuad, ColorFloat(0.0f, 1.0f, 0.0f, 1.0f));
    QuadElement segment;
    segment.pointA = math::Vector3(0.6f, -0.5f, 0.5f);
    segment.pointB = math::Vector3(0.6f, 0.5f, 0.5f);
    addEffectInstance(ribbon, &segment, &buffer);
    segment.pointA.x = segment.pointB.x = 0.9f;
    addEffectInstance(ribbon, &segment, &buffer);
    draw(ribbon);

    const std::vector<u32> image = pixels();
    const auto at = [&](f32 x, f32 y) {
        const u32 px = static_cast<u32>((x * 0.5f + 0.5f) * Width);
        const u32 py = static_cast<u32>((0.5f - y * 0.5f) * Height);
        return rgb(image[py * Width + px]);
    };
    EXPECT_EQ(at(-0.5f, 0.0f), 0xFFFFFFu);
    EXPECT_EQ(at(-0.5f, 0.5f), 0x000000u);
    EXPECT_EQ(at(-0.8f, 0.0f), 0x000000u);
    EXPECT_EQ(at(0.25f, 0.1f), 0x0000FFu);
    EXPECT_EQ(at(0.25f, 0.5f), 0x000000u);
    EXPECT_EQ(at(0.75f, 0.0f), 0x00FF00u);
    EXPECT_EQ(at(0.75f, 0.8f), 0x000000u);
    EXPECT_FALSE(capture.contains("すべて描画されなかった異常"));
}

TEST_F(EffectDraw, UnknownElementTypeIsRefused)
{
    TagEffect* tag = tagOf(4);
    draw(tag);
    EXPECT_TRUE(capture.contains("エフェクトタイプが不正"));
    EXPECT_FALSE(capture.contains("参照カウンタが残っている状態で開放されました"));
}

TEST_F(EffectDraw, FontPageIsBuiltOnTheDevice)
{
    system::Font font;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(font.init(nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("glyph page built in %.3f s (%zu glyphs)\n", seconds, font.glyphCount());
    ASSERT_NE(font.getPage(), nullptr);
    EXPECT_EQ(font.getPage()->getWidth(), 2048);
    EXPECT_TRUE(capture.contains("フォント生成時間:"));
}

}  // namespace
