// The effect renderer on the surfaceless device: tags of each element kind
// drawn through the effect shader and read back from the back buffer, and
// the batches the draws split into.
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeEffectRender.h"
#include "qeEngine.h"
#include "qeFont.h"
#include "gdi.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderMesh.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeCommandPump.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeStringRender.h"

#include "d3d9Limits.h"
#include "d3d9Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>

using namespace qe;
using namespace qe::render;
using namespace qe::render::effect;

namespace {

// The back buffer is 320 by 160. The same constants size the device, the read-back copy and the
// pixel indexing, and the helpers take four bytes per pixel.
constexpr u32 kWidth = 320;
constexpr u32 kHeight = 160;

// Each test gets a fresh device, resource root, effect renderer and command buffer, and starts
// inside a scene on an opaque black target. pixels() ends that scene, so it is the last drawing
// step of a test.
class EffectDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = kWidth;
        engineInitParams().backBufferHeight = kHeight;
        ASSERT_TRUE(RenderDevice::create(0, false, true, false, 0, kWidth, kHeight));
        DeviceCaps caps;
        caps.pixelShaderMajor = 3;
        caps.simultaneousRenderTargets = 4;
        // The caps and shader model are set before the effect renderer is created, so its creation
        // already sees shader model 3.
        setDeviceCaps(caps);
        setShaderModel(3);
        resources = new system::Resource;
        ASSERT_TRUE(resources->initWithRoot(QE_RESOURCE_ROOT));
        ASSERT_TRUE(EffectRenderer::create());
        ASSERT_TRUE(EffectRenderer::getInstance()->getShader().isLoaded());
        // The 8 MiB of draw memory holds the tags and instances every test queues, up to the 25000
        // point sprites of the batch-limit cases.
        ASSERT_TRUE(buffer.initDrawMemory(8 * 1024 * 1024));
        device = RenderDevice::device;
        // Clearing to 0xFF000000 means any pixel that no draw reached reads as 0 through rgb().
        device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET | d3d9::D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
    }
    // Releases in reverse order of SetUp: the buffer's references go before the effect renderer
    // and the device. The d3d9 limits are reset so nothing set during one test reaches the next.
    void TearDown() override
    {
        buffer.releaseReferences();
        EffectRenderer::destroy();
        delete resources;
        RenderDevice::release();
        d3d9::limits::reset();
    }

    // Wraps a colour in a fresh EffectParameter and requests a tag of the given kind in the
    // fixture's buffer. This helper drops its own reference to the parameter as soon as the
    // request is made.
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
        // Making every added instance visible is what the renderer expects. The mismatch test
        // calls drawTag itself so it can break this rule.
        tag->visibleCount = tag->instanceCount;
        EffectRenderer::getInstance()->drawTag(*tag, view);
    }
    // The back buffer as 0xAARRGGBB values, row by row.
    std::vector<u32> pixels()
    {
        // The scene is ended first so the draws are finished before the back buffer is copied.
        // After this call no further drawing belongs in the test.
        device->EndScene();
        d3d9::IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back);
        d3d9::D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        d3d9::IDirect3DSurface9* copy = nullptr;
        // The back buffer is not locked directly. Its contents are fetched with
        // GetRenderTargetData into a system-memory surface of the same format.
        device->CreateOffscreenPlainSurface(kWidth, kHeight, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        std::vector<u32> result(kWidth * kHeight);
        // If the copy surface or the fetch fails, the result stays all zeros, which reads as
        // black.
        if (copy && d3d9::SUCCEEDED(device->GetRenderTargetData(back, copy))) {
            d3d9::D3DLOCKED_RECT locked{};
            copy->LockRect(&locked, nullptr, d3d9::D3DLOCK_READONLY);
            // Rows are copied one by one because the locked pitch can be wider than 320 × 4 bytes.
            for (u32 y = 0; y < kHeight; ++y)
                std::memcpy(&result[y * kWidth], static_cast<const u8*>(locked.pBits) + y * locked.Pitch, kWidth * 4);
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        back->Release();
        return result;
    }
    // Masks off alpha so checks compare colour only. 0xFF0000 means a fully saturated red,
    // whatever alpha the shader wrote.
    static u32 rgb(u32 pixel) { return pixel & 0xFFFFFFu; }
    // Writes the image as a PNG for looking at.
    void save(const std::vector<u32>& image, const std::string& name)
    {
        // The preview directory is created on demand before the PNG is written into it.
        std::filesystem::create_directories(QE_PREVIEW_DIR);
        module::Texture* texture = module::Texture::create(kWidth, kHeight, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
        // An ASSERT here only leaves this helper, not the test that called it.
        ASSERT_NE(texture, nullptr);
        auto* surface = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
        d3d9::D3DLOCKED_RECT locked{};
        ASSERT_TRUE(d3d9::SUCCEEDED(surface->LockRect(0, &locked, nullptr, 0)));
        // Alpha is forced to 0xFF so the saved PNG is opaque even where the shader wrote zero
        // alpha.
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x)
                static_cast<u32*>(static_cast<void*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch))[x] =
                    image[y * kWidth + x] | 0xFF000000u;
        surface->UnlockRect(0);
        const std::string path = std::string(QE_PREVIEW_DIR) + "/" + name + ".png";
        EXPECT_TRUE(d3d9::SUCCEEDED(d3dx::D3DXSaveTextureToFile(path.c_str(), d3dx::D3DXIFF_PNG, surface, nullptr)));
        texture->release();
    }

    system::Resource* resources = nullptr;
    CommandBuffer buffer;
    PassView view;  // identity matrices: world positions are clip positions
    d3d9::IDirect3DDevice9* device = nullptr;
    // Collects the diagnostic reports raised during the test; the tests look for the text of
    // particular reports in it.
    diag::Capture capture;
};

