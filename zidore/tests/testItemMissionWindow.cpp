// The item mission in the game window, played from recorded input as a
// person plays it: the pots broken, their drops collected, the record saved
// and its ranking line drawn.
#include "MainFrame.h"
#include "QeBase.h"
#include "RecordFile.h"
#include "missionWindowFixture.h"
#include "qeFile.h"
#include "qeRender.h"
#include "windowWait.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ItemMissionWindow : public MissionWindowFixture {};

// Pixels of the view's picture in a box of the 1280 x 720 logical screen
// (shown at the view's own size) that are light and grey, as the white text
// of a line is once smoothed onto the stage.
int lightGreyPixels(const QImage& view, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top * view.height() / 720; y < bottom * view.height() / 720; ++y) {
        for (int x = left * view.width() / 1280; x < right * view.width() / 1280; ++x) {
            const QColor c = view.pixelColor(x, y);
            const int low = std::min({c.red(), c.green(), c.blue()});
            const int high = std::max({c.red(), c.green(), c.blue()});
            if (low > 150 && high - low < 40) ++count;
        }
    }
    return count;
}

QImage grabView(CQeBaseApp& app, const char* name)
{
    const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(app.mainFrame()->view()->winId());
    fs::create_directories(QE_GALLERY_DIR);
    grab.save((std::string(QE_GALLERY_DIR "/") + name).c_str());
    return grab.toImage();
}

TEST_F(ItemMissionWindow, PotsBrokenByHandHealTheirBreakerAndTheRecordIsSavedAndRanked)
{
    startAtMission(14, {"ms014.bnt", "ms002.bnt"});
    QImage before;
    QImage ranked;
    const auto quit = this->quit();
    const int status = runGame({"-replay", QE_REPLAY_DIR "/ms014_pots.txt", "-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the last pot broken", [&] { return !linesWith({"ms014: pots broken 3"}).empty(); },
            [&] {
                before = grabView(app, "dovaaction_pots_broken.png");
                qetest::whenReady(
                    "the record kept and the line shown",
                    [&] { return !linesWith({"ms014: breaks 3"}).empty(); },
                    [&] {
                        // Held still from here: the line is up for a second
                        // of frame steps, and on a slow machine none of them
                        // may be drawn before the mission leaves.
                        setGamePause(true);
                        qetest::whenReady(
                            "the ranking line on the screen",
                            [&] { return !linesWith({"ms014: ranking line drawn"}).empty(); },
                            [&] {
                                const qe::u64 presented = qe::render::getPresentedFrameCount();
                                qetest::whenReady(
                                    "the paused line presented",
                                    [presented] { return qe::render::getPresentedFrameCount() >= presented + 3; },
                                    [&] {
                                        ranked = grabView(app, "dovaaction_ranking_line.png");
                                        setGamePause(false);
                                    },
                                    quit);
                            },
                            quit);
                    },
                    quit);
            },
            quit);
    });
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kFrameLimit) << "the mission did not end";
    // The replay drove the player: each pot fell to its swings, in turn.
    EXPECT_EQ(1u, linesWith({"input replay: \"" QE_REPLAY_DIR "/ms014_pots.txt\", "}).size());
    EXPECT_EQ((std::vector<std::string>{"ms014: pots broken 1", "ms014: pots broken 2", "ms014: pots broken 3",
                                        "ms014: breaks 3, record kept", "ms014: ranking line drawn",
                                        "ms002: mission 2"}),
              linesWith({"ms014: pots", "ms014: breaks", "ms014: ranking", "ms002: mission"}));
    EXPECT_EQ(3u, linesWith({": pot broken"}).size());
    // The drops came to the player: the heals raised its life, the orb counted.
    const std::vector<std::string> heals = linesWith({"ms014: healed "});
    ASSERT_FALSE(heals.empty());
    for (const std::string& heal : heals) {
        int from = 0;
        int to = 0;
        ASSERT_EQ(2, std::sscanf(heal.c_str() + heal.find("healed "), "healed %d -> %d", &from, &to)) << heal;
        EXPECT_LT(from, to) << heal;
    }
    EXPECT_EQ(1u, linesWith({"SKILL ORB"}).size());
    // The record of the mission, with its three breaks, is in the save file.
    const fs::path saved = dataHome() / "TolvikHouse/Zidore/save.dat";
    ASSERT_TRUE(fs::exists(saved));
    qe::File file;
    ASSERT_TRUE(file.open(saved.c_str(), qe::eStreamRead));
    StageRecordMap records;
    ASSERT_TRUE(loadStageRecords(file, records));
    ASSERT_EQ(1u, records.count(14));
    EXPECT_EQ(3, records.at(14).breakCount);
    // The line's nine score digits (their units at x 390 of the line at
    // (40, 300)) are drawn white over the stage, where there were none.
    ASSERT_FALSE(ranked.isNull());
    ASSERT_FALSE(before.isNull());
    const int digits = lightGreyPixels(ranked, 240, 296, 400, 332);
    EXPECT_GT(digits, 60);
    EXPECT_GT(digits, 4 * lightGreyPixels(before, 240, 296, 400, 332));
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
