// The game program in its window: title, view size, frames, a close (by the
// window or by SIGTERM, also while the boot's notice box is up) that stops
// the render thread before any widget goes, and a keyboard-only start
// without an audio device.
#include "MainFrame.h"
#include "QeBase.h"
#include "TaskCameraGame.h"
#include "TaskObject.h"
#include "TaskPlayer.h"
#include "TestTasks.h"
#include "missionFuncsPlayer.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeFilterTask.h"
#include "qeModTexture.h"
#include "qePlay.h"
#include "qeRender.h"
#include "qeSound.h"
#include "qeTask.h"
#include "qeView.h"
#include "sysCollision.h"
#include "sysSound.h"
#include "testTempFolder.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>


#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
// Last: the X headers define names the others use.
#include "keySteps.h"

namespace {

namespace fs = std::filesystem;

// The title's back picture (a dark blue to purple wash over the whole
// screen) from the view's left edge to its right edge, top to bottom: no
// sample shows the renderer's clear colour or an unpainted black.
void expectTitleEdgeToEdge(const QImage& shot, QPoint viewOrigin, QSize viewSize)
{
    ASSERT_FALSE(shot.isNull());
    const qe::Color clear = qe::render::getClearColor();
    const QColor cleared(clear.r, clear.g, clear.b);
    const int right = viewSize.width() - 1, bottom = viewSize.height() - 1;
    // Clear of the frame-rate text in the top-right corner.
    const QPoint samples[] = {{0, bottom / 2},     {right / 2, bottom / 2}, {right, bottom / 2},
                              {right, bottom / 4}, {right, bottom},         {right / 2, bottom}};
    for (const QPoint& sample : samples) {
        const QPoint pixel = viewOrigin + sample;
        ASSERT_TRUE(shot.rect().contains(pixel)) << pixel.x() << "," << pixel.y();
        const QColor colour = shot.pixelColor(pixel);
        EXPECT_NE(colour.rgb(), cleared.rgb()) << "view pixel " << sample.x() << "," << sample.y();
        EXPECT_GT(colour.blue(), 0x30) << "view pixel " << sample.x() << "," << sample.y() << " is "
                                       << qPrintable(colour.name());
        EXPECT_GT(colour.blue(), colour.green()) << "view pixel " << sample.x() << "," << sample.y() << " is "
                                                 << qPrintable(colour.name());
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

// The game in a folder of its own, with the build's content (the renderer
// cannot start without its shaders), placed in the bottom-right corner, away
// from the corner where the other window tests of the display read their own
// windows' pixels, and whole on any screen size: the grab holds no pixels for
// a part off the screen.
class GameWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_.write("main.ini", "AlwaysConfig = false\n");
        fs::create_directory_symlink(QE_RUNTIME_DIR "/resource", folder_ / "resource");
        previous_ = fs::current_path();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        win::setMessageBoxesHeadless(true);
        win::setCommandLine({"DovaAction", "-zidore"});
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        win::setCommandLine({"DovaAction"});
    }
    // Qt and the game with the render settings; the start's result.
    // `beforeBoot` runs once Qt is up, before the game boots.
    bool startGame(const std::string& renderIni, const std::function<void()>& beforeBoot = {})
    {
        folder_.write("render.ini", renderIni);
        fs::current_path(folder_.path());
        application_ = std::make_unique<QApplication>(argc_, argv_);
        app_ = std::make_unique<CQeBaseApp>();
        app_->setProgramFolder(QE_RUNTIME_DIR "/");
        if (beforeBoot) beforeBoot();
        return app_->InitInstance();
    }
    // Frames the game stepped and the render thread presented.
    static std::function<bool()> framesShown(CQeBaseApp& app, qe::u64 stepped, qe::u64 presented)
    {
        const qe::u64 presentedBefore = qe::render::getPresentedFrameCount();
        return [&app, stepped, presented, presentedBefore] {
            return app.frameCount() >= stepped && qe::render::getPresentedFrameCount() - presentedBefore >= presented;
        };
    }

    qetest::TempFolder folder_;
    fs::path previous_;
    int argc_ = 3;
    char name_[11] = "DovaAction";
    char geometryOption_[10] = "-geometry";
    char geometry_[5] = "-0-0";
    char* argv_[4] = {name_, geometryOption_, geometry_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<CQeBaseApp> app_;  // goes before Qt does
};

TEST_F(GameWindow, OpensDrawsAndClosesAfterTheRenderThreadStopped)
{
    ASSERT_TRUE(startGame("ResolutionW = 800\nResolutionH = 450\nDispFPS = true\n"));
    CQeBaseApp& app = *app_;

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

    QImage shot;
    QPoint viewOrigin;
    qetest::whenReady(
        "frames on the screen", framesShown(app, 40, 20),
        [&] {
            fs::create_directories(QE_GALLERY_DIR);
            const QPixmap grab = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
            grab.save(QE_GALLERY_DIR "/dovaaction_window.png");
            shot = grab.toImage();
            viewOrigin = frame->view()->mapTo(frame, QPoint(0, 0));
            frame->close();
        },
        [&] { frame->close(); });
    EXPECT_EQ(app.Run(), 0);

    expectTitleEdgeToEdge(shot, viewOrigin, QSize(800, 450));
    // DispFPS is on: "FPS:(rr/ll)" at the right end of the first line.
    EXPECT_GT(frameRateInk(shot, viewOrigin, QRect(650, 0, 150, 24)), 40);
    EXPECT_EQ(frameRateInk(shot, viewOrigin, QRect(0, 0, 150, 24)), 0);
    EXPECT_FALSE(renderThreadRanAtViewDeletion);
    EXPECT_FALSE(qe::render::isRenderThreadRunning());
    EXPECT_EQ(app.mainFrame(), nullptr);
}

// SIGTERM ends the game as closing its window does.
TEST_F(GameWindow, TerminateSignalClosesTheGameCleanly)
{
    qe::diag::Capture capture;
    ASSERT_TRUE(startGame("ResolutionW = 640\nResolutionH = 360\n"));
    CQeBaseApp& app = *app_;
    bool renderThreadRanAtViewDeletion = true;
    QObject::connect(app.mainFrame()->view(), &QObject::destroyed,
                     [&] { renderThreadRanAtViewDeletion = qe::render::isRenderThreadRunning(); });
    auto endRun = [&] { app.requestQuit(); };
    qetest::whenReady(
        "frames on the screen", framesShown(app, 10, 5),
        [&] {
            ::kill(::getpid(), SIGTERM);
            qetest::whenReady(
                "close after SIGTERM", [&] { return app.isQuitRequested(); }, [] {}, endRun);
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(capture.contains("Terminate signal"));
    EXPECT_FALSE(renderThreadRanAtViewDeletion);
    EXPECT_FALSE(qe::render::isRenderThreadRunning());
    EXPECT_EQ(app.mainFrame(), nullptr);
}

// The records of the case's own folder, never the user's: XDG_DATA_HOME
// points into it for the scope's life.
class DataHomeScope {
public:
    explicit DataHomeScope(const fs::path& home)
    {
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before) before_ = before;
        hadBefore_ = before != nullptr;
        fs::create_directories(home);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
    }
    ~DataHomeScope()
    {
        if (hadBefore_) {
            setenv("XDG_DATA_HOME", before_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    DataHomeScope(const DataHomeScope&) = delete;
    DataHomeScope& operator=(const DataHomeScope&) = delete;

private:
    std::string before_;
    bool hadBefore_ = false;
};

// SIGTERM while the boot's notice of a damaged record file waits on the
// screen: the box closes unanswered and the game ends through its end step
// by itself, as after a SIGTERM in play. Left alone, neither fault ever
// ends (a box the signal leaves up waits for its person, a loop deaf to the
// signal runs on), so the watchdogs wait the generous window limit before
// they answer the box or ask for the quit, and fail the case when they do.
// The time from the signal to the end is printed only: a loaded or
// sanitized run is many times slower.
TEST_F(GameWindow, TerminateSignalClosesTheBootNoticeBoxAndTheGame)
{
    using Clock = std::chrono::steady_clock;
    const fs::path dataFolder = folder_ / "data";
    const DataHomeScope dataHome(dataFolder);
    const fs::path records = dataFolder / "TolvikHouse" / "Zidore";
    fs::create_directories(records);
    std::ofstream(records / "save.dat", std::ios::binary) << "garbage";
    qe::diag::Capture capture;
    // The box on the display, as a player sees it (the capture made boxes headless).
    win::setMessageBoxesHeadless(false);

    QPointer<QMessageBox> box;
    QString boxText;
    Clock::time_point signalled{};
    bool renderThreadRanAtViewDeletion = true;
    const auto boxOnScreen = [] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return shown && shown->isVisible() && shown->windowHandle() && shown->windowHandle()->isExposed();
    };
    const auto signalWhileTheBoxWaits = [&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        boxText = box->text();
        QObject::connect(app_->mainFrame()->view(), &QObject::destroyed,
                         [&] { renderThreadRanAtViewDeletion = qe::render::isRenderThreadRunning(); });
        signalled = Clock::now();
        ::kill(::getpid(), SIGTERM);
        const auto watchTheQuit = [&] {
            qetest::whenReady(
                "the game's end after SIGTERM", [&] { return app_->isQuitRequested(); }, [] {},
                [&] { app_->requestQuit(); });
        };
        qetest::whenReady(
            "the box closed by SIGTERM", [&] { return box.isNull() || !box->isVisible(); }, watchTheQuit,
            [&, watchTheQuit] {
                if (box) box->done(QMessageBox::Ok);
                watchTheQuit();
            });
    };
    const bool started = startGame("ResolutionW = 640\nResolutionH = 360\n", [&] {
        qetest::whenReady("the boot's notice box on the screen", boxOnScreen, signalWhileTheBoxWaits,
                          [&] { app_->requestQuit(); });
    });
    win::setMessageBoxesHeadless(true);
    ASSERT_TRUE(started);
    EXPECT_EQ(app_->Run(), 0);
    const auto signalToEnd =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();

    EXPECT_TRUE(boxText.contains(QString::fromUtf8("セーブデータの破損を検出"))) << boxText.toStdString();
    const auto lines = capture.lines();
    const auto linesWith = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(1, linesWith("[MessageBox:Error] closed by the terminate signal, answered OK: セーブデータの破損を検出"));
    EXPECT_EQ(1, linesWith("Terminate signal: the game closes"));
    ASSERT_EQ(1u, capture.boxes().size());
    EXPECT_EQ(win::IDOK, capture.boxes().front().answer);
    EXPECT_FALSE(renderThreadRanAtViewDeletion);
    EXPECT_FALSE(qe::render::isRenderThreadRunning());
    EXPECT_EQ(app_->mainFrame(), nullptr);
    std::printf("SIGTERM to the end of the game: %lld ms\n", static_cast<long long>(signalToEnd));
}

using qetest::FakeKeyboard;
using qetest::KeyStep;
using qetest::pressKeys;

// A first start as a player without a pad or a sound card meets it: the
// settings files of the runtime folder, no audio device, the keyboard only.
// The title comes; a key press opens its mission list, the arrow keys move
// along it and a press starts the demo run's first mission.
TEST_F(GameWindow, KeyboardOnlyPlayerWithoutAudioDeviceLeavesTheTitle)
{
    FakeKeyboard keyboard;
    ASSERT_TRUE(keyboard.usable()) << "no X display with the XTEST extension";
    fs::copy_file(QE_RUNTIME_DIR "/control.ini", folder_ / "control.ini");
    setenv("SDL_AUDIODRIVER", "qe-no-such-driver", 1);
    win::setCommandLine({"DovaAction"});
    qe::diag::Capture capture;
    ASSERT_TRUE(startGame("ResolutionW = 640\nResolutionH = 360\n"));
    CQeBaseApp& app = *app_;
    EXPECT_TRUE(capture.boxes().empty()) << capture.boxes().front().text;
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.failedChecks().front();
    const std::string noDevice = "No audio device: the game runs without sound";
    const auto lines = capture.lines();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(noDevice) != std::string::npos; }));
    ASSERT_NE(qe::system::Sound::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Sound::getInstance()->getEngine(), nullptr);

    CMainFrame* frame = app.mainFrame();
    auto endRun = [&] { app.requestQuit(); };
    const std::vector<KeyStep> keys = {{XK_z, "ms105: choose a mission"},
                                       {XK_Down, "ms105: cursor on 10"},
                                       {XK_Down, "ms105: cursor on 11", QE_GALLERY_DIR "/title_missions.png"},
                                       {XK_Up, "ms105: cursor on 10"},
                                       {XK_Up, "ms105: cursor on 1"},
                                       {XK_z, "ms001: mission 1"}};
    qetest::whenReady(
        "title on the screen",
        [&, shown = framesShown(app, 10, 5)] { return shown() && capture.contains("ms105: ravuziz - press a button"); },
        [&] {
            frame->activateWindow();
            frame->view()->setFocus();
            qetest::whenReady(
                "focus on the game view",
                [&] { return frame->isActiveWindow() && QApplication::focusWidget() == frame->view(); },
                [&] { pressKeys(app, keyboard, capture, keys, 0, endRun); },
                endRun);
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(capture.contains("ms105: start"));
    EXPECT_TRUE(capture.contains("ms001: mission 1"));
    EXPECT_FALSE(capture.contains("Error:"));
    EXPECT_TRUE(capture.boxes().empty());
}

// Live tasks of a class in every task list.
template <class T>
int countTasks()
{
    int count = 0;
    const auto* tasks = qe::system::Task::getInstance();
    for (int list = 0; tasks && list < qe::system::Task::kListCount; ++list) {
        for (const auto* node = tasks->firstNode(list); node; node = node->next) {
            count += !node->removed && dynamic_cast<T*>(node->task) && node->task->isAlive();
        }
    }
    return count;
}

// Every command of the view in the running game: the menu offers those of
// the systems that exist, each filter runs once however often it is asked
// for, and the test tasks reach their systems.
TEST_F(GameWindow, ViewCommandsDropTheirTasksIntoTheRunningGame)
{
    qe::diag::Capture capture;
    ASSERT_TRUE(startGame("ResolutionW = 640\nResolutionH = 360\n"));
    CQeBaseApp& app = *app_;
    CQeBaseView* view = app.mainFrame()->view();
    auto endRun = [&] { app.requestQuit(); };

    std::set<int> offered;
    std::unique_ptr<QMenu> menu(view->buildContextMenu(nullptr));
    for (QAction* action : menu->findChildren<QAction*>()) {
        if (action->data().isValid()) offered.insert(action->data().toInt());
    }
    EXPECT_EQ(offered, (std::set<int>{CQeBaseView::MissionSelector, CQeBaseView::PointLight,
                                      CQeBaseView::DirectionalLight, CQeBaseView::AmbientLight,
                                      CQeBaseView::GlareMenu, CQeBaseView::TonemapMenu,
                                      CQeBaseView::DepthOfField, CQeBaseView::About,
                                      CQeBaseView::SpawnDovarina, CQeBaseView::SpawnSefra,
                                      CQeBaseView::TaskMonitor, CQeBaseView::EnvmapCapture,
                                      CQeBaseView::RenderConfig, CQeBaseView::MotionViewer, CQeBaseView::CharaPlacement,
                                      CQeBaseView::MaterialEditor, CQeBaseView::StageEnv}));

    qe::u32 movingBefore = 0;
    qe::u64 frameOfCommands = 0;
    int topLevelsBefore = 0;
    bool aboutShown = false;
    std::size_t checksBefore = 0;
    std::vector<std::string> checksOfScriptTest2;
    const auto commands = [&] {
        movingBefore = qe::system::Collision::getInstance()->getWorld()->getDynamicObjectCount();
        topLevelsBefore = QApplication::topLevelWidgets().size();
        for (int command : {CQeBaseView::GlareMenu, CQeBaseView::Glare, CQeBaseView::GlareMenu, CQeBaseView::Tonemap,
                            CQeBaseView::TonemapMenu, CQeBaseView::DepthOfField, CQeBaseView::DepthOfField,
                            CQeBaseView::CollisionConeTest, CQeBaseView::ClipPlaneTest,
                            CQeBaseView::MusicStreamTestEarly, CQeBaseView::ScriptTest}) {
            view->onCommand(command);
        }
        // The about box is modal: it is closed from inside its own loop.
        qetest::whenReady(
            "the about box", [] { return dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                aboutShown = true;
                QApplication::activeModalWidget()->close();
            },
            [] {
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            });
        view->onCommand(CQeBaseView::About);
        // Without its test model the second script test reports, and still
        // drops its tasks.
        checksBefore = capture.failedChecks().size();
        view->onCommand(CQeBaseView::ScriptTest2);
        checksOfScriptTest2 = capture.failedChecks();
        checksOfScriptTest2.erase(checksOfScriptTest2.begin(), checksOfScriptTest2.begin() + checksBefore);
        frameOfCommands = app.frameCount();
    };
    qetest::whenReady(
        "frames on the screen", framesShown(app, 10, 5),
        [&] {
            commands();
            qetest::whenReady(
                "frames after the commands", [&] { return app.frameCount() >= frameOfCommands + 5; }, endRun,
                endRun);
        },
        endRun);
    // Checked in the last frame before the shutdown takes everything down.
    int glares = -1, tonemaps = -1, dofs = -1, scripted = -1, topLevels = 0;
    qe::u32 moving = 0;
    bool clipPlane = false;
    int clipTextureWidth = 0;
    bool streamPlaying = false;
    qetest::whenReady(
        "the frames after the commands", [&] { return frameOfCommands && app.frameCount() >= frameOfCommands + 4; },
        [&] {
            glares = countTasks<qe::task::FilterGlare>();
            tonemaps = countTasks<qe::task::FilterTonemap>();
            dofs = countTasks<qe::task::FilterDOF>();
            scripted = countTasks<TaskObjectBase>();
            topLevels = QApplication::topLevelWidgets().size();
            moving = qe::system::Collision::getInstance()->getWorld()->getDynamicObjectCount();
            // The task and its texture go with the shutdown: read them now.
            const auto* task = qe::system::Task::getInstance()->findTaskOfType<TestClipPlane>();
            clipPlane = task != nullptr;
            clipTextureWidth = task && task->getTexture() ? task->getTexture()->getWidth() : 0;
            const qe::sound::StreamContext* stream = qe::system::Sound::getInstance()->getStream(0);
            streamPlaying = stream && stream->isPlaying();
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);

    EXPECT_EQ(glares, 1);
    EXPECT_EQ(tonemaps, 1);
    EXPECT_EQ(dofs, 1);
    EXPECT_EQ(topLevels, topLevelsBefore + 1) << "the depth-of-field task's form";
    EXPECT_EQ(moving, movingBefore + 1) << "the collision cone";
    EXPECT_TRUE(clipPlane);
    EXPECT_EQ(clipTextureWidth, 512);
    EXPECT_TRUE(streamPlaying);
    EXPECT_TRUE(aboutShown);
    EXPECT_EQ(scripted, 4);
    const auto lines = capture.lines();
    for (const char* setUp : {"script test: task set up", "script test 2: task set up"}) {
        EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(),
                                   [&](const std::string& line) { return line.find(setUp) != std::string::npos; }))
            << setUp;
    }
    EXPECT_EQ(checksOfScriptTest2, std::vector<std::string>{""});
}

// The live player task, if any.
TaskPlayer* livePlayer()
{
    const auto* tasks = qe::system::Task::getInstance();
    for (int list = 0; tasks && list < qe::system::Task::kListCount; ++list) {
        for (const auto* node = tasks->firstNode(list); node; node = node->next) {
            auto* player = dynamic_cast<TaskPlayer*>(node->task);
            if (!node->removed && player && player->isAlive()) return player;
        }
    }
    return nullptr;
}

// "Dovarina" and "Sefra" under "タスク投入" drop the player of their type
// just above the camera's look-at point, with the game camera following it;
// the second replaces the first.
TEST_F(GameWindow, SpawnCommandsDropThePlayerOfTheirTypeAboveTheLookAtPoint)
{
    ASSERT_TRUE(startGame("ResolutionW = 640\nResolutionH = 360\n"));
    CQeBaseApp& app = *app_;
    CQeBaseView* view = app.mainFrame()->view();
    auto endRun = [&] { app.requestQuit(); };
    // The first two items of the menu's "タスク投入".
    std::unique_ptr<QMenu> menu(view->buildContextMenu(nullptr));
    const QMenu* spawnMenu = nullptr;
    for (const QMenu* sub : menu->findChildren<QMenu*>()) {
        if (sub->title() == QString::fromUtf8("タスク投入")) spawnMenu = sub;
    }
    ASSERT_NE(spawnMenu, nullptr);
    ASSERT_GE(spawnMenu->actions().size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QAction* item = spawnMenu->actions()[i];
        EXPECT_EQ(item->text().toStdString(), i == 0 ? "Dovarina" : "Sefra");
        EXPECT_EQ(item->data().toInt(), i == 0 ? CQeBaseView::SpawnDovarina : CQeBaseView::SpawnSefra);
    }
    struct Spawned {
        int type = -1;
        qe::math::Vector3 at;
        qe::math::Vector3 expected;
        int players = 0;
        bool gameCamera = false;
    };
    std::vector<Spawned> spawned;
    qetest::whenReady(
        "frames on the screen", framesShown(app, 10, 5),
        [&] {
            for (const int command : {CQeBaseView::SpawnDovarina, CQeBaseView::SpawnSefra}) {
                Spawned s;
                const qe::task::Camera* camera = qe::render::getCurrentCamera();
                s.expected = camera ? camera->target + qe::math::Vector3(0.0f, 10.0f, 0.0f)
                                    : qe::math::Vector3(0.0f, 500.0f, -200.0f);
                view->onCommand(command);
                TaskPlayer* player = livePlayer();
                s.type = player ? getPlayerType(player) : -1;
                s.at = player ? *player->getPos() : qe::math::Vector3();
                s.players = countTasks<TaskPlayer>();
                s.gameCamera = qe::system::Task::getInstance()->findTaskOfType<TaskCameraGame>() != nullptr;
                spawned.push_back(s);
            }
            endRun();
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(spawned.size(), 2u);
    for (std::size_t i = 0; i < spawned.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "Dovarina" : "Sefra");
        EXPECT_EQ(spawned[i].type, i == 0 ? 1 : 0);
        EXPECT_EQ(spawned[i].at, spawned[i].expected);
        EXPECT_EQ(spawned[i].players, 1);
        EXPECT_TRUE(spawned[i].gameCamera);
    }
}

// Started with "-PlayDebug", the game shows the play elements' debug display:
// the face-laser flash (play 89) brings its screen sprite with the texture
// panel at the right edge of the view.
TEST_F(GameWindow, PlayDebugSwitchShowsTheSpritesTexturePanel)
{
    win::setCommandLine({"DovaAction", "-zidore", "-PlayDebug"});
    ASSERT_TRUE(startGame("ResolutionW = 1280\nResolutionH = 720\n"));
    CQeBaseApp& app = *app_;
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    auto* plays = qe::system::Play::getInstance();
    ASSERT_NE(plays, nullptr);
    EXPECT_TRUE(plays->isDebugDisplay());

    QImage shot;
    QPoint viewOrigin;
    auto endRun = [&] { frame->close(); };
    auto grab = [&] {
        fs::create_directories(QE_GALLERY_DIR);
        const QPixmap pixels = QGuiApplication::primaryScreen()->grabWindow(frame->winId());
        pixels.save(QE_GALLERY_DIR "/play_debug_panel.png");
        shot = pixels.toImage();
        viewOrigin = frame->view()->mapTo(frame, QPoint(0, 0));
        endRun();
    };
    qetest::whenReady(
        "frames on the screen", framesShown(app, 40, 20),
        [&] {
            // The sprite lives twelve frames and a loaded machine can let more
            // than that pass between two looks, so a new flash starts at every
            // look until the shot: one drawn a look ago is always on the screen.
            EXPECT_NE(plays->start(89, qe::math::Vector3()), 0u);
            const auto flashShown = framesShown(app, app.frameCount() + 4, 3);
            qetest::whenReady(
                "the flash's frames",
                [&, flashShown] {
                    if (flashShown()) return true;
                    plays->start(89, qe::math::Vector3());
                    return false;
                },
                grab, endRun);
        },
        endRun);
    EXPECT_EQ(app.Run(), 0);

    // The panel's marks lie over everything: the sprite uses the whole
    // texture, so its red mark runs along the texture square's left edge.
    ASSERT_FALSE(shot.isNull());
    const QColor mark = shot.pixelColor(viewOrigin + QPoint(943, 300));
    EXPECT_GT(mark.red(), 200) << mark.name().toStdString();
    EXPECT_LT(mark.green(), 100) << mark.name().toStdString();
    EXPECT_LT(mark.blue(), 100) << mark.name().toStdString();
}

}  // namespace
