/*
 * Maps logical buttons, sticks and hat directions onto raw keyboard, mouse and controller input
 * through two binding sets, and keeps a hold time for each binding. Queries go through
 * isBindingActive and getBindingValue, which dispatch on the binding's kind to the input
 * functions; a control counts when the binding in either set does. update(AfterDraw) advances the
 * hold times by the scaled frame time. checkAxis reads those times to tell a fresh tilt from a
 * held one, so its Pressed and Released answers rely on update having run after the previous
 * frame's queries.
 */
#include "qeGamePad.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeGame.h"
#include "qeInput.h"
#include "qeMain.h"

#include <cmath>
#include <initializer_list>

namespace qe::system {
namespace {

// The smallest hold time that counts as "was active at the last update".
constexpr f32 kHeldEpsilon = 1.1920929e-7f;
// Hat directions 0..7 in eighths of a turn; the logical up, right, down and left controls use the
// even ones.
constexpr s32 kPovDirectionCount = 8;

using Binding = GamePad::Binding;

// Fields in Binding's order: kind, index, element, invert, holdTime, negativeHoldTime; invert off
// and both timers at zero.
Binding joyButton(s32 button) { return Binding{GamePad::JoyButton, button, 0, 0, 0.0f, 0.0f}; }
Binding joyAxis(s32 group, s32 element) { return Binding{GamePad::JoyAxis, group, element, 0, 0.0f, 0.0f}; }
Binding povDirection(s32 direction) { return Binding{GamePad::PovDirection, direction, 0, 0, 0.0f, 0.0f}; }

// One controller layout: the joystick button for each of the 10 logical buttons, and the axes for
// stick 1's x and y. Stick 0 is not part of a preset.
struct Preset {
    s32 buttons[GamePad::kButtonCount];
    Binding stick1X;
    Binding stick1Y;
};
// Layout 0 maps logical button n to joystick button n, and stick 1 to rotation x and rotation y.
const Preset kPresets[] = {
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, joyAxis(1, 0), joyAxis(1, 1)},
    // The "PS3Con" layout: the right stick is z and rotation z.
    {{2, 1, 3, 0, 6, 7, 8, 11, 9, 10}, joyAxis(0, 2), joyAxis(1, 2)},
};

// A hat direction also answers to its two diagonal neighbours.
void hatNeighbours(s32 direction, s32& before, s32& after)
{
    // Wraps around the eight directions: direction 0 gets 7 and 1, direction 7 gets 6 and 0.
    before = direction == 0 ? kPovDirectionCount - 1 : direction - 1;
    after = direction == kPovDirectionCount - 1 ? 0 : direction + 1;
}

bool hatState(s32 direction, u32 type)
{
    if (direction < 0 || direction >= kPovDirectionCount) {
        return false;
    }
    // Picks the input query for the check type. An unknown type has no query and answers false.
    b32 (*const query)(u32) = type == GamePad::Held      ? input::isPovDown
                              : type == GamePad::Pressed  ? input::isPovTrigger
                              : type == GamePad::Released ? input::isPovRelease
                                                          : nullptr;
    if (!query) {
        return false;
    }
    s32 before = 0;
    s32 after = 0;
    hatNeighbours(direction, before, after);
    // Logical up (direction 0) is therefore also active while the hat reports up-left (7) or
    // up-right (1).
    for (const s32 candidate : {before, direction, after}) {
        if (query(static_cast<u32>(candidate))) {
            return true;
        }
    }
    return false;
}

// Digital bindings: held, pressed or released.
bool digitalState(const Binding& binding, u32 type)
{
    const u32 index = static_cast<u32>(binding.index);
    switch (binding.kind) {
    case GamePad::JoyButton:
        // The last branch is reached only when the type is neither Held nor Pressed, and it yields
        // false unless the type is Released.
        return type == GamePad::Held      ? input::isJoyButtonDown(index)
               : type == GamePad::Pressed ? input::isJoyButtonTrigger(index)
               : type == GamePad::Released && input::isJoyButtonRelease(index);
    case GamePad::KeyboardKey:
        return type == GamePad::Held      ? input::isKeyDown(index)
               : type == GamePad::Pressed ? input::isKeyTrigger(index)
               : type == GamePad::Released && input::isKeyRelease(index);
    case GamePad::MouseButton:
        return type == GamePad::Held      ? input::isMouseDown(index)
               : type == GamePad::Pressed ? input::isMouseTrigger(index)
               : type == GamePad::Released && input::isMouseRelease(index);
    case GamePad::PovDirection:
        return hatState(binding.index, type);
    default:
        return false;
    }
}

f32 rawAxis(s32 group, s32 element)
{
    // false selects the half written by the latest input update.
    const dinput::DIJOYSTATE2& joy = input::getJoyState(false);
    const dinput::LONG groups[3][3] = {
        {joy.lX, joy.lY, joy.lZ},
        {joy.lRx, joy.lRy, joy.lRz},
        {joy.rglSlider[0], joy.rglSlider[1], 0},
    };
    return static_cast<f32>(groups[group][element]) * 0.001f;
}

}  // namespace

