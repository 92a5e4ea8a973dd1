// Starting programs and waiting for their end. A program starts from an
// argument vector, never through a shell, so no argument is ever re-split or
// interpreted.
#pragma once

#include "winHandle.h"

#include <string>
#include <vector>

namespace win {

struct PROCESS_INFORMATION {
    HANDLE hProcess = nullptr;  // signalled when the program has ended
    DWORD dwProcessId = 0;
};

constexpr DWORD STILL_ACTIVE = 259;

// arguments[0] is the program's path (used as given: absolute, or relative to
// the working folder; no search path). The child gets the environment and
// the standard streams, no other open files. FALSE when it could not start.
BOOL CreateProcessA(const std::vector<std::string>& arguments, PROCESS_INFORMATION* information);

// The exit code of an ended program (128 + signal number when a signal ended
// it), STILL_ACTIVE while it runs. FALSE for a handle that is no process.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

}  // namespace win
