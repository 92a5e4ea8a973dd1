// The glare, depth-of-field, ambient-occlusion and fog filters and the
// anti-aliasing object as the filter system makes them, on a real device
// with the built effects: what each draws, and the faults they must not have.
#include "d3d9Limits.h"
#include "qeAntiAlias.h"
#include "qeFilterDof.h"
#include "qeFilterFog.h"
#include "qeFilterGlare.h"
#include "qeFilterKinds.h"
#include "qeFilterSsao.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeView.h"
#include "renderDeviceFixture.h"

#include <cmath>
#include <functional>
#include <vector>

using namespace qe;
using namespace qe::render;
using namespace qe::render::post;
using system::Filter;

namespace {

struct Pixel {
    f32 r, g, b, a;
};

// Fixture that gives each test a device, a resource root, a shader system at shader model 3, a
// fresh set of filter kind factories and an initialised filter system. TearDown undoes these in
// roughly reverse order, deleting the filters before their factories are cleared and the shader
// system is deleted.
class FilterKinds : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        // Every later step draws or creates textures, so a failed device aborts the test here.
        ASSERT_TRUE(createDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_FILTER_RESOURCE));
        // Caps and shader model are set before the shader system and the filter system are created
        // below.
        setDeviceCaps({3, 4, 0, 0});
        setShaderModel(3);
        shaders = new system::Shader();
        shaders->init(nullptr);
        // Clearing the factories before installing them leaves only the kinds installFilterKinds
        // registers; TearDown clears them again so no factory outlives the test.
        setFilterKindFactories({});
        installFilterKinds();
        filters = new Filter();
        filters->init(&engineInitParams());
        // As in the frame's chain: the filter states, and no depth buffer that
        // could clip targets larger than the back buffer.
        states.save();
        // GetDepthStencilSurface adds a reference to the surface it returns, which TearDown
        // rebinds and then releases; the surface may be null, hence the check there.
        RenderDevice::device->GetDepthStencilSurface(&depthStencil);
        RenderDevice::device->SetDepthStencilSurface(nullptr);
        // Camera at the origin looking down +z with up +y, 90 degree field of view, aspect 1, near
        // 1 and far 100; the depth-to-distance numbers in the depth-of-field and fog tests rely on
        // this near and far.
        view.param.set({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f}, {0.0f, 1.0f, 0.0f}, 1.5707964f, 1.0f, 1.0f, 100.0f);
        // Checks that failed during setup are dropped, so each test's capture holds only what its
        // own calls reported.
        capture.clear();
    }
    void TearDown() override
    {
        // The saved states and the depth surface go back before any texture or system they could
        // refer to is released.
        states.restore();
        RenderDevice::device->SetDepthStencilSurface(depthStencil);
        if (depthStencil) depthStencil->Release();
        releaseCopyDepthBuffer();
        // Releases every texture made through makeImage and makeTarget, since both record what
        // they create.
        for (module::Texture* t : textures) t->release();
        delete filters;
        setFilterKindFactories({});
        delete shaders;
        // The generic pool is emptied after the filters are deleted, so targets still lent to them
        // are gone too.
        genericTargetPool.clear();
        resources->term();
        delete resources;
        RenderDeviceFixture::TearDown();
    }
    // A float texture filled texel by texel; a render target when asked.
    module::Texture* makeImage(s32 w, s32 h, const std::function<Pixel(s32, s32)>& texel,
                               d3d9::D3DFORMAT format = d3d9::D3DFMT_A32B32G32R32F)
    {
        // One mip level, no render-target usage, so the level can be locked and written directly.
        module::Texture* texture = module::Texture::create(u32(w), u32(h), 1, 0, format, false);
        EXPECT_NE(texture, nullptr);
        auto* base = static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture());
        d3d9::D3DLOCKED_RECT locked{};
        // Rows are addressed through Pitch, which can be wider than the texel row.
        base->LockRect(0, &locked, nullptr, 0);
        for (s32 y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<f32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
            for (s32 x = 0; x < w; ++x) {
                const Pixel p = texel(x, y);
                // R32F holds one float per texel and takes only the red value; any other format is
                // written as four floats, so texel x = 3 fills floats 12 to 15 of its row.
                if (format == d3d9::D3DFMT_R32F) {
                    row[x] = p.r;
                } else {
                    row[x * 4 + 0] = p.r;
                    row[x * 4 + 1] = p.g;
                    row[x * 4 + 2] = p.b;
                    row[x * 4 + 3] = p.a;
                }
            }
        }
        base->UnlockRect(0);
        textures.push_back(texture);
        return texture;
    }
    module::Texture* makeTarget(s32 w, s32 h, d3d9::D3DFORMAT format = d3d9::D3DFMT_A32B32G32R32F)
    {
        // Render-target usage lets filters draw into it; its texels come back only through read.
        module::Texture* texture = module::Texture::create(u32(w), u32(h), 1, d3d9::D3DUSAGE_RENDERTARGET, format, false);
        EXPECT_NE(texture, nullptr);
        textures.push_back(texture);
        return texture;
    }
    // Every pixel of a float render target.
    std::vector<Pixel> read(module::Texture* target)
    {
        d3d9::IDirect3DDevice9* device = RenderDevice::device;
        const u32 w = u32(target->getWidth()), h = u32(target->getHeight());
        d3d9::IDirect3DTexture9* copy = nullptr;
        device->CreateTexture(w, h, 1, 0, target->getFormat(), d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        d3d9::IDirect3DSurface9 *from = nullptr, *to = nullptr;
        static_cast<d3d9::IDirect3DTexture9*>(target->getTexture())->GetSurfaceLevel(0, &from);
        copy->GetSurfaceLevel(0, &to);
        EXPECT_TRUE(d3d9::SUCCEEDED(device->GetRenderTargetData(from, to)));
        std::vector<Pixel> pixels(size_t(w) * h);
        d3d9::D3DLOCKED_RECT locked{};
        copy->LockRect(0, &locked, nullptr, d3d9::D3DLOCK_READONLY);
        for (u32 y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const u8*>(locked.pBits) + y * locked.Pitch;
            for (u32 x = 0; x < w; ++x) {
                Pixel& p = pixels[size_t(y) * w + x];
                // A8R8G8B8 stores bytes as blue, green, red, alpha, so byte 2 is red; each byte is
                // scaled to 0..1.
                if (target->getFormat() == d3d9::D3DFMT_A8R8G8B8) {
                    p = {row[x * 4 + 2] / 255.0f, row[x * 4 + 1] / 255.0f, row[x * 4] / 255.0f, row[x * 4 + 3] / 255.0f};
                } else {
                    const auto* f = reinterpret_cast<const f32*>(row);
                    p = {f[x * 4], f[x * 4 + 1], f[x * 4 + 2], f[x * 4 + 3]};
                }
            }
        }
        copy->UnlockRect(0);
        from->Release();
        to->Release();
        copy->Release();
        return pixels;
    }
    // Red channel of texel (x, y) in a row-major image w texels wide; every check in these tests
    // reads red except the height-fog one.
    static f32 at(const std::vector<Pixel>& image, s32 w, s32 x, s32 y) { return image[size_t(y) * w + x].r; }
    // The frame's depth copy, every texel the same stored depth.
    module::Texture* frameDepth(u8 depthByte)
    {
        prepareCopyDepthBuffer();
        module::Texture* depth = getCopyDepthBuffer();
        if (!depth) return nullptr;
        TargetBinding binding;
        TargetBinding::bindTexture(depth, binding, 0, true, true);
        RenderDevice::device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, d3d9::D3DCOLOR(depthByte) << 16, 1.0f, 0);
        // The previous targets are restored so later draws are not sent into the depth copy.
        TargetBinding::restore(binding);
        return depth;
    }

    system::Resource* resources = nullptr;
    system::Shader* shaders = nullptr;
    Filter* filters = nullptr;
    View view;
    std::vector<module::Texture*> textures;
    // Saved in SetUp and restored in TearDown, so states a filter changes do not leak into the
    // next test.
    FilterState states;
    // The device's own depth-stencil surface, kept unbound during the test and rebound in
    // TearDown.
    d3d9::IDirect3DSurface9* depthStencil = nullptr;
};

