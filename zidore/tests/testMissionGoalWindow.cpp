// Mission 10 played at the keys in the game's window, as a person plays it:
// the title's list chooses the mission, the up arrow held on the X server
// runs the player down the field to the goal while the game camera keeps it
// in view, and the goal saves the mission's record and brings the title back.
#include "SysCharacter.h"
#include "TaskCameraGame.h"
#include "TaskCharacter.h"
#include "missionFuncsNative.h"
#include "missionWindowFixture.h"
#include "qeScreen.h"
#include "qeView.h"
#include "savedRecords.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <filesystem>
#include <string>
#include <vector>
// Last: the X headers define names the others use.
#include "keySteps.h"

namespace {

namespace fs = std::filesystem;
using qe::math::Vector3;
using qetest::FakeKeyboard;
using qetest::KeyStep;

// Enough for the title, the run and the way back, on a loaded machine.
constexpr qe::u64 kRunFrameLimit = 6000;

TaskCharacter* currentPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? characters->getPlayer() : nullptr;
}

// What the run looked like between frames: where the game camera's eye went
// and whether the player was on the screen each time.
struct RunWatch {
    int samples = 0;
    int withoutGameCamera = 0;
    int offScreen = 0;
    float firstEyeZ = 0.0f;
    float lastEyeZ = 0.0f;
    float lastPlayerZ = 0.0f;

    void look()
    {
        TaskCharacter* player = currentPlayer();
        if (!player) return;
        const auto* camera = dynamic_cast<const TaskCameraGame*>(qe::render::getCurrentCamera());
        ++samples;
        if (!camera) {
            ++withoutGameCamera;
            return;
        }
        const Vector3 pos = *player->getPos();
        const qe::Point2 chest = qe::screen::toScreenPos(camera, pos + Vector3(0.0f, 100.0f, 0.0f));
        // Inside the logical 1280 x 720 screen, clear of its edges.
        offScreen += chest.x < 64 || chest.x > 1280 - 64 || chest.y < 36 || chest.y > 720 - 36;
        if (samples == 1) firstEyeZ = camera->eye.z;
        lastEyeZ = camera->eye.z;
        lastPlayerZ = pos.z;
    }
};

class MissionGoalWindow : public MissionWindowFixture {
protected:
    void SetUp() override
    {
        MissionWindowFixture::SetUp();
        useBuiltResources();
        fs::copy_file(QE_RUNTIME_DIR "/control.ini", folder_ / "control.ini");
    }

    static void shoot(CQeBaseApp& app, const char* name)
    {
        fs::create_directories(QE_GALLERY_DIR);
        QGuiApplication::primaryScreen()->grabWindow(app.mainFrame()->winId()).save(
            (std::string(QE_GALLERY_DIR "/") + name).c_str());
    }
};

TEST_F(MissionGoalWindow, APersonAtTheKeysRunsMissionTenToTheGoalAndIsBackAtTheTitle)
{
    FakeKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable()) << "no X display with the XTEST extension";
    const std::string titleShown = "ms105: ravuziz - press a button";
    const std::vector<KeyStep> choose = {{XK_z, "ms105: choose a mission"},
                                         {XK_Down, "ms105: cursor on 10"},
                                         {XK_z, "ms010: player ready"}};
    RunWatch watch;
    bool midRunShot = false;
    const auto quit = MissionWindowFixture::quit();
    const int status = runGame({}, [&](CQeBaseApp& app) {
        CMainFrame* frame = app.mainFrame();
        const auto endRun = [&keyboard, quit] {
            keyboard.release(XK_Up);
            quit();
        };
        const auto backAtTitle = [&, endRun] {
            qetest::whenReady(
                "the title again",
                [&] { return missionIs(105) && qetest::countLines(capture_, titleShown) == 2; }, endRun, endRun);
        };
        const auto runToTheGoal = [&, endRun, backAtTitle] {
            keyboard.press(XK_Up);
            qetest::whenReady(
                "the goal reached",
                [&] {
                    watch.look();
                    if (!midRunShot && watch.lastPlayerZ > 600.0f) {
                        shoot(app, "dovaaction_goal_run.png");
                        midRunShot = true;
                    }
                    return capture_.contains("ms010: goal reached");
                },
                [&, backAtTitle] {
                    shoot(app, "dovaaction_goal_reached.png");
                    keyboard.release(XK_Up);
                    backAtTitle();
                },
                endRun);
        };
        const auto onStage = [] {
            const TaskCharacter* player = currentPlayer();
            return missionIs(10) && player && player->landed && !globalFunc::IsInFade();
        };
        qetest::whenReady(
            "the title on the screen", [&] { return capture_.contains(titleShown); },
            [&, frame, endRun, runToTheGoal, onStage] {
                frame->activateWindow();
                frame->view()->setFocus();
                qetest::whenReady(
                    "focus on the game view",
                    [frame] { return frame->isActiveWindow() && QApplication::focusWidget() == frame->view(); },
                    [&, endRun, runToTheGoal, onStage] {
                        qetest::pressKeys(app, keyboard, capture_, choose, 0, [&, endRun, runToTheGoal, onStage] {
                            qetest::whenReady("the player on the stage", onStage, runToTheGoal, endRun);
                        });
                    },
                    endRun);
            },
            endRun);
    }, kRunFrameLimit);
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kRunFrameLimit);

    // The run: the game camera all the way, the player always on the screen,
    // the eye carried along the field with it.
    EXPECT_GT(watch.samples, 20);
    EXPECT_EQ(0, watch.withoutGameCamera);
    EXPECT_EQ(0, watch.offScreen) << "of " << watch.samples;
    EXPECT_GT(watch.lastPlayerZ, 1300.0f);
    EXPECT_GT(watch.lastEyeZ - watch.firstEyeZ, 1200.0f);
    EXPECT_TRUE(midRunShot);
    // The goal kept the record and saved it; the title came back once.
    EXPECT_EQ(linesWith({"goal reached"}), std::vector<std::string>{"ms010: goal reached, record saved"});
    EXPECT_EQ(1u, qetest::savedRecords(dataHome()).count(10));
    EXPECT_EQ(2u, linesWith({titleShown}).size());
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
