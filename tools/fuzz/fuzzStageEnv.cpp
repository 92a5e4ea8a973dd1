// libFuzzer target of the ".sge" reader: the first byte picks the format
// version (2 or 3), the rest is the file after its header. The stage is read
// through the resource system on a render device, so the models it names
// beside it are read too, and what was read is saved again.
#include "ResStageEnv.h"
#include "modelgenDevice.h"
#include "qeDebug.h"
#include "qeResource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-stage-" + std::to_string(::getpid()) + "/";
    return path;
}

void removeFolder()
{
    for (const char* name : {"x.sge", "y.sge"}) std::remove((folder() + name).c_str());
    ::rmdir(folder().c_str());
}

qe::system::Resource* start()
{
    ::mkdir(folder().c_str(), 0700);
    std::atexit(removeFolder);
    if (!modelgen::startDevice()) std::abort();
    auto* resources = new qe::system::Resource();
    resources->initWithRoot(folder().c_str());
    return resources;
}

bool writeStageFile(qe::u32 version, const std::uint8_t* body, size_t size)
{
    auto* prototype = new ResStageEnv();
    qe::u8 header[qe::resource::kHeaderSize];
    prototype->fillHeader(header);
    prototype->release();
    std::memcpy(header + qe::resource::kHeaderVersionOffset, &version, 4);
    std::FILE* file = std::fopen((folder() + "x.sge").c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = (size == 0 || std::fwrite(body, 1, size, file) == size) && ok;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qe::system::Resource* resources = start();
    (void)resources;
    if (size == 0) return 0;
    qe::diag::Capture quiet;
    if (!writeStageFile(2 + data[0] % 2, data + 1, size - 1)) return 0;
    auto* env = new ResStageEnv();
    if (env->loadFile((folder() + "x.sge").c_str())) env->saveFile((folder() + "y.sge").c_str());
    env->release();
    return 0;
}
