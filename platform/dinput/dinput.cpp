// The DirectInput object and its three kinds of devices.
#include "dinput.h"

#include "dinputInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace dinput {

// Two GUIDs are equal when all four fields match; the eight Data4 bytes are compared as one block.
bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// Builds a GUID that differs from its siblings only in Data1; the axis, slider, button and POV
// GUIDs below share every other field.
#define DINPUT_DI_GUID(value) {value, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_XAxis = DINPUT_DI_GUID(0xA36D02E0);
const GUID GUID_YAxis = DINPUT_DI_GUID(0xA36D02E1);
const GUID GUID_ZAxis = DINPUT_DI_GUID(0xA36D02E2);
const GUID GUID_RxAxis = DINPUT_DI_GUID(0xA36D02F4);
const GUID GUID_RyAxis = DINPUT_DI_GUID(0xA36D02F5);
const GUID GUID_RzAxis = DINPUT_DI_GUID(0xA36D02E3);
const GUID GUID_Slider = DINPUT_DI_GUID(0xA36D02E4);
const GUID GUID_Button = DINPUT_DI_GUID(0xA36D02F0);
const GUID GUID_POV = DINPUT_DI_GUID(0xA36D02F2);
const GUID GUID_Key = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID IID_IDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
#undef DINPUT_DI_GUID

namespace {
// Values for DIDATAFORMAT::dwFlags, used only by the predefined formats below.
constexpr DWORD DIDF_ABSAXIS = 1;
constexpr DWORD DIDF_RELAXIS = 2;
}  // namespace

// Fields in DIDATAFORMAT order: record size, object size, flags, data size, object count, no
// object table. Devices accept these only by address in acceptsFormat, and GetDeviceState requires
// the caller's size to equal dwDataSize, e.g. 256 for the keyboard or sizeof(DIMOUSESTATE) = 16
// for c_dfDIMouse.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, DIDF_RELAXIS, 256, 256, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, DIDF_RELAXIS, sizeof(DIMOUSESTATE), 7, nullptr};
// With this 20-byte format all eight mouse buttons reach the caller; with c_dfDIMouse the copy
// stops after 16 bytes, so only four do.
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 16, DIDF_RELAXIS, sizeof(DIMOUSESTATE2), 11, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, DIDF_ABSAXIS, sizeof(DIJOYSTATE), 44, nullptr};
// With c_dfDIJoystick the caller gets the first 80 bytes of the DIJOYSTATE2 built in readState:
// axes, POVs and the first 32 buttons.
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), 16, DIDF_ABSAXIS, sizeof(DIJOYSTATE2), 164, nullptr};

namespace {

using detail::WindowLink;

class DirectInput;

// What every device shares: reference count, data format, cooperative level
// and acquisition, with the foreground rule.
class Device : public IDirectInputDevice8 {
public:
    // Takes a reference on the parent and drops it in the destructor, so the DirectInput object
    // outlives every device made from it.
    explicit Device(DirectInput* parent);

    // A new device starts with one reference, held by the caller of CreateDevice.
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override;

    HRESULT Acquire() override;
    HRESULT Unacquire() override;
    HRESULT GetDeviceState(DWORD size, void* data) override;
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT Poll() override;
    // Keyboard and mouse report no objects: the callback is never called and the result is
    // success.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK, void*, DWORD) override { return DI_OK; }
    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override;
    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override;

protected:
    // Protected: a device ends only through Release reaching zero.
    ~Device() override;

    // The base stores a format pointer only when this returns true.
    virtual bool acceptsFormat(const DIDATAFORMAT* format) const = 0;
    // Called only after checkReadable succeeded and with size equal to format_->dwDataSize; it
    // writes exactly size bytes to data.
    virtual HRESULT readState(void* data, DWORD size) = 0;
    // The device's own acquisition check; a failure leaves the device unacquired.
    virtual HRESULT deviceAcquire() { return DI_OK; }
    // Runs after a successful Acquire, once acquired_ is already set.
    virtual void onAcquired() {}
    // Gates DIP ROP_AXISMODE handling in GetProperty and SetProperty; the keyboard keeps false.
    virtual bool hasAxisMode() const { return false; }
    // Acquired and still in the foreground: the state may be read.
    HRESULT checkReadable();

