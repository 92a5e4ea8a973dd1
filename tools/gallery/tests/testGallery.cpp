// Every gallery scene drawn on the surfaceless device, written into the build's
// gallery folder and compared with its reference picture.
#include "galleryScenes.h"
#include "qeDebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// llvmpipe draws the same frame with small differences from run to run.
constexpr int kChannelTolerance = 6;
constexpr double kMaxDifferentShare = 0.002;

TEST(Gallery, ScenesMatchTheirReferences)
{
    qe::diag::Capture capture;
    gallery::Renderer renderer(QE_GALLERY_RESOURCE);
    ASSERT_TRUE(renderer.ready());
    capture.clear();  // the surfaceless device is made without a window, which start-up reports
    std::filesystem::create_directories(QE_GALLERY_OUTPUT);
    for (const std::string& scene : gallery::sceneNames()) {
        SCOPED_TRACE(scene);
        ASSERT_TRUE(renderer.savePng(scene, QE_GALLERY_OUTPUT + scene + ".png"));
        gallery::Image drawn, reference;
        ASSERT_TRUE(gallery::readPng(QE_GALLERY_OUTPUT + scene + ".png", drawn));
        ASSERT_TRUE(gallery::readPng(QE_GALLERY_REFERENCE + scene + ".png", reference))
            << "no reference; regenerate with scripts/gallery-references";
        ASSERT_EQ(drawn.width, reference.width);
        ASSERT_EQ(drawn.height, reference.height);
        size_t different = 0;
        for (size_t i = 0; i < drawn.rgba.size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(drawn.rgba[i + c]) - int(reference.rgba[i + c])) > kChannelTolerance) {
                    ++different;
                    break;
                }
            }
        }
        EXPECT_LE(double(different) / double(drawn.width * drawn.height), kMaxDifferentShare);
    }
    // A normal frame of these scenes raises no failed check.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.failedChecks().front();
}

}  // namespace
