// The game's game pad: control codes decoded into bindings of set 1.
#include "GamePadZo.h"
#include "SysSettings.h"
#include "dinputFake.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeInput.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

using qe::system::GamePad;
using Binding = GamePad::Binding;

namespace {

TEST(GamePadZoDecode, ControlCodesBecomeBindings)
{
    struct Case {
        qe::s32 code;
        qe::s32 kind;
        qe::s32 index;
    };
    const Case cases[] = {
        {0x2001, GamePad::JoyButton, 1},
        {0x2000, GamePad::JoyButton, 0},
        {0x207F, GamePad::JoyButton, 127},
        {0x2080, GamePad::Unbound, 0},       // no such controller button
        {INT_MAX, GamePad::Unbound, 0},
        {56, GamePad::KeyboardKey, 0x39},    // SPACE
        {0, GamePad::KeyboardKey, 0x01},     // ESCAPE
        {122, GamePad::KeyboardKey, 0xCB},   // LEFT
        {159, GamePad::KeyboardKey, 0x90},   // CIRCUMFLEX, the last row
        {-1, GamePad::Unbound, 0},           // unknown name in control.ini
        {INT_MIN, GamePad::Unbound, 0},
        {160, GamePad::Unbound, 0},          // past the key table
        {0x0FFF, GamePad::Unbound, 0},
        {0x1000, GamePad::PovDirection, 0},
        {0x1001, GamePad::PovDirection, 2},
        {0x1002, GamePad::PovDirection, 4},
        {0x1003, GamePad::PovDirection, 6},
        {0x1004, GamePad::Unbound, 0},       // "PovNorth": no direction
        {0x1FFF, GamePad::Unbound, 0},
    };
    for (const Case& c : cases) {
        const Binding binding = GamePadZo::decodeControlCode(c.code);
        EXPECT_EQ(binding.kind, c.kind) << std::hex << c.code;
        EXPECT_EQ(binding.index, c.index) << std::hex << c.code;
        EXPECT_EQ(binding.element, 0);
        EXPECT_EQ(binding.invert, 0);
        EXPECT_EQ(binding.holdTime, 0.0f);
    }
}

// Fixture: each case gets a fake DirectInput with a 640x480 window, one plugged controller and an
// initialised input system, but the pad itself is built only by start(), so a case can fill
// `settings` first.
class GamePadZoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before use, so no window or controller of an earlier case is still plugged.
        dinput::fake::reset();
        dinput::fake::useFakeControllers(true);
        window = dinput::fake::addWindow(640, 480);
        pad = dinput::fake::plugController({});
        qe::EngineInitParams params = {};
        params.frameWindow = window;
        params.renderWindow = window;
        ASSERT_TRUE(qe::input::init(&params));
    }
    void TearDown() override
    {
        // The pad goes before the input system it was initialised on, and the fake is reset last.
        gamePad.reset();
        qe::input::term();
        dinput::fake::reset();
    }
    void start()
    {
        gamePad = std::make_unique<GamePadZo>(settings);
        ASSERT_TRUE(gamePad->init(nullptr));
    }
    void step()
    {
        // Input is polled first, so the pad's update reads this step's button and key state.
        qe::input::update();
        gamePad->update(GamePad::kAfterDraw);
    }

    dinput::HWND window = 0;
    int pad = -1;
    ControlSettings settings;
    std::unique_ptr<GamePadZo> gamePad;
};

TEST_F(GamePadZoTest, DefaultSettingsBindTheActionsToControllerButtons)
{
    start();
    EXPECT_TRUE(gamePad->initialized);
    struct Expected {
        int control;
        qe::s32 button;
    };
    // Attack, Jump, Bullet, SkillChange, Special, Pause; the directions are
    // controller buttons 10..13.
    const Expected expected[] = {{1, 1}, {0, 0}, {2, 2}, {5, 5}, {3, 3}, {7, 7},
                                 {16, 10}, {17, 11}, {18, 12}, {19, 13}};
    for (const Expected& e : expected) {
        const Binding& binding = gamePad->getBinding(0, e.control);
        EXPECT_EQ(binding.kind, GamePad::JoyButton) << e.control;
        EXPECT_EQ(binding.index, e.button) << e.control;
    }
    // Controls no action drives keep the preset.
    EXPECT_EQ(gamePad->getBinding(0, 4).index, 4);
    EXPECT_EQ(gamePad->getBinding(0, 10).kind, GamePad::JoyAxis);

    // Button 12 is the third direction button (10..13 drive controls 16..19), so it reads as
    // direction 2.
    dinput::fake::setButton(pad, 12, true);
    step();
    EXPECT_TRUE(gamePad->checkPov(2, GamePad::Pressed));
}