    // Cleared by Unacquire, by checkReadable on a lost foreground, and by Joystick when its
    // controller is detached.
    bool acquired_ = false;
    DWORD axisMode_ = DIPROPAXISMODE_ABS;
    // Points at one of the c_dfDI* constants; null until SetDataFormat succeeds, and Acquire
    // refuses while it is null.
    const DIDATAFORMAT* format_ = nullptr;

private:
    bool lostForeground() const;

    DWORD refs_ = 1;
    DirectInput* parent_;
    // Used when SetCooperativeLevel was never called: background, so lostForeground never applies
    // and window_ stays empty.
    DWORD cooperativeFlags_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    std::shared_ptr<WindowLink> window_;
    // The window's deactivation count at acquisition; a different count later means the window was
    // deactivated in between, even if it is active again now.
    unsigned acquiredDeactivations_ = 0;
};

// A property record is usable when its total size matches the expected record and its header size
// matches DIPROPHEADER; a null header fails.
bool validHeader(const DIPROPHEADER* header, DWORD size)
{
    return header && header->dwSize == size && header->dwHeaderSize == sizeof(DIPROPHEADER);
}

class DirectInput : public IDirectInput8 {
public:
    // Each DirectInput object starts the controller backend on creation and stops it in its
    // destructor.
    DirectInput() { detail::startControllers(); }

    DWORD AddRef() override { return ++refs_; }
    // Devices hold references too, so deletion happens only after the application and every device
    // have released theirs.
    DWORD Release() override
    {
        const DWORD left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8** device, void* outer) override;
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* ref, DWORD flags) override;

private:
    ~DirectInput() override { detail::stopControllers(); }

    DWORD refs_ = 1;
};

Device::Device(DirectInput* parent) : parent_(parent) { parent_->AddRef(); }

Device::~Device() { parent_->Release(); }

