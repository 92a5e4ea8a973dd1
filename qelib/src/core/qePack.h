// Pack archives: many data files in one archive file, mounted into one map
// from entry path to entry location, read through entry streams.
#pragma once

#include "qeFile.h"
#include "qeSingleton.h"
#include "qeStream.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qe {

// Every byte of an archive's header and entry table is XORed with this byte;
// the archive tool and the reader share it.
constexpr u8 kPackMask = 0xA5;

// Archive layout.
inline constexpr char kPackMagic[8] = {'q', 'e', 'b', 'p', 'a', 'c', 'k', '\0'};
constexpr u32 kPackVersion = 1;
constexpr u32 kPackHeaderSize = 64;

struct PackEntry {
    u32 archiveIndex = 0;
    u32 size = 0;
    u64 offset = 0;  // absolute, in the archive file
};

// One file to put into an archive: its name in the archive and its bytes.
struct PackSource {
    std::string name;
    std::string path;
};

// Writes an archive holding the files under their names (with '/' as the
// separator); false when a file cannot be read or the archive not written.
b32 writePackArchive(const char* archivePath, const std::vector<PackSource>& sources);

namespace system {

class Pack : public SystemBase, public Singleton<Pack> {
public:
    // Reads one entry of a mounted archive straight out of the archive file.
    class FileProxy : public StreamBase {
    public:
        FileProxy(std::shared_ptr<File> archive, u64 size, u64 offset, std::string name);

        b32 isFile() const override { return true; }
        StreamMode getMode() const override;
        u64 getSize() const override { return size_; }
        u64 getPosition() const override { return position_; }
        // Stays inside the entry: the target is clamped to [0, size].
        b32 seek(s64 offset, u32 origin, s64* moved = nullptr) override;
        // Stops at the entry's end.
        b32 read(void* buffer, u64 count, u64* bytesRead = nullptr) override;
        b32 write(const void* buffer, u64 count, u64* bytesWritten = nullptr) override;
        std::string getName() const override { return name_; }

    private:
        b32 placeArchive();

        std::shared_ptr<File> archive_;
        u64 size_;
        u64 offset_;
        u64 position_ = 0;
        std::string name_;
    };

    using EntryMap = std::map<std::string, PackEntry>;

    b32 init(const EngineInitParams* params) override;
    void term() override;

    // Mounts each non-null name in order.
    void mountAll(const char* const* names, u32 count);
    b32 mount(const char* path);
    std::unique_ptr<FileProxy> openFile(const char* path);
    b32 isMounted() const { return !archives_.empty(); }
    u32 closeStreams();

    // Every entry in key order.
    const EntryMap& getEntries() const { return entries_; }

private:
    EntryMap entries_;
    std::vector<std::shared_ptr<File>> archives_;
};

}  // namespace system

// The one rule for opening game data: an archive entry while any archive is
// mounted and the mode is eStreamRead, else a file (loose resource files are
// found without regard to case when the exact path is missing).
std::unique_ptr<StreamBase> openStream(const char* path, StreamMode mode);

}  // namespace qe
