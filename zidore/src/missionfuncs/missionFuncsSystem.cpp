// Global functions of the mission scripts: mission control, system queries,
// the game clock, random numbers, the screen fade and the loading screen.
#include "missionFuncsNative.h"

#include "GameZo.h"
#include "SoundZo.h"
#include "SysSettings.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qePack.h"
#include "qeRandom.h"
#include "qeRender.h"
#include "qeUtillity.h"
#include "sceneMission.h"
#include "winTime.h"

#include <cmath>
#include <numbers>

namespace globalFunc {
namespace {

constexpr s32 kEndMissions = -2;  // the lowest request: -2 ends, -1 cancels
// GetMissionTime divides the update count by this, so 90 updates read as 3.0 seconds, whatever
// GetFrameRate reports.
constexpr f32 kMissionFramesPerSecond = 30.0f;
constexpr f32 kLongestBlockWait = 10.0f;

qe::system::GameZo* gameZo() { return qe::system::GameZo::getInstance(); }

}  // namespace

// ---------------------------------------------------------------- mission control

void JumpMission(s32 missionNo)
{
    // The values -2 and -1 pass through as requests alongside mission numbers. -3 and below are
    // reported once and nothing is requested.
    if (missionNo < kEndMissions) {
        MISSION_FAIL_ONCE("JumpMission: mission number %d is below -2", missionNo);
        return;
    }
    requestMission(missionNo);
}

s32 BootMissionThread(const char* function, s32 slot) { return bootInMissionScene(function, slot); }

s32 BootGlobalThread(const char* function, s32 slot) { return bootGlobalThread(function, slot); }

s32 GetMissionNo()
{
    const mission::SceneScript* scene = getMissionScene();
    return scene ? scene->getMissionNo() : -1;
}

s32 GetMissionSceneID()
{
    const mission::SceneScript* scene = getMissionScene();
    return scene ? static_cast<s32>(scene->getID()) : 0;
}

// ---------------------------------------------------------------- system

bool IsDevelop() { return false; }

s32 GetTitleCode() { return getTitleCode(); }

bool CheckCommandLine(const char* name) { return qe::hasCommandLineSwitch(name) != 0; }

s32 GetPixelShaderVersion() { return static_cast<s32>(qe::render::getShaderModel()); }

// A fixed value, not read from the renderer or the game clock.
s32 GetFrameRate() { return 60; }

bool IsPause() { return isGamePause(); }

void SetPause(bool pause)
{
    setGamePause(pause);
    // Pausing also pauses the specific sound effects, and unpausing resumes them. With no SoundZo,
    // only the game pause changes.
    auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance());
    if (!sound) return;
    if (pause) {
        sound->pauseSpecificSE();
    } else {
        sound->resumeSpecificSE();
    }
}

void ShutdownGame() { requestShutdown(); }

qe::u32 blockWaitMilliseconds(f32 seconds)
{
    // Unbounded, a negative time would be an unsigned sleep of weeks.
    const f32 bounded = seconds > 0.0f ? (seconds < kLongestBlockWait ? seconds : kLongestBlockWait) : 0.0f;
    // The time is clamped to 0..10 s before scaling: 2.5 gives 2500 ms, 25 gives 10000 and -1
    // gives 0. NaN fails the first test and also gives 0.
    return static_cast<qe::u32>(bounded * 1000.0f);
}

// Blocks the calling thread for the clamped time.
void BlockWait(f32 seconds) { win::Sleep(blockWaitMilliseconds(seconds)); }

void ClosePackStream()
{
    if (qe::system::Pack* pack = qe::system::Pack::getInstance()) pack->closeStreams();
}

// ---------------------------------------------------------------- time and random numbers

f32 GetDeltaTime()
{
    const qe::system::GameZo* game = gameZo();
    return game ? game->getScaledFrameTime() : 0.0f;
}

f32 GetGlobalTime()
{
    const qe::system::GameZo* game = gameZo();
    // Goes through f64 so the nanosecond count is divided before narrowing; 1.5e9 ns gives 1.5.
    return game ? static_cast<f32>(static_cast<qe::f64>(game->totalNanoseconds) / 1e9) : 0.0f;
}

f32 GetSystemTime() { return static_cast<f32>(win::timeGetTime()) / 1000.0f; }

f32 GetMissionTime()
{
    const qe::system::GameZo* game = gameZo();
    return game ? static_cast<f32>(game->updateCount) / kMissionFramesPerSecond : 0.0f;
}

void ResetGameMissionTime()
{
    // Zeroing updateCount restarts GetMissionTime and with it the phase of CalcRatioRaound.
    if (qe::system::GameZo* game = gameZo()) game->updateCount = 0;
}

