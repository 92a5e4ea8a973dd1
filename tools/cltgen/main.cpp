// cltgen: character locations (.clt) from JSON descriptions, and back.
//   cltgen build DESCRIPTION.json OUTPUT.clt
//   cltgen dump FILE.clt [RESOURCE_ROOT]   prints the description that builds the file
// Scripts are paths below the location file's folder.
#include "contentTool.h"
#include "locationDescription.h"
#include "modelgenJson.h"

#include <cstdio>
#include <string>

namespace {

int build(const std::string& descriptionPath, const std::string& outPath)
{
    const cltgen::Json description = modelgen::readJsonFile(descriptionPath);
    ResCharaLocation* location = cltgen::buildLocation(description, outPath);
    // Written beside the target and renamed over it by the resource's own save.
    const bool saved = location->saveFile(outPath.c_str());
    location->release();
    if (!saved) throw modelgen::DescriptionError(outPath + ": cannot be written");
    return 0;
}

int dump(const std::string& path)
{
    ResCharaLocation* location = qe::resource::load<ResCharaLocation>(path.c_str());
    if (!location) throw modelgen::DescriptionError("cannot load " + path);
    std::printf("%s\n", cltgen::dumpLocation(*location).dump(2).c_str());
    location->release();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    modelgen::ContentTool tool;
    tool.name = "cltgen";
    tool.kindFolder = "/stage/";
    tool.usage = "usage: cltgen build DESCRIPTION.json OUTPUT.clt\n       cltgen dump FILE.clt [RESOURCE_ROOT]\n";
    tool.build = build;
    tool.dump = dump;
    return modelgen::runContentTool(argc, argv, tool);
}
