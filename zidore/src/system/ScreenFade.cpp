/*
 * Keeps an integer coverage level between 0 and kFullLevel and moves it by a per-frame step that
 * start sets toward a target. step runs each late update: it first spends the hold time, then
 * scales the step to the frame's length in 60 Hz frames, and zeroes the step when the level clamps
 * at either end. getState reads the direction from the step's sign and the position from the
 * level. draw needs a handle from openHandle, and closeHandle gives it back.
 */
#include "ScreenFade.h"

#include "qeEffectElement.h"
#include "qeModTexture.h"
#include "qeScreen.h"
#include "qeShaderSystem.h"

#include <cmath>

namespace qe::system {
namespace {

constexpr f32 kFrameSeconds = 1.0f / 60.0f;

// A float in the range of s32, truncated toward zero; NaN gives 0.
s32 truncateToS32(f32 value)
{
    if (!(value == value)) return 0;
    // Values at or beyond the s32 limits saturate here, so the cast below never sees an
    // out-of-range value.
    if (value >= 2147483520.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<s32>(value);
}

}  // namespace

void ScreenFade::start(f32 seconds, f32 hold, s32 target)
{
    holdTime = hold;
    const f32 frames = seconds / kFrameSeconds;
    // Less than one frame (zero, negative, NaN): a step beyond the whole
    // range, so the next late update clamps at the target and stops.
    if (!(frames >= 1.0f)) {
        stepPerFrame = target == kFullLevel ? kFullLevel + 1 : -(kFullLevel + 1);
        return;
    }
    // With level 0, target kFullLevel and 1 s: 60 frames give 16666 per frame (truncated). After
    // 60 frames the level is 999960, and the next frame clamps it and stops.
    stepPerFrame = truncateToS32(static_cast<f32>(target - level) / frames);
}

void ScreenFade::startFadeOut(f32 seconds, f32 hold) { start(seconds, hold, kFullLevel); }

void ScreenFade::startFadeIn(f32 seconds, f32 hold) { start(seconds, hold, 0); }

s32 ScreenFade::getState() const
{
    // A running fade reports its direction before its position, so level 0 with a nonzero step is
    // Rising or Falling, not Clear.
    if (stepPerFrame > 0) return Rising;
    if (stepPerFrame < 0) return Falling;
    if (level == 0) return Clear;
    if (level == kFullLevel) return Covered;
    return Between;
}

void ScreenFade::setLevel(f32 fraction)
{
    level = truncateToS32(fraction * static_cast<f32>(kFullLevel));
    b32 clamped = 0;
    clampLevel(clamped);
    // Only an out-of-range fraction stops a running fade; one inside 0..1 leaves the step as it
    // was.
    if (clamped) stepPerFrame = 0;
}

void ScreenFade::clampLevel(b32& clamped)
{
    clamped = 0;
    if (level < 0) {
        level = 0;
        clamped = 1;
    } else if (level > kFullLevel) {
        level = kFullLevel;
        clamped = 1;
    }
}

void ScreenFade::reset() { *this = ScreenFade(); }

void ScreenFade::step(f32 dts)
{
    // The whole frame in which the hold runs out is still spent waiting.
    if (holdTime > 0.0f) {
        holdTime -= dts;
        return;
    }
    // In 64 bits: a full-level step times a long frame cannot overflow.
    const f64 change = std::trunc(static_cast<f64>(dts / kFrameSeconds * static_cast<f32>(stepPerFrame)));
    // A NaN change (an infinite dts times a zero step) leaves the level unchanged.
    const f64 next = static_cast<f64>(level) + (change == change ? change : 0.0);
    if (next < 0.0) {
        level = 0;
        stepPerFrame = 0;
    } else if (next > kFullLevel) {
        level = kFullLevel;
        stepPerFrame = 0;
    } else {
        level = static_cast<s32>(next);
    }
}

void ScreenFade::setColor(f32 red, f32 green, f32 blue)
{
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
}

void ScreenFade::setLayer(s32 value) { layer = value < kMinLayer ? kMinLayer : (value > kMaxLayer ? kMaxLayer : value); }

f32 ScreenFade::quadAlpha() const
{
    // The 0.005 is added after scaling, so a full level at alpha 1 gives 1.005.
    return static_cast<f32>(level) / static_cast<f32>(kFullLevel) * alpha + 0.005f;
}

void ScreenFade::draw() const
{
    Screen* screen = Screen::getInstance();
    if (level == 0 || handle == 0 || !screen) return;
    screen::GraphParam quad;
    quad.pos = {0, 0};
    quad.size = {1280, 720};
    quad.color = ColorFloat(colour[0], colour[1], colour[2], quadAlpha());
    screen->drawGraph(static_cast<screen::GraphHandle>(handle), layer, quad);
}

void ScreenFade::openHandle()
{
    Screen* screen = Screen::getInstance();
    module::Texture* white = render::getDefaultTexture(Shader::White);
    if (!screen || !white) return;
    const screen::BatchState state{1, 0, 1.0f};
    handle = static_cast<u64>(screen->openHandle(state, render::effect::Effect2DSprite, white, kFadePass, kFadeBlendOp));
}

void ScreenFade::closeHandle()
{
    if (handle == 0) return;
    if (Screen* screen = Screen::getInstance()) screen->closeHandle(static_cast<screen::GraphHandle>(handle));
    // Cleared even when there is no screen, so a second call does nothing.
    handle = 0;
}

}  // namespace qe::system
