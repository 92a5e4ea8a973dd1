/*
 * Wraps DirectInput with one process-wide InputState that holds the device interfaces and two
 * halves of each device's state: the half written by the latest update and the one before it.
 * update flips which half is current, reads each device into it (clearing it when a read fails),
 * then passes the keys and the controller to replay and recording. Key, mouse and joystick button
 * Down queries read the current half, while Trigger and Release compare it with the previous half.
 * init opens the devices, term releases them, and engineLayer ties both to the engine's start and
 * end.
 */
#include "qeInput.h"

#include "qeEngine.h"
#include "qeInputReplay.h"

#include <cstring>

namespace qe::input {
namespace {

using namespace dinput;

// A hat value that matches no direction: nothing moved before the first poll.
constexpr DWORD kPovAtRest = 100;
// Non-exclusive and foreground-only: the devices deliver data only while the window is active,
// which is why acquiring and reading can fail in the background.
constexpr DWORD kCooperativeLevel = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;

// The state of an absent controller.
DIJOYSTATE2 restingJoy()
{
    // Both hats get kPovAtRest, a value povValue never produces, so the first real read matches no
    // earlier direction.
    DIJOYSTATE2 joy = {};
    joy.rgdwPOV[0] = kPovAtRest;
    joy.rgdwPOV[1] = kPovAtRest;
    return joy;
}

struct InputState {
    IDirectInput8* directInput = nullptr;
    IDirectInputDevice8* keyboard = nullptr;
    IDirectInputDevice8* mouse = nullptr;
    IDirectInputDevice8* controller = nullptr;
    u8 current = 0;
    // Indexed by current or previous(); each key is one byte.
    u8 keys[2][256] = {};
    DIMOUSESTATE mouseState[2] = {};
    DIJOYSTATE2 joyState[2] = {};
    DIDEVCAPS caps = {};
    HWND renderWindow = 0;

    // Starts with no key held and the controller at rest; the mouse halves start zeroed.
    InputState() { restHalves(); }

    // No key held and the controller at rest in both halves.
    void restHalves()
    {
        std::memset(keys, 0, sizeof(keys));
        for (DIJOYSTATE2& half : joyState) {
            half = restingJoy();
        }
    }
    // current alternates between 0 and 1, so the other half is current ^ 1.
    u8 previous() const { return current ^ 1; }
};

InputState& state()
{
    // A function-local instance, built on first use.
    static InputState instance;
    return instance;
}

void releaseDevice(IDirectInputDevice8*& device)
{
    // Nulling the pointer makes a second call, such as term after a failed open, do nothing.
    if (device) {
        device->Release();
        device = nullptr;
    }
}

// Acquiring fails while the window is not in the foreground yet (on X11 the
// activation arrives a moment after the window is shown): such a device is
// kept and acquired by a later poll. Any other failure drops it.
bool acquireAtStart(IDirectInputDevice8* device)
{
    const HRESULT hr = device->Acquire();
    return SUCCEEDED(hr) || hr == DIERR_OTHERAPPHASPRIO;
}

void openKeyboard(HWND window)
{
    IDirectInputDevice8*& keyboard = state().keyboard;
    // When creation fails, hasKeyboard answers false and update clears the key half each frame.
    if (FAILED(state().directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) {
        keyboard = nullptr;
        return;
    }
    if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard)) ||
        FAILED(keyboard->SetCooperativeLevel(window, kCooperativeLevel)) || !acquireAtStart(keyboard)) {
        releaseDevice(keyboard);
    }
}

void openMouse(HWND window)
{
    IDirectInputDevice8*& mouse = state().mouse;
    if (FAILED(state().directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr))) {
        mouse = nullptr;
        return;
    }
    // Relative axis mode: each read gives the movement since the previous read, which is what
    // getMouseMove returns.
    DIPROPDWORD axisMode = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAXISMODE_REL};
    if (FAILED(mouse->SetDataFormat(&c_dfDIMouse)) || FAILED(mouse->SetCooperativeLevel(window, kCooperativeLevel)) ||
        FAILED(mouse->SetProperty(DIPROP_AXISMODE, &axisMode.diph)) || !acquireAtStart(mouse)) {
        releaseDevice(mouse);
    }
}