TEST_F(FilterKinds, EveryKindLoadsItsEffect)
{
    ShaderFilter* kinds[] = {filters->getDepthFogShader(), filters->getHeightFogShader(), filters->getGlareShader(),
                             filters->getSSAOShader(), filters->getDOFShader()};
    for (ShaderFilter* kind : kinds) {
        ASSERT_NE(kind, nullptr);
        EXPECT_TRUE(kind->isLoaded());
    }
    // Glare and SSAO must be their own classes, since later tests static_cast to them.
    EXPECT_NE(dynamic_cast<ShaderGlare*>(filters->getGlareShader()), nullptr);
    EXPECT_NE(dynamic_cast<ShaderSSAO*>(filters->getSSAOShader()), nullptr);
    AntiAliasing* antiAliasing = filters->getShaderSystem()->getAntiAliasing(kWidth, kHeight);
    ASSERT_NE(antiAliasing, nullptr);
    EXPECT_EQ(static_cast<AntiAlias*>(antiAliasing)->getWidth(), s32(kWidth));
    // Every technique and parameter was found: no lookup reported a miss.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

// Its working targets and pixel size belong to one render size: a window
// of another size gets an object of that size, not the first frame's.
TEST_F(FilterKinds, AntiAliasingFollowsTheRenderSize)
{
    post::ShaderSystem* system = filters->getShaderSystem();
    const struct {
        u32 width, height;
    } sizes[] = {{kWidth, kHeight}, {kWidth, kHeight}, {2 * kWidth, kHeight}, {kWidth / 2, 3 * kHeight}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        auto* object = static_cast<AntiAlias*>(system->getAntiAliasing(size.width, size.height));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getWidth(), s32(size.width));
        EXPECT_EQ(object->getHeight(), s32(size.height));
        // The edges and blend working textures must follow the requested size as well, not only
        // the object's own width and height.
        EXPECT_EQ(object->getEdgesTexture()->getWidth(), s32(size.width));
        EXPECT_EQ(object->getBlendTexture()->getHeight(), s32(size.height));
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterKinds, GlareSpillsLightAndDrawsStreaksAlongItsLines)
{
    // The source is a 3 by 3 dot of value 40 (|x - c| < 2 keeps c - 1 to c + 1) on black, 128
    // texels square.
    constexpr s32 S = 128;
    const s32 c = S / 2;
    module::Texture* source = makeImage(S, S, [&](s32 x, s32 y) {
        const bool lit = std::abs(x - c) < 2 && std::abs(y - c) < 2;
        return lit ? Pixel{40.0f, 40.0f, 40.0f, 1.0f} : Pixel{0.0f, 0.0f, 0.0f, 1.0f};
    });
    module::Texture* destination = makeTarget(S, S);
    auto* glare = static_cast<ShaderGlare*>(filters->getGlareShader());
    // Both draws must give back every target they borrow from the pool.
    const u32 lentBefore = genericTargetPool.lentCount();

    ParamGlare param;
    param.crossLines = 2;  // one vertical line, one horizontal
    param.crossLevel = 0;
    param.crossSamples = 1;
    param.crossColorDiffusion = 0.0f;
    ASSERT_TRUE(glare->draw(source, destination, &param, &view));
    const std::vector<Pixel> streaked = read(destination);
    // The second draw without streaks leaves only the bloom, so subtracting it from the first
    // isolates what the streaks add.
    param.crossEnable = 0;
    ASSERT_TRUE(glare->draw(source, destination, &param, &view));
    const std::vector<Pixel> bloomOnly = read(destination);
    EXPECT_EQ(genericTargetPool.lentCount(), lentBefore);

    // The bloom lights the dark around the dot, equally in every direction.
    EXPECT_GT(at(bloomOnly, S, c + 8, c), 0.01f);
    // (c, c + 12) lies 12 below the dot on the vertical line; (c + 8, c + 9) is off both lines at
    // a distance of about 12.04, so an even bloom lights both nearly alike, within 60 percent.
    EXPECT_NEAR(at(bloomOnly, S, c, c + 12), at(bloomOnly, S, c + 8, c + 9), at(bloomOnly, S, c, c + 12) * 0.6f);
    // The streaks add light along their lines, not beside them.
    const f32 onLine = at(streaked, S, c, c + 12) - at(bloomOnly, S, c, c + 12);
    const f32 offLine = at(streaked, S, c + 8, c + 9) - at(bloomOnly, S, c + 8, c + 9);
    EXPECT_GT(onLine, 0.01f);
    // Streak light on the line must be more than four times the streak light at the equally
    // distant point off it.
    EXPECT_GT(onLine, 4.0f * offLine);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterKinds, GlareWithoutWorkingTargetsMergesBlack)
{
    constexpr s32 S = 64;
    // Red rises across the image as x / S, so texel 32 holds 0.5; the result is compared against
    // this gradient.
    module::Texture* source =
        makeImage(S, S, [](s32 x, s32 y) { return Pixel{f32(x) / S, f32(y) / S, 0.5f, 1.0f}; });
    module::Texture* destination = makeTarget(S, S);
    // No bloom, streak or "Cross Source" target can be had in this format.
    d3d9::limits::refuseFormat(d3d9::D3DFMT_A32B32G32R32F);
    const u32 lentBefore = genericTargetPool.lentCount();
    ParamGlare param;
    ASSERT_TRUE(filters->getGlareShader()->draw(source, destination, &param, &view));
    EXPECT_EQ(genericTargetPool.lentCount(), lentBefore);
    // The refusal is lifted before read, which itself creates a texture of this format for its
    // copy.
    d3d9::limits::reset();
    const std::vector<Pixel> out = read(destination);
    // Samples every 7th row and 5th column; each must equal the source red to 1e-5, so nothing but
    // black was added.
    for (s32 y = 0; y < S; y += 7) {
        for (s32 x = 0; x < S; x += 5) {
            EXPECT_NEAR(at(out, S, x, y), f32(x) / S, 1e-5f) << x << " " << y;
        }
    }
}

TEST_F(FilterKinds, DepthOfFieldWithoutARecordDrawsNothing)
{
    module::Texture* source = makeImage(64, 32, [](s32, s32) { return Pixel{1.0f, 1.0f, 1.0f, 1.0f}; });
    module::Texture* destination = makeTarget(64, 32);
    ShaderFilter* dof = filters->getDOFShader();
    const u32 lentBefore = genericTargetPool.lentCount();
    // A null parameter record returns false and raises exactly one failed check with this message.
    EXPECT_FALSE(dof->draw(source, destination, nullptr, &view));
    ASSERT_EQ(capture.failedChecks().size(), 1u);
    EXPECT_EQ(capture.failedChecks()[0], "param is null");
    // With a record it draws and lends every target back.
    capture.clear();
    ParamDOF param;
    // The depth copy is taken from the pool and is still lent when the count is checked.
    frameDepth(200);
    EXPECT_TRUE(dof->draw(source, destination, &param, &view));
    EXPECT_EQ(genericTargetPool.lentCount(), lentBefore + 1);  // the frame's depth copy
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterKinds, DepthOfFieldBlursByDistanceFromTheFocus)
{
    constexpr s32 W = 64, H = 32;
    // Vertical stripes: sharp they alternate 0 and 1.
    module::Texture* source =
        makeImage(W, H, [](s32 x, s32) { return Pixel{f32(x / 2 % 2), f32(x / 2 % 2), 0.0f, 1.0f}; },
                  d3d9::D3DFMT_A32B32G32R32F);
    module::Texture* destination = makeTarget(W, H);
    ShaderFilter* dof = filters->getDOFShader();
    ParamDOF param;
    param.useBlendMap = 0;
    param.frontBlurStrength = 1.0f;
    param.backBlurStrength = 1.0f;
    // Stored depth 0.9: about 9.2 from the camera with near 1 and far 100.
    ASSERT_NE(frameDepth(230), nullptr);
    // Spread between the darkest and brightest red on the middle row, skipping 8 texels at each
    // edge.
    const auto contrast = [&](const std::vector<Pixel>& image) {
        f32 low = 1.0f, high = 0.0f;
        for (s32 x = 8; x < W - 8; ++x) {
            low = std::min(low, at(image, W, x, H / 2));
            high = std::max(high, at(image, W, x, H / 2));
        }
        return high - low;
    };
    struct Case {
        f32 focus;
        bool sharp;
    };
    param.autoFocus = 0;
    param.autoFrontRange = 0;
    param.frontRange = 8.0f;
    param.frontBlurStart = 1.0f;
    param.backBlurStart = 1.0f;
    param.backBlurMax = 4.0f;
    // Focus 9 lies near the stored depth's distance and must stay sharp (contrast above 0.9);
    // focus 2 is in front of it and 60 behind, and both must blur (contrast below 0.6).
    for (const Case& c : {Case{9.0f, true}, Case{2.0f, false}, Case{60.0f, false}}) {
        param.focusDistance = c.focus;
        ASSERT_TRUE(dof->draw(source, destination, &param, &view));
        const f32 left = contrast(read(destination));
        if (c.sharp) EXPECT_GT(left, 0.9f) << c.focus;
        else EXPECT_LT(left, 0.6f) << c.focus;
    }
}

TEST_F(FilterKinds, AmbientOcclusionBufferIsTakenOnceAndOffMeansWhite)
{
    auto* ssao = static_cast<ShaderSSAO*>(filters->getSSAOShader());
    const u32 lentBefore = genericTargetPool.lentCount();
    module::Texture* first = ssao->allocAOBuffer(64, 32);
    ASSERT_NE(first, nullptr);
    // A second allocation of the same size returns the same buffer, leaves one target lent and
    // reports a failed check.
    EXPECT_EQ(ssao->allocAOBuffer(64, 32), first);
    EXPECT_EQ(genericTargetPool.lentCount(), lentBefore + 1);
    ASSERT_EQ(capture.failedChecks().size(), 1u);
    EXPECT_EQ(capture.failedChecks()[0], "AOBufferの開放が行われていない");
    // Release gives the single target back; a second release then reports the other failed check.
    ssao->releaseAOBuffer();
    EXPECT_EQ(genericTargetPool.lentCount(), lentBefore);
    capture.clear();
    ssao->releaseAOBuffer();
    ASSERT_EQ(capture.failedChecks().size(), 1u);
    EXPECT_EQ(capture.failedChecks()[0], "AOBufferの確保が行われていない");

    // Requested while switched off (no buffer this frame): the image stays.
    capture.clear();
    module::Texture* source = makeImage(64, 32, [](s32 x, s32) { return Pixel{f32(x) / 64.0f, 0.5f, 1.0f, 1.0f}; });
    module::Texture* destination = makeTarget(64, 32);
    ParamSSAO param;
    // With no buffer allocated, both the subtractive and the other mode must pass the source
    // through: texel 9 keeps red 9 / 64 = 0.140625.
    for (b32 subtractive : {0, 1}) {
        param.subtractive = subtractive;
        ASSERT_TRUE(ssao->draw(source, destination, &param, &view));
        const std::vector<Pixel> out = read(destination);
        for (s32 x = 0; x < 64; x += 9) EXPECT_NEAR(at(out, 64, x, 16), f32(x) / 64.0f, 1e-5f) << x;
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(FilterKinds, AmbientOcclusionDarkensTheCornerOfFloorAndWall)
{
    constexpr s32 W = 64, H = 32;
    View corner;
    // Aspect 2 makes the view twice as wide as high, which the ray below relies on.
    corner.param.set({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.5707964f, 2.0f, 1.0f, 100.0f);
    const math::Matrix& projection = corner.param.projection;
    // Floor y = -1 meets the back wall z = 4: stored depth per pixel.
    module::Texture* depth = makeImage(W, H, [&](s32, s32 y) {
        // View ray (2 nx, ny, 1) for a 90 degree view twice as wide as high: the
        // floor is met where ny < 0, whatever nx is.
        const f32 ny = 1.0f - (y + 0.5f) / H * 2.0f;
        f32 t = 4.0f;  // the wall
        if (ny < 0.0f) t = std::min(t, -1.0f / ny);
        // Right-handed: the view looks down -z, w is the distance t.
        const f32 stored = (-t * projection._33 + projection._43) / t;
        return Pixel{stored, 0.0f, 0.0f, 1.0f};
    });
    auto* ssao = static_cast<ShaderSSAO*>(filters->getSSAOShader());
    ASSERT_NE(ssao->allocAOBuffer(W, H), nullptr);
    ParamSSAO param;
    param.reductionLevel = 0;
    param.blurStrength = 0.0f;
    param.quality = 3;
    param.detectDistanceMin = 0.0f;
    param.detectDistanceMax = 10.0f;
    // Fills the buffer that allocAOBuffer returned, which getBuffer then hands to read.
    ssao->computeAO(nullptr, param, depth, &corner);
    const std::vector<Pixel> ao = read(ssao->getBuffer());
    // The crease lies at row H/2 + H/8 (y = -1 at distance 4).
    const s32 crease = H / 2 + H / 8;
    // The lower of the two rows either side of the crease is taken, as the darkening may fall on
    // either.
    const f32 atCrease = std::min(at(ao, W, W / 2, crease), at(ao, W, W / 2, crease - 1));
    EXPECT_LT(atCrease, 0.8f);
    // Row 8 (ny = 0.47) is wall far above the crease; row 26 (ny = -0.69, t = 1.45) is floor near
    // the camera.
    EXPECT_GT(at(ao, W, W / 2, H / 4), 0.95f);      // open wall
    EXPECT_GT(at(ao, W, W / 2, H - 6), 0.95f);      // open floor
    // A missing depth texture or view draws nothing at all.
    capture.clear();
    ssao->computeAO(nullptr, param, nullptr, &corner);
    ssao->computeAO(nullptr, param, depth, nullptr);
    // Each bad call reports one failed check with this message and draws nothing.
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"arg is wrong", "arg is wrong"}));
    const std::vector<Pixel> unchanged = read(ssao->getBuffer());
    // The crease value must be exactly what the first computeAO wrote, so the bad calls left the
    // buffer untouched.
    EXPECT_EQ(at(unchanged, W, W / 2, crease), at(ao, W, W / 2, crease));
    // Gives back the buffer this test allocated.
    ssao->releaseAOBuffer();
}

TEST_F(FilterKinds, FogsMixTheirColourByDistanceAndSkipAnEmptyDepthRange)
{
    constexpr s32 W = 64, H = 32;
    module::Texture* source = makeImage(W, H, [](s32, s32) { return Pixel{0.0f, 0.0f, 0.0f, 1.0f}; });
    module::Texture* destination = makeTarget(W, H);
    // Stored depth 230/255 with near 1, far 100: distance nQ / (Q - d).
    ASSERT_NE(frameDepth(230), nullptr);
    // With q = 100 / 99 and d = 230 / 255 (about 0.902), the distance is about 1.0101 / 0.1081,
    // roughly 9.34.
    const f32 q = 100.0f / 99.0f, d = 230.0f / 255.0f;
    const f32 distance = q / (q - d);
    ParamDepthFog fog;
    fog.fogColor = math::Vector3(1.0f, 1.0f, 1.0f);
    fog.density = 0.5f;
    fog.fogStart = 0.0f;
    // A width of twice the distance puts every texel half way through the fog range.
    fog.fogWidth = 2.0f * distance;
    fog.distanceFog = 0;
    ShaderFilter* depthFog = filters->getDepthFogShader();
    ASSERT_TRUE(depthFog->draw(source, destination, &fog, &view));
    // Half way to the end at half density: a quarter of the fog colour.
    EXPECT_NEAR(at(read(destination), W, 5, 5), 0.25f, 0.01f);
    // The true distance equals the depth on the view axis.
    fog.distanceFog = 1;
    ASSERT_TRUE(depthFog->draw(source, destination, &fog, &view));
    // The centre texel is checked because its ray lies on the view axis, where distance and depth
    // agree; the tolerance is wider than in the first check.
    EXPECT_NEAR(at(read(destination), W, W / 2, H / 2), 0.25f, 0.02f);

    ParamHeightFog height;
    height.fogColor = {0.0f, 1.0f, 0.0f, 1.0f};
    height.baseY = 100.0f;  // everything lies far below the density range: full density
    height.densityWidthY = 10.0f;
    ASSERT_TRUE(filters->getHeightFogShader()->draw(source, destination, &height, &view));
    // Green fog over a black source must leave green at 1 in the first texel.
    EXPECT_NEAR(read(destination)[0].g, 1.0f, 1e-3f);

    // Far equal to near: neither fog draws.
    View flat = view;
    // A view whose far plane equals its near plane has an empty depth range.
    flat.param.farZ = flat.param.nearZ;
    EXPECT_FALSE(depthFog->draw(source, destination, &fog, &flat));
    EXPECT_FALSE(filters->getHeightFogShader()->draw(source, destination, &height, &flat));
    // Both refusals return false without raising a failed check.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace

namespace {

TEST_F(FilterKinds, AfterTheFirstFrameNoFilterTakesANewTarget)
{
    constexpr s32 W = 64, H = 32;
    module::Texture* source = makeImage(W, H, [](s32 x, s32 y) {
        // A checkerboard of 8-texel squares alternating 3.0 and 0.1.
        const f32 v = (x / 8 + y / 8) % 2 ? 3.0f : 0.1f;
        return Pixel{v, v, v, 1.0f};
    });
    module::Texture* destination = makeTarget(W, H);
    module::Texture* depth = frameDepth(220);
    ASSERT_NE(depth, nullptr);
    auto* ssao = static_cast<ShaderSSAO*>(filters->getSSAOShader());
    AntiAliasing* antiAliasing = filters->getShaderSystem()->getAntiAliasing(W, H);
    ASSERT_NE(antiAliasing, nullptr);
    ParamGlare glare;
    glare.crossLevel = 1;
    glare.crossStretchCount = 3;
    ParamDOF dof;
    ParamSSAO occlusion;
    occlusion.enable = 1;
    ParamHeightFog height;
    ParamDepthFog depthFog;
    module::Texture* aaOut = makeTarget(W, H, d3d9::D3DFMT_A8R8G8B8);
    // One frame runs every filter kind and the anti-aliasing in turn, with the AO buffer allocated
    // before computeAO and released after the SSAO draw.
    const auto frame = [&] {
        filters->getGlareShader()->draw(source, destination, &glare, &view);
        filters->getDOFShader()->draw(source, destination, &dof, &view);
        ssao->allocAOBuffer(W, H);
        ssao->computeAO(nullptr, occlusion, depth, &view);
        ssao->draw(source, destination, &occlusion, &view);
        ssao->releaseAOBuffer();
        filters->getHeightFogShader()->draw(source, destination, &height, &view);
        filters->getDepthFogShader()->draw(source, destination, &depthFog, &view);
        // The anti-aliasing writes into a separate 8-bit target, reading the destination the other
        // filters drew.
        antiAliasing->run(0, destination, destination, aaOut);
    };
    frame();
    // Targets the first frame creates, both free and lent, set the totals that the next 299 frames
    // must keep exactly.
    const u32 total = genericTargetPool.freeCount() + genericTargetPool.lentCount();
    const u32 lent = genericTargetPool.lentCount();
    for (int i = 1; i < 300; ++i) frame();
    EXPECT_EQ(genericTargetPool.freeCount() + genericTargetPool.lentCount(), total);
    EXPECT_EQ(genericTargetPool.lentCount(), lent);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
