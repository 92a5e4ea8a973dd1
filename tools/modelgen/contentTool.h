// The command line the content tools share:
//   <tool> build DESCRIPTION.json OUTPUT     writes the file through the engine's own save
//   <tool> dump FILE [RESOURCE_ROOT]         prints the description that builds the file
// The resource root is the folder above the tool's own folder name in the
// output or dumped path ("/play/", "/stage/"), or that path's folder.
#pragma once

#include <functional>
#include <string>

namespace modelgen {

struct ContentTool {
    const char* name;          // "plygen": the prefix of every message
    const char* kindFolder;    // "/play/": the resource root lies above it
    const char* usage;         // printed for a command line of another shape
    std::function<bool()> startSystems;  // after the resource system; may be empty
    std::function<void()> stopSystems;   // before the resource system ends; may be empty
    std::function<int(const std::string& description, const std::string& output)> build;
    std::function<int(const std::string& file)> dump;
};

// The folder of a path, with its closing '/' ("./" for a bare name).
std::string folderOf(const std::string& path);

// Runs one command; answers the program's exit code (2 for a wrong command
// line, 1 when the description or the file cannot be handled).
int runContentTool(int argc, char** argv, const ContentTool& tool);

}  // namespace modelgen
