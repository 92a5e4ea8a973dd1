// The DirectInput layer on fake windows and fake controllers.
#include "dinput.h"
#include "dinputFake.h"

#include <gtest/gtest.h>

#include <Qt>

#include <string>
#include <vector>

using namespace dinput;

namespace {

class DinputTest : public ::testing::Test {
protected:
    // Each test starts from cleared fake state with fake controllers and one 640x480 fake window,
    // and owns one DirectInput object.
    void SetUp() override
    {
        fake::reset();
        fake::useFakeControllers(true);
        window = fake::addWindow(640, 480);
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
    }
    void TearDown() override
    {
        // Devices are released before the DirectInput object that created them, then the fakes are
        // cleared for the next test.
        for (IDirectInputDevice8* device : devices) {
            device->Release();
        }
        di->Release();
        fake::reset();
    }

    // Every device opened here is kept for TearDown; it uses the foreground, non-exclusive level,
    // so window activation matters in these tests.
    IDirectInputDevice8* open(const GUID& guid, const DIDATAFORMAT& format)
    {
        IDirectInputDevice8* device = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &device, nullptr), DI_OK);
        if (!device) {
            return nullptr;
        }
        devices.push_back(device);
        EXPECT_EQ(device->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        return device;
    }

    // Enumeration callback: copies each instance into the vector passed as ref and asks for more.
    static BOOL collect(LPCDIDEVICEINSTANCE instance, void* ref)
    {
        static_cast<std::vector<DIDEVICEINSTANCE>*>(ref)->push_back(*instance);
        return DIENUM_CONTINUE;
    }
    std::vector<DIDEVICEINSTANCE> controllers()
    {
        std::vector<DIDEVICEINSTANCE> found;
        // Only attached game controllers are listed, so unplugged fakes drop out.
        EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
        return found;
    }

    // A controller set up as the engine does: extended format, every axis
    // in -1000..1000 by object id, absolute mode, acquired.
    IDirectInputDevice8* openController()
    {
        const std::vector<DIDEVICEINSTANCE> found = controllers();
        if (found.empty()) {
            ADD_FAILURE() << "no controller";
            return nullptr;
        }
        // The first enumerated controller is taken; tests that plug several use controllers()
        // directly.
        IDirectInputDevice8* pad = open(found[0].guidInstance, c_dfDIJoystick2);
        // EnumObjects with DIDFT_AXIS calls setRange once per axis, passing the device as ref.
        pad->EnumObjects(setRange, pad, DIDFT_AXIS);
        EXPECT_EQ(pad->Acquire(), DI_OK);
        return pad;
    }
    static BOOL setRange(LPCDIDEVICEOBJECTINSTANCE object, void* ref)
    {
        // DIPH_BYID addresses the axis by the dwType the enumeration reported.
        DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID}, -1000, 1000};
        const HRESULT hr = static_cast<IDirectInputDevice8*>(ref)->SetProperty(DIPROP_RANGE, &range.diph);
        // A failed SetProperty stops the enumeration, so later axes keep their default range;
        // RefusedRangeStopsTheAxisSetting relies on this.
        return FAILED(hr) ? DIENUM_STOP : DIENUM_CONTINUE;
    }

    static DIJOYSTATE2 read(IDirectInputDevice8* pad)
    {
        DIJOYSTATE2 state = {};
        // Poll comes before GetDeviceState so the state reflects the latest fake values.
        EXPECT_EQ(pad->Poll(), DI_OK);
        EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DI_OK);
        return state;
    }

    HWND window = 0;
    IDirectInput8* di = nullptr;
    std::vector<IDirectInputDevice8*> devices;
};