DWORD Device::Release()
{
    const DWORD left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// A foreground device with a window counts as lost when the window is inactive now or has been
// deactivated since acquisition; background devices, or ones with no window, never lose it.
bool Device::lostForeground() const
{
    if (!(cooperativeFlags_ & DISCL_FOREGROUND) || !window_) {
        return false;
    }
    return !window_->isActive() || window_->deactivations() != acquiredDeactivations_;
}

// A lost foreground clears acquisition, so the caller sees DIERR_INPUTLOST once and then
// DIERR_NOTACQUIRED until it acquires again.
HRESULT Device::checkReadable()
{
    if (!acquired_) {
        return DIERR_NOTACQUIRED;
    }
    if (lostForeground()) {
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    return DI_OK;
}

// Order matters: format first, then a no-op for a device still held, then the foreground check,
// then the device's own check. A device acquired but lost to the foreground falls through and
// re-acquires, refreshing acquiredDeactivations_.
HRESULT Device::Acquire()
{
    if (!format_) {
        return DIERR_INVALIDPARAM;
    }
    if (acquired_ && !lostForeground()) {
        return DI_NOEFFECT;
    }
    // Cleared before any check that can fail, so a device that lost its foreground stays
    // unacquired when re-acquisition fails.
    acquired_ = false;
    if ((cooperativeFlags_ & DISCL_FOREGROUND) && window_ && !window_->isActive()) {
        return DIERR_OTHERAPPHASPRIO;
    }
    const HRESULT hr = deviceAcquire();
    if (FAILED(hr)) {
        return hr;
    }
    acquired_ = true;
    // Snapshot for lostForeground; 0 when no window is bound, where lostForeground ignores it.
    acquiredDeactivations_ = window_ ? window_->deactivations() : 0;
    // Last, so Mouse takes its baseline only after acquisition succeeded.
    onAcquired();
    return DI_OK;
}

// Keeps the format, cooperative level and properties; only acquisition ends.
HRESULT Device::Unacquire()
{
    if (!acquired_) {
        return DI_NOEFFECT;
    }
    acquired_ = false;
    return DI_OK;
}

// Checks run in order: null buffer, then format and size, then acquisition; a keyboard asked for
// 255 bytes gets DIERR_INVALIDPARAM even while unacquired.
HRESULT Device::GetDeviceState(DWORD size, void* data)
{
    if (!data) {
        return E_POINTER;
    }
    if (!format_ || size != format_->dwDataSize) {
        return DIERR_INVALIDPARAM;
    }
    const HRESULT hr = checkReadable();
    if (FAILED(hr)) {
        return hr;
    }
    return readState(data, size);
}

// The format can change only while unacquired. The pointer is stored, not copied, so it must be
// one of the static c_dfDI* constants, which acceptsFormat checks by address.
HRESULT Device::SetDataFormat(const DIDATAFORMAT* format)
{
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    if (!format || !acceptsFormat(format)) {
        return DIERR_INVALIDPARAM;
    }
    format_ = format;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND window, DWORD flags)
{
    // Exactly one of exclusive or nonexclusive and one of foreground or background must be set:
    // 0x5 (exclusive, foreground) passes, 0x3 fails. Other bits such as DISCL_NOWINKEY are stored
    // unchecked.
    const DWORD exclusivity = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
    const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
    if (exclusivity == 0 || exclusivity == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || ground == 0 ||
        ground == (DISCL_FOREGROUND | DISCL_BACKGROUND)) {
        return DIERR_INVALIDPARAM;
    }
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    // The handle must name a registered window; an unknown one leaves the previous binding and
    // flags unchanged.
    std::shared_ptr<WindowLink> link = detail::findWindow(window);
    if (!link) {
        return E_HANDLE;
    }
    window_ = std::move(link);
    cooperativeFlags_ = flags;
    return DI_OK;
}

HRESULT Device::Poll()
{
    const HRESULT hr = checkReadable();
    return FAILED(hr) ? hr : DI_NOEFFECT;  // keyboard and mouse need no polling
}

// Only DIPROP_AXISMODE on devices with hasAxisMode, addressed to the whole device; the record must
// be a DIPROPDWORD, whose dwData receives the mode.
HRESULT Device::GetProperty(DIPROPID property, DIPROPHEADER* header)
{
    if (property != DIPROP_AXISMODE || !hasAxisMode()) {
        return DIERR_UNSUPPORTED;
    }
    if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE) {
        return DIERR_INVALIDPARAM;
    }
    reinterpret_cast<DIPROPDWORD*>(header)->dwData = axisMode_;
    return DI_OK;
}

// Validation runs before the acquisition check, so a bad mode gives DIERR_INVALIDPARAM even while
// acquired; unlike GetProperty, dwObj must be 0.
HRESULT Device::SetProperty(DIPROPID property, const DIPROPHEADER* header)
{
    if (property != DIPROP_AXISMODE || !hasAxisMode()) {
        return DIERR_UNSUPPORTED;
    }
    if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
        return DIERR_INVALIDPARAM;
    }
    const DWORD mode = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    if (mode != DIPROPAXISMODE_ABS && mode != DIPROPAXISMODE_REL) {
        return DIERR_INVALIDPARAM;
    }
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    axisMode_ = mode;
    return DI_OK;
}

// Rejects a record whose dwSize is wrong, then zeroes it whole so unset fields read 0; the name
// goes into both name fields, cut to fit and terminated by snprintf.
HRESULT fillInstance(DIDEVICEINSTANCE* instance, const GUID& guid, const GUID& product, DWORD type,
                     const char* name)
{
    if (!instance) {
        return E_POINTER;
    }
    if (instance->dwSize != sizeof(DIDEVICEINSTANCE)) {
        return DIERR_INVALIDPARAM;
    }
    std::memset(instance, 0, sizeof(*instance));
    instance->dwSize = sizeof(DIDEVICEINSTANCE);
    instance->guidInstance = guid;
    instance->guidProduct = product;
    instance->dwDevType = type;
    std::snprintf(instance->tszInstanceName, sizeof(instance->tszInstanceName), "%s", name);
    std::snprintf(instance->tszProductName, sizeof(instance->tszProductName), "%s", name);
    return DI_OK;
}

