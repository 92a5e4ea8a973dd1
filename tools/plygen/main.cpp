// plygen: plays (.ply) from JSON descriptions, and back.
//   plygen build DESCRIPTION.json OUTPUT.ply
//   plygen dump FILE.ply [RESOURCE_ROOT]   prints the description that builds the file
// Sub-resource paths are relative to the resource root; a dump finds the root
// above the file's "play/" folder unless it is given.
#include "PlayJobTypes.h"
#include "contentTool.h"
#include "modelgenDevice.h"
#include "playDescription.h"
#include "qeDebug.h"

#include <cstdio>
#include <string>

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    auto* plays = new qe::system::Play();
    modelgen::ContentTool tool;
    tool.name = "plygen";
    tool.kindFolder = "/play/";
    tool.usage = "usage: plygen build DESCRIPTION.json OUTPUT.ply\n       plygen dump FILE.ply [RESOURCE_ROOT]\n";
    tool.startSystems = [plays] { return plays->init(nullptr) != 0 && playjob::registerGameJobTypes(*plays); };
    tool.stopSystems = [plays] { plays->term(); };
    tool.build = build;
    tool.dump = dump;
    const int status = modelgen::runContentTool(argc, argv, tool);
    delete plays;
    return status;
}
