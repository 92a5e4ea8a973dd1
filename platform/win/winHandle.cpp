/*
 * Waiting on and closing handles: both reject null and INVALID_HANDLE_VALUE, then hand the object
 * to its own virtual wait or its destructor.
 */
#include "winHandle.h"

namespace win {

bool isUsableHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (!isUsableHandle(handle)) {
        return WAIT_FAILED;
    }
    return handle->wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    if (!isUsableHandle(handle)) {
        return FALSE;
    }
    delete handle;
    return TRUE;
}

}  // namespace win
