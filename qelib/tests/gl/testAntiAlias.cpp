// The anti-aliasing object on a real device with the built effect and
// lookup textures: an aliased stair edge gets the intermediate shades the
// area table gives for its steps, flat images stay as they are, each edge
// source works, and what cannot run writes nothing.
#include "qeAntiAlias.h"
#include "qeModTexture.h"
#include "qeResource.h"
#include "renderDeviceFixture.h"

#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

using namespace qe;
using namespace qe::render;
using namespace qe::render::post;

namespace {

constexpr s32 kW = 64;  // the fixture's device size
constexpr s32 kH = 32;

// White above the stair y = x / 4 + 4, black below: runs of four pixels.
bool stairIsWhite(s32 x, s32 y) { return y < x / 4 + 4; }

class AntiAliasTest : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_AA_RESOURCE));
        object = AntiAlias::create(AntiAliasEffectPath, kW, kH);
        ASSERT_NE(object, nullptr);
        output = module::Texture::create(kW, kH, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, false);
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override
    {
        delete object;
        for (module::Texture* t : textures) t->release();
        if (output) output->release();
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }
    // A texture filled texel by texel (A8R8G8B8 grey, or R32F).
    module::Texture* makeImage(const std::function<float(s32, s32)>& value, d3d9::D3DFORMAT format = d3d9::D3DFMT_A8R8G8B8)
    {
        module::Texture* texture = module::Texture::create(kW, kH, 1, 0, format, false);
        auto* base = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
        d3d9::D3DLOCKED_RECT locked{};
        EXPECT_TRUE(d3d9::SUCCEEDED(base->LockRect(0, &locked, nullptr, 0)));
        for (s32 y = 0; y < kH; ++y) {
            auto* row = static_cast<u8*>(locked.pBits) + y * locked.Pitch;
            for (s32 x = 0; x < kW; ++x) {
                const float v = value(x, y);
                if (format == d3d9::D3DFMT_R32F) {
                    reinterpret_cast<float*>(row)[x] = v;
                } else {
                    const u8 grey = u8(v * 255.0f + 0.5f);
                    reinterpret_cast<u32*>(row)[x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
                }
            }
        }
        base->UnlockRect(0);
        textures.push_back(texture);
        return texture;
    }
    // The green channel of every pixel of a render-target texture.
    std::vector<int> readGreen(module::Texture* target)
    {
        d3d9::IDirect3DDevice9* device = RenderDevice::device;
        d3d9::IDirect3DTexture9* copy = nullptr;
        device->CreateTexture(kW, kH, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        d3d9::IDirect3DSurface9 *from = nullptr, *to = nullptr;
        static_cast<d3d9::IDirect3DTexture9*>(target->getTexture())->GetSurfaceLevel(0, &from);
        copy->GetSurfaceLevel(0, &to);
        EXPECT_TRUE(d3d9::SUCCEEDED(device->GetRenderTargetData(from, to)));
        std::vector<int> green(size_t(kW) * kH);
        d3d9::D3DLOCKED_RECT locked{};
        copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY);
        for (s32 y = 0; y < kH; ++y) {
            const auto* row = static_cast<const u8*>(locked.pBits) + y * locked.Pitch;
            for (s32 x = 0; x < kW; ++x) green[size_t(y) * kW + x] = row[x * 4 + 1];
        }
        copy->UnlockRect(0);
        from->Release();
        to->Release();
        copy->Release();
        return green;
    }
    // Grey levels strictly between black and white.
    static std::set<int> intermediateShades(const std::vector<int>& image)
    {
        std::set<int> shades;
        for (int v : image)
            if (v > 2 && v < 253) shades.insert(v);
        return shades;
    }
    // Columns where the image still jumps from white to black in one pixel.
    static int hardSteps(const std::vector<int>& image)
    {
        int steps = 0;
        for (s32 x = 0; x < kW; ++x)
            for (s32 y = 1; y < kH; ++y)
                if (std::abs(image[size_t(y) * kW + x] - image[size_t(y - 1) * kW + x]) > 250) ++steps;
        return steps;
    }
    static bool near(int value, int expected) { return std::abs(value - expected) <= 3; }

    system::Resource* resources = nullptr;
    AntiAlias* object = nullptr;
    module::Texture* output = nullptr;
    std::vector<module::Texture*> textures;
};

