// The application object of the game program: decides whether the game
// starts (the configuration program may veto it), reads the settings, makes
// the main window, boots the game and steps one frame every 16 ms.
#pragma once

#include "SysSettings.h"
#include "keyArray.h"
#include "qeFormdeck.h"
#include "qeTypes.h"

#include "winTime.h"

#include <chrono>
#include <memory>
#include <string>

class CMainFrame;
class TerminateSignalScope;

// What running the configuration program decided.
enum class ConfigOutcome {
    NotStarted,  // could not be started: the game starts with the settings as they are
    Accepted,    // exit code 0
    Vetoed,      // any other exit code, a signal, a crash
};

// Runs the program (absolute path, no arguments), polls every 10 ms until it
// ends and reads its exit code.
ConfigOutcome runConfigurationProgram(const std::string& programPath);
// "main.ini" of the settings folder decides whether the configuration
// program next to the executable runs; false when the start must end.
bool configurationAllowsStart(const std::string& settingsFolder, const std::string& executableFolder);

// The pacing of the game loop: pending events are drained, then a frame runs
// when it is due, every 16 ms (a slow frame is not caught up); until then the
// thread sleeps instead of polling.
class FrameLoop {
public:
    // pumpEvents answers false to end the loop; frame gets the milliseconds
    // since the last frame started.
    template <class Pump, class Frame>
    void run(Pump&& pumpEvents, Frame&& frame);

    qe::u32 interval = 1000 / 60;
    qe::u32 lastInterval = 0;

private:
    // Sleeps until the next frame is due.
    void waitForNextFrame() const;
    std::chrono::steady_clock::time_point lastStart_;
    std::chrono::steady_clock::time_point nextDue_;
};

template <class Pump, class Frame>
void FrameLoop::run(Pump&& pumpEvents, Frame&& frame)
{
    using Clock = std::chrono::steady_clock;
    const Clock::duration step = std::chrono::milliseconds(interval);
    win::timeBeginPeriod(1);
    lastStart_ = Clock::now();
    nextDue_ = lastStart_ + step;
    while (pumpEvents()) {
        const Clock::time_point now = Clock::now();
        if (now < nextDue_) {
            waitForNextFrame();
            continue;
        }
        lastInterval = static_cast<qe::u32>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastStart_).count());
        lastStart_ = now;
        // Frames keep to a 16 ms grid, so a late wake-up does not stretch
        // every later interval; a frame a whole step late is not caught up.
        nextDue_ += step;
        if (nextDue_ <= now) nextDue_ = now + step;
        frame(static_cast<int>(lastInterval));
    }
}

class CQeBaseApp {
public:
    static constexpr qe::u32 kFramesPerSecond = 60;

    CQeBaseApp();
    ~CQeBaseApp();

    // The start-up; false ends the process before any frame.
    bool InitInstance();
    // The game loop until the window closes; answers ExitInstance's result.
    int Run();
    // Ends formdeck and the game when the start completed, then deletes the
    // windows (the render thread has stopped by then).
    int ExitInstance();

    // Ends the loop after the current frame (window close, ShutdownGame).
    void requestQuit() { quit_ = true; }
    bool isQuitRequested() const { return quit_; }
    // The folder of TolvikConfig and libformdeck.so: the executable's own
    // (tests name another).
    void setProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
    // Runs at most this many frames, then quits (0: no limit; tests).
    void setFrameLimit(qe::u64 frames) { frameLimit_ = frames; }
    qe::u64 frameCount() const { return frames_; }
    CMainFrame* mainFrame() const { return frame_; }
    bool isInitialized() const { return initialized_ != 0; }
    // The exit status of a start that failed (the configuration program's
    // veto ends quietly with 0).
    int failureStatus() const { return failureStatus_; }

    qe::s32 active = 1;

    static CQeBaseApp* instance();

private:
    bool readSettings();

    RenderSettings render_;
    ControlSettings control_;
    SoundSettings sound_;
    qe::gui::FormLibrary forms_;
    std::string programFolder_ = qe::gui::executableFolder();
    CMainFrame* frame_ = nullptr;
    qe::b32 initialized_ = 0;
    bool quit_ = false;
    qe::u64 frameLimit_ = 0;
    qe::u64 frames_ = 0;
    int failureStatus_ = 0;
    FrameLoop loop_;
    std::unique_ptr<TerminateSignalScope> terminateSignal_;
};

// The process-wide values start-up sets.
extern const char* resourceRoot;
extern qe::s32 backBufferSize[2];
