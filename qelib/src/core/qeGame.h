// qe::system::Game: the time scale and the game clock.
#pragma once

#include "qeSingleton.h"

namespace qe::system {

class Game : public SystemBase, public Singleton<Game> {
public:
    void update() override;
    void lateUpdate() override;

    // Main's frame time times the time scale: the step of every
    // time-dependent update.
    f32 getScaledFrameTime() const;

    f32 timeScale = 1.0f;
    f32 hourSeconds = 0.0f;  // scaled seconds within the current hour
    u32 hours = 0;
    u64 totalNanoseconds = 0;
    u64 updateCount = 0;
    u64 lateUpdateCount = 0;
};

}  // namespace qe::system
