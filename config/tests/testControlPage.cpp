// The controls page: bindings from "control.ini", presets, saving, and the
// guided assignment driven by fake device states.
#include "DlgControl.h"
#include "configFakes.h"
#include "guiApp.h"
#include "testFiles.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvik::test;
using tolvik::findInputName;

namespace {

// Key codes the tests press through FakeDevices. They index the keyboard state array directly.
constexpr int kCodeZ = 0x2C;
constexpr int kCodeX = 0x2D;
constexpr int kCodeA = 0x1E;
constexpr int kCodeReturn = 0x1C;
constexpr int kCodeBack = 0x0E;

class ControlPageTest : public ::testing::Test {
protected:
    ControlPageTest() { application(); }
    // Releases the input layer that openPage initialises, so it does not outlive the test.
    ~ControlPageTest() override { qe::releaseDirectInput(); }

    std::unique_ptr<CDlgControl> openPage()
    {
        // Input is initialised before the page is built, against the fake source the fixture
        // installed.
        qe::initDirectInput(nullptr);
        auto page = std::make_unique<CDlgControl>(folder.path());
        page->OnInitDialog();
        // With the timer stopped, no poll runs between a test's device change and its own tick.
        page->inputTimer()->stop();  // the test ticks by hand
        return page;
    }

    static std::vector<QString> bindings(const CDlgControl& page)
    {
        std::vector<QString> names;
        // Collects each action list's current text in action order, for comparison with the preset
        // vectors.
        for (int action = 0; action < tolvik::kActionCount; ++action) {
            names.push_back(page.actionList(action)->currentText());
        }
        return names;
    }

    // One tick after changing the devices.
    void tick(CDlgControl& page) { page.inputTick(); }

    SettingsFolder folder;
    InstalledDevices input;
    // Refers into the shared state the installed fake source reads, so changing it alters what the
    // next tick sees.
    FakeDevices& devices = *input.devices;
};

// Expected bindings in action order: Attack, Jump, Bullet, SkillChange, Special, Pause, Up, Right,
// Down, Left.
const std::vector<QString> kPadPreset = {"Btn1", "Btn0", "Btn2", "Btn5", "Btn3",
                                         "Btn4", "PovUp", "PovRight", "PovDown", "PovLeft"};
const std::vector<QString> kKeyboardPreset = {"Z", "SPACE", "X", "S", "C", "V", "UP", "RIGHT", "DOWN", "LEFT"};

}  // namespace

TEST_F(ControlPageTest, WithoutFileTheGamePadPresetShows)
{
    auto page = openPage();
    EXPECT_EQ(bindings(*page), kPadPreset);
    EXPECT_EQ(page->actionList(0)->count(), tolvik::kInputNameCount);
    EXPECT_EQ(page->actionList(0)->objectName(), "1011");
    EXPECT_EQ(page->actionList(3)->objectName(), "1016");
    EXPECT_EQ(page->message(), CDlgControl::kControllerFoundText);
    EXPECT_EQ(page->messageColour(), QColor(240, 240, 240));
}

TEST_F(ControlPageTest, MessageWithoutController)
{
    devices.controllerFound = false;
    auto page = openPage();
    EXPECT_EQ(page->message(), "コントローラが接続されていません\r\nキーボードを割り当てることも可能です");
}

TEST_F(ControlPageTest, FileBindingsAndUnboundActions)
{
    // Pause is missing, Special names no input.
    folder.write("control.ini",
                 "Attack = Z\nJump = BACKSPACE\nBullet = Btn31\nSkillChange = PovLeft\nSpecial = Nothing\n"
                 "Up = UP\nRight = RIGHT\nDown = DOWN\nLeft = LEFT\n");
    // BACKSPACE lands on entry 180, and Btn31 is taken as written. An unknown name and a missing
    // line both leave their list unselected, and saving writes them as empty values in their usual
    // places.
    auto page = openPage();
    EXPECT_EQ(page->actionList(0)->currentIndex(), findInputName("Z"));
    EXPECT_EQ(page->actionList(1)->currentIndex(), 180);
    EXPECT_EQ(page->actionList(4)->currentIndex(), -1);
    EXPECT_EQ(page->actionList(5)->currentIndex(), -1);
    ASSERT_TRUE(page->saveControlSettings());
    EXPECT_EQ(folder.read("control.ini"),
              "Attack = Z\nJump = BACKSPACE\nBullet = Btn31\nSkillChange = PovLeft\nSpecial = \nPause = \n"
              "Up = UP\nRight = RIGHT\nDown = DOWN\nLeft = LEFT\n");
}

