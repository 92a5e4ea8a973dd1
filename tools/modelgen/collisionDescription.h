// Collision models (".col") from and to their JSON description:
//   {
//     "kind": "collision",
//     "vertices": [[x, y, z], ...],          world units
//     "triangles": [[a, b, c], ...],         vertex indices; the front side is
//                                            the one where (b - a) x (c - a) points
//     "vertexRecords": [[w0, w1, w2, w3], ...]   optional, one per vertex;
//                                            new records are [-1, 0, 0, 0]
//   }
// The file is written and read through the engine's own collision-model
// writer and reader, so a description that builds is one the game loads.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace modelgen {

// Writes the collision model the description gives to outPath. False, with
// a message in error and nothing written, when the description is not a
// valid collision model.
bool writeCollisionFromJson(const nlohmann::json& description, const std::string& outPath, std::string& error);

// Reads a ".col" file into its description (every field the file holds).
// False, with a message in error, when the file cannot be loaded.
bool dumpCollisionToJson(const std::string& path, nlohmann::json& out, std::string& error);

}  // namespace modelgen
