// The game program in its window with its own missions: the demo run from the
// title to the end of the game, and the mission selector.
#include "GameZo.h"
#include "MainFrame.h"
#include "QeBase.h"
#include "SquirrelBindCall.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskBackground.h"
#include "TaskBoss.h"
#include "TaskEnemy.h"
#include "TaskCameraGame.h"
#include "missionFuncs.h"
#include "missionWindowFixture.h"
#include "qeDebug.h"
#include "qeTask.h"
#include "qeRender.h"
#include "qeUtillity.h"
#include "qeView.h"
#include "sceneMission.h"
#include "scenedock.h"
#include "testTempFolder.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <set>
#include <sstream>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Every live background task of the task lists.
void forEachBackground(const std::function<void(TaskBackground&)>& visit)
{
    // Walks every task list of the Task instance and passes each TaskBackground to visit. Nothing
    // is visited when no Task instance exists.
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    for (int list = 0; list < qe::system::Task::kListCount; ++list) {
        for (const qe::system::Task::Node* node = tasks->firstNode(list); node; node = node->next) {
            // Nodes marked removed are skipped, so tasks already ended are never visited.
            if (node->removed) continue;
            if (auto* background = dynamic_cast<TaskBackground*>(node->task)) visit(*background);
        }
    }
}

class MissionWindow : public MissionWindowFixture {};

// The jump is not play: a record half played in the Ex mode is dropped with
// its losses and the chosen mission starts in the normal mode.
TEST_F(MissionWindow, TheMissionSelectorListsTheDemoMissionsAndSwitchesToOne)
{
    useBuiltResources();
    std::vector<int> listed;
    bool recordingAfterJump = true;
    // Each flag starts as the opposite of the expected outcome, so a callback that never ran fails
    // every check below.
    qe::s32 modeAfterJump = SysRecord::kExMode;
    bool exRecordKept = true;
    qe::s32 exLossesKept = -1;
    // Without "autoplay" the title waits for a button; the selector moves on.
    const int status = runGame({"-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the title mission",
            [] { return getMissionScene() && getMissionScene()->getMissionNo() == 105; },
            [&] {
                // The selector is opened through the view's command, as the menu would open it.
                app.mainFrame()->view()->onCommand(CQeBaseView::MissionSelector);
                auto* dialog = qobject_cast<QDialog*>(ctool::missionSelector());
                ASSERT_NE(nullptr, dialog);
                auto* list = dialog->findChild<QListWidget*>("missionList");
                ASSERT_NE(nullptr, list);
                for (int row = 0; row < list->count(); ++row) listed.push_back(list->item(row)->text().toInt());
                // Exact matching keeps "20" to "29" from matching "2". Exactly one row must be
                // found.
                const auto found = list->findItems("2", Qt::MatchExactly);
                ASSERT_EQ(1, found.size());
                list->setCurrentItem(found.front());
                SysRecord* records = SysRecord::getInstance();
                ASSERT_NE(nullptr, records);
                // An Ex-mode record is started at its first mission with one death, so the jump
                // has a half-played record to drop.
                records->setExMode(SysRecord::kExMode);
                records->beginStageRecord(SysRecord::kExStartMission);
                records->current.deadCount = 1;
                // Clicking OK makes the jump. The record state is read right after it.
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                recordingAfterJump = records->isRecording();
                modeAfterJump = records->getMode();
                // The Ex list is looked at only where a mode change is allowed.
                if (!recordingAfterJump) {
                    // Switches to Ex mode only to read its kept records and unkept losses, then
                    // restores the mode after the jump so the game goes on unchanged.
                    records->setExMode(SysRecord::kExMode);
                    exRecordKept = records->getRecords().count(SysRecord::kExStartMission) > 0;
                    exLossesKept = records->unkeptLosses().deadCount;
                    records->setExMode(modeAfterJump);
                }
            },
            [&] { app.requestQuit(); });
    });
    EXPECT_FALSE(recordingAfterJump) << "the running record went on into the chosen mission";
    EXPECT_EQ(SysRecord::kNormalMode, modeAfterJump);
    EXPECT_FALSE(exRecordKept) << "the half-played record was kept";
    EXPECT_EQ(0, exLossesKept) << "the dropped record's death was set aside for the results";
    EXPECT_EQ(std::vector<std::string>{}, linesWith({"レコード中"}));
    EXPECT_EQ(0, status);
    // Reaching the end before the frame limit means "-demoexit" ended the game after mission 2.
    EXPECT_LT(frames_, kFrameLimit) << "the chosen mission did not end the game";
    std::sort(listed.begin(), listed.end());
    // Sorted before comparing, because the dialog's row order is not checked.
    EXPECT_EQ((std::vector<int>{1, 2, 10, 11, 12, 13, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 90, 91, 105}), listed);
    // The "ms001: mission" filter is there to show that mission 1 logged no start line during the
    // jump.
    EXPECT_EQ((std::vector<std::string>{"ms105: ravuziz - press a button", "ms002: mission 2", "ms002: end of the demo"}),
              linesWith({"ms105: ", "ms001: mission", "ms002: "}));
}

