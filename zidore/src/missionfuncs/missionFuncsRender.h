// Global functions of the mission scripts that switch rendering features,
// read and set the directional light, the light colour sets and the tone map,
// and play sound effects and music.
#pragma once

#include "qeMath.h"
#include "qePostFilterParam.h"
#include "qeTypes.h"

namespace globalFunc {

using qe::f32;
using qe::s32;

// ---------------------------------------------------------------- rendering switches
bool IsEnableShadowDir();
void SetEnableShadowDir(bool on);
bool IsEnableShadowPoint();
void SetEnableShadowPoint(bool on);
bool IsEnableDeferred();
void SetEnableDeferred(bool on);
bool IsCapableDefferd();
bool IsEnableHDR();
void SetEnableHDR(bool on);
void SetShadowRangeY(f32 minY, f32 maxY, f32 blend);
void SetShadowDist(f32 target, f32 blend);

// ---------------------------------------------------------------- lights and tone map
qe::ColorFloat GetDirLightColor();
void SetDirLightColor(const qe::ColorFloat& colour);
void SetLightIntensity(s32 type, const qe::ColorFloat& colour);
qe::render::post::ParamTonemap GetParamTonemap();
void SetParamTonemap(const qe::render::post::ParamTonemap& param);

// Debug shapes: registered for the scripts that call them; they draw nothing.
void DebugSphere(const qe::math::Vector3& centre, f32 radius, s32 colour, f32 time);
void DebugCylinder(const qe::math::Vector3& centre, f32 radius, f32 height, s32 colour, f32 time);
void DebugCylinderDir(const qe::math::Vector3& from, const qe::math::Vector3& to, f32 radius, s32 colour, f32 time);
void DebugConeDir(const qe::math::Vector3& from, const qe::math::Vector3& to, f32 radius, s32 colour, f32 time);

// ---------------------------------------------------------------- sound
bool PlaySE(s32 se);
bool PlaySELoop(s32 se, s32 loop);
void StopSE(s32 se);
bool IsPlayingSE(s32 se);
void StopSpecificSE();
bool PlayBGM(s32 number);
bool FadeOutBGM(f32 seconds);
bool IsInFadeOutBGM();
f32 GetVolumeSE();
void SetVolumeSE(f32 volume);
f32 GetVolumeBGM();
void SetVolumeBGM(f32 volume);
f32 GetVolumeRatioBGM();
void SetVolumeRatioBGM(f32 ratio);
bool _saveSoundConfig();

}  // namespace globalFunc
