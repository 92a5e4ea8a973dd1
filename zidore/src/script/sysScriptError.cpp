#include "sysScriptError.h"

#include "qeDebug.h"
#include "winDebug.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

int g_sessionOverride = -1;

// The sites that have reported since the last frame advance.
std::set<std::pair<const void*, unsigned>>& reportedThisFrame()
{
    static std::set<std::pair<const void*, unsigned>> sites;
    return sites;
}

}  // namespace

bool isScriptDebugSession()
{
    if (g_sessionOverride >= 0) return g_sessionOverride != 0;
    return win::IsDebuggerPresent();
}

void overrideScriptDebugSession(int session) { g_sessionOverride = session < 0 ? -1 : session != 0; }

bool isFirstScriptErrorThisFrame(const void* site, unsigned line) { return reportedThisFrame().emplace(site, line).second; }

void logScriptError(const void* site, unsigned line, const char* message)
{
    if (isFirstScriptErrorThisFrame(site, line)) qe::debugPrintf("Error: %s\n", message ? message : "");
}

void advanceScriptErrorFrame() { reportedThisFrame().clear(); }

bool checkScriptArgument(bool condition, const char* message, const char* file, unsigned line)
{
    if (condition) return true;
    const char* slash = std::strrchr(file, '/');
    const char* source = slash ? slash + 1 : file;
    if (isScriptDebugSession()) {
        qe::reportFailedCheck(source, static_cast<int>(line), "%s", message);
    } else {
        std::string text;
        qe::formatString(text, "%s(%d) %s", source, static_cast<int>(line), message);
        logScriptError(file, line, text.c_str());
    }
    return false;
}
