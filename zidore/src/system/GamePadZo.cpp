#include "GamePadZo.h"

namespace {

using Binding = qe::system::GamePad::Binding;
using qe::system::GamePad;

constexpr qe::s32 kMaxPadButton = 127;
constexpr qe::s32 kPovDirections = 4;

// Attack, Jump, Bullet, SkillChange, Special, Pause, then the four directions.
constexpr int kActionControls[kActionCount] = {1, 0, 2, 5, 3, 7, GamePad::kFirstPovControl + 0,
                                             GamePad::kFirstPovControl + 1, GamePad::kFirstPovControl + 2,
                                             GamePad::kFirstPovControl + 3};

}  // namespace

GamePadZo::GamePadZo(const ControlSettings& settings) : settings_(&settings) {}

Binding GamePadZo::decodeControlCode(qe::s32 code)
{
    Binding binding;  // unbound
    if (code >= kPadButtonCode) {
        const qe::s32 button = code - kPadButtonCode;
        if (button <= kMaxPadButton) {
            binding.kind = JoyButton;
            binding.index = button;
        }
    } else if (code < kPovDirectionCode) {
        // -1 (an unknown name) and 160..4095 are no key index: never read
        // past the scan-code table.
        if (code >= 0 && code < kKeyNameCount) {
            binding.kind = KeyboardKey;
            binding.index = static_cast<qe::s32>(keyScanCodeTable[code]);
        }
    } else {
        // Only the four directions: 0x1004 and above would read as diagonals.
        const qe::s32 direction = code - kPovDirectionCode;
        if (direction < kPovDirections) {
            binding.kind = PovDirection;
            binding.index = 2 * direction;
        }
    }
    return binding;
}

int GamePadZo::actionControl(int action)
{
    return action >= 0 && action < kActionCount ? kActionControls[action] : -1;
}

qe::b32 GamePadZo::init(const qe::EngineInitParams*)
{
    initialized = 1;
    for (int action = 0; action < kActionCount; ++action) {
        bindings_[0][kActionControls[action]] = decodeControlCode(settings_->code(action));
    }
    return true;
}
