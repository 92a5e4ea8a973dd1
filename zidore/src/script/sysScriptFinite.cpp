/*
 * Builds the not-finite warning from the binding's function name and outcome, reported once per
 * file name and line.
 */
#include "sysScriptFinite.h"

#include "qeDebug.h"

#include <cstring>
#include <string>

void warnNotFinite(const ScriptCheckSite& site, const char* outcome)
{
    const char* slash = std::strrchr(site.file, '/');
    std::string message;
    qe::formatString(message, "%s: not a finite number, %s", site.function, outcome);
    qe::reportWarningOnce(slash ? slash + 1 : site.file, static_cast<int>(site.line), message.c_str());
}