TEST_F(AntiAliasTest, StairEdgeGetsTheShadesOfItsSteps)
{
    module::Texture* stair = makeImage([](s32 x, s32 y) { return stairIsWhite(x, y) ? 1.0f : 0.0f; });
    object->threshold = 0.1f;
    ASSERT_TRUE(applySMAA(object, stair, output, stair, AntiAlias::EdgeLuma, 0.1f));
    const std::vector<int> after = readGreen(output);

    // Each run of four between opposite crossings mixes 3/8, 1/8, 1/8, 3/8:
    // white pixels above the first half go to 159 and 223, black ones below
    // the second half to 32 and 96.
    const std::set<int> shades = intermediateShades(after);
    for (int expected : {32, 96, 159, 223}) {
        EXPECT_TRUE(std::any_of(shades.begin(), shades.end(), [&](int v) { return near(v, expected); }))
            << "missing shade " << expected;
    }
    for (int v : shades) {
        EXPECT_TRUE(near(v, 32) || near(v, 96) || near(v, 159) || near(v, 223)) << "unexpected shade " << v;
    }
    // The stair's first full run (x 4..7 under row 4): white above takes 3/8
    // of the black at its start.
    EXPECT_TRUE(near(after[size_t(4) * kW + 4], 159)) << after[size_t(4) * kW + 4];
    EXPECT_TRUE(near(after[size_t(5) * kW + 7], 96)) << after[size_t(5) * kW + 7];
    // Far from the edge nothing changes.
    EXPECT_EQ(after[0], 255);
    EXPECT_EQ(after[size_t(kH - 1) * kW + 0], 0);

    const std::vector<int> before = readGreen(stair);
    EXPECT_TRUE(intermediateShades(before).empty());
    EXPECT_LT(hardSteps(after), hardSteps(before) / 2);
}

TEST_F(AntiAliasTest, FlatAndSmoothImagesPassUnchanged)
{
    // A gentle ramp stays under the threshold everywhere.
    module::Texture* ramp = makeImage([](s32 x, s32) { return float(x) / float(kW); });
    ASSERT_TRUE(applySMAA(object, ramp, output, ramp, AntiAlias::EdgeColor, 0.1f));
    EXPECT_EQ(readGreen(output), readGreen(ramp));
}

TEST_F(AntiAliasTest, EveryEdgeSourceFindsTheStair)
{
    module::Texture* stair = makeImage([](s32 x, s32 y) { return stairIsWhite(x, y) ? 1.0f : 0.0f; });
    // The depth of a near wall over a far floor along the same stair; its
    // step (0.02) is under the colour threshold but over the depth one.
    module::Texture* depth =
        makeImage([](s32 x, s32 y) { return stairIsWhite(x, y) ? 0.98f : 0.96f; }, d3d9::D3DFMT_R32F);
    for (s32 mode : {AntiAlias::EdgeLuma, AntiAlias::EdgeColor, AntiAlias::EdgeDepth}) {
        module::Texture* edgeSource = mode == AntiAlias::EdgeDepth ? depth : stair;
        ASSERT_TRUE(applySMAA(object, edgeSource, output, stair, mode, 0.1f)) << mode;
        const std::vector<int> after = readGreen(output);
        EXPECT_TRUE(near(after[size_t(4) * kW + 4], 159)) << mode << ": " << after[size_t(4) * kW + 4];
    }
    // A threshold above the step finds no edge: the image passes unchanged.
    ASSERT_TRUE(applySMAA(object, stair, output, stair, AntiAlias::EdgeLuma, 1.5f));
    EXPECT_EQ(readGreen(output), readGreen(stair));
}

TEST_F(AntiAliasTest, MissingPiecesWriteNothing)
{
    module::Texture* stair = makeImage([](s32 x, s32 y) { return stairIsWhite(x, y) ? 1.0f : 0.0f; });
    EXPECT_FALSE(applySMAA(nullptr, stair, output, stair, 0, 0.1f));
    EXPECT_FALSE(applySMAA(object, nullptr, output, stair, 0, 0.1f));
    EXPECT_FALSE(applySMAA(object, stair, nullptr, stair, 0, 0.1f));
    EXPECT_FALSE(applySMAA(object, stair, output, nullptr, 0, 0.1f));
    EXPECT_EQ(AntiAlias::create("system/filter/missing.bfx", kW, kH), nullptr);
    EXPECT_EQ(AntiAlias::create(AntiAliasEffectPath, 0, kH), nullptr);
}

TEST_F(AntiAliasTest, PresetsSetThresholdAndSearchLength)
{
    object->setPreset(aa::Preset::Ultra);
    EXPECT_FLOAT_EQ(object->threshold, 0.05f);
    EXPECT_EQ(object->getMaxSearchSteps(), 32);
    object->setPreset(aa::Preset::Low);
    EXPECT_EQ(object->getMaxSearchSteps(), 4);
    // Low reaches 8 pixels each way: the stair's runs of four still blend.
    module::Texture* stair = makeImage([](s32 x, s32 y) { return stairIsWhite(x, y) ? 1.0f : 0.0f; });
    ASSERT_TRUE(applySMAA(object, stair, output, stair, AntiAlias::EdgeLuma, 0.1f));
    EXPECT_TRUE(near(readGreen(output)[size_t(4) * kW + 4], 159));
}

}  // namespace