TEST(DinputKeyMap, X11KeyCodesGiveDikCodesIncludingExtendedKeys)
{
    struct Case {
        std::uint32_t x11;
        BYTE dik;
    };
    // The last row holds codes the table does not map, each expected to give 0.
    const Case cases[] = {
        {9, DIK_ESCAPE},     {10, DIK_1},         {19, DIK_0},          {36, DIK_RETURN},
        {37, DIK_LCONTROL},  {38, DIK_A},         {50, DIK_LSHIFT},     {62, DIK_RSHIFT},
        {64, DIK_LMENU},     {65, DIK_SPACE},     {66, DIK_CAPITAL},    {67, DIK_F1},
        {91, DIK_DECIMAL},   {94, DIK_OEM_102},   {95, DIK_F11},        {96, DIK_F12},
        {104, DIK_NUMPADENTER}, {105, DIK_RCONTROL}, {106, DIK_DIVIDE}, {107, DIK_SYSRQ},
        {108, DIK_RMENU},    {110, DIK_HOME},     {111, DIK_UP},        {112, DIK_PRIOR},
        {113, DIK_LEFT},     {114, DIK_RIGHT},    {115, DIK_END},       {116, DIK_DOWN},
        {117, DIK_NEXT},     {118, DIK_INSERT},   {119, DIK_DELETE},    {127, DIK_PAUSE},
        {133, DIK_LWIN},     {134, DIK_RWIN},     {135, DIK_APPS},      {97, DIK_ABNT_C1},
        {132, DIK_YEN},      {100, DIK_CONVERT},  {102, DIK_NOCONVERT}, {191, DIK_F13},
        {0, 0},              {8, 0},              {255, 0},             {300, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dikFromX11KeyCode(c.x11), c.dik) << "X11 key code " << c.x11;
    }
}

TEST(DinputKeyMap, QtKeysWithoutScanCodeUseTheKeypadFlag)
{
    // Without a scan code, the keypad flag picks the numeric keypad variant of the same Qt key;
    // Key_unknown maps to 0.
    EXPECT_EQ(dikFromQtKey(Qt::Key_Left, false), DIK_LEFT);
    EXPECT_EQ(dikFromQtKey(Qt::Key_Left, true), DIK_NUMPAD4);
    EXPECT_EQ(dikFromQtKey(Qt::Key_7, false), DIK_7);
    EXPECT_EQ(dikFromQtKey(Qt::Key_7, true), DIK_NUMPAD7);
    EXPECT_EQ(dikFromQtKey(Qt::Key_Enter, true), DIK_NUMPADENTER);
    EXPECT_EQ(dikFromQtKey(Qt::Key_Return, false), DIK_RETURN);
    EXPECT_EQ(dikFromQtKey(Qt::Key_Control, false), DIK_LCONTROL);
    EXPECT_EQ(dikFromQtKey(Qt::Key_A, false), DIK_A);
    EXPECT_EQ(dikFromQtKey(Qt::Key_unknown, false), 0);
}

TEST(DinputCreate, VersionAndInterfaceAreChecked)
{
    fake::reset();
    void* out = nullptr;
    // Versions below and above 0x0800 give distinct errors, a wrong interface id is refused, and a
    // null output pointer gives E_POINTER.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, GUID_SysMouse, &out, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, nullptr, nullptr), E_POINTER);
    fake::setCreateFails(true);
    // An injected creation failure must leave the output null.
    EXPECT_TRUE(FAILED(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr)));
    EXPECT_EQ(out, nullptr);
    fake::setCreateFails(false);
    // The wide interface is accepted too.
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &out, nullptr), DI_OK);
    static_cast<IDirectInput8*>(out)->Release();
}

TEST_F(DinputTest, KeyboardReportsFedKeysInBitSeven)
{
    IDirectInputDevice8* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
    BYTE keys[256];
    // Reading before Acquire fails, and a second Acquire reports DI_NOEFFECT.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);

    feedKey(DIK_F, true);
    feedKey(DIK_RCONTROL, true);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    // A held key reads 0x80 and a key never fed reads 0.
    EXPECT_EQ(keys[DIK_F], 0x80);
    EXPECT_EQ(keys[DIK_RCONTROL], 0x80);
    EXPECT_EQ(keys[DIK_G], 0);

    feedKey(DIK_F, false);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    EXPECT_EQ(keys[DIK_F], 0);
    // Keyboard state must be read with exactly 256 bytes.
    EXPECT_EQ(keyboard->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
}

TEST_F(DinputTest, DevicesRefuseBadSetUp)
{
    IDirectInputDevice8* keyboard = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    devices.push_back(keyboard);
    // A keyboard takes only the keyboard format, and its cooperative level needs exactly one of
    // DISCL_FOREGROUND and DISCL_BACKGROUND.
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE),
              DIERR_INVALIDPARAM);
    // Handles the fake does not know, including 0, give E_HANDLE.
    EXPECT_EQ(keyboard->SetCooperativeLevel(12345, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);
    EXPECT_EQ(keyboard->SetCooperativeLevel(0, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);

    // The output starts non-null so the test can see CreateDevice clear it when the GUID names no
    // device.
    IDirectInputDevice8* none = reinterpret_cast<IDirectInputDevice8*>(1);
    EXPECT_EQ(di->CreateDevice(GUID_XAxis, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);

    DIDEVCAPS caps = {};
    // A caps size other than sizeof(DIDEVCAPS) is refused.
    caps.dwSize = 40;
    EXPECT_EQ(keyboard->GetCapabilities(&caps), DIERR_INVALIDPARAM);
}

TEST_F(DinputTest, ForegroundDevicesLoseInputWhileTheWindowIsInactive)
{
    IDirectInputDevice8* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    feedKey(DIK_SPACE, true);

    fake::setWindowActive(window, false);
    BYTE keys[256];
    // The first read after deactivation reports the loss, later reads report not acquired, and
    // Acquire fails while the window stays inactive.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    // Deactivated and back between two reads: the input was still lost, and
    // a key let go while away reads as up.
    fake::setWindowActive(window, true);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    fake::setWindowActive(window, false);
    fake::setWindowActive(window, true);
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DIERR_INPUTLOST);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
    // SPACE was never released by a feedKey, yet it reads up: losing activation released it.
    EXPECT_EQ(keys[DIK_SPACE], 0);
}

TEST_F(DinputTest, BackgroundDevicesReadWhileTheWindowIsInactive)
{
    IDirectInputDevice8* keyboard = open(GUID_SysKeyboard, c_dfDIKeyboard);
    // DISCL_BACKGROUND replaces the foreground level set by open, so Acquire and reads succeed
    // while the window is inactive.
    ASSERT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    fake::setWindowActive(window, false);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof(keys), keys), DI_OK);
}

