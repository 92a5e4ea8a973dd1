// libFuzzer target: the input is an archive file. Mounting it must never read
// outside the file; when it mounts, every entry is read and seeked through its
// entry stream. The same bytes are also read as string fields.
#include "qeDebug.h"
#include "qePack.h"
#include "qeStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The process id keeps parallel fuzz processes from overwriting each other's archive.
const std::string& archivePath()
{
    static const std::string path = "/tmp/qe-fuzz-pack-" + std::to_string(::getpid()) + "/rpack01.dat";
    return path;
}

void removeArchive()
{
    std::remove(archivePath().c_str());
    ::rmdir(archivePath().substr(0, archivePath().rfind('/')).c_str());
}

bool writeArchive(const uint8_t* data, size_t size)
{
    // On the first call only, the folder is made and its removal at exit is registered.
    static const bool madeFolder = [] {
        ::mkdir(archivePath().substr(0, archivePath().rfind('/')).c_str(), 0700);
        return std::atexit(removeArchive) == 0;
    }();
    (void)madeFolder;
    std::FILE* file = std::fopen(archivePath().c_str(), "wb");
    if (!file) {
        return false;
    }
    // A short write counts as failure, so a partial archive is never mounted.
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void readEveryEntry(qe::system::Pack& pack)
{
    std::vector<char> buffer(4096);
    for (const auto& [key, entry] : pack.getEntries()) {
        auto stream = pack.openFile(key.c_str());
        if (!stream) {
            continue;
        }
        qe::u64 got = 0;
        // Reading continues until a read fails or returns no bytes.
        while (stream->read(buffer.data(), buffer.size(), &got) && got > 0) {
        }
        // The stream seeks to just before the end, then far past it, and reads again there.
        stream->seek(-7, qe::eSeekEnd);
        stream->seek(1 << 20, qe::eSeekCurrent);
        stream->read(buffer.data(), buffer.size(), &got);
    }
}

void readStringFields(const uint8_t* data, size_t size)
{
    auto* block = new qe::MemoryBlockT<0>();
    block->allocate(static_cast<qe::u32>(size));
    if (size > 0) {
        // The copy is skipped for empty input, which leaves an empty block.
        std::copy(data, data + size, static_cast<uint8_t*>(block->getData()));
    }
    qe::MemoryStream stream;
    stream.open(block, qe::eStreamRead, "fields");
    block->release();
    std::string text;
    while (!stream.isEOF()) {
        const qe::u64 before = stream.getPosition();
        qe::readString(stream, text);
        // The loop stops when a read makes no progress, so it cannot spin on bytes that readString
        // refuses.
        if (stream.getPosition() == before) {
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One pack object is reused for all inputs, and term is called after each input whether or not
    // it mounted.
    static qe::system::Pack* pack = new qe::system::Pack();
    qe::diag::Capture quiet;
    if (writeArchive(data, size) && pack->mount(archivePath().c_str())) {
        readEveryEntry(*pack);
    }
    pack->term();
    // The string fields are read whether or not the archive mounted.
    readStringFields(data, size);
    return 0;
}