TEST_F(MissionWindow, TheCharacterMissionPlacesWalkersThatMoveAndLeave)
{
    // The title mission jumps straight to mission 11.
    useTitleMission("function setupProc(scene) { JumpMission(11); }\n");
    // The built mission files for 11 and the mission after it (2) are linked into the test's
    // resource folder.
    for (const char* mission : {"ms011.bnt", "ms002.bnt"}) {
        fs::create_symlink(fs::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                           fs::path(folder_.path()) / "resource/mission" / mission);
    }
    bool emptied = false;
    const int status = runGame({"-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the walkers gone before the next mission",
            [] {
                // Ready once mission 2 is the scene and no character is left, so the walkers are
                // gone by then.
                const SysCharacter* characters = SysCharacter::getInstance();
                return getMissionScene() && getMissionScene()->getMissionNo() == 2 && characters &&
                       characters->getCharacterCount() == 0;
            },
            [&] { emptied = true; }, [&] { app.requestQuit(); });
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(emptied);
    EXPECT_EQ((std::vector<std::string>{"ms011: mission 11", "ms011: placed 3", "ms011: walkers 3",
                                        "ms011: walkers 2", "ms002: mission 2"}),
              linesWith({"ms011: ", "ms002: mission"}));
    // Each walker turned at its first corner, away from where it was placed.
    const std::vector<std::string> corners = linesWith({": corner 1 at "});
    ASSERT_EQ(3u, corners.size());
    // No corner line may contain any placement position. For example, a walker placed at -200, 400
    // must not report its first corner "at -200, 400".
    for (const char* placed : {"at -200, 400", "at 0, 500", "at 200, 400"}) {
        for (const std::string& corner : corners) EXPECT_EQ(std::string::npos, corner.find(placed)) << corner;
    }
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(MissionWindow, TheCharacterMissionsGameCameraKeepsTheWalkersInViewAndShakesOnce)
{
    useTitleMission("function setupProc(scene) { JumpMission(11); }\n");
    for (const char* mission : {"ms011.bnt", "ms002.bnt"}) {
        fs::create_symlink(fs::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                           fs::path(folder_.path()) / "resource/mission" / mission);
    }
    // Answers null while no GameZo instance exists, so each wait below can poll it before the game
    // is up.
    const auto gameCamera = [] {
        const auto* game = qe::system::GameZo::getInstance();
        return game ? game->getGameCamera() : nullptr;
    };
    bool bound = false;
    bool dropped = false;
    float distance = 0.0f;
    QImage shot;
    const auto quit = MissionWindowFixture::quit();
    const int status = runGame({"-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the game camera with the three walkers as targets",
            [&] { return gameCamera() && gameCamera()->getTargetCount() == 3; },
            [&] {
                TaskCameraGame* camera = gameCamera();
                // Counts as bound only when the game camera is current, shows view 0 and sizes its
                // distance itself.
                bound = qe::render::getCurrentCamera() == camera && camera->viewIndex == 0 && camera->autoDistance;
                // The walker the mission kills leaves the list.
                qetest::whenReady(
                    "the killed walker dropped from the targets",
                    [&] { return gameCamera() && gameCamera()->getTargetCount() == 2; },
                    [&] {
                        dropped = true;
                        // Taken at the moment the target count drops to two, while the camera
                        // still follows the rest.
                        distance = gameCamera()->distance;
                        // Held still for a picture of what the camera shows.
                        setGamePause(true);
                        // Waits for three more presented frames, so the grab shows the paused
                        // picture and not one drawn before the pause.
                        const qe::u64 presented = qe::render::getPresentedFrameCount();
                        qetest::whenReady(
                            "the paused view on the screen",
                            [presented] { return qe::render::getPresentedFrameCount() >= presented + 3; },
                            [&] {
                                CMainFrame* frame = app.mainFrame();
                                const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
                                fs::create_directories(QE_GALLERY_DIR);
                                grab.save(QE_GALLERY_DIR "/dovaaction_camera.png");
                                shot = grab.toImage();
                                // Unpaused again so the mission can run on to the next one and the
                                // game can end.
                                setGamePause(false);
                            },
                            quit);
                    },
                    quit);
            },
            quit);
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(bound);
    EXPECT_TRUE(dropped);
    // The automatic distance moved the camera off its start within its bounds.
    EXPECT_NE(1000.0f, distance);
    EXPECT_GE(distance, 900.0f);
    EXPECT_LE(distance, 2600.0f);
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ((std::vector<std::string>{"ms011 camera: game camera true, auto distance true", "ms011 camera: shaking true",
                                        "ms011 camera: still"}),
              linesWith({"ms011 camera: "}));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(MissionWindow, TheAttackMissionIssuesEveryKindAndLeavesNoAttack)
{
    useTitleMission("function setupProc(scene) { JumpMission(12); }\n");
    // Links the built files of missions 12 and 2, as the loops in the other tests do.
    linkBuiltMissions({"ms012.bnt", "ms002.bnt"});
    bool cleared = false;
    const int status = runGame({"-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the next mission without attacks",
            [] {
                // Ready once mission 2 runs and countTasks(5) reports zero tasks.
                const qe::system::Task* tasks = qe::system::Task::getInstance();
                return getMissionScene() && getMissionScene()->getMissionNo() == 2 && tasks &&
                       tasks->countTasks(5) == 0;
            },
            [&] { cleared = true; }, [&] { app.requestQuit(); });
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(cleared);
    EXPECT_EQ((std::vector<std::string>{"ms012: fighters placed 3", "ms012: props placed 3", "ms012: round 1",
                                        "ms012: round 2", "ms012: round 3", "ms012: fighters left 3",
                                        "ms012: props cleared 1", "ms002: mission 2"}),
              linesWith({"ms012: fighters", "ms012: props", "ms012: round", "ms002: mission"}));
    // The attacks hit enemies and gimmicks; plain characters are neither.
    EXPECT_TRUE(linesWith({"fighter "}).empty());
    // The two pots break at the first hit; the lantern in the shot's path
    // takes the shots of the later rounds and stands.
    const std::vector<std::string> props = linesWith({"gimmick "});
    // Counts the gimmick lines containing the given text.
    const auto count = [&](const std::string& text) {
        return std::count_if(props.begin(), props.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Two pots broke, and two hits left a life of 0. The lantern took one hit to 30 and one to 20
    // and never broke.
    EXPECT_EQ(count("pot broken"), 2) << ::testing::PrintToString(props);
    EXPECT_EQ(count(": hit, life 0"), 2);
    for (const char* life : {": hit, life 30", ": hit, life 20"}) EXPECT_EQ(count(life), 1) << life;
    EXPECT_EQ(count("lantern broken"), 0);
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(MissionWindow, TheGimmickMissionBreaksPotsCollectsTheirDropsAndMeetsTheArm)
{
    useTitleMission("function setupProc(scene) { JumpMission(14); }\n");
    linkBuiltMissions({"ms014.bnt", "ms002.bnt"});
    bool cleared = false;
    bool liftsMoved = false;
    // "-autoplay" lets the game play the player, so the mission clears without keys.
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp& app) {
        // The stage's lift scripts move the floating lift up from its place
        // and the rolling one round its circle.
        qetest::whenReady(
            "the demo stage's lifts on the move",
            [] {
                // The floating lift counts once it sits at x 600, z 600 and has risen above y 160.
                bool floating = false;
                bool rolling = false;
                forEachBackground([&](TaskBackground& lift) {
                    const qe::math::Vector3 p = *lift.getPos();
                    if (p.x == 600.0f && p.z == 600.0f && p.y > 160.0f) floating = true;
                    // The rolling lift must be on a circle of radius 150 about x -600, y 200,
                    // within 0.1, and left of its centre by more than 1. For example, x -750 at y
                    // 200 gives dx -150 and dy 0, so the radius is exactly 150.
                    const float dx = p.x + 600.0f, dy = p.y - 200.0f;
                    if (p.z == 600.0f && dx < -1.0f && std::abs(std::sqrt(dx * dx + dy * dy) - 150.0f) < 0.1f) {
                        rolling = true;
                    }
                });
                return floating && rolling;
            },
            [&] {
                liftsMoved = true;
                // What the player sees of the props before the first swing.
                const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(app.mainFrame()->winId());
                fs::create_directories(QE_GALLERY_DIR);
                grab.save(QE_GALLERY_DIR "/dovaaction_gimmicks.png");
            },
            [] {});
        qetest::whenReady(
            "the next mission without gimmicks or attacks",
            [] {
                // Ready once mission 2 runs, countTasks(5) is zero and at most one character,
                // presumably the player, remains.
                const qe::system::Task* tasks = qe::system::Task::getInstance();
                const SysCharacter* characters = SysCharacter::getInstance();
                return getMissionScene() && getMissionScene()->getMissionNo() == 2 && tasks &&
                       tasks->countTasks(5) == 0 && characters && characters->getCharacterCount() <= 1;
            },
            [&] { cleared = true; }, [&] { app.requestQuit(); });
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(liftsMoved);
    const std::vector<std::string> lines =
        linesWith({"ms014: mission", "ms014: placement", "ms014: pot", "ms014: arm", "ms014: gimmicks",
                   "ms014: breaks", "ms002: mission"});
    EXPECT_EQ((std::vector<std::string>{"ms014: mission 14", "ms014: placement loaded, 10 placed",
                                        "ms014: pot at -150 broken", "ms014: pot at 0 broken",
                                        "ms014: pot at 150 broken", "ms014: arm knocked the player back",
                                        "ms014: gimmicks cleared 7", "ms014: breaks 3, record kept",
                                        "ms002: mission 2"}),
              lines);
    // The two heals raised the player's life; the third pot's orb was taken.
    const std::vector<std::string> life = linesWith({"ms014: life"});
    // Exactly one life line, and it must say the player was healed.
    ASSERT_EQ(life.size(), 1u);
    EXPECT_NE(life[0].find(", healed"), std::string::npos) << life[0];
    EXPECT_EQ(linesWith({"SKILL ORB"}).size(), 1u);
    EXPECT_EQ(linesWith({": script enemy ready"}).size(), 1u);
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_FALSE(capture_.contains("タスク生成に失敗"));
}

TEST_F(MissionWindow, TheSmallEnemyMissionPlacesEveryKindAndThePlayerCutsThemAllDown)
{
    useTitleMission("function setupProc(scene) { JumpMission(15); }\n");
    for (const char* mission : {"ms015.bnt", "ms002.bnt"}) {
        fs::create_symlink(fs::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                           fs::path(folder_.path()) / "resource/mission" / mission);
    }
    bool cleared = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the next mission without small enemies",
            [] {
                const qe::system::Task* tasks = qe::system::Task::getInstance();
                // Ready once mission 2 runs with zero tasks counted by both countTasks(2) and
                // countTasks(5).
                return getMissionScene() && getMissionScene()->getMissionNo() == 2 && tasks &&
                       tasks->countTasks(2) == 0 && tasks->countTasks(5) == 0;
            },
            [&] { cleared = true; }, [&] { app.requestQuit(); });
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(cleared);
    EXPECT_EQ((std::vector<std::string>{"ms015: player ready", "ms015: placed 11", "ms015: enemies 10",
                                        "ms015: cleared", "ms002: mission 2"}),
              linesWith({"ms015: player", "ms015: placed", "ms015: enemies", "ms015: cleared", "ms002: mission"}));
    // Every class came and went, each row once.
    std::multiset<std::string> spawned;
    std::multiset<std::string> killed;
    for (const std::string& line : linesWith({"zako: "})) {
        // Each line is read from "zako: " on as a tag, a verb and a class name. Any verb other
        // than "spawned" counts as a kill.
        std::istringstream words(line.substr(line.find("zako: ")));
        std::string tag, what, name;
        words >> tag >> what >> name;
        (what == "spawned" ? spawned : killed).insert(name);
    }
    // A multiset, so each class must appear as often as its rows: TaskAmagaeru three times, for
    // example. An extra or missing spawn fails the check.
    const std::multiset<std::string> everyRow = {"TaskAmagaeru", "TaskAmagaeru", "TaskAmagaeru", "TaskKinoko",
                                                 "TaskKinoko",   "TaskHima",     "TaskHima",     "TaskCrowLand",
                                                 "TaskCrowAir",  "TaskZakoBase"};
    EXPECT_EQ(spawned, everyRow);
    EXPECT_EQ(killed, everyRow);
    // The player cut each one down itself: the mission had none left over.
    EXPECT_TRUE(linesWith({"ms015: left over"}).empty());
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(MissionWindow, AMissionWhoseUpdateAndCoroutineFailKeepsRunning)
{
    // main counts frames and shuts the game down at the 60th. The coroutine suspends once and then
    // throws on every wakeup. updateProc throws in every frame.
    useTitleMission("::frames <- 0;\n"
                    "function setupProc(scene) { scene.bootThread(\"failing\", -1); }\n"
                    "function updateProc(scene) { throw \"update failed\"; }\n"
                    "function main(scene) { ::frames += 1; if (::frames == 60) ShutdownGame(); }\n"
                    "function failing(scene, slot) { suspend(); throw \"coroutine failed\"; }\n");
    EXPECT_EQ(0, runGame({}));
    EXPECT_LT(frames_, kFrameLimit) << "the mission stopped running";
    EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed"));
    // The coroutine's failure went to the log once, its two repeats were
    // counted and summed up at the end; nothing asked the player.
    const auto lines = capture_.lines();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("Error: Thread Wakeup Error (coroutine \"failing\")") != std::string::npos;
              }));
    // The summary line counts two repeats on top of the logged failure, so the coroutine failed
    // three times before it was stopped.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.starts_with("Repeated 2 more times: ") &&
                         line.find("Thread Wakeup Error (coroutine \"failing\")") != std::string::npos;
              }));
    // No message box was raised for any failure.
    EXPECT_TRUE(capture_.boxes().empty());
    EXPECT_TRUE(capture_.contains("Script coroutine \"failing\" stopped after 3 failures"));
}

TEST_F(MissionWindow, TheEnemyMissionsBeastsChaseBiteAndFallToTheCombo)
{
    useTitleMission("function setupProc(scene) { JumpMission(16); }\n");
    for (const char* mission : {"ms016.bnt", "ms002.bnt"}) {
        fs::create_symlink(fs::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                           fs::path(folder_.path()) / "resource/mission" / mission);
    }
    // The beasts stand on the small-enemy row; while its own class is not in
    // the game, a scripted enemy stands in for it.
    constexpr qe::s32 kBeastRow = 19;
    // When row 19 has no factory, a scripted enemy is registered in its place.
    const CharaTypeFactory previous = getCharaTypeFactory(kBeastRow);
    if (!previous) setCharaTypeFactory(kBeastRow, []() -> TaskCharacter* { return new TaskScriptEnemy(); });
    int lifeAtStart = 0;
    int lifeLowest = 0;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp& app) {
        qetest::whenReady(
            "the player on the field",
            [] { return getMissionScene() && getMissionScene()->getMissionNo() == 16 && currentPlayer(); },
            [&] { lifeAtStart = lifeLowest = currentPlayer()->getLife(); }, [&] { app.requestQuit(); });
    });
    // The factory found before the run is put back afterwards, even a null one, so the row is the
    // same for later tests.
    setCharaTypeFactory(kBeastRow, previous);
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kFrameLimit) << "the beasts were not all beaten";
    for (const std::string& line : linesWith({"ms016: player hit, life "})) {
        // Takes the number after the last space of each hit line. For example, "ms016: player hit,
        // life 80" gives 80. The lowest value is kept.
        lifeLowest = std::min(lifeLowest, std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    EXPECT_GT(lifeAtStart, 0);
    EXPECT_LT(lifeLowest, lifeAtStart) << "no beast hurt the player";
    // Each saw the player at least once (one that lost it may see it again).
    EXPECT_LE(3u, linesWith({": sees the player"}).size());
    EXPECT_EQ(3u, linesWith({": down"}).size());
    EXPECT_EQ((std::vector<std::string>{"ms016: mission 16", "ms016: placed 3", "ms016: all beasts down",
                                        "ms002: mission 2"}),
              linesWith({"ms016: mission", "ms016: placed", "ms016: all", "ms002: mission"}));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(MissionWindow, TheEnemyMissionPlayedFromRecordedInput)
{
    useTitleMission("function setupProc(scene) { JumpMission(16); }\n");
    for (const char* mission : {"ms016.bnt", "ms002.bnt"}) {
        fs::create_symlink(fs::path(QE_RUNTIME_DIR "/resource/mission") / mission,
                           fs::path(folder_.path()) / "resource/mission" / mission);
    }
    // The recorded input drives the player and "-demoexit" ends the game, so the callback has
    // nothing to do.
    const int status = runGame({"-replay", QE_REPLAY_DIR "/ms016_stand.txt", "-demoexit"}, [](CQeBaseApp&) {});
    EXPECT_EQ(0, status);
    EXPECT_FALSE(linesWith({"ms016: player hit, life "}).empty()) << "no beast hurt the player";
    EXPECT_EQ(3u, linesWith({": down"}).size());
    EXPECT_EQ((std::vector<std::string>{"ms016: all beasts down", "ms002: mission 2"}),
              linesWith({"ms016: all", "ms002: mission"}));
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