// Same pattern as fillInstance: the caller's dwSize must match, then the record is zeroed and
// refilled, so the force-feedback and revision fields read 0.
HRESULT fillCapabilities(DIDEVCAPS* caps, DWORD flags, DWORD type, DWORD axes, DWORD buttons, DWORD povs)
{
    if (!caps) {
        return E_POINTER;
    }
    if (caps->dwSize != sizeof(DIDEVCAPS)) {
        return DIERR_INVALIDPARAM;
    }
    std::memset(caps, 0, sizeof(*caps));
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = flags;
    caps->dwDevType = type;
    caps->dwAxes = axes;
    caps->dwButtons = buttons;
    caps->dwPOVs = povs;
    return DI_OK;
}

class Keyboard final : public Device {
public:
    using Device::Device;

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        return fillCapabilities(caps, DIDC_ATTACHED, DI8DEVTYPE_KEYBOARD, 0, 128, 0);
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) override
    {
        return fillInstance(instance, GUID_SysKeyboard, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard");
    }

private:
    // Only c_dfDIKeyboard, so readState always runs with size 256.
    bool acceptsFormat(const DIDATAFORMAT* format) const override { return format == &c_dfDIKeyboard; }
    HRESULT readState(void* data, DWORD size) override
    {
        // Copies the first size bytes of the shared key state as they are.
        std::memcpy(data, detail::pointerState().keys, size);
        return DI_OK;
    }
};

class Mouse final : public Device {
public:
    // The mouse starts in relative mode; the other devices start absolute.
    explicit Mouse(DirectInput* parent) : Device(parent) { axisMode_ = DIPROPAXISMODE_REL; }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        // Three axes (X, Y, wheel) and eight buttons, matching DIMOUSESTATE2.
        return fillCapabilities(caps, DIDC_ATTACHED, DI8DEVTYPE_MOUSE, 3, 8, 0);
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) override
    {
        return fillInstance(instance, GUID_SysMouse, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse");
    }

private:
    bool acceptsFormat(const DIDATAFORMAT* format) const override
    {
        return format == &c_dfDIMouse || format == &c_dfDIMouse2;
    }
    bool hasAxisMode() const override { return true; }
    // Movement before the acquisition is not reported.
    void onAcquired() override
    {
        // Baselines are the shared running totals; later reads subtract them.
        const detail::PointerState& pointer = detail::pointerState();
        readX_ = pointer.motionX;
        readY_ = pointer.motionY;
        readZ_ = pointer.wheel;
    }
    // Deltas are running totals minus baselines, so no event between reads is lost: motionX 150 at
    // the baseline and 180 now give lX 30.
    HRESULT readState(void* data, DWORD size) override
    {
        const detail::PointerState& pointer = detail::pointerState();
        DIMOUSESTATE2 state = {};
        // The 64-bit difference is narrowed to LONG.
        state.lX = static_cast<LONG>(pointer.motionX - readX_);
        state.lY = static_cast<LONG>(pointer.motionY - readY_);
        state.lZ = static_cast<LONG>(pointer.wheel - readZ_);
        // All eight buttons are filled; with c_dfDIMouse the copy below passes only the first
        // four.
        for (int i = 0; i < 8; ++i) {
            state.rgbButtons[i] = pointer.buttons[i] ? 0x80 : 0;
        }
        // Relative mode reports the movement since the last read; absolute
        // mode the position accumulated since the acquisition.
        if (axisMode_ == DIPROPAXISMODE_REL) {
            // Re-baselines after the read; in absolute mode the baselines stay at their
            // acquisition values, so lX keeps growing: 30, then 45 after 15 more.
            onAcquired();
        }
        // Copies 16 or 20 bytes, the size of the chosen format.
        std::memcpy(data, &state, size);
        return DI_OK;
    }

    std::int64_t readX_ = 0;
    std::int64_t readY_ = 0;
    std::int64_t readZ_ = 0;
};

