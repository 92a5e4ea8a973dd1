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

// How often waiting reads and pending saves are tried again.
constexpr auto kRetryInterval = std::chrono::milliseconds(250);

std::string recoveredText(const std::string& path, const std::string& keptAs, const std::string& backup,
                          std::size_t recovered, b32 saved)
{
    if (keptAs.empty()) return "No record was recovered.";
    if (backup.empty()) {
        const std::string written = saved ? "" : " " + path + " could not be written anew.";
        return "No backup could be read: no record was recovered." + written;
    }
    const std::string text = "The backup " + backup + " was read in its place: " + std::to_string(recovered) +
                             " records recovered";
    if (saved) return text + " and saved.";
    return text + ", but " + path + " could not be written anew; the backup stays and is read at the next start.";
}

// What stands for the file now: the file, or the backup of a missing one
// (`fromBackup` says which).
RecordFileRead readFileOrBackup(const std::string& path, const std::function<b32(qe::StreamBase&, std::string&)>& read,
                                std::string& problem, b32& fromBackup)
{
    const RecordFileRead found = readRecordFileAt(path, read, problem);
    fromBackup = found == RecordFileRead::Absent;
    return fromBackup ? readRecordFileAt(path + recordfile::BackupSuffix, read, problem) : found;
}

// "10, 20, 30"
template <class Items, class Text>
std::string listed(const Items& items, const Text& text)
{
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + text(item);
    return out;
}

}  // namespace

// The record folder's lock for as long as one call of the system runs. The
// outermost scope takes it, exclusively, with one wait; scopes inside it
// (a save that reads first, a read that repairs) never wait again.
class SysRecord::LockScope {
public:
    // Without `makeFolder` a missing record folder is not made (and there is
    // then nothing to lock).
    LockScope(SysRecord& owner, int waitMilliseconds, b32 makeFolder = true) : owner_(owner)
    {
        if (owner_.lockDepth_++ > 0) return;
        std::string folder;
        if (makeFolder ? prepareRecordFolder(folder) : findRecordFolder(folder)) {
            owner_.folderLock_ = std::make_unique<RecordFolderLock>(folder, waitMilliseconds);
        }
    }
    ~LockScope()
    {
        if (--owner_.lockDepth_ > 0) return;
        owner_.folderLock_.reset();
        owner_.unlockedReadReported_ = false;
    }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    SysRecord& owner_;
};

SysRecord::SysRecord() = default;
SysRecord::~SysRecord() = default;

b32 SysRecord::init(const qe::EngineInitParams* params)
{
    const b32 readFiles = getTitleCode() == kTitleCodeWithRecords;
    {
        // One take of the lock for the whole boot.
        LockScope lock(*this, lockWaitMilliseconds_, readFiles);
        booting_ = true;
        removeStaleFiles();
        if (readFiles) loadRecordFiles();
        booting_ = false;
    }
    // Shown with the lock let go: another game's saves never wait on a
    // person reading a notice.
    for (const std::string& notice : bootNotices_) qe::messageBox(qe::MessageKind::Error, "%s", notice.c_str());
    bootNotices_.clear();
    return SystemBase::init(params);
}

void SysRecord::removeStaleFiles()
{
    // No save of another process may be running: its temporary is not stale.
    std::string folder;
    if (!findRecordFolder(folder) || !folderLocked()) return;
    const int removed = removeStaleTemporaries(folder);
    if (removed > 0) qe::debugPrintf("%s: %d temporary files of saves cut short removed\n", folder.c_str(), removed);
}

