// stagegen: stage environments (.sge) from JSON descriptions, and back.
//   stagegen build DESCRIPTION.json OUTPUT.sge
//   stagegen dump FILE.sge [RESOURCE_ROOT]   prints the description that builds the file
// Model, collision, script and motion references are file names beside the
// stage; textures are paths below the resource root, which a dump finds above
// the file's "stage/" folder unless it is given.
#include "contentTool.h"
#include "modelgenDevice.h"
#include "modelgenJson.h"
#include "stageDescription.h"

#include <cstdio>
#include <string>

namespace {

int build(const std::string& descriptionPath, const std::string& outPath)
{
    const stagegen::Json description = modelgen::readJsonFile(descriptionPath);
    ResStageEnv* env = stagegen::buildStage(description, modelgen::folderOf(outPath));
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

}  // namespace

int main(int argc, char** argv)
{
    modelgen::ContentTool tool;
    tool.name = "stagegen";
    tool.kindFolder = "/stage/";
    tool.usage = "usage: stagegen build DESCRIPTION.json OUTPUT.sge\n       stagegen dump FILE.sge [RESOURCE_ROOT]\n";
    tool.build = build;
    tool.dump = dump;
    return modelgen::runContentTool(argc, argv, tool);
}