// Axis objects of a controller, in DIJOYSTATE order.
struct AxisObject {
    // type is the GUID EnumObjects reports; offset is the byte offset in DIJOYSTATE2, also matched
    // by DIPH_BYOFFSET.
    const GUID* type;
    DWORD offset;
    const char* name;
};
// Controller axis i maps to entry i and only the first axisCount entries are used, so a two-axis
// controller exposes X and Y only. The offsets hold for DIJOYSTATE too, whose leading fields are
// the same.
const AxisObject kAxisObjects[8] = {
    {&GUID_XAxis, offsetof(DIJOYSTATE2, lX), "X Axis"},
    {&GUID_YAxis, offsetof(DIJOYSTATE2, lY), "Y Axis"},
    {&GUID_ZAxis, offsetof(DIJOYSTATE2, lZ), "Z Axis"},
    {&GUID_RxAxis, offsetof(DIJOYSTATE2, lRx), "X Rotation"},
    {&GUID_RyAxis, offsetof(DIJOYSTATE2, lRy), "Y Rotation"},
    {&GUID_RzAxis, offsetof(DIJOYSTATE2, lRz), "Z Rotation"},
    {&GUID_Slider, offsetof(DIJOYSTATE2, rglSlider[0]), "Slider"},
    {&GUID_Slider, offsetof(DIJOYSTATE2, rglSlider[1]), "Slider 2"},
};
// Caps matching DIJOYSTATE2: eight axis slots, 128 button bytes, four POVs.
constexpr int kMaxAxes = 8;
constexpr int kMaxButtons = 128;
constexpr int kMaxPovs = 4;

// Hat bits: 1 up, 2 right, 4 down, 8 left. Diagonals are tested first, so 0x3 gives 4500; angles
// are hundredths of a degree clockwise from up. Up plus down (0x5) matches no diagonal and gives
// 0.
DWORD povFromHat(BYTE bits)
{
    const bool up = bits & 0x1;
    const bool right = bits & 0x2;
    const bool down = bits & 0x4;
    const bool left = bits & 0x8;
    if (up && right) return 4500;
    if (down && right) return 13500;
    if (down && left) return 22500;
    if (up && left) return 31500;
    if (up) return 0;
    if (right) return 9000;
    if (down) return 18000;
    if (left) return 27000;
    return POV_CENTERED;
}

class Joystick final : public Device {
public:
    // Counts are read once and clamped: a controller reporting 12 axes exposes 8, one reporting -1
    // buttons exposes 0. controller_ is declared before the counts, so it is already moved in when
    // they are read.
    Joystick(DirectInput* parent, std::unique_ptr<detail::Controller> controller, const detail::ControllerEntry& entry)
        : Device(parent),
          controller_(std::move(controller)),
          entry_(entry),
          axisCount_(std::clamp(controller_->axisCount(), 0, kMaxAxes)),
          buttonCount_(std::clamp(controller_->buttonCount(), 0, kMaxButtons)),
          povCount_(std::clamp(controller_->hatCount(), 0, kMaxPovs))
    {
        // All eight slots get a range, even for axes the controller lacks.
        for (Range& range : ranges_) {
            range = {0, 65535};  // DirectInput's default axis range
        }
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        // When the backend refuses, caps is left untouched.
        if (controller_->capabilitiesFail()) {
            return DIERR_GENERIC;
        }
        // Always a polled device; attached only while the backend says so.
        const DWORD flags = controller_->attached() ? (DIDC_ATTACHED | DIDC_POLLEDDEVICE) : DIDC_POLLEDDEVICE;
        return fillCapabilities(caps, flags, DI8DEVTYPE_JOYSTICK, axisCount(), buttonCount(), povCount());
    }
    HRESULT GetDeviceInfo(DIDEVICEINSTANCE* instance) override
    {
        return fillInstance(instance, entry_.instance, entry_.product, DI8DEVTYPE_JOYSTICK, entry_.name.c_str());
    }
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* ref, DWORD flags) override;
    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override;
    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override;
    HRESULT Poll() override;

