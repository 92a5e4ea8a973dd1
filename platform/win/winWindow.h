// The client rectangle of a window (GetClientRect): origin 0, 0 and the
// window's inner size.
#pragma once

#include "winTypes.h"

namespace win {

struct RECT {
    std::int32_t left, top, right, bottom;
};

// FALSE for a window that does not exist (or without a display). The size is
// asked of the display server at most once in a tenth of a second per window,
// so a caller may ask at every frame.
BOOL GetClientRect(HWND window, RECT* rect);

}  // namespace win
