// The game program in its window: title, view size, frames, and a close that
// stops the render thread before any widget goes.
#include "MainFrame.h"
#include "QeBase.h"
#include "qeRender.h"
#include "testTempFolder.h"
#include "winCommandLine.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(GameWindow, OpensDrawsAndClosesAfterTheRenderThreadStopped)
{
    qetest::TempFolder folder;
    folder.write("main.ini", "AlwaysConfig = false\n");
    folder.write("render.ini", "ResolutionW = 800\nResolutionH = 450\nDispFPS = true\n");
    // The build's own content: the renderer cannot start without its shaders.
    fs::create_directory_symlink(QE_RUNTIME_DIR "/resource", folder / "resource");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    win::setMessageBoxesHeadless(true);
    win::setCommandLine({"DovaAction", "-zidore"});

    // Away from the corner where the other window tests of the display
    // read their own windows' pixels.
    int argc = 3;
    char name[] = "DovaAction";
    char geometryOption[] = "-geometry";
    char geometry[] = "+1000+560";
    char* argv[] = {name, geometryOption, geometry, nullptr};
    QApplication application(argc, argv);
    CQeBaseApp app;
    app.setProgramFolder(QE_RUNTIME_DIR "/");
    ASSERT_TRUE(app.InitInstance());

    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QString("ravuziz"));
    EXPECT_EQ(frame->view()->size(), QSize(800, 450));
    EXPECT_GE(frame->geometry().left(), 1000);
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());  // not resizable
    EXPECT_EQ(frame->menuWidget(), nullptr);
    EXPECT_TRUE(qe::render::isRenderThreadRunning());

    bool renderThreadRanAtViewDeletion = true;
    QObject::connect(frame->view(), &QObject::destroyed,
                     [&] { renderThreadRanAtViewDeletion = qe::render::isRenderThreadRunning(); });

    qe::u64 framesAtClose = 0;
    QTimer::singleShot(1500, [&] {
        fs::create_directories(QE_GALLERY_DIR);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
        shot.save(QE_GALLERY_DIR "/dovaaction_window.png");
        framesAtClose = app.frameCount();
        frame->close();
    });
    EXPECT_EQ(app.Run(), 0);

    // About 1.5 s at 16 ms a frame.
    EXPECT_GT(framesAtClose, 40u);
    EXPECT_FALSE(renderThreadRanAtViewDeletion);
    EXPECT_FALSE(qe::render::isRenderThreadRunning());
    EXPECT_EQ(app.mainFrame(), nullptr);
    fs::current_path(previous);
}

}  // namespace
