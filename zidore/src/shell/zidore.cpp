#include "zidore.h"
#include "gameLinks.h"
#include "qeStartupTimes.h"

#include "EffectZo.h"
#include "SysCharacter.h"
#include "SysItem.h"
#include "SysRecord.h"
#include "SysStage.h"
#include "SysUI.h"
#include "GamePadZo.h"
#include "GameZo.h"
#include "PlayZo.h"
#include "SoundZo.h"
#include "TaskStage.h"
#include "SquirrelObject.h"
#include "missionFuncs.h"
#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEngineSystems.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeInputReplay.h"
#include "qePrimitive.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeSound.h"
#include "qeFilterSystem.h"
#include "qeRender.h"
#include "qeRenderShadow.h"
#include "qeRenderRequest.h"
#include "qeScene.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTask.h"
#include "qeUtillity.h"
#include "qeView.h"
#include "sysCollision.h"
#include "sysScript.h"
#include "sysScriptError.h"

#include <algorithm>

namespace {

using qe::s32;
using qe::system::SystemBase;

void (*g_toolUpdateHook)() = nullptr;
void (*g_toolRenderHook)() = nullptr;
bool g_beginWarned = false;

constexpr int kTaskListFreeCamera = 7;
constexpr const char* DefaultEnvironmentMapPath = "cubeEnvMap/default.dds";
constexpr qe::u32 kDikLeftAlt = 0x38;

template <class T>
SystemBase* instanceOf()
{
    return T::getInstance();
}

template <class T>
GameSystemEntry gameSystem(const char* name, int update, int late, int render)
{
    GameSystemEntry entry{name, &instanceOf<T>};
    entry.create = [] { new T(); };
    entry.destroy = [] { delete T::getInstance(); };
    entry.update = update;
    entry.late = late;
    entry.render = render;
    return entry;
}

template <class T>
GameSystemEntry engineSystem(const char* name, int update, int late, int render)
{
    GameSystemEntry entry{name, &instanceOf<T>};
    entry.update = update;
    entry.late = late;
    entry.render = render;
    return entry;
}

GameSystemEntry lateStep(const char* name, int late, void (*step)())
{
    GameSystemEntry entry{name, nullptr};
    entry.late = late;
    entry.lateStep = step;
    return entry;
}

void taskLatePhase()
{
    if (auto* tasks = qe::system::Task::getInstance()) tasks->lateUpdateTasks();
}

// Record files a busy lock kept from this run are tried again in every
// frame, paused or not: a pause must not hold a save back.
void retryRecordFiles()
{
    if (SysRecord* records = SysRecord::getInstance()) records->retryWaitingFiles();
}

// A script error raised by one call of the frame or the shutdown ends that
// call only: it is reported (once per message, see sysScriptError.h) and the
// next call runs.
template <class Call>
void guarded(Call&& call)
{
    try {
        call();
    } catch (const SquirrelError& error) {
        logScriptError("game frame", error.desc());
    }
}

using Phase = int GameSystemEntry::*;

// Rows of the phase in their positions; rows of one position keep table order.
std::vector<const GameSystemEntry*> phaseOrder(const std::vector<GameSystemEntry>& table, Phase phase)
{
    std::vector<const GameSystemEntry*> rows;
    for (const GameSystemEntry& entry : table) {
        if (entry.*phase > 0) rows.push_back(&entry);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [phase](const GameSystemEntry* a, const GameSystemEntry* b) { return a->*phase < b->*phase; });
    return rows;
}

void runPhase(const std::vector<GameSystemEntry>& table, Phase phase, int from, int to)
{
    for (const GameSystemEntry* entry : phaseOrder(table, phase)) {
        const int position = entry->*phase;
        if (position < from || position >= to) continue;
        if (phase == &GameSystemEntry::late && entry->lateStep) {
            guarded(entry->lateStep);
            continue;
        }
        SystemBase* system = entry->instance ? entry->instance() : nullptr;
        if (!system) continue;
        if (phase == &GameSystemEntry::update) guarded([system] { system->update(); });
        if (phase == &GameSystemEntry::late) guarded([system] { system->lateUpdate(); });
        if (phase == &GameSystemEntry::render) guarded([system] { system->render(); });
    }
}

void updatePhase()
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    guarded([tasks] { tasks->preUpdate(); });
    guarded([tasks] { tasks->update(); });
    guarded([tasks] { tasks->postUpdate(); });
    // The world moves and pushes apart what the tasks handed it; the tasks
    // then take the corrected positions back.
    if (auto* collision = qe::system::Collision::getInstance()) guarded([collision] { collision->update(); });
    guarded([tasks] { tasks->afterCollision(); });
}