GamePad::GamePad() { setPreset(0); }

// Only set 1 is rewritten; set 2's bindings stay as they are. An out-of-range preset warns and
// changes nothing.
void GamePad::setPreset(int preset)
{
    if (preset < 0 || preset >= static_cast<int>(std::size(kPresets))) {
        QE_WARNING("GamePad:不明なプリセットタイプです");
        return;
    }
    const Preset& layout = kPresets[preset];
    Binding* set1 = bindings_[0];
    for (u32 button = 0; button < kButtonCount; ++button) {
        set1[button] = joyButton(layout.buttons[button]);
    }
    // Stick 0 is always the controller's x and y axes, whatever the preset.
    set1[stickControl(0, 0)] = joyAxis(0, 0);
    set1[stickControl(0, 1)] = joyAxis(0, 1);
    set1[stickControl(1, 0)] = layout.stick1X;
    set1[stickControl(1, 1)] = layout.stick1Y;
    // Logical POV control d binds hat direction 2d: up 0, right 2, down 4, left 6.
    for (u32 direction = 0; direction < kPovCount; ++direction) {
        set1[kFirstPovControl + direction] = povDirection(static_cast<s32>(2 * direction));
    }
}

// Uses Game's scaled step when the Game singleton exists, otherwise Main's unscaled frame time,
// otherwise 1/60 s.
f32 GamePad::scaledFrameTime()
{
    if (const Game* game = Game::getInstance()) {
        return game->getScaledFrameTime();
    }
    const Main* main = Main::getInstance();
    return main ? main->frameTime : 1.0f / 60.0f;
}

void GamePad::update(AfterDraw)
{
    const f32 step = scaledFrameTime();
    for (Binding(&set)[kControlCount] : bindings_) {
        for (int control = 0; control < kControlCount; ++control) {
            Binding& binding = set[control];
            // Controls 10..15 are the stick axes. Buttons and POV controls keep a single timer
            // each.
            const bool stickAxis = control >= kFirstStickControl && control < kFirstPovControl;
            if (!stickAxis) {
                const bool active = isBindingActive(binding, Held, threshold_);
                // An inactive frame resets the time to zero instead of counting down, so the value
                // is always the length of the current unbroken hold.
                binding.holdTime = active ? binding.holdTime + step : 0.0f;
                continue;
            }
            const f32 value = getBindingValue(binding);
            // Positive and negative tilt are timed separately. With threshold 0.4, a value of -0.5
            // grows negativeHoldTime and zeroes holdTime; a value within -0.4..0.4 zeroes both.
            binding.holdTime = value > threshold_ ? binding.holdTime + step : 0.0f;
            binding.negativeHoldTime = value < -threshold_ ? binding.negativeHoldTime + step : 0.0f;
        }
    }
}

b32 GamePad::isBindingActive(const Binding& binding, u32 type, f32 threshold) const
{
    if (binding.kind == Unbound) {
        return false;
    }
    if (binding.kind == JoyAxis) {
        // An axis binding answers only Held; Pressed and Released on an axis go through checkAxis
        // instead.
        return type == Held && getBindingValue(binding) > threshold;
    }
    return digitalState(binding, type);
}

