/*
 * Mounting reads an archive's XOR-masked header and entry table, checks every record against the
 * file's size, and adds each entry to one map keyed by the archive's folder plus the entry name; a
 * later archive overrides an earlier one's keys. openFile finds an entry by its lower-cased path,
 * reopens the archive file if it was closed, and returns a FileProxy that shares the File with
 * other proxies and seeks it to its own place before every operation. openStream chooses between
 * archive entries and loose files. writePackArchive writes the masked header, the masked table and
 * then each file's bytes in order.
 */
#include "qePack.h"

#include "qeDebug.h"
#include "qeEngine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qe {
namespace {

// Smallest table record: length, an empty name's NUL, offset and size.
constexpr u64 kMinRecordSize = 4 + 1 + 8 + 8;

// Exactly 64 bytes on disk, read in one piece and unmasked in place.
struct RawHeader {
    char magic[8];
    u32 version;
    u32 headerSize;
    u32 entryCount;
    u32 tableSize;
    u8 reserved[40];
};
static_assert(sizeof(RawHeader) == kPackHeaderSize);

// XOR is its own inverse, so one call masks the bytes for writing and the same call unmasks them
// after reading.
void applyMask(void* data, std::size_t size)
{
    u8* bytes = static_cast<u8*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] ^= kPackMask;
    }
}

// Reads the records of an unmasked table; every read is bounded by the table.
class TableReader {
public:
    explicit TableReader(const std::vector<u8>& table) : table_(table) {}

    bool readU32(u32& value) { return take(&value, sizeof(value)); }
    bool readU64(u64& value) { return take(&value, sizeof(value)); }
    bool readName(std::string& name)
    {
        u32 length = 0;
        // The name's length plus its NUL must fit; widening to u64 keeps a length of 0xFFFFFFFF
        // from wrapping to 0.
        if (!readU32(length) || u64(length) + 1 > remaining()) {
            return false;
        }
        const char* text = reinterpret_cast<const char*>(table_.data() + at_);
        // strnlen stops at an embedded NUL, so the name may be shorter than length, but the reader
        // still skips all length + 1 bytes.
        name.assign(text, strnlen(text, length));
        at_ += u64(length) + 1;
        return true;
    }

private:
    // Cannot wrap, because take and readName check remaining() before they advance at_.
    u64 remaining() const { return table_.size() - at_; }
    bool take(void* value, u64 size)
    {
        if (size > remaining()) {
            return false;
        }
        std::memcpy(value, table_.data() + at_, size);
        at_ += size;
        return true;
    }

    const std::vector<u8>& table_;
    u64 at_ = 0;
};

struct ParsedEntry {
    std::string name;
    u32 size;
    u64 offset;
};

// Reads and checks the header and the table. Anything that does not fit the
// file makes the whole archive unusable: mounting half of it would hide loose
// files behind entries that cannot be read.
bool readArchiveTable(File& file, std::vector<ParsedEntry>& entries)
{
    const u64 fileSize = file.getSize();
    if (fileSize < kPackHeaderSize) {
        return false;
    }
    RawHeader header;
    if (!file.readExact(&header, sizeof(header))) {
        return false;
    }
    applyMask(&header, sizeof(header));
    if (std::memcmp(header.magic, kPackMagic, sizeof(kPackMagic)) != 0) {
        return false;
    }
    if (header.headerSize != kPackHeaderSize) {
        QE_FAIL("ヘッダサイズ異常");
        return false;
    }
    if (header.version != kPackVersion) {
        QE_FAIL("バージョン不正");
        return false;
    }
    // The table must fit in the file after the header, and entryCount must fit the table at 21
    // bytes per smallest record: 10 entries need at least 210 bytes. This also bounds the reserve
    // below. The subtraction cannot wrap after the size check above.
    if (header.tableSize > fileSize - kPackHeaderSize || u64(header.entryCount) * kMinRecordSize > header.tableSize) {
        QE_FAIL("ヘッダサイズ異常");
        return false;
    }

    std::vector<u8> table(header.tableSize);
    if (!file.readExact(table.data(), table.size())) {
        return false;
    }
    applyMask(table.data(), table.size());

    // Entry offsets in the table count from the end of the table: with a 210-byte table, data
    // starts at 274, so offset 0 becomes 274.
    const u64 dataStart = u64(kPackHeaderSize) + header.tableSize;
    const u64 dataSize = fileSize - dataStart;
    TableReader reader(table);
    entries.reserve(header.entryCount);
    for (u32 i = 0; i < header.entryCount; ++i) {
        ParsedEntry entry;
        u64 offset = 0;
        u64 size = 0;
        if (!reader.readName(entry.name) || !reader.readU64(offset) || !reader.readU64(size)) {
            QE_FAIL("ヘッダサイズ異常");
            return false;
        }
        // A size above 32 bits is reported, cut to its low 32 bits, and then checked like any
        // other.
        if (size >> 32) {
            QE_FAIL("パック要素一個あたりのサイズがオーバー");
            size &= 0xFFFFFFFFull;
        }
        // Written as a subtraction so that offset + size cannot overflow; an entry must end at or
        // before the file's end.
        if (offset > dataSize || size > dataSize - offset) {
            QE_FAIL("パック要素一個あたりのサイズがオーバー");
            return false;
        }
        entry.size = static_cast<u32>(size);
        entry.offset = dataStart + offset;
        entries.push_back(std::move(entry));
    }
    return true;
}

