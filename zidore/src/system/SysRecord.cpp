// The record store of SysRecord: modes, mission records, rankings and the
// record files. The score keeping is in SysRecordScore.cpp.
#include "SysRecord.h"

#include "SquirrelBindArgs.h"
#include "SysSettings.h"
#include "qeDebug.h"
#include "qeFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

using qe::b32;
using qe::s32;

namespace {

using Clock = std::chrono::steady_clock;

void warn(const std::string& message) { QE_WARNING(message.c_str()); }

// How often reads the lock put off and saves it refused are tried again:
// another process's save takes a few milliseconds.
constexpr auto kRetryInterval = std::chrono::milliseconds(250);
// Saves refused for anything else (a full disk, a folder made read-only)
// wait longer: their cause goes away slowly, if at all.
constexpr auto kCalmRetryInterval = std::chrono::seconds(3);

// "1 record", "2 records"
std::string counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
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
    for (const std::string& notice : bootNotices_) qe::messageBoxText(qe::MessageKind::Error, notice.c_str());
    bootNotices_.clear();
    return SystemBase::init(params);
}

void SysRecord::removeStaleFiles()
{
    // No save of another process may be running: its temporary is not stale.
    std::string folder;
    if (!findRecordFolder(folder) || !folderLocked()) return;
    const int removed = removeStaleTemporaries(folder);
    if (removed > 0) {
        qe::debugPrintf("%s: %s of saves cut short removed\n", folder.c_str(),
                        counted(removed, "temporary file", "temporary files").c_str());
    }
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
// under one take of the folder's lock, and both learn what stands for the
// file from readStandingFile: the file, its backup in place of a missing or
// damaged one, or nothing. What they do then depends only on what this run
// knows of the file:
//
//   state       read (boot, reload, retry)        save (script, repair, retry, end)
//   NotRead     reads                             refused when a file or backup is there
//   Waiting     reads (lock busy: stays Waiting)  reads first, then saves (lock busy: pending)
//   Absent      reads                             saves over what stands there now, taken in
//   Clean       reads                             saves over what stands there now, taken in
//   Damaged     reads                             saves over what stands there now, taken in
//   Unreadable  reads                             refused
//
// - A read finds the file whole (Clean), missing (its backup is read in its
//   place), or damaged: then the damaged file, and a damaged backup, are
//   moved aside, the backup read in the file's place, and the file saved at
//   once (the repair). A repair writes this run's kept records, never the
//   running one; its notice is a box at the boot, shown once the lock is let
//   go, and a log line in play. A damaged file that cannot be moved aside
//   stays, is never replaced, and its backup still serves this run; a
//   damaged backup that cannot be moved aside stays too, and saves leave it.
//   When nothing readable stands for the file, the lists this run holds stay
//   and the repair saves them.
// - A read and a save's take-in merge what stands for the file into this
//   run's lists by one rule (mergeRule), record by record, from what this
//   run last knew of the file (and of its backup), what it holds and what
//   stands now. A reload makes what stands replace what the lists held when
//   it was asked. The file a save replaces becomes the backup; a damaged
//   file or backup is kept aside before anything takes its place, and the
//   new file is complete on disk before it does.
// - A save that cannot be made, for any cause, is pending: the frame tries
//   it again (paused or not; 250 ms after a busy lock with one look at the
//   lock, a few seconds after anything else), the end once more with a
//   longer wait, and what no file of the folder then holds is named in the
//   log.

SysRecord::ReadReport SysRecord::readFile(int slot)
{
    FileSlot& file = files_[slot];
    ReadReport report;
    std::string folder;
    if (!prepareRecordFolder(folder)) {
        file.reloadFrom.reset();
        file.pendingAtReload = false;
        return report;
    }
    report.path = folder + file.name;
    if (folderLock_ && folderLock_->busy()) {
        file.state = RecordFileState::Waiting;
        file.nextTry = Clock::now() + kRetryInterval;
        if (!retrying_) {
            warn(report.path + ": not read yet, another process holds the record folder's lock; "
                               "read again before it is saved");
        }
        return report;
    }
    // A reload ends with this read, whatever it finds; a save pending since
    // before it ends only once what stands replaces the lists.
    const std::optional<FileContents> reloadFrom = std::exchange(file.reloadFrom, std::nullopt);
    const b32 endsPendingSave = std::exchange(file.pendingAtReload, false) && reloadFrom;
    // Saves replace files whole, so a read without the lock still sees one
    // whole file; only saving needs the lock.
    if (!folderLocked() && !unlockedReadReported_) {
        unlockedReadReported_ = true;
        warn(folder + ": records read without the folder's lock (" + lockProblem() + "); they cannot be saved");
    }
    const FolderRead read = readFolder(slot, report.path);
    const StandingFile& standing = read.standing;
    const std::string backup = report.path + recordfile::BackupSuffix;
    if (standing.file == RecordFileRead::Unreadable) {
        setUnreadable(file, "this run could not read it");
        warn(report.path + ": cannot be read; this run will not replace it");
        return report;
    }
    // Moved aside first: until the new file is whole the backup stays, and
    // a start that finds no file reads it.
    if (standing.file == RecordFileRead::Damaged) {
        report.problem = standing.fileProblem;
        report.keptAs = keepAside(report.path, report.notMovedBecause);
    }
    if (standing.backup == RecordFileRead::Damaged) {
        report.backupProblem = standing.backupProblem;
        report.backupKeptAs = keepAside(backup, report.backupNotMovedBecause);
    }
    if (standing.backup == RecordFileRead::Unreadable) {
        setUnreadable(file, "its backup could not be read");
        warn(backup + ": cannot be read in place of " + report.path + "; this run will not save it");
        return report;
    }
    switch (standing.file) {
    case RecordFileRead::Read: file.state = RecordFileState::Clean; break;
    case RecordFileRead::Absent: file.state = RecordFileState::Absent; break;
    default:
        // A damaged file that stays is never replaced: it may hold records
        // nothing else holds.
        if (report.fileStays()) {
            setUnreadable(file, "the damaged file " + report.path + " stays in its place");
        } else {
            file.state = RecordFileState::Damaged;
        }
        break;
    }
    report.readFrom = standing.readFrom;
    if (standing.fromBackup()) {
        report.recovered = slot == kSaveSlot ? read.contents.records.size() : read.contents.ranking.size();
        // A missing file beside its backup: a save or repair was cut short
        // after the file was put aside; the backup holds the last good records.
        if (!report.damaged()) warn(report.path + ": missing; its backup " + backup + " was read in its place");
    }
    adoptRead(slot, read, reloadFrom, endsPendingSave, report);
    return report;
}

std::string SysRecord::keepAside(const std::string& path, std::string& notMovedBecause)
{
    std::string keptAs;
    if (!folderLocked()) {
        notMovedBecause = lockProblem();
    } else if (!moveFileAside(path, keptAs, &notMovedBecause)) {
        keptAs.clear();
    }
    return keptAs;
}

void SysRecord::setUnreadable(FileSlot& file, const std::string& why)
{
    file.state = RecordFileState::Unreadable;
    file.unreadableBecause = why;
}

std::string SysRecord::lockProblem() const
{
    return folderLock_ ? folderLock_->problem() : "the record folder's lock cannot be had";
}

SysRecord::Repair SysRecord::readAndRepair(int slot)
{
    const ReadReport report = readFile(slot);
    if (!report.damaged()) return Repair::None;
    // What stays in place is never saved over.
    if (report.fileStays()) {
        reportRepair(slot, report, false);
        return Repair::None;
    }
    const b32 saved = replaceFile(slot);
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
    const std::string path = pathToReplace(file);
    if (path.empty()) return false;
    const FolderRead read = readFolder(slot, path);
    const StandingFile& standing = read.standing;
    if (standing.file == RecordFileRead::Unreadable || standing.backup == RecordFileRead::Unreadable) {
        const std::string which = standing.file == RecordFileRead::Unreadable ? "it" : "its backup";
        refuseSave(file, path + ": not replaced", which + " cannot be read to take in what it holds", false);
        return false;
    }
    // Nothing may stand for the file (both gone or damaged): there is then
    // nothing to take in, and the replacement moves what is damaged aside.
    if (!standing.readFrom.empty()) takeIn(slot, read.contents, standing.fromBackup());
    setKnownBackup(slot, read.backup);
    std::string cause;
    const auto write = [&](qe::StreamBase& stream) { return writeContents(slot, stream); };
    if (!replaceFileSafely(path, file.format, write, &cause)) {
        refuseSave(file, path + ": could not be saved; the previous file is unchanged", cause, false);
        return false;
    }
    file.state = RecordFileState::Clean;
    file.savePending = false;
    markWritten(slot, path);
    return true;
}

std::string SysRecord::pathToReplace(FileSlot& file)
{
    std::string folder;
    if (!prepareRecordFolder(folder)) {
        refuseSave(file, std::string(file.name) + ": not saved", "there is no record folder", false);
        return {};
    }
    const std::string path = folder + file.name;
    if (!folderLocked()) {
        refuseSave(file, path + ": not saved", lockProblem(), folderLock_ && folderLock_->busy());
        return {};
    }
    std::string problem;
    if (!folderWritable(folder, problem)) {
        refuseSave(file, path + ": not saved", "the record folder cannot be written to: " + problem, false);
        return {};
    }
    // A file this run has not read cleanly may hold records it does not
    // know, and so may the backup of a missing one.
    const bool readHere = file.state != RecordFileState::NotRead && file.state != RecordFileState::Unreadable;
    if (!readHere && (recordPathTaken(path) || recordPathTaken(path + recordfile::BackupSuffix))) {
        const std::string why =
            file.state == RecordFileState::NotRead ? "this run did not read it" : file.unreadableBecause;
        refuseSave(file, path + ": not replaced", why, false);
        return {};
    }
    return path;
}

void SysRecord::refuseSave(FileSlot& file, const std::string& what, const std::string& cause, b32 forLock)
{
    file.savePending = true;
    file.pendingCause = cause;
    file.pendingForLock = forLock;
    // Never sooner than its cause may go: a busy lock is let go within
    // moments, a full disk or a folder made read-only slowly if at all.
    file.nextTry = Clock::now() + (forLock ? Clock::duration(kRetryInterval) : Clock::duration(kCalmRetryInterval));
    // Tries after the first were reported by it.
    if (!retrying_) warn(what + " (" + cause + "); tried again later");
}

void SysRecord::reportRepair(int slot, const ReadReport& report, b32 saved)
{
    // The folder once, then the files by name: a log line stays whole.
    const std::string folder = report.path.substr(0, report.path.size() - std::strlen(files_[slot].name));
    const auto name = [&folder](const std::string& path) { return path.substr(folder.size()); };
    const std::string file = files_[slot].name;
    const std::string backup = file + recordfile::BackupSuffix;
    const b32 allMovedAside = !report.fileStays() && !report.backupStays();
    // The game's own message first: it says the damaged file was thrown
    // out, which holds only once it is out of the way.
    std::string text = slot != kSaveSlot ? "スコアデータに不整合があります。\n読み込みを中止しました"
                       : allMovedAside   ? "セーブデータの破損を検出。破棄しました。"
                                         : "セーブデータの破損を検出。";
    text += "\nIn the record folder " + folder + ":";
    // Then where each damaged file went and what was wrong with it.
    const auto kept = [&name](const std::string& keptAs, const std::string& notMovedBecause) {
        return keptAs.empty() ? " and stays in its place: it could not be moved aside (" + notMovedBecause + ")."
                              : " and is kept as " + name(keptAs) + ".";
    };
    if (!report.problem.empty()) {
        text += "\n" + file + " is damaged (" + report.problem + ")" + kept(report.keptAs, report.notMovedBecause);
    }
    if (!report.backupProblem.empty()) {
        text += "\nIts backup " + backup + " is damaged (" + report.backupProblem + ")" +
                kept(report.backupKeptAs, report.backupNotMovedBecause);
    }
    // Then what was recovered, and whether it is on disk.
    const b32 records = slot == kSaveSlot;
    const std::string recovered =
        "\nThe backup " + backup + " was read in its place: " +
        counted(report.recovered, records ? "record" : "ranking entry", records ? "records" : "ranking entries") +
        " recovered";
    const std::string notWritten = file + " could not be written anew (" + files_[slot].pendingCause + ")";
    if (report.fileStays()) {
        text += report.readFrom.empty() ? "\nNo record was recovered." : recovered + " for this run.";
        text += " Nothing can be saved as " + file + " while the damaged file stays.";
        notify(text);
        return;
    }
    if (!report.readFrom.empty()) {
        text += saved ? recovered + " and saved."
                      : recovered + ", but " + notWritten + "; the backup stays and is read at the next start.";
    } else if (report.kept > 0) {
        // Nothing tells what the file held: what this run holds stays.
        text += "\nNo record was recovered from the folder; the " +
                counted(report.kept, records ? "record" : "ranking entry", records ? "records" : "ranking entries") +
                " this run holds " + (report.kept == 1 ? "is" : "are") + " kept" +
                (saved ? " and saved." : ", but " + notWritten + ".");
    } else {
        text += "\nNo record was recovered.";
        if (!saved) text += " " + notWritten + ".";
    }
    if (report.backupStays()) {
        text += " Saves of " + file + " go ahead and leave the damaged backup in its place.";
    }
    notify(text);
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
    // A save asked after a reload is this one's own: the reload's read does not end it.
    files_[kSaveSlot].pendingAtReload = false;
    return saveFile(kSaveSlot);
}

void SysRecord::loadRecordFile()
{
    if (mode_ == kExMode) {
        QE_FAIL("Exモードのレコード読込は未対応");
        readIntoExList();
        return;
    }
    beginReload(kSaveSlot);
    LockScope lock(*this, lockWaitMilliseconds_);
    readAndRepair(kSaveSlot);
}

void SysRecord::readIntoExList()
{
    // The file belongs to the normal records: read here, nothing is moved
    // or saved, and what this run knows of it stays as it was.
    records_[kExMode].clear();
    std::string folder;
    if (!prepareRecordFolder(folder)) return;
    const std::string path = folder + recordfile::SaveFileName;
    FileContents contents;
    const StandingFile standing = readStandingFile(path, readerFor(kSaveSlot, contents));
    if (!standing.readFrom.empty()) {
        records_[kExMode] = std::move(contents.records);
    } else if (standing.file == RecordFileRead::Damaged || standing.backup == RecordFileRead::Damaged) {
        warn(path + ": damaged, and no backup stands for it; the Ex records stay empty");
    }
}

b32 SysRecord::saveRankingFile()
{
    const int slot = rankingSlot(mode_);
    files_[slot].pendingAtReload = false;
    return saveFile(slot);
}

void SysRecord::loadRankingFile()
{
    const int slot = rankingSlot(mode_);
    beginReload(slot);
    LockScope lock(*this, lockWaitMilliseconds_);
    readAndRepair(slot);
}

void SysRecord::beginReload(int slot)
{
    FileSlot& file = files_[slot];
    file.reloadFrom = heldContents(slot);
    file.pendingAtReload = file.savePending;
}

// ---------------------------------------------------------------- retries and the end

void SysRecord::retryWaitingFiles()
{
    const auto waits = [](const FileSlot& file) {
        return file.savePending || file.state == RecordFileState::Waiting;
    };
    if (std::none_of(std::begin(files_), std::end(files_), waits)) return;
    const Clock::time_point now = Clock::now();
    const auto due = [&](const FileSlot& file) { return waits(file) && now >= file.nextTry; };
    if (std::none_of(std::begin(files_), std::end(files_), due)) return;
    // One look at the lock, no wait. The first refusal was reported; the
    // tries after it are not. Each refusal or put-off read sets its next try.
    LockScope lock(*this, 0);
    retrying_ = true;
    for (int slot = 0; slot < 3; ++slot) {
        if (due(files_[slot])) retryFile(slot, false);
    }
    retrying_ = false;
}

void SysRecord::retryFile(int slot, b32 atEnd)
{
    FileSlot& file = files_[slot];
    // The read first: a reload it ends may end the pending save with it.
    if (file.state == RecordFileState::Waiting) {
        readAndRepair(slot);
        if (file.state != RecordFileState::Waiting) {
            qe::debugPrintf("%s: read once the record folder's lock was free\n", file.name);
        }
    }
    if (file.savePending) retrySave(slot, atEnd);
}

b32 SysRecord::retrySave(int slot, b32 atEnd)
{
    FileSlot& file = files_[slot];
    const std::string causeBefore = file.pendingCause;
    const b32 forLock = file.pendingForLock;
    if (!saveFile(slot)) return false;
    const char* when = atEnd ? " at the end" : forLock ? "" : " on a later try";
    if (forLock) {
        qe::debugPrintf("%s: saved%s once the record folder's lock was free\n", file.name, atEnd ? " at the end," : "");
    } else {
        qe::debugPrintf("%s: saved%s (the first try failed: %s)\n", file.name, when, causeBefore.c_str());
    }
    return true;
}

void SysRecord::term()
{
    const b32 pending = std::any_of(std::begin(files_), std::end(files_),
                                    [](const FileSlot& file) { return file.savePending; });
    if (pending) {
        // One last try, with one wait for all of them.
        LockScope lock(*this, recordfile::kEndLockWaitMilliseconds);
        retrying_ = true;
        for (int slot = 0; slot < 3; ++slot) {
            if (files_[slot].savePending) retryFile(slot, true);
        }
        retrying_ = false;
        for (int slot = 0; slot < 3; ++slot) {
            if (files_[slot].savePending) reportNotSaved(slot);
        }
    }
    SystemBase::term();
}

void SysRecord::reportNotSaved(int slot)
{
    const FileSlot& file = files_[slot];
    // What the folder holds now: the file and its backup, as a look finds
    // them. A file that cannot be opened hides what it holds; what this run
    // last knew of it stands in.
    std::string folder;
    FolderRead read;
    if (findRecordFolder(folder)) read = readFolder(slot, folder + file.name);
    std::vector<const FileContents*> holders;
    if (!read.standing.readFrom.empty()) holders.push_back(&read.contents);
    if (read.backup) holders.push_back(&*read.backup);
    FileContents known;
    if (read.standing.file == RecordFileRead::Unreadable) {
        if (slot == kSaveSlot) {
            known.records = knownRecords_.file;
        } else {
            known.ranking = knownRanking_[file.mode].file;
        }
        holders.push_back(&known);
    }
    const Unsaved unsaved = notHeld(slot, heldContents(slot), holders);
    const std::string what = unsaved.items.empty()
                                 ? (slot == kSaveSlot ? "every mission record it holds was saved before"
                                                      : "every ranking entry it holds was saved before")
                                 : unsaved.items + (unsaved.plural ? " are not on disk" : " is not on disk");
    warn(std::string(file.name) + ": not saved before the game ended (" + file.pendingCause + "); " + what);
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

SysRecord::FolderRead SysRecord::readFolder(int slot, const std::string& path) const
{
    FolderRead read;
    read.standing = readStandingFile(path, readerFor(slot, read.contents));
    if (read.standing.fromBackup()) {
        read.backup = read.contents;
    } else if (read.standing.file == RecordFileRead::Read) {
        read.backup = readBackup(slot, path);
    } else if (read.standing.file != RecordFileRead::Unreadable && read.standing.backup == RecordFileRead::Absent) {
        read.backup = FileContents{};
    }
    return read;
}

std::optional<SysRecord::FileContents> SysRecord::readBackup(int slot, const std::string& path) const
{
    FileContents contents;
    std::string problem;
    switch (readRecordFileAt(path + recordfile::BackupSuffix, readerFor(slot, contents), problem)) {
    case RecordFileRead::Read: return contents;
    case RecordFileRead::Absent: return FileContents{};
    default: return std::nullopt;
    }
}

void SysRecord::adoptRead(int slot, const FolderRead& read, const std::optional<FileContents>& reloadFrom,
                          b32 endsPendingSave, ReadReport& report)
{
    FileSlot& file = files_[slot];
    const b32 nothingStands = read.standing.readFrom.empty();
    if (nothingStands && report.damaged()) {
        // Nothing readable tells what the file holds: the lists stay as
        // they are, and the repair saves them.
        const FileContents held = heldContents(slot);
        report.kept = slot == kSaveSlot ? held.records.size() : held.ranking.size();
        setKnownBackup(slot, read.backup);
        return;
    }
    // A file that is not there holds nothing.
    const FileContents none;
    const FileContents& standing = nothingStands ? none : read.contents;
    // What a pending save the reload ends would have put on disk.
    const b32 endsSave = endsPendingSave && file.savePending;
    const FileContents before = endsSave ? heldContents(slot) : FileContents{};
    if (reloadFrom) {
        // What the lists held when the reload was asked is what this run
        // knew: what stands replaces it, and changes made since stay on top.
        if (slot == kSaveSlot) {
            knownRecords_ = {reloadFrom->records, std::nullopt};
        } else {
            knownRanking_[file.mode] = {reloadFrom->ranking, std::nullopt};
        }
    }
    takeIn(slot, standing, read.standing.fromBackup());
    setKnownBackup(slot, read.backup);
    if (endsSave) {
        // The reload ends the pending save: what only it would have put on
        // disk goes, and is named.
        file.savePending = false;
        const FileContents after = heldContents(slot);
        std::vector<const FileContents*> holders = {&after, &standing};
        if (read.backup) holders.push_back(&*read.backup);
        const Unsaved dropped = notHeld(slot, before, holders);
        if (!dropped.items.empty()) {
            warn(std::string(file.name) + ": read again while a save of it was pending; " + dropped.items +
                 (dropped.plural ? " were never on disk and are dropped" : " was never on disk and is dropped"));
        }
    }
    if (slot == kSaveSlot && read.contents.records.size() < read.contents.recordsInFile) {
        // The later records of a repeated id are dropped: the file as it was
        // is kept beside, so none is lost.
        std::string keptAs;
        if (copyFileAside(report.readFrom, keptAs)) {
            warn(report.readFrom + ": mission ids repeat; the file as read is kept as " + keptAs);
        } else {
            warn(report.readFrom + ": mission ids repeat; the file could not be copied aside");
            files_[kSaveSlot].state = RecordFileState::Unreadable;
        }
    }
}

void SysRecord::takeIn(int slot, const FileContents& standing, b32 fromBackup)
{
    if (slot == kSaveSlot) {
        StageRecordMap& normal = records_[kNormalMode];
        normal = mergeStageRecords(knownRecords_, normal, standing.records, fromBackup);
        return;
    }
    const s32 mode = files_[slot].mode;
    const FileContents ours = heldContents(slot);
    takeInRankingChanges(mode, mergeRanking(knownRanking_[mode], ours.ranking, standing.ranking, fromBackup));
}

void SysRecord::setKnownBackup(int slot, const std::optional<FileContents>& backup)
{
    if (slot == kSaveSlot) {
        knownRecords_.backup = backup ? std::optional<StageRecordMap>(backup->records) : std::nullopt;
        return;
    }
    knownRanking_[files_[slot].mode].backup =
        backup ? std::optional<std::vector<StageRecord>>(backup->ranking) : std::nullopt;
}

b32 SysRecord::writeContents(int slot, qe::StreamBase& stream) const
{
    if (slot == kSaveSlot) return saveStageRecords(stream, records_[kNormalMode]);
    return writeRankingFile(stream, heldContents(slot).ranking);
}

void SysRecord::markWritten(int slot, const std::string& path)
{
    if (slot == kSaveSlot) {
        knownRecords_.file = records_[kNormalMode];
    } else {
        std::vector<StageRecord>& known = knownRanking_[files_[slot].mode].file;
        known = heldContents(slot).ranking;
        if (known.size() > recordfile::kRankingFileCapacity) known.resize(recordfile::kRankingFileCapacity);
    }
    setKnownBackup(slot, readBackup(slot, path));
}

SysRecord::FileContents SysRecord::heldContents(int slot) const
{
    FileContents held;
    if (slot == kSaveSlot) {
        held.records = records_[kNormalMode];
        return held;
    }
    for (const auto& entry : ranking_[files_[slot].mode]) held.ranking.push_back(entry->record);
    return held;
}

SysRecord::Unsaved SysRecord::notHeld(int slot, const FileContents& items,
                                      const std::vector<const FileContents*>& holders) const
{
    if (slot == kSaveSlot) {
        std::vector<s32> missions;
        for (const auto& [id, record] : items.records) {
            const auto holds = [&, id = id, &record = record](const FileContents* holder) {
                const auto found = holder->records.find(id);
                return found != holder->records.end() && sameRecord(found->second, record);
            };
            if (std::none_of(holders.begin(), holders.end(), holds)) missions.push_back(id);
        }
        if (missions.empty()) return {};
        const std::string ids = listed(missions, [](s32 id) { return std::to_string(id); });
        if (missions.size() == 1) return {"the record of mission " + ids, false};
        return {"the records of missions " + ids, true};
    }
    // Only the first ten entries are ever saved; each copy counts.
    std::vector<StageRecord> saved = items.ranking;
    if (saved.size() > recordfile::kRankingFileCapacity) saved.resize(recordfile::kRankingFileCapacity);
    std::vector<StageRecord> missing;
    for (const StageRecord& entry : distinctEntries({&saved})) {
        int held = 0;
        for (const FileContents* holder : holders) held = std::max(held, copiesOf(holder->ranking, entry));
        for (int extra = copiesOf(saved, entry) - held; extra > 0; --extra) missing.push_back(entry);
    }
    if (missing.empty()) return {};
    const std::string entries = listed(missing, [](const StageRecord& entry) {
        return "score " + std::to_string(entry.score) + " (mission " + std::to_string(entry.missionID) + ")";
    });
    if (missing.size() == 1) return {"the ranking entry " + entries, false};
    return {"the ranking entries " + entries, true};
}

void SysRecord::replaceRanking(s32 mode, const std::vector<StageRecord>& list)
{
    ranking_[mode].clear();
    for (const StageRecord& record : list) ranking_[mode].emplace_back(new RankingEntry(record));
}

void SysRecord::takeInRankingChanges(s32 mode, const RankingChanges& changes)
{
    RankingList& list = ranking_[mode];
    // The last copy goes: an entry a script holds stays where it can.
    for (const StageRecord& removed : changes.removed) {
        const auto found = std::find_if(list.rbegin(), list.rend(),
                                        [&](const auto& entry) { return sameRecord(entry->record, removed); });
        if (found != list.rend()) list.erase(std::next(found).base());
    }
    // Entries go in by score, as a push puts them; the last first, so that
    // entries of equal score keep the order they stand in.
    for (auto added = changes.added.rbegin(); added != changes.added.rend(); ++added) insertInto(list, *added);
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
