#include "RecordFile.h"

#include "qeDebug.h"
#include "qeFile.h"
#include "winShell.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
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

FileStepHook stepHook = nullptr;

void reachStep(FileStep step)
{
    if (stepHook) stepHook(step);
}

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

// "1 record", "2 records"
std::string countedRecords(u32 count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

// The magic and the kind word of an unscrambled header; false, with the
// reason, when either is not this kind's.
b32 headerMatches(const u8 (&header)[kHeaderSize], u32 kind, std::string* problem)
{
    u32 magic = 0;
    u32 kindWord = 0;
    std::memcpy(&magic, header, sizeof(magic));
    std::memcpy(&kindWord, header + 12, sizeof(kindWord));
    char text[96];
    if (magic != kMagic) {
        std::snprintf(text, sizeof(text), "the header's magic word is 0x%" PRIX32 ", not 0x%" PRIX32, magic, kMagic);
        setProblem(problem, text);
        return false;
    }
    if (kindWord != kind) {
        std::snprintf(text, sizeof(text), "the header's kind word is %" PRIu32 ", not %" PRIu32 " (%s)", kindWord, kind,
                      kind == kSaveKind ? "a save file" : "a ranking file");
        setProblem(problem, text);
        return false;
    }
    return true;
}

// Header, records and trailer of one file. The size the header promises is
// checked against the bytes there are before any record is read, so a
// damaged count never leads the reader past the end or into a huge list.
b32 readRecordFile(qe::StreamBase& stream, u32 kind, u8 constant, const char (&trailer)[kTrailerSize],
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
    if (!headerMatches(header, kind, problem)) return false;
    u32 count = 0;
    std::memcpy(&count, header + 8, sizeof(count));
    if (available != fileSize(count)) {
        setProblem(problem, std::to_string(available) + " bytes, but its count of " + countedRecords(count) +
                                " needs " + std::to_string(fileSize(count)));
        return false;
    }
    if (count > kMaxRecords) {
        setProblem(problem, "a count of " + countedRecords(count) + " is more than a record file holds");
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

// A file at the path that does not read whole as a file of the format is
// moved aside and said so, with `note` after. `damaged` tells whether it was;
// false when it was damaged and could not be moved, with why in `cause`.
b32 moveAsideIfDamaged(const std::string& path, Format format, const std::string& note, b32& damaged,
                       std::string& cause)
{
    std::string problem;
    damaged = recordPathTaken(path) && !readsAsRecordFile(path, format, &problem);
    if (!damaged) return true;
    std::string keptAs;
    std::string notMoved;
    if (!moveFileAside(path, keptAs, &notMoved)) {
        cause = "the damaged " + fs::path(path).filename().string() + " could not be moved aside: " + notMoved;
        return false;
    }
    const std::string message = path + ": damaged on disk (" + problem + "); kept as " + keptAs + note;
    QE_WARNING(message.c_str());
    return true;
}

// What stands at the path before it is replaced: a whole file becomes
// "<path>.bak" (a copy, itself written safely, after a damaged backup was
// moved aside: it may hold records nothing else holds); a damaged one is
// moved aside and the backup, the last good file, stays. False, with why in
// `cause`, when a damaged file could not be moved aside (replacing it would
// lose it).
b32 keepPreviousFile(const std::string& path, Format format, std::string& cause)
{
    const std::string backup = path + BackupSuffix;
    b32 damaged = false;
    if (!moveAsideIfDamaged(path, format, ", the backup " + backup + " stays as it was", damaged, cause)) return false;
    if (damaged || !recordPathTaken(path)) return true;
    b32 backupDamaged = false;
    std::string backupCause;
    const b32 kept = moveAsideIfDamaged(backup, format, "", backupDamaged, backupCause) &&
                     qe::writeFileSafely(backup, [&](qe::StreamBase& stream) { return copyContents(path, stream); });
    if (!kept) {
        std::string message = path + ": the previous file could not be kept as " + backup;
        if (!backupCause.empty()) message += " (" + backupCause + ")";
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
    if (!readRecordFile(stream, kSaveKind, kSaveScramble, kSaveTrailer, records, problem)) return false;
    for (const StageRecord& record : records) {
        // The first record of an id stays.
        if (!map.emplace(record.missionID, record).second) QE_FAIL("ステージレコードに重複がある");
    }
    return true;
}

b32 readRankingFile(qe::StreamBase& stream, std::vector<StageRecord>& list, std::string* problem)
{
    std::vector<StageRecord> records;
    if (!readRecordFile(stream, kRankingKind, kRankingScramble, kRankingTrailer, records, problem)) return false;
    list.insert(list.end(), records.begin(), records.end());
    return true;
}

bool sameRecord(const StageRecord& a, const StageRecord& b) { return std::memcmp(&a, &b, sizeof(StageRecord)) == 0; }

int copiesOf(const std::vector<StageRecord>& list, const StageRecord& entry)
{
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [&](const StageRecord& other) { return sameRecord(entry, other); }));
}

std::vector<StageRecord> distinctEntries(std::initializer_list<const std::vector<StageRecord>*> lists)
{
    std::vector<StageRecord> distinct;
    for (const std::vector<StageRecord>* list : lists) {
        for (const StageRecord& entry : *list) {
            if (copiesOf(distinct, entry) == 0) distinct.push_back(entry);
        }
    }
    return distinct;
}

namespace {

// The record of the id in the map, or null.
const StageRecord* findRecord(const StageRecordMap& map, qe::s32 id)
{
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

// Both absent, or both there with the same bytes.
bool sameEntry(const StageRecord* a, const StageRecord* b) { return a == b || (a && b && sameRecord(*a, *b)); }

// The list with `count` copies of the entry: copies taken out from its end,
// or added at its end.
void setCopies(std::vector<StageRecord>& list, const StageRecord& entry, int count)
{
    for (int have = copiesOf(list, entry); have > count; --have) {
        const auto last = std::find_if(list.rbegin(), list.rend(),
                                       [&](const StageRecord& other) { return sameRecord(entry, other); });
        list.erase(std::next(last).base());
    }
    for (int have = copiesOf(list, entry); have < count; ++have) list.push_back(entry);
}

}  // namespace

MergeTake mergeRule(bool heldAsKnown, bool standsAsKnown, bool standsAsKnownBackup)
{
    const bool changedThere = !standsAsKnown && !standsAsKnownBackup;
    if (!changedThere) return MergeTake::Ours;
    if (heldAsKnown) return MergeTake::Standing;
    return MergeTake::Both;
}

StageRecordMap mergeStageRecords(KnownRecords& known, const StageRecordMap& ours, const StageRecordMap& standing,
                                 bool fromBackup)
{
    std::set<qe::s32> ids;
    const StageRecordMap* const maps[] = {&known.file, &ours, &standing};
    for (const StageRecordMap* map : maps) {
        for (const auto& entry : *map) ids.insert(entry.first);
    }
    const StageRecordMap* knownBackup = fromBackup && known.backup ? &*known.backup : nullptr;
    StageRecordMap merged;
    for (const qe::s32 id : ids) {
        const StageRecord* knownRecord = findRecord(known.file, id);
        const StageRecord* ourRecord = findRecord(ours, id);
        const StageRecord* standingRecord = findRecord(standing, id);
        const MergeTake take =
            mergeRule(sameEntry(ourRecord, knownRecord), sameEntry(standingRecord, knownRecord),
                      knownBackup && sameEntry(standingRecord, findRecord(*knownBackup, id)));
        const StageRecord* kept = nullptr;
        switch (take) {
        case MergeTake::Ours: kept = ourRecord; break;
        case MergeTake::Standing: kept = standingRecord; break;
        // Cleared here and played again there: the other's record stays.
        case MergeTake::Both: kept = ourRecord ? ourRecord : standingRecord; break;
        }
        if (kept) merged.emplace(id, *kept);
        // What stands is known now where it told something new.
        if (take == MergeTake::Ours) continue;
        if (standingRecord) {
            known.file[id] = *standingRecord;
        } else {
            known.file.erase(id);
        }
    }
    if (fromBackup) known.backup = standing;
    return merged;
}

RankingChanges mergeRanking(KnownRanking& known, const std::vector<StageRecord>& ours,
                            const std::vector<StageRecord>& standing, bool fromBackup)
{
    const std::vector<StageRecord>* knownBackup = fromBackup && known.backup ? &*known.backup : nullptr;
    // The copies of each entry the merged list holds.
    std::vector<std::pair<StageRecord, int>> wanted;
    for (const StageRecord& entry : distinctEntries({&known.file, &ours, &standing})) {
        const int knownCopies = copiesOf(known.file, entry);
        const int ourCopies = copiesOf(ours, entry);
        const int standingCopies = copiesOf(standing, entry);
        const MergeTake take = mergeRule(ourCopies == knownCopies, standingCopies == knownCopies,
                                         knownBackup && standingCopies == copiesOf(*knownBackup, entry));
        int copies = ourCopies;
        switch (take) {
        case MergeTake::Ours: break;
        case MergeTake::Standing: copies = standingCopies; break;
        case MergeTake::Both: copies = std::max(0, ourCopies + standingCopies - knownCopies); break;
        }
        wanted.emplace_back(entry, copies);
        if (take != MergeTake::Ours) setCopies(known.file, entry, standingCopies);
    }
    RankingChanges changes;
    for (const auto& [entry, copies] : wanted) {
        for (int extra = copiesOf(ours, entry) - copies; extra > 0; --extra) changes.removed.push_back(entry);
    }
    // The copies added come from what stands, in its order.
    for (const StageRecord& entry : standing) {
        const auto want = std::find_if(wanted.begin(), wanted.end(),
                                       [&](const auto& item) { return sameRecord(item.first, entry); });
        if (want->second > copiesOf(ours, entry) + copiesOf(changes.added, entry)) changes.added.push_back(entry);
    }
    if (fromBackup) known.backup = standing;
    return changes;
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
    return format == Format::Save
               ? readRecordFile(*file, kSaveKind, kSaveScramble, kSaveTrailer, records, problem)
               : readRecordFile(*file, kRankingKind, kRankingScramble, kRankingTrailer, records, problem);
}

RecordFileRead readRecordFileAt(const std::string& path, const RecordReader& read, std::string& problem)
{
    if (!recordPathTaken(path)) return RecordFileRead::Absent;
    const auto stream = qe::File::create(path.c_str(), qe::eStreamRead);
    if (!stream) return RecordFileRead::Unreadable;
    return read(*stream, problem) ? RecordFileRead::Read : RecordFileRead::Damaged;
}

StandingFile readStandingFile(const std::string& path, const RecordReader& read)
{
    StandingFile standing;
    standing.file = readRecordFileAt(path, read, standing.fileProblem);
    if (standing.file == RecordFileRead::Read) {
        standing.readFrom = path;
        return standing;
    }
    if (standing.file == RecordFileRead::Unreadable) return standing;
    const std::string backup = path + BackupSuffix;
    standing.backup = readRecordFileAt(backup, read, standing.backupProblem);
    if (standing.backup == RecordFileRead::Read) standing.readFrom = backup;
    return standing;
}

b32 folderWritable(const std::string& folder, std::string& problem)
{
    // The effective user's rights, as a file made there would get them.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    problem = std::strerror(errno);
    return false;
}

void setFileStepHook(FileStepHook hook) { stepHook = hook; }

b32 replaceFileSafely(const std::string& path, Format format, const std::function<b32(qe::StreamBase&)>& write,
                      std::string* cause)
{
    const auto writeAll = [&](qe::StreamBase& stream) {
        if (!write(stream)) return false;
        reachStep(FileStep::Written);
        return true;
    };
    std::string keepCause;
    int failure = 0;
    const auto keepPrevious = [&] { return keepPreviousFile(path, format, keepCause); };
    if (!qe::writeFileSafely(path, writeAll, keepPrevious, &failure)) {
        // The step that failed says why: the previous file's keeping, or the
        // write's own error number.
        setProblem(cause, keepCause.empty() ? saveFailureCause(failure) : keepCause);
        return false;
    }
    reachStep(FileStep::Replaced);
    return true;
}

std::string saveFailureCause(int error)
{
    switch (error) {
    case 0: return "its contents could not be written";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "the disk quota is used up";
    case EFBIG: return "the file is larger than this process may write";
    case EROFS: return "the file system is read-only";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOENT: return "the record folder is gone";
    default: return std::strerror(error);
    }
}

namespace {

// The lock file, never through a link and never blocking on a pipe planted
// at its name; -1 with the cause named in `problem` when it cannot be had.
int openLockFile(const std::string& path, std::string& problem)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int handle = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    int error = errno;
    // A folder this process may not write to: flock needs no write access,
    // so a lock file that is there still serves.
    if (handle < 0 && (error == EACCES || error == EROFS)) {
        handle = ::open(path.c_str(), O_RDONLY | kFlags);
        if (handle < 0 && errno != ENOENT) error = errno;
    }
    if (handle < 0) {
        problem = error == ELOOP    ? path + " is a symbolic link"
                  : error == EISDIR ? path + " is a folder"
                                    : path + ": " + std::strerror(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        problem = path + (S_ISDIR(info.st_mode) ? " is a folder" : " is not a plain file");
        return -1;
    }
    return handle;
}

using Clock = std::chrono::steady_clock;

RecordFolderLock::TakeHook takeHook = nullptr;

// flock, tried again until the deadline: 0 when locked, else the error
// (EWOULDBLOCK when the deadline passed). A bounded wait: a process that
// hangs holding the lock must not hang this one; what it wanted to do then
// fails and says so.
int lockBefore(int handle, int operation, Clock::time_point deadline)
{
    while (::flock(handle, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        // Never past the deadline: the wait is what the caller allowed.
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(2)));
    }
    return 0;
}

// The way in to the lock: the record folder itself, locked exclusively by
// the one process that waits next for the lock file. Its holder is the next
// to get the lock file, so a process that lets the lock go and wants it back
// at once (saves one after another) queues behind it instead of taking it
// again for good. The descriptor to close once the lock file is had; -1 when
// the folder cannot be locked (the lock file alone then serves), or, with
// `busy` set, when another waiter kept it past the deadline.
int enterLockQueue(const std::string& folder, Clock::time_point deadline, bool& busy)
{
    busy = false;
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return -1;
    const int error = lockBefore(handle, LOCK_EX, deadline);
    if (error == 0) return handle;
    ::close(handle);
    busy = error == EWOULDBLOCK;
    return -1;
}

}  // namespace

RecordFolderLock::RecordFolderLock(const std::string& folder, int waitMilliseconds, Kind kind) : folder_(folder)
{
    handle_ = openLockFile((fs::path(folder) / LockFileName).string(), problem_);
    take(kind, waitMilliseconds);
}

RecordFolderLock::~RecordFolderLock()
{
    // Closing the only descriptor of the open file releases the lock.
    if (handle_ >= 0) ::close(handle_);
}

void RecordFolderLock::setTakeHook(TakeHook hook) { takeHook = hook; }

b32 RecordFolderLock::take(Kind kind, int waitMilliseconds)
{
    if (handle_ < 0) return false;
    if (held_ && kind_ == kind) return true;
    if (held_) {
        ::flock(handle_, LOCK_UN);
        held_ = false;
    }
    if (takeHook) takeHook(waitMilliseconds);
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
    bool busyEntry = false;
    const int entry = enterLockQueue(folder_, deadline, busyEntry);
    const int error = busyEntry ? EWOULDBLOCK
                                : lockBefore(handle_, kind == Kind::Exclusive ? LOCK_EX : LOCK_SH, deadline);
    if (entry >= 0) ::close(entry);
    kind_ = kind;
    held_ = error == 0;
    busy_ = error == EWOULDBLOCK;
    if (!held_) {
        problem_ = busy_ ? "another process holds the record folder's lock"
                         : std::string("the record folder's lock cannot be taken: ") + std::strerror(error);
    }
    return held_;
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

b32 moveFileAside(const std::string& path, std::string& keptAs, std::string* problem)
{
    keptAs = freeAsideName(path);
    if (keptAs.empty()) {
        setProblem(problem, "no free name beside it");
        return false;
    }
    reachStep(FileStep::MovingAside);
    if (std::rename(path.c_str(), keptAs.c_str()) != 0) {
        setProblem(problem, std::strerror(errno));
        keptAs.clear();
        return false;
    }
    syncFolder(path);
    reachStep(FileStep::MovedAside);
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
