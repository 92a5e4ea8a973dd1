// The game program in its window over the build's content, from a temporary
// working folder: a title mission that jumps straight to the mission under
// test, records kept under the folder (never the user's own), the log
// captured, and a quit that outlives the set-up of the run.
#pragma once

#include "MainFrame.h"
#include "QeBase.h"
#include "logLines.h"
#include "qeDebug.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "qeUtillity.h"
#include "missionFuncs.h"
#include "sceneMission.h"
#include "testTempFolder.h"
#include "titleMission.h"
#include "windowWait.h"
#include "winCommandLine.h"
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class MissionWindowFixture : public ::testing::Test {
protected:
    // Frames after which a run that did not end by itself is stopped.
    static constexpr qe::u64 kFrameLimit = 3000;

    void SetUp() override
    {
        folder_.write("main.ini", "AlwaysConfig = false\n");
        folder_.write("render.ini", "ResolutionW = 640\nResolutionH = 360\n");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Saved records and rankings land here, not in the user's data.
        std::filesystem::create_directories(dataHome());
        const char* previousDataHome = std::getenv("XDG_DATA_HOME");
        previousDataHome_ = previousDataHome ? previousDataHome : "";
        hadDataHome_ = previousDataHome != nullptr;
        setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        // Every question is answered from the headless setting: nothing waits.
        win::setMessageBoxesHeadless(true);
        qe::diag::setHeadlessConfirmAnswer(false);
    }

    void TearDown() override
    {
        win::setCommandLine({"DovaAction"});
        if (hadDataHome_) {
            setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::current_path(previous_);
    }

    std::filesystem::path dataHome() const { return std::filesystem::path(folder_.path()) / "data"; }

    // The build's own content as the game's resource folder.
    void useBuiltResources()
    {
        std::filesystem::create_directory_symlink(QE_RUNTIME_DIR "/resource", folder_ / "resource");
    }

    // The build's content with the title mission replaced: compiled from the
    // source by the game's script compiler.
    void useTitleMission(const std::string& source) { ASSERT_TRUE(qetest::useTitleMission(folder_.path(), source)); }

    // The build's compiled missions beside the replaced title.
    void linkBuiltMissions(std::initializer_list<const char*> missions)
    {
        qetest::linkBuiltMissions(folder_.path(), missions);
    }

    // A title that goes straight to the mission, with the build's missions
    // the run may reach (the mission itself among them). Back at the title
    // it logs kBackAtTitle and stays.
    static constexpr const char* kBackAtTitle = qetest::kBackAtTitle;
    void startAtMission(int number, std::initializer_list<const char*> missions)
    {
        useTitleMission(qetest::titleJumpingTo(number));
        linkBuiltMissions(missions);
    }

    // Runs the program with the switches until it ends; its exit status.
    // `during` runs once the program has started, before its loop;
    // `beforeStart` once the Qt application exists, before the start.
    int runGame(const std::vector<std::string>& switches, const std::function<void(CQeBaseApp&)>& during = {},
                qe::u64 frameLimit = kFrameLimit, const std::function<void()>& beforeStart = {})
    {
        std::vector<std::string> commandLine = {"DovaAction"};
        commandLine.insert(commandLine.end(), switches.begin(), switches.end());
        win::setCommandLine(commandLine);
        // Both generators where a program just started has them, whatever the
        // tests before drew: a recorded input file plays back alike.
        qe::srand(1);
        std::srand(1);
        int argc = 3;
        char name[] = "DovaAction";
        char geometryOption[] = "-geometry";
        char geometry[] = "-0-0";
        char* argv[] = {name, geometryOption, geometry, nullptr};
        QApplication application(argc, argv);
        CQeBaseApp app;
        app.setProgramFolder(QE_RUNTIME_DIR "/");
        app.setFrameLimit(frameLimit);
        if (beforeStart) beforeStart();
        if (!app.InitInstance()) return -1;
        game_ = &app;
        if (during) during(app);
        const int status = app.Run();
        frames_ = app.frameCount();
        game_ = nullptr;
        return status;
    }

    // Ends the running program; safe to hand to waits that fire later.
    std::function<void()> quit()
    {
        return [this] {
            if (game_) game_->requestQuit();
        };
    }

    // True while the mission scene of that number runs.
    static bool missionIs(int number)
    {
        return getMissionScene() && getMissionScene()->getMissionNo() == number;
    }

    // Live tasks of the type on any list.
    template <class T>
    static bool anyLive()
    {
        const qe::system::Task* tasks = qe::system::Task::getInstance();
        return tasks && tasks->findTaskOfType<T>() != nullptr;
    }

    // Files the game saved under the test's data folder.
    std::vector<std::string> savedDataFiles() const
    {
        std::vector<std::string> files;
        if (!std::filesystem::exists(dataHome())) return files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dataHome())) {
            if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Lines of the log that contain one of the texts, in order.
    std::vector<std::string> linesWith(const std::vector<std::string>& texts) const
    {
        return qetest::linesWith(capture_, texts);
    }
    static std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line)
    {
        return qetest::indexOf(lines, line);
    }

    qetest::TempFolder folder_;
    std::filesystem::path previous_;
    std::string previousDataHome_;
    bool hadDataHome_ = false;
    qe::diag::Capture capture_;
    qe::u64 frames_ = 0;
    CQeBaseApp* game_ = nullptr;
};
