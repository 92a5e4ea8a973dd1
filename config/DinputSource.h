// Keyboard, mouse and first game controller through the DirectInput layer.
#pragma once

#include "cfgInput.h"

#include "dinput.h"

// Lifetime runs from open to close; each read returns Failed while its device is missing, and the
// has… accessors tell which devices came up.
class DinputSource : public qe::InputDeviceSource {
public:
    // `window` stands in for the widget's own window when given (tests).
    explicit DinputSource(dinput::HWND window = 0) : windowOverride_(window) {}
    ~DinputSource() override;

    bool open(QWidget* window) override;
    void close() override;
    // True once a controller was enumerated, even when its setup then failed.
    bool controllerFound() const override { return controllerFound_; }
    bool hasKeyboard() const override { return keyboard_ != nullptr; }
    bool hasMouse() const override { return mouse_ != nullptr; }
    bool hasController() const override { return controller_ != nullptr; }
    qe::ReadResult readKeyboard(qe::KeyboardState& keys) override;
    qe::ReadResult readMouse(qe::MouseState& mouse) override;
    qe::ReadResult readController(qe::JoyState& joy) override;

private:
    dinput::IDirectInputDevice8* openSystemDevice(const dinput::GUID& guid, const dinput::DIDATAFORMAT& format,
                                                 bool relativeAxes);
    void openController();
    bool setUpController();
    qe::ReadResult readDevice(dinput::IDirectInputDevice8* device, dinput::DWORD size, void* data);

    // DirectInput enumeration callbacks: the first gets this object through its last argument, the
    // second gets the controller device.
    static dinput::BOOL takeFirstController(dinput::LPCDIDEVICEINSTANCE instance, void* self);
    static dinput::BOOL setAxisRange(dinput::LPCDIDEVICEOBJECTINSTANCE object, void* device);

    dinput::HWND windowOverride_ = 0;
    // Handle given to every device's cooperative level, set at each open.
    dinput::HWND window_ = 0;
    dinput::IDirectInput8* directInput_ = nullptr;
    dinput::IDirectInputDevice8* keyboard_ = nullptr;
    dinput::IDirectInputDevice8* mouse_ = nullptr;
    dinput::IDirectInputDevice8* controller_ = nullptr;
    // Capabilities of the kept controller, filled during enumeration.
    dinput::DIDEVCAPS controllerCaps_{};
    bool controllerFound_ = false;
};