void SysRecord::loadRecordFiles()
{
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

s32 SysRecord::insertRanking(const StageRecord& record) { return insertInto(ranking(), record); }

s32 SysRecord::insertInto(RankingList& list, const StageRecord& record)
{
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

// ---------------------------------------------------------------- the life of a record file
//
// Every path reaches a record file through readFile and saveFile, each call
// under one take of the folder's lock. What they do depends only on what
// this run knows of the file:
//
//   state       read (boot, reload, retry)        save (script, retry, end)
//   NotRead     reads                             refused when a file or backup is there
//   Waiting     reads (lock busy: stays Waiting)  reads first, then saves (lock busy: pending)
//   Absent      reads                             saves over what is there now, taken in
//   Clean       reads                             saves over what is there now, taken in
//   Damaged     reads                             saves over the backup's records, taken in
//   Unreadable  reads                             refused
//
// - A read finds the file whole (Clean), missing (its backup is read in its
//   place), or damaged: then it is moved aside, its backup read in its
//   place, and saved at once (the repair). A repair writes this run's kept
//   records, never the running one; its notice is a box at the boot, shown
//   once the lock is let go, and a log line in play.
// - A save takes in what stands on disk first: another process's save, or
//   the backup of a missing file (older than anything this run saved: it
//   only adds what this run never knew). The file it replaces becomes the
//   backup; a damaged file or backup is kept aside before anything takes
//   its place, and the new file is complete on disk before it does.
// - A save refused for a busy lock is pending: tried again every 250 ms by
//   the frame (paused or not) with one look at the lock, and at the end once
//   more with a longer wait; what is then still not saved is named in the log.

SysRecord::ReadReport SysRecord::readFile(int slot)
{
    FileSlot& file = files_[slot];
    ReadReport report;
    std::string folder;
    if (!prepareRecordFolder(folder)) return report;
    report.path = folder + file.name;
    if (folderLock_ && folderLock_->busy()) {
        file.state = RecordFileState::Waiting;
        if (!retrying_) {
            warn(report.path + ": not read yet, another process holds the record folder's lock; "
                               "read again before it is saved");
        }
        return report;
    }
    // Saves replace files whole, so a read without the lock still sees one
    // whole file; only saving needs the lock.
    if (!folderLocked() && !unlockedReadReported_) {
        unlockedReadReported_ = true;
        const std::string why = folderLock_ ? folderLock_->problem() : "the record folder's lock cannot be had";
        warn(folder + ": records read without the folder's lock (" + why + "); they cannot be saved");
    }
    FileContents contents;
    const Reader read = readerFor(slot, contents);
    std::string problem;
    const std::string backup = report.path + recordfile::BackupSuffix;
    switch (readRecordFileAt(report.path, read, problem)) {
    case RecordFileRead::Read:
        file.state = RecordFileState::Clean;
        report.readFrom = report.path;
        break;
    case RecordFileRead::Unreadable:
        file.state = RecordFileState::Unreadable;
        warn(report.path + ": cannot be read; this run will not replace it");
        return report;
    case RecordFileRead::Absent:
        file.state = RecordFileState::Absent;
        break;
    case RecordFileRead::Damaged:
        report.problem = problem;
        // Moved aside first: until the new file is whole the backup stays,
        // and a start that finds no file reads it. A file that cannot be
        // moved stays where it is and is never replaced.
        if (!folderLocked() || !moveFileAside(report.path, report.keptAs)) {
            file.state = RecordFileState::Unreadable;
            return report;
        }
        file.state = RecordFileState::Damaged;
        break;
    }
    // A missing file beside its backup: a save or repair was cut short after
    // the file was put aside; the backup holds the last good records.
    if (report.readFrom.empty()) {
        switch (readRecordFileAt(backup, read, problem)) {
        case RecordFileRead::Read:
            report.readFrom = backup;
            report.recovered = slot == kSaveSlot ? contents.records.size() : contents.ranking.size();
            if (!report.damaged()) warn(report.path + ": missing; its backup " + backup + " was read in its place");
            break;
        case RecordFileRead::Unreadable:
            file.state = RecordFileState::Unreadable;
            warn(backup + ": cannot be read in place of " + report.path + "; this run will not save it");
            return report;
        case RecordFileRead::Damaged:
            warn(backup + ": damaged (" + problem + "); nothing read in place of " + report.path);
            break;
        case RecordFileRead::Absent:
            break;
        }
    }
    if (!report.readFrom.empty()) adoptRead(slot, contents, report.readFrom);
    return report;
}

SysRecord::Repair SysRecord::readAndRepair(int slot)
{
    const ReadReport report = readFile(slot);
    if (!report.damaged()) return Repair::None;
    const b32 saved = !report.keptAs.empty() && replaceFile(slot);
    reportRepair(slot, report, saved);
    return saved ? Repair::Saved : Repair::Refused;
}

b32 SysRecord::saveFile(int slot)
{
    LockScope lock(*this, lockWaitMilliseconds_);
    // Never saved over records this run has not seen: a file the lock kept
    // from this run is read first, under the same take of the lock; a
    // repair it needs is the save.
    if (files_[slot].state == RecordFileState::Waiting && folderLocked()) {
        const Repair repair = readAndRepair(slot);
        if (repair != Repair::None) return repair == Repair::Saved;
    }
    return replaceFile(slot);
}

b32 SysRecord::replaceFile(int slot)
{
    FileSlot& file = files_[slot];
    file.savePending = false;
    const std::string path = pathToReplace(file);
    if (path.empty()) return false;
    FileContents onDisk;
    const Reader read = readerFor(slot, onDisk);
    std::string problem;
    // A missing file beside its backup: what it last held. Taken in, so
    // that no later save replaces the backup with less.
    b32 fromBackup = false;
    const RecordFileRead found = readFileOrBackup(path, read, problem, fromBackup);
    if (found == RecordFileRead::Unreadable) {
        warn(path + ": not replaced, it cannot be read to take in what another process saved");
        return false;
    }
    // Absent or damaged, the file holds nothing to take in; a damaged one
    // is moved aside by the replacement.
    if (found == RecordFileRead::Read) takeIn(slot, onDisk, fromBackup);
    if (!replaceFileSafely(path, file.format, [&](qe::StreamBase& stream) { return writeContents(slot, stream); })) {
        warn(path + ": could not be saved; the previous file is unchanged");
        return false;
    }
    file.state = RecordFileState::Clean;
    markWritten(slot);
    return true;
}

std::string SysRecord::pathToReplace(FileSlot& file)
{
    std::string folder;
    if (!prepareRecordFolder(folder)) {
        warn(std::string(file.name) + ": not saved, there is no record folder");
        return {};
    }
    const std::string path = folder + file.name;
    if (!folderLocked()) {
        const std::string why = folderLock_ ? folderLock_->problem() : "the record folder's lock cannot be had";
        file.savePending = folderLock_ && folderLock_->busy();
        if (!retrying_) warn(path + ": not saved, " + why + (file.savePending ? "; tried again later" : ""));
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

void SysRecord::reportRepair(int slot, const ReadReport& report, b32 saved)
{
    // The game's own message first, then where the damaged file went, what
    // was wrong with it, and what was recovered.
    const char* message = slot == kSaveSlot ? "セーブデータの破損を検出。破棄しました。"
                                            : "スコアデータに不整合があります。\n読み込みを中止しました";
    // A damaged file was read from its backup, if at all.
    const std::string& backup = report.readFrom;
    const std::string where = report.keptAs.empty()
                                  ? "The damaged file " + report.path + " could not be moved aside and stays in place"
                                  : "The damaged file is kept as " + report.keptAs;
    notify(std::string(message) + "\n" + where + " (" + report.problem + ").\n" +
           recoveredText(report.path, report.keptAs, backup, report.recovered, saved));
}

void SysRecord::notify(const std::string& text)
{
    if (booting_) {
        bootNotices_.push_back(text);
        return;
    }
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    warn(line);
}

b32 SysRecord::saveRecordFile(b32 keepCurrent)
{
    if (mode_ == kExMode) {
        QE_FAIL("Exモードのレコード保存は未対応");
        return false;
    }
    if (keepCurrent && recording_) records_[kNormalMode][current.missionID] = current;
    return saveFile(kSaveSlot);
}

void SysRecord::loadRecordFile()
{
    if (mode_ == kExMode) {
        QE_FAIL("Exモードのレコード読込は未対応");
        readIntoExList();
        return;
    }
    records_[kNormalMode].clear();
    knownRecords_.clear();
    LockScope lock(*this, lockWaitMilliseconds_);
    readAndRepair(kSaveSlot);
}

void SysRecord::readIntoExList()
{
    // The file belongs to the normal records: read here, it is neither
    // moved nor saved, and what this run knows of it stays as it was.
    records_[kExMode].clear();
    std::string folder;
    if (!prepareRecordFolder(folder)) return;
    const std::string path = folder + recordfile::SaveFileName;
    StageRecordMap loaded;
    const Reader read = [&](qe::StreamBase& stream, std::string& problem) {
        loaded.clear();
        return loadStageRecords(stream, loaded, &problem);
    };
    std::string problem;
    b32 fromBackup = false;
    const RecordFileRead found = readFileOrBackup(path, read, problem, fromBackup);
    if (found == RecordFileRead::Read) records_[kExMode] = std::move(loaded);
    if (found == RecordFileRead::Damaged) warn(path + ": damaged (" + problem + "); the Ex records stay empty");
}

b32 SysRecord::saveRankingFile() { return saveFile(rankingSlot(mode_)); }

void SysRecord::loadRankingFile()
{
    ranking().clear();
    knownRanking_[mode_].clear();
    LockScope lock(*this, lockWaitMilliseconds_);
    readAndRepair(rankingSlot(mode_));
}

// ---------------------------------------------------------------- retries and the end

void SysRecord::retryWaitingFiles()
{
    const bool waiting = std::any_of(std::begin(files_), std::end(files_), [](const FileSlot& file) {
        return file.savePending || file.state == RecordFileState::Waiting;
    });
    if (!waiting) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextRetry_) return;
    nextRetry_ = now + kRetryInterval;
    // One look at the lock, no wait: a lock still busy ends the round. The
    // first refusal was reported; the tries after it are not.
    LockScope lock(*this, 0);
    if (!folderLocked()) return;
    retrying_ = true;
    for (int slot = 0; slot < 3; ++slot) {
        FileSlot& file = files_[slot];
        if (file.savePending) {
            if (saveFile(slot)) qe::debugPrintf("%s: saved once the record folder's lock was free\n", file.name);
        } else if (file.state == RecordFileState::Waiting) {
            readAndRepair(slot);
            qe::debugPrintf("%s: read once the record folder's lock was free\n", file.name);
        }
    }
    retrying_ = false;
}

void SysRecord::term()
{
    std::vector<int> pending;
    for (int slot = 0; slot < 3; ++slot) {
        if (files_[slot].savePending) pending.push_back(slot);
    }
    if (!pending.empty()) {
        // One last try, with one wait for all of them.
        LockScope lock(*this, recordfile::kEndLockWaitMilliseconds);
        retrying_ = true;
        std::erase_if(pending, [this](int slot) {
            const b32 saved = saveFile(slot);
            if (saved) qe::debugPrintf("%s: saved at the end, once the record folder's lock was free\n", files_[slot].name);
            return saved;
        });
        retrying_ = false;
        const std::string why = folderLock_ && !folderLock_->held() ? folderLock_->problem() : "the save failed";
        for (const int slot : pending) {
            warn(std::string(files_[slot].name) + ": not saved before the game ended (" + why + "); " +
                 unsavedText(slot));
        }
    }
    SystemBase::term();
}

// ---------------------------------------------------------------- a file's contents

SysRecord::Reader SysRecord::readerFor(int slot, FileContents& contents) const
{
    if (slot == kSaveSlot) {
        return [&contents](qe::StreamBase& stream, std::string& problem) {
            contents.records.clear();
            const qe::u64 size = stream.getRemaining();
            if (!loadStageRecords(stream, contents.records, &problem)) return false;
            contents.recordsInFile = static_cast<std::size_t>((size - recordfile::fileSize(0)) / sizeof(StageRecord));
            return true;
        };
    }
    return [&contents](qe::StreamBase& stream, std::string& problem) {
        contents.ranking.clear();
        return readRankingFile(stream, contents.ranking, &problem);
    };
}

void SysRecord::adoptRead(int slot, FileContents& contents, const std::string& readFrom)
{
    if (slot != kSaveSlot) {
        const s32 mode = files_[slot].mode;
        // What this run pushed or took out since it last knew the file goes
        // on top of what the file holds, in the file's order.
        std::vector<StageRecord> ours;
        for (const auto& entry : ranking_[mode]) ours.push_back(entry->record);
        const RankingChanges changedHere = rankingChangesSince(knownRanking_[mode], ours);
        replaceRanking(mode, contents.ranking);
        takeInRankingChanges(mode, changedHere);
        knownRanking_[mode] = std::move(contents.ranking);
        return;
    }
    StageRecordMap& normal = records_[kNormalMode];
    normal = mergeStageRecords(knownRecords_, normal, contents.records);
    knownRecords_ = contents.records;
    if (contents.records.size() < contents.recordsInFile) {
        // The later records of a repeated id are dropped: the file as it was
        // is kept beside, so none is lost.
        std::string keptAs;
        if (copyFileAside(readFrom, keptAs)) {
            warn(readFrom + ": mission ids repeat; the file as read is kept as " + keptAs);
        } else {
            warn(readFrom + ": mission ids repeat; the file could not be copied aside");
            files_[kSaveSlot].state = RecordFileState::Unreadable;
        }
    }
}

void SysRecord::takeIn(int slot, FileContents& contents, b32 fromBackup)
{
    if (slot == kSaveSlot) {
        StageRecordMap& normal = records_[kNormalMode];
        normal = fromBackup ? mergeBackupRecords(knownRecords_, normal, contents.records)
                            : mergeStageRecords(knownRecords_, normal, contents.records);
        if (!fromBackup) knownRecords_ = std::move(contents.records);
        return;
    }
    const s32 mode = files_[slot].mode;
    RankingChanges changes = rankingChangesSince(knownRanking_[mode], contents.ranking);
    // An entry missing from a backup was saved after it was made.
    if (fromBackup) changes.removed.clear();
    takeInRankingChanges(mode, changes);
    if (!fromBackup) knownRanking_[mode] = std::move(contents.ranking);
}

b32 SysRecord::writeContents(int slot, qe::StreamBase& stream) const
{
    if (slot == kSaveSlot) return saveStageRecords(stream, records_[kNormalMode]);
    std::vector<StageRecord> list;
    for (const auto& entry : ranking_[files_[slot].mode]) list.push_back(entry->record);
    return writeRankingFile(stream, list);
}

void SysRecord::markWritten(int slot)
{
    if (slot == kSaveSlot) {
        knownRecords_ = records_[kNormalMode];
        return;
    }
    const s32 mode = files_[slot].mode;
    std::vector<StageRecord>& known = knownRanking_[mode];
    known.clear();
    for (const auto& entry : ranking_[mode]) {
        if (known.size() == recordfile::kRankingFileCapacity) break;
        known.push_back(entry->record);
    }
}

std::string SysRecord::unsavedText(int slot) const
{
    if (slot == kSaveSlot) {
        std::vector<s32> missions;
        for (const auto& [id, record] : records_[kNormalMode]) {
            const auto known = knownRecords_.find(id);
            if (known == knownRecords_.end() || !sameRecord(known->second, record)) missions.push_back(id);
        }
        if (missions.empty()) return "every mission record it holds was saved before";
        return "the records of missions " + listed(missions, [](s32 id) { return std::to_string(id); }) +
               " are not on disk";
    }
    const s32 mode = files_[slot].mode;
    std::vector<StageRecord> ours;
    for (const auto& entry : ranking_[mode]) {
        if (ours.size() == recordfile::kRankingFileCapacity) break;
        ours.push_back(entry->record);
    }
    const std::vector<StageRecord> missing = rankingChangesSince(knownRanking_[mode], ours).added;
    if (missing.empty()) return "every ranking entry it holds was saved before";
    return "the ranking entries " + listed(missing, [](const StageRecord& entry) {
               return "score " + std::to_string(entry.score) + " (mission " + std::to_string(entry.missionID) + ")";
           }) + " are not on disk";
}

void SysRecord::replaceRanking(s32 mode, const std::vector<StageRecord>& list)
{
    ranking_[mode].clear();
    for (const StageRecord& record : list) ranking_[mode].emplace_back(new RankingEntry(record));
}

void SysRecord::takeInRankingChanges(s32 mode, const RankingChanges& changes)
{
    RankingList& list = ranking_[mode];
    for (const StageRecord& removed : changes.removed) {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&](const auto& entry) { return sameRecord(entry->record, removed); });
        if (found != list.end()) list.erase(found);
    }
    // Entries go in by score, as a push puts them.
    for (const StageRecord& added : changes.added) insertInto(list, added);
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
