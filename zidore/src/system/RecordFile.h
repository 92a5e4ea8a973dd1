// The record files "save.dat", "score.dat" and "extra.dat": their readers and
// writers on a stream, the record folder, and the careful ways a record file
// is replaced or put aside so that a player never loses records.
#pragma once

#include "SysStageRecord.h"
#include "qeTypes.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qe { class StreamBase; }

// Mission records by mission id, ascending.
using StageRecordMap = std::map<qe::s32, StageRecord>;

namespace recordfile {

constexpr qe::u32 kMagic = 0x4466;
constexpr qe::u32 kHeaderSize = 64;
constexpr qe::u32 kTrailerSize = 4;
constexpr qe::u32 kRankingFileCapacity = 10;
// Every byte of a file is combined with its kind's constant.
constexpr qe::u8 kSaveScramble = 0xA7;
constexpr qe::u8 kRankingScramble = 0x5C;

constexpr const char* SaveFileName = "save.dat";
constexpr const char* ScoreFileName = "score.dat";
constexpr const char* ExtraFileName = "extra.dat";
// Suffix of a damaged file kept beside its place.
constexpr const char* DamagedSuffix = ".damaged";
constexpr const char* BackupSuffix = ".bak";
// Every temporary file beside a record file has this after the record
// file's name ("save.dat.saving.x1y2z3", "save.dat.bak.saving.a1b2c3").
constexpr const char* TemporaryMark = ".saving";
// The file in the record folder whose lock every reader and saver holds.
constexpr const char* LockFileName = "records.lock";
// How long a reader or a save waits for another process's save.
constexpr int kLockWaitMilliseconds = 5000;
// The wait of a read or save made by the running game: another process's
// save takes a few milliseconds, and one that hangs must not stop the
// frames; a busy lock is tried again later instead.
constexpr int kFrameLockWaitMilliseconds = 4;
// The one last try of saves still pending when the game ends: long enough
// for another process's save to finish, short enough that an ending game
// never seems to hang.
constexpr int kEndLockWaitMilliseconds = 1500;

enum class Format { Save, Ranking };

// The size of a file of n records: header, records and trailer.
constexpr qe::u64 fileSize(qe::u64 count) { return kHeaderSize + count * sizeof(StageRecord) + kTrailerSize; }

}  // namespace recordfile

// Writers: header, the records (the map in ascending id order; the first ten
// of the ranking), trailer "end" / "fin", every byte scrambled. False when a
// write fell short (reported by the stream's exact write).
qe::b32 saveStageRecords(qe::StreamBase& stream, const StageRecordMap& map);
qe::b32 writeRankingFile(qe::StreamBase& stream, const std::vector<StageRecord>& list);

// Readers. The header must hold the magic and the file's kind word, the
// stream's remaining size must be exactly that of a file with the header's
// count (at most 65536 records), and the trailer must match; otherwise the
// answer is false, `problem` says why and the target is left as it was. A
// save file that holds a mission id twice keeps the first record of it;
// each duplicate is a failed check. Records of a ranking file are appended.
qe::b32 loadStageRecords(qe::StreamBase& stream, StageRecordMap& map, std::string* problem = nullptr);
qe::b32 readRankingFile(qe::StreamBase& stream, std::vector<StageRecord>& list, std::string* problem = nullptr);

// What this run last knew of a record file: what stood for it when this run
// last read, took in or wrote it, and what its backup held then (none when
// that is not known).
template <class Contents>
struct KnownFile {
    Contents file{};
    std::optional<Contents> backup{};
};
using KnownRecords = KnownFile<StageRecordMap>;
using KnownRanking = KnownFile<std::vector<StageRecord>>;

