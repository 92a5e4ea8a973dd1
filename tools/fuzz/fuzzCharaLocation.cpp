// libFuzzer target of the ".clt" reader: the first byte picks the format
// version in the header (0, which no file has, 1 or 2), the rest is the file
// after its header. What was read is
// saved again beside it.
#include "ResCharaLocation.h"
#include "fuzzFiles.h"
#include "qeDebug.h"
#include "qeResource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-clt-" + std::to_string(::getpid()) + "/";
    return path;
}

void removeFolder()
{
    for (const char* name : {"x.clt", "y.clt"}) std::remove((folder() + name).c_str());
    ::rmdir(folder().c_str());
}

bool writeLocationFile(qe::u32 version, const std::uint8_t* body, size_t size)
{
    auto* prototype = new ResCharaLocation();
    std::vector<std::uint8_t> bytes(qe::resource::kHeaderSize);
    prototype->fillHeader(bytes.data());
    prototype->release();
    std::memcpy(bytes.data() + qe::resource::kHeaderVersionOffset, &version, 4);
    bytes.insert(bytes.end(), body, body + size);
    return fuzz::writeFile(folder() + "x.clt", bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        ::mkdir(folder().c_str(), 0700);
        std::atexit(removeFolder);
        return true;
    }();
    (void)started;
    if (size == 0) return 0;
    qe::diag::Capture quiet;
    if (!writeLocationFile(data[0] % 3, data + 1, size - 1)) return 0;
    auto* location = new ResCharaLocation();
    if (location->loadFile((folder() + "x.clt").c_str())) location->saveFile((folder() + "y.clt").c_str());
    location->release();
    return 0;
}