TEST_F(GamePadZoTest, ControlIniDrivesTheBindingsEndToEnd)
{
    // The process id in the name keeps concurrent runs from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zidore_gamepadzo_" + std::to_string(getpid()) + ".ini");
    // The lines end in CRLF; "nothing" is an unknown name and "PovNorth" decodes to no direction,
    // so Jump and Bullet end unbound rather than keeping their preset buttons.
    std::ofstream(path) << "Attack = SPACE\r\nUp = UPARROW\r\nJump = PovNorth\r\nBullet = nothing\r\n"
                           "Right = PovRight\r\n";
    qe::diag::Capture capture;
    readControlIni(settings, path.string().c_str());
    // The file is removed before any check, so a failed expectation leaves no file behind.
    std::filesystem::remove(path);
    // Of the five lines, only one failed check is expected, and its text is pinned.
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"over index(pov)"});
    start();

    dinput::feedKey(dinput::DIK_SPACE, true);
    dinput::feedKey(dinput::DIK_UP, true);
    dinput::fake::setButton(pad, 0, true);  // Jump's preset button: replaced
    dinput::fake::setButton(pad, 2, true);  // Bullet's: replaced
    dinput::fake::setHat(pad, 0, dinput::fake::HAT_UP | dinput::fake::HAT_LEFT);
    step();
    step();
    EXPECT_TRUE(gamePad->checkButton(1, GamePad::Held));   // Attack on the space bar
    EXPECT_TRUE(gamePad->checkPov(0, GamePad::Held));      // Up on the arrow key
    EXPECT_FALSE(gamePad->checkButton(0, GamePad::Held));  // Jump left unbound
    EXPECT_FALSE(gamePad->checkButton(2, GamePad::Held));  // Bullet left unbound
    // Control 17 (Right) holds PovRight, which decodes to direction index 2.
    EXPECT_EQ(gamePad->getBinding(0, 17).kind, GamePad::PovDirection);
    EXPECT_EQ(gamePad->getBinding(0, 17).index, 2);
    // With the hat at up-left, the "right" direction stays released even though a direction is
    // bound to it.
    EXPECT_FALSE(gamePad->checkPov(1, GamePad::Held));  // up-left is no "right"
}

TEST_F(GamePadZoTest, PS3PresetReplacesTheSettingsBindings)
{
    // Attack is set to SPACE in the settings before start; setPreset(1) must override it with
    // controller button 1.
    settings.Attack = 56;  // SPACE
    start();
    gamePad->setPreset(1);
    const Binding& attack = gamePad->getBinding(0, 1);
    EXPECT_EQ(attack.kind, GamePad::JoyButton);
    EXPECT_EQ(attack.index, 1);
}

TEST_F(GamePadZoTest, TheEngineInitialisesTheGamesPadInsteadOfItsOwn)
{
    // The game's pad exists before initEngine, so after registering the generic GamePad slot the
    // engine initialises this instance rather than building one.
    gamePad = std::make_unique<GamePadZo>(settings);
    qe::EngineInitParams params = {};
    params.frameWindow = window;
    qe::engine::registerSystemSlot(qe::engine::SystemSlot::GamePad, qe::engine::makeSystemSlot<GamePad>());
    qe::engine::installInputLayer(&qe::input::engineLayer());
    qe::engine::omitUnregisteredSystems();
    ASSERT_TRUE(qe::initEngine(params));
    EXPECT_EQ(GamePad::getInstance(), gamePad.get());
    EXPECT_TRUE(gamePad->initialized);
    // Ownership passes to the engine, which deletes its systems; keeping it would delete the pad
    // twice when `gamePad` is reset in TearDown.
    gamePad.release();  // the engine deletes its systems
    qe::termEngine();
    EXPECT_EQ(GamePad::getInstance(), nullptr);
    // Registrations are cleared so later cases start with none.
    qe::engine::resetSystemRegistrations();
}

}  // namespace
