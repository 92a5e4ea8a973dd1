// Forward and deferred shading light the same scene alike: the side-by-side
// gallery scene holds the forward frame in its left half and the deferred frame
// in its right half (each shrunk to half size), compared pixel by pixel.
#include "galleryScenes.h"
#include "qeDebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The G-buffer keeps colours and normals in 8 bits per channel, so a deferred
// pixel may differ from the forward one by a few levels; nearly all agree
// within 2 levels and none by more than 12 (of 255).
constexpr int kCloseTolerance = 2;
constexpr double kCloseShare = 0.99;
constexpr int kMaxTolerance = 12;

TEST(DeferredShading, LightsTheSceneAsForwardShadingDoes)
{
    qe::diag::Capture capture;
    gallery::Renderer renderer(QE_GALLERY_RESOURCE);
    ASSERT_TRUE(renderer.ready());
    capture.clear();
    gallery::Image image;
    ASSERT_TRUE(renderer.render("deferred-forward-side-by-side", image));
    const unsigned half = image.width / 2;
    size_t close = 0, compared = 0, lit = 0;
    int worst = 0;
    for (unsigned y = image.height / 4; y < image.height * 3 / 4; ++y) {
        for (unsigned x = 0; x < half; ++x) {
            const std::uint8_t* forward = &image.rgba[(size_t(y) * image.width + x) * 4];
            const std::uint8_t* deferred = &image.rgba[(size_t(y) * image.width + x + half) * 4];
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(int(forward[c]) - int(deferred[c])));
            worst = std::max(worst, difference);
            if (difference <= kCloseTolerance) ++close;
            if (forward[0] + forward[1] + forward[2] > 60) ++lit;
            ++compared;
        }
    }
    // The scene is there: most of the frame is lit floor and models.
    EXPECT_GT(double(lit) / double(compared), 0.5);
    EXPECT_LE(worst, kMaxTolerance);
    EXPECT_GE(double(close) / double(compared), kCloseShare);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
