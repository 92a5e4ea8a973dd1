/*
 * Keeps a keyboard state array from Qt key events for code that reads input through
 * qe::InputSource. open installs an application-wide event filter, so key presses for any widget
 * update keys_ without being consumed. Each event is turned into a code, first from the native
 * scan code by way of evdev numbers, otherwise from the Qt key. readKeyboard copies the array
 * while open. The mouse and controller reads always report failure.
 */
#include "QtInputSource.h"

#include <QApplication>
#include <QKeyEvent>

#include <unordered_map>

namespace {

// X11 key codes are evdev codes + 8. Below 89 evdev codes equal the
// DirectInput codes; the extended keys are mapped one by one.
constexpr int kX11Offset = 8;
constexpr int kFirstExtendedEvdevCode = 89;

// Zero means no code; callers skip such keys.
int directInputCodeOfEvdev(int evdev)
{
    // Codes 1 to 88 pass through unchanged, e.g. evdev 30 gives 30.
    if (evdev > 0 && evdev < kFirstExtendedEvdevCode) {
        return evdev;
    }
    static const std::unordered_map<int, int> extended = {
        {89, 0x73},  {92, 0x79},  {93, 0x70},  {94, 0x7B},  {96, 0x9C},  {97, 0x9D},
        {98, 0xB5},  {99, 0xB7},  {100, 0xB8}, {102, 0xC7}, {103, 0xC8}, {104, 0xC9},
        {105, 0xCB}, {106, 0xCD}, {107, 0xCF}, {108, 0xD0}, {109, 0xD1}, {110, 0xD2},
        {111, 0xD3}, {113, 0xA0}, {114, 0xAE}, {115, 0xB0}, {116, 0xDE}, {117, 0x8D},
        {119, 0xC5}, {121, 0xB3}, {124, 0x7D}, {125, 0xDB}, {126, 0xDC}, {127, 0xDD},
        {142, 0xDF}, {143, 0xE3}, {163, 0x99}, {164, 0xA2}, {165, 0x90}, {166, 0xA4},
        {183, 0x64}, {184, 0x65}, {185, 0x66},
    };
    const auto found = extended.find(evdev);
    return found == extended.end() ? 0 : found->second;
}

// Without native scan codes (virtual platforms) the common keys by Qt key.
int directInputCodeOfQtKey(int key, bool keypad)
{
    static const std::unordered_map<int, int> keys = {
        {Qt::Key_Escape, 0x01}, {Qt::Key_1, 0x02}, {Qt::Key_2, 0x03}, {Qt::Key_3, 0x04},
        {Qt::Key_4, 0x05}, {Qt::Key_5, 0x06}, {Qt::Key_6, 0x07}, {Qt::Key_7, 0x08},
        {Qt::Key_8, 0x09}, {Qt::Key_9, 0x0A}, {Qt::Key_0, 0x0B}, {Qt::Key_Minus, 0x0C},
        {Qt::Key_Equal, 0x0D}, {Qt::Key_Backspace, 0x0E}, {Qt::Key_Tab, 0x0F}, {Qt::Key_Q, 0x10},
        {Qt::Key_W, 0x11}, {Qt::Key_E, 0x12}, {Qt::Key_R, 0x13}, {Qt::Key_T, 0x14},
        {Qt::Key_Y, 0x15}, {Qt::Key_U, 0x16}, {Qt::Key_I, 0x17}, {Qt::Key_O, 0x18},
        {Qt::Key_P, 0x19}, {Qt::Key_BracketLeft, 0x1A}, {Qt::Key_BracketRight, 0x1B},
        {Qt::Key_Return, 0x1C}, {Qt::Key_Control, 0x1D}, {Qt::Key_A, 0x1E}, {Qt::Key_S, 0x1F},
        {Qt::Key_D, 0x20}, {Qt::Key_F, 0x21}, {Qt::Key_G, 0x22}, {Qt::Key_H, 0x23},
        {Qt::Key_J, 0x24}, {Qt::Key_K, 0x25}, {Qt::Key_L, 0x26}, {Qt::Key_Semicolon, 0x27},
        {Qt::Key_Apostrophe, 0x28}, {Qt::Key_QuoteLeft, 0x29}, {Qt::Key_Shift, 0x2A},
        {Qt::Key_Backslash, 0x2B}, {Qt::Key_Z, 0x2C}, {Qt::Key_X, 0x2D}, {Qt::Key_C, 0x2E},
        {Qt::Key_V, 0x2F}, {Qt::Key_B, 0x30}, {Qt::Key_N, 0x31}, {Qt::Key_M, 0x32},
        {Qt::Key_Comma, 0x33}, {Qt::Key_Period, 0x34}, {Qt::Key_Slash, 0x35},
        {Qt::Key_Alt, 0x38}, {Qt::Key_Space, 0x39}, {Qt::Key_CapsLock, 0x3A},
        {Qt::Key_F1, 0x3B}, {Qt::Key_F2, 0x3C}, {Qt::Key_F3, 0x3D}, {Qt::Key_F4, 0x3E},
        {Qt::Key_F5, 0x3F}, {Qt::Key_F6, 0x40}, {Qt::Key_F7, 0x41}, {Qt::Key_F8, 0x42},
        {Qt::Key_F9, 0x43}, {Qt::Key_F10, 0x44}, {Qt::Key_F11, 0x57}, {Qt::Key_F12, 0x58},
        {Qt::Key_Home, 0xC7}, {Qt::Key_Up, 0xC8}, {Qt::Key_PageUp, 0xC9}, {Qt::Key_Left, 0xCB},
        {Qt::Key_Right, 0xCD}, {Qt::Key_End, 0xCF}, {Qt::Key_Down, 0xD0}, {Qt::Key_PageDown, 0xD1},
        {Qt::Key_Insert, 0xD2}, {Qt::Key_Delete, 0xD3},
    };
    // Keypad Enter and main Enter share Qt::Key_Enter, so the keypad modifier tells them apart.
    if (keypad && key == Qt::Key_Enter) {
        return 0x9C;
    }
    if (key == Qt::Key_Enter) {
        return 0x1C;
    }
    const auto found = keys.find(key);
    return found == keys.end() ? 0 : found->second;
}

}  // namespace