void renderTasks()
{
    if (auto* tasks = qe::system::Task::getInstance()) guarded([tasks] { tasks->renderTasks(); });
}

// While the left Alt key is held: a marker at the current camera's target.
void drawCameraTargetMarker()
{
    if (!qe::input::isKeyDown(kDikLeftAlt)) return;
    qe::task::Camera* camera = qe::render::getCurrentCamera();
    if (!camera) return;
    qe::render::requestSphere(camera->target, 10.0f, qe::Color(255, 0, 255, 255), 23, 1);
}

void pushFreeCamera(const qe::EngineInitParams& params)
{
    auto* tasks = qe::system::Task::getInstance();
    if (!tasks) return;
    auto* camera = new qe::task::CameraFree;
    // A window without height keeps the back buffer's aspect.
    if (params.backBufferHeight > 0) {
        camera->aspect = static_cast<qe::f32>(params.backBufferWidth) / static_cast<qe::f32>(params.backBufferHeight);
    }
    camera->setAspectFromWindow();
    if (qe::task::Camera* previous = qe::render::getView(0).camera) previous->viewIndex = -1;
    camera->makeCurrent(0, 0);
    camera->viewIndex = 0;
    tasks->push(camera, kTaskListFreeCamera);
    if (auto* game = qe::system::GameZo::getInstance()) game->setFreeCamera(camera);
}

void applyVolumes(const SoundSettings& sound)
{
    auto* soundZo = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance());
    if (!soundZo) return;
    soundZo->setBGMVolume(static_cast<qe::f32>(clampVolumePercent(sound.BGMVolume)) / 100.0f);
    soundZo->setSEVolume(static_cast<qe::f32>(clampVolumePercent(sound.SEVolume)) / 100.0f);
}

// Without an audio output the game runs as with "NoSound" instead of failing
// its start; the log says so once per start.
void chooseSoundOutput()
{
    qe::sound::setNoOutput(false);
    if (qe::sound::isSoundOff() || qe::sound::canOpenOutput()) return;
    qe::sound::setNoOutput(true);
    qe::debugPrintf("No audio device: the game runs without sound, as with -NoSound\n");
}

// The file a switch names; false when the switch is absent, and reported
// when it names no file.
bool switchFile(const char* name, std::string& path)
{
    if (!qe::hasCommandLineSwitch(name)) return false;
    if (qe::getCommandLineSwitchValue(name, path)) return true;
    qe::debugPrintf("-%s needs a file name; ignored\n", name);
    return false;
}

// "-replay file" plays recorded input from the first frame on; "-record file"
// keeps the input of the run and writes it at exit.
void startInputReplayAndRecording()
{
    std::string path;
    if (switchFile("replay", path)) qe::input::startReplay(path.c_str());
    if (switchFile("record", path)) qe::input::startRecording(path.c_str());
}

void createGameSystems(const std::vector<GameSystemEntry>& table, const qe::EngineInitParams& params)
{
    for (const GameSystemEntry& entry : table) {
        if (!entry.create) continue;
        entry.create();
        // Each system reports its own problems; the boot goes on.
        if (SystemBase* system = entry.instance()) guarded([&] { system->init(&params); });
    }
}

}  // namespace

