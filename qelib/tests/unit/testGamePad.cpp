// The game pad's logical controls over the input layer.
#include "qeDebug.h"
#include "qeGame.h"
#include "qeGamePad.h"
#include "testInputFixture.h"

#include <memory>

using namespace qe;
using qe::system::GamePad;
using Binding = GamePad::Binding;
using dinput::fake::HAT_CENTERED;
using dinput::fake::HAT_RIGHT;
using dinput::fake::HAT_UP;

namespace {

// Each test starts with one plugged pad and a running input layer, then makes the GamePad.
// Teardown destroys the GamePad before the input layer stops.
class GamePadTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        plugPad();
        startInput();
        gamePad = std::make_unique<GamePad>();
    }
    void TearDown() override
    {
        gamePad.reset();
        InputFixture::TearDown();
    }
    // One frame as the game runs it: poll first, the pad's update last.
    void step()
    {
        // frame() only polls. Tests that need hold times to grow or edges to clear call step,
        // which adds the pad's after-draw update.
        frame();
        gamePad->update(GamePad::kAfterDraw);
    }
    // Binding helpers with zero hold time and zero last field. axis takes a group and an element
    // within it: group 0 is x, y, z (axes 0 to 2), group 1 the rotations (axes 3 to 5) and group 2
    // the sliders.
    static Binding key(s32 code) { return Binding{GamePad::KeyboardKey, code, 0, 0, 0.0f, 0.0f}; }
    static Binding axis(s32 group, s32 element, b32 invert = 0)
    {
        return Binding{GamePad::JoyAxis, group, element, invert, 0.0f, 0.0f};
    }

    std::unique_ptr<GamePad> gamePad;
};

// One frame's time at time scale 1; hold times grow by this per after-draw update.
constexpr f32 kFrameTime = 1.0f / 60.0f;

// Preset 0 fills binding set 0 and leaves every control of set 1 unbound. setPreset(1) rewrites
// set 0, and an unknown preset warns and leaves the bindings as they were.
TEST_F(GamePadTest, PresetsBindSetOneOnly)
{
    struct Expected {
        int control;
        s32 kind;
        s32 index;
        s32 element;
    };
    const Expected preset0[] = {
        {0, GamePad::JoyButton, 0, 0},   {7, GamePad::JoyButton, 7, 0},   {9, GamePad::JoyButton, 9, 0},
        {10, GamePad::JoyAxis, 0, 0},    {11, GamePad::JoyAxis, 0, 1},    {12, GamePad::JoyAxis, 1, 0},
        {13, GamePad::JoyAxis, 1, 1},    {14, GamePad::Unbound, 0, 0},    {15, GamePad::Unbound, 0, 0},
        {16, GamePad::PovDirection, 0, 0}, {17, GamePad::PovDirection, 2, 0}, {18, GamePad::PovDirection, 4, 0},
        {19, GamePad::PovDirection, 6, 0},
    };
    const Expected preset1[] = {
        {0, GamePad::JoyButton, 2, 0},  {1, GamePad::JoyButton, 1, 0}, {2, GamePad::JoyButton, 3, 0},
        {3, GamePad::JoyButton, 0, 0},  {4, GamePad::JoyButton, 6, 0}, {5, GamePad::JoyButton, 7, 0},
        {6, GamePad::JoyButton, 8, 0},  {7, GamePad::JoyButton, 11, 0}, {8, GamePad::JoyButton, 9, 0},
        {9, GamePad::JoyButton, 10, 0}, {10, GamePad::JoyAxis, 0, 0},  {11, GamePad::JoyAxis, 0, 1},
        {12, GamePad::JoyAxis, 0, 2},   {13, GamePad::JoyAxis, 1, 2},  {17, GamePad::PovDirection, 2, 0},
    };
    auto check = [this](const Expected* begin, const Expected* end, const char* name) {
        for (const Expected* e = begin; e != end; ++e) {
            const Binding& b = gamePad->getBinding(0, e->control);
            EXPECT_EQ(b.kind, e->kind) << name << " control " << e->control;
            EXPECT_EQ(b.index, e->index) << name << " control " << e->control;
            EXPECT_EQ(b.element, e->element) << name << " control " << e->control;
            EXPECT_EQ(b.invert, 0);
        }
    };
    check(std::begin(preset0), std::end(preset0), "preset 0");
    for (int control = 0; control < GamePad::kControlCount; ++control) {
        EXPECT_EQ(gamePad->getBinding(1, control).kind, GamePad::Unbound) << control;
    }
    // The default dead zone 0.3 and threshold 0.4 are the numbers the stick and edge tests below
    // rely on.
    EXPECT_EQ(gamePad->getDeadZone(), 0.3f);
    EXPECT_EQ(gamePad->getThreshold(), 0.4f);

    gamePad->setPreset(1);
    check(std::begin(preset1), std::end(preset1), "preset 1");

    diag::Capture capture;
    gamePad->setPreset(2);
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{"GamePad:不明なプリセットタイプです"});
    check(std::begin(preset1), std::end(preset1), "after unknown preset");
}