QtInputSource::QtInputSource() = default;

QtInputSource::~QtInputSource()
{
    close();
}

int QtInputSource::keyCodeOf(const QKeyEvent& event)
{
    const int native = static_cast<int>(event.nativeScanCode());
    // A scan code of 8 or less, including 0 when the platform gives none, goes straight to the Qt
    // key table; so does an evdev code with no entry.
    if (native > kX11Offset) {
        const int code = directInputCodeOfEvdev(native - kX11Offset);
        if (code != 0) {
            return code;
        }
    }
    return directInputCodeOfQtKey(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0);
}

bool QtInputSource::open(QWidget*)
{
    if (!qApp) {
        return false;
    }
    // State is cleared so keys held before opening do not count as pressed.
    keys_.fill(0);
    qApp->installEventFilter(this);
    opened_ = true;
    return true;
}

void QtInputSource::close()
{
    // Safe to call more than once: the filter is removed only while open, and the destructor calls
    // this too.
    if (opened_ && qApp) {
        qApp->removeEventFilter(this);
    }
    opened_ = false;
    keys_.fill(0);
}

bool QtInputSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int code = keyCodeOf(*key);
        // Auto-repeats are ignored, so a held key is set once at its press and cleared at its
        // release.
        if (code != 0 && !key->isAutoRepeat()) {
            // Pressed keys are stored as 0x80 and released ones as 0.
            keys_[code] = event->type() == QEvent::KeyPress ? 0x80 : 0;
        }
        break;
    }
    case QEvent::ApplicationDeactivate:
        keys_.fill(0);  // keys are seen only while the program is in front
        break;
    default:
        break;
    }
    // The base result is returned, so the event is still delivered to its widget.
    return QObject::eventFilter(watched, event);
}

qe::ReadResult QtInputSource::readKeyboard(qe::KeyboardState& keys)
{
    if (!opened_) {
        return qe::ReadResult::Failed;
    }
    // The whole array is copied; it is not cleared between reads.
    keys = keys_;
    return qe::ReadResult::Ok;
}

qe::ReadResult QtInputSource::readMouse(qe::MouseState&)
{
    return qe::ReadResult::Failed;
}

qe::ReadResult QtInputSource::readController(qe::JoyState&)
{
    return qe::ReadResult::Failed;
}
