// The music pack "pack01.pak": one file holding every music track as a
// complete Ogg Vorbis stream, each under a key with its loop start.
#pragma once

#include "qeTypes.h"

#include <string>
#include <vector>

// 32 bytes at the start of the pack; the entries follow it.
struct SoundPackHeader {
    char magic[8];      // "zosndpk" and one zero byte
    qe::u32 count;      // number of SoundPackEntry records
    qe::u8 unused[20];
};
static_assert(sizeof(SoundPackHeader) == 32);

struct SoundPackEntry {
    qe::u64 offset;     // of the track's data from the start of the file
    qe::u64 size;       // bytes of the track's data
    qe::s32 key;        // the music number scripts use
    qe::s32 loopStart;  // sample the track continues from at its end
    qe::u8 unused[8];
};
static_assert(sizeof(SoundPackEntry) == 32);

class SoundPack {
public:
    static constexpr const char* Magic = "zosndpk";

    // Reads the table of the pack file on disk. A missing file leaves the pack
    // empty; so does a file whose header or table does not fit in it. ok is
    // always true: no music is not an error.
    static void open(const char* path, SoundPack& pack, qe::b32& ok);

    // The first entry with the key, in file order; null when none.
    const SoundPackEntry* findEntry(qe::s32 key) const;
    // Null (and a failed check) past the end.
    const SoundPackEntry* getEntry(qe::u32 index) const;

    qe::u32 getEntryCount() const { return static_cast<qe::u32>(entries_.size()); }
    // Empty until a pack was read.
    const std::string& getPath() const { return path_; }
    void clear();

private:
    std::vector<SoundPackEntry> entries_;
    std::string path_;
};
