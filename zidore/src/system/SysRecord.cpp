// The record store of SysRecord: modes, mission records, rankings and the
// record files. The score keeping is in SysRecordScore.cpp.
#include "SysRecord.h"

#include "SquirrelBindArgs.h"
#include "SysSettings.h"
#include "qeDebug.h"
#include "qeFile.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

using qe::b32;
using qe::s32;

namespace {

void warn(const std::string& message) { QE_WARNING(message.c_str()); }

// What the repair of a damaged file really recovered: the backup read in
// its place and how many records it gave, and whether the new file is on
// disk; when it is not, the backup stays and the next start reads it.
struct Recovery {
    std::string backup;  // "" when none was read
    std::size_t records = 0;
    qe::b32 saved = false;
};

std::string recoveredText(const std::string& path, const std::string& keptAs, const Recovery& recovery)
{
    if (keptAs.empty()) return "No record was recovered.";
    if (recovery.backup.empty()) {
        const std::string written = recovery.saved ? "" : " " + path + " could not be written anew.";
        return "No backup could be read: no record was recovered." + written;
    }
    const std::string text = "The backup " + recovery.backup + " was read in its place: " +
                             std::to_string(recovery.records) + " records recovered";
    if (recovery.saved) return text + " and saved.";
    return text + ", but " + path + " could not be written anew; the backup stays and is read at the next start.";
}

// One box: the game's own message first, then where the damaged file went,
// what was wrong with it, and what was recovered.
void reportDamagedFile(const char* message, const std::string& path, const std::string& keptAs,
                       const std::string& problem, const Recovery& recovery)
{
    const std::string where = keptAs.empty()
                                  ? "The damaged file " + path + " could not be moved aside and stays in place"
                                  : "The damaged file is kept as " + keptAs;
    qe::messageBox(qe::MessageKind::Error, "%s\n%s (%s).\n%s", message, where.c_str(), problem.c_str(),
                   recoveredText(path, keptAs, recovery).c_str());
}

// Reads "<path>.bak" with the reader; its path when it read whole, else "".
std::string readBackup(const std::string& path, const std::function<b32(qe::StreamBase&, std::string&)>& read)
{
    const std::string backup = path + recordfile::BackupSuffix;
    const auto stream = recordPathTaken(backup) ? qe::File::create(backup.c_str(), qe::eStreamRead) : nullptr;
    std::string problem;
    return stream && read(*stream, problem) ? backup : std::string();
}

}  // namespace

// The record folder's lock for as long as one operation of the system runs;
// they nest (a damaged file found while reading is rewritten at once). The
// outermost takes the lock of its kind and gives it back; an inner one that
// saves makes a shared lock exclusive.
class SysRecord::FolderLockScope {
public:
    FolderLockScope(SysRecord& owner, RecordFolderLock::Kind kind) : owner_(owner)
    {
        std::string folder;
        if (owner_.folderLockDepth_++ == 0) {
            if (prepareRecordFolder(folder)) {
                owner_.folderLock_ = std::make_unique<RecordFolderLock>(folder, owner_.lockWaitMilliseconds_, kind);
            }
        } else if (kind == RecordFolderLock::Kind::Exclusive && owner_.folderLock_) {
            owner_.folderLock_->take(kind, owner_.lockWaitMilliseconds_);
        }
    }
    ~FolderLockScope()
    {
        if (--owner_.folderLockDepth_ == 0) {
            owner_.folderLock_.reset();
            owner_.unlockedReadReported_ = false;
        }
    }
    FolderLockScope(const FolderLockScope&) = delete;
    FolderLockScope& operator=(const FolderLockScope&) = delete;

private:
    SysRecord& owner_;
};

namespace {
constexpr auto kReading = RecordFolderLock::Kind::Shared;
constexpr auto kSaving = RecordFolderLock::Kind::Exclusive;
}  // namespace

SysRecord::SysRecord() = default;
SysRecord::~SysRecord() = default;

b32 SysRecord::init(const qe::EngineInitParams* params)
{
    removeStaleFiles();
    if (getTitleCode() == kTitleCodeWithRecords) loadRecordFiles();
    return SystemBase::init(params);
}

void SysRecord::removeStaleFiles()
{
    // Without a record folder there is nothing to remove, and none is made.
    std::string folder;
    if (!findRecordFolder(folder)) return;
    // No save of another process may be running: its temporary is not stale.
    FolderLockScope lock(*this, kSaving);
    if (!folderLockedForSaving()) return;
    const int removed = removeStaleTemporaries(folder);
    if (removed > 0) qe::debugPrintf("%s: %d temporary files of saves cut short removed\n", folder.c_str(), removed);
}

