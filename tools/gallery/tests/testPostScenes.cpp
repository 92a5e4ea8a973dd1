// The anti-aliased edge of the gallery against the aliased one: more
// intermediate shades along the edge, fewer hard steps across it.
#include "galleryScenes.h"
#include "qeDebug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

int grey(const gallery::Image& image, unsigned x, unsigned y)
{
    return image.rgba[(size_t(y) * image.width + x) * 4 + 1];
}

// Distinct levels strictly between the background (the clear colour's
// green, 32) and the white slab.
size_t intermediateShades(const gallery::Image& image)
{
    std::set<int> shades;
    for (unsigned y = 0; y < image.height; ++y)
        for (unsigned x = 0; x < image.width; ++x)
            if (const int v = grey(image, x, y); v > 34 && v < 253) shades.insert(v);
    return shades.size();
}

// Neighbour pairs (across and down) that jump from background to slab at once.
size_t hardSteps(const gallery::Image& image)
{
    size_t steps = 0;
    for (unsigned y = 0; y + 1 < image.height; ++y) {
        for (unsigned x = 0; x + 1 < image.width; ++x) {
            if (std::abs(grey(image, x, y) - grey(image, x + 1, y)) > 200) ++steps;
            if (std::abs(grey(image, x, y) - grey(image, x, y + 1)) > 200) ++steps;
        }
    }
    return steps;
}

TEST(GalleryPost, AntiAliasingSmoothsTheEdge)
{
    qe::diag::Capture capture;
    gallery::Renderer renderer(QE_GALLERY_RESOURCE);
    ASSERT_TRUE(renderer.ready());
    gallery::Image before, after;
    ASSERT_TRUE(renderer.render("aa-edge-before", before));
    ASSERT_TRUE(renderer.render("aa-edge-after", after));
    const size_t shadesBefore = intermediateShades(before), shadesAfter = intermediateShades(after);
    const size_t stepsBefore = hardSteps(before), stepsAfter = hardSteps(after);
    std::printf("edge shades %zu -> %zu, hard steps %zu -> %zu\n", shadesBefore, shadesAfter, stepsBefore, stepsAfter);
    EXPECT_GE(shadesAfter, shadesBefore + 8) << shadesBefore << " -> " << shadesAfter;
    EXPECT_LT(stepsAfter * 2, stepsBefore) << stepsBefore << " -> " << stepsAfter;
    // The slab stands out in both: the anti-aliasing only touches its edge.
    EXPECT_EQ(grey(before, gallery::kWidth / 2, gallery::Height / 2), grey(after, gallery::kWidth / 2, gallery::Height / 2));
}

}  // namespace
