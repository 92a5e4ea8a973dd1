#include "cfgDebug.h"

#include "winDebug.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qe::inline config {

namespace {
constexpr int kBufferSize = 512;

// The program's own engine files are named cfg* apart from the engine's;
// their reports carry the engine module names they stand for
// ("cfgSingleton.cpp" reports as "qeSingleton.cpp").
std::string reportedSource(const char* source)
{
    const std::string name = source;
    return name.rfind("cfg", 0) == 0 ? "qe" + name.substr(3) : name;
}
}  // namespace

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
    debugPrintf("%s(%d) ASSERT:%s\n", reportedSource(source).c_str(), line, message);
}

}  // namespace qe::config