// The one rule of every merge of a record file, per record (a mission's
// record, or the copies of one ranking entry), from what this run last knew
// of the file, what it holds and what stands for the file now:
//   held as known,  stands as known                -> Ours (nothing changed)
//   held as known,  stands otherwise               -> Standing (changed there only)
//   held otherwise, stands as known                -> Ours (changed here only)
//   held otherwise, stands otherwise               -> Both (changed on both sides)
// A backup standing in for a missing or damaged file is older than the
// file: where it stands just as this run knew the backup, it tells nothing
// new (`standsAsKnownBackup`), and this run's stays. On both sides a
// mission keeps this run's record, unless this run cleared it (then what
// stands); a ranking entry gets the copies both sides added or took out.
enum class MergeTake { Ours, Standing, Both };
MergeTake mergeRule(bool heldAsKnown, bool standsAsKnown, bool standsAsKnownBackup);

// Missions merged by the rule. `known` then holds what this run knows
// stands for the file: what stands where it told something new, and, for a
// backup standing in, the backup as it stands.
StageRecordMap mergeStageRecords(KnownRecords& known, const StageRecordMap& ours, const StageRecordMap& standing,
                                 bool fromBackup);

// The copies a ranking merge puts into this run's list (in the order they
// stand) and takes out of it, each entry matched whole.
struct RankingChanges {
    std::vector<StageRecord> added;
    std::vector<StageRecord> removed;
};
// Ranking entries merged by the rule, each entry counted with its copies;
// `known` is advanced as mergeStageRecords advances it.
RankingChanges mergeRanking(KnownRanking& known, const std::vector<StageRecord>& ours,
                            const std::vector<StageRecord>& standing, bool fromBackup);

// The same 128 bytes.
bool sameRecord(const StageRecord& a, const StageRecord& b);
// The copies of the entry in the list (entries matched whole).
int copiesOf(const std::vector<StageRecord>& list, const StageRecord& entry);
// Every entry of the lists once, in the order first met.
std::vector<StageRecord> distinctEntries(std::initializer_list<const std::vector<StageRecord>*> lists);

// The user's application-data folder; false (path empty) when there is none.
qe::b32 getAppDataFolder(std::string& path);
// The record folder "<application data>/TolvikHouse/Zidore/" (with the
// separator), created with its parents when missing. False when there is no
// application-data folder or the folder can neither be found nor made.
qe::b32 prepareRecordFolder(std::string& path);
// The record folder (with the separator) when it is there; never made.
qe::b32 findRecordFolder(std::string& path);

// True when the file at the path reads whole as a record file of the format.
qe::b32 readsAsRecordFile(const std::string& path, recordfile::Format format, std::string* problem = nullptr);

// What a record file read from disk turned out to be.
enum class RecordFileRead {
    Absent,      // nothing has the path
    Read,        // read whole
    Damaged,     // opened, but its contents are not a record file
    Unreadable,  // something has the path, but it cannot be opened for reading
};
using RecordReader = std::function<qe::b32(qe::StreamBase&, std::string&)>;
// Opens the file at the path and hands it to `read`, whose false means
// damaged contents (the reason in `problem`).
RecordFileRead readRecordFileAt(const std::string& path, const RecordReader& read, std::string& problem);

// What stands for a record file now: the file when it reads whole; its
// backup in place of a missing or damaged one (a save or repair cut short
// after the file was put aside, or the file damaged since); or nothing. A
// file that cannot be opened hides what it holds: nothing stands for it,
// and its backup is not read. Every path that reads a record file (the
// boot, a reload, a read the lock put off, a save's take-in, a repair)
// asks this, so that none reads less than another.
struct StandingFile {
    RecordFileRead file = RecordFileRead::Absent;    // what the file itself turned out to be
    RecordFileRead backup = RecordFileRead::Absent;  // what its backup was, when the file did not serve
    std::string fileProblem;                         // why the file counts as damaged
    std::string backupProblem;                       // why the backup does
    std::string readFrom;                            // the file, its backup, or "" for nothing
    qe::b32 fromBackup() const { return backup == RecordFileRead::Read; }
};
// `read` gets the file and, when it does not serve, the backup; what it
// keeps is that of the path in `readFrom`.
StandingFile readStandingFile(const std::string& path, const RecordReader& read);

// True when files can be made in the folder; else false, and `problem` says
// why ("Permission denied", "Read-only file system").
qe::b32 folderWritable(const std::string& folder, std::string& problem);

