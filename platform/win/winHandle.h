// Kernel-object handles: waiting on them and closing them.
#pragma once

#include "winTypes.h"

namespace win {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Waits up to the time in milliseconds (INFINITE: no limit, 0: just
    // looks); WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT, or WAIT_FAILED for
    // objects that cannot be waited on.
    virtual DWORD wait(DWORD milliseconds) { (void)milliseconds; return WAIT_FAILED; }
};

// Nothing to wait on or close: null or INVALID_HANDLE_VALUE.
bool isUsableHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

}  // namespace win