void SysRecord::loadRecordFiles()
{
    FolderLockScope lock(*this, kReading);
    loadRecordFile();
    loadRankingFile();
    setExMode(kExMode);
    loadRankingFile();
    setExMode(kNormalMode);
}

// ---------------------------------------------------------------- the store

void SysRecord::setExMode(s32 mode)
{
    QE_CHECK(!recording_, "レコード中にモード変更することは許可されない");
    // Only the two modes have lists.
    mode_ = mode == kExMode ? kExMode : kNormalMode;
}

s32 SysRecord::insertRanking(const StageRecord& record)
{
    RankingList& list = ranking();
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const auto& entry) { return entry->record.score <= record.score; });
    const auto inserted = list.emplace(at, new RankingEntry(record));
    return static_cast<s32>(inserted - list.begin());
}

StageRecord* SysRecord::findNewestRanking()
{
    RankingEntry* newest = nullptr;
    for (const auto& entry : ranking()) {
        if (!newest || entry->record.endTime > newest->record.endTime) newest = entry.get();
    }
    return newest ? &newest->record : nullptr;
}

StageRecord SysRecord::sumRecordsBefore(s32 missionId) const
{
    StageRecord sum;
    for (const auto& [id, record] : records()) {
        if (id >= missionId) break;
        sum = StageRecord::combine(record, sum);
    }
    return sum;
}

RankingEntry* SysRecord::getRankingEntry(s32 index) const
{
    if (index < 0 || index >= getRankingCount()) return nullptr;
    return ranking()[static_cast<std::size_t>(index)].get();
}

void SysRecord::replaceRanking(const std::vector<StageRecord>& list)
{
    ranking().clear();
    for (const StageRecord& record : list) ranking().emplace_back(new RankingEntry(record));
}

// ---------------------------------------------------------------- files

std::string SysRecord::pathToReplace(FileSlot& file)
{
    std::string folder;
    if (!prepareRecordFolder(folder)) {
        warn(std::string(file.name) + ": not saved, there is no record folder");
        return {};
    }
    const std::string path = folder + file.name;
    if (!folderLockedForSaving()) {
        const std::string why = folderLock_ ? folderLock_->problem() : "the record folder's lock cannot be had";
        file.saveWaiting = folderLock_ && folderLock_->busy();
        if (!retrying_) warn(path + ": not saved, " + why + (file.saveWaiting ? "; tried again later" : ""));
        return {};
    }
    if (file.state == RecordFileState::Waiting) {
        file.saveWaiting = true;
        if (!retrying_) {
            warn(path + ": not saved yet, this run could not read it while another process held the lock; "
                        "tried again later");
        }
        return {};
    }
    std::string problem;
    if (!folderWritable(folder, problem)) {
        warn(path + ": not saved, the record folder " + folder + " cannot be written to: " + problem);
        return {};
    }
    // A file this run has not read cleanly may hold records it does not
    // know, and so may the backup of a missing one.
    const bool readHere = file.state != RecordFileState::NotRead && file.state != RecordFileState::Unreadable;
    if (!readHere && (recordPathTaken(path) || recordPathTaken(path + recordfile::BackupSuffix))) {
        const char* why = file.state == RecordFileState::NotRead ? "this run did not read it"
                                                                   : "this run could not read it";
        warn(path + ": not replaced, " + why);
        return {};
    }
    return path;
}

b32 SysRecord::saveTakingIn(FileSlot& file, const Reader& readCurrent, const std::function<void()>& takeIn,
                            const std::function<b32(qe::StreamBase&)>& write)
{
    FolderLockScope lock(*this, kSaving);
    file.saveWaiting = false;
    const std::string path = pathToReplace(file);
    if (path.empty()) return false;
    std::string problem;
    RecordFileRead found = readRecordFileAt(path, readCurrent, problem);
    // A missing file beside its backup: a save or repair was cut short after
    // putting the file aside, and the backup is what it last held. Taken in,
    // so that no later save replaces the backup with less.
    if (found == RecordFileRead::Absent) {
        found = readRecordFileAt(path + recordfile::BackupSuffix, readCurrent, problem);
    }
    if (found == RecordFileRead::Unreadable) {
        warn(path + ": not replaced, it cannot be read to take in what another process saved");
        return false;
    }
    // Absent or damaged, the file holds nothing to take in; a damaged one
    // is moved aside by the replacement.
    if (found == RecordFileRead::Read) takeIn();
    if (!replaceFileSafely(path, file.format, write)) {
        warn(path + ": could not be saved; the previous file is unchanged");
        return false;
    }
    file.state = RecordFileState::Clean;
    return true;
}

