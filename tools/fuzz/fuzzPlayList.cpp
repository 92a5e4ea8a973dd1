// libFuzzer target: the input is the play list "play/list.plt". Every line is
// parsed and the play of its number looked up under the resource root.
#include "PlayZo.h"
#include "qeDebug.h"
#include "qeResource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& root()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzzPlayList-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PlayZo* plays = [] {
        auto* resources = new qe::system::Resource();
        resources->initWithRoot(root().c_str());
        ::mkdir((root() + "play").c_str(), 0700);
        qe::diag::Capture quiet;
        auto* system = new PlayZo();
        system->init(nullptr);
        return system;
    }();
    qe::diag::Capture quiet;
    const std::string path = root() + "play/list.plt";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        std::fclose(file);
        if (written) PlayZo::loadPlayList(path.c_str(), *plays);
    }
    return 0;
}
