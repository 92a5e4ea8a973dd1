#include "RecordFile.h"

#include "qeDebug.h"
#include "qeFile.h"
#include "winShell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

using qe::b32;
using qe::u32;
using qe::u64;
using qe::u8;

namespace {

namespace fs = std::filesystem;
using namespace recordfile;

constexpr char kSaveTrailer[kTrailerSize] = {'e', 'n', 'd', '\0'};
constexpr char kRankingTrailer[kTrailerSize] = {'f', 'i', 'n', '\0'};
// Header words: magic, 0, count, kind (0 save file, 1 ranking file), 0.
constexpr u32 kSaveKind = 0;
constexpr u32 kRankingKind = 1;
// More records than any campaign or ranking makes: such a file is damaged,
// and reading it would only cost memory.
constexpr u32 kMaxRecords = 1u << 16;
// Tries of a free name beside a damaged file.
constexpr int kAsideNameTries = 1000;

void scramble(void* data, std::size_t size, u8 constant)
{
    auto* bytes = static_cast<u8*>(data);
    for (std::size_t i = 0; i < size; ++i) bytes[i] ^= constant;
}

// One block scrambled on its way out, the caller's bytes untouched.
b32 writeScrambled(qe::StreamBase& stream, const void* data, std::size_t size, u8 constant)
{
    u8 buffer[sizeof(StageRecord)];
    std::memcpy(buffer, data, size);
    scramble(buffer, size, constant);
    return stream.writeExact(buffer, size);
}

b32 writeRecordFile(qe::StreamBase& stream, const StageRecord* records, u32 count, u32 kind, u8 constant,
                    const char (&trailer)[kTrailerSize])
{
    u8 header[kHeaderSize] = {};
    const u32 words[5] = {kMagic, 0, count, kind, 0};
    std::memcpy(header, words, sizeof(words));
    if (!writeScrambled(stream, header, kHeaderSize, constant)) return false;
    for (u32 i = 0; i < count; ++i) {
        if (!writeScrambled(stream, &records[i], sizeof(StageRecord), constant)) return false;
    }
    return writeScrambled(stream, trailer, kTrailerSize, constant);
}

void setProblem(std::string* problem, const std::string& text)
{
    if (problem) *problem = text;
}

// Header, records and trailer of one file. The size the header promises is
// checked against the bytes there are before any record is read, so a
// damaged count never leads the reader past the end or into a huge list.
b32 readRecordFile(qe::StreamBase& stream, u8 constant, const char (&trailer)[kTrailerSize],
                   std::vector<StageRecord>& records, std::string* problem)
{
    const u64 available = stream.getRemaining();
    if (available < fileSize(0)) {
        setProblem(problem, std::to_string(available) + " bytes, shorter than an empty record file");
        return false;
    }
    u8 header[kHeaderSize];
    if (!stream.readExact(header, kHeaderSize)) {
        setProblem(problem, "the header cannot be read");
        return false;
    }
    scramble(header, kHeaderSize, constant);
    u32 count = 0;
    std::memcpy(&count, header + 8, sizeof(count));
    if (available != fileSize(count)) {
        setProblem(problem, std::to_string(available) + " bytes, but its count of " + std::to_string(count) +
                                " records needs " + std::to_string(fileSize(count)));
        return false;
    }
    if (count > kMaxRecords) {
        setProblem(problem, "a count of " + std::to_string(count) + " records is more than a record file holds");
        return false;
    }
    records.resize(count);
    for (StageRecord& record : records) {
        if (!stream.readExact(&record, sizeof(StageRecord))) {
            setProblem(problem, "a record cannot be read");
            return false;
        }
        scramble(&record, sizeof(StageRecord), constant);
    }
    char end[kTrailerSize];
    if (!stream.readExact(end, kTrailerSize)) {
        setProblem(problem, "the trailer cannot be read");
        return false;
    }
    scramble(end, kTrailerSize, constant);
    if (std::memcmp(end, trailer, kTrailerSize) != 0) {
        setProblem(problem, std::string("the trailer is not \"") + trailer + "\"");
        return false;
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// Makes a rename in the folder last across a power cut.
void syncFolder(const std::string& path)
{
    const int handle = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    ::fsync(handle);
    ::close(handle);
}

// The bytes of the file at `source`, all of them, into the stream.
b32 copyContents(const std::string& source, qe::StreamBase& target)
{
    const auto file = qe::File::create(source.c_str(), qe::eStreamRead);
    if (!file) return false;
    std::vector<u8> bytes(file->getSize());
    return file->readExact(bytes.data(), bytes.size()) && file->getRemaining() == 0 &&
           target.writeExact(bytes.data(), bytes.size());
}

// What stands at the path before it is replaced: a whole file becomes
// "<path>.bak" (a copy, itself written safely); a damaged one is moved aside
// and the backup, the last good file, stays. False when a damaged file could
// not be moved aside (replacing it would lose it).
b32 keepPreviousFile(const std::string& path, Format format)
{
    if (!recordPathTaken(path)) return true;
    std::string problem;
    if (!readsAsRecordFile(path, format, &problem)) {
        std::string keptAs;
        if (!moveFileAside(path, keptAs)) return false;
        const std::string message = path + ": damaged on disk (" + problem + "); kept as " + keptAs +
                                    ", the backup " + path + BackupSuffix + " stays as it was";
        QE_WARNING(message.c_str());
        return true;
    }
    const std::string backup = path + BackupSuffix;
    if (!qe::writeFileSafely(backup, [&](qe::StreamBase& stream) { return copyContents(path, stream); })) {
        const std::string message = path + ": the previous file could not be kept as " + backup;
        QE_WARNING(message.c_str());
    }
    return true;
}

// "save.dat.saving.x1y2z3", "save.dat.bak.saving.a1b2c3", and the fixed
// "save.dat.saving" of older saves.
bool isTemporaryOf(const std::string& name, const char* recordName)
{
    const std::string prefix = recordName;
    return name.compare(0, prefix.size(), prefix) == 0 && name.find(TemporaryMark, prefix.size()) != std::string::npos;
}

// The first free name beside the file for a damaged copy, or "".
std::string freeAsideName(const std::string& path)
{
    for (int i = 0; i < kAsideNameTries; ++i) {
        std::string candidate = path + DamagedSuffix;
        if (i > 0) candidate += "." + std::to_string(i);
        if (!recordPathTaken(candidate)) return candidate;
    }
    return {};
}

}  // namespace

b32 recordPathTaken(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

b32 saveStageRecords(qe::StreamBase& stream, const StageRecordMap& map)
{
    std::vector<StageRecord> records;
    records.reserve(map.size());
    for (const auto& [id, record] : map) records.push_back(record);
    return writeRecordFile(stream, records.data(), static_cast<u32>(records.size()), kSaveKind, kSaveScramble,
                           kSaveTrailer);
}

b32 writeRankingFile(qe::StreamBase& stream, const std::vector<StageRecord>& list)
{
    const auto count = static_cast<u32>(std::min<std::size_t>(list.size(), kRankingFileCapacity));
    return writeRecordFile(stream, list.data(), count, kRankingKind, kRankingScramble, kRankingTrailer);
}

b32 loadStageRecords(qe::StreamBase& stream, StageRecordMap& map, std::string* problem)
{
    std::vector<StageRecord> records;
    if (!readRecordFile(stream, kSaveScramble, kSaveTrailer, records, problem)) return false;
    for (const StageRecord& record : records) {
        // The first record of an id stays.
        if (!map.emplace(record.missionID, record).second) QE_FAIL("ステージレコードに重複がある");
    }
    return true;
}

b32 readRankingFile(qe::StreamBase& stream, std::vector<StageRecord>& list, std::string* problem)
{
    std::vector<StageRecord> records;
    if (!readRecordFile(stream, kRankingScramble, kRankingTrailer, records, problem)) return false;
    list.insert(list.end(), records.begin(), records.end());
    return true;
}

b32 getAppDataFolder(std::string& path)
{
    char buffer[win::MAX_PATH] = {};
    if (win::SHGetFolderPathA(0, win::CSIDL_APPDATA, nullptr, 0, buffer) != win::S_OK || buffer[0] == '\0') {
        path.clear();
        return false;
    }
    path = buffer;
    return true;
}

namespace {

// Never the file system's root: without an application-data folder there
// is no record folder.
b32 recordFolderPath(std::string& path)
{
    if (!getAppDataFolder(path)) return false;
    path += "/TolvikHouse/Zidore/";
    return true;
}

}  // namespace

b32 prepareRecordFolder(std::string& path)
{
    if (!recordFolderPath(path)) return false;
    const int result = win::SHCreateDirectoryExA(0, path.c_str(), nullptr);
    return result == win::ERROR_SUCCESS || result == win::ERROR_ALREADY_EXISTS;
}

b32 findRecordFolder(std::string& path)
{
    std::error_code error;
    return recordFolderPath(path) && fs::is_directory(path, error);
}

b32 readsAsRecordFile(const std::string& path, Format format, std::string* problem)
{
    const auto file = qe::File::create(path.c_str(), qe::eStreamRead);
    if (!file) {
        setProblem(problem, "it cannot be opened");
        return false;
    }
    std::vector<StageRecord> records;
    return format == Format::Save ? readRecordFile(*file, kSaveScramble, kSaveTrailer, records, problem)
                                  : readRecordFile(*file, kRankingScramble, kRankingTrailer, records, problem);
}

b32 replaceFileSafely(const std::string& path, Format format, const std::function<b32(qe::StreamBase&)>& write)
{
    return qe::writeFileSafely(path, write, [&] { return keepPreviousFile(path, format); });
}

RecordFolderLock::RecordFolderLock(const std::string& folder, int waitMilliseconds)
{
    const std::string path = (fs::path(folder) / LockFileName).string();
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle < 0) return;
    // A bounded wait: a process that hangs holding the lock must not hang
    // this one; what it wanted to do then fails and says so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(handle);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handle_ = handle;
}

RecordFolderLock::~RecordFolderLock()
{
    // Closing the only descriptor of the open file releases the lock.
    if (handle_ >= 0) ::close(handle_);
}

int removeStaleTemporaries(const std::string& folder)
{
    int removed = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const bool ours = isTemporaryOf(name, SaveFileName) || isTemporaryOf(name, ScoreFileName) ||
                          isTemporaryOf(name, ExtraFileName);
        // unlink removes a link itself, never what it points to, and no folder.
        if (ours && ::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

b32 moveFileAside(const std::string& path, std::string& keptAs)
{
    keptAs = freeAsideName(path);
    if (keptAs.empty() || std::rename(path.c_str(), keptAs.c_str()) != 0) {
        keptAs.clear();
        return false;
    }
    syncFolder(path);
    return true;
}

b32 copyFileAside(const std::string& path, std::string& keptAs)
{
    keptAs = freeAsideName(path);
    std::error_code error;
    if (keptAs.empty() || !fs::copy_file(path, keptAs, fs::copy_options::none, error) || error) {
        keptAs.clear();
        return false;
    }
    return true;
}
