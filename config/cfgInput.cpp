/*
 * Keeps one process-wide input state with two buffers per device. pollDirectInput flips the
 * current index and reads into the newly current buffer, so the other buffer holds the previous
 * frame for the previous* readers. The order is setInputDeviceSource, then initDirectInput, then
 * pollDirectInput once per frame, then releaseDirectInput.
 */
#include "cfgInput.h"

namespace qe::inline config {

namespace {

struct InputState {
    std::unique_ptr<InputDeviceSource> source;
    bool opened = false;  // the input object exists
    bool controllerFound = false;
    int current = 0;
    KeyboardState keyboard[2] = {};
    MouseState mouse[2] = {};
    JoyState controller[2] = {};
};

InputState& state()
{
    // Function-local static, built on first use.
    static InputState instance;
    return instance;
}

void resetControllerStates()
{
    for (JoyState& joy : state().controller) {
        // Both buffers get the reset hat value, so neither current nor previous shows a direction
        // before real reads.
        joy.rgdwPOV[0] = kHatResetValue;
        joy.rgdwPOV[1] = kHatResetValue;
    }
}

// A failed read keeps the previous state in the current buffer, so a device
// that stops answering never shows a stale press as a new one.
template <class T, class Read>
void readInto(T (&buffers)[2], int current, Read read)
{
    if (read(buffers[current]) != ReadResult::Ok) {
        buffers[current] = buffers[1 - current];
    }
}

}  // namespace

void setInputDeviceSource(std::unique_ptr<InputDeviceSource> source)
{
    // Closes the old source before the assignment below destroys it along with all buffers.
    releaseDirectInput();
    // Another set of devices: nothing of the previous ones carries over.
    state() = InputState{};
    resetControllerStates();
    state().source = std::move(source);
}

bool initDirectInput(QWidget* window)
{
    releaseDirectInput();
    InputState& input = state();
    // A null source counts as a failed open.
    input.opened = input.source && input.source->open(window);
    if (!input.opened) {
        return false;
    }
    if (input.source->controllerFound()) {
        input.controllerFound = true;  // never cleared while the program runs
    }
    return true;
}

void pollDirectInput()
{
    InputState& input = state();
    if (!input.opened) {
        return;
    }
    // Flipping first makes the last poll's buffer the previous one.
    input.current = 1 - input.current;
    InputDeviceSource& source = *input.source;
    if (source.hasKeyboard()) {
        readInto(input.keyboard, input.current, [&](KeyboardState& keys) { return source.readKeyboard(keys); });
    }
    if (source.hasMouse()) {
        readInto(input.mouse, input.current, [&](MouseState& mouse) { return source.readMouse(mouse); });
    }
    if (source.hasController()) {
        readInto(input.controller, input.current, [&](JoyState& joy) { return source.readController(joy); });
    }
}

void releaseDirectInput()
{
    InputState& input = state();
    resetControllerStates();
    if (input.source && input.opened) {
        input.source->close();
    }
    input.opened = false;
}

bool isControllerFound()
{
    return state().controllerFound;
}

uint8_t currentKey(int code)
{
    // Masking keeps the index inside the 256-byte array; code 0x1C8 reads entry 0xC8.
    return state().keyboard[state().current][code & 0xFF];
}

uint8_t previousKey(int code)
{
    return state().keyboard[1 - state().current][code & 0xFF];
}

uint8_t currentPadButton(int button)
{
    // The mask keeps button numbers inside the 128 entries.
    return state().controller[state().current].rgbButtons[button & 0x7F];
}

uint8_t previousPadButton(int button)
{
    return state().controller[1 - state().current].rgbButtons[button & 0x7F];
}

uint32_t currentHat()
{
    return state().controller[state().current].rgdwPOV[0];
}

uint32_t previousHat()
{
    return state().controller[1 - state().current].rgdwPOV[0];
}

}  // namespace qe::config
