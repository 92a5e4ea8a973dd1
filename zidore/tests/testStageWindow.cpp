// The game program in its window plays the demo up to the stage mission: the
// demo stage is loaded and placed, the log names its element count, the
// frame shows the dressed stage, and the switch to the next mission leaves
// no stage task alive.
#include "MainFrame.h"
#include "QeBase.h"
#include "SysStage.h"
#include "missionFuncs.h"
#include "missionFuncsNative.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "sceneMission.h"
#include "testTempFolder.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"
#include "missionWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr qe::u64 kDemoFrameLimit = 4000;

bool inMission(qe::s32 number) { return getMissionScene() && getMissionScene()->getMissionNo() == number; }

// Sampled pixels of the area where the stage's grass field shows: green
// clearly above red and blue (neither the clear colour, nor black, nor a
// washed-out white frame is).
int fieldPixels(const QImage& shot, QPoint viewOrigin, QRect area)
{
    int field = 0;
    for (int y = area.top() + 4; y < area.bottom(); y += 8) {
        for (int x = area.left() + 4; x < area.right(); x += 8) {
            const QColor pixel = shot.pixelColor(viewOrigin + QPoint(x, y));
            field += pixel.green() > pixel.red() + 24 && pixel.green() > pixel.blue() + 24;
        }
    }
    return field;
}

class StageWindow : public MissionWindowFixture {
protected:
    void SetUp() override
    {
        MissionWindowFixture::SetUp();
        useBuiltResources();
        win::setCommandLine({"DovaAction", "-autoplay", "-demoexit"});
    }
};

TEST_F(StageWindow, TheStageMissionPlacesAndShowsTheDemoStageAndEndsWithIt)
{
    int argc = 3;
    char name[] = "DovaAction";
    char geometryOption[] = "-geometry";
    char geometry[] = "-0-0";
    char* argv[] = {name, geometryOption, geometry, nullptr};
    QApplication application(argc, argv);
    CQeBaseApp app;
    app.setProgramFolder(QE_RUNTIME_DIR "/");
    app.setFrameLimit(kDemoFrameLimit);
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(nullptr, frame);

    QImage shot;
    QPoint viewOrigin;
    std::vector<qe::WeakRef<qe::task::TaskBase>> stageTasks;
    bool stageEnded = false;
    const auto endRun = [&] { app.requestQuit(); };
    const auto allEnded = [&] {
        for (const auto& task : stageTasks) {
            if (task.get() && task.get()->isAlive()) return false;
        }
        return true;
    };

    // Once the stage is placed and faded in, the game holds still (paused) until a few
    // more frames are on the screen: the picture and the tasks of the stage.
    qetest::whenReady(
        "the stage faded in",
        [] { return inMission(10) && SysStage::getInstance()->countElementTasks() > 0 && !globalFunc::IsInFade(); },
        [&] {
            setGamePause(true);
            const qe::u64 presented = qe::render::getPresentedFrameCount();
            qetest::whenReady(
                "the stage on the screen", [presented] { return qe::render::getPresentedFrameCount() >= presented + 3; },
                [&] {
                    const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
                    fs::create_directories(QE_GALLERY_DIR);
                    grab.save(QE_GALLERY_DIR "/dovaaction_stage.png");
                    shot = grab.toImage();
                    viewOrigin = frame->view()->mapTo(frame, QPoint(0, 0));
                    for (qe::u32 type = 0; type < SysStage::kTypeCount; ++type) {
                        for (qe::task::TaskBase* task : SysStage::getInstance()->getElementTasks(type)) {
                            stageTasks.emplace_back(task);
                        }
                    }
                    setGamePause(false);
                    qetest::whenReady(
                        "the next mission", [] { return inMission(2); },
                        [&] {
                            stageEnded = allEnded();
                            endRun();
                        },
                        endRun);
                },
                endRun);
        },
        endRun);
    EXPECT_EQ(0, app.Run());
    EXPECT_LT(app.frameCount(), kDemoFrameLimit) << "the stage mission did not end by itself";

    EXPECT_TRUE(capture_.contains("ms010: stage placed, 26 elements\n")) << capture_.text();
    EXPECT_TRUE(capture_.contains("ms010: deferred true, point shadows true\n"));
    // The player stood on the field, jumped back onto it and chained its combo.
    EXPECT_TRUE(capture_.contains("ms010: player ready\n"));
    EXPECT_TRUE(capture_.contains("ms010: player landed\n"));
    EXPECT_TRUE(capture_.contains("ms010: combo 3\n"));
    EXPECT_FALSE(capture_.contains("エレメントからのタスク生成に失敗"));
    EXPECT_EQ(26u, stageTasks.size());
    EXPECT_TRUE(stageEnded);
    ASSERT_FALSE(shot.isNull());
    // The lower half looks down on the lit field.
    const QRect lowerHalf(0, 180, 640, 180);
    const int samples = (640 / 8) * (180 / 8);
    EXPECT_GT(fieldPixels(shot, viewOrigin, lowerHalf), samples * 3 / 4);
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
