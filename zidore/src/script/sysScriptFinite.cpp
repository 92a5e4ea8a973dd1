#include "sysScriptFinite.h"

#include "SquirrelObject.h"
#include "qeDebug.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>

void warnNotFinite(const ScriptCheckSite& site, const char* outcome)
{
    // A new VM (a new game or test) hears of every site again.
    static std::set<std::tuple<unsigned, std::string, unsigned>> reported;
    if (!reported.emplace(SquirrelVM::generation(), site.file, site.line).second) return;
    const char* slash = std::strrchr(site.file, '/');
    std::string message;
    qe::formatString(message, "%s: not a finite number, %s", site.function, outcome);
    qe::reportWarning(slash ? slash + 1 : site.file, static_cast<int>(site.line), message.c_str());
}
