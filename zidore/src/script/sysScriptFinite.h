// Numbers that scripts hand to positions, velocities, sizes, speeds, angles
// and ratios. One that is not finite spreads through every later frame (a
// character at NaN is culled, collides with nothing and never comes back), so
// a binding that stores such a number checks it first. It either refuses the
// call (what it would change keeps its old value) or cleans the number to 0
// (the attack makers: an attack has no old value to keep). Either way the
// script's author reads one warning per binding, however often the script
// repeats the call (the repeats are counted and summed up at the mission's
// end and at exit, like every repeated report); the script itself goes on.
#pragma once

#include "qeMath.h"

#include <cmath>

// The binding that checks: the script function's name and, from the
// compiler's built-ins, the line of the check (one warning per line).
struct ScriptCheckSite {
    ScriptCheckSite(const char* functionName, const char* sourceFile = __builtin_FILE(),
                    unsigned sourceLine = __builtin_LINE())
        : function(functionName), file(sourceFile), line(sourceLine)
    {
    }
    const char* function;
    const char* file;
    unsigned line;
};

// True when every number of the value is finite.
inline bool allFinite(float value) { return std::isfinite(value); }
inline bool allFinite(const qe::math::Vector3& v) { return allFinite(v.x) && allFinite(v.y) && allFinite(v.z); }
inline bool allFinite(const qe::math::QUATERNION& q)
{
    return allFinite(q.x) && allFinite(q.y) && allFinite(q.z) && allFinite(q.w);
}

// Each number that is not finite becomes 0.
inline float finiteOrZero(float value) { return allFinite(value) ? value : 0.0f; }
inline qe::math::Vector3 finiteOrZero(const qe::math::Vector3& v)
{
    return qe::math::Vector3(finiteOrZero(v.x), finiteOrZero(v.y), finiteOrZero(v.z));
}

// "<function>: not a finite number, <outcome>" as a warning, the first time
// the site reports since the repeats were last summed up.
void warnNotFinite(const ScriptCheckSite& site, const char* outcome);

// True when every value is finite; otherwise the warning, and the caller
// changes nothing.
template <class... Values>
bool acceptFinite(const ScriptCheckSite& site, const Values&... values)
{
    if ((allFinite(values) && ...)) return true;
    warnNotFinite(site, "the call is ignored");
    return false;
}

// Cleans the values in place: each number that is not finite becomes 0, with
// the warning. True when there was nothing to clean.
template <class... Values>
bool cleanFinite(const ScriptCheckSite& site, Values&... values)
{
    if ((allFinite(values) && ...)) return true;
    warnNotFinite(site, "it counts as 0");
    ((values = finiteOrZero(values)), ...);
    return false;
}
