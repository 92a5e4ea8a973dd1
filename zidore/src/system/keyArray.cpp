/*
 * Maps the action names and key names of "control.ini" to input codes and holds the default
 * assignment. parseControlValue turns a value into a controller button code, a POV direction code,
 * a key index into kKeyNames, or -1. readControlIni then stores that code through a member-pointer
 * table, which keeps action numbers, actionNames and the ControlSettings fields in one order. The
 * scan-code table and getKeyCode both come from kKeyNames, and the defaults come from a
 * default-constructed ControlSettings.
 */
#include "keyArray.h"

#include "SysSettings.h"
#include "dinput.h"
#include "qeDebug.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct KeyName {
    const char* name;
    qe::u32 code;
};

// The row's name is the DirectInput constant's name without "DIK_".
#define KEY_ROW(name) {#name, dinput::DIK_##name}
// A row's position is its key index, which is the code parseControlValue returns for its name.
// Rows may share a scan code, as BACK and BACKSPACE do in DirectInput, yet they keep separate
// indices.
constexpr KeyName kKeyNames[] = {
    KEY_ROW(ESCAPE), KEY_ROW(1), KEY_ROW(2), KEY_ROW(3), KEY_ROW(4), KEY_ROW(5), KEY_ROW(6), KEY_ROW(7),
    KEY_ROW(8), KEY_ROW(9), KEY_ROW(0), KEY_ROW(MINUS), KEY_ROW(EQUALS), KEY_ROW(BACK), KEY_ROW(TAB),
    KEY_ROW(Q), KEY_ROW(W), KEY_ROW(E), KEY_ROW(R), KEY_ROW(T), KEY_ROW(Y), KEY_ROW(U), KEY_ROW(I),
    KEY_ROW(O), KEY_ROW(P), KEY_ROW(LBRACKET), KEY_ROW(RBRACKET), KEY_ROW(RETURN), KEY_ROW(LCONTROL),
    KEY_ROW(A), KEY_ROW(S), KEY_ROW(D), KEY_ROW(F), KEY_ROW(G), KEY_ROW(H), KEY_ROW(J), KEY_ROW(K),
    KEY_ROW(L), KEY_ROW(SEMICOLON), KEY_ROW(APOSTROPHE), KEY_ROW(GRAVE), KEY_ROW(LSHIFT),
    KEY_ROW(BACKSLASH), KEY_ROW(Z), KEY_ROW(X), KEY_ROW(C), KEY_ROW(V), KEY_ROW(B), KEY_ROW(N),
    KEY_ROW(M), KEY_ROW(COMMA), KEY_ROW(PERIOD), KEY_ROW(SLASH), KEY_ROW(RSHIFT), KEY_ROW(MULTIPLY),
    KEY_ROW(LMENU), KEY_ROW(SPACE), KEY_ROW(CAPITAL), KEY_ROW(F1), KEY_ROW(F2), KEY_ROW(F3), KEY_ROW(F4),
    KEY_ROW(F5), KEY_ROW(F6), KEY_ROW(F7), KEY_ROW(F8), KEY_ROW(F9), KEY_ROW(F10), KEY_ROW(NUMLOCK),
    KEY_ROW(SCROLL), KEY_ROW(NUMPAD7), KEY_ROW(NUMPAD8), KEY_ROW(NUMPAD9), KEY_ROW(SUBTRACT),
    KEY_ROW(NUMPAD4), KEY_ROW(NUMPAD5), KEY_ROW(NUMPAD6), KEY_ROW(ADD), KEY_ROW(NUMPAD1), KEY_ROW(NUMPAD2),
    KEY_ROW(NUMPAD3), KEY_ROW(NUMPAD0), KEY_ROW(DECIMAL), KEY_ROW(OEM_102), KEY_ROW(F11), KEY_ROW(F12),
    KEY_ROW(F13), KEY_ROW(F14), KEY_ROW(F15), KEY_ROW(KANA), KEY_ROW(ABNT_C1), KEY_ROW(CONVERT),
    KEY_ROW(NOCONVERT), KEY_ROW(YEN), KEY_ROW(ABNT_C2), KEY_ROW(NUMPADEQUALS), KEY_ROW(PREVTRACK),
    KEY_ROW(AT), KEY_ROW(COLON), KEY_ROW(UNDERLINE), KEY_ROW(KANJI), KEY_ROW(STOP), KEY_ROW(AX),
    KEY_ROW(UNLABELED), KEY_ROW(NEXTTRACK), KEY_ROW(NUMPADENTER), KEY_ROW(RCONTROL), KEY_ROW(MUTE),
    KEY_ROW(CALCULATOR), KEY_ROW(PLAYPAUSE), KEY_ROW(MEDIASTOP), KEY_ROW(VOLUMEDOWN), KEY_ROW(VOLUMEUP),
    KEY_ROW(WEBHOME), KEY_ROW(NUMPADCOMMA), KEY_ROW(DIVIDE), KEY_ROW(SYSRQ), KEY_ROW(RMENU), KEY_ROW(PAUSE),
    KEY_ROW(HOME), KEY_ROW(UP), KEY_ROW(PRIOR), KEY_ROW(LEFT), KEY_ROW(RIGHT), KEY_ROW(END), KEY_ROW(DOWN),
    KEY_ROW(NEXT), KEY_ROW(INSERT), KEY_ROW(DELETE), KEY_ROW(LWIN), KEY_ROW(RWIN), KEY_ROW(APPS),
    KEY_ROW(POWER), KEY_ROW(SLEEP), KEY_ROW(WAKE), KEY_ROW(WEBSEARCH), KEY_ROW(WEBFAVORITES),
    KEY_ROW(WEBREFRESH), KEY_ROW(WEBSTOP), KEY_ROW(WEBFORWARD), KEY_ROW(WEBBACK), KEY_ROW(MYCOMPUTER),
    KEY_ROW(MAIL), KEY_ROW(MEDIASELECT), KEY_ROW(BACKSPACE), KEY_ROW(NUMPADSTAR), KEY_ROW(LALT),
    KEY_ROW(CAPSLOCK), KEY_ROW(NUMPADMINUS), KEY_ROW(NUMPADPLUS), KEY_ROW(NUMPADPERIOD),
    KEY_ROW(NUMPADSLASH), KEY_ROW(RALT), KEY_ROW(UPARROW), KEY_ROW(PGUP), KEY_ROW(LEFTARROW),
    KEY_ROW(RIGHTARROW), KEY_ROW(DOWNARROW), KEY_ROW(PGDN), KEY_ROW(CIRCUMFLEX),
};
#undef KEY_ROW
// Pins the table at 160 rows, so the index checks and the size of keyScanCodeTable match the rows.
static_assert(std::size(kKeyNames) == kKeyNameCount);