TEST_F(GamePadTest, StickDeadZoneTable)
{
    struct Case {
        f32 x, y;
        f32 outX, outY;
    };
    // Outside the dead zone the stick's length is remapped from [0.3, 1] to [0, 1] keeping the
    // direction, so 0.65 gives (0.65 − 0.3) / 0.7 = 0.5. A length of 1 stays 1, and longer vectors
    // are cut to unit length, so (1, 1) gives 0.7071 on each side.
    const Case cases[] = {
        {0.2f, 0.2f, 0.0f, 0.0f},        // length 0.283: inside the dead zone
        {0.3f, 0.0f, 0.0f, 0.0f},        // on its edge
        {0.6f, 0.8f, 0.6f, 0.8f},        // length 1
        {1.0f, 1.0f, 0.70710677f, 0.70710677f},  // longer than 1: normalised
        {0.65f, 0.0f, 0.5f, 0.0f},
        {0.0f, -0.65f, 0.0f, -0.5f},
    };
    for (const Case& c : cases) {
        setAxis(0, c.x);
        setAxis(1, c.y);
        frame();
        const d3dx::D3DXVECTOR2 stick = gamePad->getStick(0);
        EXPECT_NEAR(stick.x, c.outX, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(stick.y, c.outY, 1e-6f) << c.x << "," << c.y;
    }
}

TEST_F(GamePadTest, AxisValueTakesTheBindingOfLargerMagnitude)
{
    // Control 10 (stick 0, x) gets a second binding: rotation x, inverted.
    gamePad->setBinding(1, 10, axis(1, 0, 1));  // second binding: rotation x, inverted
    setAxis(0, 0.5f);
    setAxis(3, 0.5f);
    frame();
    EXPECT_FLOAT_EQ(gamePad->getAxisValue(0, 0), 0.5f);  // equal magnitudes: set 1
    // Rotation x at 0.7, inverted to −0.7, now outweighs x at 0.5, so the second binding's signed
    // value wins.
    setAxis(3, 0.7f);
    frame();
    EXPECT_FLOAT_EQ(gamePad->getAxisValue(0, 0), -0.7f);
    setAxis(0, 0.0f);
    setAxis(3, 0.0f);
    frame();
    EXPECT_EQ(gamePad->getAxisValue(0, 0), 0.0f);
}

TEST_F(GamePadTest, AxisEdgesFollowTheHoldTimes)
{
    // Tilted to 0.5 in the frame it first passes 0.4: pressed, since its
    // hold time is still 0; after the next update only held.
    setAxis(0, 0.5f);
    frame();
    EXPECT_TRUE(gamePad->checkAxis(0, 0, false, GamePad::Held));
    EXPECT_TRUE(gamePad->checkAxis(0, 0, false, GamePad::Pressed));
    EXPECT_FALSE(gamePad->checkAxis(0, 0, false, GamePad::Released));
    EXPECT_FALSE(gamePad->checkAxis(0, 0, true, GamePad::Held));
    // Two after-draw updates follow while the stick stays past 0.4. Each adds one frame time,
    // giving 2/60 s below, and the first already turns pressed into held.
    gamePad->update(GamePad::kAfterDraw);
    step();
    EXPECT_TRUE(gamePad->checkAxis(0, 0, false, GamePad::Held));
    EXPECT_FALSE(gamePad->checkAxis(0, 0, false, GamePad::Pressed));
    EXPECT_FLOAT_EQ(gamePad->getAxisHoldingTime(0, 0, false), 2 * kFrameTime);

    setAxis(0, 0.3f);  // back within the threshold
    frame();
    EXPECT_FALSE(gamePad->checkAxis(0, 0, false, GamePad::Held));
    EXPECT_TRUE(gamePad->checkAxis(0, 0, false, GamePad::Released));
    // The update after the release clears the released edge and sets the hold time to 0.
    gamePad->update(GamePad::kAfterDraw);
    EXPECT_FALSE(gamePad->checkAxis(0, 0, false, GamePad::Released));
    EXPECT_EQ(gamePad->getAxisHoldingTime(0, 0, false), 0.0f);

    // The negative direction keeps its own state: −0.9 on y presses the negative side of axis 1,
    // while the positive side's hold time stays 0.
    setAxis(1, -0.9f);
    frame();
    EXPECT_TRUE(gamePad->isAxisTilted(0, 1, true));
    EXPECT_TRUE(gamePad->checkAxis(0, 1, true, GamePad::Pressed));
    gamePad->update(GamePad::kAfterDraw);
    EXPECT_FLOAT_EQ(gamePad->getAxisHoldingTime(0, 1, true), kFrameTime);
    EXPECT_EQ(gamePad->getAxisHoldingTime(0, 1, false), 0.0f);
    // An edge kind other than the named ones answers false.
    EXPECT_FALSE(gamePad->checkAxis(0, 1, true, 3));
}

// Only update with kAfterDraw advances hold times. The plain update and lateUpdate from the frame
// loop add no time and raise no new press.
TEST_F(GamePadTest, TheSystemsUpdateOperationLeavesTheHoldTimesAlone)
{
    setAxis(0, 0.5f);
    step();
    ASSERT_FLOAT_EQ(gamePad->getAxisHoldingTime(0, 0, false), kFrameTime);
    // The frame loop's walk over the systems: update and late update.
    qe::system::SystemBase* system = gamePad.get();
    system->update();
    system->lateUpdate();
    EXPECT_FLOAT_EQ(gamePad->getAxisHoldingTime(0, 0, false), kFrameTime);
    EXPECT_FALSE(gamePad->checkAxis(0, 0, false, GamePad::Pressed));
}

TEST_F(GamePadTest, AxisBoundToAButtonIsHeldButNeverPressedOrReleased)
{
    // Control 4 is a button; with an axis bound to it, it is held only past 0.4. Across 0, 0.5,
    // 0.5, 0 it never shows a press or release edge.
    gamePad->setBinding(0, 4, axis(0, 2));
    for (const f32 z : {0.0f, 0.5f, 0.5f, 0.0f}) {
        setAxis(2, z);
        step();
        EXPECT_EQ(gamePad->checkButton(4, GamePad::Held) != 0, z > 0.4f);
        EXPECT_FALSE(gamePad->checkButton(4, GamePad::Pressed));
        EXPECT_FALSE(gamePad->checkButton(4, GamePad::Released));
    }
}

TEST_F(GamePadTest, ButtonBoundInBothSetsAnswersToEither)
{
    // Control 0 is already pad button 0 in set 0 from preset 0; space is added in set 1.
    gamePad->setBinding(1, 0, key(dinput::DIK_SPACE));
    dinput::feedKey(dinput::DIK_SPACE, true);
    step();
    EXPECT_TRUE(gamePad->checkButton(0, GamePad::Pressed));
    dinput::feedKey(dinput::DIK_SPACE, false);
    dinput::fake::setButton(pad, 0, true);
    step();
    EXPECT_TRUE(gamePad->checkButton(0, GamePad::Pressed));  // the controller's press
    EXPECT_TRUE(gamePad->checkButton(0, GamePad::Held));
    EXPECT_FLOAT_EQ(gamePad->getButtonHoldingTime(0), kFrameTime);  // each binding keeps its own time
    dinput::fake::setButton(pad, 0, false);
    step();
    EXPECT_TRUE(gamePad->checkButton(0, GamePad::Released));
    // Released once both bindings are up, and the hold time read back is 0.
    EXPECT_EQ(gamePad->getButtonHoldingTime(0), 0.0f);
}

// Each hat direction also answers for its two diagonals, so up-right holds both up and right.
TEST_F(GamePadTest, HatDirectionsAnswerToTheirDiagonals)
{
    struct Case {
        dinput::BYTE hat;
        bool up, right, down, left;
    };
    const Case cases[] = {
        {HAT_UP | HAT_RIGHT, true, true, false, false},
        {HAT_UP, true, false, false, false},
        {HAT_UP | dinput::fake::HAT_LEFT, true, false, false, true},
        {HAT_CENTERED, false, false, false, false},
    };
    for (const Case& c : cases) {
        dinput::fake::setHat(pad, 0, c.hat);
        frame();
        frame();  // held reads the previous poll
        EXPECT_EQ(gamePad->checkPov(0, GamePad::Held) != 0, c.up) << int(c.hat);
        EXPECT_EQ(gamePad->checkPov(1, GamePad::Held) != 0, c.right) << int(c.hat);
        EXPECT_EQ(gamePad->checkPov(2, GamePad::Held) != 0, c.down) << int(c.hat);
        EXPECT_EQ(gamePad->checkPov(3, GamePad::Held) != 0, c.left) << int(c.hat);
    }
    dinput::fake::setHat(pad, 0, HAT_UP | HAT_RIGHT);
    frame();
    EXPECT_TRUE(gamePad->checkPov(0, GamePad::Pressed));
    EXPECT_TRUE(gamePad->checkPov(1, GamePad::Pressed));
    EXPECT_FALSE(gamePad->checkPov(2, GamePad::Pressed));
    dinput::fake::setHat(pad, 0, HAT_RIGHT);
    frame();
    EXPECT_TRUE(gamePad->checkPov(0, GamePad::Released));
    // Edges compare single hat values: leaving 45 degrees is a release of
    // "right" too, and reaching 90 degrees a press.
    EXPECT_TRUE(gamePad->checkPov(1, GamePad::Released));
    EXPECT_TRUE(gamePad->checkPov(1, GamePad::Pressed));
}

// The first step leaves the hold time at 0, because held reads the previous poll. Two more steps
// add 2/60 s.
TEST_F(GamePadTest, PovHoldTimeCountsFromTheHeldPoll)
{
    dinput::fake::setHat(pad, 0, HAT_RIGHT);
    step();
    EXPECT_EQ(gamePad->getPovHoldingTime(1), 0.0f);
    step();
    step();
    EXPECT_FLOAT_EQ(gamePad->getPovHoldingTime(1), 2 * kFrameTime);
}

TEST_F(GamePadTest, PS3LayoutReadsZAndRotationZForTheRightStick)
{
    // Preset 1 binds controls 12 and 13 to z (group 0, element 2) and rotation z (group 1, element
    // 2). This preset's right stick therefore ignores rotation x.
    gamePad->setPreset(1);
    setAxis(2, 0.6f);   // z
    setAxis(5, -0.8f);  // rotation z
    setAxis(3, 1.0f);   // rotation x: the default layout's right stick
    frame();
    const d3dx::D3DXVECTOR2 right = gamePad->getRightStick();
    EXPECT_NEAR(right.x, 0.6f, 1e-6f);
    EXPECT_NEAR(right.y, -0.8f, 1e-6f);
}

TEST_F(GamePadTest, HoldTimesUseTheScaledFrameTimeAndTheSetters)
{
    // Hold times grow by the frame time times the game's time scale: two steps at 0.5 give 2 × 0.5
    // / 60 = 1/60 s.
    system::Game game;
    game.timeScale = 0.5f;
    dinput::fake::setButton(pad, 3, true);
    step();
    step();
    EXPECT_FLOAT_EQ(gamePad->getButtonHoldingTime(3), kFrameTime);

    // The button setter writes the hold time into both binding sets.
    gamePad->setButtonHoldingTime(3, 5.0f);
    EXPECT_EQ(gamePad->getBinding(0, 3).holdTime, 5.0f);
    EXPECT_EQ(gamePad->getBinding(1, 3).holdTime, 5.0f);
    gamePad->setPovHoldingTime(2, -1.0f);
    EXPECT_EQ(gamePad->getPovHoldingTime(2), 0.0f);  // never below 0
    // The axis setter touches only the direction it names; the positive side stays 0.
    gamePad->setAxisHoldingTime(1, 1, true, 2.5f);
    EXPECT_EQ(gamePad->getAxisHoldingTime(1, 1, true), 2.5f);
    EXPECT_EQ(gamePad->getAxisHoldingTime(1, 1, false), 0.0f);
}

TEST_F(GamePadTest, KeyBindingReadsTheKeyboard)
{
    gamePad->setBinding(0, 2, key(dinput::DIK_X));
    dinput::feedKey(dinput::DIK_X, true);
    frame();
    EXPECT_TRUE(gamePad->checkButton(2, GamePad::Held));
    EXPECT_TRUE(gamePad->checkButton(2, GamePad::Pressed));
    gamePad->setBinding(0, 2, key(300));  // never read outside the key state
    EXPECT_FALSE(gamePad->checkButton(2, GamePad::Held));
    // A negative key code is never read either.
    gamePad->setBinding(0, 2, key(-1));
    EXPECT_FALSE(gamePad->checkButton(2, GamePad::Held));
}

TEST_F(GamePadTest, BadIndicesAreFailedChecksThatReadNothing)
{
    // Each out-of-range index fails a check and returns 0 or false. The seven calls give seven
    // messages in call order, and each names the source file.
    diag::Capture capture;
    EXPECT_FALSE(gamePad->checkButton(10, GamePad::Held));
    EXPECT_FALSE(gamePad->checkPov(4, GamePad::Held));
    EXPECT_EQ(gamePad->getAxisValue(3, 0), 0.0f);
    EXPECT_EQ(gamePad->getAxisValue(0, 2), 0.0f);
    EXPECT_EQ(gamePad->getStick(5).x, 0.0f);
    EXPECT_EQ(gamePad->getButtonHoldingTime(99), 0.0f);
    gamePad->setPovHoldingTime(4, 1.0f);
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"ボタン指定が不正", "Pov指定が不正", "軸指定が不正", "軸指定が不正",
                                        "軸指定が不正", "ボタン指定が不正", "Pov指定が不正"}));
    EXPECT_TRUE(capture.contains("qeGamePad.cpp("));
    capture.clear();

    // Element 3 lies outside an axis group, so reading control 10 fails a check and gives 0.
    gamePad->setBinding(0, 10, axis(0, 3));
    EXPECT_EQ(gamePad->getAxisValue(0, 0), 0.0f);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"軸要素が不正"});
    capture.clear();

    // An unknown group 7 gives 0 and a single warning, however often it is read, and no failed
    // check.
    gamePad->setBinding(0, 10, axis(7, 0));
    EXPECT_EQ(gamePad->getAxisValue(0, 0), 0.0f);
    EXPECT_EQ(gamePad->getAxisValue(0, 0), 0.0f);
    EXPECT_EQ(capture.warnings().size(), 1u);  // once per run
    EXPECT_EQ(capture.failedChecks().size(), 0u);
}

