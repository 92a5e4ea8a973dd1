// Motion pack descriptions (".mot"): key frames per track, or procedural
// curves (sine swings and straight moves) over the rest pose of a model
// description's skeleton. Built through the engine's motion pack writer;
// dumped from any motion pack through its reader.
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