SysRecord::ReadResult SysRecord::readRecordFile(FileSlot& file, const Reader& read)
{
    ReadResult result;
    std::string folder;
    if (!prepareRecordFolder(folder)) return result;
    result.path = folder + file.name;
    if (folderLock_ && folderLock_->busy()) {
        file.state = RecordFileState::Waiting;
        if (!retrying_) {
            warn(result.path + ": not read yet, another process holds the record folder's lock; "
                               "read again before it is saved");
        }
        return result;
    }
    // Saves replace files whole, so a read without the lock still sees one
    // whole file; only saving needs the lock.
    if (!folderLocked() && !unlockedReadReported_) {
        unlockedReadReported_ = true;
        const std::string why = folderLock_ ? folderLock_->problem() : "the record folder's lock cannot be had";
        warn(folder + ": records read without the folder's lock (" + why + "); they cannot be saved");
    }
    result.readFrom = result.path;
    switch (readRecordFileAt(result.path, read, result.problem)) {
    case RecordFileRead::Absent:
        file.state = RecordFileState::Absent;
        readBackupInstead(file, read, result);
        break;
    case RecordFileRead::Unreadable:
        file.state = RecordFileState::Unreadable;
        warn(result.path + ": cannot be read; this run will not replace it");
        break;
    case RecordFileRead::Read:
        result.outcome = ReadOutcome::Read;
        break;
    case RecordFileRead::Damaged:
        result.outcome = ReadOutcome::Damaged;
        break;
    }
    return result;
}

void SysRecord::readBackupInstead(FileSlot& file, const Reader& read, ReadResult& result)
{
    const std::string backup = result.path + recordfile::BackupSuffix;
    std::string problem;
    switch (readRecordFileAt(backup, read, problem)) {
    case RecordFileRead::Read:
        // Read as the file itself: a save takes the backup for what the file
        // holds, and the first one writes the file without touching it.
        result.outcome = ReadOutcome::Read;
        result.readFrom = backup;
        warn(result.path + ": missing; its backup " + backup + " was read in its place");
        break;
    case RecordFileRead::Unreadable:
        file.state = RecordFileState::Unreadable;
        warn(backup + ": cannot be read in place of the missing " + result.path + "; this run will not save it");
        break;
    case RecordFileRead::Damaged:
        warn(backup + ": damaged (" + problem + "); nothing read in place of the missing " + result.path);
        break;
    case RecordFileRead::Absent:
        break;
    }
}

SysRecord::ReadResult SysRecord::readAgainForRepair(FileSlot& file, const Reader& read)
{
    // The lock stays exclusive until the outermost scope ends.
    FolderLockScope lock(*this, kSaving);
    return readRecordFile(file, read);
}

std::string SysRecord::keepDamagedFile(FileSlot& file, const std::string& path)
{
    std::string keptAs;
    // A file that cannot be moved stays where it is and is never replaced.
    const bool moved = folderLockedForSaving() && moveFileAside(path, keptAs);
    file.state = moved ? RecordFileState::Damaged : RecordFileState::Unreadable;
    return keptAs;
}

b32 SysRecord::saveRecordFile(b32 keepCurrent)
{
    if (mode_ == kExMode) {
        QE_FAIL("Exモードのレコード保存は未対応");
        return false;
    }
    // Never saved over records this run has not read.
    if (files_[0].state == RecordFileState::Waiting) readWaitingRecordFile();
    StageRecordMap& normal = records_[kNormalMode];
    if (keepCurrent && recording_) normal[current.missionID] = current;
    StageRecordMap onDisk;
    const b32 saved = saveTakingIn(
        files_[0], [&](qe::StreamBase& stream, std::string& problem) { return loadStageRecords(stream, onDisk, &problem); },
        [&] {
            normal = mergeStageRecords(knownRecords_, normal, onDisk);
            knownRecords_ = std::move(onDisk);
        },
        [&](qe::StreamBase& stream) { return saveStageRecords(stream, normal); });
    if (saved) knownRecords_ = normal;
    return saved;
}

