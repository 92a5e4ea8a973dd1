// Pieces shared by the sources of the DirectInput layer.
#pragma once

#include "dinput.h"

#include <memory>
#include <string>
#include <vector>

namespace dinput::detail {

// Keys and mouse as the bound windows report them.
struct PointerState {
    BYTE keys[256] = {};
    BYTE buttons[8] = {};
    std::int64_t motionX = 0;  // accumulated movement since start
    std::int64_t motionY = 0;
    std::int64_t wheel = 0;
};
PointerState& pointerState();

// A window a device is bound to.
class WindowLink {
public:
    virtual ~WindowLink() = default;
    virtual bool isActive() const = 0;
    // Grows every time the window loses activation: a device acquired before
    // that has lost its input.
    virtual unsigned deactivations() const = 0;
    virtual bool cursorClientPos(LONG* x, LONG* y, LONG* width, LONG* height) const = 0;
};
// The fake or Qt window behind a handle; null when there is none.
std::shared_ptr<WindowLink> findWindow(HWND window);
std::shared_ptr<WindowLink> findFakeWindow(HWND window);
std::shared_ptr<WindowLink> findQtWindow(HWND window);
void clearFakeWindows();

// Controllers.
struct ControllerEntry {
    GUID instance;
    GUID product;
    std::string name;
};

class Controller {
public:
    virtual ~Controller() = default;
    virtual bool attached() const = 0;
    virtual int axisCount() const = 0;
    virtual int buttonCount() const = 0;
    virtual int hatCount() const = 0;
    virtual int axis(int index) const = 0;  // -32768..32767
    virtual bool button(int index) const = 0;
    virtual BYTE hat(int index) const = 0;  // fake::HAT_* bits
    virtual bool capabilitiesFail() const { return false; }
    virtual bool refusesRange(int /*axis*/) const { return false; }
    virtual bool refusesDataFormat() const { return false; }
};

class ControllerBackend {
public:
    virtual ~ControllerBackend() = default;
    virtual void refresh() = 0;  // reads the latest device states
    virtual std::vector<ControllerEntry> list() = 0;
    virtual std::unique_ptr<Controller> open(const GUID& instance) = 0;
};

// The backend in use (SDL or the fakes); started with the first DirectInput
// object and ended with the last.
ControllerBackend& controllers();
void startControllers();
void stopControllers();
bool creationFails();

}  // namespace dinput::detail
