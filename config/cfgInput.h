// Keyboard, mouse and first game controller of the configuration program,
// double-buffered so that a newly pressed input can be told from a held one.
// Every device access goes through an InputDeviceSource; tests install fakes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class QWidget;

namespace qe::inline config {

// The 16-byte mouse record.
struct MouseState {
    int32_t lX = 0, lY = 0, lZ = 0;
    uint8_t rgbButtons[4] = {};
};
static_assert(sizeof(MouseState) == 16);

// The 272-byte extended joystick record.
struct JoyState {
    int32_t lX = 0, lY = 0, lZ = 0, lRx = 0, lRy = 0, lRz = 0;
    int32_t rglSlider[2] = {};
    uint32_t rgdwPOV[4] = {};
    uint8_t rgbButtons[128] = {};
    int32_t lVX = 0, lVY = 0, lVZ = 0, lVRx = 0, lVRy = 0, lVRz = 0;
    int32_t rglVSlider[2] = {};
    int32_t lAX = 0, lAY = 0, lAZ = 0, lARx = 0, lARy = 0, lARz = 0;
    int32_t rglASlider[2] = {};
    int32_t lFX = 0, lFY = 0, lFZ = 0, lFRx = 0, lFRy = 0, lFRz = 0;
    int32_t rglFSlider[2] = {};
};
static_assert(sizeof(JoyState) == 272);

using KeyboardState = std::array<uint8_t, 256>;

enum class ReadResult { Ok, Failed };

class InputDeviceSource {
public:
    virtual ~InputDeviceSource() = default;
    // Creates the input object and opens whatever devices it can for the
    // window. False only when the input object itself cannot be created.
    virtual bool open(QWidget* window) = 0;
    virtual void close() = 0;
    // A game controller was found (it may have failed to open afterwards).
    virtual bool controllerFound() const = 0;
    virtual bool hasKeyboard() const = 0;
    virtual bool hasMouse() const = 0;
    virtual bool hasController() const = 0;
    // Read the current state; a lost device is re-acquired inside.
    virtual ReadResult readKeyboard(KeyboardState& keys) = 0;
    virtual ReadResult readMouse(MouseState& mouse) = 0;
    virtual ReadResult readController(JoyState& joy) = 0;
};

// Installs the device source used by initDirectInput; without one no input
// object can be created. Starts from the reset state.
void setInputDeviceSource(std::unique_ptr<InputDeviceSource> source);

bool initDirectInput(QWidget* window);
void pollDirectInput();
void releaseDirectInput();

bool isControllerFound();

// Readers of the current and previous state.
uint8_t currentKey(int code);
uint8_t previousKey(int code);
uint8_t currentPadButton(int button);
uint8_t previousPadButton(int button);
uint32_t currentHat();
uint32_t previousHat();

// Hat value that matches no direction, put in before the first poll.
constexpr uint32_t kHatResetValue = 100;

}  // namespace qe::config
