// Whether the game starts: "main.ini" and the configuration program's end.
#include "MainFrame.h"
#include "QeBase.h"
#include "qeDebug.h"
#include "qeFormdeck.h"
#include "qeGame.h"
#include "qeRender.h"
#include "scenedock.h"
#include "testTempFolder.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QListWidget>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A stand-in for the configuration program that notes it ran and ends as told.
void writeConfigProgram(const qetest::TempFolder& folder, const std::string& ending)
{
    const std::string path = folder.write("program/TolvikConfig",
                                          "#!/bin/sh\ntouch \"" + folder.path() + "ran\"\n" + ending + "\n");
    ::chmod(path.c_str(), 0755);
}

TEST(ConfigurationProgram, MainIniAndExitDecideTheStart)
{
    // mainIni and ending being null mean that no main.ini and no configuration program are
    // written. runs is whether the marker must exist afterwards, and starts is what
    // configurationAllowsStart must answer.
    struct Case {
        const char* name;
        const char* mainIni;  // null: no file
        const char* ending;   // null: no program
        bool runs;
        bool starts;
    };
    // Read row by row: a missing main.ini runs the program, and "false" or "False" skip it even
    // though it would exit 1. Under AlwaysConfig = true, a nonzero exit, a kill or a crash each
    // stop the start. A program that is not there at all lets the start go on.
    const Case cases[] = {
        {"no main.ini", nullptr, "exit 0", true, true},
        {"AlwaysConfig = false", "AlwaysConfig = false\n", "exit 1", false, true},
        {"AlwaysConfig = False", "AlwaysConfig = False\n", "exit 1", false, true},
        {"exit 0", "AlwaysConfig = true\n", "exit 0", true, true},
        {"exit 1", "AlwaysConfig = true\n", "exit 1", true, false},
        {"killed", "AlwaysConfig = true\n", "kill -KILL $$", true, false},
        {"crashed", "AlwaysConfig = true\n", "kill -SEGV $$", true, false},
        {"missing program", "AlwaysConfig = true\n", nullptr, false, true},
    };
    // Each case gets its own TempFolder, so a "ran" marker or a main.ini from one row cannot leak
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qetest::TempFolder folder;
        if (c.mainIni) folder.write("settings/main.ini", c.mainIni);
        if (c.ending) writeConfigProgram(folder, c.ending);
        // The settings folder is made even in the row without main.ini, so the settings path
        // handed over exists in every case.
        fs::create_directories(folder / "settings");
        EXPECT_EQ(configurationAllowsStart(folder / "settings/", folder / "program/"), c.starts);
        EXPECT_EQ(fs::exists(folder / "ran"), c.runs);
    }
}

// A vetoed start makes no window and writes nothing under the data folder.
TEST(ConfigurationProgram, VetoLeavesNoWindowAndNoDataFolder)
{
    qetest::TempFolder folder;
    // main.ini sits in game/, which becomes the working directory below.
    folder.write("game/main.ini", "AlwaysConfig = true\n");
    writeConfigProgram(folder, "exit 1");
    // The data folder is made empty and named by XDG_DATA_HOME, so fs::is_empty at the end shows
    // that the vetoed start wrote nothing there.
    fs::create_directories(folder / "data");
    // Only EXPECTs come before the restore lines at the end, so the working directory and
    // environment are put back even when a check fails.
    const fs::path previous = fs::current_path();
    fs::current_path(folder / "game");
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);

    int argc = 1;
    char name[] = "DovaAction";
    char* argv[] = {name, nullptr};
    // QApplication keeps argc by reference and argv by pointer, so both are locals with writable
    // storage that outlive it.
    QApplication application(argc, argv);
    {
        CQeBaseApp app;
        app.setProgramFolder(folder / "program/");
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.mainFrame(), nullptr);
        // A veto ends with exit code 0 and failure status 0; the failed engine start below gives
        // status 1 instead.
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(app.failureStatus(), 0);
    }
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(fs::is_empty(folder / "data"));
    fs::current_path(previous);
    unsetenv("XDG_DATA_HOME");
}

