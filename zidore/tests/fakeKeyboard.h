// A key pressed on the X server (as a keyboard does) while the game window
// has the focus.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qetest {

class FakeKeyboard {
public:
    FakeKeyboard() : display_(XOpenDisplay(nullptr)) {}
    ~FakeKeyboard()
    {
        if (display_) XCloseDisplay(display_);
    }
    FakeKeyboard(const FakeKeyboard&) = delete;
    FakeKeyboard& operator=(const FakeKeyboard&) = delete;

    bool usable()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    void press(KeySym key) { send(key, True); }
    void release(KeySym key) { send(key, False); }

private:
    void send(KeySym key, Bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down, CurrentTime);
        XFlush(display_);
    }
    Display* display_;
};

}  // namespace qetest