private:
    struct Range {
        LONG min;
        LONG max;
    };

    int axisCount() const { return axisCount_; }
    int buttonCount() const { return buttonCount_; }
    int povCount() const { return povCount_; }
    // The axis a property header names; -1 when none.
    int axisOf(const DIPROPHEADER* header) const;

    // Also refused when the backend refuses data formats, leaving format_ null.
    bool acceptsFormat(const DIDATAFORMAT* format) const override
    {
        return (format == &c_dfDIJoystick || format == &c_dfDIJoystick2) && !controller_->refusesDataFormat();
    }
    bool hasAxisMode() const override { return true; }
    // Acquire fails with DIERR_UNPLUGGED on a detached controller.
    HRESULT deviceAcquire() override { return controller_->attached() ? DI_OK : DIERR_UNPLUGGED; }
    HRESULT readState(void* data, DWORD size) override;
    LONG scaledAxis(int axis) const;

    std::unique_ptr<detail::Controller> controller_;
    detail::ControllerEntry entry_;
    // An open device keeps its objects; asking the backend again on every
    // loop step of every poll costs a lock per step.
    const int axisCount_;
    const int buttonCount_;
    const int povCount_;
    // Output range per axis slot, indexed by axis numbers below axisCount_.
    Range ranges_[kMaxAxes];
    // Updated on every read in both modes; before any read it is 0, so the first relative read
    // reports the whole scaled value.
    LONG lastAxis_[kMaxAxes] = {};  // relative mode reports changes
};

// Reports axes, then buttons, then POVs; a callback returning DIENUM_STOP ends the walk at once,
// still with DI_OK.
HRESULT Joystick::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* ref, DWORD flags)
{
    if (!callback) {
        return DIERR_INVALIDPARAM;
    }
    // DIDFT_ALL (0) selects every kind; other flags select a kind when they share a bit with it,
    // so DIDFT_AXIS (3) selects the axes, reported as absolute, while DIDFT_RELAXIS (1) selects
    // none.
    auto wanted = [flags](DWORD type) { return flags == DIDFT_ALL || (flags & type) != 0; };
    auto report = [&](const GUID& guid, DWORD offset, DWORD type, const char* name) {
        DIDEVICEOBJECTINSTANCE object = {};
        object.dwSize = sizeof(object);
        object.guidType = guid;
        object.dwOfs = offset;
        object.dwType = type;
        std::snprintf(object.tszName, sizeof(object.tszName), "%s", name);
        return callback(&object, ref) != DIENUM_STOP;
    };
    if (wanted(DIDFT_ABSAXIS)) {
        for (int i = 0; i < axisCount(); ++i) {
            const AxisObject& axis = kAxisObjects[i];
            // DIDFT_MAKEINSTANCE puts the index in bits 8 to 23, which axisOf reads back for
            // DIPH_BYID.
            if (!report(*axis.type, axis.offset, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i), axis.name)) {
                return DI_OK;
            }
        }
    }
    if (wanted(DIDFT_PSHBUTTON)) {
        for (int i = 0; i < buttonCount(); ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Button %d", i);
            // Buttons are one byte each, so button i sits i bytes into rgbButtons.
            if (!report(GUID_Button, offsetof(DIJOYSTATE2, rgbButtons) + i, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i),
                        name)) {
                return DI_OK;
            }
        }
    }
    if (wanted(DIDFT_POV)) {
        for (int i = 0; i < povCount(); ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "Hat Switch %d", i);
            // POV values are DWORDs, four bytes apart.
            if (!report(GUID_POV, offsetof(DIJOYSTATE2, rgdwPOV) + 4 * i, DIDFT_POV | DIDFT_MAKEINSTANCE(i), name)) {
                return DI_OK;
            }
        }
    }
    return DI_OK;
}

// BYID matches any axis type bits with instance i: dwObj 0x102 (DIDFT_ABSAXIS with instance 1)
// names Y. BYOFFSET matches the table offset: 8, the offset of lZ, names Z. Axes past axisCount
// and DIPH_DEVICE never match.
int Joystick::axisOf(const DIPROPHEADER* header) const
{
    for (int i = 0; i < axisCount(); ++i) {
        if (header->dwHow == DIPH_BYID && (header->dwObj & DIDFT_AXIS) != 0 &&
            DIDFT_GETINSTANCE(header->dwObj) == static_cast<DWORD>(i)) {
            return i;
        }
        if (header->dwHow == DIPH_BYOFFSET && header->dwObj == kAxisObjects[i].offset) {
            return i;
        }
    }
    return -1;
}