TEST_F(EffectDraw, ScreenSpritesDrawInBatchesOf200)
{
    // One large sprite over the left half and 449 tiny ones near the right edge make 450
    // instances. Batches of 200 give draws of 200, 200 and 50 sprites, which at two triangles each
    // are 400, 400 and 100 primitives.
    TagEffect* tag = tagOf(Effect2DSprite);
    Sprite2DElem sprite;
    sprite.position[0] = sprite.position[1] = 0.0f;
    sprite.size[0] = 0.5f;  // the left half
    sprite.size[1] = 1.0f;
    // Colour components of 2.0 saturate, so the sprite reads back as 0xFF0000.
    sprite.color = ColorFloat(2.0f, 0.0f, 0.0f, 2.0f);
    addEffectInstance(tag, &sprite, &buffer);
    sprite.position[0] = 0.9f;
    sprite.size[0] = sprite.size[1] = 0.01f;
    for (int i = 0; i < 449; ++i) addEffectInstance(tag, &sprite, &buffer);
    // Tracing is cleared first and on only around this draw, so the gathered lines are this draw's
    // calls alone.
    d3d9::trace::enable(true);
    d3d9::trace::clear();
    draw(tag);
    d3d9::trace::enable(false);
    std::vector<std::string> draws;
    for (const std::string& line : d3d9::trace::lines())
        if (line.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back(line);
    ASSERT_EQ(draws.size(), 3u);
    // The primitive count is the last argument of the traced call, so the line's ending identifies
    // the batch size.
    EXPECT_NE(draws[0].find(", 400)"), std::string::npos) << draws[0];
    EXPECT_NE(draws[2].find(", 100)"), std::string::npos) << draws[2];

    const std::vector<u32> image = pixels();
    // On the centre row, x = 80 lies inside the red half. x = 240 is right of it and left of the
    // tiny sprites at 0.9, so it stays black.
    EXPECT_EQ(rgb(image[kHeight / 2 * kWidth + kWidth / 4]), 0xFF0000u);
    EXPECT_EQ(rgb(image[kHeight / 2 * kWidth + kWidth * 3 / 4]), 0x000000u);
    // draw() set visibleCount to instanceCount, so the mismatch report must not appear.
    EXPECT_FALSE(capture.contains("表示数が合わない"));
}

// The primitive counts of the draws each kind splits a large tag into.
TEST_F(EffectDraw, BatchLimitsOfEachKind)
{
    // Each case gives a kind, how many identical default elements to add, and the expected endings
    // of its draw lines.
    struct Case {
        s32 type;
        u32 count;
        std::vector<std::string> draws;  // endings of the draw lines
    } const cases[] = {
        {EffectSpritePoint, 25000, {", 20000)", ", 20000)", ", 10000)"}},
        {EffectSpriteDir, 5001, {", 10000)", ", 2)"}},
        {Effect2DSprite, 200, {", 400)"}},
        // 600 ribbon elements: 512, then 89 starting again with element 512.
        {EffectQuad, 600, {", 2044)", ", 352)"}},
        {EffectQuad, 2, {", 4)"}},
        {EffectQuad, 1, {}},
    };
    // Worked counts: points go 10000 to a draw at two triangles each (25000 → 20000, 20000,
    // 10000), and directional sprites go 5000 (5001 → 10000, 2). Ribbon elements join their
    // neighbours at four triangles per join. So 512 elements make 511 joins or 2044 primitives,
    // the last 89 make 88 joins or 352, two make 4, and one element makes no join and no draw.
    for (const Case& c : cases) {
        TagEffect* tag = tagOf(c.type);
        SpritePointElement point;
        SpriteDirElem dir;
        Sprite2DElem sprite;
        QuadElement segment;
        // Indexing this array with c.type requires the four kinds to be numbered 0 to 3 in the
        // order point, directional, screen sprite, ribbon.
        const EffectElementBase* elements[] = {&point, &dir, &sprite, &segment};
        for (u32 i = 0; i < c.count; ++i) addEffectInstance(tag, elements[c.type], &buffer);
        d3d9::trace::enable(true);
        d3d9::trace::clear();
        draw(tag);
        d3d9::trace::enable(false);
        std::vector<std::string> draws;
        for (const std::string& line : d3d9::trace::lines())
            if (line.rfind("DrawIndexedPrimitive(", 0) == 0) draws.push_back(line);
        ASSERT_EQ(draws.size(), c.draws.size()) << c.type << " x " << c.count;
        for (std::size_t i = 0; i < draws.size(); ++i)
            EXPECT_TRUE(draws[i].ends_with(c.draws[i])) << draws[i] << " for " << c.type << " x " << c.count;
        // Resetting the buffer between cases frees the previous tag's instances, so each case
        // starts from empty draw memory.
        buffer.reset();
    }
    // Neither the count-mismatch report nor the report that some instances were not all drawn may
    // appear in any of the cases.
    EXPECT_FALSE(capture.contains("表示数が合わない"));
    EXPECT_FALSE(capture.contains("すべて描画されなかった異常"));
}

TEST_F(EffectDraw, MoreInstancesThanVisibleAreNotWrittenPastTheLock)
{
    // Five instances are added but only three are declared visible. draw() is bypassed because it
    // would make the counts agree.
    TagEffect* tag = tagOf(Effect2DSprite);
    Sprite2DElem sprite;
    for (int i = 0; i < 5; ++i) addEffectInstance(tag, &sprite, &buffer);
    tag->visibleCount = 3;
    EffectRenderer::getInstance()->drawTag(*tag, view);
    // The renderer must raise the count-mismatch report for the two extra instances.
    EXPECT_TRUE(capture.contains("表示数が合わない"));
}

TEST_F(EffectDraw, PointSpritesAsQuadsDirectionalSpritesAndRibbons)
{
    // Three kinds are drawn into one frame and then sampled inside and outside each: a white point
    // sprite left of centre, a blue directional sprite right of centre and a green ribbon further
    // right.
    TagEffect* points = tagOf(EffectSpritePoint);
    SpritePointElement point;
    point.position = math::Vector3(-0.5f, 0.0f, 0.5f);
    point.size = 0.5f;  // half extent 0.2
    // Components of 2.0 saturate to white.
    point.color = ColorFloat(2.0f, 2.0f, 2.0f, 2.0f);
    addEffectInstance(points, &point, &buffer);
    draw(points);

    TagEffect* dirs = tagOf(EffectSpriteDir, ColorFloat(0.0f, 0.0f, 1.0f, 1.0f));
    SpriteDirElem dir;
    dir.start = math::Vector3(0.1f, 0.0f, 0.5f);
    dir.end = math::Vector3(0.4f, 0.0f, 0.5f);
    dir.width = 0.5f;
    addEffectInstance(dirs, &dir, &buffer);
    // The view's eye and look are changed only after the point sprite is drawn, so they apply to
    // the directional and ribbon draws.
    view.eye = math::Vector3(0.0f, 0.0f, 0.0f);
    view.look = math::Vector3(0.0f, 0.0f, -1.0f);
    draw(dirs);

    TagEffect* ribbon = tagOf(EffectQuad, ColorFloat(0.0f, 1.0f, 0.0f, 1.0f));
    QuadElement segment;
    segment.pointA = math::Vector3(0.6f, -0.5f, 0.5f);
    segment.pointB = math::Vector3(0.6f, 0.5f, 0.5f);
    addEffectInstance(ribbon, &segment, &buffer);
    // The same element object is edited and added again, moving both points of the second element
    // to x = 0.9. The ribbon therefore spans x = 0.6 to 0.9 between y = -0.5 and 0.5.
    segment.pointA.x = segment.pointB.x = 0.9f;
    addEffectInstance(ribbon, &segment, &buffer);
    draw(ribbon);

    const std::vector<u32> image = pixels();
    // Maps clip coordinates to a pixel, flipping y because row 0 is the top. For example, at(-0.5,
    // 0) reads pixel (80, 80) and at(0.75, 0.8) reads (280, 16).
    const auto at = [&](f32 x, f32 y) {
        const u32 px = static_cast<u32>((x * 0.5f + 0.5f) * kWidth);
        const u32 py = static_cast<u32>((0.5f - y * 0.5f) * kHeight);
        return rgb(image[py * kWidth + px]);
    };
    EXPECT_EQ(at(-0.5f, 0.0f), 0xFFFFFFu);
    EXPECT_EQ(at(-0.5f, 0.5f), 0x000000u);
    EXPECT_EQ(at(-0.8f, 0.0f), 0x000000u);
    EXPECT_EQ(at(0.25f, 0.1f), 0x0000FFu);
    EXPECT_EQ(at(0.25f, 0.5f), 0x000000u);
    // x = 0.75 lies halfway between the ribbon's two edges; y = 0.8 is above its top at 0.5.
    EXPECT_EQ(at(0.75f, 0.0f), 0x00FF00u);
    EXPECT_EQ(at(0.75f, 0.8f), 0x000000u);
    EXPECT_FALSE(capture.contains("すべて描画されなかった異常"));
}

// The whole chain of 2D drawing: glyph page, strings and sprites queued on
// the screen, its end turning batches into tags of the current frame, and
// the effect renderer drawing those tags.
TEST_F(EffectDraw, StringsAndSpritesThroughTheScreen)
{
    // The command pump and the render frame are started so the screen's end can turn its batches
    // into tags of the current frame's command buffer.
    ASSERT_TRUE(CommandPump::instance().init(2, 2 * 1024 * 1024, true));
    setNoWait(1);
    auto* font = new system::Font;
    ASSERT_TRUE(font->init(nullptr));
    auto* screen = new system::Screen;
    auto* strings = new system::StringRender;
    strings->init(nullptr);
    ASSERT_TRUE(render::begin());
    screen->begin();

    // The scale pairs and pitch are handed to drawString and drawChar as two-element arrays.
    const f32 one[2] = {1.0f, 1.0f};
    const f32 big[2] = {2.0f, 2.0f};
    const f32 pitch[2] = {0.05f, 0.0f};
    screen::GraphSize size;
    strings->drawString("Effect 文字列 かな", 0, 32, pitch, ColorFloat(1, 1, 1, 1), 5, 1, -1.0f, false, 40, 60,
                        big, size);
    strings->drawString("Reveal 表示中", 1, 32, pitch, ColorFloat(2, 1.6f, 0.4f, 1), 5, 1, 8.5f, false, 40, 300,
                        big, size);
    strings->drawString("ASCII 0123456789 !?", 0, 24, pitch, ColorFloat(0.6f, 1.4f, 2, 1), 5, 1, -1.0f, false,
                        40, 420, one, size);
    const f32 centre[2] = {0.5f, 0.5f};
    // Each drawChar returns an advance that moves x along, laying the six letters out one after
    // another from x = 700.
    s32 x = 700;
    for (const char* c = "ROTATE"; *c; ++c)
        x += strings->drawChar(*c, 2, 64, ColorFloat(2, 0.6f, 0.6f, 1), 5, 1, one, false, 0.4f, centre, x, 560);

    // The sprite handle uses the font's glyph page as its texture and pass 5, the same pass the
    // strings are queued in.
    const screen::GraphHandle white =
        screen->openHandle(screen::BatchState{}, Effect2DSprite, font->getPage(), 5, 1);
    screen::GraphParam panel;
    panel.pos = {20, 40};
    panel.size = {1240, 200};
    panel.uvSize[0] = panel.uvSize[1] = 1.0f / 2048.0f;  // a blank cell: transparent
    screen->drawGraph(white, -8, panel);
    screen->end();

    CommandBuffer* frame = getCurrentCommandBuffer();
    // Source-alpha blending is set on the device directly, so the transparent panel does not hide
    // the text it shares the pass with.
    device->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA);
    device->SetRenderState(d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_INVSRCALPHA);
    // At least the strings' tag and the panel's tag must have reached pass 5.
    ASSERT_GE(frame->passList(5).size(), 2u);
    // As in draw(), every tag's instances are all made visible before the pass is drawn.
    for (TagBase* tag : frame->passList(5)) tag->visibleCount = tag->instanceCount;
    EffectRenderer::getInstance()->drawTags(frame->passList(5), view);
    const std::vector<u32> image = pixels();
    save(image, "effect_strings");

    // Ink in the first line's area, none below the last line.
    u32 inked = 0, stray = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 xx = 0; xx < kWidth; ++xx) {
            const bool lit = rgb(image[y * kWidth + xx]) != 0;
            // Positions are laid out on a 720-line screen and scaled to the 160-line back buffer
            // in integer arithmetic. The first line's band 60 to 124 becomes rows 13 to 26, and
            // anything below 700 becomes rows 156 to 159.
            if (y >= 60 * kHeight / 720 && y < 124 * kHeight / 720) inked += lit;
            if (y > 700 * kHeight / 720) stray += lit;
        }
    EXPECT_GT(inked, 100u);
    EXPECT_EQ(stray, 0u);

    // The chain is taken down in reverse of its start; the final check is for the report of
    // something left unreleased.
    render::end();
    screen->closeHandle(white);
    delete strings;
    delete screen;
    delete font;
    CommandPump::instance().destroyBuffers();
    setNoWait(0);
    EXPECT_FALSE(capture.contains("開放漏れがある"));
}

