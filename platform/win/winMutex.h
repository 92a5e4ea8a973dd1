// Named mutexes: recursive, shared by every handle opened with the same name
// inside this process (the program's threads are the only users).
#pragma once

#include "winHandle.h"

namespace win {

// Opens the mutex of that name or creates it; a null or empty name makes a
// private one. The security argument is ignored. With initialOwner the
// calling thread owns it at once.
HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);

// Gives up one level of ownership; FALSE when the calling thread is not the owner.
BOOL ReleaseMutex(HANDLE mutex);

}  // namespace win
