#include "QeBase.h"

#include "MainFrame.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeTask.h"
#include "qeUtillity.h"
#include "winDebug.h"
#include "winProcess.h"
#include "missionFuncs.h"
#include "winTime.h"
#include "scenedock.h"
#include "toolWindows.h"
#include "zidore.h"

#include <QApplication>

#include <atomic>
#include <csignal>
#include <thread>

const char* resourceRoot = nullptr;
qe::s32 backBufferSize[2] = {1280, 720};

namespace {

constexpr const char* SettingsFolder = "./";
constexpr const char* ConfigProgramName = "TolvikConfig";
constexpr qe::s32 kFirstMission = 105;
const char* const PackNames[3] = {"./resource/rpack01.dat", "./resource/rpack02.dat", "./resource/rpack03.dat"};

CQeBaseApp* g_app = nullptr;

// Set by the termination signal; the loop polls it and closes the game as a
// window close does. A lock-free atomic is all a handler may touch.
std::atomic<bool> g_terminateRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onTerminateSignal(int) { g_terminateRequested.store(true, std::memory_order_relaxed); }

bool terminateRequested() { return g_terminateRequested.load(std::memory_order_relaxed); }

// The shutdown callback: closing the main window ends the loop after the
// current frame; the window itself goes only after the game has shut down.
void destroyMainWindow()
{
    if (g_app) g_app->requestQuit();
}

// The tools run only while the main window shows the game view.
bool gameViewActive()
{
    CMainFrame* frame = g_app ? g_app->mainFrame() : nullptr;
    return frame && frame->view() && frame->view()->isVisible();
}

void toolUpdateHook()
{
    if (!gameViewActive()) return;
    ctool::Update();
    updateToolWindows();
}

void toolRenderHook()
{
    if (!gameViewActive()) return;
    ctool::Render();
    renderToolWindows();
}

}  // namespace

// From the start to the exit SIGTERM closes the game as its window does;
// the previous handling comes back afterwards. A box up at the signal (the
// boot's notices) closes too: nothing else would look at the flag until
// someone answered it, and a desktop that logs out kills soon after.
class TerminateSignalScope {
public:
    TerminateSignalScope()
    {
        g_terminateRequested.store(false, std::memory_order_relaxed);
        struct sigaction action {};
        action.sa_handler = &onTerminateSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &previous_);
        win::closeMessageBoxesWhen(&terminateRequested, "the terminate signal");
    }
    ~TerminateSignalScope()
    {
        win::closeMessageBoxesWhen(nullptr, nullptr);
        sigaction(SIGTERM, &previous_, nullptr);
    }
    TerminateSignalScope(const TerminateSignalScope&) = delete;
    TerminateSignalScope& operator=(const TerminateSignalScope&) = delete;

private:
    struct sigaction previous_ {};
};

ConfigOutcome runConfigurationProgram(const std::string& programPath)
{
    win::PROCESS_INFORMATION process;
    if (!win::CreateProcessA({programPath}, &process)) return ConfigOutcome::NotStarted;
    win::DWORD exitCode = win::STILL_ACTIVE;
    while (win::GetExitCodeProcess(process.hProcess, &exitCode) && exitCode == win::STILL_ACTIVE) {
        win::Sleep(10);
    }
    win::CloseHandle(process.hProcess);
    return exitCode == 0 ? ConfigOutcome::Accepted : ConfigOutcome::Vetoed;
}

bool configurationAllowsStart(const std::string& settingsFolder, const std::string& executableFolder)
{
    if (!loadMainIni((settingsFolder + "main.ini").c_str())) return true;
    return runConfigurationProgram(executableFolder + ConfigProgramName) != ConfigOutcome::Vetoed;
}

CQeBaseApp* CQeBaseApp::instance() { return g_app; }

CQeBaseApp::CQeBaseApp() = default;

CQeBaseApp::~CQeBaseApp()
{
    delete frame_;
    if (g_app == this) g_app = nullptr;
}

