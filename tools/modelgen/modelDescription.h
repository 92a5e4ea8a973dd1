// Model descriptions (".mdl"): a joint hierarchy, meshes made of primitive
// parts or explicit vertex lists, skins, materials with textures and blend
// modes, and nodes. Built through the engine's model writer; dumped from any
// model file through its reader.
#pragma once

#include "modelgenJson.h"

namespace qe::resource { class Model; }
namespace qe::module { class Skeleton; }

namespace modelgen {

// Writes the model of the description to outPath (and any textures it
// generates beside it). Throws DescriptionError.
void buildModel(const Json& description, const std::string& outPath);
// The model as a description that builds it again.
Json dumpModel(const qe::resource::Model& model);
// The model of the description in memory (one reference); generated
// textures are written into outFolder.
qe::resource::Model* makeModel(const Json& description, const std::string& outFolder);
// The description's skeleton alone (null without one): motion descriptions
// take their rest pose from it.
qe::module::Skeleton* makeSkeleton(const Json& description);

}  // namespace modelgen
