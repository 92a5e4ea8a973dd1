// The whole game played unattended in its window: "-autoplay -demoexit" from
// the title through every mission of the playthrough to the end, with a
// picture of each mission a few seconds in.
#include "missionWindowFixture.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frames between two pictures of a mission.
constexpr qe::u64 kPictureEvery = 60;
// An hour of frames: the run ends itself long before.
constexpr qe::u64 kRunFrameLimit = 60 * 60 * 60;

// Under ThreadSanitizer the whole order takes far longer than a test run may:
// the playthrough keeps its first missions, which still go from the title
// through missions, their returns and the end of the game on the same
// threads. The other missions are played by their own window tests.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kShortenedOrder = "::playthrough.order = ::playthrough.order.slice(0, 3);";
#endif

class PlaythroughWindow : public MissionWindowFixture {};

TEST_F(PlaythroughWindow, AutoplayPlaysEveryMissionFromTheTitleToTheEndAndExits)
{
    useBuiltResources();
    // Pictures of the running mission every kPictureEvery frames; when it
    // ends, its middle one is kept.
    std::vector<QImage> pictures;
    int shownMission = -1;
    std::vector<int> pictured;
    const auto keepMiddlePicture = [&] {
        if (pictures.empty() || shownMission == 2 || shownMission == 105) return;
        std::filesystem::create_directories(QE_GALLERY_DIR);
        char name[64];
        std::snprintf(name, sizeof(name), QE_GALLERY_DIR "/playthrough-ms%03d.png", shownMission);
        pictures[pictures.size() / 2].save(name);
        pictured.push_back(shownMission);
    };
    const int status = runGame(
        {"-autoplay", "-demoexit"},
        [&](CQeBaseApp& app) {
#if defined(__SANITIZE_THREAD__)
            ASSERT_EQ("", runScriptSource(kShortenedOrder));
#endif
            auto* timer = new QTimer(QCoreApplication::instance());
            auto lastPicture = std::make_shared<qe::u64>(0);
            QObject::connect(timer, &QTimer::timeout, [&, lastPicture] {
                const mission::SceneScript* scene = getMissionScene();
                const int number = scene ? scene->getMissionNo() : -1;
                if (number != shownMission) {
                    keepMiddlePicture();
                    pictures.clear();
                    shownMission = number;
                }
                if (number < 0 || app.frameCount() < *lastPicture + kPictureEvery) return;
                *lastPicture = app.frameCount();
                pictures.push_back(QGuiApplication::primaryScreen()->grabWindow(app.mainFrame()->winId()).toImage());
            });
            timer->start(20);
        },
        kRunFrameLimit);
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kRunFrameLimit) << "the game did not end by itself";
    const std::vector<std::string> steps = linesWith({"playthrough: ", "checkpoint: mission ", "ms002: end"});
    ASSERT_GE(steps.size(), 3u);
    int expected = 0;
    ASSERT_EQ(1, std::sscanf(steps.front().c_str(), "playthrough: %d missions", &expected)) << steps.front();
    // Every mission of the order began, then the playthrough ended the game.
    EXPECT_EQ(steps.size(), static_cast<std::size_t>(expected) + 3);
    EXPECT_EQ(steps[steps.size() - 2], "playthrough: done");
    EXPECT_EQ(steps.back(), "ms002: end of the demo");
    EXPECT_FALSE(capture_.contains("Error:")) << linesWith({"Error:"}).front();
    // The shutdown ended the scene and the resident scripts.
    EXPECT_TRUE(capture_.contains("mission globals: "));
    EXPECT_EQ(nullptr, getMissionScene());
    EXPECT_GE(pictured.size(), static_cast<std::size_t>(expected)) << "a mission without a picture";
}

}  // namespace
