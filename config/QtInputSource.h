// Keyboard input from the application's own key events, for platforms without
// a DirectInput layer: key states by DirectInput key code, while the program's
// window is active. No mouse and no controller.
#pragma once

#include "qe/qeInput.h"

#include <QObject>

class QKeyEvent;

class QtInputSource : public QObject, public qe::InputDeviceSource {
public:
    QtInputSource();
    ~QtInputSource() override;

    bool open(QWidget* window) override;
    void close() override;
    bool controllerFound() const override { return false; }
    bool hasKeyboard() const override { return opened_; }
    bool hasMouse() const override { return false; }
    bool hasController() const override { return false; }
    qe::ReadResult readKeyboard(qe::KeyboardState& keys) override;
    qe::ReadResult readMouse(qe::MouseState& mouse) override;
    qe::ReadResult readController(qe::JoyState& joy) override;

    // DirectInput key code of a key event; 0 when it has none.
    static int keyCodeOf(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool opened_ = false;
    qe::KeyboardState keys_{};
};
