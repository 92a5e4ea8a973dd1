/*
 * Checks that the engine and game source folders depend on each other only downward, in a layer
 * order read from the CMake files. readFolderOrder builds that order: engine folders from qelib's
 * add_subdirectory calls, depth first, then the folders named in ZIDORE_FOLDERS, then zidore/app,
 * and a folder's index in it is its layer. findLayerProblems resolves each quoted include by file
 * name to a folder and reports includes that point upward, engine code including game headers,
 * duplicate file names, unordered folders and include cycles between folders. findLinkProblems
 * applies the same order at link time: it reads the symbols of the build tree's object files with
 * nm and reports objects that use a symbol defined only in a higher layer.
 */
#include "includeLayers.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layers {
namespace {

// Paths relative to the root; isEngine tests a folder against EngineSources by prefix, so every
// folder under qelib/src counts as engine code.
const char* const EngineSources = "qelib/src";
const char* const GameSources = "zidore/src";
const char* const GameApplication = "zidore/app";

// The file's text without CMake comments.
std::string readCMakeFile(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string text;
    std::string line;
    while (std::getline(in, line)) text += line.substr(0, line.find('#')) + '\n';
    return text;
}

std::vector<std::string> subdirectoriesOf(const std::string& cmakeText)
{
    // Captures the first argument up to whitespace or ')': "add_subdirectory(src/core)" gives
    // "src/core", and any further arguments are ignored.
    static const std::regex call(R"(add_subdirectory\s*\(\s*([^\s)]+))");
    std::vector<std::string> names;
    for (std::sregex_iterator it(cmakeText.begin(), cmakeText.end(), call), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

bool holdsSources(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path extension = entry.path().extension();
        // Only files directly in the folder count, so a folder holding nothing but subfolders
        // takes no layer of its own.
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) return true;
    }
    return false;
}

// The folder itself (when it holds sources), then the folders its build
// file adds, each in turn.
void appendEngineFolder(const fs::path& root, const std::string& folder, std::vector<std::string>& order)
{
    // Depth first: a folder is pushed before its own subfolders, and they before the parent's next
    // listed sibling, so subfolders take higher layers than their parent and may include from it
    // but not the reverse.
    if (holdsSources(root / folder)) order.push_back(folder);
    const fs::path cmake = root / folder / "CMakeLists.txt";
    // A folder without a build file ends the descent there.
    if (!fs::exists(cmake)) return;
    for (const std::string& sub : subdirectoriesOf(readCMakeFile(cmake))) {
        appendEngineFolder(root, folder + "/" + sub, order);
    }
}

std::vector<std::string> gameFolders(const fs::path& root)
{
    const std::string text = readCMakeFile(root / "zidore/CMakeLists.txt");
    static const std::regex list(R"(set\s*\(\s*ZIDORE_FOLDERS([^)]*)\))");
    std::smatch found;
    if (!std::regex_search(text, found, list)) throw std::runtime_error("zidore/CMakeLists.txt sets no ZIDORE_FOLDERS");
    // For "set(ZIDORE_FOLDERS core world)", found[1] is " core world", read as zidore/src/core
    // then zidore/src/world in that order.
    std::istringstream names(found[1].str());
    std::vector<std::string> folders;
    for (std::string name; names >> name;) folders.push_back(std::string(GameSources) + "/" + name);
    return folders;
}

struct SourceFile {
    std::string path;    // relative to the root
    std::string folder;  // relative to the root
};

std::vector<SourceFile> sourceFiles(const fs::path& root)
{
    std::vector<SourceFile> files;
    for (const char* top : {EngineSources, GameSources, GameApplication}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const fs::path extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
            const fs::path relative = entry.path().lexically_relative(root);
            files.push_back({relative.generic_string(), relative.parent_path().generic_string()});
        }
    }
    // Sorting by path makes the problem list stable, and for a duplicated file name the smaller
    // path is the one folderOfName keeps.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

std::vector<std::string> includedNames(const fs::path& file)
{
    // Only quoted includes count. Keeping only the file name ("core/x.h" gives "x.h") is why
    // findLayerProblems requires file names to be unique across the tree.
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::ifstream in(file);
    std::vector<std::string> names;
    std::smatch found;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, found, include)) names.push_back(fs::path(found[1].str()).filename().string());
    }
    return names;
}

// rfind with start position 0 matches only at the front, so this is a prefix test.
bool isEngine(const std::string& folder) { return folder.rfind(EngineSources, 0) == 0; }

