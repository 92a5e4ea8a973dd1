// Test doubles inside the DirectInput layer: windows without Qt and
// controllers without hardware. Keys and mouse are fed with dinput::feed*.
#pragma once

#include "dinput.h"

namespace dinput::fake {

// A window handle that needs no Qt; active until told otherwise.
HWND addWindow(LONG clientWidth, LONG clientHeight);
void removeWindow(HWND window);
void setWindowActive(HWND window, bool active);
void setCursorPos(HWND window, LONG x, LONG y);

// Hat bits of a raw controller (the same bits SDL uses).
constexpr BYTE HAT_CENTERED = 0x0;
constexpr BYTE HAT_UP = 0x1;
constexpr BYTE HAT_RIGHT = 0x2;
constexpr BYTE HAT_DOWN = 0x4;
constexpr BYTE HAT_LEFT = 0x8;

struct ControllerSetup {
    const char* name = "Fake Controller";
    int axes = 6;
    int buttons = 16;
    int hats = 1;
    bool capabilitiesFail = false;  // GetCapabilities answers an error
    int refuseRangeFromAxis = -1;   // axes from this one on refuse DIPROP_RANGE
    bool refuseDataFormat = false;  // SetDataFormat answers an error
};

// While on, the layer sees only fake controllers and never starts SDL.
void useFakeControllers(bool on);
// Attaches a controller (enumerated after those already attached); its number.
int plugController(const ControllerSetup& setup);
void unplugController(int controller);
// Raw values as a joystick driver reports them: axes -32768..32767.
void setAxis(int controller, int axis, int raw);
void setButton(int controller, int button, bool down);
void setHat(int controller, int hat, BYTE bits);
// The raw axis value that reads as `value` in the range min..max.
int rawAxisFor(LONG value, LONG min, LONG max);

// The next DirectInput8Create calls fail while set.
void setCreateFails(bool fail);

// Back to a clean layer: no fake windows or controllers, keys and buttons up,
// real controllers again, creation working.
void reset();

}  // namespace dinput::fake