f32 GamePad::getBindingValue(const Binding& binding) const
{
    if (binding.kind == Unbound) {
        return 0.0f;
    }
    if (binding.kind != JoyAxis) {
        // A key or button bound to an axis control reads 1.0 while held and never a negative
        // value, because invert is applied to axis bindings only.
        return digitalState(binding, Held) ? 1.0f : 0.0f;
    }
    // Both indexes must lie in 0..2 to address rawAxis's table; a value outside reads as 0.
    if (binding.element < 0 || binding.element > 2) {
        QE_FAIL("軸要素が不正");
        return 0.0f;
    }
    if (binding.index < 0 || binding.index > 2) {
        QE_WARNING_ONCE("GamePad:軸種別が不正");
        return 0.0f;
    }
    const f32 value = rawAxis(binding.index, binding.element);
    return binding.invert ? -value : value;
}

b32 GamePad::checkButton(u32 button, u32 type)
{
    if (button >= kButtonCount) {
        QE_FAIL("ボタン指定が不正");
        return false;
    }
    // The sets are ORed, so set 2 is consulted only when set 1's binding is inactive.
    return isBindingActive(bindings_[0][button], type, threshold_) ||
           isBindingActive(bindings_[1][button], type, threshold_);
}

b32 GamePad::checkPov(u32 direction, u32 type)
{
    if (direction >= kPovCount) {
        QE_FAIL("Pov指定が不正");
        return false;
    }
    const int control = kFirstPovControl + static_cast<int>(direction);
    return isBindingActive(bindings_[0][control], type, threshold_) ||
           isBindingActive(bindings_[1][control], type, threshold_);
}

bool GamePad::validStickAxis(u32 stick, u32 axis) const
{
    if (stick >= kStickCount || axis >= kAxisCount) {
        QE_FAIL("軸指定が不正");
        return false;
    }
    return true;
}

f32 GamePad::getAxisValue(u32 stick, u32 axis)
{
    if (!validStickAxis(stick, axis)) {
        return 0.0f;
    }
    const int control = stickControl(stick, axis);
    const f32 first = getBindingValue(bindings_[0][control]);
    const f32 second = getBindingValue(bindings_[1][control]);
    // The larger magnitude wins: 0.2 from set 1 and -0.7 from set 2 give -0.7. Equal magnitudes
    // keep set 1's value.
    return std::fabs(second) > std::fabs(first) ? second : first;
}

d3dx::D3DXVECTOR2 GamePad::getStick(u32 stick)
{
    // Axis 0 is passed only so that the stick number gets checked.
    if (!validStickAxis(stick, 0)) {
        return d3dx::D3DXVECTOR2(0.0f, 0.0f);
    }
    const f32 x = getAxisValue(stick, 0);
    const f32 y = getAxisValue(stick, 1);
    const f32 length = std::sqrt(x * x + y * y);
    // Beyond the unit circle the direction is kept and the length clamped to 1: (0.9, 0.9) has
    // length about 1.27 and becomes about (0.707, 0.707).
    if (length > 1.0f) {
        return d3dx::D3DXVECTOR2(x / length, y / length);
    }
    // Inside the circle, lengths from the dead zone up to 1 are stretched over 0..1: with
    // deadZone_ 0.3, length 0.65 gives scale (0.65 - 0.3) / 0.7 = 0.5.
    if (length > deadZone_) {
        const f32 scale = (length - deadZone_) / (1.0f - deadZone_);
        return d3dx::D3DXVECTOR2(x / length * scale, y / length * scale);
    }
    return d3dx::D3DXVECTOR2(0.0f, 0.0f);
}

b32 GamePad::isAxisTilted(u32 stick, u32 axis, b32 negative)
{
    if (!validStickAxis(stick, axis)) {
        return false;
    }
    const int control = stickControl(stick, axis);
    // Each set is compared with the threshold on its own, so one set's value never masks the
    // other's, unlike getAxisValue.
    for (const Binding(&set)[kControlCount] : bindings_) {
        const f32 value = getBindingValue(set[control]);
        if (negative ? value < -threshold_ : value > threshold_) {
            return true;
        }
    }
    return false;
}