// Ranges are per axis, so a DIPH_DEVICE request is refused; other properties go to the base's
// axis-mode handling.
HRESULT Joystick::GetProperty(DIPROPID property, DIPROPHEADER* header)
{
    if (property != DIPROP_RANGE) {
        return Device::GetProperty(property, header);
    }
    if (!validHeader(header, sizeof(DIPROPRANGE)) || header->dwHow == DIPH_DEVICE) {
        return DIERR_INVALIDPARAM;
    }
    const int axis = axisOf(header);
    if (axis < 0) {
        return DIERR_OBJECTNOTFOUND;
    }
    DIPROPRANGE* range = reinterpret_cast<DIPROPRANGE*>(header);
    range->lMin = ranges_[axis].min;
    range->lMax = ranges_[axis].max;
    return DI_OK;
}

// Order: record size, then min below max, then acquisition. DIPH_DEVICE sets every present axis;
// any other addressing sets the one axis axisOf finds.
HRESULT Joystick::SetProperty(DIPROPID property, const DIPROPHEADER* header)
{
    if (property != DIPROP_RANGE) {
        return Device::SetProperty(property, header);
    }
    if (!validHeader(header, sizeof(DIPROPRANGE))) {
        return DIERR_INVALIDPARAM;
    }
    const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
    if (range->lMin >= range->lMax) {
        return DIERR_INVALIDPARAM;
    }
    if (acquired_) {
        return DIERR_ACQUIRED;
    }
    if (header->dwHow == DIPH_DEVICE) {
        if (header->dwObj != 0) {
            return DIERR_INVALIDPARAM;
        }
        // All axes are checked before any is written, so a refusal changes no range.
        for (int i = 0; i < axisCount(); ++i) {
            if (controller_->refusesRange(i)) {
                return DIERR_UNSUPPORTED;
            }
        }
        for (int i = 0; i < axisCount(); ++i) {
            ranges_[i] = {range->lMin, range->lMax};
        }
        return DI_OK;
    }
    const int axis = axisOf(header);
    if (axis < 0) {
        return DIERR_OBJECTNOTFOUND;
    }
    if (controller_->refusesRange(axis)) {
        return DIERR_UNSUPPORTED;
    }
    ranges_[axis] = {range->lMin, range->lMax};
    return DI_OK;
}

// After the readability check, a detached controller loses acquisition like a lost foreground;
// only then is the shared controller registry refreshed.
HRESULT Joystick::Poll()
{
    const HRESULT hr = checkReadable();
    if (FAILED(hr)) {
        return hr;
    }
    if (!controller_->attached()) {
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    detail::controllers().refresh();
    return DI_OK;
}

LONG Joystick::scaledAxis(int axis) const
{
    // -32768..32767 onto min..max, rounded to nearest.
    const std::int64_t raw = std::clamp(controller_->axis(axis), -32768, 32767) + 32768;
    const std::int64_t span = static_cast<std::int64_t>(ranges_[axis].max) - ranges_[axis].min;
    // With range -1000..1000 and centred input (raw 32768): -1000 + (2*32768*2000 + 65535) /
    // 131070 = -1000 + 1000 = 0; raw 65535 gives -1000 + 2000 = 1000. With the default 0..65535,
    // raw passes through unchanged.
    return static_cast<LONG>(ranges_[axis].min + (2 * raw * span + 65535) / (2 * 65535));
}

// Builds a full DIJOYSTATE2, fills only present objects, then copies the first size bytes (80 or
// 272).
HRESULT Joystick::readState(void* data, DWORD size)
{
    if (!controller_->attached()) {
        // Unplugged since the poll: DirectInput reports a lost device.
        acquired_ = false;
        return DIERR_INPUTLOST;
    }
    DIJOYSTATE2 state = {};
    // Slot i here is axis i, in the same order as kAxisObjects.
    LONG* axes[kMaxAxes] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz,
                           &state.rglSlider[0], &state.rglSlider[1]};
    for (int i = 0; i < axisCount(); ++i) {
        const LONG value = scaledAxis(i);
        *axes[i] = axisMode_ == DIPROPAXISMODE_REL ? value - lastAxis_[i] : value;
        lastAxis_[i] = value;
    }
    // Absent hats read centred rather than 0, which would mean up.
    for (DWORD& pov : state.rgdwPOV) {
        pov = POV_CENTERED;
    }
    for (int i = 0; i < povCount(); ++i) {
        state.rgdwPOV[i] = povFromHat(controller_->hat(i));
    }
    for (int i = 0; i < buttonCount(); ++i) {
        // Buttons past buttonCount stay 0 from the zeroed state.
        state.rgbButtons[i] = controller_->button(i) ? 0x80 : 0;
    }
    std::memcpy(data, &state, size);
    return DI_OK;
}

