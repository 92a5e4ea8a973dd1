// The DirectInput device source: which devices open, the first controller that
// answers, and states read through the double-buffered input layer.
#include "DinputSource.h"
#include "cfgInput.h"

#include "dinputFake.h"

#include <gtest/gtest.h>

namespace fake = dinput::fake;

namespace {

class DinputSourceTest : public ::testing::Test {
protected:
    // Each test starts from a reset fake DirectInput layer with fake controllers enabled and one
    // 640 by 480 window for the source.
    DinputSourceTest()
    {
        fake::reset();
        fake::useFakeControllers(true);
        window = fake::addWindow(640, 480);
    }
    ~DinputSourceTest() override
    {
        // The source is uninstalled before the fake layer is reset again.
        qe::setInputDeviceSource(nullptr);
        fake::reset();
    }

    DinputSource* install()
    {
        // Ownership moves to the input layer. The raw pointer stays usable until the destructor
        // uninstalls the source.
        auto source = std::make_unique<DinputSource>(window);
        DinputSource* raw = source.get();
        qe::setInputDeviceSource(std::move(source));
        return raw;
    }

    dinput::HWND window = 0;
};

}  // namespace

TEST_F(DinputSourceTest, FirstAnsweringControllerIsTaken)
{
    // The first controller fails its capability query, so the source must take the second one.
    // Button and hat changes are therefore made on second.
    fake::ControllerSetup refusing;
    refusing.capabilitiesFail = true;
    fake::plugController(refusing);
    const int second = fake::plugController({});
    fake::plugController({});
    DinputSource* source = install();
    ASSERT_TRUE(qe::initDirectInput(nullptr));
    EXPECT_TRUE(source->hasKeyboard());
    EXPECT_TRUE(source->hasMouse());
    ASSERT_TRUE(source->hasController());
    EXPECT_TRUE(qe::isControllerFound());

    fake::setButton(second, 3, true);
    fake::setHat(second, 0, fake::HAT_RIGHT);
    dinput::feedKey(dinput::DIK_Z, true);
    // Each poll shifts current states to previous. After the first poll Z is current 0x80 and
    // previous 0, and the hat's previous value is the reset value. The second poll makes Z's
    // previous 0x80.
    qe::pollDirectInput();
    EXPECT_EQ(qe::currentPadButton(3), 0x80);
    EXPECT_EQ(qe::previousPadButton(3), 0);
    EXPECT_EQ(qe::currentHat(), 9000u);
    EXPECT_EQ(qe::previousHat(), qe::kHatResetValue);
    EXPECT_EQ(qe::currentKey(dinput::DIK_Z), 0x80);
    EXPECT_EQ(qe::previousKey(dinput::DIK_Z), 0);
    qe::pollDirectInput();
    EXPECT_EQ(qe::previousKey(dinput::DIK_Z), 0x80);
}

TEST_F(DinputSourceTest, ControllerFailingItsSetUpIsDroppedButStaysFound)
{
    fake::ControllerSetup broken;
    broken.refuseDataFormat = true;
    fake::plugController(broken);
    DinputSource* source = install();
    ASSERT_TRUE(qe::initDirectInput(nullptr));
    // A controller that refuses the data format is not kept, yet isControllerFound still reports
    // that one was seen.
    EXPECT_FALSE(source->hasController());
    EXPECT_TRUE(qe::isControllerFound());
    EXPECT_TRUE(source->hasKeyboard());
}

TEST_F(DinputSourceTest, AxisRangeRefusalIsNoError)
{
    fake::ControllerSetup setup;
    // A refused range on axis 1 must not count as a failure, so the controller is kept.
    setup.refuseRangeFromAxis = 1;
    fake::plugController(setup);
    DinputSource* source = install();
    ASSERT_TRUE(qe::initDirectInput(nullptr));
    EXPECT_TRUE(source->hasController());
}

TEST_F(DinputSourceTest, NoControllerNoInputObject)
{
    DinputSource* source = install();
    ASSERT_TRUE(qe::initDirectInput(nullptr));
    EXPECT_FALSE(source->hasController());
    EXPECT_FALSE(qe::isControllerFound());
    qe::releaseDirectInput();

    // After release, a failed create makes init return false and leaves no keyboard. Polling then
    // must do nothing.
    fake::setCreateFails(true);
    EXPECT_FALSE(qe::initDirectInput(nullptr));
    EXPECT_FALSE(source->hasKeyboard());
    qe::pollDirectInput();  // nothing to poll
}

TEST_F(DinputSourceTest, KeyboardOpenedBehindAnotherWindowWorksOnceInFront)
{
    // While the window is inactive, a fed key reads as 0. Once the window is active, a new feed
    // reads as 0x80.
    fake::setWindowActive(window, false);
    DinputSource* source = install();
    ASSERT_TRUE(qe::initDirectInput(nullptr));
    ASSERT_TRUE(source->hasKeyboard());
    dinput::feedKey(dinput::DIK_X, true);
    qe::pollDirectInput();
    EXPECT_EQ(qe::currentKey(dinput::DIK_X), 0);  // not in front: nothing is read

    fake::setWindowActive(window, true);
    dinput::feedKey(dinput::DIK_X, true);
    qe::pollDirectInput();
    EXPECT_EQ(qe::currentKey(dinput::DIK_X), 0x80);
}