// The first controller that opens and answers its capabilities.
BOOL takeController(LPCDIDEVICEINSTANCE instance, void*)
{
    InputState& s = state();
    IDirectInputDevice8* device = nullptr;
    // A device that does not open or answer its capabilities is skipped, and enumeration moves on
    // to the next one.
    if (FAILED(s.directInput->CreateDevice(instance->guidInstance, &device, nullptr))) {
        return DIENUM_CONTINUE;
    }
    s.caps = {};
    s.caps.dwSize = sizeof(DIDEVCAPS);
    if (FAILED(device->GetCapabilities(&s.caps))) {
        device->Release();
        return DIENUM_CONTINUE;
    }
    // DIENUM_STOP keeps this first working device, and s.caps stays filled from it.
    s.controller = device;
    return DIENUM_STOP;
}

BOOL setAxisRange(LPCDIDEVICEOBJECTINSTANCE object, void* ref)
{
    // Every axis object gets the range -1000..1000, which GamePad scales by 0.001. A failure
    // returns DIENUM_STOP and ends the walk over the axes.
    DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID}, -1000, 1000};
    const HRESULT hr = static_cast<IDirectInputDevice8*>(ref)->SetProperty(DIPROP_RANGE, &range.diph);
    return FAILED(hr) ? DIENUM_STOP : DIENUM_CONTINUE;
}

void openController(HWND window)
{
    InputState& s = state();
    // Without an attached controller s.controller stays null, and update then feeds the resting
    // state.
    if (FAILED(s.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, takeController, nullptr, DIEDFL_ATTACHEDONLY)) ||
        !s.controller) {
        return;
    }
    IDirectInputDevice8*& controller = s.controller;
    DIPROPDWORD axisMode = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAXISMODE_ABS};
    // Absolute axis mode. Any failed step releases the device, so hasController answers false.
    if (FAILED(controller->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(controller->SetCooperativeLevel(window, kCooperativeLevel)) ||
        FAILED(controller->EnumObjects(setAxisRange, controller, DIDFT_AXIS)) ||
        FAILED(controller->SetProperty(DIPROP_AXISMODE, &axisMode.diph)) || !acquireAtStart(controller)) {
        releaseDevice(controller);
    }
}

// A read that fails (the window is in the background, the device was lost)
// leaves nothing held: a stale half would alternate with the other one and
// report presses and releases every frame.
template <class State>
void readDevice(IDirectInputDevice8* device, State& half, void (*clear)(State&))
{
    const HRESULT hr = device->GetDeviceState(sizeof(State), &half);
    if (FAILED(hr)) {
        clear(half);
    }
    // A lost device has to be acquired again before it delivers data; this frame's half has
    // already been cleared.
    if (hr == DIERR_INPUTLOST) {
        device->Acquire();
    }
}

void clearKeys(u8 (&keys)[256]) { std::memset(keys, 0, sizeof(keys)); }
void clearMouse(DIMOUSESTATE& mouse) { mouse = {}; }
void clearJoy(DIJOYSTATE2& joy)
{
    joy = {};
    for (DWORD& pov : joy.rgdwPOV) {
        // Centred hats rather than kPovAtRest, so a hat that was pointing reports its release.
        pov = POV_CENTERED;
    }
}

// DirectInput sets the high bit of a key's byte while the key is down.
bool keyHeld(const u8* keys, u32 code) { return (keys[code] & 0x80) != 0; }

// Directions above 7 name no hat value (and their multiple of 4500 could
// wrap onto one).
constexpr u32 kPovDirectionCount = 8;

// Hat positions are in hundredths of a degree: direction 2 gives 9000, which is 90 degrees.
DWORD povValue(u32 direction) { return direction * 4500; }

