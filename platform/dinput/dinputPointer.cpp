// Keyboard and mouse state as fed by the bound windows, and the windows that
// need no Qt (tests).
#include "dinput.h"
#include "dinputFake.h"
#include "dinputInternal.h"

#include <cstring>
#include <map>

namespace dinput {

namespace detail {

// One state shared by all windows and devices. The feed* functions write it, and devices read it.
PointerState& pointerState()
{
    static PointerState state;
    return state;
}

namespace {

class FakeWindow final : public WindowLink {
public:
    FakeWindow(LONG width, LONG height) : width_(width), height_(height) {}

    bool isActive() const override { return active_; }
    unsigned deactivations() const override { return deactivations_; }
    // Always succeeds with the last cursor set, starting at 0,0, even when that lies outside the
    // client size.
    bool cursorClientPos(LONG* x, LONG* y, LONG* width, LONG* height) const override
    {
        *x = cursorX_;
        *y = cursorY_;
        *width = width_;
        *height = height_;
        return true;
    }

    void setActive(bool active)
    {
        // Only a change from active to inactive counts, so calling setActive(false) twice
        // increments deactivations once.
        if (active_ && !active) {
            ++deactivations_;
        }
        active_ = active;
    }
    void setCursor(LONG x, LONG y)
    {
        cursorX_ = x;
        cursorY_ = y;
    }

private:
    LONG width_;
    LONG height_;
    LONG cursorX_ = 0;
    LONG cursorY_ = 0;
    bool active_ = true;
    unsigned deactivations_ = 0;
};

// Fake handles live far above the ids any window system hands out.
constexpr HWND kFirstFakeHandle = HWND(0x7FFF0000'00000000ULL);

// Holds shared_ptrs, so a device bound to a window keeps it alive after removeWindow erases it.
std::map<HWND, std::shared_ptr<FakeWindow>>& fakeWindows()
{
    static std::map<HWND, std::shared_ptr<FakeWindow>> windows;
    return windows;
}

HWND& nextFakeHandle()
{
    // Incremented by each addWindow and never rewound, so handles are not reused, even after
    // clearFakeWindows.
    static HWND next = kFirstFakeHandle;
    return next;
}

FakeWindow* fakeWindow(HWND window)
{
    const auto found = fakeWindows().find(window);
    return found == fakeWindows().end() ? nullptr : found->second.get();
}

}  // namespace

std::shared_ptr<WindowLink> findFakeWindow(HWND window)
{
    const auto found = fakeWindows().find(window);
    return found == fakeWindows().end() ? nullptr : found->second;
}

std::shared_ptr<WindowLink> findWindow(HWND window)
{
    // Handle 0 never names a window.
    if (window == 0) {
        return nullptr;
    }
    // Fake windows are checked before Qt windows.
    if (std::shared_ptr<WindowLink> fake = findFakeWindow(window)) {
        return fake;
    }
    return findQtWindow(window);
}

void clearFakeWindows() { fakeWindows().clear(); }

}  // namespace detail

void feedKey(BYTE dik, bool down)
{
    if (dik != 0) {
        // DIK 0 is what the key maps answer for unknown keys, so it is dropped. A key that is down
        // reads 0x80, and one that is up reads 0.
        detail::pointerState().keys[dik] = down ? 0x80 : 0;
    }
}

void feedMouseButton(int button, bool down)
{
    // Only buttons 0 through 7 fit in PointerState::buttons.
    if (button >= 0 && button < 8) {
        detail::pointerState().buttons[button] = down ? 1 : 0;
    }
}

void feedMouseMotion(LONG dx, LONG dy)
{
    // Motion and the wheel are only added to here, never reset.
    detail::pointerState().motionX += dx;
    detail::pointerState().motionY += dy;
}

void feedMouseWheel(LONG delta) { detail::pointerState().wheel += delta; }

void releaseAllKeysAndButtons()
{
    detail::PointerState& pointer = detail::pointerState();
    std::memset(pointer.keys, 0, sizeof(pointer.keys));
    std::memset(pointer.buttons, 0, sizeof(pointer.buttons));
}

bool getCursorClientPos(HWND window, LONG* x, LONG* y, LONG* clientWidth, LONG* clientHeight)
{
    const std::shared_ptr<detail::WindowLink> link = detail::findWindow(window);
    // A null out-parameter fails the call before the window is asked.
    if (!link || !x || !y || !clientWidth || !clientHeight) {
        return false;
    }
    return link->cursorClientPos(x, y, clientWidth, clientHeight);
}

namespace fake {

HWND addWindow(LONG clientWidth, LONG clientHeight)
{
    const HWND handle = detail::nextFakeHandle()++;
    detail::fakeWindows()[handle] = std::make_shared<detail::FakeWindow>(clientWidth, clientHeight);
    return handle;
}

void removeWindow(HWND window)
{
    // Devices still bound to it see a window that is gone for good.
    if (detail::FakeWindow* fake = detail::fakeWindow(window)) {
        // Deactivating before erasing increments deactivations, so devices still bound to the
        // window see their input as lost.
        fake->setActive(false);
    }
    detail::fakeWindows().erase(window);
}

void setWindowActive(HWND window, bool active)
{
    if (detail::FakeWindow* fake = detail::fakeWindow(window)) {
        if (!active) {
            // Keys and buttons are global, so deactivating any fake window releases all of them.
            releaseAllKeysAndButtons();  // as a real window losing the focus
        }
        fake->setActive(active);
    }
}

void setCursorPos(HWND window, LONG x, LONG y)
{
    if (detail::FakeWindow* fake = detail::fakeWindow(window)) {
        fake->setCursor(x, y);
    }
}

}  // namespace fake
}  // namespace dinput