// Keyboard and mouse are matched first; otherwise the GUID must be a listed controller's instance
// GUID that the backend can open. The new device carries one reference for the caller and takes
// one on this object.
HRESULT DirectInput::CreateDevice(REFGUID guid, IDirectInputDevice8** device, void* outer)
{
    if (!device) {
        return E_POINTER;
    }
    *device = nullptr;
    // Aggregation is refused; *device was nulled just before, so every failure leaves it null.
    if (outer) {
        return DIERR_NOINTERFACE;
    }
    if (guid == GUID_SysKeyboard) {
        *device = new Keyboard(this);
        return DI_OK;
    }
    if (guid == GUID_SysMouse) {
        *device = new Mouse(this);
        return DI_OK;
    }
    // Only the first listed entry with this instance GUID is tried.
    for (const detail::ControllerEntry& entry : detail::controllers().list()) {
        if (entry.instance != guid) {
            continue;
        }
        std::unique_ptr<detail::Controller> controller = detail::controllers().open(guid);
        if (!controller) {
            return DIERR_DEVICENOTREG;
        }
        *device = new Joystick(this, std::move(controller), entry);
        return DI_OK;
    }
    return DIERR_DEVICENOTREG;
}

// A devType above DI8DEVCLASS_GAMECTRL is refused; DI8DEVCLASS_DEVICE (1) passes but reports
// nothing.
HRESULT DirectInput::EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* ref, DWORD /*flags*/)
{
    // Every device here is attached, so DIEDFL_ATTACHEDONLY changes nothing.
    if (!callback || devType > DI8DEVCLASS_GAMECTRL) {
        return DIERR_INVALIDPARAM;
    }
    // The fillInstance result is ignored; it succeeds because dwSize is set right before.
    auto report = [&](const GUID& guid, const GUID& product, DWORD type, const char* name) {
        DIDEVICEINSTANCE instance = {};
        instance.dwSize = sizeof(instance);
        fillInstance(&instance, guid, product, type, name);
        return callback(&instance, ref) != DIENUM_STOP;
    };
    // Reports the keyboard, then the mouse, then each listed controller; DIENUM_STOP ends the walk
    // with DI_OK.
    const bool all = devType == DI8DEVCLASS_ALL;
    if ((all || devType == DI8DEVCLASS_KEYBOARD) &&
        !report(GUID_SysKeyboard, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard")) {
        return DI_OK;
    }
    if ((all || devType == DI8DEVCLASS_POINTER) && !report(GUID_SysMouse, GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse")) {
        return DI_OK;
    }
    if (all || devType == DI8DEVCLASS_GAMECTRL) {
        for (const detail::ControllerEntry& entry : detail::controllers().list()) {
            if (!report(entry.instance, entry.product, DI8DEVTYPE_JOYSTICK, entry.name.c_str())) {
                return DI_OK;
            }
        }
    }
    return DI_OK;
}

}  // namespace

// Checks in order: out pointer, aggregation, exact version 0x0800 (lower is old, higher is beta),
// interface. The A and W interface ids give the same object, and creationFails lets the backend
// force DIERR_GENERIC.
HRESULT DirectInput8Create(HINSTANCE /*instance*/, DWORD version, REFIID iid, void** out, void* outer)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        return DIERR_NOINTERFACE;
    }
    if (version < DIRECTINPUT_VERSION) {
        return DIERR_OLDDIRECTINPUTVERSION;
    }
    if (version > DIRECTINPUT_VERSION) {
        return DIERR_BETADIRECTINPUTVERSION;
    }
    if (iid != IID_IDirectInput8A && iid != IID_IDirectInput8W) {
        return DIERR_NOINTERFACE;
    }
    if (detail::creationFails()) {
        return DIERR_GENERIC;
    }
    *out = static_cast<IDirectInput8*>(new DirectInput());
    // The caller owns the single starting reference and drops it with Release.
    return DI_OK;
}

}  // namespace dinput
