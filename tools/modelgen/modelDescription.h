// Model descriptions (".mdl"): a joint hierarchy, meshes made of primitive
// parts or explicit vertex lists, skins, materials with textures and blend
// modes, and nodes. Built through the engine's model writer; dumped from any
// model file through its reader.
//
// {"kind": "model",
//  "generatedTextures": [{"file": "a.dds", "checker": {"size": 64, "cells": 8, "colours": ["#rrggbb", ...]}}],
//  "skeleton": [{"name", "number", "parent": name or index (-1), "animated", "transform"}]   depth first,
//  "meshes": [{"name", "skinned", "index32",
//              "parts": [{"shape": box|sphere|capsule|cylinder|cone, "size", "radius", "height",
//                         "segments", "rings", "transform", "joint", "colour", "uvScale"}],
//              "vertices": [{"position", "normal", "colour", "uv0", "tangent", "weights", "blendIndices"}],
//              "indices": [...], "skin": [{"joint", "bind": 16 floats}]}],
//  "materials": [{"name", "editLock", "param": {field: value, "reserved": hex},
//                 "shader": {"kind", "size", "reserved", "params": hex},
//                 "textures": {"diffuse": "a.dds", "diffuseMulti", "normal", ..., "glossMulti", "cube"}}],
//  "nodes": [{"mesh": name or index, "material": name or index, "transform", "bound"}],
//  "bound": {"center", "radius"}}
// A transform is {"scale", "rotation": [x, y, z, w] or {"axis", "degrees"}, "translation"}.
// Parts of a skinned mesh follow their joint rigidly; its skin is one entry
// per joint unless given. Bounds are computed when absent.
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
