// modelgen: the content tool of models, motions and their kin.
//   modelgen build DESCRIPTION.json OUTPUT   writes the file the description's "kind" names
//   modelgen dump FILE                       prints a file as the description that builds it
// Files are written and read through the engine's own writers and readers.
#include "collisionDescription.h"
#include "modelDescription.h"
#include "modelgenDevice.h"
#include "motionDescription.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using modelgen::DescriptionError;
using modelgen::Json;

// One kind of content file: its description's "kind", its extension, whether
// it needs the render device (meshes and textures live on it), and how it is
// built and dumped.
struct Kind {
    const char* name;
    const char* extension;
    bool needsDevice;
    void (*build)(const Json& description, const std::string& descriptionPath, const std::string& outPath);
    Json (*dump)(const std::string& path);
};

template <class Resource>
Resource* loadForDump(const std::string& path)
{
    Resource* resource = qe::resource::load<Resource>(path.c_str());
    if (!resource) throw DescriptionError("cannot load " + path);
    return resource;
}

void buildModelKind(const Json& description, const std::string&, const std::string& outPath)
{
    modelgen::buildModel(description, outPath);
}

Json dumpModelKind(const std::string& path)
{
    qe::resource::Model* model = loadForDump<qe::resource::Model>(path);
    Json out = modelgen::dumpModel(*model);
    model->release();
    return out;
}

Json dumpMotionKind(const std::string& path)
{
    qe::resource::MotionPack* pack = loadForDump<qe::resource::MotionPack>(path);
    Json out = modelgen::dumpMotionPack(*pack);
    pack->release();
    return out;
}

void buildCollisionKind(const Json& description, const std::string&, const std::string& outPath)
{
    std::string error;
    if (!modelgen::writeCollisionFromJson(description, outPath, error)) throw DescriptionError(error);
}

Json dumpCollisionKind(const std::string& path)
{
    nlohmann::json out;
    std::string error;
    if (!modelgen::dumpCollisionToJson(path, out, error)) throw DescriptionError(error);
    return Json::parse(out.dump());  // the collision writer keeps its own member order
}

// Every kind the tool knows; a new kind is one more line here.
const Kind kKinds[] = {
    {"model", "mdl", true, buildModelKind, dumpModelKind},
    {"motion", "mot", false, modelgen::buildMotionPack, dumpMotionKind},
    {"collision", "col", false, buildCollisionKind, dumpCollisionKind},
};

const Kind* findKindByName(const std::string& name)
{
    for (const Kind& kind : kKinds) {
        if (name == kind.name) return &kind;
    }
    return nullptr;
}

const Kind* findKindByPath(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    for (const Kind& kind : kKinds) {
        if (extension == kind.extension) return &kind;
    }
    return nullptr;
}

void startDeviceFor(const Kind& kind)
{
    if (kind.needsDevice && !modelgen::startDevice()) throw DescriptionError("no render device");
}

int build(const std::string& descriptionPath, const std::string& outPath)
{
    const Json description = modelgen::readJsonFile(descriptionPath);
    const std::string kindName = description.value("kind", std::string());
    const Kind* kind = findKindByName(kindName);
    if (!kind) throw DescriptionError(descriptionPath + ": unknown \"kind\" \"" + kindName + "\"");
    if (findKindByPath(outPath) != kind) {
        throw DescriptionError(outPath + ": a " + kindName + " is written as ." + kind->extension);
    }
    startDeviceFor(*kind);
    kind->build(description, descriptionPath, outPath);
    return 0;
}

int dump(std::string path)
{
    // References are looked for in the file's folder, which a bare name lacks.
    if (path.find('/') == std::string::npos) path = "./" + path;
    const Kind* kind = findKindByPath(path);
    if (!kind) throw DescriptionError(path + ": not a file kind this tool knows");
    startDeviceFor(*kind);
    std::printf("%s\n", kind->dump(path).dump(2).c_str());
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: modelgen build DESCRIPTION.json OUTPUT\n       modelgen dump FILE\n");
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
    if (!(command == "build" && argc == 4) && !(command == "dump" && argc == 3)) return usage();
    int status = 1;
    try {
        status = command == "build" ? build(argv[2], argv[3]) : dump(argv[2]);
    } catch (const DescriptionError& error) {
        std::fprintf(stderr, "modelgen: %s\n", error.what());
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "modelgen: %s: %s\n", argv[2], error.what());
    }
    modelgen::stopDevice();
    return status;
}
