// libFuzzer target of the ".mot" reader, then sampling every motion it
// accepted at a few times.
#include "fuzzModelFiles.h"
#include "qeMotion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The resource root and the render device are set up once per process.
    static qe::system::Resource* resources = fuzzmodel::start();
    (void)resources;
    qe::diag::Capture quiet;
    // The version is fixed at 1, and the whole input becomes the body after the header.
    if (!fuzzmodel::writeResourceFile<qe::resource::MotionPack>("x.mot", 1, data, size)) return 0;
    if (qe::resource::MotionPack* pack = qe::resource::loadFromRoot<qe::resource::MotionPack>("x.mot")) {
        for (qe::module::Motion* motion : pack->motions) {
            qe::module::Pose pose;
            pose.entries.resize(4);
            // The joint numbers are -1, 2, 5 and 8, which include a negative one.
            for (qe::s32 i = 0; i < 4; ++i) pose.entries[size_t(i)].jointNumber = i * 3 - 1;
            // Each motion is sampled at zero, a fraction, and much larger times.
            for (float time : {0.0f, 0.3f, 7.5f, 10799.0f}) motion->evaluate(time, pose);
        }
        pack->release();
    }
    return 0;
}
