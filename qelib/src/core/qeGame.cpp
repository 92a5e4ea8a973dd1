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
    // In double: 1/60 s gives 16,666,667 ns. A negative scale runs the clock
    // backward, down to its start at most; a NaN scale has no time to add.
    const f64 nanoseconds = static_cast<f64>(getScaledFrameTime()) * 1000000000.0;
    if (nanoseconds >= 0.0) {
        totalNanoseconds += static_cast<u64>(nanoseconds);
    } else if (nanoseconds < 0.0) {
        const f64 back = -nanoseconds;
        const f64 total = static_cast<f64>(totalNanoseconds);
        totalNanoseconds = back >= total ? 0 : totalNanoseconds - static_cast<u64>(back);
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
