// Timers, high-resolution counters and sleeping.
#pragma once

#include "winTypes.h"

namespace win {

// The performance counter ticks at 10 MHz (100 ns), as on current Windows:
// elapsed counts x 1,000,000 stay inside 64 bits for days of run time.
constexpr std::int64_t kPerformanceFrequency = 10'000'000;

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds of a monotonic clock; wraps after 2^32 ms like the original.
DWORD timeGetTime();

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
// The monotonic clock already has sub-millisecond resolution here: these only
// accept the requested period.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);

}  // namespace win
