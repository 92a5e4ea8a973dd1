// plygen: plays (.ply) from JSON descriptions, and back.
//   plygen build DESCRIPTION.json OUTPUT.ply
//   plygen dump FILE.ply [RESOURCE_ROOT]   prints the description that builds the file
// Sub-resource paths are relative to the resource root; a dump finds the root
// above the file's "play/" folder unless it is given.
#include "modelgenDevice.h"
#include "playDescription.h"
#include "qeDebug.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

std::string resourceRootOf(const std::string& path)
{
    const size_t play = path.rfind("/play/");
    if (play != std::string::npos) return path.substr(0, play + 1);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int build(const std::string& descriptionPath, const std::string& outPath)
{
    const plygen::Json description = modelgen::readJsonFile(descriptionPath);
    if (description.value("kind", std::string()) != "play") {
        throw plygen::DescriptionError(descriptionPath + ": \"kind\" must be \"play\"");
    }
    qe::resource::Play* play = plygen::buildPlay(description);
    const bool saved = play->saveFile(outPath.c_str());
    play->release();
    if (!saved) throw plygen::DescriptionError(outPath + ": cannot be written");
    return 0;
}

int dump(const std::string& path)
{
    // Sub-resources are loaded with the play; models need a device.
    modelgen::startDevice();
    auto* play = qe::resource::load<qe::resource::Play>(path.c_str());
    if (!play) throw plygen::DescriptionError("cannot load " + path);
    std::printf("%s\n", plygen::dumpPlay(*play).dump(2).c_str());
    play->release();
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: plygen build DESCRIPTION.json OUTPUT.ply\n       plygen dump FILE.ply [RESOURCE_ROOT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (!(command == "build" && argc == 4) && !(command == "dump" && (argc == 3 || argc == 4))) return usage();
    const std::string root = command == "dump" ? (argc == 4 ? std::string(argv[3]) : resourceRootOf(argv[2]))
                                               : resourceRootOf(argv[3]);
    auto* resources = new qe::system::Resource();
    auto* plays = new qe::system::Play();
    int status = 1;
    if (resources->initWithRoot(root.c_str()) && plays->init(nullptr)) {
        try {
            status = command == "build" ? build(argv[2], argv[3]) : dump(argv[2]);
        } catch (const plygen::DescriptionError& error) {
            std::fprintf(stderr, "plygen: %s\n", error.what());
        } catch (const nlohmann::json::exception& error) {
            std::fprintf(stderr, "plygen: %s: %s\n", argv[2], error.what());
        }
    }
    plays->term();
    delete plays;
    resources->term();
    delete resources;
    modelgen::stopDevice();
    return status;
}