math::Vector3 toVector(LONG x, LONG y, LONG z)
{
    return math::Vector3(static_cast<f32>(x), static_cast<f32>(y), static_cast<f32>(z));
}

}  // namespace

b32 init(const EngineInitParams* params)
{
    // A second init first releases what the last call opened and ends any recording or replay.
    term();
    InputState& s = state();
    void* created = nullptr;
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &created, nullptr))) {
        return false;
    }
    s.directInput = static_cast<IDirectInput8*>(created);
    // The devices cooperate with the frame window; the render window is kept only for the cursor
    // position.
    const HWND frameWindow = params ? params->frameWindow : 0;
    s.renderWindow = params ? params->renderWindow : 0;
    openKeyboard(frameWindow);
    openMouse(frameWindow);
    openController(frameWindow);
    return true;
}

void term()
{
    stopRecording();
    stopReplay();
    InputState& s = state();
    s.restHalves();
    releaseDevice(s.mouse);
    releaseDevice(s.keyboard);
    if (s.directInput) {
        s.directInput->Release();
        s.directInput = nullptr;
    }
    releaseDevice(s.controller);
}

void update()
{
    InputState& s = state();
    if (!s.directInput) {
        return;
    }
    // Flip first: the half read last time becomes previous, and the older half is overwritten.
    s.current = s.previous();
    if (s.keyboard) {
        // Acquired every frame so that the device comes back after the window regains the
        // foreground; a failure shows up in the read.
        s.keyboard->Acquire();
        readDevice(s.keyboard, s.keys[s.current], clearKeys);
    } else {
        clearKeys(s.keys[s.current]);
    }
    if (s.mouse) {
        s.mouse->Acquire();
        readDevice(s.mouse, s.mouseState[s.current], clearMouse);
    }
    if (s.controller) {
        if (FAILED(s.controller->Poll())) {
            s.controller->Acquire();
        }
        s.controller->Acquire();
        readDevice(s.controller, s.joyState[s.current], clearJoy);
    } else {
        // Nothing a finished replay left behind stays held.
        s.joyState[s.current] = restingJoy();
    }
    // Replay and then recording get the freshly read keys and controller half; the mouse takes
    // part in neither.
    takeReplayFrame(s.keys[s.current], s.joyState[s.current]);
    recordFrame(s.keys[s.current], s.joyState[s.current]);
}

b32 isKeyDown(u32 code)
{
    const InputState& s = state();
    // Codes of 256 and above answer false instead of indexing past the table.
    return code < 256 && keyHeld(s.keys[s.current], code);
}

b32 isKeyTrigger(u32 code)
{
    const InputState& s = state();
    // True only in the update where the key went down: held in the current half but not in the
    // previous one.
    return code < 256 && keyHeld(s.keys[s.current], code) && !keyHeld(s.keys[s.previous()], code);
}

b32 isKeyRelease(u32 code)
{
    const InputState& s = state();
    return code < 256 && !keyHeld(s.keys[s.current], code) && keyHeld(s.keys[s.previous()], code);
}

namespace {
constexpr u32 kMouseButtonCount = 3;
bool mouseHeld(u8 half, u32 button) { return (state().mouseState[half].rgbButtons[button] & 0x80) != 0; }
}  // namespace

b32 isMouseDown(u32 button)
{
    const InputState& s = state();
    // The mouse halves are not updated when no mouse opened, so the device is checked first.
    return s.mouse && button < kMouseButtonCount && mouseHeld(s.current, button);
}

b32 isMouseTrigger(u32 button)
{
    const InputState& s = state();
    return s.mouse && button < kMouseButtonCount && mouseHeld(s.current, button) && !mouseHeld(s.previous(), button);
}

b32 isMouseRelease(u32 button)
{
    const InputState& s = state();
    return s.mouse && button < kMouseButtonCount && !mouseHeld(s.current, button) && mouseHeld(s.previous(), button);
}

