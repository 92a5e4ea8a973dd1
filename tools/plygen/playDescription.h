// Plays from JSON descriptions and back, for plygen.
//
// {"kind": "play", "length": frames,
//  "loops": [{"end": frame, "length": frames, "reserved": [a, b]}],
//  "jobs": [{"number": n, "parent": 0, "type": "Locater" | "Model" | ...,
//            "start": frame, "length": frames, "words": [1, 0],
//            "resources": ["model/humanoid.mdl", ...],            (below the resource root)
//            "initial": [{"property": key, "index": 0, "value": v}],
//            "timelines": [{"property": key, "index": 0, "keys": [{"frame": f, "value": v}]}]}]}
// A value is a number for the scalar types (B32 also true / false) and an
// array for the vector types, quaternions ([x, y, z, w]) and UBYTE4. Optional
// members take the file's defaults; initial values the loader fills in from a
// fresh task (index -1) are left out of a dump.
#pragma once

#include "modelgenJson.h"
#include "qePlay.h"

namespace plygen {

using modelgen::DescriptionError;
using modelgen::Json;

// The play of a description (the caller owns one reference); job types are
// looked up in the running play system.
qe::resource::Play* buildPlay(const Json& description);
Json dumpPlay(const qe::resource::Play& play);

}  // namespace plygen
