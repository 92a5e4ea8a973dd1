// Real Qt events on a real widget, read back through DirectInput.
#include "dinput.h"
#include "dinputFake.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>

using namespace dinput;

namespace {

// The application is created on the first call and then kept for the whole test process. argc and
// argv are static because QApplication keeps references to them for as long as it lives.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "platform_dinput_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A frame with a child view, as the game window is built.
class DinputGuiTest : public ::testing::Test {
protected:
    // Each test starts from reset fakes with fake controllers. It has a shown, active 320x240
    // frame with a 200x100 child view at (20,10), a DirectInput object, and a keyboard and mouse
    // acquired for the frame's window.
    void SetUp() override
    {
        application();
        fake::reset();
        fake::useFakeControllers(true);
        frame = std::make_unique<QWidget>();
        frame->resize(320, 240);
        view = new QWidget(frame.get());
        view->setGeometry(20, 10, 200, 100);
        frame->show();
        frame->activateWindow();
        // The wait comes before the devices are opened. With DISCL_FOREGROUND, acquiring while
        // another window is active answers DIERR_OTHERAPPHASPRIO, as the deactivation test shows.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), 60000));

        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
        keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
        mouse = open(GUID_SysMouse, c_dfDIMouse);
    }
    // Devices are released before the DirectInput object that made them. The null checks cover a
    // SetUp that stopped at an assertion before opening them.
    void TearDown() override
    {
        if (keyboard) keyboard->Release();
        if (mouse) mouse->Release();
        if (di) di->Release();
        frame.reset();
        fake::reset();
    }

    // Creates the device, sets its data format, sets a nonexclusive foreground level on `window`
    // (or on the frame when it is 0), then acquires it. Each step's result is checked but does not
    // stop the test.
    IDirectInputDevice8* open(const GUID& guid, const DIDATAFORMAT& format, HWND window = 0)
    {
        IDirectInputDevice8* device = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &device, nullptr), DI_OK);
        EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window ? window : HWND(frame->winId()), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        EXPECT_EQ(device->Acquire(), DI_OK);
        return device;
    }

    // Reads the whole 256-byte keyboard state and answers one entry: 0x80 while the key is down, 0
    // while it is up.
    BYTE key(BYTE dik)
    {
        BYTE keys[256] = {};
        EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
        return keys[dik];
    }

    // A key event as xcb delivers it: the X11 key code as native scan code.
    void sendKey(QWidget* target, QEvent::Type type, int qtKey, quint32 x11KeyCode, bool autoRepeat = false)
    {
        // The X11 key code goes in the native scan code argument; the native virtual key and
        // native modifiers are 0 and the text is empty.
        QKeyEvent event(type, qtKey, Qt::NoModifier, x11KeyCode, 0, 0, QString(), autoRepeat);
        QCoreApplication::sendEvent(target, &event);
    }

    // sendEvent() marks what it sends as coming from the program itself.
    static void deliverFromWindowSystem(QObject* receiver, QEvent* event)
    {
        // Calling notify directly keeps the spontaneous mark that sendEvent would not give, so the
        // event looks as if it came from the window system.
        QSpontaneKeyEvent::setSpontaneous(event);
        QCoreApplication::instance()->notify(receiver, event);
    }

    DIMOUSESTATE mouseState()
    {
        DIMOUSESTATE state = {};
        EXPECT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
        return state;
    }

    std::unique_ptr<QWidget> frame;
    QWidget* view = nullptr;
    IDirectInput8* di = nullptr;
    IDirectInputDevice8* keyboard = nullptr;
    IDirectInputDevice8* mouse = nullptr;
};

TEST_F(DinputGuiTest, KeyEventsWithNativeScanCodesReadAsDikStates)
{
    struct Case {
        int qtKey;
        quint32 x11;
        BYTE dik;
    };
    // Key_Control, Key_Enter and Key_Alt read as the right-hand or keypad DIKs here, so the DIK
    // must come from the X11 code and not from the Qt key alone.
    const Case cases[] = {
        {Qt::Key_A, 38, DIK_A},
        {Qt::Key_Up, 111, DIK_UP},
        {Qt::Key_Control, 105, DIK_RCONTROL},
        {Qt::Key_Enter, 104, DIK_NUMPADENTER},
        {Qt::Key_Alt, 108, DIK_RMENU},
        {Qt::Key_Home, 110, DIK_HOME},
        {Qt::Key_Insert, 118, DIK_INSERT},
    };
    // Each key is pressed and then released, and the state is checked after both, so a key stuck
    // down would fail the next check.
    for (const Case& c : cases) {
        sendKey(view, QEvent::KeyPress, c.qtKey, c.x11);
        EXPECT_EQ(key(c.dik), 0x80) << "X11 key code " << c.x11;
        sendKey(view, QEvent::KeyRelease, c.qtKey, c.x11);
        EXPECT_EQ(key(c.dik), 0) << "X11 key code " << c.x11;
    }
}

// A held key yields an auto-repeat release followed by an auto-repeat press. That pair must keep
// the key down; only the final non-repeat release clears it.
TEST_F(DinputGuiTest, AutoRepeatDoesNotReleaseAHeldKey)
{
    sendKey(view, QEvent::KeyPress, Qt::Key_Space, 65);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Space, 65, true);
    sendKey(view, QEvent::KeyPress, Qt::Key_Space, 65, true);
    EXPECT_EQ(key(DIK_SPACE), 0x80);
    sendKey(view, QEvent::KeyRelease, Qt::Key_Space, 65);
    EXPECT_EQ(key(DIK_SPACE), 0);
}