TEST_F(DinputTest, MouseReportsRelativeMovementWheelAndButtons)
{
    feedMouseMotion(50, 50);  // before the acquisition: not reported
    IDirectInputDevice8* mouse = open(GUID_SysMouse, c_dfDIMouse);
    DIPROPDWORD mode = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAXISMODE_REL};
    ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    feedMouseMotion(3, -4);
    feedMouseMotion(2, 1);
    feedMouseWheel(-120);
    feedMouseButton(1, true);
    DIMOUSESTATE state = {};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    // Relative deltas sum between reads: x 3+2=5, y -4+1=-3; the wheel reports -120.
    EXPECT_EQ(state.lX, 5);
    EXPECT_EQ(state.lY, -3);
    EXPECT_EQ(state.lZ, -120);
    EXPECT_EQ(state.rgbButtons[0], 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);

    // A second read has zero deltas, while the button fed as pressed still reads held.
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.lY, 0);
    EXPECT_EQ(state.lZ, 0);
    EXPECT_EQ(state.rgbButtons[1], 0x80);

    // The axis mode cannot change while the device is acquired.
    EXPECT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DIERR_ACQUIRED);
}

TEST_F(DinputTest, MouseInAbsoluteModeAccumulates)
{
    IDirectInputDevice8* mouse = open(GUID_SysMouse, c_dfDIMouse);
    DIPROPDWORD mode = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DIPROPAXISMODE_ABS};
    ASSERT_EQ(mouse->SetProperty(DIPROP_AXISMODE, &mode.diph), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    feedMouseMotion(3, 4);
    DIMOUSESTATE state = {};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    feedMouseMotion(3, 4);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    // Absolute mode keeps the sum across reads: 3+3=6 and 4+4=8.
    EXPECT_EQ(state.lX, 6);
    EXPECT_EQ(state.lY, 8);
}

TEST_F(DinputTest, EnumerationListsAttachedControllersInOrder)
{
    // The fixture plugs no controller, so enumeration starts empty.
    EXPECT_TRUE(controllers().empty());
    fake::ControllerSetup first;
    first.name = "First Pad";
    const int a = fake::plugController(first);
    fake::ControllerSetup second;
    second.name = "Second Pad";
    fake::plugController(second);
    std::vector<DIDEVICEINSTANCE> found = controllers();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(std::string(found[0].tszInstanceName), "First Pad");
    // The low byte of dwDevType holds the device type.
    EXPECT_EQ(found[0].dwDevType & 0xFF, DI8DEVTYPE_JOYSTICK);

    // Unplugging the first leaves the second alone in the list.
    fake::unplugController(a);
    found = controllers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(std::string(found[0].tszInstanceName), "Second Pad");

    std::vector<DIDEVICEINSTANCE> all;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_ALL, collect, &all, DIEDFL_ATTACHEDONLY), DI_OK);
    // The all-class listing gives keyboard, mouse, then the one remaining controller: three
    // entries.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].guidInstance, GUID_SysKeyboard);
    EXPECT_EQ(all[1].guidInstance, GUID_SysMouse);
}