TEST_F(ControlPageTest, PresetsBothWaysKeepTheMessage)
{
    auto page = openPage();
    auto* presets = page->findChild<QComboBox*>("1010");
    ASSERT_NE(presets, nullptr);
    // Setting the index and then emitting activated mimics a user's pick. Index 1 gives the
    // keyboard preset, index 0 the pad preset, and preset 2 leaves the bindings unchanged.
    presets->setCurrentIndex(1);
    emit presets->activated(1);
    EXPECT_EQ(bindings(*page), kKeyboardPreset);
    presets->setCurrentIndex(0);
    emit presets->activated(0);
    EXPECT_EQ(bindings(*page), kPadPreset);
    page->applyControlPreset(2);
    EXPECT_EQ(bindings(*page), kPadPreset);
    EXPECT_EQ(page->message(), CDlgControl::kControllerFoundText);

    // Text typed into the list's edit field and confirmed adds no preset.
    presets->setFocus();
    presets->lineEdit()->selectAll();
    QTest::keyClicks(presets->lineEdit(), "mine");
    QTest::keyClick(presets->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(presets->count(), 2);
    EXPECT_EQ(bindings(*page), kPadPreset);
}

TEST_F(ControlPageTest, PageHasItsTemplateSize)
{
    auto page = openPage();
    // The expected size is 247 by 197 dialog units converted to pixels.
    EXPECT_EQ(page->minimumSize(), tolvik::dialogUnitsToPixels(247, 197));
}

TEST_F(ControlPageTest, GuidedAssignmentTakesNewPressesInPrecedence)
{
    auto page = openPage();
    tick(*page);
    // Button 1007 starts the guided assignment at action 0 and shows the assigning message in
    // cyan.
    QTest::mouseClick(page->findChild<QPushButton*>("1007"), Qt::LeftButton);
    EXPECT_EQ(page->assignmentIndex(), 0);
    EXPECT_EQ(page->message(), CDlgControl::kAssigningText);
    EXPECT_EQ(page->messageColour(), QColor(0, 255, 255));

    struct Step {
        std::function<void(FakeDevices&)> press;
        const char* expected;  // null: nothing taken
    };
    // Each step changes the devices and then runs one tick. A named step expects the current
    // action to take that input and advance; a null step expects no change. Inputs still held from
    // an earlier tick are not new. Steps 1 and 4 show a pad button taken over a hat and a key
    // pressed in the same tick, and a hat taken over a key. A diagonal hat and Enter are never
    // taken.
    const Step steps[] = {
        {[](FakeDevices& d) { d.joy.rgbButtons[3] = 0x80; d.joy.rgdwPOV[0] = 9000; d.press(kCodeZ); }, "Btn3"},
        {[](FakeDevices&) {}, nullptr},  // all held: nothing new
        {[](FakeDevices& d) { d.joy.rgbButtons[3] = 0; d.joy.rgdwPOV[0] = 0xFFFFFFFFu; d.release(kCodeZ); }, nullptr},
        {[](FakeDevices& d) { d.joy.rgdwPOV[0] = 9000; d.press(kCodeZ); }, "PovRight"},
        {[](FakeDevices& d) { d.joy.rgdwPOV[0] = 4500; d.release(kCodeZ); }, nullptr},  // diagonal
        {[](FakeDevices& d) { d.press(kCodeReturn); }, nullptr},                        // Enter never
        {[](FakeDevices& d) { d.press(kCodeZ); d.press(kCodeA); }, "A"},                // earlier in the table
        {[](FakeDevices& d) { d.release(kCodeA); }, nullptr},
        {[](FakeDevices& d) { d.press(kCodeBack); }, "BACK"},                           // never "BACKSPACE"
        {[](FakeDevices& d) { d.joy.rgdwPOV[0] = 0; }, "PovUp"},
        {[](FakeDevices& d) { d.joy.rgbButtons[31] = 0x80; }, "Btn31"},
        {[](FakeDevices& d) { d.joy.rgbButtons[0] = 0x80; }, "Btn0"},
        {[](FakeDevices& d) { d.release(kCodeZ); }, nullptr},
        {[](FakeDevices& d) { d.press(kCodeZ); }, "Z"},
        {[](FakeDevices& d) { d.press(kCodeX); }, "X"},
        {[](FakeDevices& d) { d.joy.rgdwPOV[0] = 27000; }, "PovLeft"},
    };
    std::vector<QString> taken;
    for (const Step& step : steps) {
        // before is read ahead of the press, so the check looks at the action that was current
        // when the input arrived.
        const int before = page->assignmentIndex();
        step.press(devices);
        tick(*page);
        if (step.expected) {
            ASSERT_GE(before, 0);
            EXPECT_EQ(page->actionList(before)->currentText(), step.expected);
            taken.push_back(step.expected);
        } else {
            EXPECT_EQ(page->assignmentIndex(), before);
        }
    }
    // After the tenth input the index is -1, and the message switches to the assigned text in
    // yellow.
    EXPECT_EQ(page->assignmentIndex(), -1);
    EXPECT_EQ(bindings(*page), taken);
    EXPECT_EQ(page->message(), CDlgControl::kAssignedText);
    EXPECT_EQ(page->messageColour(), QColor(255, 255, 0));
}

TEST_F(ControlPageTest, KeyHeldBeforeTheStartIsNotTaken)
{
    auto page = openPage();
    // Z is already down at the tick before the start, so the later ticks see no new press. Only
    // releasing and pressing Z again assigns it to action 0.
    devices.press(kCodeZ);
    tick(*page);
    page->startAssignment();
    tick(*page);
    tick(*page);
    EXPECT_EQ(page->assignmentIndex(), 0);
    devices.release(kCodeZ);
    tick(*page);
    devices.press(kCodeZ);
    tick(*page);
    EXPECT_EQ(page->assignmentIndex(), 1);
    EXPECT_EQ(page->actionList(0)->currentText(), "Z");
}

TEST_F(ControlPageTest, RestartingBeginsAgainAtAttack)
{
    auto page = openPage();
    page->startAssignment();
    devices.press(kCodeZ);
    tick(*page);
    ASSERT_EQ(page->assignmentIndex(), 1);
    // Starting while an assignment is in progress resets the index to 0 instead of continuing from
    // 1.
    page->startAssignment();
    EXPECT_EQ(page->assignmentIndex(), 0);
}

TEST_F(ControlPageTest, DeviceThatStopsAnsweringShowsNoPhantomPress)
{
    auto page = openPage();
    devices.press(kCodeZ);
    tick(*page);
    devices.release(kCodeZ);
    tick(*page);
    page->startAssignment();
    // Once the keyboard starts failing, the failing reads must not look like a new press, so the
    // index stays at 0 after four ticks.
    devices.keyboardFails = true;
    for (int i = 0; i < 4; ++i) {
        tick(*page);
    }
    EXPECT_EQ(page->assignmentIndex(), 0);
}

TEST_F(ControlPageTest, FocusedListTakesAPressWhileIdle)
{
    auto page = openPage();
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 60000));
    // While no assignment runs, a press goes to the focused list. Action 2 takes X, the other
    // lists keep their values, and the index stays at -1.
    page->actionList(2)->setFocus();
    ASSERT_TRUE(page->actionList(2)->hasFocus());
    devices.press(kCodeX);
    tick(*page);
    EXPECT_EQ(page->actionList(2)->currentText(), "X");
    EXPECT_EQ(page->actionList(0)->currentText(), "Btn1");
    EXPECT_EQ(page->assignmentIndex(), -1);
}

TEST_F(ControlPageTest, TimerPollsWhileTheDialogRuns)
{
    auto page = openPage();
    page->startAssignment();
    // The timer is restarted, so polling now comes from the event loop. QTRY waits up to one
    // second for the index to reach 1.
    page->inputTimer()->start();
    devices.press(kCodeZ);
    QTRY_COMPARE_WITH_TIMEOUT(page->assignmentIndex(), 1, 1000);
    EXPECT_EQ(page->actionList(0)->currentText(), "Z");
}
