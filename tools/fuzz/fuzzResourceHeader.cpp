// libFuzzer target: the input is a resource file of a type with a header
// whose data holds a string field and a reference to another resource. It is
// loaded through the resource system; nothing may be read out of bounds and
// no reference may leave the file's folder.
#include "fuzzFiles.h"
#include "qeDebug.h"
#include "qeResource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FuzzTarget : public qe::resource::ResourceT<FuzzTarget> {
public:
    static constexpr const char* Extension = "fzt";
    static constexpr const char* TypeName = "FuzzTarget";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = false;
};

class FuzzModel : public qe::resource::ResourceT<FuzzModel> {
public:
    static constexpr const char* Extension = "fzm";
    static constexpr const char* TypeName = "FuzzModel";
    static constexpr qe::u32 kVersion = 3;
    static constexpr qe::b32 kHeaderless = false;

    qe::b32 load(qe::StreamBase& stream, const qe::u8*) override
    {
        std::string name;
        qe::readString(stream, name);
        std::string target;
        if (FuzzTarget* other = qe::resource::readReference<FuzzTarget>(target, stream)) {
            other->release();
        }
        std::string line;
        while (qe::readLine(line, stream) > 0) {
        }
        return true;
    }
};

const qe::resource::RegisterType<FuzzModel> registerModel;
const qe::resource::RegisterType<FuzzTarget> registerTarget;

const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-resource-" + std::to_string(::getpid()) + "/";
    return path;
}

void removeFolder()
{
    for (const char* name : {"x.fzm", "t.fzt", "x.fzm.saving"}) {
        std::remove((folder() + name).c_str());
    }
    ::rmdir(folder().c_str());
}

qe::system::Resource* startResources()
{
    ::mkdir(folder().c_str(), 0700);
    std::atexit(removeFolder);
    // A valid referenced file beside the fuzzed one.
    FuzzTarget* target = new FuzzTarget();
    qe::u8 header[qe::resource::kHeaderSize];
    target->fillHeader(header);
    fuzz::writeFile(folder() + "t.fzt", header, sizeof(header));
    target->release();

    auto* resources = new qe::system::Resource();
    resources->initWithRoot(folder().c_str());
    return resources;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static qe::system::Resource* resources = startResources();
    qe::diag::Capture quiet;
    if (!fuzz::writeFile(folder() + "x.fzm", data, size)) {
        return 0;
    }
    // Upgrade questions answer Cancel: the fuzzed file is never rewritten.
    if (FuzzModel* model = qe::resource::loadFromRoot<FuzzModel>("x.fzm")) {
        model->release();
    }
    (void)resources;
    return 0;
}