TEST_F(DinputTest, ControllerCapabilitiesCountItsObjects)
{
    fake::ControllerSetup setup;
    setup.axes = 4;
    setup.buttons = 12;
    setup.hats = 1;
    fake::plugController(setup);
    IDirectInputDevice8* pad = open(controllers().at(0).guidInstance, c_dfDIJoystick2);
    DIDEVCAPS caps = {};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwAxes, 4u);
    EXPECT_EQ(caps.dwButtons, 12u);
    EXPECT_EQ(caps.dwPOVs, 1u);
    EXPECT_TRUE(caps.dwFlags & DIDC_ATTACHED);

    fake::ControllerSetup broken;
    broken.capabilitiesFail = true;
    fake::plugController(broken);
    IDirectInputDevice8* other = open(controllers().at(1).guidInstance, c_dfDIJoystick2);
    // A controller set up to fail its capabilities still opens, but GetCapabilities fails.
    EXPECT_TRUE(FAILED(other->GetCapabilities(&caps)));
}

TEST_F(DinputTest, ControllerAxesScaleIntoTheRangeSetPerObject)
{
    const int id = fake::plugController({});
    IDirectInputDevice8* pad = openController();
    struct Case {
        int raw;
        LONG value;
    };
    // Raw values span -32768..32767 and land in -1000..1000: 16384 gives 500.
    const Case cases[] = {{-32768, -1000}, {32767, 1000}, {0, 0}, {16384, 500}, {-16384, -500}};
    for (const Case& c : cases) {
        fake::setAxis(id, 0, c.raw);
        // Axis 5 gets the mirrored raw value -raw-1, so lRz reads the negated value; e.g. raw 0
        // sends -1, which still reads 0.
        fake::setAxis(id, 5, -c.raw - 1);
        const DIJOYSTATE2 state = read(pad);
        EXPECT_EQ(state.lX, c.value) << "raw " << c.raw;
        EXPECT_EQ(state.lRz, -c.value) << "raw " << c.raw;
    }
    for (const LONG value : {-1000, -400, 0, 200, 650, 1000}) {
        // rawAxisFor gives the raw value that reads back as the wanted value in -1000..1000.
        fake::setAxis(id, 1, fake::rawAxisFor(value, -1000, 1000));
        EXPECT_EQ(read(pad).lY, value);
    }

    DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(2), DIPH_BYID},
                         0, 0};
    // The range is read back by object id: axis 2 got the range openController set.
    ASSERT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    EXPECT_EQ(range.lMin, -1000);
    EXPECT_EQ(range.lMax, 1000);
    range.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(7);  // the pad has six axes
    EXPECT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
}

// Without openController no range is set, so axes read in the default 0..65535: 32767 gives 65535
// and -32768 gives 0.
TEST_F(DinputTest, ControllerAxesDefaultToDirectInputsRange)
{
    const int id = fake::plugController({});
    IDirectInputDevice8* pad = open(controllers().at(0).guidInstance, c_dfDIJoystick2);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    fake::setAxis(id, 0, 32767);
    fake::setAxis(id, 1, -32768);
    const DIJOYSTATE2 state = read(pad);
    EXPECT_EQ(state.lX, 65535);
    EXPECT_EQ(state.lY, 0);
}

TEST_F(DinputTest, HatBitsBecomePovHundredthsOfDegrees)
{
    const int id = fake::plugController({});
    IDirectInputDevice8* pad = openController();
    struct Case {
        BYTE bits;
        DWORD pov;
    };
    // A centered hat reads 0xFFFFFFFF; directions go clockwise from up in steps of 4500 hundredths
    // of a degree.
    const Case cases[] = {
        {fake::HAT_CENTERED, 0xFFFFFFFFU},
        {fake::HAT_UP, 0},
        {fake::HAT_UP | fake::HAT_RIGHT, 4500},
        {fake::HAT_RIGHT, 9000},
        {fake::HAT_DOWN | fake::HAT_RIGHT, 13500},
        {fake::HAT_DOWN, 18000},
        {fake::HAT_DOWN | fake::HAT_LEFT, 22500},
        {fake::HAT_LEFT, 27000},
        {fake::HAT_UP | fake::HAT_LEFT, 31500},
    };
    for (const Case& c : cases) {
        fake::setHat(id, 0, c.bits);
        const DIJOYSTATE2 state = read(pad);
        EXPECT_EQ(state.rgdwPOV[0], c.pov) << "bits " << int(c.bits);
        EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFU);  // hats the pad lacks rest
    }
}