// An engine that cannot start (here: no display for the view's window) ends
// the start with a failure status; nothing of the engine stays behind.
TEST(GameStart, FailedEngineStartEndsTheStart)
{
    qetest::TempFolder folder;
    // AlwaysConfig = false skips the configuration program, so the start reaches the engine
    // itself.
    folder.write("main.ini", "AlwaysConfig = false\n");
    fs::create_directories(folder / "resource");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    // SDL's dummy audio driver keeps the start from needing a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    int argc = 1;
    char name[] = "DovaAction";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // The capture gathers the failed checks that the engine start reports; the two expected texts
    // are looked up in it after the app is gone.
    qe::diag::Capture capture;
    {
        CQeBaseApp app;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.failureStatus(), 1);
        // Neither the Game singleton nor the render thread may outlive the failed start.
        EXPECT_EQ(qe::system::Game::getInstance(), nullptr);
        EXPECT_FALSE(qe::render::isRenderThreadRunning());
        app.ExitInstance();
        EXPECT_EQ(app.mainFrame(), nullptr);
    }
    const auto checks = capture.failedChecks();
    EXPECT_NE(std::find(checks.begin(), checks.end(), "ライブラリの初期化に失敗"), checks.end());
    EXPECT_NE(std::find(checks.begin(), checks.end(), "タイトルモジュールの初期化に失敗"), checks.end());
    // DISPLAY is set back only when it held a non-empty value; an unset or empty DISPLAY stays
    // unset.
    if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
    fs::current_path(previous);
}

// The boot lambda captures nothing, so it reports through these globals. Their starting values
// differ from the expected 201 and false, so only a real call can pass the checks.
int g_bootedMission = -1;
bool g_bootedNow = true;

// The mission selector lists what the game's list callback answers and boots
// the chosen mission for the next frame.
TEST(MissionSelector, ChoosingAMissionCallsTheBootCallback)
{
    int argc = 1;
    char name[] = "DovaAction";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget view;
    // The callback answers the full count, 3, whatever the capacity. It copies at most capacity
    // entries, and only when out is non-null, so a caller may ask with null first to learn the
    // size.
    auto missions = [](int* out, int capacity) {
        const int list[] = {105, 201, 302};
        if (out) std::copy_n(std::begin(list), std::min(capacity, 3), out);
        return 3;
    };
    auto boot = [](int mission, bool now) {
        g_bootedMission = mission;
        g_bootedNow = now;
    };
    ctool::Init(&view, boot, missions, "./resource/");
    ctool::BootMissionSelector();
    auto* dialog = qobject_cast<QDialog*>(ctool::missionSelector());
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("missionList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    // The list shows 105, 201, 302 in the callback's order, so row 1 must boot mission 201.
    list->setCurrentRow(1);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(g_bootedMission, 201);
    EXPECT_FALSE(g_bootedNow);  // switched by the next frame, not at once
    ctool::Term();
    // Term drops the selector; the second half of the test starts again from Init.
    EXPECT_EQ(ctool::missionSelector(), nullptr);

    // An empty list (the game has no missions yet) shows an empty selector.
    ctool::Init(&view, boot, [](int*, int) { return 0; }, "./resource/");
    ctool::BootMissionSelector();
    list = ctool::missionSelector()->findChild<QListWidget*>("missionList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    ctool::Term();
}

int g_formRequests = 0;

TEST(GameView, OnlyTheLeftButtonsDoubleClickOpensAForm)
{
    int argc = 1;
    char name[] = "DovaAction";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    qe::gui::FormLibrary forms;
    // The counting lambda stands in for form creation; it returns true and only bumps the global
    // count.
    forms.createFormByCurrentLocater = [] {
        ++g_formRequests;
        return true;
    };
    CQeBaseView view(64, 64, nullptr);
    view.setFormLibrary(&forms);
    const auto doubleClick = [&view](Qt::MouseButton button) {
        // The event carries the same button as both button and buttons, at local point (8, 8)
        // mapped to its global position.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(8, 8), view.mapToGlobal(QPointF(8, 8)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    // Right, middle and back double-clicks go first, and the count must still be 0 before the left
    // one is tried.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::BackButton}) doubleClick(button);
    EXPECT_EQ(g_formRequests, 0);
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(g_formRequests, 1);
}

}  // namespace
