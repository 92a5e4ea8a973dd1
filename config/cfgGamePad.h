// Game-pad system object of the configuration program: two banks of bindings
// with the default assignment. It lives as long as the main dialog.
#pragma once

#include "cfgSingleton.h"

#include <array>

namespace qe::inline config::system {

class GamePad : public SystemBase, public Singleton<GamePad> {
public:
    enum BindKind : int {
        Unbound = -1,
        PadButton = 0,
        Key = 1,
        Hat = 2,
        MouseButton = 3,
        StickAxis = 4,
    };
    struct Binding {
        int kind = Unbound;
        int code = 0;
        int param1 = 0;
        int param2 = 0;
    };
    static constexpr int kControlCount = 20;
    static constexpr int kBankCount = 2;

    GamePad();

    const Binding& binding(int bank, int control) const { return banks_[bank][control]; }

    float threshold0 = 0.3f;
    float threshold1 = 0.4f;

private:
    void set(int bank, int control, int kind, int code, int param1 = 0);

    std::array<std::array<Binding, kControlCount>, kBankCount> banks_{};
};

}  // namespace qe::config::system
