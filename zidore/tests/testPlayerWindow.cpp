// The main player in the game window, played from recorded input: mission 10
// with a run, a stop and a three-swing combo on the default pad layout, against
// two boxes that stand in for small enemies. Pictures of the run, the combo
// and its end go to the gallery.
#include "MainFrame.h"
#include "missionWindowFixture.h"
#include "QeBase.h"
#include "ResScript.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "TaskZako.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeInputReplay.h"
#include "qeResource.h"
#include "qeTask.h"
#include "qeUtillity.h"
#include "sceneMission.h"
#include "testTempFolder.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using qe::math::Vector3;

constexpr int kEntryList = 5;

// A box with the demo fighter's script in the small-enemy group: the plain
// characters a mission places belong to no group the player's attacks hit.
TaskCharacter* mainPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? characters->getPlayer() : nullptr;
}

Vector3 facing(TaskCharacter& player)
{
    Vector3 forward(0.0f, 0.0f, 1.0f);
    qe::math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, player.getQuat());
    d3dx::D3DXVec3TransformNormal(&forward, &forward, &rotation);
    return forward;
}

void placeBox(const Vector3& pos)
{
    // A small enemy of the game run by the demo fighter's script: it stands and takes hits.
    auto* box = new TaskZakoBase();
    if (ResScript* script = qe::resource::loadFromRoot<ResScript>("stage/demo/fighter/fighter.bnt")) {
        qe::b32 attached = false;
        box->attachScript(attached, script);
        script->release();
    }
    box->setPosForce(pos);
    qe::system::Task::getInstance()->push(box, kEntryList);
}

class PlayerWindow : public MissionWindowFixture {
protected:
    void SetUp() override
    {
        MissionWindowFixture::SetUp();
        startAtMission(10, {"ms010.bnt"});
    }

    static bool shoot(CQeBaseApp& app, const char* name)
    {
        fs::create_directories(QE_GALLERY_DIR);
        const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(app.mainFrame()->winId());
        return !grab.isNull() && grab.save((std::string(QE_GALLERY_DIR "/") + name).c_str());
    }
};

TEST_F(PlayerWindow, ARecordedRunAndComboDefeatTwoBoxes)
{
    const std::string replay = QE_REPLAY_DIR "/ms010_combo.txt";
    Vector3 start;
    Vector3 stopped;
    std::vector<std::string> shots;
    const auto quit = MissionWindowFixture::quit();
    const int status = runGame({"-replay", replay}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the main player in mission 10",
            [&] { return getMissionScene() && getMissionScene()->getMissionNo() == 10 && mainPlayer(); },
            [&] {
                start = *mainPlayer()->getPos();
                // The recorded run has carried the player away and it stands.
                qetest::whenReady(
                    "the player standing after its run",
                    [&] {
                        TaskCharacter* player = mainPlayer();
                        if (!player) return false;
                        const Vector3 moved = *player->getPos() - start;
                        return std::hypot(moved.x, moved.z) > 100.0f && player->motionState == 0;
                    },
                    [&] {
                        TaskCharacter& player = *mainPlayer();
                        stopped = *player.getPos();
                        const Vector3 ahead = facing(player);
                        const Vector3 side(ahead.z, 0.0f, -ahead.x);
                        for (const float across : {-60.0f, 60.0f}) placeBox(stopped + ahead * 130.0f + side * across);
                        if (shoot(app, "dovaaction_player_run.png")) shots.push_back("run");
                        qetest::whenReady(
                            "a hit of the combo", [&] { return !linesWith({": hit, life "}).empty(); },
                            [&] {
                                if (shoot(app, "dovaaction_player_combo.png")) shots.push_back("combo");
                                qetest::whenReady(
                                    "both boxes down and the combo over",
                                    [&] {
                                        const TaskCharacter* player = mainPlayer();
                                        return linesWith({": down"}).size() == 2 && player && player->actionState == 0;
                                    },
                                    [&] {
                                        if (shoot(app, "dovaaction_player_defeated.png")) shots.push_back("defeated");
                                        quit();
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
    EXPECT_EQ((std::vector<std::string>{"run", "combo", "defeated"}), shots);
    // The replay drove the game from its first frame; the boxes fell to the swings.
    EXPECT_EQ(1u, linesWith({"input replay: \"" + replay + "\", "}).size()) << capture_.text();
    EXPECT_EQ(2u, linesWith({": down"}).size()) << capture_.text();
    EXPECT_FALSE(linesWith({": hit, life "}).empty());
    EXPECT_EQ(1u, linesWith({"ms010: player ready"}).size());
    EXPECT_FALSE(capture_.contains("Error:"));
}

// A missing replay is reported and the game runs on live input, which a
// recording keeps and writes at the exit.
TEST_F(PlayerWindow, AMissingReplayLeavesLiveInputThatTheRecordingKeeps)
{
    const std::string missing = folder_ / "no_such_replay.txt";
    const std::string recorded = folder_ / "recorded.txt";
    const int status = runGame({"-replay", missing, "-record=" + recorded}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "mission 10", [] { return getMissionScene() && getMissionScene()->getMissionNo() == 10 && mainPlayer(); },
            [&] { app.requestQuit(); }, [&] { app.requestQuit(); });
    });
    EXPECT_EQ(0, status);
    EXPECT_EQ(1u, linesWith({"input replay: cannot read \"" + missing + "\"; live input"}).size()) << capture_.text();
    EXPECT_EQ(1u, linesWith({"ms010: player ready"}).size());
    EXPECT_EQ(1u, linesWith({"input record: \"" + recorded + "\", "}).size()) << capture_.text();
    std::ifstream file(recorded);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<qe::input::InputRun> runs;
    std::string error;
    ASSERT_TRUE(qe::input::parseReplay(text.str(), runs, error)) << error;
    ASSERT_FALSE(runs.empty());  // nothing pressed: the frames without input
}

}  // namespace
