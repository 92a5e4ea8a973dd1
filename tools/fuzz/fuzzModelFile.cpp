// libFuzzer target of the ".mdl" reader: the first byte picks the format
// version (1 to 3), the rest is the file after its header.
#include "fuzzModelFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qe::system::Resource* resources = fuzzmodel::start();
    (void)resources;
    if (size == 0) return 0;
    qe::diag::Capture quiet;
    if (!fuzzmodel::writeResourceFile<qe::resource::Model>("x.mdl", 1 + data[0] % 3, data + 1, size - 1)) return 0;
    if (qe::resource::Model* model = qe::resource::loadFromRoot<qe::resource::Model>("x.mdl")) {
        model->bindSkinToJoints();
        model->mergeMaterialsByName();
        model->release();
    }
    return 0;
}