// The fallback formats of the directional shadow map hold less depth
// precision: their distance bias grows to match.
void adjustShadowBiasToMapFormat()
{
    const qe::module::Texture* map = qe::render::getDirectionalShadowMap();
    if (!map) return;
    qe::f32 factor = 1.0f;
    if (map->getFormat() == d3d9::D3DFMT_A8R8G8B8) factor = 6.0f;
    if (map->getFormat() == d3d9::D3DFMT_A2B10G10R10) factor = 3.0f;
    qe::render::ShadowParam param;
    if (factor == 1.0f || !qe::render::getShadowParam(param, 0)) return;
    param.distanceBias *= factor;
    qe::render::setShadowParam(param, 0);
}

// Anything but a cube texture is reported and changes nothing.
void loadDefaultEnvironmentMap()
{
    auto* shaders = qe::system::Shader::getInstance();
    auto* texture = qe::resource::loadFromRoot<qe::resource::Texture>(DefaultEnvironmentMapPath);
    if (!texture) return;  // the resource system reported the missing file
    qe::module::Texture* cube = texture->getTexture();
    if (cube && cube->getKind() == qe::module::Texture::KindCube) {
        if (shaders) shaders->setEnvironmentMap(cube);
    } else {
        qe::debugPrintf("%s is no cube texture; the environment map stays as it was\n", DefaultEnvironmentMapPath);
    }
    texture->release();
}

const std::vector<GameSystemEntry>& gameSystemTable()
{
    using qe::system::GameZo;
    using qe::system::Scene;
    // Systems of the game not in the program yet take their row here, at
    // their place in the boot order.
    static const std::vector<GameSystemEntry> table = {
        //                               update late render
        engineSystem<GameZo>("GameZo",       1,   2, kRenderAfterFps),
        engineSystem<Scene>("Scene",         4,   1, 1),
        gameSystem<SysScript>("SysScript",   5,   7, 4),
        gameSystem<SysStage>("SysStage",     0,   5, 0),
        gameSystem<SysCharacter>("SysCharacter", 2, 3, 2),
        gameSystem<SysItem>("SysItem",       3,   4, 3),
        gameSystem<SysUI>("SysUI",           6,   8, 5),
        gameSystem<SysRecord>("SysRecord",   7,   0, 6),
        lateStep("missionGlobals",               6, &updateMissionGlobals),
        engineSystem<qe::system::Sound>("SoundZo", 0, 9, 0),
        lateStep("taskLate",                     10, &taskLatePhase),
        engineSystem<EffectZo>("EffectZo",   0,  11, 0),
        lateStep("recordFiles",                  12, &retryRecordFiles),
    };
    return table;
}

qe::EngineInitParams makeEngineInitParams(win::HWND frameWindow, win::HWND viewWindow, const RenderSettings& render,
                                          const char* const packNames[3])
{
    qe::EngineInitParams params = qe::defaultEngineInitParams();
    params.renderWindow = render.FullScreen ? frameWindow : viewWindow;
    params.frameWindow = frameWindow;
    params.fullScreen = render.FullScreen ? 1 : 0;
    params.adapter = 0;
    params.commandBufferCount = 2;
    params.commandBufferSize = 5242880;
    params.commandWait = 1;
    params.shaderModel = render.SM30 ? 3 : 2;
    params.shadow = static_cast<qe::u32>(render.Shadow);
    params.backBufferWidth = static_cast<qe::u32>(render.ResolutionW);
    params.backBufferHeight = static_cast<qe::u32>(render.ResolutionH);
    params.vsync = 1;
    params.resourceRoot = "./resource/";
    for (int i = 0; i < 3; ++i) params.packNames[i] = packNames ? packNames[i] : nullptr;
    params.packNames[3] = nullptr;
    return params;
}

