// The Win32 scalar and handle types the engine's platform calls use.
#pragma once

#include <cstdint>

namespace win {

using BOOL = int;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using HRESULT = std::int32_t;
using MMRESULT = UINT;

// Some C headers define these as macros (to the same values).
#if !defined(TRUE) && !defined(FALSE)
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#endif

// A window handle: the X11 window id of the native widget, 0 for none.
using HWND = std::uintptr_t;

struct LARGE_INTEGER {
    std::int64_t QuadPart;
};

// Every kernel object (mutex, process, thread, file search) is reached
// through a handle; CloseHandle (FindClose for searches) ends the handle.
class KernelObject;
using HANDLE = KernelObject*;

// Win32's invalid handle is the all-ones value; never dereferenced.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr unsigned MAX_PATH = 260;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

constexpr int ERROR_SUCCESS = 0;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_FILE_EXISTS = 80;
constexpr int ERROR_BAD_PATHNAME = 161;
constexpr int ERROR_ALREADY_EXISTS = 183;

}  // namespace win
