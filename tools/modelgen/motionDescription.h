// Motion pack descriptions (".mot"): key frames per track, or procedural
// curves (sine swings and straight moves) over the rest pose of a model
// description's skeleton. Built through the engine's motion pack writer;
// dumped from any motion pack through its reader.
//
// {"kind": "motion", "skeleton": "model.mdl.json",
//  "motions": [{"number", "name", "frameRate", "loop", "frames",
//               "curves": [{"joint": name, "axis", "degrees", "period" (frames), "phase" (periods),
//                           "offset": sine amplitude of the position, "move": straight move over the motion}],
//               or explicitly "tracks": [{"word", "keys": [transform per frame]}], "map": [{"joint", "track"}],
//               and "words", "block" (hex) carried through files}]}
// With a skeleton, every joint gets a track in joint order holding its rest
// transform, swung by its curve.
#pragma once

#include "modelgenJson.h"

namespace qe::resource { class MotionPack; }

namespace modelgen {

// descriptionPath: where the description lives (a "skeleton" member names a
// model description relative to it). Throws DescriptionError.
void buildMotionPack(const Json& description, const std::string& descriptionPath, const std::string& outPath);
qe::resource::MotionPack* makeMotionPack(const Json& description, const std::string& descriptionPath);
Json dumpMotionPack(const qe::resource::MotionPack& pack);

}  // namespace modelgen