// splitPath fills the folder part of the path, which prefixes every key of this archive's entries.
std::string archiveFolder(const std::string& archivePath)
{
    std::string fileName;
    std::string folder;
    splitPath(archivePath, fileName, folder);
    return folder;
}

}  // namespace

namespace system {

// ---------------------------------------------------------------------------
// Pack

b32 Pack::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    if (params) {
        // std::size counts every slot of the packNames array; mountAll skips the null ones.
        mountAll(params->packNames, std::size(params->packNames));
    }
    return true;
}

void Pack::term()
{
    // Proxies still holding a shared_ptr keep their File alive after this.
    archives_.clear();
    entries_.clear();
}

void Pack::mountAll(const char* const* names, u32 count)
{
    for (u32 i = 0; i < count; ++i) {
        if (names[i]) {
            mount(names[i]);
        }
    }
}

b32 Pack::mount(const char* path)
{
    if (!path) {
        return false;
    }
    // A path that is already mounted is refused, so its entries are not added twice.
    for (const auto& archive : archives_) {
        if (archive->getPath() == path) {
            return false;
        }
    }
    auto file = std::make_shared<File>();
    if (!file->open(path, eStreamRead)) {
        return false;
    }
    std::vector<ParsedEntry> parsed;
    if (!readArchiveTable(*file, parsed)) {
        return false;
    }

    // The archive's index once it is pushed below; it is pushed only after the table parses, so no
    // entry names a missing archive.
    const u32 index = static_cast<u32>(archives_.size());
    const std::string folder = archiveFolder(path);
    for (const ParsedEntry& entry : parsed) {
        const std::string key = folder + entry.name;
        const PackEntry location{index, entry.size, entry.offset};
        // A key that is already present is overwritten, so the archive mounted last wins.
        auto [it, inserted] = entries_.emplace(key, location);
        if (!inserted) {
            it->second = location;
            debugPrintf("----------->パックデータの位置情報がオーバーライトされました。key(%s), pack(%s)\n", key.c_str(),
                        path);
        }
    }
    // The file is closed after mounting and opened again on first use in openFile.
    file->close();
    archives_.push_back(std::move(file));
    return true;
}

std::unique_ptr<Pack::FileProxy> Pack::openFile(const char* path)
{
    if (!path) {
        return nullptr;
    }
    // Only the lower-cased form of the path is looked up.
    const auto found = entries_.find(lowerCaseLetters(path));
    if (found == entries_.end()) {
        return nullptr;
    }
    const PackEntry& entry = found->second;
    const std::shared_ptr<File>& archive = archives_[entry.archiveIndex];
    // closeStreams may have closed the archive; it is reopened here at its stored path.
    if (!archive->isOpen() && !archive->open(archive->getPath().c_str(), eStreamRead)) {
        QE_FAIL("%s", "");
        return nullptr;
    }
    return std::make_unique<FileProxy>(archive, entry.size, entry.offset, path);
}

u32 Pack::closeStreams()
{
    u32 closed = 0;
    for (const auto& archive : archives_) {
        if (archive->isOpen()) {
            archive->close();
            ++closed;
        }
    }
    return closed;
}

// ---------------------------------------------------------------------------
// Pack::FileProxy

Pack::FileProxy::FileProxy(std::shared_ptr<File> archive, u64 size, u64 offset, std::string name)
    : archive_(std::move(archive)), size_(size), offset_(offset), name_(std::move(name))
{
}

StreamMode Pack::FileProxy::getMode() const { return archive_->getMode(); }

// Proxies share their archive file: each operation first puts the file at
// this proxy's own place.
b32 Pack::FileProxy::placeArchive()
{
    // The absolute place in the archive file: the entry's start plus this proxy's position.
    const u64 wanted = offset_ + position_;
    if (archive_->getPosition() == wanted) {
        return true;
    }
    return archive_->seekExact(static_cast<s64>(wanted), eSeekBegin);
}

b32 Pack::FileProxy::read(void* buffer, u64 count, u64* bytesRead)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    // A read is cut at the entry's end; with nothing left it succeeds without touching the
    // archive.
    const u64 n = std::min(count, getRemaining());
    if (n == 0) {
        return true;
    }
    if (!placeArchive()) {
        return false;
    }
    u64 done = 0;
    const b32 ok = archive_->read(buffer, n, &done);
    // The position advances by the bytes actually read, even when the read fails part way.
    position_ += done;
    if (bytesRead) {
        *bytesRead = done;
    }
    return ok;
}

b32 Pack::FileProxy::write(const void* buffer, u64 count, u64* bytesWritten)
{
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    if (!placeArchive()) {
        return false;
    }
    u64 done = 0;
    const b32 ok = archive_->write(buffer, std::min(count, getRemaining()), &done);
    position_ += done;
    if (bytesWritten) {
        *bytesWritten = done;
    }
    return ok;
}

