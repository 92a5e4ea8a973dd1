/*
 * Timing calls on top of steady_clock: the counter and millisecond times are derived from its
 * nanoseconds, and sleeping uses the standard thread calls.
 */
#include "winTime.h"

#include <chrono>
#include <thread>

namespace win {
namespace {

std::int64_t monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        return FALSE;
    }
    // Nanoseconds are divided by 100 to give 10 MHz ticks, e.g. 1,500,000,000 ns gives 15,000,000
    // ticks.
    count->QuadPart = monotonicNanoseconds() / (1'000'000'000 / kPerformanceFrequency);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        return FALSE;
    }
    frequency->QuadPart = kPerformanceFrequency;
    return TRUE;
}

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
DWORD timeGetTime() { return static_cast<DWORD>(monotonicNanoseconds() / 1'000'000); }

MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }
MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace win
