// Key codes of the window system to DIK codes.
#include "dinput.h"

#include <Qt>

#include <array>

namespace dinput {
namespace {

// Linux input codes 1..83 are the PC keyboard's set-1 scan codes, which are
// the DIK codes; the rest (the extended keys among them) are listed here.
struct EvdevKey {
    // The Linux input code of a key outside the range that maps to itself.
    std::uint32_t evdev;
    BYTE dik;
};
// Each entry overwrites what buildX11Table wrote for its code. Every code here is above
// kLastSetOneCode, so none of them replaces an identity entry. The highest, 226, lands at index
// 234, inside the 256-entry table.
constexpr EvdevKey kEvdevKeys[] = {
    {85, DIK_KANJI},         // KEY_ZENKAKUHANKAKU
    {86, DIK_OEM_102},       // KEY_102ND
    {87, DIK_F11},
    {88, DIK_F12},
    {89, DIK_ABNT_C1},       // KEY_RO
    {92, DIK_CONVERT},       // KEY_HENKAN
    {93, DIK_KANA},          // KEY_KATAKANAHIRAGANA
    {94, DIK_NOCONVERT},     // KEY_MUHENKAN
    {95, DIK_NUMPADCOMMA},   // KEY_KPJPCOMMA
    {96, DIK_NUMPADENTER},
    {97, DIK_RCONTROL},
    {98, DIK_DIVIDE},        // KEY_KPSLASH
    {99, DIK_SYSRQ},
    {100, DIK_RMENU},        // KEY_RIGHTALT
    {102, DIK_HOME},
    {103, DIK_UP},
    {104, DIK_PRIOR},
    {105, DIK_LEFT},
    {106, DIK_RIGHT},
    {107, DIK_END},
    {108, DIK_DOWN},
    {109, DIK_NEXT},
    {110, DIK_INSERT},
    {111, DIK_DELETE},
    {113, DIK_MUTE},
    {114, DIK_VOLUMEDOWN},
    {115, DIK_VOLUMEUP},
    {116, DIK_POWER},
    {117, DIK_NUMPADEQUALS},
    {119, DIK_PAUSE},
    {121, DIK_ABNT_C2},      // KEY_KPCOMMA
    {124, DIK_YEN},
    {125, DIK_LWIN},         // KEY_LEFTMETA
    {126, DIK_RWIN},         // KEY_RIGHTMETA
    {127, DIK_APPS},         // KEY_COMPOSE
    {128, DIK_WEBSTOP},      // KEY_STOP
    {140, DIK_CALCULATOR},
    {142, DIK_SLEEP},
    {143, DIK_WAKE},
    {155, DIK_MAIL},
    {156, DIK_WEBFAVORITES}, // KEY_BOOKMARKS
    {157, DIK_MYCOMPUTER},
    {158, DIK_WEBBACK},
    {159, DIK_WEBFORWARD},
    {163, DIK_NEXTTRACK},
    {164, DIK_PLAYPAUSE},
    {165, DIK_PREVTRACK},
    {166, DIK_MEDIASTOP},
    {172, DIK_WEBHOME},
    {173, DIK_WEBREFRESH},
    {183, DIK_F13},
    {184, DIK_F14},
    {185, DIK_F15},
    {217, DIK_WEBSEARCH},
    {226, DIK_MEDIASELECT},
};

// For example, evdev code 30 arrives as X11 key code 38.
constexpr std::uint32_t kX11KeyCodeOffset = 8;  // X11 key code = evdev code + 8
// Codes 1 through this one map to themselves.
constexpr std::uint32_t kLastSetOneCode = 83;   // KEY_KPDOT

// Built once, on the first dikFromX11KeyCode call. It is indexed by X11 key code and holds DIK
// codes, with 0 for keys that have no DIK code.
std::array<BYTE, 256> buildX11Table()
{
    // Zero-filled, so every index not written below, including 0 through 8, maps to 0, and feedKey
    // drops 0.
    std::array<BYTE, 256> table = {};
    for (std::uint32_t evdev = 1; evdev <= kLastSetOneCode; ++evdev) {
        // The identity over set one: evdev 30 becomes index 38 with value 30.
        table[evdev + kX11KeyCodeOffset] = static_cast<BYTE>(evdev);
    }
    for (const EvdevKey& key : kEvdevKeys) {
        // For example, {103, DIK_UP} writes DIK_UP at index 111.
        table[key.evdev + kX11KeyCodeOffset] = key.dik;
    }
    return table;
}

// One Qt key and its DIK code. The same Qt key can appear in both tables, and dikFromQtKey decides
// which table wins.
struct QtKey {
    int key;
    BYTE dik;
};
// Keys that mean the same on the main block and on the keypad.
constexpr QtKey kQtMainKeys[] = {
    {Qt::Key_Escape, DIK_ESCAPE}, {Qt::Key_1, DIK_1}, {Qt::Key_2, DIK_2}, {Qt::Key_3, DIK_3},
    {Qt::Key_4, DIK_4}, {Qt::Key_5, DIK_5}, {Qt::Key_6, DIK_6}, {Qt::Key_7, DIK_7},
    {Qt::Key_8, DIK_8}, {Qt::Key_9, DIK_9}, {Qt::Key_0, DIK_0}, {Qt::Key_Minus, DIK_MINUS},
    {Qt::Key_Equal, DIK_EQUALS}, {Qt::Key_Backspace, DIK_BACK}, {Qt::Key_Tab, DIK_TAB},
    {Qt::Key_Backtab, DIK_TAB}, {Qt::Key_Q, DIK_Q}, {Qt::Key_W, DIK_W}, {Qt::Key_E, DIK_E},
    {Qt::Key_R, DIK_R}, {Qt::Key_T, DIK_T}, {Qt::Key_Y, DIK_Y}, {Qt::Key_U, DIK_U},
    {Qt::Key_I, DIK_I}, {Qt::Key_O, DIK_O}, {Qt::Key_P, DIK_P}, {Qt::Key_BracketLeft, DIK_LBRACKET},
    {Qt::Key_BracketRight, DIK_RBRACKET}, {Qt::Key_Return, DIK_RETURN}, {Qt::Key_Control, DIK_LCONTROL},
    {Qt::Key_A, DIK_A}, {Qt::Key_S, DIK_S}, {Qt::Key_D, DIK_D}, {Qt::Key_F, DIK_F},
    {Qt::Key_G, DIK_G}, {Qt::Key_H, DIK_H}, {Qt::Key_J, DIK_J}, {Qt::Key_K, DIK_K},
    {Qt::Key_L, DIK_L}, {Qt::Key_Semicolon, DIK_SEMICOLON}, {Qt::Key_Apostrophe, DIK_APOSTROPHE},
    {Qt::Key_QuoteLeft, DIK_GRAVE}, {Qt::Key_Shift, DIK_LSHIFT}, {Qt::Key_Backslash, DIK_BACKSLASH},
    {Qt::Key_Z, DIK_Z}, {Qt::Key_X, DIK_X}, {Qt::Key_C, DIK_C}, {Qt::Key_V, DIK_V},
    {Qt::Key_B, DIK_B}, {Qt::Key_N, DIK_N}, {Qt::Key_M, DIK_M}, {Qt::Key_Comma, DIK_COMMA},
    {Qt::Key_Period, DIK_PERIOD}, {Qt::Key_Slash, DIK_SLASH}, {Qt::Key_Asterisk, DIK_MULTIPLY},
    {Qt::Key_Alt, DIK_LMENU}, {Qt::Key_Space, DIK_SPACE}, {Qt::Key_CapsLock, DIK_CAPITAL},
    {Qt::Key_F1, DIK_F1}, {Qt::Key_F2, DIK_F2}, {Qt::Key_F3, DIK_F3}, {Qt::Key_F4, DIK_F4},
    {Qt::Key_F5, DIK_F5}, {Qt::Key_F6, DIK_F6}, {Qt::Key_F7, DIK_F7}, {Qt::Key_F8, DIK_F8},
    {Qt::Key_F9, DIK_F9}, {Qt::Key_F10, DIK_F10}, {Qt::Key_NumLock, DIK_NUMLOCK},
    {Qt::Key_ScrollLock, DIK_SCROLL}, {Qt::Key_Plus, DIK_ADD}, {Qt::Key_F11, DIK_F11},
    {Qt::Key_F12, DIK_F12}, {Qt::Key_F13, DIK_F13}, {Qt::Key_F14, DIK_F14}, {Qt::Key_F15, DIK_F15},
    {Qt::Key_Kana_Lock, DIK_KANA}, {Qt::Key_Henkan, DIK_CONVERT}, {Qt::Key_Muhenkan, DIK_NOCONVERT},
    {Qt::Key_yen, DIK_YEN}, {Qt::Key_MediaPrevious, DIK_PREVTRACK}, {Qt::Key_At, DIK_AT},
    {Qt::Key_Colon, DIK_COLON}, {Qt::Key_Underscore, DIK_UNDERLINE}, {Qt::Key_Kanji, DIK_KANJI},
    {Qt::Key_MediaNext, DIK_NEXTTRACK}, {Qt::Key_Enter, DIK_NUMPADENTER}, {Qt::Key_VolumeMute, DIK_MUTE},
    {Qt::Key_Calculator, DIK_CALCULATOR}, {Qt::Key_MediaTogglePlayPause, DIK_PLAYPAUSE},
    {Qt::Key_MediaPlay, DIK_PLAYPAUSE}, {Qt::Key_MediaStop, DIK_MEDIASTOP},
    {Qt::Key_VolumeDown, DIK_VOLUMEDOWN}, {Qt::Key_VolumeUp, DIK_VOLUMEUP}, {Qt::Key_HomePage, DIK_WEBHOME},
    {Qt::Key_SysReq, DIK_SYSRQ}, {Qt::Key_Print, DIK_SYSRQ}, {Qt::Key_AltGr, DIK_RMENU},
    {Qt::Key_Pause, DIK_PAUSE}, {Qt::Key_Home, DIK_HOME}, {Qt::Key_Up, DIK_UP},
    {Qt::Key_PageUp, DIK_PRIOR}, {Qt::Key_Left, DIK_LEFT}, {Qt::Key_Right, DIK_RIGHT},
    {Qt::Key_End, DIK_END}, {Qt::Key_Down, DIK_DOWN}, {Qt::Key_PageDown, DIK_NEXT},
    {Qt::Key_Insert, DIK_INSERT}, {Qt::Key_Delete, DIK_DELETE}, {Qt::Key_Meta, DIK_LWIN},
    {Qt::Key_Super_L, DIK_LWIN}, {Qt::Key_Super_R, DIK_RWIN}, {Qt::Key_Menu, DIK_APPS},
    {Qt::Key_PowerOff, DIK_POWER}, {Qt::Key_Sleep, DIK_SLEEP}, {Qt::Key_WakeUp, DIK_WAKE},
    {Qt::Key_Search, DIK_WEBSEARCH}, {Qt::Key_Favorites, DIK_WEBFAVORITES}, {Qt::Key_Refresh, DIK_WEBREFRESH},
    {Qt::Key_Stop, DIK_WEBSTOP}, {Qt::Key_Forward, DIK_WEBFORWARD}, {Qt::Key_Back, DIK_WEBBACK},
    {Qt::Key_Explorer, DIK_MYCOMPUTER}, {Qt::Key_LaunchMail, DIK_MAIL}, {Qt::Key_LaunchMedia, DIK_MEDIASELECT},
};
// The keypad's own codes where the same Qt key lives on the main block.
constexpr QtKey kQtKeypadKeys[] = {
    {Qt::Key_7, DIK_NUMPAD7}, {Qt::Key_8, DIK_NUMPAD8}, {Qt::Key_9, DIK_NUMPAD9},
    {Qt::Key_4, DIK_NUMPAD4}, {Qt::Key_5, DIK_NUMPAD5}, {Qt::Key_6, DIK_NUMPAD6},
    {Qt::Key_1, DIK_NUMPAD1}, {Qt::Key_2, DIK_NUMPAD2}, {Qt::Key_3, DIK_NUMPAD3},
    {Qt::Key_0, DIK_NUMPAD0}, {Qt::Key_Minus, DIK_SUBTRACT}, {Qt::Key_Plus, DIK_ADD},
    {Qt::Key_Period, DIK_DECIMAL}, {Qt::Key_Comma, DIK_NUMPADCOMMA}, {Qt::Key_Asterisk, DIK_MULTIPLY},
    {Qt::Key_Slash, DIK_DIVIDE}, {Qt::Key_Equal, DIK_NUMPADEQUALS}, {Qt::Key_Enter, DIK_NUMPADENTER},
    {Qt::Key_Home, DIK_NUMPAD7}, {Qt::Key_Up, DIK_NUMPAD8}, {Qt::Key_PageUp, DIK_NUMPAD9},
    {Qt::Key_Left, DIK_NUMPAD4}, {Qt::Key_Clear, DIK_NUMPAD5}, {Qt::Key_Right, DIK_NUMPAD6},
    {Qt::Key_End, DIK_NUMPAD1}, {Qt::Key_Down, DIK_NUMPAD2}, {Qt::Key_PageDown, DIK_NUMPAD3},
    {Qt::Key_Insert, DIK_NUMPAD0}, {Qt::Key_Delete, DIK_DECIMAL},
};

// A linear search that returns the first match, so for a key listed twice the earlier entry wins.
// A key that is absent answers 0.
BYTE findQtKey(const QtKey* begin, const QtKey* end, int key)
{
    for (const QtKey* entry = begin; entry != end; ++entry) {
        if (entry->key == key) {
            return entry->dik;
        }
    }
    return 0;
}

}  // namespace

BYTE dikFromX11KeyCode(std::uint32_t keyCode)
{
    // Built on first use; a function-local static is initialized once, even with concurrent
    // callers.
    static const std::array<BYTE, 256> table = buildX11Table();
    // Codes past the end of the table, such as 300, answer 0 instead of reading outside the array.
    return keyCode < table.size() ? table[keyCode] : 0;
}

BYTE dikFromQtKey(int qtKey, bool keypad)
{
    // The keypad table is consulted first. Qt::Key_Home with keypad set gives DIK_NUMPAD7, and
    // without it gives DIK_HOME.
    if (keypad) {
        // A key missing from the keypad table, such as Qt::Key_NumLock, falls through to the main
        // lookup even when keypad is set.
        if (const BYTE dik = findQtKey(std::begin(kQtKeypadKeys), std::end(kQtKeypadKeys), qtKey)) {
            return dik;
        }
    }
    // A key found in neither table answers 0.
    return findQtKey(std::begin(kQtMainKeys), std::end(kQtMainKeys), qtKey);
}

}  // namespace dinput
