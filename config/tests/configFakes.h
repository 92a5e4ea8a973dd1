// Fake platform sources for the dialog tests: a display with a given mode list
// and pixel-shader version, and input devices whose states the test sets.
#pragma once

#include "QeConfigDlg.h"
#include "cfgInput.h"
#include "cfgRenderDevice.h"

#include <memory>
#include <vector>

namespace tolvik::test {

// Plain settings that each FakeDisplaySource copies. The defaults describe a display where
// Direct3D and the device are both created, the pixel-shader major version is 3 and the mode list
// is empty.
struct FakeDisplay {
    bool direct3D = true;
    bool device = true;
    unsigned pixelShaderMajor = 3;
    std::vector<qe::DisplayMode> modes;
    bool displayMode = true;  // false: the current display mode cannot be read
};

// Answers every display query from its own copy of FakeDisplay. A test that changes its
// FakeDisplay after the source is made does not affect that source.
class FakeDisplaySource : public qe::DisplaySource {
public:
    explicit FakeDisplaySource(FakeDisplay display) : display_(std::move(display)) {}
    bool createDirect3D() override { return display_.direct3D; }
    qe::DeviceResult createDevice(QWidget*, bool) override
    {
        // The display-mode check comes before the device check, so displayMode false gives
        // NoDisplayMode even when device is true.
        if (!display_.displayMode) return qe::DeviceResult::NoDisplayMode;
        return display_.device ? qe::DeviceResult::Created : qe::DeviceResult::Failed;
    }
    // Places the major version in bits 8 to 15 under a fixed high half, with a zero low byte. For
    // example, major 3 gives 0xFFFF0300.
    unsigned pixelShaderVersion() const override { return 0xFFFF0000u | (display_.pixelShaderMajor << 8); }
    std::vector<qe::DisplayMode> adapterModes() const override { return display_.modes; }
    void release() override {}

private:
    FakeDisplay display_;
};

inline ConfigPlatform fakePlatform(const FakeDisplay& display)
{
    ConfigPlatform platform;
    // The lambda captures the display by value. Each call of makeDisplaySource therefore builds a
    // fresh source from the same settings, unaffected by later changes to the caller's object.
    platform.makeDisplaySource = [display] { return std::make_unique<FakeDisplaySource>(display); };
    return platform;
}

// Device states that the test changes between polls.
struct FakeDevices {
    bool created = true;
    bool keyboard = true;
    bool controller = true;
    bool controllerFound = true;
    bool keyboardFails = false;
    qe::KeyboardState keys{};
    qe::JoyState joy{};

    // The first hat starts at all ones, the same value the tests restore when they release the
    // hat.
    FakeDevices() { joy.rgdwPOV[0] = 0xFFFFFFFFu; }
    // Key states are 0x80 for down and 0 for up. code indexes keys directly, so it must be a valid
    // index.
    void press(int code) { keys[code] = 0x80; }
    void release(int code) { keys[code] = 0; }
};

// Shares FakeDevices with the test, so each read returns whatever the test set last. Keyboard
// reads copy the whole state unless keyboardFails is set. The mouse is never reported, and mouse
// reads fail.
class FakeInputSource : public qe::InputDeviceSource {
public:
    explicit FakeInputSource(std::shared_ptr<FakeDevices> devices) : devices_(std::move(devices)) {}
    bool open(QWidget*) override { return devices_->created; }
    void close() override {}
    bool controllerFound() const override { return devices_->controllerFound; }
    bool hasKeyboard() const override { return devices_->keyboard; }
    bool hasMouse() const override { return false; }
    bool hasController() const override { return devices_->controller; }
    qe::ReadResult readKeyboard(qe::KeyboardState& keys) override
    {
        if (devices_->keyboardFails) {
            return qe::ReadResult::Failed;
        }
        keys = devices_->keys;
        return qe::ReadResult::Ok;
    }
    qe::ReadResult readMouse(qe::MouseState&) override { return qe::ReadResult::Failed; }
    qe::ReadResult readController(qe::JoyState& joy) override
    {
        joy = devices_->joy;
        return qe::ReadResult::Ok;
    }

private:
    std::shared_ptr<FakeDevices> devices_;
};

// Installs fake devices for the lifetime of a test.
class InstalledDevices {
public:
    // The source is installed here and removed in the destructor. devices stays shared, so the
    // test can keep changing states after installation.
    InstalledDevices() : devices(std::make_shared<FakeDevices>())
    {
        qe::setInputDeviceSource(std::make_unique<FakeInputSource>(devices));
    }
    ~InstalledDevices() { qe::setInputDeviceSource(nullptr); }
    std::shared_ptr<FakeDevices> devices;
};

// Modes as a display adapter lists them: several refresh rates, any order.
inline std::vector<qe::DisplayMode> sampleAdapterModes()
{
    return {
        {1920, 1080, 60}, {1920, 1080, 75}, {800, 600, 60},  {1280, 720, 60},  {1920, 1200, 60},
        {1280, 800, 60},  {1366, 768, 60},  {1600, 900, 60}, {1440, 900, 60},  {640, 480, 60},
        {1280, 720, 50},  {2560, 1600, 60}, {1280, 1024, 60},
    };
}

}  // namespace tolvik::test