// Folders that reach each other through includes, each group in layer order.
std::vector<std::vector<std::string>> folderCycles(const std::vector<std::string>& order,
                                                   const std::map<std::string, std::set<std::string>>& edges)
{
    const std::size_t count = order.size();
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < count; ++i) index[order[i]] = i;
    // reach[a][b]: a includes from b, directly or through other folders.
    std::vector<std::vector<bool>> reach(count, std::vector<bool>(count, false));
    for (const auto& [from, targets] : edges) {
        for (const std::string& to : targets) reach[index.at(from)][index.at(to)] = true;
    }
    // Warshall's closure: after step k, reach[a][b] holds when some path from a to b uses only
    // folders 0..k in between; the cost grows with the cube of the folder count.
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t a = 0; a < count; ++a) {
            if (!reach[a][k]) continue;
            for (std::size_t b = 0; b < count; ++b) {
                if (reach[k][b]) reach[a][b] = true;
            }
        }
    }
    std::vector<std::vector<std::string>> cycles;
    std::vector<bool> placed(count, false);
    for (std::size_t a = 0; a < count; ++a) {
        // reach[a][a] is true only for a folder on an include cycle; folders on none are never
        // grouped.
        if (placed[a] || !reach[a][a]) continue;
        std::vector<std::string> cycle;
        // a is the lowest unplaced member of its group, since a lower member would have placed it
        // already, so scanning upward from a collects the whole group in layer order.
        for (std::size_t b = a; b < count; ++b) {
            if (b == a || (reach[a][b] && reach[b][a])) {
                cycle.push_back(order[b]);
                placed[b] = true;
            }
        }
        cycles.push_back(cycle);
    }
    return cycles;
}

// ---------------------------------------------------------------- link time

struct BuiltObject {
    fs::path object;
    std::string source;  // relative to the root
    std::string folder;
};

// The tree's objects: "<dir>/CMakeFiles/<target>.dir/<path>.o" was compiled
// from "<dir>/<path>" (dir relative to the build tree, as in the source tree).
std::vector<BuiltObject> builtObjects(const fs::path& root, const fs::path& build,
                                      const std::map<std::string, std::size_t>& layer)
{
    std::vector<BuiltObject> objects;
    // No build directory gives no objects, which findLinkProblems reports as a problem instead of
    // passing.
    if (!fs::is_directory(build)) return objects;
    for (const auto& entry : fs::recursive_directory_iterator(build)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".o") continue;
        const std::string path = entry.path().lexically_relative(build).generic_string();
        const std::size_t files = path.find("CMakeFiles/");
        if (files == std::string::npos) continue;
        const std::size_t targetEnd = path.find(".dir/", files);
        if (targetEnd == std::string::npos) continue;
        // For "qelib/src/core/CMakeFiles/core.dir/a.cpp.o", this cuts after ".dir/" and drops the
        // trailing ".o", giving "a.cpp"; joined with "qelib/src/core/", the source is
        // "qelib/src/core/a.cpp".
        const std::string within = path.substr(targetEnd + 5, path.size() - targetEnd - 5 - 2);
        const std::string source = (fs::path(path.substr(0, files)) / within).lexically_normal().generic_string();
        const std::string folder = fs::path(source).parent_path().generic_string();
        // Objects of folders outside the order, or whose source is not in the source tree, such as
        // generated files, are skipped.
        if (!layer.count(folder) || !fs::exists(root / source)) continue;
        objects.push_back({entry.path(), source, folder});
    }
    std::sort(objects.begin(), objects.end(),
              [](const BuiltObject& a, const BuiltObject& b) { return a.source < b.source; });
    return objects;
}

struct ObjectSymbols {
    std::set<std::string> defined;
    std::set<std::string> undefined;
};

