// Control settings: one input code per action, the input-name table of
// "control.ini" and the default assignment.
#pragma once

#include "qeTypes.h"

#include <array>

// Input codes of ControlSettings.
constexpr qe::s32 kPadButtonCode = 0x2000;    // + controller button number
constexpr qe::s32 kPovDirectionCode = 0x1000;  // + 0 up, 1 right, 2 down, 3 left
constexpr qe::s32 kNoInputCode = -1;
constexpr int kKeyNameCount = 160;             // key index 0..159 into the input-name table
constexpr int kActionCount = 10;

struct ControlSettings {
    qe::s32 Attack = kPadButtonCode + 1;
    qe::s32 Jump = kPadButtonCode + 0;
    qe::s32 Bullet = kPadButtonCode + 2;
    qe::s32 SkillChange = kPadButtonCode + 5;
    qe::s32 Special = kPadButtonCode + 3;
    qe::s32 Pause = kPadButtonCode + 7;
    qe::s32 Up = kPadButtonCode + 10;
    qe::s32 Right = kPadButtonCode + 11;
    qe::s32 Down = kPadButtonCode + 12;
    qe::s32 Left = kPadButtonCode + 13;

    // Action 0..9 in the order above (the order of actionNames); other
    // numbers read -1 and write nothing.
    qe::s32 code(int action) const;
    void setCode(int action, qe::s32 value);
};

// "Attack", "Jump", ... "Left": the keys of "control.ini".
extern const char* const actionNames[kActionCount];
// DirectInput keyboard scan codes by key index.
extern const std::array<qe::u32, kKeyNameCount> keyScanCodeTable;

void setDefaultPadAssign(ControlSettings& settings);
// Default code of action 0..9; -1 for any other number.
qe::s32 getDefaultAssignNumber(qe::s32 action);
// Scan code of key index 0..159; -1 for any other index.
qe::s32 getKeyCode(qe::s32 index);
// Name of key index 0..159 as written in "control.ini"; null for any other.
const char* getKeyName(qe::s32 index);

// The code a "control.ini" value stands for: "Btn<n>", "PovUp" ... "PovLeft",
// a key name, or -1 for anything else. Another "Pov" text is a failed check
// and gives 0x1004.
qe::s32 parseControlValue(const char* value);
// Fills the actions found in the file; a missing file changes nothing.
void readControlIni(ControlSettings& settings, const char* path);
