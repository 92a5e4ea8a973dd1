// The per-frame input layer over fake DirectInput devices.
#include "testInputFixture.h"

#include <functional>

using namespace qe;
using dinput::fake::HAT_CENTERED;
using dinput::fake::HAT_RIGHT;
using dinput::fake::HAT_UP;

namespace {

// One physical input seen over frames: pressed in the first frame only,
// held in all, released in the first frame after it is let go.
struct Step {
    bool down;
    bool held;
    bool pressed;
    bool released;
};
// Six frames: idle, first down, held twice, let go, idle again. Only frame 1 expects pressed and
// only frame 4 expects released, so a query that reports a press or release for more than one
// frame, or misses it, breaks the run.
const Step kHoldAndLetGo[] = {
    {false, false, false, false},
    {true, true, true, false},
    {true, true, false, false},
    {true, true, false, false},
    {false, false, false, true},
    {false, false, false, false},
};

// Binds one input to the shared table. set drives the fake device, and the other three read the
// layer's held, pressed and released answers for that same input. This lets keys, mouse buttons
// and controller buttons share one table.
struct Queries {
    std::function<void(bool)> set;
    std::function<b32()> held;
    std::function<b32()> pressed;
    std::function<b32()> released;
};

// Feeds each step's state to the device before calling frame, so the queries read what that frame
// polled. The b32 answers are compared as nonzero against the expected bools, and the label and
// frame index go with each failure.
void runSteps(const Queries& q, const std::function<void()>& frame, const char* what)
{
    int index = 0;
    for (const Step& step : kHoldAndLetGo) {
        q.set(step.down);
        frame();
        EXPECT_EQ(q.held() != 0, step.held) << what << " frame " << index;
        EXPECT_EQ(q.pressed() != 0, step.pressed) << what << " frame " << index;
        EXPECT_EQ(q.released() != 0, step.released) << what << " frame " << index;
        ++index;
    }
}

TEST_F(InputFixture, KeysMouseButtonsAndControllerButtonsOverFrames)
{
    // The controller must be plugged before startInput because it is found at init.
    plugPad();
    startInput();
    auto next = [this] { frame(); };
    runSteps({[](bool d) { dinput::feedKey(dinput::DIK_F, d); }, [] { return input::isKeyDown(dinput::DIK_F); },
              [] { return input::isKeyTrigger(dinput::DIK_F); }, [] { return input::isKeyRelease(dinput::DIK_F); }},
             next, "key F");
    // Each run ends with its input up for two frames, so the next input starts with nothing
    // pending.
    runSteps({[](bool d) { dinput::feedMouseButton(2, d); }, [] { return input::isMouseDown(2); },
              [] { return input::isMouseTrigger(2); }, [] { return input::isMouseRelease(2); }},
             next, "mouse 2");
    runSteps({[this](bool d) { dinput::fake::setButton(pad, 7, d); }, [] { return input::isJoyButtonDown(7); },
              [] { return input::isJoyButtonTrigger(7); }, [] { return input::isJoyButtonRelease(7); }},
             next, "pad button 7");
}

TEST_F(InputFixture, OutOfRangeNumbersReadFalseWithoutReadingPastTheStates)
{
    dinput::fake::ControllerSetup setup;
    // With 128 buttons, 127 is the last one that exists and 128 is one past it.
    setup.buttons = 128;
    plugPad(setup);
    startInput();
    dinput::feedMouseButton(3, true);
    dinput::fake::setButton(pad, 127, true);
    // Every code from 0 to 255 is held. Any code that was wrapped or masked into 0..255 instead of
    // being rejected would therefore read true.
    for (u32 key = 0; key < 256; ++key) {
        dinput::feedKey(static_cast<dinput::BYTE>(key), true);
    }
    frame();
    for (const u32 code : {256u, 300u, 4095u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(input::isKeyDown(code)) << code;
        EXPECT_FALSE(input::isKeyTrigger(code)) << code;
        EXPECT_FALSE(input::isKeyRelease(code)) << code;
    }
    // 255 reads down, so the valid key range ends at 255 inclusive and 256 is the first code
    // refused.
    EXPECT_TRUE(input::isKeyDown(255));
    // Mouse button 3 was fed down yet reads false, while button 2 is answered in the first test.
    EXPECT_FALSE(input::isMouseDown(3));
    EXPECT_FALSE(input::isMouseTrigger(3));
    EXPECT_TRUE(input::isJoyButtonDown(127));
    EXPECT_FALSE(input::isJoyButtonDown(128));
    EXPECT_FALSE(input::isJoyButtonTrigger(128));
    // Only 0..7 name hat directions; the hat test below uses 1 and 2.
    EXPECT_FALSE(input::isPovDown(8 + 1073741824u));  // wraps onto 9000 when multiplied
}

TEST_F(InputFixture, HatDirectionTriggersThenReadsHeldFromTheNextFrame)
{
    plugPad();
    startInput();
    frame();
    // Only the initial frame runs here, with the hat untouched.
    EXPECT_FALSE(input::isPovDown(0));  // the rest value matches no direction

    dinput::fake::setHat(pad, 0, HAT_RIGHT);
    // A new direction reports trigger in its first frame but reads down only from the next one.
    // Keys differ: their first frame reports both held and pressed.
    frame();
    EXPECT_TRUE(input::isPovTrigger(2));
    EXPECT_FALSE(input::isPovDown(2));
    frame();
    EXPECT_FALSE(input::isPovTrigger(2));
    EXPECT_TRUE(input::isPovDown(2));

    // Going from right to up-right ends direction 2 and starts direction 1 in the same frame, so
    // each 45-degree step counts as its own direction.
    dinput::fake::setHat(pad, 0, HAT_UP | HAT_RIGHT);
    frame();
    EXPECT_TRUE(input::isPovRelease(2));
    EXPECT_TRUE(input::isPovTrigger(1));
    dinput::fake::setHat(pad, 0, HAT_CENTERED);
    frame();
    EXPECT_TRUE(input::isPovRelease(1));
    // getJoyState gives back the raw hat value as the fake reports it for centered.
    EXPECT_EQ(input::getJoyState(false).rgdwPOV[0], 0xFFFFFFFFu);
}

TEST_F(InputFixture, WithoutAControllerEveryControllerQueryIsFalse)
{
    startInput();
    EXPECT_FALSE(input::hasController());
    frame();
    frame();
    // Buttons 0..129 cover all 128 the layer knows plus two past them.
    for (u32 button = 0; button < 130; ++button) {
        EXPECT_FALSE(input::isJoyButtonDown(button));
        EXPECT_FALSE(input::isJoyButtonTrigger(button));
    }
    for (u32 d = 0; d < 8; ++d) {
        EXPECT_FALSE(input::isPovDown(d));
        EXPECT_FALSE(input::isPovTrigger(d));
        EXPECT_FALSE(input::isPovRelease(d));
    }
    EXPECT_EQ(input::getJoyAxes(), math::Vector3(0, 0, 0));
    EXPECT_EQ(input::getJoyRotation(), math::Vector3(0, 0, 0));
    // Keyboard and mouse are still found when no controller is plugged.
    EXPECT_TRUE(input::hasKeyboard());
    EXPECT_TRUE(input::hasMouse());
}

TEST_F(InputFixture, AxesAndSlidersReadInTheRangeSet)
{
    plugPad({.name = "Pad", .axes = 8, .buttons = 4, .hats = 1});
    startInput();
    // Axes 0..2 come back through getJoyAxes, 3..5 through getJoyRotation and 6..7 through the
    // sliders, each on the -1000..1000 device range. For example, 0.25 reads 250 and slider 0.1
    // reads 100.
    const float values[8] = {-1.0f, 1.0f, 0.25f, -0.5f, 0.0f, 0.75f, 0.1f, -0.9f};
    for (int axis = 0; axis < 8; ++axis) {
        setAxis(axis, values[axis]);
    }
    frame();
    EXPECT_EQ(input::getJoyAxes(), math::Vector3(-1000, 1000, 250));
    EXPECT_EQ(input::getJoyRotation(), math::Vector3(-500, 0, 750));
    f32 s0 = 0, s1 = 0;
    input::getJoySliders(s0, s1);
    EXPECT_EQ(s0, 100.0f);
    EXPECT_EQ(s1, -900.0f);
}

TEST_F(InputFixture, TheFirstControllerThatAnswersItsCapabilitiesIsTaken)
{
    plugPad({.name = "Broken", .capabilitiesFail = true});
    // Kept because the next plugPad overwrites pad.
    const int broken = pad;
    plugPad({.name = "Good"});
    startInput();
    ASSERT_TRUE(input::hasController());
    // Button 0 is pressed on the broken pad and button 1 on the good one. Only button 1 reading
    // down shows that the good pad is the one polled.
    dinput::fake::setButton(broken, 0, true);
    dinput::fake::setButton(pad, 1, true);
    frame();
    EXPECT_FALSE(input::isJoyButtonDown(0));
    EXPECT_TRUE(input::isJoyButtonDown(1));
}

TEST_F(InputFixture, ControllerWhoseSetUpFailsIsLeftOut)
{
    plugPad({.name = "Refuses", .refuseDataFormat = true});
    startInput();
    // A controller that refuses its data format is left out, while the keyboard is still set up.
    EXPECT_FALSE(input::hasController());
    EXPECT_TRUE(input::hasKeyboard());
}

TEST_F(InputFixture, MouseMovementAndPositionInTheRenderWindow)
{
    startInput();
    // Motion and wheel are per-frame deltas, so the following frame, with nothing new fed, reads
    // zero.
    dinput::feedMouseMotion(4, -2);
    dinput::feedMouseWheel(120);
    frame();
    EXPECT_EQ(input::getMouseMove(), math::Vector3(4, -2, 120));
    frame();
    EXPECT_EQ(input::getMouseMove(), math::Vector3(0, 0, 0));

    struct Case {
        int x;
        int y;
        bool inside;
    };
    // Both 0,0 and 1280,720 count as inside, so the check includes the window's width and height;
    // one pixel past any edge is outside.
    const Case cases[] = {{0, 0, true}, {1280, 720, true}, {640, 360, true}, {1281, 10, false},
                          {10, 721, false}, {-1, 10, false}, {10, -1, false}};
    for (const Case& c : cases) {
        dinput::fake::setCursorPos(window, c.x, c.y);
        Point2 pos;
        // No frame is run; the position is read when asked, and pos is written even when the call
        // returns false.
        EXPECT_EQ(input::getMousePos(pos) != 0, c.inside) << c.x << "," << c.y;
        EXPECT_EQ(pos, (Point2{c.x, c.y}));
    }
}

TEST_F(InputFixture, InactiveWindowReportsOneReleaseAndNoPhantomPresses)
{
    plugPad();
    startInput();
    dinput::feedKey(dinput::DIK_SPACE, true);
    dinput::fake::setButton(pad, 0, true);
    dinput::fake::setHat(pad, 0, HAT_UP);
    frame();
    // Two frames, so space is held rather than only just pressed.
    frame();
    ASSERT_TRUE(input::isKeyDown(dinput::DIK_SPACE));

    dinput::fake::setWindowActive(window, false);
    // The first inactive frame reports each held key and button as released once.
    frame();
    EXPECT_TRUE(input::isKeyRelease(dinput::DIK_SPACE));
    EXPECT_TRUE(input::isJoyButtonRelease(0));
    // The fake still reports space, button 0 and the hat as held, yet no frame while inactive
    // reads them as down or triggered.
    for (int i = 0; i < 4; ++i) {
        frame();
        EXPECT_FALSE(input::isKeyDown(dinput::DIK_SPACE));
        EXPECT_FALSE(input::isKeyTrigger(dinput::DIK_SPACE));
        EXPECT_FALSE(input::isKeyRelease(dinput::DIK_SPACE));
        EXPECT_FALSE(input::isJoyButtonTrigger(0));
        EXPECT_FALSE(input::isPovTrigger(0));
        EXPECT_FALSE(input::isPovDown(0));
    }

    // Back in the foreground the devices are acquired again by the poll.
    dinput::fake::setWindowActive(window, true);
    frame();
    frame();
    // Button 0, still held on the fake, reads down again by the second active frame.
    EXPECT_TRUE(input::isJoyButtonDown(0));
    // Space is fed again and reports a fresh trigger, not a held key.
    dinput::feedKey(dinput::DIK_SPACE, true);
    frame();
    EXPECT_TRUE(input::isKeyTrigger(dinput::DIK_SPACE));
}

TEST_F(InputFixture, DevicesOfAWindowNotYetActiveAreKeptAndAcquiredLater)
{
    plugPad();
    dinput::fake::setWindowActive(window, false);
    startInput();
    // Devices are created even while the window is inactive at init, and the key fed after
    // activation triggers on the first frame.
    EXPECT_TRUE(input::hasKeyboard());
    EXPECT_TRUE(input::hasController());
    dinput::fake::setWindowActive(window, true);
    dinput::feedKey(dinput::DIK_A, true);
    frame();
    EXPECT_TRUE(input::isKeyTrigger(dinput::DIK_A));
}

TEST_F(InputFixture, InitFailsOnlyWithoutDirectInput)
{
    dinput::fake::setCreateFails(true);
    params.frameWindow = window;
    EXPECT_FALSE(input::init(&params));
    // update after a failed init still runs and leaves every key up.
    frame();  // nothing to poll
    EXPECT_FALSE(input::isKeyDown(dinput::DIK_A));

    dinput::fake::setCreateFails(false);
    // Init succeeds without a frame window but finds no keyboard or mouse, so keys fed later never
    // read down.
    params.frameWindow = 0;  // no window: every device is left out
    EXPECT_TRUE(input::init(&params));
    EXPECT_FALSE(input::hasKeyboard());
    EXPECT_FALSE(input::hasMouse());
    dinput::feedKey(dinput::DIK_A, true);
    frame();
    EXPECT_FALSE(input::isKeyDown(dinput::DIK_A));
}

TEST_F(InputFixture, TermPutsTheHatsAtRest)
{
    plugPad();
    startInput();
    dinput::fake::setHat(pad, 0, HAT_UP);
    frame();
    input::term();
    // After term, both the false and the true state read 100 for the hats, the value treated as
    // rest. This differs from the raw centered value read in the hat test.
    EXPECT_EQ(input::getJoyState(false).rgdwPOV[0], 100u);
    EXPECT_EQ(input::getJoyState(true).rgdwPOV[1], 100u);
    EXPECT_FALSE(input::isPovDown(0));
}

}  // namespace
