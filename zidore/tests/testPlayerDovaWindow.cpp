// The second player's mission in the game's window: the title hands over to
// mission 30, the second player stands on the demo stage in place of the main
// player, shows on the screen where the camera sees her, runs while the right
// arrow key is held on the X server and tackles on the Z key, while the
// mission sets her body effect twice and takes it off.
#include "MainFrame.h"
#include "QeBase.h"
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskPlayerDova.h"
#include "missionFuncs.h"
#include "missionFuncsNative.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeScreen.h"
#include "qeUtillity.h"
#include "qeView.h"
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


#include <filesystem>
#include <functional>
#include "missionWindowFixture.h"
// Last: the X headers define names the others use.
#include "fakeKeyboard.h"

namespace {

namespace fs = std::filesystem;

constexpr qe::u64 kRunFrameLimit = 6000;

TaskPlayerDova* secondPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? dynamic_cast<TaskPlayerDova*>(characters->getPlayer()) : nullptr;
}

using qetest::FakeKeyboard;

// What the camera shows of the player: a grab of the window and where her
// chest falls in it.
struct PlayerShot {
    QImage image;
    QPoint chest;
    qe::math::Vector3 pos;
};

// Pixels of her crimson tunic within 24 pixels of the point.
int tunicPixels(const QImage& image, QPoint centre)
{
    int count = 0;
    for (int y = centre.y() - 24; y <= centre.y() + 24; ++y) {
        for (int x = centre.x() - 24; x <= centre.x() + 24; ++x) {
            if (!image.valid(x, y)) continue;
            const QColor pixel = image.pixelColor(x, y);
            // Lit or in shade, its red stays well above its green and blue.
            count += pixel.red() > 70 && pixel.red() > 2 * pixel.green() && 10 * pixel.red() > 13 * pixel.blue();
        }
    }
    return count;
}

class SecondPlayerWindow : public MissionWindowFixture {
protected:
    void SetUp() override
    {
        MissionWindowFixture::SetUp();
        std::filesystem::copy_file(QE_RUNTIME_DIR "/control.ini", folder_ / "control.ini");
        startAtMission(30, {"ms030.bnt", "ms002.bnt"});
    }

    PlayerShot shoot(CMainFrame& frame, const char* galleryName)
    {
        PlayerShot shot;
        TaskPlayerDova* player = secondPlayer();
        if (!player) return shot;
        shot.pos = *player->getPos();
        const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(frame.winId());
        fs::create_directories(QE_GALLERY_DIR);
        grab.save((std::string(QE_GALLERY_DIR "/") + galleryName).c_str());
        shot.image = grab.toImage();
        // The screen position is in the logical 1280 x 720 screen.
        const qe::Point2 logical = qe::screen::toScreenPos(qe::render::getCurrentCamera(),
                                                           shot.pos + qe::math::Vector3(0.0f, 115.0f, 0.0f));
        const QWidget* view = frame.view();
        const QPoint origin = view->mapTo(&frame, QPoint(0, 0));
        shot.chest = origin + QPoint(logical.x * view->width() / 1280, logical.y * view->height() / 720);
        return shot;
    }
};

TEST_F(SecondPlayerWindow, TheSecondPlayerShowsOnTheStageRunsUnderTheArrowKeyAndTackles)
{
    FakeKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable()) << "no X display with the XTEST extension";
    int argc = 3;
    char name[] = "DovaAction";
    char geometryOption[] = "-geometry";
    char geometry[] = "-0-0";
    char* argv[] = {name, geometryOption, geometry, nullptr};
    QApplication application(argc, argv);
    CQeBaseApp app;
    app.setProgramFolder(QE_RUNTIME_DIR "/");
    app.setFrameLimit(kRunFrameLimit);
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(nullptr, frame);

    PlayerShot standing;
    PlayerShot running;
    bool tackled = false;
    const auto endRun = [&] {
        keyboard.release(XK_Right);
        keyboard.release(XK_z);
        app.requestQuit();
    };
    const auto onStage = [] {
        const mission::SceneScript* scene = getMissionScene();
        TaskPlayerDova* player = secondPlayer();
        return scene && scene->getMissionNo() == 30 && player && player->landed && !globalFunc::IsInFade();
    };
    const auto tackleOut = [] {
        const qe::system::Task* tasks = qe::system::Task::getInstance();
        for (const auto* node = tasks->firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
            const auto* attack = dynamic_cast<const TaskComboSlash*>(node->task);
            if (attack && attack->getOwner() == secondPlayer() && attack->radialHitBack) return true;
        }
        return false;
    };
    // The game holds still while a few more frames reach the screen, so the
    // grab shows the state it is compared with; then it goes on.
    const auto shootHeld = [&](const char* galleryName, PlayerShot& into, std::function<void()> then) {
        setGamePause(true);
        const qe::u64 presented = qe::render::getPresentedFrameCount();
        qetest::whenReady(
            "the held frame on the screen", [presented] { return qe::render::getPresentedFrameCount() >= presented + 3; },
            [&, galleryName, then] {
                into = shoot(*frame, galleryName);
                setGamePause(false);
                then();
            },
            endRun);
    };
    const auto tackle = [&] {
        keyboard.press(XK_z);
        qetest::whenReady(
            "the tackle", tackleOut,
            [&] {
                tackled = true;
                qetest::whenReady(
                    "the body effect switched off", [&] { return capture_.contains("ms030: effect off"); }, endRun,
                    endRun);
            },
            endRun);
    };
    const auto run = [&] {
        keyboard.press(XK_Right);
        qetest::whenReady(
            "a run of 250 units",
            [&] {
                TaskPlayerDova* player = secondPlayer();
                return player && (*player->getPos() - standing.pos).length() > 250.0f;
            },
            [&] {
                keyboard.release(XK_Right);
                shootHeld("dovaaction_second_player_run.png", running, tackle);
            },
            endRun);
    };
    qetest::whenReady(
        "the second player on the stage", onStage,
        [&] {
            shootHeld("dovaaction_second_player.png", standing, [&] {
                frame->activateWindow();
                frame->view()->setFocus();
                qetest::whenReady(
                    "focus on the game view",
                    [&] { return frame->isActiveWindow() && QApplication::focusWidget() == frame->view(); }, run,
                    endRun);
            });
        },
        endRun);
    EXPECT_EQ(0, app.Run());

    EXPECT_TRUE(capture_.contains("ms030: player ready\n")) << capture_.text();
    EXPECT_TRUE(capture_.contains("ms030: fighters placed 3\n"));
    ASSERT_FALSE(standing.image.isNull());
    ASSERT_FALSE(running.image.isNull());
    // She is on the screen where the camera puts her, before and after the run.
    EXPECT_GT(tunicPixels(standing.image, standing.chest), 40);
    EXPECT_GT(tunicPixels(running.image, running.chest), 40);
    EXPECT_GT((running.pos - standing.pos).length(), 250.0f);
    EXPECT_TRUE(tackled);
    // The mission put an effect on her body, replaced it on her head and took it off.
    EXPECT_TRUE(capture_.contains("ms030: aura true\n"));
    EXPECT_TRUE(capture_.contains("ms030: embers true\n"));
    EXPECT_TRUE(capture_.contains("ms030: effect off 0\n"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
