// A stand-in for the mission runtime in the record system's tests: game
// values from a table, the difficulty, the started global threads and the
// requested mission, all visible to the test.
#pragma once

#include "qeTypes.h"

#include <map>
#include <string>
#include <vector>

namespace recorddouble {

struct State {
    std::map<std::string, qe::f32> gameValues;  // missing names read as 0
    qe::s32 difficulty = 1;
    std::vector<std::string> bootedThreads;
    qe::s32 pendingMission = -1;
};

// The state the functions of missionFuncs.h act on; reset() starts afresh.
State& state();
void reset();

}  // namespace recorddouble
