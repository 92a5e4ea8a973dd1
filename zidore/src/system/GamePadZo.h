// The game's game pad: the engine's pad system with the bindings of the
// game's control settings.
#pragma once

#include "keyArray.h"
#include "qeGamePad.h"

class GamePadZo : public qe::system::GamePad {
public:
    // The settings must outlive the pad; init reads them.
    explicit GamePadZo(const ControlSettings& settings);

    // Writes one binding per action into set 1; the start-up parameters are
    // not read.
    qe::b32 init(const qe::EngineInitParams* params) override;

    // The binding an input code stands for; a code that names no valid
    // button, key index or direction gives an unbound record.
    static Binding decodeControlCode(qe::s32 code);
    // The logical control each action drives, in action order.
    static int actionControl(int action);

private:
    const ControlSettings* settings_;
};
