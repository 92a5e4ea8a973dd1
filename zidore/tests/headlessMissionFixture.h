// The whole game without a window: the program's own library start on the
// surfaceless renderer over the build's content, its system table stepped
// frame by frame from a chosen mission, records kept in a temporary folder
// and the log captured. Fights run here at full speed and the same way each
// time (fixed frame time; both generators start where a program just
// started has them, whatever the tests before drew).
#pragma once

#include "SysSettings.h"
#include "dinputFake.h"
#include "keyArray.h"
#include "missionFuncs.h"
#include "logLines.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeRandom.h"
#include "sceneMission.h"
#include "testTempFolder.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class HeadlessMissionFixture : public ::testing::Test {
protected:
    // One frame of a 60 Hz game.
    static constexpr int kFrameMs = 16;

    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directory_symlink(QE_RUNTIME_DIR "/resource", folder_ / "resource");
        std::filesystem::create_directories(dataHome());
        std::filesystem::current_path(folder_.path());
        const char* previousDataHome = std::getenv("XDG_DATA_HOME");
        hadDataHome_ = previousDataHome != nullptr;
        previousDataHome_ = hadDataHome_ ? previousDataHome : "";
        setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        win::setMessageBoxesHeadless(true);
        qe::diag::setHeadlessConfirmAnswer(false);
        dinput::fake::reset();
        window_ = dinput::fake::addWindow(640, 360);
    }

    // Set when the game asked to end (the script global "ShutdownGame").
    static bool& shutdownRequested()
    {
        static bool requested = false;
        return requested;
    }

    void TearDown() override
    {
        setShutdownCallback(nullptr);
        if (started_) shutdownGame();
        started_ = false;
        win::setCommandLine({"DovaAction"});
        if (hadDataHome_) {
            setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::current_path(previous_);
    }

    std::filesystem::path dataHome() const { return std::filesystem::path(folder_.path()) / "data"; }

    // Starts the game's library with the switches (the program name comes
    // first) and enters the mission; false when the start failed.
    bool startAt(int mission, const std::vector<std::string>& switches = {"-autoplay"})
    {
        std::vector<std::string> commandLine = {"DovaAction", "-NoSound"};
        commandLine.insert(commandLine.end(), switches.begin(), switches.end());
        win::setCommandLine(commandLine);
        qe::srand(1);
        std::srand(1);
        RenderSettings render;
        render.ResolutionW = 640;
        render.ResolutionH = 360;
        static const char* const packs[3] = {"./resource/rpack01.dat", "./resource/rpack02.dat",
                                             "./resource/rpack03.dat"};
        // No view window: the renderer draws on its surfaceless device.
        started_ = initLibrary(window_, 0, render, ControlSettings(), SoundSettings(), packs);
        shutdownRequested() = false;
        setShutdownCallback([] { shutdownRequested() = true; });
        if (started_) requestMission(mission);
        return started_;
    }

    // Steps frames until `done` holds or the limit passes; the frames run.
    int runUntil(const std::function<bool()>& done, int frameLimit)
    {
        int frames = 0;
        for (; frames < frameLimit && !done(); ++frames) stepFrame(kFrameMs);
        return frames;
    }

    // True while the mission scene of that number runs.
    static bool missionIs(int number)
    {
        return getMissionScene() && getMissionScene()->getMissionNo() == number;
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

    // Failed checks of the run, less the surfaceless device's note that it
    // has no window.
    std::vector<std::string> failedChecks() const
    {
        std::vector<std::string> lines = capture_.failedChecks();
        std::erase_if(lines, [](const std::string& line) {
            return line.find("ウィンドウハンドルの指定が必須です") != std::string::npos;
        });
        return lines;
    }

    qetest::TempFolder folder_;
    std::filesystem::path previous_;
    std::string previousDataHome_;
    bool hadDataHome_ = false;
    bool started_ = false;
    win::HWND window_ = 0;
    qe::diag::Capture capture_;
};
