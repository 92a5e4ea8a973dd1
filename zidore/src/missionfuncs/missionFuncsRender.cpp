// Global functions of the mission scripts: rendering switches, lights, the
// tone map and sound.
#include "missionFuncsRender.h"

#include "GameZo.h"
#include "SoundZo.h"
#include "SysSettings.h"
#include "missionFuncs.h"
#include "qeFilterTask.h"
#include "qeLight.h"
#include "qeRender.h"
#include "qeTask.h"

#include <cmath>

namespace globalFunc {
namespace {

// SetLightIntensity accepts type indices from 0 up to one below this, so 0 to 3.
constexpr s32 kLightColourSets = 4;

// dynamic_cast yields null both for a missing sound singleton and for one that is not a SoundZo.
// The functions built on this then do nothing or report false or 0, whereas StopSE and IsPlayingSE
// go through the base Sound.
SoundZo* soundZo() { return dynamic_cast<SoundZo*>(qe::system::Sound::getInstance()); }

template <class T>
T* firstLiveTask()
{
    // Null while the task system does not exist; callers test the result before use.
    const auto* tasks = qe::system::Task::getInstance();
    return tasks ? tasks->findTaskOfType<T>() : nullptr;
}

// Linear step toward target: rate 0 keeps value, 1 lands on target, and 0.25 from 10 toward 20
// gives 12.5. Rates outside 0..1 overshoot.
f32 blend(f32 value, f32 target, f32 rate) { return value + (target - value) * rate; }

// Deferred shading and point shadows need the device for it and "ManyLight".
bool manyLightsCapable() { return qe::render::isSupportDeferred() && getRenderSettings()->ManyLight != 0; }

// A volume 0..1 as the percent written to "sound.ini": the product rounded
// to single precision before the ceiling, so 0.55 stays 55.
s32 volumePercent(f32 volume)
{
    const f32 percent = volume * 100.0f;
    // Any fraction rounds up: 0.501 gives 50.1 and then 51.
    return static_cast<s32>(std::ceil(percent));
}

}  // namespace

// ---------------------------------------------------------------- rendering switches

bool IsEnableShadowDir() { return qe::render::isEnableShadow() != 0; }

// Enabling only takes effect when the settings' Shadow flag is non-zero. With that flag off, a
// request to enable switches shadows off.
void SetEnableShadowDir(bool on) { qe::render::setEnableShadow(on && getRenderSettings()->Shadow != 0); }

bool IsEnableShadowPoint() { return qe::render::isEnableShadowPoint() != 0; }

// Point shadows use the same gate as deferred shading, so without many-light support a request to
// enable turns them off.
void SetEnableShadowPoint(bool on) { qe::render::setEnableShadowPoint(on && manyLightsCapable()); }

bool IsEnableDeferred() { return qe::render::isEnableDeferred() != 0; }

void SetEnableDeferred(bool on) { qe::render::setEnableDeferred(on && manyLightsCapable()); }

bool IsCapableDefferd() { return manyLightsCapable(); }

bool IsEnableHDR() { return qe::render::isEnableHDR() != 0; }

// HDR passes through with no settings or device check.
void SetEnableHDR(bool on) { qe::render::setEnableHDR(on); }

void SetShadowRangeY(f32 minY, f32 maxY, f32 rate)
{
    const qe::render::ShadowBounds* current = qe::render::getShadowBounds();
    // Blends from the current bounds, or from a default-constructed ShadowBounds when there are
    // none, so fields other than minY and maxY keep their values.
    qe::render::ShadowBounds bounds = current ? *current : qe::render::ShadowBounds();
    bounds.minY = blend(bounds.minY, minY, rate);
    bounds.maxY = blend(bounds.maxY, maxY, rate);
    qe::render::setShadowBounds(bounds);
}

void SetShadowDist(f32 target, f32 rate)
{
    qe::render::ShadowParam param;
    // Only shadow parameter set 0 is touched; if it cannot be read, nothing is written.
    if (!qe::render::getShadowParam(param, 0)) return;
    param.farZ = blend(param.farZ, target, rate);
    qe::render::setShadowParam(param, 0);
}

// ---------------------------------------------------------------- lights and tone map

qe::ColorFloat GetDirLightColor()
{
    const auto* light = firstLiveTask<qe::task::LightDirectional>();
    // With no directional light task the script gets opaque black.
    return light ? light->getColor() : qe::ColorFloat(0.0f, 0.0f, 0.0f, 1.0f);
}

void SetDirLightColor(const qe::ColorFloat& colour)
{
    if (auto* light = firstLiveTask<qe::task::LightDirectional>()) light->colour = colour;
}

void SetLightIntensity(s32 type, const qe::ColorFloat& colour)
{
    // Out-of-range types are reported once and dropped without writing anything.
    if (type < 0 || type >= kLightColourSets) {
        MISSION_FAIL_ONCE("type index over");
        return;
    }
    if (auto* game = qe::system::GameZo::getInstance()) game->lightColourFactors[type] = colour;
}

qe::render::post::ParamTonemap GetParamTonemap()
{
    const auto* tonemap = firstLiveTask<qe::task::FilterTonemap>();
    // With no tone-map filter task this returns a default ParamTonemap, and SetParamTonemap then
    // ignores writes.
    return tonemap ? tonemap->param : qe::render::post::ParamTonemap();
}

void SetParamTonemap(const qe::render::post::ParamTonemap& param)
{
    if (auto* tonemap = firstLiveTask<qe::task::FilterTonemap>()) tonemap->param = param;
}

void DebugSphere(const qe::math::Vector3&, f32, s32, f32) {}
void DebugCylinder(const qe::math::Vector3&, f32, f32, s32, f32) {}
void DebugCylinderDir(const qe::math::Vector3&, const qe::math::Vector3&, f32, s32, f32) {}
void DebugConeDir(const qe::math::Vector3&, const qe::math::Vector3&, f32, s32, f32) {}

// ---------------------------------------------------------------- sound

bool PlaySE(s32 se)
{
    SoundZo* sound = soundZo();
    // Plays at volume 1.0 with loop 0; PlaySELoop differs only in passing the script's loop value.
    return sound && sound->playSE(static_cast<qe::u32>(se), 1.0f, 0);
}

bool PlaySELoop(s32 se, s32 loop)
{
    SoundZo* sound = soundZo();
    return sound && sound->playSE(static_cast<qe::u32>(se), 1.0f, loop);
}

void StopSE(s32 se)
{
    if (auto* sound = qe::system::Sound::getInstance()) sound->stopSE(static_cast<qe::u32>(se), true);
}

bool IsPlayingSE(s32 se)
{
    auto* sound = qe::system::Sound::getInstance();
    return sound && sound->isPlayingSE(static_cast<qe::u32>(se));
}

void StopSpecificSE()
{
    if (SoundZo* sound = soundZo()) sound->stopSpecificSE();
}

bool PlayBGM(s32 number)
{
    SoundZo* sound = soundZo();
    return sound && sound->playBGM(number);
}

bool FadeOutBGM(f32 seconds)
{
    SoundZo* sound = soundZo();
    if (!sound) return false;
    // The step is taken also while a fade-out runs.
    sound->setFadeOutStep(SoundZo::fadeOutStepFor(seconds));
    return sound->beginFadeOutBGM();
}

bool IsInFadeOutBGM()
{
    const SoundZo* sound = soundZo();
    return sound && sound->isFadingOut();
}

f32 GetVolumeSE()
{
    const SoundZo* sound = soundZo();
    return sound ? sound->getSEVolume() : 0.0f;
}

void SetVolumeSE(f32 volume)
{
    if (SoundZo* sound = soundZo()) sound->setSEVolume(volume);
}

f32 GetVolumeBGM()
{
    const SoundZo* sound = soundZo();
    return sound ? sound->getBGMVolume() : 0.0f;
}

void SetVolumeBGM(f32 volume)
{
    if (SoundZo* sound = soundZo()) sound->setBGMVolume(volume);
}

f32 GetVolumeRatioBGM()
{
    const SoundZo* sound = soundZo();
    return sound ? sound->getBGMVolumeRatio() : 0.0f;
}

void SetVolumeRatioBGM(f32 ratio)
{
    if (SoundZo* sound = soundZo()) sound->setBGMVolumeRatio(ratio);
}

bool _saveSoundConfig()
{
    const SoundZo* sound = soundZo();
    if (!sound) return false;
    // Starts from the loaded settings so every other field is written back unchanged. For example,
    // an SE volume of 0.8 is stored as 80.
    SoundSettings settings = *getSoundSettings();
    settings.BGMVolume = volumePercent(sound->getBGMVolume());
    settings.SEVolume = volumePercent(sound->getSEVolume());
    // Returns false without writing when there is no SoundZo; otherwise it returns writeSoundIni's
    // result.
    return writeSoundIni(settings);
}

}  // namespace globalFunc
