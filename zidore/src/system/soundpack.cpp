#include "soundpack.h"

#include "qeDebug.h"
#include "qeFile.h"

#include <cstring>
#include <limits>

namespace {

using qe::u64;

// An entry whose data lies inside the file after the table, and whose size
// the stream reader can take (below 4 GiB).
bool entryFits(const SoundPackEntry& entry, u64 tableEnd, u64 fileSize)
{
    return entry.size < (u64{1} << 32) && entry.offset >= tableEnd && entry.offset <= fileSize &&
           entry.size <= fileSize - entry.offset;
}

}  // namespace

void SoundPack::clear()
{
    entries_.clear();
    path_.clear();
}

void SoundPack::open(const char* path, SoundPack& pack, qe::b32& ok)
{
    ok = true;
    pack.clear();
    // Always from disk: the music pack never sits in a pack archive.
    const std::unique_ptr<qe::File> file = path ? qe::File::create(path, qe::eStreamRead) : nullptr;
    if (!file) {
        return;
    }
    const u64 fileSize = file->getSize();
    SoundPackHeader header{};
    if (fileSize < sizeof(header) || !file->readExact(&header, sizeof(header))) {
        QE_FAIL("ファイル異常");
        return;
    }
    if (std::strncmp(header.magic, Magic, sizeof(header.magic)) != 0) {
        QE_FAIL("ファイル異常");
        return;
    }
    const u64 tableEnd = sizeof(header) + u64{header.count} * sizeof(SoundPackEntry);
    if (tableEnd > fileSize) {
        QE_FAIL("サイズ異常");
        return;
    }
    std::vector<SoundPackEntry> entries(header.count);
    if (header.count > 0 && !file->readExact(entries.data(), header.count * sizeof(SoundPackEntry))) {
        QE_FAIL("サイズ異常");
        return;
    }
    u64 dataSize = 0;
    for (const SoundPackEntry& entry : entries) {
        if (!entryFits(entry, tableEnd, fileSize)) {
            QE_FAIL("サイズ異常");
            return;
        }
        dataSize += entry.size;  // each below 4 GiB, at most 2^27 entries: no overflow
    }
    // Bytes beyond the table and the data: reported, the entries stay usable.
    if (tableEnd + dataSize < fileSize) {
        QE_FAIL("サイズ異常");
    }
    pack.entries_ = std::move(entries);
    pack.path_ = path;
}

const SoundPackEntry* SoundPack::findEntry(qe::s32 key) const
{
    for (const SoundPackEntry& entry : entries_) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

const SoundPackEntry* SoundPack::getEntry(qe::u32 index) const
{
    if (index >= entries_.size()) {
        QE_FAIL("index over");
        return nullptr;
    }
    return &entries_[index];
}
