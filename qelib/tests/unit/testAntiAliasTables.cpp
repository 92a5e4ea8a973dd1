// The anti-aliasing lookup tables against values worked out by hand: the
// area under the rebuilt line for each end shape, the pair decoding of the
// search, and the quality presets.
#include "qeAntiAliasTables.h"

#include <gtest/gtest.h>

using namespace qe::render::post::aa;

TEST(AntiAliasTables, AreaWeightsFollowTheRebuiltLine)
{
    struct Case {
        Crossing leftEnd, rightEnd;
        int left, right;
        float above, below;
    };
    const Case cases[] = {
        // One pixel between opposite crossings: the line crosses the edge at
        // the pixel's middle, an eighth on each side.
        {CrossBelow, CrossAbove, 0, 0, 0.125f, 0.125f},
        // A run of four between opposite crossings (a stair step): 3/8 and
        // 1/8 on one side, then 1/8 and 3/8 on the other.
        {CrossAbove, CrossBelow, 0, 3, 0.375f, 0.0f},
        {CrossAbove, CrossBelow, 1, 2, 0.125f, 0.0f},
        {CrossAbove, CrossBelow, 2, 1, 0.0f, 0.125f},
        {CrossAbove, CrossBelow, 3, 0, 0.0f, 0.375f},
        // An L: the half without a crossing stays on the edge.
        {CrossBelow, CrossNone, 0, 1, 0.0f, 0.25f},
        {CrossBelow, CrossNone, 1, 0, 0.0f, 0.0f},
        {CrossNone, CrossBelow, 3, 0, 0.0f, 0.375f},
        // A U over three pixels: the middle one keeps two small triangles.
        {CrossAbove, CrossAbove, 1, 1, 1.0f / 12.0f, 0.0f},
        // No crossing, or crossings on both sides: nothing to blend.
        {CrossNone, CrossNone, 2, 5, 0.0f, 0.0f},
        {CrossBoth, CrossBoth, 0, 0, 0.0f, 0.0f},
        {CrossBoth, CrossAbove, 0, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const AreaWeights w = areaWeights(c.leftEnd, c.rightEnd, c.left, c.right);
        EXPECT_NEAR(w.above, c.above, 1e-6f) << c.leftEnd << " " << c.rightEnd << " " << c.left << " " << c.right;
        EXPECT_NEAR(w.below, c.below, 1e-6f) << c.leftEnd << " " << c.rightEnd << " " << c.left << " " << c.right;
    }
}

TEST(AntiAliasTables, AreaIsMirroredAndNeverAboveHalfAPixel)
{
    // Swapping the ends mirrors the line; flipping both crossings swaps the sides.
    const auto flip = [](int c) { return Crossing(c == CrossBelow ? CrossAbove : c == CrossAbove ? CrossBelow : c); };
    for (int l = 0; l < CrossingKinds; ++l) {
        for (int r = 0; r < CrossingKinds; ++r) {
            for (int a = 0; a < kAreaDistances; a += 7) {
                for (int b = 0; b < kAreaDistances; b += 5) {
                    const AreaWeights w = areaWeights(Crossing(l), Crossing(r), a, b);
                    const AreaWeights mirrored = areaWeights(Crossing(r), Crossing(l), b, a);
                    const AreaWeights flipped = areaWeights(flip(l), flip(r), a, b);
                    EXPECT_NEAR(w.above, mirrored.above, 1e-6f);
                    EXPECT_NEAR(w.below, mirrored.below, 1e-6f);
                    EXPECT_NEAR(w.above, flipped.below, 1e-6f);
                    EXPECT_LE(w.above + w.below, 0.5f);
                }
            }
        }
    }
    EXPECT_EQ(areaTexelX(CrossAbove, 5), 2 * kAreaDistances + 5);
    EXPECT_EQ(areaTexelY(CrossBoth, 63), kAreaWidth - 1);
}

TEST(AntiAliasTables, SearchStepDecodesThePairCodes)
{
    // Line and crossing codes: bit 3 the pair's second pixel on the edge's
    // near row, bit 2 its first; bits 1 and 0 the same on the far row.
    struct Case {
        SearchDirection direction;
        int line, crossing;
        int pixels;
        bool goOn;
    };
    const auto B = SearchDirection::Backward, F = SearchDirection::Forward;
    const Case cases[] = {
        {B, 0b1100, 0b0000, 2, true},   // both on the line, nothing across
        {B, 0b1111, 0b0000, 2, true},   // the far row's own edges do not matter
        {B, 0b1000, 0b0000, 1, false},  // the line ends at the nearer pixel
        {B, 0b0100, 0b0000, 0, false},  // the nearer pixel is off the line
        {B, 0b1100, 0b1000, 1, false},  // a crossing below at the nearer pixel ends it there
        {B, 0b1100, 0b0010, 1, false},  // ... and one above
        {B, 0b1100, 0b0001, 2, false},  // a crossing at the farther pixel: both count, then stop
        {F, 0b1100, 0b0000, 2, true},
        {F, 0b0100, 0b0000, 1, false},
        {F, 0b1000, 0b0000, 0, false},
        {F, 0b1100, 0b0100, 0, false},  // a crossing before the nearer pixel: nothing past it
        {F, 0b1100, 0b0010, 1, false},  // a crossing before the farther pixel
    };
    for (const Case& c : cases) {
        const SearchStep step = searchStep(c.direction, c.line, c.crossing);
        EXPECT_EQ(step.pixels, c.pixels) << int(c.direction) << " " << c.line << " " << c.crossing;
        EXPECT_EQ(step.goOn, c.goOn) << int(c.direction) << " " << c.line << " " << c.crossing;
    }
}

TEST(AntiAliasTables, PresetsAndWeightBytes)
{
    struct Case {
        Preset preset;
        float threshold;
        int steps;
    };
    const Case cases[] = {{Preset::Low, 0.15f, 4}, {Preset::Medium, 0.1f, 8}, {Preset::High, 0.1f, 16},
                          {Preset::Ultra, 0.05f, 32}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(presetValues(c.preset).threshold, c.threshold);
        EXPECT_EQ(presetValues(c.preset).maxSearchSteps, c.steps);
    }
    // The longest search reaches two pixels a step; the table covers it.
    EXPECT_GE(kAreaDistances, 2 * presetValues(Preset::Ultra).maxSearchSteps);
    EXPECT_EQ(toByte(0.0f), 0);
    EXPECT_EQ(toByte(0.5f), 128);
    EXPECT_EQ(toByte(1.0f), 255);
    EXPECT_EQ(toByte(-1.0f), 0);
    EXPECT_EQ(toByte(2.0f), 255);
}
