// libFuzzer target of the ".ply" reader: the input becomes the body of a play
// file with a valid header; a play that loads, with the engine's and the
// game's job types, is saved again and started for a few recorded frames.
#include "PlayJobTypes.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "qeRenderRequest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string path = "/tmp/qe-fuzz-play-" + std::to_string(::getpid()) + "/";
    return path;
}

void removeFolder()
{
    for (const char* name : {"x.ply", "y.ply"}) std::remove((folder() + name).c_str());
    ::rmdir(folder().c_str());
}

struct Systems {
    Systems()
    {
        ::mkdir(folder().c_str(), 0700);
        std::atexit(removeFolder);
        resources = new qe::system::Resource();
        resources->initWithRoot(folder().c_str());
        tasks = new qe::system::Task();
        plays = new qe::system::Play();
        plays->init(nullptr);
        playjob::registerGameJobTypes(*plays);
        qe::render::setNoWait(1);
    }
    qe::system::Resource* resources;
    qe::system::Task* tasks;
    qe::system::Play* plays;
};

bool writePlayFile(const std::uint8_t* body, size_t size)
{
    auto* prototype = new qe::resource::Play();
    qe::u8 header[qe::resource::kHeaderSize];
    prototype->fillHeader(header);
    prototype->release();
    std::FILE* file = std::fopen((folder() + "x.ply").c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = (size == 0 || std::fwrite(body, 1, size, file) == size) && ok;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Systems systems;
    qe::diag::Capture quiet;
    if (!writePlayFile(data, size)) return 0;
    qe::resource::Play* play = qe::resource::loadFromRoot<qe::resource::Play>("x.ply");
    if (!play) return 0;
    play->saveFile((folder() + "y.ply").c_str());
    systems.plays->registerPlay(1, play);
    play->release();
    systems.plays->start(1, qe::math::kVector3Zero);
    // Two buffers and no render thread: the first two frames are recorded.
    qe::render::CommandPump::instance().init(2, 1024 * 1024, true);
    for (int frame = 0; frame < 4; ++frame) {
        systems.tasks->update();
        systems.tasks->afterCollision();
        systems.tasks->lateUpdateTasks();
        if (qe::render::begin()) {
            systems.tasks->renderTasks();
            qe::render::end();
        }
    }
    systems.plays->term();
    systems.tasks->clearAll();
    return 0;
}
