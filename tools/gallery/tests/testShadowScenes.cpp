// The gallery's shadow and capture scenes judged by their pixels: what the
// mirror ball reflects, the two kinds of point-light shadow agreeing on the
// floor, the paraboloid shadow leaving the lit faces alone, and the directional
// shadow holding on to its casters at every bias the game may set.
#include "deferredScenes.h"
#include "galleryScenes.h"
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeRenderPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

struct Rgb {
    int r, g, b;
};

Rgb pixel(const gallery::Image& image, unsigned x, unsigned y)
{
    const std::uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// A screen rectangle, right and bottom exclusive.
struct Area {
    unsigned left, top, right, bottom;
};

template <class Test>
int countPixels(const gallery::Image& image, const Area& area, Test test)
{
    int count = 0;
    for (unsigned y = area.top; y < area.bottom; ++y)
        for (unsigned x = area.left; x < area.right; ++x) count += test(pixel(image, x, y)) ? 1 : 0;
    return count;
}

bool isRed(const Rgb& c) { return c.r > c.g + 30 && c.r > c.b + 30; }
// A reflected caster: the red box, or the white squares of the checked ball.
bool isCasterColour(const Rgb& c) { return isRed(c) || std::min({c.r, c.g, c.b}) > 120; }
int brightness(const Rgb& c) { return c.r + c.g + c.b; }

class ShadowScenes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(renderer.ready());
        capture.clear();  // the surfaceless device is made without a window, which start-up reports
    }
    void TearDown() override { EXPECT_TRUE(capture.failedChecks().empty()) << capture.text(); }

    gallery::Image render(const char* scene)
    {
        gallery::Image image;
        EXPECT_TRUE(renderer.render(scene, image)) << scene;
        return image;
    }

    qe::diag::Capture capture;
    gallery::Renderer renderer{QE_GALLERY_RESOURCE};
};

// The chrome ball stands in front of the casters, seen from above and in
// front. Like a real mirror ball, its middle shows what lies behind the
// viewer (sky and empty floor), and the casters behind the ball appear only
// squeezed at its rim: the red box on its left edge. An environment looked up
// front to back would show the casters in the middle instead.
TEST_F(ShadowScenes, MirrorBallReflectsTheRoomTheRightWayRound)
{
    const gallery::Image image = render("environment-capture");
    ASSERT_EQ(image.width, gallery::kWidth);
    const Area middle{140, 164, 184, 184};
    const Area leftRim{116, 128, 136, 160};
    EXPECT_EQ(countPixels(image, middle, isCasterColour), 0);
    EXPECT_GE(countPixels(image, leftRim, isRed), 10);
}

// The cube shadow and the paraboloid shadow of one light over one scene
// light the floor alike: nearly every floor pixel within 2 levels, and no
// patch of the floor (16 x 16 pixels) apart by more than 2 levels on
// average, so neither a seam nor a wrongly lit or shadowed region passes.
// Floor pixels are the grey ones of the paraboloid picture (the casters are
// coloured, the sky black).
TEST_F(ShadowScenes, CubeAndParaboloidShadowsAgreeOnTheFloor)
{
    const gallery::Image cube = render("shadow-point-cube");
    const gallery::Image paraboloid = render("shadow-point-paraboloid");
    ASSERT_EQ(cube.rgba.size(), paraboloid.rgba.size());
    constexpr unsigned Patch = 16;
    std::map<std::pair<unsigned, unsigned>, std::pair<int, int>> patches;  // sum of differences, pixels
    int floor = 0, close = 0;
    for (unsigned y = 0; y < cube.height; ++y) {
        for (unsigned x = 0; x < cube.width; ++x) {
            const Rgb p = pixel(paraboloid, x, y), c = pixel(cube, x, y);
            if (std::abs(p.r - p.g) > 8 || p.b >= p.g || p.g <= 10) continue;
            const int difference = std::max({std::abs(p.r - c.r), std::abs(p.g - c.g), std::abs(p.b - c.b)});
            ++floor;
            if (difference <= 2) ++close;
            auto& patch = patches[{x / Patch, y / Patch}];
            patch.first += difference;
            ++patch.second;
        }
    }
    ASSERT_GT(floor, int(cube.width * cube.height / 2));
    double worst = 0.0;
    for (const auto& [where, patch] : patches) {
        if (patch.second >= int(Patch * Patch / 4)) worst = std::max(worst, double(patch.first) / patch.second);
    }
    std::printf("floor pixels within 2 levels: %.4f, worst patch %.2f levels\n", double(close) / floor, worst);
    EXPECT_GE(double(close) / floor, 0.99);
    EXPECT_LE(worst, 2.0);
}

