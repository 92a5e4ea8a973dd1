/*
 * Opens DirectInput for one window and, through it, the system keyboard, the system mouse and the
 * first attached game controller that answers. A device that cannot be set up stays null and the
 * has… accessors report it, while open succeeds as long as DirectInput itself is created. Every
 * read acquires its device again, since foreground access is lost whenever the window leaves the
 * front. close releases everything; open and the destructor run it first.
 */
#include "DinputSource.h"

#include <QWidget>

using namespace dinput;

namespace {

constexpr DWORD kCooperation = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
// Every controller axis is given this range, so readings run from -1000 to 1000 whatever the
// device reports natively.
constexpr LONG kAxisMin = -1000;
constexpr LONG kAxisMax = 1000;

// Nulls the pointer after releasing, so close can run any number of times.
template <class T>
void releaseInterface(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Applies to the whole device (object 0, DIPH_DEVICE): relative for the mouse, absolute for the
// controller.
bool setAxisMode(IDirectInputDevice8* device, DWORD mode)
{
    DIPROPDWORD property{};
    property.diph.dwSize = sizeof(DIPROPDWORD);
    property.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    property.diph.dwObj = 0;
    property.diph.dwHow = DIPH_DEVICE;
    property.dwData = mode;
    return SUCCEEDED(device->SetProperty(DIPROP_AXISMODE, &property.diph));
}

}  // namespace

DinputSource::~DinputSource()
{
    close();
}

bool DinputSource::open(QWidget* window)
{
    close();
    // An override given at construction wins; otherwise the widget's native handle is used, or 0
    // without a widget.
    window_ = windowOverride_ ? windowOverride_ : (window ? static_cast<HWND>(window->winId()) : 0);
    void* created = nullptr;
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, &created, nullptr))) {
        return false;
    }
    directInput_ = static_cast<IDirectInput8*>(created);
    // A device that fails here stays null; open still reports success.
    keyboard_ = openSystemDevice(GUID_SysKeyboard, c_dfDIKeyboard, false);
    mouse_ = openSystemDevice(GUID_SysMouse, c_dfDIMouse, true);
    openController();
    return true;
}

// A device that cannot be set up is dropped. A refused first acquire is not a
// failure: the window is not in front yet, and every poll acquires again.
IDirectInputDevice8* DinputSource::openSystemDevice(const GUID& guid, const DIDATAFORMAT& format, bool relativeAxes)
{
    IDirectInputDevice8* device = nullptr;
    if (FAILED(directInput_->CreateDevice(guid, &device, nullptr))) {
        return nullptr;
    }
    const bool ready = SUCCEEDED(device->SetDataFormat(&format)) &&
                       SUCCEEDED(device->SetCooperativeLevel(window_, kCooperation)) &&
                       (!relativeAxes || setAxisMode(device, DIPROPAXISMODE_REL));
    if (!ready) {
        releaseInterface(device);
        return nullptr;
    }
    device->Acquire();
    return device;
}

// Enumeration callback: a controller whose device or capabilities cannot be had is skipped, and
// the first that gives both is kept and ends the enumeration.
BOOL DinputSource::takeFirstController(LPCDIDEVICEINSTANCE instance, void* self)
{
    auto* source = static_cast<DinputSource*>(self);
    IDirectInputDevice8* device = nullptr;
    if (FAILED(source->directInput_->CreateDevice(instance->guidInstance, &device, nullptr))) {
        return DIENUM_CONTINUE;
    }
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(DIDEVCAPS);
    if (FAILED(device->GetCapabilities(&caps))) {
        device->Release();
        return DIENUM_CONTINUE;
    }
    source->controller_ = device;
    source->controllerCaps_ = caps;
    return DIENUM_STOP;
}

BOOL DinputSource::setAxisRange(LPCDIDEVICEOBJECTINSTANCE object, void* device)
{
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(DIPROPRANGE);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = object->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = kAxisMin;
    range.lMax = kAxisMax;
    const HRESULT hr = static_cast<IDirectInputDevice8*>(device)->SetProperty(DIPROP_RANGE, &range.diph);
    return FAILED(hr) ? DIENUM_STOP : DIENUM_CONTINUE;
}

void DinputSource::openController()
{
    if (FAILED(directInput_->EnumDevices(DI8DEVCLASS_GAMECTRL, &DinputSource::takeFirstController, this,
                                         DIEDFL_ATTACHEDONLY)) ||
        !controller_) {
        releaseInterface(controller_);
        return;
    }
    // The flag is set as soon as a controller is found, so controllerFound can be true while
    // hasController is false after a failed setup.
    controllerFound_ = true;
    if (!setUpController()) {
        releaseInterface(controller_);  // the found flag stays
    }
}

bool DinputSource::setUpController()
{
    // The joystick format matches DIJOYSTATE2, the layout readController copies into JoyState.
    if (FAILED(controller_->SetDataFormat(&c_dfDIJoystick2)) ||
        FAILED(controller_->SetCooperativeLevel(window_, kCooperation))) {
        return false;
    }
    // The first axis that refuses its range ends the setting; that is no error.
    controller_->EnumObjects(&DinputSource::setAxisRange, controller_, DIDFT_AXIS);
    if (!setAxisMode(controller_, DIPROPAXISMODE_ABS)) {
        return false;
    }
    controller_->Acquire();
    return true;
}

void DinputSource::close()
{
    // The order the devices were always released in: the controller last.
    releaseInterface(mouse_);
    releaseInterface(keyboard_);
    releaseInterface(directInput_);
    releaseInterface(controller_);
}

qe::ReadResult DinputSource::readDevice(IDirectInputDevice8* device, DWORD size, void* data)
{
    if (!device) {
        return qe::ReadResult::Failed;
    }
    // Acquiring before every read recovers access lost while the window was in the background;
    // lost input fails this read, but the device is acquired again for the next one.
    device->Acquire();
    const HRESULT hr = device->GetDeviceState(size, data);
    if (hr == DIERR_INPUTLOST) {
        device->Acquire();
    }
    return SUCCEEDED(hr) ? qe::ReadResult::Ok : qe::ReadResult::Failed;
}

qe::ReadResult DinputSource::readKeyboard(qe::KeyboardState& keys)
{
    return readDevice(keyboard_, static_cast<DWORD>(keys.size()), keys.data());
}

qe::ReadResult DinputSource::readMouse(qe::MouseState& mouse)
{
    return readDevice(mouse_, sizeof mouse, &mouse);
}

qe::ReadResult DinputSource::readController(qe::JoyState& joy)
{
    if (!controller_) {
        return qe::ReadResult::Failed;
    }
    // A failed poll gets one more acquire, and the state is read regardless.
    if (FAILED(controller_->Poll())) {
        controller_->Acquire();
    }
    static_assert(sizeof(qe::JoyState) == sizeof(DIJOYSTATE2));
    return readDevice(controller_, sizeof joy, &joy);
}