bool initLibrary(win::HWND frameWindow, win::HWND viewWindow, const RenderSettings& render,
                 const ControlSettings& control, const SoundSettings& sound, const char* const packNames[3])
{
    *getRenderSettings() = render;
    *getControlSettings() = control;
    *getSoundSettings() = sound;

    const qe::EngineInitParams params = makeEngineInitParams(frameWindow, viewWindow, render, packNames);
    qe::render::setEnableHDR(render.HDR);
    chooseSoundOutput();
    qe::startup::mark("settings");

    installGameLinks();
    qe::engine::registerEngineSystems();
    new qe::system::GameZo;
    new EffectZo;
    new SoundZo;
    new GamePadZo(*getControlSettings());
    new PlayZo;
    installStageElementTasks();
    qe::startup::mark("game's engine systems made");

    if (!qe::initEngine(params)) {
        QE_FAIL("ライブラリの初期化に失敗");
        // The systems that did start end again; no frame runs on them.
        qe::termEngine();
        removeGameLinks();
        return false;
    }

    createGameSystems(gameSystemTable(), params);
    qe::startup::mark("game systems");
    guarded([] { loadMissionGlobals(); });
    qe::startup::mark("mission globals");
    adjustShadowBiasToMapFormat();
    if (auto* filters = qe::system::Filter::getInstance()) filters->setSMAAEnable(render.SMAA != 0);
    qe::render::setNoWait(1);
    applyVolumes(sound);
    if (qe::hasCommandLineSwitch("PS3Con")) {
        if (auto* pad = qe::system::GamePad::getInstance()) pad->setPreset(1);
    }
    startInputReplayAndRecording();
    pushFreeCamera(qe::engineInitParams());
    loadDefaultEnvironmentMap();
    qe::startup::mark("input, camera and environment map");
    return true;
}

void stepFrameWith(const std::vector<GameSystemEntry>& table, int elapsedMs)
{
    // What the frame raises by itself (scripts, content, the machine) must
    // not stop the next frames for a box.
    const qe::diag::FrameStepScope frameStep;
    qe::input::update();
    if (!isGamePause()) {
        updatePhase();
        runPhase(table, &GameSystemEntry::update, 1, 1 << 30);
    }
    runPhase(table, &GameSystemEntry::late, 1, 1 << 30);
    // After the task walks: the tools see this frame's task lines.
    if (g_toolUpdateHook) g_toolUpdateHook();

    if (qe::render::begin()) {
        EffectZo* effects = EffectZo::getInstance();
        if (effects) effects->checkTagsCleared();
        qe::system::Screen* screen = qe::system::Screen::getInstance();
        if (screen) screen->begin();
        renderTasks();
        qe::render::drawDebugGridIfOn();
        runPhase(table, &GameSystemEntry::render, 1, kRenderAfterFps);
        if (g_toolRenderHook) g_toolRenderHook();
        drawCameraTargetMarker();
        drawFps(elapsedMs);
        runPhase(table, &GameSystemEntry::render, kRenderAfterFps, 1 << 30);
        // The frame's 2D requests become effect tags of this frame.
        if (screen) screen->end();
        // The resident slots' tags belong to this frame's buffer.
        if (effects) effects->clearTags();
        qe::render::end();
    } else if (!g_beginWarned) {
        g_beginWarned = true;
        QE_WARNING("描画の開始に失敗");
    }

    if (auto* pad = qe::system::GamePad::getInstance()) pad->update(qe::system::GamePad::kAfterDraw);
}

void stepFrame(int elapsedMs) { stepFrameWith(gameSystemTable(), elapsedMs); }

void shutdownGameWith(const std::vector<GameSystemEntry>& table)
{
    if (auto* tasks = qe::system::Task::getInstance()) guarded([tasks] { tasks->clearAll(); });
    // The mission scene and the resident mission scripts end while the
    // script system still runs.
    guarded([] { endMissionScene(); });
    for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
        if (!entry->create) continue;
        if (SystemBase* system = entry->instance()) {
            guarded([system] { system->term(); });
            entry->destroy();
        }
    }
    qe::termEngine();
    removeGameLinks();
}