f32 CalcRatioRaound(s32 cycle, s32 offset, f32 waitTime)
{
    // A cycle below 1 has no phase: reported, and the swing rests at 0.
    if (cycle < 1) {
        MISSION_FAIL_ONCE("サイクルは0より大きい必要あり");
        return 0.0f;
    }
    const f32 length = static_cast<f32>(cycle);
    // fmod keeps the sign of its first argument. A negative offset larger than the mission time
    // therefore gives a negative phase, which the first branch clamps to p = 0.
    const f32 t = std::fmod(GetMissionTime() + static_cast<f32>(offset), length);
    const f32 phase = t / length;
    const f32 wait = waitTime / length;
    // The warning is only a report; the computation goes on with that wait.
    if (wait >= 0.5f) MISSION_FAIL_ONCE("waitTimeはcycleの半分を超えてはいけない");
    // The rests at 0 and 1 take `wait` of the cycle; the swing between them
    // is stretched to fill the rest. Rests of half the cycle or more leave
    // no swing: the value steps between 0 and 1 at the quarter points.
    const f32 half = wait * 0.5f;
    f32 p = 0.0f;
    if (half >= 0.25f) {
        p = phase < 0.5f ? (phase < 0.25f ? 0.0f : 0.5f) : (phase < 0.75f ? 0.5f : 1.0f);
    } else {
        // Example: cycle 4 and waitTime 1 give wait 0.25, half 0.125 and stretch 2. Phase 0.1 then
        // gives p = -0.05, clamped to 0, and phase 0.25 gives p = 0.25.
        const f32 stretch = 0.25f / (0.25f - half);
        if (phase < 0.5f) {
            p = stretch * (phase - 0.25f) + 0.25f;
            p = p <= 0.0f ? 0.0f : (p > 0.5f ? 0.5f : p);
        } else {
            p = stretch * (phase - 0.75f) + 0.75f;
            p = p <= 0.5f ? 0.5f : (p > 1.0f ? 1.0f : p);
        }
    }
    // A shifted cosine maps p to the result: p 0 gives 0, 0.25 gives 0.5, 0.5 gives 1, 0.75 gives
    // 0.5 and 1 gives 0 again. The value therefore rises over the first half of the cycle and
    // falls over the second.
    return 0.5f * std::cos(2.0f * std::numbers::pi_v<f32> * p + std::numbers::pi_v<f32>) + 0.5f;
}

f32 GetRandFloat(f32 min, f32 max)
{
    // A draw of 0 gives min and a draw equal to kRandMax gives max. With min above max, the result
    // runs from min downward.
    return min + static_cast<f32>(qe::rand()) * (max - min) / static_cast<f32>(qe::kRandMax);
}

f32 GetNoise(f32 x) { return qe::math::gradientNoise(x); }

s32 GetRandSign() { return (qe::rand() & 1) ? 1 : -1; }

// ---------------------------------------------------------------- screen fade and loading screen

void FadeIn(f32 seconds, f32 hold)
{
    if (qe::system::GameZo* game = gameZo()) game->fade.startFadeIn(seconds, hold);
}

void FadeOut(f32 seconds, f32 hold)
{
    if (qe::system::GameZo* game = gameZo()) game->fade.startFadeOut(seconds, hold);
}

bool IsInFade()
{
    const qe::system::GameZo* game = gameZo();
    // Any fade state other than Clear counts as fading.
    return game && game->fade.getState() != qe::system::ScreenFade::Clear;
}

s32 GetFadeLayer()
{
    const qe::system::GameZo* game = gameZo();
    return game ? game->fade.getLayer() : 0;
}

void SetFadeLayer(s32 layer)
{
    if (qe::system::GameZo* game = gameZo()) game->fade.setLayer(layer);
}

void BeginLoadingScreen()
{
    if (qe::system::GameZo* game = gameZo()) game->beginLoadingScreen();
}

void EndLoadingScreen()
{
    if (qe::system::GameZo* game = gameZo()) game->endLoadingScreen();
}

void SetFadeColor(const qe::ColorFloat& colour)
{
    qe::system::GameZo* game = gameZo();
    if (!game) return;
    // The colour goes to the fade as RGB plus alpha and to the loading screen as a four-float
    // array, so both show the same colour.
    game->fade.setColor(colour.r, colour.g, colour.b);
    game->fade.setAlpha(colour.a);
    const f32 rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    game->setLoadingColor(rgba);
}

void SetFadeForce(bool covered)
{
    // Sets the fade level directly rather than starting a timed fade: 1.1 when covered, -0.1
    // otherwise.
    if (qe::system::GameZo* game = gameZo()) game->fade.setLevel(covered ? 1.1f : -0.1f);
}

}  // namespace globalFunc