// The sorted translucent pass orders 3D sprites back to front, but a ribbon
// keeps its chain and screen sprites their queue order.
TEST_F(EffectDraw, SortedPassReordersOnlyThe3DSprites)
{
    // One element of each kind is reused for all three pushes; only its depth or position changes
    // between them.
    SpritePointElement point;
    QuadElement segment;
    Sprite2DElem sprite;
    struct Case {
        s32 type;
        EffectElementBase* element;
        math::Vector3* position;  // null: the element has no depth of its own
        bool reordered;
    };
    const Case cases[] = {
        {EffectSpritePoint, &point, &point.position, true},
        {EffectQuad, &segment, &segment.pointA, false},
        {Effect2DSprite, &sprite, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TagEffect* tag = tagOf(c.type);
        std::vector<const EffectElementBase*> pushed;
        // Depths 0.2, 0.8 and 0.5 pushed in that order sort back to front as 0.8, 0.5, 0.2, which
        // is pushed[1], pushed[2], pushed[0].
        for (f32 z : {0.2f, 0.8f, 0.5f}) {
            if (c.position) *c.position = math::Vector3(0.0f, 0.0f, z);
            // pointB follows pointA up by 0.1 on every push so the ribbon segment keeps a length.
            // For the other kinds this changes nothing that is added.
            segment.pointB = segment.pointA + math::Vector3(0.0f, 0.1f, 0.0f);
            // Screen sprites have no depth of their own; changing x only makes the three instances
            // differ.
            if (c.type == Effect2DSprite) sprite.position[0] = z;
            // The element pointer kept is the one on the returned instance node, the same pointer
            // the sorted list is compared by.
            pushed.push_back(addEffectInstance(tag, c.element, &buffer)->element);
        }
        const math::Matrix viewProjection;
        // Each instance's depth must be computed before the sort can order by it.
        computeTagDepth(*tag, viewProjection);
        sortTagInstances(2, *tag, false);
        std::vector<const EffectElementBase*> drawn;
        for (const TagBase::InstanceNodeBase* node = tag->firstInstance; node; node = node->next)
            drawn.push_back(static_cast<const InstanceNodeEffect*>(node)->element);
        const std::vector<const EffectElementBase*> backToFront = {pushed[1], pushed[2], pushed[0]};
        // Only point sprites are expected back to front; the ribbon and the screen sprites must
        // come out in the order pushed.
        EXPECT_EQ(drawn, c.reordered ? backToFront : pushed);
    }
}

TEST_F(EffectDraw, UnknownElementTypeIsRefused)
{
    // Kind 4 lies past the four kinds drawn above.
    TagEffect* tag = tagOf(4);
    draw(tag);
    EXPECT_TRUE(capture.contains("エフェクトタイプが不正"));
    // The refused tag must still be released properly, with no report of a release while
    // references remain.
    EXPECT_FALSE(capture.contains("参照カウンタが残っている状態で開放されました"));
}

TEST_F(EffectDraw, FontPageIsBuiltOnTheDevice)
{
    // Builds the glyph page on the device, then prints how long that took and how many glyphs the
    // page holds.
    system::Font font;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(font.init(nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("glyph page built in %.3f s (%zu glyphs)\n", seconds, font.glyphCount());
    ASSERT_NE(font.getPage(), nullptr);
    // The page is 2048 pixels wide, the size the panel's 1/2048 UV cell in the screen test is
    // measured against.
    EXPECT_EQ(font.getPage()->getWidth(), 2048);
    EXPECT_TRUE(capture.contains("フォント生成時間:"));
}

// A face that cannot be opened gives a page without a single glyph: the
// start fails with the report instead of showing no text ever.
TEST_F(EffectDraw, FontWithoutUsableFaceFailsItsStart)
{
    gdi::setFaceFile("/nonexistent/face.ttf");
    system::Font font;
    const b32 started = font.init(nullptr);
    // The face file is reset right after init and before any check, so later tests open the usual
    // face.
    gdi::setFaceFile("");
    EXPECT_FALSE(started);
    const auto checks = capture.failedChecks();
    // Exactly one failed check with this report is expected, not one per glyph or retry.
    EXPECT_EQ(std::count(checks.begin(), checks.end(), "有効なフォントテクスチャの生成に失敗"), 1);
    EXPECT_EQ(font.getPage(), nullptr);
    EXPECT_EQ(font.glyphCount(), 0u);
    EXPECT_FALSE(capture.contains("フォント生成時間:"));
}

}  // namespace
