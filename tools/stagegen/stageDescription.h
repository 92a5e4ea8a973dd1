// Stage environments (.sge) as JSON descriptions, both ways:
//   { "kind": "stage", "stageScript": false,
//     "elements": [ { "type": "ElementLightPoint", "color": [1, 0.8, 0.6, 1], ... }, ... ] }
// An element names only the values that differ from its type's defaults.
// Files it refers to are file names beside the stage ("model", "collision",
// "script", "motion") or paths below the resource root ("texture").
#pragma once

#include "ResStageEnv.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace stagegen {

using Json = nlohmann::ordered_json;

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A new environment (one reference) whose folder references lie in folder
// (ending in '/').
ResStageEnv* buildStage(const Json& description, const std::string& folder);
Json dumpStage(const ResStageEnv& env);

}  // namespace stagegen
