// The whole game played unattended in its window: "-autoplay -demoexit" from
// the title through the missions of the playthrough to the end, with a
// picture of each mission a few seconds in. The order is played in parts
// that run side by side, each from the title to the end of the game; each
// part begins with the last mission of the part before, so every mission and
// every step from one mission to the next of the whole order is played.
#include "missionWindowFixture.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Frames between two pictures of a mission.
constexpr qe::u64 kPictureEvery = 60;
// An hour of frames: the run ends itself long before.
constexpr qe::u64 kRunFrameLimit = 60 * 60 * 60;

// A part of the playthrough's order: entries [first, end), end -1 for the
// order's end.
struct OrderPart {
    int first;
    int end;
};

// The parts the order is played in. They run side by side, each from the
// title to the end of the game; the last runs to the order's end, whatever
// its length. The order has 19 missions, the boss fights among them the
// longest. Here each part begins with the last mission of the part before,
// so every step from one mission to the next is played too.
std::vector<OrderPart> partsAtFullSpeed() { return {{0, 7}, {6, 10}, {9, 13}, {12, 16}, {15, -1}}; }

// Under ThreadSanitizer a mission takes many times as long: parts of two
// missions, each beginning where the one before ended, so that every mission
// is still played in the window from the title to the end of the game.
std::vector<OrderPart> partsUnderThreadSanitizer()
{
    std::vector<OrderPart> parts;
    for (int first = 0; first < 18; first += 2) parts.push_back({first, first + 2});
    parts.push_back({18, -1});
    return parts;
}

std::vector<OrderPart> orderParts()
{
#if defined(__SANITIZE_THREAD__)
    return partsUnderThreadSanitizer();
#else
    return partsAtFullSpeed();
#endif
}

// Whether a part before this one in the layout also plays its first mission.
bool firstPlayedBefore(const std::vector<OrderPart>& parts, const OrderPart& part)
{
    return std::any_of(parts.begin(), parts.end(), [&](const OrderPart& other) {
        return other.first < part.first && (other.end < 0 || other.end > part.first);
    });
}

// The script line that leaves only the part in the playthrough's order.
std::string orderPartSource(const OrderPart& part)
{
    if (part.end < 0) return "::playthrough.order = ::playthrough.order.slice(" + std::to_string(part.first) + ");";
    return "::playthrough.order = ::playthrough.order.slice(" + std::to_string(part.first) + ", " +
           std::to_string(part.end) + ");";
}

void PrintTo(const OrderPart& part, std::ostream* out) { *out << "entries " << part.first << " to " << part.end; }

class PlaythroughWindow : public MissionWindowFixture, public testing::WithParamInterface<OrderPart> {};

TEST_P(PlaythroughWindow, AutoplayPlaysThePartsMissionsFromTheTitleToTheEndAndExits)
{
    const OrderPart part = GetParam();
    useBuiltResources();
    // Pictures of the running mission every kPictureEvery frames; when it
    // ends, its middle one is kept. A part's first mission that a part before
    // also plays is pictured there.
    std::vector<QImage> pictures;
    int shownMission = -1;
    std::vector<int> pictured;
    bool sharedMissionSeen = !firstPlayedBefore(orderParts(), part);
    const auto keepMiddlePicture = [&] {
        if (pictures.empty() || shownMission == 2 || shownMission == 105) return;
        if (!sharedMissionSeen) {
            sharedMissionSeen = true;
            pictured.push_back(shownMission);
            return;
        }
        std::filesystem::create_directories(QE_GALLERY_DIR);
        char name[64];
        std::snprintf(name, sizeof(name), QE_GALLERY_DIR "/playthrough-ms%03d.png", shownMission);
        pictures[pictures.size() / 2].save(name);
        pictured.push_back(shownMission);
    };
    const int status = runGame(
        {"-autoplay", "-demoexit"},
        [&](CQeBaseApp& app) {
            ASSERT_EQ("", runScriptSource(orderPartSource(part)));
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
    if (part.end >= 0) {
        EXPECT_EQ(expected, part.end - part.first) << "the part was not applied";
    }
    EXPECT_EQ(steps[steps.size() - 2], "playthrough: done");
    EXPECT_EQ(steps.back(), "ms002: end of the demo");
    EXPECT_FALSE(capture_.contains("Error:")) << linesWith({"Error:"}).front();
    // The shutdown ended the scene and the resident scripts.
    EXPECT_TRUE(capture_.contains("mission globals: "));
    EXPECT_EQ(nullptr, getMissionScene());
    EXPECT_GE(pictured.size(), static_cast<std::size_t>(expected)) << "a mission without a picture";
}

INSTANTIATE_TEST_SUITE_P(OrderInParts, PlaythroughWindow, testing::ValuesIn(orderParts()),
                         [](const testing::TestParamInfo<OrderPart>& info) {
                             return "FromEntry" + std::to_string(info.param.first);
                         });

// Either layout plays every entry of the order: the first part begins it,
// each next one begins at or before the end of the one before, and the last
// runs to the order's end.
TEST(PlaythroughParts, EitherLayoutPlaysEveryMissionOfTheOrder)
{
    for (const auto& [name, parts] : {std::pair{"at full speed", partsAtFullSpeed()},
                                      std::pair{"under ThreadSanitizer", partsUnderThreadSanitizer()}}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.front().first, 0);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            EXPECT_GT(parts[i - 1].end, parts[i - 1].first) << "part " << i - 1 << " plays nothing";
            EXPECT_LE(parts[i].first, parts[i - 1].end) << "entries skipped before part " << i;
        }
        EXPECT_EQ(parts.back().end, -1) << "the order's end is not played";
    }
}

}  // namespace