std::string quoted(const fs::path& path)
{
    std::string text = "'";
    // Each single quote becomes '\'' so that the path stays one shell word whatever characters it
    // holds.
    for (const char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// nm in batches: its POSIX format with file names ("<file>: <symbol> <type>
// ..."); every type but U, and but w/v (weak references and undefined weak
// objects), defines the symbol.
std::map<fs::path, ObjectSymbols> readSymbols(const std::vector<BuiltObject>& objects)
{
    std::map<fs::path, ObjectSymbols> symbols;
    constexpr std::size_t kBatch = 200;
    // Batches of 200 objects keep each nm command line bounded.
    for (std::size_t first = 0; first < objects.size(); first += kBatch) {
        std::string command = "nm -P -A";
        for (std::size_t i = first; i < std::min(objects.size(), first + kBatch); ++i) {
            command += " " + quoted(objects[i].object);
        }
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
        if (!pipe) throw std::runtime_error("cannot run nm");
        std::string line;
        for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            const std::size_t colon = line.find(": ");
            // "dir/a.o: _Z3fooi T 0 10" gives name "_Z3fooi" and type "T"; a line without ": "
            // yields no fields and is skipped.
            std::istringstream fields(colon == std::string::npos ? std::string() : line.substr(colon + 2));
            std::string name;
            std::string type;
            if (fields >> name >> type) {
                ObjectSymbols& of = symbols[fs::path(line.substr(0, colon))];
                // Weak references (w, v) count as neither defined nor undefined, so they never
                // raise a problem.
                if (type == "U" || type == "w" || type == "v") {
                    if (type == "U") of.undefined.insert(name);
                } else {
                    of.defined.insert(name);
                }
            }
            line.clear();
        }
    }
    return symbols;
}

std::string demangled(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    // On any demangling failure the mangled name is shown as it is.
    return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace

std::vector<std::string> readFolderOrder(const fs::path& root)
{
    std::vector<std::string> order;
    // Only add_subdirectory entries starting with "src/" enter the order; others in qelib's build
    // file are left out.
    for (const std::string& sub : subdirectoriesOf(readCMakeFile(root / "qelib/CMakeLists.txt"))) {
        if (sub.rfind("src/", 0) == 0) appendEngineFolder(root, "qelib/" + sub, order);
    }
    for (const std::string& folder : gameFolders(root)) order.push_back(folder);
    order.push_back(GameApplication);
    return order;
}

std::vector<std::string> findLayerProblems(const fs::path& root)
{
    const std::vector<std::string> order = readFolderOrder(root);
    std::map<std::string, std::size_t> layer;
    for (std::size_t i = 0; i < order.size(); ++i) layer[order[i]] = i;

    std::vector<std::string> problems;
    const std::vector<SourceFile> files = sourceFiles(root);
    std::map<std::string, std::string> folderOfName;
    for (const SourceFile& file : files) {
        const std::string name = fs::path(file.path).filename().string();
        // The first folder seen keeps the name; each later file with that name is reported against
        // it.
        const auto [known, added] = folderOfName.emplace(name, file.folder);
        if (!added) problems.push_back(name + " is in " + known->second + " and " + file.folder);
        if (!layer.count(file.folder)) {
            problems.push_back(file.path + " is in " + file.folder + ", which the build files do not order");
        }
    }

    std::map<std::string, std::set<std::string>> edges;
    for (const SourceFile& file : files) {
        if (!layer.count(file.folder)) continue;
        for (const std::string& name : includedNames(root / file.path)) {
            const auto target = folderOfName.find(name);
            // Includes of names not in the tree, of the file's own folder or of an unordered
            // folder make no edge and no problem.
            if (target == folderOfName.end() || target->second == file.folder || !layer.count(target->second)) continue;
            const std::string& to = target->second;
            edges[file.folder].insert(to);
            const bool engineIncludesGame = isEngine(file.folder) && !isEngine(to);
            // readFolderOrder puts every engine folder before the game folders, so an
            // engine-to-game include already fails the layer test; the flag only adds the label.
            if (engineIncludesGame || layer.at(to) > layer.at(file.folder)) {
                problems.push_back(file.path + " -> " + name + " (" + file.folder + " -> " + to + ")" +
                                   (engineIncludesGame ? ": engine code includes a game header" : ""));
            }
        }
    }

    // An include cycle always contains at least one upward include already reported; this line
    // names the folders of the group together.
    for (const std::vector<std::string>& cycle : folderCycles(order, edges)) {
        std::string line = "folders in a cycle:";
        for (const std::string& folder : cycle) line += " " + folder;
        problems.push_back(line);
    }
    return problems;
}

std::vector<std::string> findLinkProblems(const fs::path& root, const fs::path& build)
{
    const std::vector<std::string> order = readFolderOrder(root);
    std::map<std::string, std::size_t> layer;
    for (std::size_t i = 0; i < order.size(); ++i) layer[order[i]] = i;

    const std::vector<BuiltObject> objects = builtObjects(root, build, layer);
    if (objects.empty()) return {"no built object of the tree under " + build.generic_string()};
    const std::map<fs::path, ObjectSymbols> symbols = readSymbols(objects);

    // The lowest folder that defines each symbol.
    std::map<std::string, std::size_t> lowestDefinition;
    for (const BuiltObject& object : objects) {
        const auto found = symbols.find(object.object);
        if (found == symbols.end()) continue;
        for (const std::string& name : found->second.defined) {
            // The smallest layer wins, so a symbol defined both low and high counts only at its
            // lowest definition.
            const auto [known, added] = lowestDefinition.emplace(name, layer.at(object.folder));
            if (!added) known->second = std::min(known->second, layer.at(object.folder));
        }
    }

    std::vector<std::string> problems;
    for (const BuiltObject& object : objects) {
        const auto found = symbols.find(object.object);
        if (found == symbols.end()) continue;
        for (const std::string& name : found->second.undefined) {
            const auto definition = lowestDefinition.find(name);
            // Symbols defined nowhere in the tree, such as library ones, are skipped, as are those
            // that the object's own layer or a lower one defines.
            if (definition == lowestDefinition.end() || definition->second <= layer.at(object.folder)) continue;
            const std::string& to = order[definition->second];
            problems.push_back(object.source + " uses " + demangled(name) + ", defined only in " + to + " (" +
                               object.folder + " -> " + to + ")");
        }
    }
    return problems;
}

}  // namespace layers
