// stagegen: stage environments (.sge) from JSON descriptions, and back.
//   stagegen build DESCRIPTION.json OUTPUT.sge
//   stagegen dump FILE.sge [RESOURCE_ROOT]   prints the description that builds the file
// Model, collision, script and motion references are file names beside the
// stage; textures are paths below the resource root, which a dump finds above
// the file's "stage/" folder unless it is given.
#include "modelgenDevice.h"
#include "modelgenJson.h"
#include "stageDescription.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string resourceRootOf(const std::string& path)
{
    const size_t stage = path.rfind("/stage/");
    return stage != std::string::npos ? path.substr(0, stage + 1) : folderOf(path);
}

int build(const std::string& descriptionPath, const std::string& outPath)
{
    const stagegen::Json description = modelgen::readJsonFile(descriptionPath);
    ResStageEnv* env = stagegen::buildStage(description, folderOf(outPath));
    // Written beside the target and renamed over it by the resource's own save.
    const bool saved = env->saveFile(outPath.c_str());
    env->release();
    if (!saved) throw stagegen::DescriptionError(outPath + ": cannot be written");
    return 0;
}

int dump(const std::string& path)
{
    // The referenced models are loaded with the stage; they need a device.
    modelgen::startDevice();
    ResStageEnv* env = qe::resource::load<ResStageEnv>(path.c_str());
    if (!env) throw stagegen::DescriptionError("cannot load " + path);
    std::printf("%s\n", stagegen::dumpStage(*env).dump(2).c_str());
    env->release();
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: stagegen build DESCRIPTION.json OUTPUT.sge\n       stagegen dump FILE.sge [RESOURCE_ROOT]\n");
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
    int status = 1;
    if (resources->initWithRoot(root.c_str())) {
        try {
            status = command == "build" ? build(argv[2], argv[3]) : dump(argv[2]);
        } catch (const stagegen::DescriptionError& error) {
            std::fprintf(stderr, "stagegen: %s\n", error.what());
        } catch (const nlohmann::json::exception& error) {
            std::fprintf(stderr, "stagegen: %s: %s\n", argv[2], error.what());
        } catch (const modelgen::DescriptionError& error) {
            std::fprintf(stderr, "stagegen: %s\n", error.what());
        }
    }
    resources->term();
    delete resources;
    modelgen::stopDevice();
    return status;
}