void shutdownGame() { shutdownGameWith(gameSystemTable()); }

FpsDisplay layoutFps(const RenderSettings& settings, int elapsedMs, qe::f32 averageFrameTime)
{
    FpsDisplay display;
    if (!settings.DispFPS) return display;
    display.shown = true;
    // A height that slipped past the settings check still lays out on 720.
    const qe::f32 height = settings.ResolutionH > 0 ? static_cast<qe::f32>(settings.ResolutionH) : 720.0f;
    const qe::f32 scale = 720.0f / height;
    display.charHeight = static_cast<int>(scale * 18.0f);
    display.textWidth = static_cast<int>(scale * 90.0f);
    display.x = 1280 - display.textWidth;

    display.loopRate = std::min(1000 / std::max(elapsedMs, 1), 60);
    const qe::f32 rate = 1.0f / std::max(averageFrameTime, 1.1920929e-7f);
    // At most 1 / 1.1920929e-7: the integer parts below fit.
    int renderRate = static_cast<int>(rate + 0.1f);
    if (rate - static_cast<qe::f32>(renderRate) >= 0.5f) ++renderRate;
    display.renderRate = std::min(renderRate, 60);

    display.colour = qe::Color(0x20, 0xFF, 0x20, 0xFF);
    if (display.loopRate < 45 || display.renderRate < 23) {
        display.colour = qe::Color(0xFF, 0x20, 0x20, 0xFF);
    } else if (display.loopRate < 55 || display.renderRate < 40) {
        display.colour = qe::Color(0xFF, 0xFF, 0x20, 0xFF);
    }
    qe::formatString(display.text, "FPS:(%02d/%2d)", display.renderRate, display.loopRate);
    return display;
}

void drawFps(int elapsedMs)
{
    const FpsDisplay display = layoutFps(*getRenderSettings(), elapsedMs, qe::render::getAverageFrameTime());
    auto* strings = qe::system::StringRender::getInstance();
    if (!display.shown || !strings) return;
    constexpr qe::s32 topmostPriority = 7;
    constexpr qe::s32 pass = 5;
    constexpr qe::s32 blendOp = 1;
    const qe::f32 pitchRatio[2] = {0.1f, 0.0f};
    const qe::f32 scale[2] = {1.0f, 1.0f};
    const qe::ColorFloat colour(display.colour.r / 255.0f, display.colour.g / 255.0f, display.colour.b / 255.0f,
                                display.colour.a / 255.0f);
    qe::screen::GraphSize size;
    strings->drawString(display.text.c_str(), topmostPriority, static_cast<qe::u32>(display.charHeight), pitchRatio,
                        colour, pass, blendOp, -1.0f, false, display.x, 0, scale, size);
}

bool sanitizeResolution(RenderSettings& settings)
{
    const bool sane = settings.ResolutionW >= 320 && settings.ResolutionW <= 7680 && settings.ResolutionH >= 240 &&
                      settings.ResolutionH <= 4320;
    if (sane) return false;
    qe::debugPrintf("render.ini: resolution %d x %d is out of range; using 1280 x 720\n", settings.ResolutionW,
                    settings.ResolutionH);
    settings.ResolutionW = 1280;
    settings.ResolutionH = 720;
    return true;
}

s32 clampVolumePercent(s32 percent) { return std::clamp(percent, 0, 100); }

s32 titleCodeFromCommandLine() { return qe::hasCommandLineSwitch("zidore") ? 70 : 3; }


void setToolHooks(void (*update)(), void (*render)())
{
    g_toolUpdateHook = update;
    g_toolRenderHook = render;
}

int disableComposition() { return 0; }

bool renderBeginWarned() { return g_beginWarned; }
