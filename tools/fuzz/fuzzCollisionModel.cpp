// libFuzzer target: the input is a collision-model file (".col"), header
// included. It is loaded through the resource system; nothing may be read
// out of bounds, and a loaded model must be usable as a collision shape.
#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "fuzzFiles.h"
#include "qeDebug.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-collision-" + std::to_string(::getpid()) + "/";
    return path;
}

void removeFolder()
{
    for (const char* name : {"x.col", "x.col.saving"}) {
        std::remove((folder() + name).c_str());
    }
    ::rmdir(folder().c_str());
}

qe::system::Resource* startResources()
{
    ::mkdir(folder().c_str(), 0700);
    std::atexit(removeFolder);
    auto* resources = new qe::system::Resource();
    resources->initWithRoot(folder().c_str());
    return resources;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qe::system::Resource* resources = startResources();
    static qe::collision::World* world = [] {
        auto* made = new qe::collision::World();
        made->build(qe::math::Vector3(-250000.0f, -100000.0f, -250000.0f),
                    qe::math::Vector3(250000.0f, 100000.0f, 250000.0f));
        return made;
    }();
    qe::diag::Capture quiet;
    if (!fuzz::writeFile(folder() + "x.col", data, size)) {
        return 0;
    }
    // Upgrade questions answer Cancel: the fuzzed file is never rewritten.
    if (auto* model = qe::resource::loadFromRoot<qe::resource::ModelCollision>("x.col")) {
        if (model->getMesh()) {
            auto* object = new qe::collision::Object();
            object->setShape(model->getMesh());
            world->registerObject(object, 1);
            qe::collision::RayHit hit;
            world->rayTest(hit, qe::math::Vector3(0.0f, 1000.0f, 0.0f), qe::math::Vector3(0.0f, -1000.0f, 0.0f));
            world->unregisterObject(object);
            object->release();
        }
        model->release();
    }
    (void)resources;
    return 0;
}
