// The game in its window with a tool window beside it, driven as a person
// would: pointer clicks and key presses through the X server's XTEST
// extension, frames stepped until what the person waits for is there.
#pragma once
// X11's headers come last: their macros (None, Bool) clash with Qt's names.

#include "MainFrame.h"
#include "QeBase.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "testTempFolder.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "missionFuncs.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qetest {

// Pointer and keyboard of the X server.
class FakeInput {
public:
    FakeInput() : display_(XOpenDisplay(nullptr)) {}
    ~FakeInput()
    {
        if (display_) XCloseDisplay(display_);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool usable()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // A click at a point of the widget (its centre by default); button 1
    // is the left, 3 the right one.
    void click(const QWidget* widget, QPoint at = QPoint(-1, -1), unsigned button = 1)
    {
        if (at.x() < 0) at = widget->rect().center();
        moveTo(widget, at);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XFlush(display_);
    }
    void press(const QWidget* widget, QPoint at)
    {
        moveTo(widget, at);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
    }
    void release()
    {
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    void moveTo(const QWidget* widget, QPoint at)
    {
        const QPoint global = widget->mapToGlobal(at);
        XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
        XFlush(display_);
    }
    void key(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }
    // Digits, '.', '-' and letters.
    void type(const std::string& text)
    {
        for (const char c : text) {
            key(c == '.' ? XK_period : c == '-' ? XK_minus : KeySym(c));
        }
    }

private:
    Display* display_;
};

// The game started in a folder of its own (with the build's content), put
// in the bottom-right corner of the screen.
class ToolWindowHost : public ::testing::Test {
protected:
    // The mission request that ends the running mission without a new one.
    static constexpr qe::s32 kEndMission = -2;

    void SetUp() override
    {
        folder_.write("main.ini", "AlwaysConfig = false\n");
        folder_.write("render.ini", "ResolutionW = 640\nResolutionH = 360\n");
        std::filesystem::create_directory_symlink(QE_RUNTIME_DIR "/resource", std::filesystem::path(folder_.path()) / "resource");
        previous_ = std::filesystem::current_path();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        win::setMessageBoxesHeadless(true);
        win::setCommandLine({"DovaAction", "-zidore"});
        std::filesystem::current_path(folder_.path());
        application_ = std::make_unique<QApplication>(argc_, argv_);
        app_ = std::make_unique<CQeBaseApp>();
        app_->setProgramFolder(QE_RUNTIME_DIR "/");
        ASSERT_TRUE(input_.usable()) << "no X display with the XTEST extension";
        ASSERT_TRUE(app_->InitInstance());
        ASSERT_TRUE(runFrames(5));
        // The title's full-screen picture would cover the scene: the game
        // goes on without a mission.
        requestMission(kEndMission);
        ASSERT_TRUE(runFrames(3));
        // Light for the models the tests put in front of the camera.
        app_->mainFrame()->view()->onCommand(CQeBaseView::DirectionalLight);
        app_->mainFrame()->view()->onCommand(CQeBaseView::AmbientLight);
    }
    void TearDown() override
    {
        if (app_) app_->ExitInstance();
        app_.reset();
        application_.reset();
        std::filesystem::current_path(previous_);
        win::setCommandLine({"DovaAction"});
    }

    // Pumps events and steps game frames until `ready` holds; false (and a
    // failure naming `what`) after the generous limit.
    bool runUntil(const std::string& what, const std::function<bool()>& ready, int limitMs = 90000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!ready()) {
            if (clock.elapsed() > limitMs) {
                ADD_FAILURE() << "no " << what << " within " << limitMs << " ms";
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents);
            stepFrame(16);
        }
        return true;
    }
    // Steps until `count` more frames were presented.
    bool runFrames(qe::u64 count)
    {
        const qe::u64 until = qe::render::getPresentedFrameCount() + count;
        return runUntil(std::to_string(count) + " more frames", [until] { return qe::render::getPresentedFrameCount() >= until; });
    }
    // The game view as the screen shows it.
    QImage grabGameView()
    {
        QWidget* view = app_->mainFrame()->view();
        return QGuiApplication::primaryScreen()->grabWindow(view->winId()).toImage();
    }
    static void saveToGallery(QWidget* window, const char* name)
    {
        std::filesystem::create_directories(QE_GALLERY_DIR);
        window->grab().save(QString(QE_GALLERY_DIR "/") + name + ".png");
    }
    // Map and show a tool window, then wait until it is on the screen.
    bool showAndWait(QWidget* window)
    {
        return runUntil("the tool window on the screen", [window] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); });
    }

    qetest::TempFolder folder_;
    std::filesystem::path previous_;
    qe::diag::Capture capture_;
    FakeInput input_;
    int argc_ = 3;
    char name_[11] = "DovaAction";
    char geometryOption_[10] = "-geometry";
    char geometry_[5] = "-0-0";
    char* argv_[4] = {name_, geometryOption_, geometry_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<CQeBaseApp> app_;
};

}  // namespace qetest
