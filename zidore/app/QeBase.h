// The application object of the game program: decides whether the game
// starts (the configuration program may veto it), reads the settings, makes
// the main window, boots the game and steps one frame every 16 ms.
#pragma once

#include "SysSettings.h"
#include "keyArray.h"
#include "qeFormdeck.h"
#include "qeTypes.h"

#include <string>

class CMainFrame;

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

class CQeBaseApp {
public:
    static constexpr qe::u32 FramesPerSecond = 60;

    CQeBaseApp() = default;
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
    qe::u32 lastInterval = 0;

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
};

// The process-wide values start-up sets.
extern const char* resourceRoot;
extern qe::s32 backBufferSize[2];