// The red box's faces towards the point light are lit as they should be:
// the side face evenly from its top edge down, without a dark streak where
// the paraboloid map would shadow the face itself, and the top face, which
// the light grazes from just above, as the cube shadow lights it (the
// paraboloid map must not shadow it with the side face's edge).
TEST_F(ShadowScenes, ParaboloidShadowLeavesTheLitFacesLit)
{
    const gallery::Image image = render("shadow-point-paraboloid");
    const Area side{112, 80, 115, 100};  // its upper part, where it is lit most
    int darkest = 255 * 3, brightest = 0;
    for (unsigned y = side.top; y < side.bottom; ++y) {
        for (unsigned x = side.left; x < side.right; ++x) {
            darkest = std::min(darkest, brightness(pixel(image, x, y)));
            brightest = std::max(brightest, brightness(pixel(image, x, y)));
        }
    }
    EXPECT_GT(darkest, brightest * 3 / 4) << darkest << " of " << brightest;

    const gallery::Image cube = render("shadow-point-cube");
    const Area top{100, 76, 110, 80};
    int apart = 0;
    for (unsigned y = top.top; y < top.bottom; ++y)
        for (unsigned x = top.left; x < top.right; ++x)
            apart = std::max(apart, std::abs(brightness(pixel(image, x, y)) - brightness(pixel(cube, x, y))));
    EXPECT_LE(apart, 6);
}

// Under a low sun the ball's shadow starts where the ball touches the floor:
// the floor just below its silhouette is dark. The open floor in front of the
// casters and the red box's front face, which the sun strikes at a slant,
// are evenly lit, without acne. All this holds, drawn forward and deferred,
// at the default bias and at the larger ones the game sets for map formats
// of less depth precision.
TEST_F(ShadowScenes, DirectionalShadowHoldsItsContactWithoutAcne)
{
    qe::render::ShadowParam saved;
    ASSERT_TRUE(qe::render::getShadowParam(saved, 0));
    const Area contact{150, 136, 166, 140};
    const Area openFloor{0, 170, gallery::kWidth, gallery::Height};
    const Area boxFace{72, 92, 100, 118};
    for (const bool deferred : {false, true}) {
        qe::render::setFrameDrawHook(deferred ? gallery::drawFrameDeferred : qe::render::drawFrame);
        for (const float factor : {1.0f, 1.5f, 3.0f, 6.0f}) {
            SCOPED_TRACE(testing::Message() << (deferred ? "deferred" : "forward") << ", bias x" << factor);
            qe::render::ShadowParam param = saved;
            param.distanceBias *= factor;
            ASSERT_TRUE(qe::render::setShadowParam(param, 0));
            const gallery::Image image = render("shadow-directional");
            ASSERT_EQ(image.width, gallery::kWidth);
            const int litFloor = brightness(pixel(image, 10, 230));
            EXPECT_EQ(countPixels(image, contact, [&](const Rgb& c) { return brightness(c) > litFloor / 2; }), 0);
            EXPECT_EQ(countPixels(image, openFloor, [&](const Rgb& c) { return brightness(c) < litFloor - 12; }), 0);
            const int litFace = brightness(pixel(image, boxFace.left, boxFace.top));
            EXPECT_EQ(countPixels(image, boxFace, [&](const Rgb& c) { return std::abs(brightness(c) - litFace) > 6; }), 0);
        }
    }
    qe::render::setFrameDrawHook(qe::render::drawFrame);
    qe::render::setShadowParam(saved, 0);
}

}  // namespace