// Holds the member initializers of ControlSettings, such as Attack 0x2001 and Jump 0x2000.
const ControlSettings defaultAssignment;

// Must follow the order of actionNames: action 0 reads Attack and action 9 reads Left.
qe::s32 ControlSettings::* const actionFields[kActionCount] = {
    &ControlSettings::Attack, &ControlSettings::Jump, &ControlSettings::Bullet, &ControlSettings::SkillChange,
    &ControlSettings::Special, &ControlSettings::Pause, &ControlSettings::Up, &ControlSettings::Right,
    &ControlSettings::Down, &ControlSettings::Left,
};

// Each name's position is the direction added to kPovDirectionCode: "PovDown" gives 0x1002.
constexpr const char* povNames[] = {"PovUp", "PovRight", "PovDown", "PovLeft"};

bool validAction(int action) { return action >= 0 && action < kActionCount; }
bool validKeyIndex(qe::s32 index) { return index >= 0 && index < kKeyNameCount; }

}  // namespace

const char* const actionNames[kActionCount] = {"Attack",  "Jump", "Bullet", "SkillChange", "Special",
                                              "Pause",   "Up",   "Right",  "Down",        "Left"};

// Built from the name table so that the two never disagree.
const std::array<qe::u32, kKeyNameCount> keyScanCodeTable = []() constexpr {
    std::array<qe::u32, kKeyNameCount> table = {};
    for (int i = 0; i < kKeyNameCount; ++i) {
        table[i] = kKeyNames[i].code;
    }
    return table;
}();

qe::s32 ControlSettings::code(int action) const
{
    // By default code(2) reads Bullet, 0x2002, and code(10) answers -1.
    return validAction(action) ? this->*actionFields[action] : kNoInputCode;
}

void ControlSettings::setCode(int action, qe::s32 value)
{
    if (validAction(action)) {
        this->*actionFields[action] = value;
    }
}

void setDefaultPadAssign(ControlSettings& settings) { settings = defaultAssignment; }

qe::s32 getDefaultAssignNumber(qe::s32 action) { return defaultAssignment.code(action); }

qe::s32 getKeyCode(qe::s32 index)
{
    return validKeyIndex(index) ? static_cast<qe::s32>(kKeyNames[index].code) : kNoInputCode;
}

const char* getKeyName(qe::s32 index) { return validKeyIndex(index) ? kKeyNames[index].name : nullptr; }

qe::s32 parseControlValue(const char* value)
{
    // "Btn12" gives 0x2000 + 12 = 0x200C, and "Btn" with no digits gives 0x2000.
    if (std::strncmp(value, "Btn", 3) == 0) {
        // Large button numbers would overflow the code: keep it in range.
        const long long code = static_cast<long long>(kPadButtonCode) + leadingInteger(value + 3);
        return static_cast<qe::s32>(std::min<long long>(code, INT32_MAX));
    }
    if (std::strncmp(value, "Pov", 3) == 0) {
        for (int direction = 0; direction < 4; ++direction) {
            if (std::strcmp(value, povNames[direction]) == 0) {
                return kPovDirectionCode + direction;
            }
        }
        // A text such as "PovNorth" fails the check and gets 0x1004, one past the four directions.
        QE_FAIL("over index(pov)");
        return kPovDirectionCode + 4;
    }
    // Linear, case-sensitive search: "ESCAPE" gives index 0, while "escape" is not found.
    for (int index = 0; index < kKeyNameCount; ++index) {
        if (std::strcmp(value, kKeyNames[index].name) == 0) {
            return index;
        }
    }
    // Also the answer for an empty value.
    return kNoInputCode;
}

void readControlIni(ControlSettings& settings, const char* path)
{
    // Lines whose key is no action name are skipped. A repeated key overwrites the earlier one, so
    // the last line wins. An unknown value still stores -1 and replaces that action's default.
    forEachSettingsLine(path, false, [&](const SettingsLine& line) {
        for (int action = 0; action < kActionCount; ++action) {
            if (line.key == actionNames[action]) {
                settings.setCode(action, parseControlValue(line.value.c_str()));
                // Returns from the lambda for this line only; the next line is still visited.
                return;
            }
        }
    });
}