b32 GamePad::checkAxis(u32 stick, u32 axis, b32 negative, u32 type)
{
    if (!validStickAxis(stick, axis)) {
        return false;
    }
    const bool tilted = isAxisTilted(stick, axis, negative);
    // The hold time still reflects the state at the last update, because update runs after
    // drawing.
    const f32 held = getAxisHoldingTime(stick, axis, negative);
    switch (type) {
    case Held: return tilted;
    // Pressed means tilted now while the hold time is still zero, that is, not tilted at the last
    // update. Released means not tilted now while the hold time shows a tilt at the last update.
    case Pressed: return tilted && held < kHeldEpsilon;
    case Released: return !tilted && held >= kHeldEpsilon;
    default: return false;
    }
}

f32 GamePad::largerHoldTime(int control, bool negative) const
{
    const Binding& first = bindings_[0][control];
    const Binding& second = bindings_[1][control];
    const f32 firstTime = negative ? first.negativeHoldTime : first.holdTime;
    const f32 secondTime = negative ? second.negativeHoldTime : second.holdTime;
    // A negative time from set 1 counts as 0, and the answer is the larger of the two sets: 0.5
    // and 1.2 give 1.2.
    const f32 larger = firstTime > 0.0f ? firstTime : 0.0f;
    return secondTime > larger ? secondTime : larger;
}

f32 GamePad::getButtonHoldingTime(u32 button)
{
    if (button >= kButtonCount) {
        QE_FAIL("ボタン指定が不正");
        return 0.0f;
    }
    return largerHoldTime(static_cast<int>(button), false);
}

f32 GamePad::getPovHoldingTime(u32 direction)
{
    if (direction >= kPovCount) {
        QE_FAIL("Pov指定が不正");
        return 0.0f;
    }
    return largerHoldTime(kFirstPovControl + static_cast<int>(direction), false);
}

f32 GamePad::getAxisHoldingTime(u32 stick, u32 axis, b32 negative)
{
    if (!validStickAxis(stick, axis)) {
        return 0.0f;
    }
    return largerHoldTime(stickControl(stick, axis), negative);
}

void GamePad::setButtonHoldingTime(u32 button, f32 seconds)
{
    if (button >= kButtonCount) {
        QE_FAIL("ボタン指定が不正");
        return;
    }
    for (Binding(&set)[kControlCount] : bindings_) {
        // Both sets receive the value. getButtonHoldingTime then reads it back, and the next
        // update adds to it while the binding stays active.
        set[button].holdTime = seconds;
    }
}

void GamePad::setPovHoldingTime(u32 direction, f32 seconds)
{
    if (direction >= kPovCount) {
        QE_FAIL("Pov指定が不正");
        return;
    }
    for (Binding(&set)[kControlCount] : bindings_) {
        set[kFirstPovControl + direction].holdTime = seconds;
    }
}

void GamePad::setAxisHoldingTime(u32 stick, u32 axis, b32 negative, f32 seconds)
{
    if (!validStickAxis(stick, axis)) {
        return;
    }
    for (Binding(&set)[kControlCount] : bindings_) {
        // negative picks which of the axis's two timers is written.
        Binding& binding = set[stickControl(stick, axis)];
        (negative ? binding.negativeHoldTime : binding.holdTime) = seconds;
    }
}

const GamePad::Binding& GamePad::getBinding(int set, int control) const
{
    if (set < 0 || set >= kSetCount || control < 0 || control >= kControlCount) {
        QE_FAIL("インデックスが範囲外");
        // Out-of-range indexes get a shared default binding of kind Unbound.
        static const Binding unbound;
        return unbound;
    }
    return bindings_[set][control];
}

void GamePad::setBinding(int set, int control, const Binding& binding)
{
    if (set < 0 || set >= kSetCount || control < 0 || control >= kControlCount) {
        QE_FAIL("インデックスが範囲外");
        return;
    }
    // The argument's hold times replace the stored ones along with the binding.
    bindings_[set][control] = binding;
}

}  // namespace qe::system