void SysRecord::loadRecordFile()
{
    if (mode_ == kExMode) QE_FAIL("Exモードのレコード読込は未対応");
    records().clear();
    FolderLockScope lock(*this, kReading);
    FileSlot& file = files_[0];
    StageRecordMap loaded;
    std::size_t recordsInFile = 0;
    const Reader read = [&](qe::StreamBase& stream, std::string& problem) {
        loaded.clear();
        const qe::u64 size = stream.getRemaining();
        if (!loadStageRecords(stream, loaded, &problem)) return false;
        recordsInFile = static_cast<std::size_t>((size - recordfile::fileSize(0)) / sizeof(StageRecord));
        return true;
    };
    ReadResult result = readRecordFile(file, read);
    if (result.outcome == ReadOutcome::Damaged) result = readAgainForRepair(file, read);
    // The file read in normal mode is what a normal save compares with.
    if (mode_ == kNormalMode) knownRecords_.clear();
    if (result.outcome == ReadOutcome::Damaged) {
        // Moved aside first: until the new file is whole the backup stays,
        // and a start that finds no file reads it.
        const std::string keptAs = keepDamagedFile(file, result.path);
        records().clear();
        // The last good file, when there is one, takes the damaged one's place.
        Recovery recovery;
        if (!keptAs.empty()) {
            recovery.backup = readBackup(result.path, [&](qe::StreamBase& stream, std::string& problem) {
                return loadStageRecords(stream, records(), &problem);
            });
        }
        // With the file aside, the backup is what a save finds on disk.
        if (mode_ == kNormalMode) knownRecords_ = records();
        recovery.records = records().size();
        recovery.saved = saveRecordFile(true);
        reportDamagedFile("セーブデータの破損を検出。破棄しました。", result.path, keptAs, result.problem, recovery);
        return;
    }
    if (result.outcome != ReadOutcome::Read) return;
    records() = loaded;
    // The normal records now hold what the file holds; read in Ex mode, the
    // file's records went to the Ex list and a save would lose them.
    if (mode_ == kNormalMode) {
        file.state = RecordFileState::Clean;
        knownRecords_ = std::move(loaded);
    }
    if (records().size() < recordsInFile) {
        // The later records of a repeated id are dropped: the file as it was
        // is kept beside, so none is lost.
        std::string keptAs;
        if (copyFileAside(result.readFrom, keptAs)) {
            warn(result.readFrom + ": mission ids repeat; the file as read is kept as " + keptAs);
        } else {
            warn(result.path + ": mission ids repeat; the file could not be copied aside");
            file.state = RecordFileState::Unreadable;
        }
    }
}

void SysRecord::takeInRankingChanges(const RankingChanges& changes)
{
    RankingList& list = ranking();
    for (const StageRecord& removed : changes.removed) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const auto& entry) { return sameRecord(entry->record, removed); });
        if (found != list.end()) list.erase(found);
    }
    for (const StageRecord& added : changes.added) insertRanking(added);
}

b32 SysRecord::saveRankingFile()
{
    if (rankingFile().state == RecordFileState::Waiting) readWaitingRankingFile(mode_);
    std::vector<StageRecord> onDisk;
    std::vector<StageRecord> list;
    const b32 saved = saveTakingIn(
        rankingFile(), [&](qe::StreamBase& stream, std::string& problem) { return readRankingFile(stream, onDisk, &problem); },
        [&] {
            takeInRankingChanges(rankingChangesSince(knownRanking(), onDisk));
            knownRanking() = std::move(onDisk);
        },
        [&](qe::StreamBase& stream) {
            list.clear();
            for (const auto& entry : ranking()) list.push_back(entry->record);
            return writeRankingFile(stream, list);
        });
    if (!saved) return false;
    list.resize(std::min<std::size_t>(list.size(), recordfile::kRankingFileCapacity));
    knownRanking() = std::move(list);
    return true;
}

