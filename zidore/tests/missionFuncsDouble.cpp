/*
 * Backs the mission runtime's game-value and difficulty calls with a name-to-value table and one
 * difficulty number, both set by tests through missionDouble. readGameValue answers from the
 * table; a missing name gives 0 and warns once until clearGameValues empties both the table and
 * the set of warned names.
 */
#include "missionFuncsDouble.h"

#include "missionFuncs.h"
#include "qeDebug.h"

#include <map>
#include <set>

namespace {

std::map<std::string, qe::f32>& values()
{
    static std::map<std::string, qe::f32> table;
    return table;
}
std::set<std::string>& reported()
{
    static std::set<std::string> names;
    return names;
}
// Shared by setDifficultyValue, setDifficulty and getDifficulty; clearGameValues leaves it as it
// is.
qe::s32 g_difficulty = 0;

}  // namespace

namespace missionDouble {

void setGameValue(const std::string& name, qe::f32 value) { values()[name] = value; }
void clearGameValues()
{
    values().clear();
    reported().clear();
}
int missingReports() { return static_cast<int>(reported().size()); }
void setDifficultyValue(qe::s32 difficulty) { g_difficulty = difficulty; }

}  // namespace missionDouble

qe::f32 readGameValue(const char* name)
{
    const auto found = values().find(name ? name : "");
    if (found != values().end()) return found->second;
    // The insert succeeds only the first time a name is missed, so repeated reads of one unset
    // name warn once and count once in missingReports.
    if (reported().insert(name ? name : "").second) QE_WARNING("game value missing");
    return 0.0f;
}

qe::s32 getDifficulty() { return g_difficulty; }
void setDifficulty(qe::s32 difficulty) { g_difficulty = difficulty; }
