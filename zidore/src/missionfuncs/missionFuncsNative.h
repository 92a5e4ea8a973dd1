// The native functions behind the global functions of the mission scripts
// that the game can run today, under their script names. The registration
// table (missionFunctionTable.cpp) binds them; natives take and return
// plain values, so they can be called from native code as well.
#pragma once

#include "qeMath.h"
#include "qeTypes.h"

namespace globalFunc {

using qe::b32;
using qe::f32;
using qe::s32;

// ---------------------------------------------------------------- mission control
void JumpMission(s32 missionNo);
s32 BootMissionThread(const char* function, s32 slot);
s32 BootGlobalThread(const char* function, s32 slot);
s32 GetMissionNo();
s32 GetMissionSceneID();

// ---------------------------------------------------------------- system
bool IsDevelop();
s32 GetTitleCode();
bool CheckCommandLine(const char* name);
s32 GetPixelShaderVersion();
s32 GetFrameRate();
bool IsPause();
void SetPause(bool pause);
void ShutdownGame();
void BlockWait(f32 seconds);
// The sleep of BlockWait: whole milliseconds of 0..10 seconds (a negative or
// NaN time waits not at all).
qe::u32 blockWaitMilliseconds(f32 seconds);
void ClosePackStream();

// ---------------------------------------------------------------- time and random numbers
f32 GetDeltaTime();
f32 GetGlobalTime();
f32 GetSystemTime();
f32 GetMissionTime();
void ResetGameMissionTime();
f32 CalcRatioRaound(s32 cycle, s32 offset, f32 waitTime);
f32 GetRandFloat(f32 min, f32 max);
f32 GetNoise(f32 x);
s32 GetRandSign();

// ---------------------------------------------------------------- screen fade and loading screen
void FadeIn(f32 seconds, f32 hold);
void FadeOut(f32 seconds, f32 hold);
bool IsInFade();
s32 GetFadeLayer();
void SetFadeLayer(s32 layer);
void BeginLoadingScreen();
void EndLoadingScreen();
void SetFadeColor(const qe::ColorFloat& colour);
void SetFadeForce(bool covered);

// ---------------------------------------------------------------- game pad
bool IsButtonDown(s32 button);
bool IsButtonTrg(s32 button);
bool IsButtonUp(s32 button);
bool IsPovDown(s32 direction);
bool IsPovTrg(s32 direction);
bool IsPovUp(s32 direction);
bool IsAxisHold(s32 stick, s32 axis, bool positive);
bool IsAxisTrg(s32 stick, s32 axis, bool positive);
bool IsAxisRelease(s32 stick, s32 axis, bool positive);
f32 GetButtonHoldingTime(s32 button);
f32 GetPovHoldingTime(s32 direction);
f32 GetAxisHoldingTime(s32 stick, s32 axis, bool positive);
void SetButtonHoldingTime(s32 button, f32 seconds);
void SetPovHoldingTime(s32 direction, f32 seconds);
void SetAxisHoldingTime(s32 stick, s32 axis, bool positive, f32 seconds);

}  // namespace globalFunc
