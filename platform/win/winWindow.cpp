/*
 * Answers client-rectangle queries from a one-window cache guarded by a mutex. The default X
 * display is opened on first use, and the server is asked again only when the window changes or
 * the cached answer is older than kRefresh.
 */
#include "winWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <mutex>

namespace win {

namespace {

constexpr auto kRefresh = std::chrono::milliseconds(100);

struct Cache {
    std::mutex mutex;
    Display* display = nullptr;
    bool opened = false;
    HWND window = 0;
    RECT rect = {};
    BOOL found = FALSE;
    std::chrono::steady_clock::time_point asked;
};

Cache& cache()
{
    static Cache c;
    return c;
}

// The window's size from the server; errors of a vanished window are not fatal.
BOOL askServer(Display* display, HWND window, RECT* rect)
{
    // A captureless lambda converts to the handler type; returning 0 ignores errors such as a bad
    // window id during the query.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes = {};
    const Status ok = XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
    XSetErrorHandler(previous);
    if (!ok) return FALSE;
    *rect = {0, 0, attributes.width, attributes.height};
    return TRUE;
}

}  // namespace

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!window || !rect) return FALSE;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (!c.opened) {
        // Set before opening, so a display that fails to open is not tried again.
        c.opened = true;
        c.display = XOpenDisplay(nullptr);
    }
    if (!c.display) return FALSE;
    const auto now = std::chrono::steady_clock::now();
    // One entry only: asking for two windows in turn goes to the server every call, and a failed
    // answer is also kept for 100 ms.
    if (c.window != window || now - c.asked >= kRefresh) {
        c.window = window;
        c.asked = now;
        c.found = askServer(c.display, window, &c.rect);
    }
    if (c.found) *rect = c.rect;
    return c.found;
}

}  // namespace win
