// Character locations (.clt) as JSON descriptions, both ways:
//   { "kind": "location", "deathFloor": true, "deathFloorY": -500,
//     "entries": [ { "type": 13, "position": [0, 0, 100], "yAngle": 1.57,
//                    "script": "walker/walkA.bnt" }, ... ] }
// An entry names only the values that differ from a new entry's defaults;
// its "script" is a path below the location file's folder.
#pragma once

#include "ResCharaLocation.h"

#include <nlohmann/json.hpp>

#include <string>

namespace cltgen {

using Json = nlohmann::ordered_json;

// A new location (one reference) to be saved as outPath.
ResCharaLocation* buildLocation(const Json& description, const std::string& outPath);
Json dumpLocation(const ResCharaLocation& location);

}  // namespace cltgen