bool CQeBaseApp::readSettings()
{
    setDefaultPadAssign(control_);
    std::snprintf(sound_.path, sizeof(sound_.path), "%ssound.ini", SettingsFolder);
    readRenderIni((std::string(SettingsFolder) + "render.ini").c_str(), render_);
    readControlIni(control_, (std::string(SettingsFolder) + "control.ini").c_str());
    readSoundIni(sound_);
    sanitizeResolution(render_);
    return true;
}

bool CQeBaseApp::InitInstance()
{
    g_app = this;
    // Nobody watches a run that plays itself: no box may wait for an answer.
    qe::diag::setUnattended(qe::hasCommandLineSwitch("autoplay"));
    terminateSignal_ = std::make_unique<TerminateSignalScope>();
    setSaveFolderName();
    if (!configurationAllowsStart(SettingsFolder, programFolder_)) return false;

    readSettings();
    if (render_.DisableAero || render_.FullScreen) disableComposition();
    backBufferSize[0] = render_.ResolutionW;
    backBufferSize[1] = render_.ResolutionH;
    resourceRoot = "./resource/";

    frame_ = new CMainFrame(render_.ResolutionW, render_.ResolutionH, render_.FullScreen != 0);
    frame_->showFrame();
    CQeBaseView* view = frame_->view();
    if (!view) {
        QE_FAIL("ビューウィンドウが生成されていない");
        failureStatus_ = 1;
        return false;
    }
    frame_->setWindowTitle("ロード中... お待ちください");
    setTitleCode(titleCodeFromCommandLine());
    setShutdownCallback(&destroyMainWindow);
    setToolHooks(&toolUpdateHook, &toolRenderHook);
    // The view's native window must exist and be mapped before the device
    // makes its surface on it.
    QApplication::processEvents();

    const win::HWND frameWindow = static_cast<win::HWND>(frame_->winId());
    const win::HWND viewWindow = static_cast<win::HWND>(view->winId());
    if (!initLibrary(frameWindow, viewWindow, render_, control_, sound_, PackNames)) {
        QE_FAIL("タイトルモジュールの初期化に失敗");
        failureStatus_ = 1;
        return false;
    }
    // The library knows the locater only as the object its form shows.
    const auto currentLocater = []() -> qe::gui::FormSubject* { return qe::render::getCurrentLocater(); };
    if (!qe::gui::loadFormLibraryFrom(programFolder_, forms_) || !forms_.init(currentLocater)) {
        QE_FAIL("GUIライブラリの初期化に失敗");
    }
    view->setFormLibrary(&forms_);
    qe::render::setEnableDebugPrimitive(0);
    qe::render::setEnableDebugString(0);
    // The first frame enters the title mission.
    requestMission(kFirstMission);
    frame_->setWindowTitle("ravuziz");
    initialized_ = 1;
    // From here on a failed check never stops the frames for a box.
    qe::diag::setGameRunning(true);
    return true;
}

void FrameLoop::waitForNextFrame() const
{
    std::this_thread::sleep_until(nextDue_);
}

int CQeBaseApp::Run()
{
    loop_.interval = 1000 / kFramesPerSecond;
    auto pumpEvents = [this] {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (terminateRequested() && !quit_) {
            qe::debugPrintf("Terminate signal: the game closes\n");
            requestQuit();
        }
        return active && !quit_;
    };
    auto frame = [this](int elapsedMs) {
        stepFrame(elapsedMs);
        if (forms_.update) forms_.update();
        if (++frames_ == frameLimit_) quit_ = true;
    };
    loop_.run(pumpEvents, frame);
    return ExitInstance();
}

int CQeBaseApp::ExitInstance()
{
    setToolHooks(nullptr, nullptr);
    // The tools hold textures and models: they go while the engine still runs.
    if (frame_ && frame_->view()) frame_->view()->endTools();
    if (initialized_) {
        if (forms_.term) forms_.term();
        // Ends the render thread: only then may the view's window go.
        shutdownGame();
        initialized_ = 0;
    }
    qe::diag::summariseRepeats();
    qe::diag::setGameRunning(false);
    qe::diag::setUnattended(false);
    delete frame_;
    frame_ = nullptr;
    terminateSignal_.reset();
    return 0;
}
