/*
 * Decides whether a script error reaches the log, keyed by its site and message through
 * qe::diag::isFirstReport. It also routes failed argument checks either to the debugger session's
 * failed check or to the once-per-site log. A site given as an address is turned into text
 * together with its line, so one address on two lines counts as two sites. A named site gets the
 * prefix "script ".
 */
#include "sysScriptError.h"

#include "qeDebug.h"
#include "winDebug.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// -1 means ask the system; 0 or 1 is a test's forced answer set by overrideScriptDebugSession.
int g_sessionOverride = -1;

std::string siteOf(const void* site, unsigned line)
{
    char text[64];
    std::snprintf(text, sizeof(text), "script %p:%u", site, line);
    return text;
}

}  // namespace

bool isScriptDebugSession()
{
    if (g_sessionOverride >= 0) return g_sessionOverride != 0;
    return win::IsDebuggerPresent();
}

// Any negative value restores -1, and any other value folds to 0 or 1, so 5 counts as 1.
void overrideScriptDebugSession(int session) { g_sessionOverride = session < 0 ? -1 : session != 0; }

bool isFirstScriptError(const void* site, unsigned line, const char* message)
{
    return qe::diag::isFirstReport(siteOf(site, line), message ? message : "");
}

bool isFirstScriptError(const char* siteName, const char* message)
{
    return qe::diag::isFirstReport(std::string("script ") + (siteName ? siteName : ""), message ? message : "");
}

void logScriptError(const void* site, unsigned line, const char* message)
{
    if (isFirstScriptError(site, line, message)) qe::debugPrintf("Error: %s\n", message ? message : "");
}

void logScriptError(const char* siteName, const char* message)
{
    if (isFirstScriptError(siteName, message)) qe::debugPrintf("Error: %s\n", message ? message : "");
}

bool checkScriptArgument(bool condition, const char* message, const char* file, unsigned line)
{
    if (condition) return true;
    // Only the name after the last slash is shown; the site key stays the file pointer's address
    // with the line.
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
