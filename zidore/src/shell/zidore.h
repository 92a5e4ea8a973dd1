// The game module between the application and everything else: the game
// boot, the frame step with its fixed order of systems and task phases, the
// shutdown (the process-wide values of the game are in SysSettings.h).
#pragma once

#include "SysSettings.h"
#include "keyArray.h"
#include "qeEngine.h"
#include "qeMath.h"
#include "qeTypes.h"

#include <string>
#include <vector>

namespace qe::system { class SystemBase; }

// One row of the game's system table. Rows run in table order within each
// phase position: update, late and render positions say where the row's
// operation runs in that phase (0: not at all). Rows with create are the game
// systems the boot creates (in table order, after the engine started) and the
// shutdown deletes (in reverse order). A row with lateStep runs that function
// in the late phase instead of a system's operation.
struct GameSystemEntry {
    const char* name;
    qe::system::SystemBase* (*instance)();
    void (*create)() = nullptr;
    void (*destroy)() = nullptr;
    int update = 0;
    int late = 0;
    int render = 0;
    void (*lateStep)() = nullptr;
};

// Render rows at or above this position draw after the frame-rate text.
constexpr int kRenderAfterFps = 100;

// The game's table: the game systems the boot creates and every system the
// frame steps, with their places in the frame.
const std::vector<GameSystemEntry>& gameSystemTable();

// Boot, frame and shutdown.
bool initLibrary(win::HWND frameWindow, win::HWND viewWindow, const RenderSettings& render,
                 const ControlSettings& control, const SoundSettings& sound, const char* const packNames[3]);
void stepFrame(int elapsedMs);
// The boot's last step: "cubeEnvMap/default.dds" as the shader system's
// environment map when it is a cube texture.
void loadDefaultEnvironmentMap();
// The boot's shadow step: the directional distance bias x6 on an A8R8G8B8
// map, x3 on an A2B10G10R10 one, unchanged on the precise formats.
void adjustShadowBiasToMapFormat();
void shutdownGame();
// The frame and the shutdown on a table of the caller's (tests).
void stepFrameWith(const std::vector<GameSystemEntry>& table, int elapsedMs);
void shutdownGameWith(const std::vector<GameSystemEntry>& table);

// The frame-rate text as drawFps lays it out on the logical 1280 x 720 screen.
struct FpsDisplay {
    bool shown = false;
    int renderRate = 0;
    int loopRate = 0;
    int charHeight = 0;
    int textWidth = 0;
    int x = 0;
    qe::Color colour;
    std::string text;
};
FpsDisplay layoutFps(const RenderSettings& settings, int elapsedMs, qe::f32 averageFrameTime);
// Draws the laid-out text with the string renderer, topmost in the frame's 2D pass.
void drawFps(int elapsedMs);

// The engine start-up block as the boot fills it.
qe::EngineInitParams makeEngineInitParams(win::HWND frameWindow, win::HWND viewWindow,
                                          const RenderSettings& render, const char* const packNames[3]);

// A resolution outside 320 x 240 .. 7680 x 4320 becomes 1280 x 720 with a
// report; true when the settings were changed.
bool sanitizeResolution(RenderSettings& settings);
// A volume percent as the game uses it: 0..100.
qe::s32 clampVolumePercent(qe::s32 percent);

// 70 with the command-line switch "zidore", else 3.
qe::s32 titleCodeFromCommandLine();

// The tool hooks: update once in every frame after the task walks, render
// once in every drawn frame while the frame records (null: none).
void setToolHooks(void (*update)(), void (*render)());
// Desktop composition cannot be switched off here: the lookup of the
// function fails; 0.
int disableComposition();

// True once the warning about a frame that could not begin was printed.
bool renderBeginWarned();
