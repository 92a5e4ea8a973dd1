/*
 * Runs one content-tool command (build or dump) and returns the exit code. It checks the shape of
 * the command line and picks a resource root from the paths. It then starts the engine resource
 * system and the tool's own systems, calls the tool's callback, and shuts everything down in
 * reverse order. A JSON or runtime error thrown by a callback becomes a message on stderr and exit
 * code 1.
 */
#include "contentTool.h"

#include "modelgenDevice.h"
#include "modelgenJson.h"
#include "qeResource.h"

#include <csignal>
#include <cstdio>

namespace modelgen {
namespace {

// Cuts the path just after the first slash of the last kindFolder match: "data/play/a.pdl" with
// "/play/" gives "data/". With no match, the path's own folder is used.
std::string resourceRootOf(const std::string& path, const char* kindFolder)
{
    const size_t kind = path.rfind(kindFolder);
    return kind != std::string::npos ? path.substr(0, kind + 1) : folderOf(path);
}

// Build takes exactly a description and an output. Dump takes a file and an optional resource
// root.
bool isKnownCommand(int argc, const std::string& command)
{
    return (command == "build" && argc == 4) || (command == "dump" && (argc == 3 || argc == 4));
}

int runCommand(char** argv, const ContentTool& tool)
{
    const std::string command = argv[1];
    try {
        if (command == "build") return tool.build(argv[2], argv[3]);
        return tool.dump(argv[2]);
    } catch (const nlohmann::json::exception& error) {
        // argv[2] is the description or file being handled, so a JSON error names its source.
        // Runtime errors are printed with their own text only.
        std::fprintf(stderr, "%s: %s: %s\n", tool.name, argv[2], error.what());
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s: %s\n", tool.name, error.what());
    }
    // Reached only when a callback threw.
    return 1;
}

}  // namespace

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int runContentTool(int argc, char** argv, const ContentTool& tool)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 3 || !isKnownCommand(argc, argv[1])) {
        std::fprintf(stderr, "%s", tool.usage);
        return 2;
    }
    const std::string command = argv[1];
    // Build roots at its output path. Dump roots at the explicit root when one is given, otherwise
    // at the dumped file.
    const std::string root = command == "build" ? resourceRootOf(argv[3], tool.kindFolder)
                             : argc == 4        ? std::string(argv[3])
                                                : resourceRootOf(argv[2], tool.kindFolder);
    auto* resources = new qe::system::Resource();
    int status = 1;
    // The tool's systems start only once resources are up. If either fails, the command is skipped
    // and status stays 1.
    if (resources->initWithRoot(root.c_str()) && (!tool.startSystems || tool.startSystems())) {
        status = runCommand(argv, tool);
    }
    // Shutdown runs even when start-up failed: tool systems first, then resources, then the render
    // device.
    if (tool.stopSystems) tool.stopSystems();
    resources->term();
    delete resources;
    modelgen::stopDevice();
    return status;
}

}  // namespace modelgen
