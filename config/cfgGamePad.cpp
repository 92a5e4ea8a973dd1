#include "cfgGamePad.h"

namespace qe::inline config::system {

GamePad::GamePad()
{
    // Bank 0: the controller.
    for (int control = 0; control < 10; ++control) {
        set(0, control, PadButton, control);
    }
    set(0, 10, StickAxis, 0, 0);
    set(0, 11, StickAxis, 0, 1);
    set(0, 12, StickAxis, 1, 0);
    set(0, 13, StickAxis, 1, 1);
    for (int direction = 0; direction < 4; ++direction) {
        set(0, 16 + direction, Hat, direction * 2);  // up 0, right 2, down 4, left 6
    }
    // Bank 1: keyboard and mouse.
    set(1, 0, Key, 57);  // space
    for (int button = 0; button < 3; ++button) {
        set(1, 1 + button, MouseButton, button);
    }
    set(1, 7, Key, 28);   // Enter
    set(1, 16, Key, 17);  // W
    set(1, 17, Key, 32);  // D
    set(1, 18, Key, 31);  // S
    set(1, 19, Key, 30);  // A
}

void GamePad::set(int bank, int control, int kind, int code, int param1)
{
    banks_[bank][control] = Binding{kind, code, param1, 0};
}

}  // namespace qe::config::system