b32 Pack::FileProxy::seek(s64 offset, u32 origin, s64* moved)
{
    if (moved) {
        *moved = 0;
    }
    // An unknown origin is reported and seeks from the current position.
    u64 base = position_;
    switch (origin) {
    case eSeekBegin: base = 0; break;
    case eSeekCurrent: base = position_; break;
    case eSeekEnd: base = size_; break;
    default: QE_FAIL("switch default"); break;
    }
    // moved is target minus base in unsigned arithmetic, cast back to signed: from 100, seeking
    // -30 from the current position gives 70 and moved -30.
    const u64 target = clampedSeekTarget(base, offset, size_);
    position_ = target;
    if (moved) {
        *moved = static_cast<s64>(target - base);
    }
    return placeArchive();
}

}  // namespace system

// ---------------------------------------------------------------------------
// Opening game data

std::unique_ptr<StreamBase> openStream(const char* path, StreamMode mode)
{
    system::Pack* pack = system::Pack::getInstance();
    // While any archive is mounted, reads come only from the archives; a path with no entry gives
    // null, not a loose file.
    if (pack && pack->isMounted() && mode == eStreamRead) {
        return pack->openFile(path);
    }
    if (!path) {
        return nullptr;
    }
    if (auto file = File::create(path, mode)) {
        return file;
    }
    if (mode == eStreamRead) {
        // Only for reads, and only when the search finds a path other than the one already tried.
        const std::string resolved = findPathIgnoringCase(path);
        if (!resolved.empty() && resolved != path) {
            return File::create(resolved.c_str(), mode);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing archives

namespace {

// The record layout readArchiveTable expects: a u32 length, the name and its NUL, then the u64
// offset and the u64 size in native byte order; "a.bin" takes 4 + 6 + 8 + 8 = 26 bytes.
void appendRecord(std::vector<u8>& table, const std::string& name, u64 offset, u64 size)
{
    const u32 length = static_cast<u32>(name.size());
    const auto put = [&table](const void* data, std::size_t count) {
        const u8* bytes = static_cast<const u8*>(data);
        table.insert(table.end(), bytes, bytes + count);
    };
    put(&length, sizeof(length));
    put(name.c_str(), name.size() + 1);
    put(&offset, sizeof(offset));
    put(&size, sizeof(size));
}

// Copies exactly the size recorded in the table; a source that changed since
// is a failure.
bool copyInto(StreamBase& archive, const std::string& sourcePath, u64 size)
{
    const std::unique_ptr<File> source = File::create(sourcePath.c_str(), eStreamRead);
    if (!source || source->getSize() != size) {
        return false;
    }
    // Files are copied in 1 MiB chunks, so memory use does not grow with the file.
    std::vector<u8> buffer(1u << 20);
    while (size > 0) {
        const u64 chunk = std::min<u64>(size, buffer.size());
        if (!source->readExact(buffer.data(), chunk) || !archive.writeExact(buffer.data(), chunk)) {
            return false;
        }
        size -= chunk;
    }
    return true;
}

// Sources are opened one at a time, so an archive may hold more files than
// the process may keep open.
bool writeArchive(StreamBase& archive, const std::vector<PackSource>& sources)
{
    // The first pass takes each size from stat and gives each entry the running total as its
    // offset: sizes 10 and 20 get offsets 0 and 10.
    std::vector<u64> sizes;
    std::vector<u8> table;
    u64 offset = 0;
    for (const PackSource& source : sources) {
        struct stat info;
        if (::stat(source.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || source.name.size() > 0xFFFFFFFFull) {
            return false;
        }
        const u64 size = static_cast<u64>(info.st_size);
        if (size >> 32) {
            return false;  // an entry holds at most 4 GiB - 1 bytes
        }
        appendRecord(table, source.name, offset, size);
        offset += size;
        sizes.push_back(size);
    }
    // entryCount and tableSize are u32 fields in the header.
    if (table.size() > 0xFFFFFFFFull || sources.size() > 0xFFFFFFFFull) {
        return false;
    }

    // Value-initialised, so the reserved bytes are written as zero before masking.
    RawHeader header{};
    std::memcpy(header.magic, kPackMagic, sizeof(kPackMagic));
    header.version = kPackVersion;
    header.headerSize = kPackHeaderSize;
    header.entryCount = static_cast<u32>(sources.size());
    header.tableSize = static_cast<u32>(table.size());
    // Masked only after every field is filled, just before writing; the file bytes themselves stay
    // unmasked.
    applyMask(&header, sizeof(header));
    applyMask(table.data(), table.size());
    if (!archive.writeExact(&header, sizeof(header)) || !archive.writeExact(table.data(), table.size())) {
        return false;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!copyInto(archive, sources[i].path, sizes[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

b32 writePackArchive(const char* archivePath, const std::vector<PackSource>& sources)
{
    // An archive that cannot be written whole leaves the previous one as it was.
    return writeFileSafely(archivePath, [&](StreamBase& archive) { return writeArchive(archive, sources); });
}

}  // namespace qe
