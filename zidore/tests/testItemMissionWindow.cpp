// The item and small-enemy missions in the game window, played from recorded
// input as a person plays them: mission 14's pots broken, their drops
// collected, the record saved and its ranking line drawn; mission 15's ring of
// small enemies fought through, with the pot on the way.
#include "MainFrame.h"
#include "QeBase.h"
#include "RecordFile.h"
#include "qeDebug.h"
#include "qeFile.h"
#include "qeRender.h"
#include "qeUtillity.h"
#include "sceneMission.h"
#include "testTempFolder.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr qe::u64 kFrameLimit = 9000;

class ItemMissionWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.write("main.ini", "AlwaysConfig = false\n");
        folder_.write("render.ini", "ResolutionW = 640\nResolutionH = 360\n");
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The records go under the test's own folder.
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome) previousDataHome_ = dataHome;
        hadDataHome_ = dataHome != nullptr;
        setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
        win::setMessageBoxesHeadless(true);
        qe::diag::setHeadlessConfirmAnswer(false);
    }
    void TearDown() override
    {
        win::setCommandLine({"DovaAction"});
        if (hadDataHome_) {
            setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::current_path(previous_);
    }

    // The build's content with a title mission that goes straight to the
    // mission, and the end mission after it.
    void startAtMission(int mission)
    {
        const fs::path built = QE_RUNTIME_DIR "/resource";
        const fs::path resources = fs::path(folder_.path()) / "resource";
        fs::create_directories(resources / "mission");
        for (const auto& entry : fs::directory_iterator(built)) {
            if (entry.path().filename() != "mission") fs::create_symlink(entry.path(), resources / entry.path().filename());
        }
        const std::string played = "ms0" + std::to_string(mission) + ".bnt";
        for (const std::string& kept : {std::string("mission.bnt"), std::string("gameValues.bnt"),
                                        std::string("ms002.bnt"), played}) {
            fs::create_symlink(built / "mission" / kept, resources / "mission" / kept);
        }
        const std::string nut =
            folder_.write("title.nut", "function setupProc(scene) { JumpMission(" + std::to_string(mission) + "); }\n");
        ASSERT_TRUE(qe::runProgram({QE_SQC_PATH, nut, (resources / "mission/ms105.bnt").string()}));
    }

    int runGame(const std::vector<std::string>& switches, const std::function<void(CQeBaseApp&)>& during)
    {
        std::vector<std::string> commandLine = {"DovaAction"};
        commandLine.insert(commandLine.end(), switches.begin(), switches.end());
        win::setCommandLine(commandLine);
        int argc = 3;
        char name[] = "DovaAction";
        char geometryOption[] = "-geometry";
        char geometry[] = "-0-0";
        char* argv[] = {name, geometryOption, geometry, nullptr};
        QApplication application(argc, argv);
        CQeBaseApp app;
        app.setProgramFolder(QE_RUNTIME_DIR "/");
        app.setFrameLimit(kFrameLimit);
        if (!app.InitInstance()) return -1;
        during(app);
        const int status = app.Run();
        frames_ = app.frameCount();
        return status;
    }

    std::vector<std::string> linesWith(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const std::string& line : capture_.lines()) {
            if (line.find(text) != std::string::npos) found.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
        }
        return found;
    }

    qetest::TempFolder folder_;
    fs::path previous_;
    std::string previousDataHome_;
    bool hadDataHome_ = false;
    qe::diag::Capture capture_;
    qe::u64 frames_ = 0;
};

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
    startAtMission(14);
    QImage before;
    QImage ranked;
    // Lives past the set-up lambda: the waits call it later.
    CQeBaseApp* game = nullptr;
    const auto quit = [&game] { game->requestQuit(); };
    const int status = runGame({"-replay", QE_REPLAY_DIR "/ms014_pots.txt", "-demoexit"}, [&](CQeBaseApp& app) {
        game = &app;
        qetest::whenReady(
            "the last pot broken", [&] { return !linesWith("ms014: pots broken 3").empty(); },
            [&] {
                before = grabView(app, "dovaaction_pots_broken.png");
                qetest::whenReady(
                    "the ranking line on the screen",
                    [&] { return !linesWith("ms014: ranking line drawn").empty(); },
                    [&] {
                        // Held still for the picture of the line.
                        setGamePause(true);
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
    });
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kFrameLimit) << "the mission did not end";
    // The replay drove the player: each pot fell to its swings, in turn.
    EXPECT_EQ(1u, linesWith("input replay: \"" QE_REPLAY_DIR "/ms014_pots.txt\", ").size());
    EXPECT_EQ((std::vector<std::string>{"ms014: pots broken 1", "ms014: pots broken 2", "ms014: pots broken 3",
                                        "ms014: breaks 3, record kept", "ms014: ranking line drawn",
                                        "ms002: mission 2"}),
              [&] {
                  std::vector<std::string> lines;
                  for (const std::string& line : capture_.lines()) {
                      for (const char* text : {"ms014: pots", "ms014: breaks", "ms014: ranking", "ms002: mission"}) {
                          if (line.find(text) != std::string::npos) lines.push_back(line.substr(0, line.size() - 1));
                      }
                  }
                  return lines;
              }());
    EXPECT_EQ(3u, linesWith(": pot broken").size());
    // The drops came to the player: the heals raised its life, the orb counted.
    const std::vector<std::string> heals = linesWith("ms014: healed ");
    ASSERT_FALSE(heals.empty());
    for (const std::string& heal : heals) {
        int from = 0;
        int to = 0;
        ASSERT_EQ(2, std::sscanf(heal.c_str() + heal.find("healed "), "healed %d -> %d", &from, &to)) << heal;
        EXPECT_LT(from, to) << heal;
    }
    EXPECT_EQ(1u, linesWith("SKILL ORB").size());
    // The record of the mission, with its three breaks, is in the save file.
    const fs::path saved = fs::path(folder_.path()) / "TolvikHouse/Zidore/save.dat";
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