// Replaces the file only once its new contents are complete on disk (through
// qe::writeFileSafely). The file it replaces is kept as "<path>.bak" when it
// reads whole as a file of the format; a damaged one is moved aside instead
// and never takes the place of the backup, and a damaged backup is moved
// aside before the copy takes its place. On any failure the old file stays
// as it was and the temporary file is removed. False on failure, with why
// in `cause`, as a player reads it, from the call that failed.
qe::b32 replaceFileSafely(const std::string& path, recordfile::Format format,
                          const std::function<qe::b32(qe::StreamBase&)>& write, std::string* cause = nullptr);

// Why a save could not be made, as a player reads it: "no space left on the
// device" for ENOSPC; the system's text for what has no wording of ours.
std::string saveFailureCause(int error);

// The steps of replacing a record file or putting a damaged one aside, in
// order. A hook set for them runs at each (tests cut a save short there).
enum class FileStep {
    MovingAside,  // a damaged file is about to be renamed aside
    MovedAside,   // it was
    Written,      // the new contents are in the temporary file, not yet in place
    Replaced,     // the temporary file took the file's place
};
using FileStepHook = void (*)(FileStep step);
void setFileStepHook(FileStepHook hook);

// The advisory lock of the record folder (flock on its LockFileName): a
// save holds it exclusively, readers share it, so no process reads or saves
// while another saves. Held from construction (after waiting up to
// `waitMilliseconds` for another holder) to destruction. Waiters queue at
// the folder itself, one at a time, so a process that saves again and again
// cannot keep the lock from another for good. The lock file is made when
// missing and never followed through a link; in a folder this process may
// not write to, an existing lock file still serves readers.
class RecordFolderLock {
public:
    // Called at every take of the lock with the wait it allows (tests count
    // how often a call of the game waits, and how long it may).
    using TakeHook = void (*)(int waitMilliseconds);
    static void setTakeHook(TakeHook hook);

    enum class Kind { Shared, Exclusive };

    explicit RecordFolderLock(const std::string& folder, int waitMilliseconds = recordfile::kLockWaitMilliseconds,
                              Kind kind = Kind::Exclusive);
    ~RecordFolderLock();
    RecordFolderLock(const RecordFolderLock&) = delete;
    RecordFolderLock& operator=(const RecordFolderLock&) = delete;

    // Takes the lock of the kind. A shared lock held is let go first and
    // the exclusive one queued for (so two readers that both want to save
    // never wait for each other): another saver may come in between. False,
    // and nothing held, when it cannot be had.
    qe::b32 take(Kind kind, int waitMilliseconds = recordfile::kLockWaitMilliseconds);
    qe::b32 held() const { return held_; }
    qe::b32 exclusive() const { return held_ && kind_ == Kind::Exclusive; }
    // Another process held the lock for the whole wait.
    qe::b32 busy() const { return busy_; }
    // Why the lock is not held, naming the cause ("<folder>/records.lock is
    // a symbolic link", "<folder>/records.lock: Permission denied").
    const std::string& problem() const { return problem_; }

private:
    std::string folder_;
    int handle_ = -1;
    qe::b32 held_ = false;
    qe::b32 busy_ = false;
    Kind kind_ = Kind::Shared;
    std::string problem_;
};

// Removes what a save cut short (a killed process) left in the folder: the
// temporary files beside the record files. Call with the folder's lock held,
// when no save of this process runs. The number removed.
int removeStaleTemporaries(const std::string& folder);

// True when something (a file, a folder, a link) has the path.
qe::b32 recordPathTaken(const std::string& path);

// Moves (or copies) the file to the first free name "<path>.damaged",
// "<path>.damaged.1", ... beside it; the name used goes to `keptAs`. False
// when it could not be done (the file is then where it was; why in `problem`).
qe::b32 moveFileAside(const std::string& path, std::string& keptAs, std::string* problem = nullptr);
qe::b32 copyFileAside(const std::string& path, std::string& keptAs);