TEST_F(GamePadTest, SlidersAreAxisGroupTwo)
{
    // The fixture's input layer is stopped and the fake devices are cleared, so a pad with eight
    // axes can be plugged in instead; axes 6 and 7 form group 2.
    input::term();
    dinput::fake::reset();
    dinput::fake::useFakeControllers(true);
    window = dinput::fake::addWindow(640, 480);
    plugPad({.name = "Sliders", .axes = 8});
    startInput();
    // getAxisValue(stick, component) reads control 10 + 2 × stick + component, here control 12.
    // Set 0 binds rotation x, left at 0, so set 1's −0.75 has the larger magnitude.
    gamePad->setBinding(1, 12, axis(2, 1));
    setAxis(7, -0.75f);
    frame();
    EXPECT_FLOAT_EQ(gamePad->getAxisValue(1, 0), -0.75f);
}

}  // namespace

namespace {

TEST_F(InputFixture, EngineStartsTheInputLayerAndTheGamePad)
{
    params.frameWindow = window;
    params.renderWindow = window;
    // A program of the input module alone: its two registrations, nothing else.
    qe::engine::registerSystemSlot(qe::engine::SystemSlot::GamePad, qe::engine::makeSystemSlot<GamePad>());
    qe::engine::installInputLayer(&qe::input::engineLayer());
    qe::engine::omitUnregisteredSystems();
    ASSERT_TRUE(qe::initEngine(params));
    EXPECT_TRUE(qe::input::hasKeyboard());
    GamePad* gamePad = GamePad::getInstance();
    ASSERT_NE(gamePad, nullptr);
    EXPECT_TRUE(gamePad->initialized);
    qe::termEngine();
    // termEngine stops the keyboard and clears the GamePad instance.
    EXPECT_FALSE(qe::input::hasKeyboard());
    EXPECT_EQ(GamePad::getInstance(), nullptr);
    // The registrations are reset so later tests start without them.
    qe::engine::resetSystemRegistrations();
}

}  // namespace
