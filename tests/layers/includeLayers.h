// The include graph between the source folders, against the order the build
// files give them: the engine's folders (qelib/CMakeLists.txt and the
// folders it adds, in add_subdirectory order), the game's (ZIDORE_FOLDERS in
// zidore/CMakeLists.txt), then the game application (zidore/app), each from
// the bottom layer up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

// The folders of the tree in layer order, as paths relative to the root
// ("qelib/src/core", ..., "zidore/src/script", ..., "zidore/app").
std::vector<std::string> readFolderOrder(const std::filesystem::path& root);

// Every problem found, one line each:
//   "<file> -> <header> (<folder> -> <folder>)" for an include of a header
//   in a later folder, and for engine code including a game header;
//   "<header> is in <folder> and <folder>" for a name found twice;
//   "<file> is in <folder>, which the build files do not order";
//   "folders in a cycle: <folder>, <folder> ..." for each cycle.
// Includes of names found nowhere in the tree (system and library headers,
// the platform layer) are outside it and not looked at.
std::vector<std::string> findLayerProblems(const std::filesystem::path& root);

// The same order at link time, from the built objects under the build tree
// (each "<dir>/CMakeFiles/<target>.dir/<path>.o" is the object of the source
// "<dir>/<path>", read with nm): one line for each symbol an object uses that
// is defined only in later folders,
//   "<source> uses <symbol>, defined only in <folder> (<folder> -> <folder>)".
// Symbols defined in the object's own folder or an earlier one, and symbols
// no object of the tree defines (libraries), are fine. A build tree that
// holds no object of the tree is a problem too.
std::vector<std::string> findLinkProblems(const std::filesystem::path& root, const std::filesystem::path& build);

}  // namespace layers
