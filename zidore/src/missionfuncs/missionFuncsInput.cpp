// Global functions of the mission scripts: the game pad's buttons, point-of-
// view directions, stick axes and their holding times. Indices from scripts
// are checked here before they reach the pad's tables: a button outside
// 0..9, a direction outside 0..3, a stick outside 0..2 or an axis other than
// 0 and 1 reads as not pressed (0 seconds) and writes nothing, reported once
// per kind.
#include "missionFuncsNative.h"

#include "missionFuncs.h"
#include "qeGamePad.h"

namespace globalFunc {
namespace {

using qe::system::GamePad;

// Returns the pad only for an index in range; the callers read null, like a missing pad, as not
// pressed, 0 seconds or no write.
GamePad* button(s32 index)
{
    if (index < 0 || static_cast<qe::u32>(index) >= GamePad::kButtonCount) {
        MISSION_FAIL_ONCE("ボタン指定が不正");
        return nullptr;
    }
    return GamePad::getInstance();
}

GamePad* pov(s32 direction)
{
    if (direction < 0 || static_cast<qe::u32>(direction) >= GamePad::kPovCount) {
        MISSION_FAIL_ONCE("Pov指定が不正");
        return nullptr;
    }
    return GamePad::getInstance();
}

GamePad* stickAxis(s32 stick, s32 axis)
{
    // Both stick and axis must be in range; either failure gives the same single report.
    if (stick < 0 || static_cast<qe::u32>(stick) >= GamePad::kStickCount || axis < 0 ||
        static_cast<qe::u32>(axis) >= GamePad::kAxisCount) {
        MISSION_FAIL_ONCE("軸指定が不正");
        return nullptr;
    }
    return GamePad::getInstance();
}

bool checkButton(s32 index, GamePad::CheckType type)
{
    GamePad* pad = button(index);
    // Short-circuit: the pad is never asked with an index that failed the check.
    return pad && pad->checkButton(static_cast<qe::u32>(index), type);
}

bool checkPov(s32 direction, GamePad::CheckType type)
{
    GamePad* pad = pov(direction);
    return pad && pad->checkPov(static_cast<qe::u32>(direction), type);
}

bool checkAxis(s32 stick, s32 axis, bool positive, GamePad::CheckType type)
{
    GamePad* pad = stickAxis(stick, axis);
    // The pad receives the negation of positive, so positive=true reaches it as false.
    return pad && pad->checkAxis(static_cast<qe::u32>(stick), static_cast<qe::u32>(axis), !positive, type);
}

}  // namespace

// Down, Trg and Up map to the pad's Held, Pressed and Released checks.
bool IsButtonDown(s32 index) { return checkButton(index, GamePad::Held); }
bool IsButtonTrg(s32 index) { return checkButton(index, GamePad::Pressed); }
bool IsButtonUp(s32 index) { return checkButton(index, GamePad::Released); }

bool IsPovDown(s32 direction) { return checkPov(direction, GamePad::Held); }
bool IsPovTrg(s32 direction) { return checkPov(direction, GamePad::Pressed); }
bool IsPovUp(s32 direction) { return checkPov(direction, GamePad::Released); }

bool IsAxisHold(s32 stick, s32 axis, bool positive) { return checkAxis(stick, axis, positive, GamePad::Held); }
bool IsAxisTrg(s32 stick, s32 axis, bool positive) { return checkAxis(stick, axis, positive, GamePad::Pressed); }
bool IsAxisRelease(s32 stick, s32 axis, bool positive)
{
    return checkAxis(stick, axis, positive, GamePad::Released);
}

f32 GetButtonHoldingTime(s32 index)
{
    GamePad* pad = button(index);
    // Zero seconds for a bad index or no pad, the same as a button never held.
    return pad ? pad->getButtonHoldingTime(static_cast<qe::u32>(index)) : 0.0f;
}

f32 GetPovHoldingTime(s32 direction)
{
    GamePad* pad = pov(direction);
    return pad ? pad->getPovHoldingTime(static_cast<qe::u32>(direction)) : 0.0f;
}

f32 GetAxisHoldingTime(s32 stick, s32 axis, bool positive)
{
    GamePad* pad = stickAxis(stick, axis);
    // Same negated direction flag as the axis checks, so reads and writes address the same slot.
    return pad ? pad->getAxisHoldingTime(static_cast<qe::u32>(stick), static_cast<qe::u32>(axis), !positive) : 0.0f;
}

void SetButtonHoldingTime(s32 index, f32 seconds)
{
    // A bad index writes nothing, and the failure is reported once.
    if (GamePad* pad = button(index)) pad->setButtonHoldingTime(static_cast<qe::u32>(index), seconds);
}

void SetPovHoldingTime(s32 direction, f32 seconds)
{
    if (GamePad* pad = pov(direction)) pad->setPovHoldingTime(static_cast<qe::u32>(direction), seconds);
}

void SetAxisHoldingTime(s32 stick, s32 axis, bool positive, f32 seconds)
{
    if (GamePad* pad = stickAxis(stick, axis)) {
        pad->setAxisHoldingTime(static_cast<qe::u32>(stick), static_cast<qe::u32>(axis), !positive, seconds);
    }
}

}  // namespace globalFunc
