// The input layer on a real Qt frame and view, as the game window is built.
#include "dinputFake.h"
#include "qeEngine.h"
#include "qeInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace qe;

namespace {

// Creates the QApplication on first call and never deletes it, so every test shares one. argc and
// argv are static because QApplication keeps a reference to argc.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "qe_input_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The frame widget is the top window and the view is its child. Their native ids become the frame
// and render windows, as the game builds them.
class InputGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        dinput::fake::reset();
        dinput::fake::useFakeControllers(true);
        frameWidget = std::make_unique<QWidget>();
        frameWidget->resize(400, 300);
        view = new QWidget(frameWidget.get());
        view->setGeometry(10, 20, 320, 180);
        frameWidget->show();
        frameWidget->activateWindow();
        // Waits up to 60 seconds for the frame to become the active window before init, since an
        // inactive window's input reads as released.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frameWidget.get(), 60000));
        EngineInitParams params = {};
        params.frameWindow = frameWidget->winId();
        params.renderWindow = view->winId();
        ASSERT_TRUE(input::init(&params));
        ASSERT_TRUE(input::hasKeyboard());
        ASSERT_TRUE(input::hasMouse());
    }
    void TearDown() override
    {
        input::term();
        frameWidget.reset();
        dinput::fake::reset();
    }
    // The scan code goes in QKeyEvent's native scan code slot, and Qt::Key_unknown leaves the
    // key's meaning to that code alone.
    void sendKey(QEvent::Type type, quint32 x11KeyCode)
    {
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, x11KeyCode, 0, 0);
        // Sent to the view, not the frame, so the test checks that keys reach the frame's devices.
        QCoreApplication::sendEvent(view, &event);
    }
    void moveTo(QPoint local)
    {
        // The global position is mapped from the view, so the fake cursor sits at the given pixel
        // of the view.
        QMouseEvent move(QEvent::MouseMove, QPointF(local), view->mapToGlobal(QPointF(local)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
    }

    std::unique_ptr<QWidget> frameWidget;
    QWidget* view = nullptr;
};

TEST_F(InputGuiTest, KeysOfTheViewReachTheFrame)
{
    sendKey(QEvent::KeyPress, 64);  // left Alt
    input::update();
    EXPECT_TRUE(input::isKeyTrigger(dinput::DIK_LMENU));
    // The keyboard state array holds 0x80 for a held key.
    EXPECT_EQ(input::getKeyboardState()[dinput::DIK_LMENU], 0x80);
    sendKey(QEvent::KeyRelease, 64);
    input::update();
    EXPECT_TRUE(input::isKeyRelease(dinput::DIK_LMENU));
}

TEST_F(InputGuiTest, MousePositionInTheViewsClientPixels)
{
    struct Case {
        QPoint local;
        bool inside;
    };
    // The view is 320x180; both its corners count as inside, and one pixel past any edge is
    // outside.
    const Case cases[] = {{{0, 0}, true}, {{320, 180}, true}, {{100, 50}, true}, {{321, 50}, false},
                          {{50, 181}, false}, {{-1, 50}, false}};
    for (const Case& c : cases) {
        moveTo(c.local);
        Point2 pos;
        EXPECT_EQ(input::getMousePos(pos) != 0, c.inside) << c.local.x() << "," << c.local.y();
        EXPECT_EQ(pos, (Point2{c.local.x(), c.local.y()}));
    }
    moveTo({100, 50});
    input::update();
    // The delta is taken between polls. The cursor is at 100,50 before one update and at 110,45
    // before the next, giving 10,-5, and the press in between triggers button 0.
    moveTo({110, 45});
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(110, 45));
    input::update();
    EXPECT_EQ(input::getMouseMove(), math::Vector3(10, -5, 0));
    EXPECT_TRUE(input::isMouseTrigger(0));
}

}  // namespace
