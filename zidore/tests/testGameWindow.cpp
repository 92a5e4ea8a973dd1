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
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// With nothing in the scene, the frame is the renderer's clear colour from the
// view's left edge to its right edge, top to bottom.
void expectClearedEdgeToEdge(const QImage& shot, QPoint viewOrigin, QSize viewSize)
{
    ASSERT_FALSE(shot.isNull());
    const qe::Color clear = qe::render::getClearColor();
    const QColor expected(clear.r, clear.g, clear.b);
    const int right = viewSize.width() - 1, bottom = viewSize.height() - 1;
    // Clear of the frame-rate text in the top-right corner.
    const QPoint samples[] = {{0, bottom / 2},     {right / 2, bottom / 2}, {right, bottom / 2},
                              {right, bottom / 4}, {right, bottom},         {right / 2, bottom}};
    for (const QPoint& sample : samples) {
        const QPoint pixel = viewOrigin + sample;
        ASSERT_TRUE(shot.rect().contains(pixel)) << pixel.x() << "," << pixel.y();
        EXPECT_EQ(shot.pixelColor(pixel).rgb(), expected.rgb())
            << "view pixel " << sample.x() << "," << sample.y() << " is " << qPrintable(shot.pixelColor(pixel).name());
    }
}

// The frame-rate text: lit pixels, brighter in green than the clear colour,
// in the top-right corner of the view (the text's cells), none in the top-left.
int frameRateInk(const QImage& shot, QPoint viewOrigin, QRect area)
{
    const QColor clear = [] {
        const qe::Color c = qe::render::getClearColor();
        return QColor(c.r, c.g, c.b);
    }();
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Green, yellow or red by the rates: a loaded machine draws it red.
            const QColor pixel = shot.pixelColor(viewOrigin + QPoint(x, y));
            lit += pixel.green() > clear.green() + 0x40 || pixel.red() > clear.red() + 0x40;
        }
    return lit;
}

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

    // In the bottom-right corner, away from the corner where the other window
    // tests of the display read their own windows' pixels, and whole on any
    // screen size: the grab holds no pixels for a part off the screen.
    int argc = 3;
    char name[] = "DovaAction";
    char geometryOption[] = "-geometry";
    char geometry[] = "-0-0";
    char* argv[] = {name, geometryOption, geometry, nullptr};
    QApplication application(argc, argv);
    CQeBaseApp app;
    app.setProgramFolder(QE_RUNTIME_DIR "/");
    ASSERT_TRUE(app.InitInstance());

    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QString("ravuziz"));
    EXPECT_EQ(frame->view()->size(), QSize(800, 450));
    EXPECT_TRUE(frame->screen()->geometry().contains(frame->frameGeometry())) << "the window is partly off the screen";
    EXPECT_GE(frame->geometry().left(), frame->screen()->geometry().width() / 3);
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());  // not resizable
    EXPECT_EQ(frame->menuWidget(), nullptr);
    EXPECT_TRUE(qe::render::isRenderThreadRunning());

    bool renderThreadRanAtViewDeletion = true;
    QObject::connect(frame->view(), &QObject::destroyed,
                     [&] { renderThreadRanAtViewDeletion = qe::render::isRenderThreadRunning(); });

    qe::u64 framesAtClose = 0;
    QImage shot;
    QPoint viewOrigin;
    QTimer::singleShot(1500, [&] {
        fs::create_directories(QE_GALLERY_DIR);
        const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
        grab.save(QE_GALLERY_DIR "/dovaaction_window.png");
        shot = grab.toImage();
        viewOrigin = frame->view()->mapTo(frame, QPoint(0, 0));
        framesAtClose = app.frameCount();
        frame->close();
    });
    EXPECT_EQ(app.Run(), 0);

    // About 1.5 s at 16 ms a frame.
    EXPECT_GT(framesAtClose, 40u);
    expectClearedEdgeToEdge(shot, viewOrigin, QSize(800, 450));
    // DispFPS is on: "FPS:(rr/ll)" at the right end of the first line.
    EXPECT_GT(frameRateInk(shot, viewOrigin, QRect(650, 0, 150, 24)), 40);
    EXPECT_EQ(frameRateInk(shot, viewOrigin, QRect(0, 0, 150, 24)), 0);
    EXPECT_FALSE(renderThreadRanAtViewDeletion);
    EXPECT_FALSE(qe::render::isRenderThreadRunning());
    EXPECT_EQ(app.mainFrame(), nullptr);
    fs::current_path(previous);
}

}  // namespace
