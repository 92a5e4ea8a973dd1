// Threads: start one, wait for its end through its handle.
#pragma once

#include "winHandle.h"

namespace win {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts the routine on a new thread; null when no thread could be made.
// The handle is signalled when the routine has returned. Closing the handle
// of a running thread leaves the thread running.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter);

}  // namespace win