math::Vector3 getMouseMove()
{
    // The movement since the previous read, as the relative axis mode delivers it.
    const DIMOUSESTATE& mouse = state().mouseState[state().current];
    return toVector(mouse.lX, mouse.lY, mouse.lZ);
}

b32 getMousePos(Point2& pos)
{
    LONG x = 0, y = 0, width = 0, height = 0;
    if (!getCursorClientPos(state().renderWindow, &x, &y, &width, &height)) {
        return false;
    }
    pos.x = x;
    pos.y = y;
    // pos is written even when the cursor is outside the window. The answer is true only for 0 <=
    // x <= width and 0 <= y <= height, both edges included.
    return x >= 0 && y >= 0 && x <= width && y <= height;
}

namespace {
constexpr u32 kJoyButtonCount = 128;
// Any nonzero button byte counts as held.
bool joyHeld(u8 half, u32 button) { return state().joyState[half].rgbButtons[button] != 0; }
// Only the first hat is read, so a second hat never affects the POV queries.
DWORD firstHat(u8 half) { return state().joyState[half].rgdwPOV[0]; }
}  // namespace

b32 isJoyButtonDown(u32 button)
{
    const InputState& s = state();
    return button < kJoyButtonCount && joyHeld(s.current, button);
}

b32 isJoyButtonTrigger(u32 button)
{
    const InputState& s = state();
    return button < kJoyButtonCount && joyHeld(s.current, button) && !joyHeld(s.previous(), button);
}

b32 isJoyButtonRelease(u32 button)
{
    const InputState& s = state();
    return button < kJoyButtonCount && !joyHeld(s.current, button) && joyHeld(s.previous(), button);
}

b32 isPovDown(u32 direction)
{
    const InputState& s = state();
    return direction < kPovDirectionCount && firstHat(s.previous()) == povValue(direction);
}

b32 isPovTrigger(u32 direction)
{
    const InputState& s = state();
    // Both halves are compared against the direction's exact value, so a diagonal matches only its
    // own direction here.
    return direction < kPovDirectionCount && firstHat(s.current) == povValue(direction) &&
           firstHat(s.previous()) != povValue(direction);
}

b32 isPovRelease(u32 direction)
{
    const InputState& s = state();
    return direction < kPovDirectionCount && firstHat(s.current) != povValue(direction) &&
           firstHat(s.previous()) == povValue(direction);
}

math::Vector3 getJoyAxes()
{
    const DIJOYSTATE2& joy = state().joyState[state().current];
    return toVector(joy.lX, joy.lY, joy.lZ);
}

math::Vector3 getJoyRotation()
{
    const DIJOYSTATE2& joy = state().joyState[state().current];
    return toVector(joy.lRx, joy.lRy, joy.lRz);
}

void getJoySliders(f32& slider0, f32& slider1)
{
    const DIJOYSTATE2& joy = state().joyState[state().current];
    // Raw values in the -1000..1000 range set when the controller opens, without scaling.
    slider0 = static_cast<f32>(joy.rglSlider[0]);
    slider1 = static_cast<f32>(joy.rglSlider[1]);
}

const u8* getKeyboardState() { return state().keys[state().current]; }

const DIMOUSESTATE& getMouseState() { return state().mouseState[state().current]; }

const DIJOYSTATE2& getJoyState(b32 previous)
{
    const InputState& s = state();
    // previous selects the half from before the latest update.
    return s.joyState[previous ? s.previous() : s.current];
}

b32 hasKeyboard() { return state().keyboard != nullptr; }
b32 hasMouse() { return state().mouse != nullptr; }
b32 hasController() { return state().controller != nullptr; }

namespace {

class InputLayer : public engine::Layer {
public:
    // The engine's start parameters go to init, and init's answer becomes the layer's result.
    b32 start(const EngineInitParams& params) override { return init(&params); }
    void end() override { term(); }
};

}  // namespace

engine::Layer& engineLayer()
{
    // One layer for the whole process, created on the first call.
    static InputLayer layer;
    return layer;
}

}  // namespace qe::input
