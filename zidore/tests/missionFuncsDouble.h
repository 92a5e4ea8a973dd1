// A stand-in for the game-values side of the mission runtime in tests and
// tools that run without mission scripts: values set by name, a difficulty,
// and the reports of values read that were never set.
#pragma once

#include "qeTypes.h"

#include <string>

namespace missionDouble {

void setGameValue(const std::string& name, qe::f32 value);
void clearGameValues();
// Names read through readGameValue that held no value (each counted once).
int missingReports();
void setDifficultyValue(qe::s32 difficulty);

}  // namespace missionDouble
