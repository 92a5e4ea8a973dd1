#include "qeGame.h"

#include "qeMain.h"

namespace qe::system {

f32 Game::getScaledFrameTime() const
{
    const Main* main = Main::getInstance();
    const f32 frameTime = main ? main->frameTime : 1.0f / 60.0f;
    return frameTime * timeScale;
}

void Game::update()
{
    // In double: 1/60 s gives 16,666,667 ns. A negative (or NaN) scale has
    // no unsigned value: the clock then stands still.
    const f64 nanoseconds = static_cast<f64>(getScaledFrameTime()) * 1000000000.0;
    if (nanoseconds > 0.0) {
        totalNanoseconds += static_cast<u64>(nanoseconds);
    }
    ++updateCount;
}

void Game::lateUpdate()
{
    hourSeconds = getScaledFrameTime() + hourSeconds;
    if (hourSeconds >= 3600.0f) {
        ++hours;
        hourSeconds -= 3600.0f;
    }
    ++lateUpdateCount;
}

}  // namespace qe::system