TEST_F(DinputGuiTest, KeysWithoutScanCodeUseTheQtKey)
{
    // QTest key events carry no native scan code, so the DIK can only come from Qt::Key_Left.
    QTest::keyPress(view, Qt::Key_Left);
    EXPECT_EQ(key(DIK_LEFT), 0x80);
    QTest::keyRelease(view, Qt::Key_Left);
    EXPECT_EQ(key(DIK_LEFT), 0);
}

TEST_F(DinputGuiTest, EventsOfOtherWindowsAreNotRead)
{
    // The press goes to another top-level widget. After the frame is active again and the keyboard
    // is reacquired, A must still read up; the Acquire result is not checked.
    QWidget other;
    other.show();
    sendKey(&other, QEvent::KeyPress, Qt::Key_A, 38);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), 60000));
    keyboard->Acquire();
    EXPECT_EQ(key(DIK_A), 0);
}

TEST_F(DinputGuiTest, MouseButtonsMovementAndWheel)
{
    mouseState();  // drop what showing the window caused
    // rgbButtons[1] is the right button and rgbButtons[0] the left, as the checks read them.
    QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    DIMOUSESTATE state = mouseState();
    EXPECT_EQ(state.rgbButtons[1], 0x80);
    EXPECT_EQ(state.rgbButtons[0], 0);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(mouseState().rgbButtons[1], 0);

    QTest::mouseMove(view, QPoint(30, 25));
    // Drains the motion of the QTest move. The next read then holds only the step from (30,25) to
    // (37,20): lX = 37 - 30 = 7, lY = 20 - 25 = -5.
    mouseState();
    QMouseEvent move(QEvent::MouseMove, QPointF(37, 20), view->mapToGlobal(QPointF(37, 20)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    state = mouseState();
    EXPECT_EQ(state.lX, 7);
    EXPECT_EQ(state.lY, -5);

    QWheelEvent wheel(QPointF(37, 20), view->mapToGlobal(QPointF(37, 20)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    // One wheel event's angle delta of 240 reads back as an lZ of 240.
    EXPECT_EQ(mouseState().lZ, 240);

    LONG x = 0, y = 0, w = 0, h = 0;
    // The cursor position comes back in the view's own coordinates, (37,20), together with the
    // view's 200x100 size.
    ASSERT_TRUE(getCursorClientPos(HWND(view->winId()), &x, &y, &w, &h));
    EXPECT_EQ(x, 37);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
}

TEST_F(DinputGuiTest, WheelFromTheWindowSystemCountsOnceWhilePropagating)
{
    mouseState();
    // Ignored by the view, a window-system wheel event may go on to the frame.
    QWheelEvent wheel(QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt may pass the ignored event on to the frame, yet lZ must show 120 once, not 240.
    deliverFromWindowSystem(view, &wheel);
    EXPECT_EQ(mouseState().lZ, 120);
}

TEST_F(DinputGuiTest, WheelEventsBuiltInTurnAtOneAddressAreEachCounted)
{
    // A bare QWindow gets the events it is sent as they are (widgets get
    // Qt's copy of a window-system event): a later event may be built where
    // an earlier one was, as on the stack; here the place is one buffer.
    QWindow window;
    window.resize(120, 80);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
    IDirectInputDevice8* windowMouse = open(GUID_SysMouse, c_dfDIMouse, HWND(window.winId()));
    DIMOUSESTATE state = {};
    // This first read drains whatever showing the window produced.
    ASSERT_EQ(windowMouse->GetDeviceState(sizeof(state), &state), DI_OK);

    // Storage sized and aligned for one QWheelEvent. Each pass builds an event in it with
    // placement new and destroys it explicitly before the next one is built, so all three share
    // one address.
    alignas(QWheelEvent) std::byte place[sizeof(QWheelEvent)];
    for (const bool spontaneous : {true, false, false}) {
        auto* wheel = new (place) QWheelEvent(QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), QPoint(),
                                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        if (spontaneous) {
            deliverFromWindowSystem(&window, wheel);
        } else {
            QCoreApplication::sendEvent(&window, wheel);
        }
        wheel->~QWheelEvent();
    }
    EXPECT_EQ(windowMouse->GetDeviceState(sizeof(state), &state), DI_OK);
    // Three deltas of 120 are each counted, one spontaneous and two sent: 3 * 120 = 360.
    EXPECT_EQ(state.lZ, 360);
    windowMouse->Release();
}

TEST_F(DinputGuiTest, DeactivationLosesTheDevicesAndTheirKeys)
{
    sendKey(view, QEvent::KeyPress, Qt::Key_W, 25);
    EXPECT_EQ(key(DIK_W), 0x80);

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 60000));
    BYTE keys[256];
    // While another window is active, the lost device reports DIERR_INPUTLOST and cannot be
    // reacquired.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), 60000));
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // The key state is not kept across the loss, so W reads up after reacquiring.
    EXPECT_EQ(key(DIK_W), 0);  // its release happened elsewhere
}

}  // namespace