void SysRecord::loadRankingFile()
{
    ranking().clear();
    knownRanking().clear();
    FolderLockScope lock(*this, kReading);
    FileSlot& file = rankingFile();
    std::vector<StageRecord> loaded;
    const Reader read = [&](qe::StreamBase& stream, std::string& problem) {
        loaded.clear();
        return readRankingFile(stream, loaded, &problem);
    };
    ReadResult result = readRecordFile(file, read);
    if (result.outcome == ReadOutcome::Damaged) result = readAgainForRepair(file, read);
    if (result.outcome == ReadOutcome::Damaged) {
        const std::string keptAs = keepDamagedFile(file, result.path);
        // The last good file, when there is one, takes the damaged one's place.
        Recovery recovery;
        if (!keptAs.empty()) {
            recovery.backup = readBackup(result.path, read);
            if (!recovery.backup.empty()) {
                replaceRanking(loaded);
                // With the file aside, the backup is what a save finds on disk.
                knownRanking() = loaded;
            }
        }
        recovery.records = ranking().size();
        recovery.saved = saveRankingFile();
        reportDamagedFile("スコアデータに不整合があります。\n読み込みを中止しました", result.path, keptAs,
                          result.problem, recovery);
        return;
    }
    if (result.outcome != ReadOutcome::Read) return;
    replaceRanking(loaded);
    knownRanking() = std::move(loaded);
    file.state = RecordFileState::Clean;
}

// ---------------------------------------------------------------- waiting files

void SysRecord::readWaitingRecordFile()
{
    // What this run kept meanwhile is newer than what the file holds.
    StageRecordMap kept = std::move(records_[kNormalMode]);
    retryInMode(kNormalMode, [this] { loadRecordFile(); });
    for (auto& [id, record] : kept) records_[kNormalMode].insert_or_assign(id, record);
}

void SysRecord::readWaitingRankingFile(s32 mode)
{
    retryInMode(mode, [this] {
        std::vector<StageRecord> pushed;
        for (const auto& entry : ranking()) pushed.push_back(entry->record);
        loadRankingFile();
        for (const StageRecord& record : pushed) insertRanking(record);
    });
}

void SysRecord::retryInMode(s32 mode, const std::function<void()>& work)
{
    // Not setExMode: the mode of a running record is left as it is. A read
    // tried again says nothing new while the lock stays busy.
    const s32 previous = mode_;
    const b32 wasRetrying = retrying_;
    mode_ = mode;
    retrying_ = true;
    work();
    retrying_ = wasRetrying;
    mode_ = previous;
}

void SysRecord::retryWaitingFiles()
{
    constexpr auto kRetryInterval = std::chrono::milliseconds(250);
    const bool waiting = std::any_of(std::begin(files_), std::end(files_), [](const FileSlot& file) {
        return file.saveWaiting || file.state == RecordFileState::Waiting;
    });
    const auto now = std::chrono::steady_clock::now();
    if (!waiting || now < nextRetry_) return;
    nextRetry_ = now + kRetryInterval;
    // One look at the lock, no wait: a lock still busy ends the round. The
    // first refusal was reported; the tries after it are not.
    const int wait = lockWaitMilliseconds_;
    lockWaitMilliseconds_ = 0;
    retrying_ = true;
    for (int slot = 0; slot < 3 && retryWaitingFile(slot); ++slot) {
    }
    retrying_ = false;
    lockWaitMilliseconds_ = wait;
}

b32 SysRecord::retryWaitingFile(int slot)
{
    FileSlot& file = files_[slot];
    const s32 mode = slot == 2 ? kExMode : kNormalMode;
    // A save reads a Waiting file first.
    if (file.saveWaiting) {
        b32 saved = false;
        retryInMode(mode, [&] { saved = slot == 0 ? saveRecordFile(false) : saveRankingFile(); });
        if (saved) qe::debugPrintf("%s: saved once the record folder's lock was free\n", file.name);
    } else if (file.state == RecordFileState::Waiting) {
        slot == 0 ? readWaitingRecordFile() : readWaitingRankingFile(mode);
        if (file.state != RecordFileState::Waiting) {
            qe::debugPrintf("%s: read once the record folder's lock was free\n", file.name);
        }
    }
    return !file.saveWaiting && file.state != RecordFileState::Waiting;
}

// ---------------------------------------------------------------- scripts

SQInteger pushRankingEntry(HSQUIRRELVM vm, s32 index)
{
    const SysRecord* records = SysRecord::getInstance();
    RankingEntry* entry = records ? records->getRankingEntry(index) : nullptr;
    if (!entry) {
        sq_pushnull(vm);
        return 1;
    }
    auto* base = static_cast<qe::Object*>(entry);
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&entry->record) -
                                                 reinterpret_cast<const unsigned char*>(base));
    if (!pushValueSlot(vm, ClassType<StageRecord>::scriptClass, ValueSlot::viewIntoObject(base, offset))) {
        return sq_throwerror(vm, "Push(): could not create INSTANCE (check registration name)");
    }
    return 1;
}
