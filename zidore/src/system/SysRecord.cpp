// The record store of SysRecord: modes, mission records, rankings and the
// record files. The score keeping is in SysRecordScore.cpp.
#include "SysRecord.h"

#include "SquirrelBindArgs.h"
#include "SysSettings.h"
#include "qeDebug.h"
#include "qeFile.h"

#include <algorithm>
#include <cstddef>

using qe::b32;
using qe::s32;

namespace {

void warn(const std::string& message) { QE_WARNING(message.c_str()); }

// One box: the game's own message first, then where the damaged file went,
// what was wrong with it, and the backup read in its place, if any.
void reportDamagedFile(const char* message, const std::string& path, const std::string& keptAs,
                       const std::string& problem, const std::string& backup)
{
    const std::string where = keptAs.empty()
                                  ? "The damaged file " + path + " could not be moved aside and stays in place"
                                  : "The damaged file is kept as " + keptAs;
    const std::string restored = backup.empty() ? "" : "\nThe backup " + backup + " was read in its place.";
    qe::messageBox(qe::MessageKind::Error, "%s\n%s (%s).%s", message, where.c_str(), problem.c_str(),
                   restored.c_str());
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
// they nest (a damaged file found while reading is rewritten at once), and
// only the outermost takes and gives back the lock.
class SysRecord::FolderLockScope {
public:
    explicit FolderLockScope(SysRecord& owner) : owner_(owner)
    {
        std::string folder;
        if (owner_.folderLockDepth_++ == 0 && prepareRecordFolder(folder)) {
            owner_.folderLock_ = std::make_unique<RecordFolderLock>(folder);
        }
    }
    ~FolderLockScope()
    {
        if (--owner_.folderLockDepth_ == 0) owner_.folderLock_.reset();
    }
    FolderLockScope(const FolderLockScope&) = delete;
    FolderLockScope& operator=(const FolderLockScope&) = delete;

private:
    SysRecord& owner_;
};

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
    FolderLockScope lock(*this);
    if (!folderLocked()) return;
    const int removed = removeStaleTemporaries(folder);
    if (removed > 0) qe::debugPrintf("%s: %d temporary files of saves cut short removed\n", folder.c_str(), removed);
}

void SysRecord::loadRecordFiles()
{
    FolderLockScope lock(*this);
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

b32 SysRecord::replaceRecordFile(FileSlot& file, const std::function<b32(qe::StreamBase&)>& write)
{
    std::string path;
    if (!prepareRecordFolder(path)) {
        warn(std::string(file.name) + ": not saved, there is no record folder");
        return false;
    }
    path += file.name;
    if (!folderLocked()) {
        warn(path + ": not saved, another process holds the record folder's lock");
        return false;
    }
    // A file this run has not read cleanly may hold records it does not know.
    if (file.state != RecordFileState::Clean && recordPathTaken(path)) {
        const char* why = file.state == RecordFileState::NotRead ? "this run did not read it"
                                                                   : "this run could not read it";
        warn(path + ": not replaced, " + why);
        return false;
    }
    if (!replaceFileSafely(path, file.format, write)) {
        warn(path + ": could not be saved; the previous file is unchanged");
        return false;
    }
    file.state = RecordFileState::Clean;
    return true;
}

SysRecord::ReadResult SysRecord::readRecordFile(FileSlot& file, const std::function<b32(qe::StreamBase&, std::string&)>& read)
{
    ReadResult result;
    std::string folder;
    if (!prepareRecordFolder(folder)) return result;
    result.path = folder + file.name;
    if (!folderLocked()) {
        file.state = RecordFileState::Unreadable;
        warn(result.path + ": not read, another process holds the record folder's lock; this run will not replace it");
        return result;
    }
    if (!recordPathTaken(result.path)) {
        file.state = RecordFileState::Absent;
        return result;
    }
    const auto stream = qe::File::create(result.path.c_str(), qe::eStreamRead);
    if (!stream) {
        file.state = RecordFileState::Unreadable;
        warn(result.path + ": cannot be read; this run will not replace it");
        return result;
    }
    result.outcome = read(*stream, result.problem) ? ReadOutcome::Read : ReadOutcome::Damaged;
    return result;
}

std::string SysRecord::keepDamagedFile(FileSlot& file, const std::string& path)
{
    std::string keptAs;
    // A file that cannot be moved stays where it is and is never replaced.
    file.state = moveFileAside(path, keptAs) ? RecordFileState::Damaged : RecordFileState::Unreadable;
    return keptAs;
}

b32 SysRecord::saveRecordFile(b32 keepCurrent)
{
    if (mode_ == kExMode) {
        QE_FAIL("Exモードのレコード保存は未対応");
        return false;
    }
    StageRecordMap& normal = records_[kNormalMode];
    if (keepCurrent && recording_) normal[current.missionID] = current;
    FolderLockScope lock(*this);
    return replaceRecordFile(files_[0], [&](qe::StreamBase& stream) { return saveStageRecords(stream, normal); });
}

void SysRecord::loadRecordFile()
{
    if (mode_ == kExMode) QE_FAIL("Exモードのレコード読込は未対応");
    records().clear();
    FolderLockScope lock(*this);
    FileSlot& file = files_[0];
    StageRecordMap loaded;
    std::size_t recordsInFile = 0;
    const ReadResult result = readRecordFile(file, [&](qe::StreamBase& stream, std::string& problem) {
        const qe::u64 size = stream.getRemaining();
        if (!loadStageRecords(stream, loaded, &problem)) return false;
        recordsInFile = static_cast<std::size_t>((size - recordfile::fileSize(0)) / sizeof(StageRecord));
        return true;
    });
    if (result.outcome == ReadOutcome::Damaged) {
        const std::string keptAs = keepDamagedFile(file, result.path);
        records().clear();
        // The last good file, when there is one, takes the damaged one's place.
        std::string backup;
        if (!keptAs.empty()) {
            backup = readBackup(result.path, [&](qe::StreamBase& stream, std::string& problem) {
                return loadStageRecords(stream, records(), &problem);
            });
        }
        saveRecordFile(true);
        reportDamagedFile("セーブデータの破損を検出。破棄しました。", result.path, keptAs, result.problem, backup);
        return;
    }
    if (result.outcome != ReadOutcome::Read) return;
    records() = std::move(loaded);
    // The normal records now hold what the file holds; read in Ex mode, the
    // file's records went to the Ex list and a save would lose them.
    if (mode_ == kNormalMode) file.state = RecordFileState::Clean;
    if (records().size() < recordsInFile) {
        // The later records of a repeated id are dropped: the file as it was
        // is kept beside, so none is lost.
        std::string keptAs;
        if (copyFileAside(result.path, keptAs)) {
            warn(result.path + ": mission ids repeat; the file as read is kept as " + keptAs);
        } else {
            warn(result.path + ": mission ids repeat; the file could not be copied aside");
            file.state = RecordFileState::Unreadable;
        }
    }
}

b32 SysRecord::saveRankingFile()
{
    std::vector<StageRecord> list;
    for (const auto& entry : ranking()) list.push_back(entry->record);
    FolderLockScope lock(*this);
    return replaceRecordFile(rankingFile(), [&](qe::StreamBase& stream) { return writeRankingFile(stream, list); });
}

void SysRecord::loadRankingFile()
{
    ranking().clear();
    FolderLockScope lock(*this);
    FileSlot& file = rankingFile();
    std::vector<StageRecord> loaded;
    const ReadResult result = readRecordFile(file, [&](qe::StreamBase& stream, std::string& problem) {
        return readRankingFile(stream, loaded, &problem);
    });
    if (result.outcome == ReadOutcome::Damaged) {
        const std::string keptAs = keepDamagedFile(file, result.path);
        // The last good file, when there is one, takes the damaged one's place.
        std::string backup;
        if (!keptAs.empty()) {
            backup = readBackup(result.path, [&](qe::StreamBase& stream, std::string& problem) {
                loaded.clear();
                return readRankingFile(stream, loaded, &problem);
            });
            if (!backup.empty()) replaceRanking(loaded);
        }
        saveRankingFile();
        reportDamagedFile("スコアデータに不整合があります。\n読み込みを中止しました", result.path, keptAs,
                          result.problem, backup);
        return;
    }
    if (result.outcome != ReadOutcome::Read) return;
    replaceRanking(loaded);
    file.state = RecordFileState::Clean;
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