TEST_F(DinputTest, ControllerButtonsReadAsHighBytes)
{
    fake::ControllerSetup setup;
    // 128 buttons fill every slot of DIJOYSTATE2; pressed buttons read 0x80 and others 0.
    setup.buttons = 128;
    const int id = fake::plugController(setup);
    IDirectInputDevice8* pad = openController();
    fake::setButton(id, 0, true);
    fake::setButton(id, 127, true);
    DIJOYSTATE2 state = read(pad);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(state.rgbButtons[1], 0);
    EXPECT_EQ(state.rgbButtons[127], 0x80);

    DIJOYSTATE small = {};
    EXPECT_EQ(pad->GetDeviceState(sizeof(small), &small), DIERR_INVALIDPARAM);  // format is the extended one
}

TEST_F(DinputTest, UnpluggedControllerReportsLostInput)
{
    const int id = fake::plugController({});
    IDirectInputDevice8* pad = openController();
    fake::unplugController(id);
    // After unplugging, Poll reports the loss, Acquire reports the device unplugged, and reads
    // fail as not acquired.
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    DIJOYSTATE2 state = {};
    EXPECT_EQ(pad->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
}

TEST_F(DinputTest, RefusedRangeStopsTheAxisSetting)
{
    fake::ControllerSetup setup;
    // The fake refuses the range from axis 2 on, so setRange stops the enumeration there.
    setup.refuseRangeFromAxis = 2;
    fake::plugController(setup);
    IDirectInputDevice8* pad = openController();
    DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1), DIPH_BYID},
                         0, 0};
    ASSERT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    // Axis 1 came before the refusal and got the range.
    EXPECT_EQ(range.lMin, -1000);
    range.diph.dwObj = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(3);
    ASSERT_EQ(pad->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    EXPECT_EQ(range.lMin, 0);  // never reached: the enumeration stopped at axis 2
}

TEST_F(DinputTest, ControllerFollowsTheForegroundRule)
{
    const int id = fake::plugController({});
    IDirectInputDevice8* pad = openController();
    // The button stays held while the window is inactive and reads pressed once the pad is
    // acquired again.
    fake::setButton(id, 3, true);
    fake::setWindowActive(window, false);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_OTHERAPPHASPRIO);
    fake::setWindowActive(window, true);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(read(pad).rgbButtons[3], 0x80);
}

TEST_F(DinputTest, CursorPositionComesFromTheWindow)
{
    // The x of 640 equals the window width and is reported as is: positions are not clamped to the
    // client area.
    fake::setCursorPos(window, 640, 12);
    LONG x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(getCursorClientPos(window, &x, &y, &w, &h));
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 12);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // A handle the fake does not know gives false.
    EXPECT_FALSE(getCursorClientPos(999, &x, &y, &w, &h));
}

}  // namespace

namespace {

// Whatever controllers this machine has: each one listed opens and answers
// its capabilities, and SDL starts and stops with the DirectInput object.
TEST(DinputSdlControllers, ListedControllersOpenAndAnswerCapabilities)
{
    fake::reset();
    // Two rounds check that creating a DirectInput object after releasing one works again.
    for (int round = 0; round < 2; ++round) {
        IDirectInput8* di = nullptr;
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&di), nullptr),
                  DI_OK);
        std::vector<DIDEVICEINSTANCE> found;
        auto collect = [](LPCDIDEVICEINSTANCE instance, void* ref) -> BOOL {
            static_cast<std::vector<DIDEVICEINSTANCE>*>(ref)->push_back(*instance);
            return DIENUM_CONTINUE;
        };
        ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &found, DIEDFL_ATTACHEDONLY), DI_OK);
        for (const DIDEVICEINSTANCE& instance : found) {
            IDirectInputDevice8* device = nullptr;
            ASSERT_EQ(di->CreateDevice(instance.guidInstance, &device, nullptr), DI_OK);
            DIDEVCAPS caps = {};
            caps.dwSize = sizeof(caps);
            EXPECT_EQ(device->GetCapabilities(&caps), DI_OK);
            // The bounds match what DIJOYSTATE2 holds: eight axes, 128 buttons and four POVs.
            EXPECT_LE(caps.dwAxes, 8u);
            EXPECT_LE(caps.dwButtons, 128u);
            EXPECT_LE(caps.dwPOVs, 4u);
            device->Release();
        }
        di->Release();
    }
}

}  // namespace
