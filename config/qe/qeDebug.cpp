/*
 * Formats printf-style text into a 512-byte buffer, cutting longer text, and writes it to the
 * debugger output. A failed check is prefixed with its source and line, and execution continues.
 */
#include "qeDebug.h"

#include "winDebug.h"

#include <cstdarg>
#include <cstdio>

namespace qe {
inline namespace config {

namespace {
constexpr int kBufferSize = 512;
}

int debugPrintf(const char* format, ...)
{
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    win::OutputDebugStringA(buffer);
    return 1;
}

void reportFailedCheck(const char* source, int line, const char* format, ...)
{
    char message[kBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The source name is printed as given.
    debugPrintf("%s(%d) ASSERT:%s\n", source, line, message);
}

}  // namespace config
}  // namespace qe
