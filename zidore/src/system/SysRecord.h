// SysRecord: the game system of records. It keeps the running record of the
// stage being played (score with the hit-count bonus, play time, level,
// skill orbs), the mission records and rankings of the normal and the Ex
// mode, and the record files that hold them between runs.
//
// A player never loses records: each file has a state for this run, and a
// save never replaces a file that this run could not read or did not read;
// a save takes in what another game process saved since this run read the
// file; a damaged file is kept beside its place before it is rewritten;
// saves replace a file only once the new one is complete on disk, and a
// file found missing beside its backup (a save cut short) is read from the
// backup. Reading needs no write access to the record folder: only saves are
// refused there. The running game never waits for another process's lock:
// what it could not read is read again before it saves, and a refused save
// is tried again later.
#pragma once

#include "RecordFile.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <squirrel.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qe { struct EngineInitParams; }

// A ranking entry in storage of its own, so that what scripts hold of it is
// a checked link: an entry that has left the list answers a script error.
class RankingEntry final : public qe::Object {
public:
    explicit RankingEntry(const StageRecord& value) : record(value) {}
    StageRecord record;
};

// What the score keeping asks of the HUD's score display.
class ScoreDisplay {
public:
    // The hit count while the hit counter shows, else 0.
    virtual qe::s32 getActiveHitCount() const = 0;
    // The score the display counts toward.
    virtual void setScoreTarget(qe::s64 score) = 0;
    // Shown and target score both set, no count-up step.
    virtual void presetScore(qe::s64 score) = 0;

protected:
    ~ScoreDisplay() = default;
};

// What the score keeping asks of the main player.
class ScorePlayer {
public:
    virtual bool isControllable() const = 0;
    // Invincible or life above 0.
    virtual bool hasLife() const = 0;
    // The main player class keeps a level value: sets it and answers true;
    // other players answer false.
    virtual bool setLevelValue(qe::s32 level) = 0;

protected:
    ~ScorePlayer() = default;
};

// A bracket of the bonus table (0..4) and its rate.
struct BonusRate {
    qe::s32 bracket = 0;
    qe::f32 rate = 1.0f;
};
// The bonus for a hit count, by the thresholds "scoreBonus2x" .. "scoreBonus5x"
// or "skillBonus2x" .. "skillBonus5x": the count of thresholds reached before
// the first one missed; rates 1.0, 1.5, 2.0, 2.5, 5.0.
BonusRate scoreBonusRate(qe::s32 hitCount);
BonusRate skillBonusRate(qe::s32 hitCount);
// The number of level borders ("levelUpBorder1", "levelUpBorder2") reached.
qe::s32 recordLevel(qe::s64 score);
// The next mission of the campaign 10, 20, .. 60 (60 stays 60); -1 for an
// id outside it.
qe::s32 nextMissionId(qe::s32 missionId);

enum class RecordFileKind { Save, Score, Extra };

// What this run knows of a record file.
enum class RecordFileState {
    NotRead,     // not read this run
    Absent,      // there was none when it was read
    Clean,       // read cleanly, or written by this run
    Damaged,     // found damaged; kept beside under another name
    Unreadable,  // there is one, but it could not be read
    Waiting,     // another process held the folder's lock: read again before any save
};

class SysRecord : public qe::system::SystemBase, public qe::Singleton<SysRecord> {
public:
    static constexpr qe::s32 kTitleCodeWithRecords = 70;
    static constexpr qe::s32 kNormalMode = 0;
    static constexpr qe::s32 kExMode = 1;
    static constexpr qe::s32 kExStartMission = 70;

    SysRecord();
    ~SysRecord() override;

    // Loads the record files when the title code is 70; always succeeds.
    qe::b32 init(const qe::EngineInitParams* params) override;
    // Play time and highest hit count while the player can act, and the
    // score display's target, while a record runs and there is a player.
    void update() override;

    // ---- the record store (the current mode's lists)

    // A change while a record runs is a failed check; the mode is set anyway.
    void setExMode(qe::s32 mode);
    qe::s32 getMode() const { return mode_; }
    // Inserts a copy before the first entry whose score is not above it;
    // answers its position.
    qe::s32 insertRanking(const StageRecord& record);
    // The entry with the latest end time (the first of equals), or null.
    StageRecord* findNewestRanking();
    // The sum of the saved records below the mission id, in id order.
    StageRecord sumRecordsBefore(qe::s32 missionId) const;
    qe::s32 getRankingCount() const { return static_cast<qe::s32>(ranking().size()); }
    // Entry i, or null outside the list.
    RankingEntry* getRankingEntry(qe::s32 index) const;
    qe::s32 getRecordCount() const { return static_cast<qe::s32>(records().size()); }
    const StageRecordMap& getRecords() const { return records(); }
    // Also forgets the current mode's losses that no record kept.
    void clearRecords();

    // "save.dat" from the normal mission records (with the running record
    // when keepCurrent is set), merged with what another process saved
    // since this run read the file (mergeStageRecords); the merged records
    // become this run's. Refused with a warning when it would replace a file
    // this run has not read cleanly, or without the folder's lock or write
    // access. True when the file was written.
    qe::b32 saveRecordFile(qe::b32 keepCurrent);
    // Empties the current mode's mission records and reads "save.dat".
    void loadRecordFile();
    // The current mode's ranking to "score.dat" or "extra.dat", after
    // taking in the entries another process put in or took out since this
    // run read the file; refused as saveRecordFile is.
    qe::b32 saveRankingFile();
    // Empties the current mode's ranking and reads its file.
    void loadRankingFile();
    RecordFileState getFileState(RecordFileKind kind) const { return files_[static_cast<int>(kind)].state; }
    // How long a read or save waits for the record folder's lock. The
    // running game waits only a moment: a busy lock leaves the file Waiting
    // or its save pending, and update tries again later.
    void setLockWait(int milliseconds) { lockWaitMilliseconds_ = milliseconds; }
    // A save refused because another process held the lock, tried again by update.
    qe::b32 isSaveWaiting(RecordFileKind kind) const { return files_[static_cast<int>(kind)].saveWaiting; }

    // ---- score keeping

    qe::b32 beginStageRecord(qe::s32 missionId);
    // Ends the running record; keep stamps its end time and stores it.
    // False when none runs.
    qe::b32 endRecord(qe::b32 keep);
    // Ends the running record without keeping it; false when none runs.
    qe::b32 stopRecord();
    qe::b32 isRecording() const { return recording_; }
    // Points times the score bonus of the shown hit count; the score
    // saturates and never goes below 0. Crossing level borders raises the level.
    void addScore(qe::s32 points);
    void addLevel(qe::s32 levels);
    void addSkillOrb();
    // Jumps to the mission after the last saved one; false when there is none.
    qe::b32 continueFromLastRecord();
    // The running record combined with every saved record before its mission.
    StageRecord runningTotal() const;
    // The current mode's deaths and falls that no kept record holds: those of
    // records ended without keeping and those counted while none ran. The
    // results add them, so a loss counts whatever is played after it.
    StageRecord unkeptLosses() const;

    // The running record; other systems add to its counters directly.
    StageRecord current;

    // The main player, held weakly (null: none). Read as a ScorePlayer.
    void setMainPlayer(qe::Object* player) { mainPlayer_.reset(player); }
    // Where the score display is found each time it is needed (null: none).
    static void setScoreDisplaySource(ScoreDisplay* (*source)());

private:
    struct ReleaseEntry {
        void operator()(RankingEntry* entry) const { entry->release(); }
    };
    using RankingList = std::vector<std::unique_ptr<RankingEntry, ReleaseEntry>>;

    struct FileSlot {
        const char* name;
        recordfile::Format format;
        RecordFileState state = RecordFileState::NotRead;
        qe::b32 saveWaiting = false;
    };
    class FolderLockScope;

    StageRecordMap& records() { return records_[mode_]; }
    const StageRecordMap& records() const { return records_[mode_]; }
    RankingList& ranking() { return ranking_[mode_]; }
    const RankingList& ranking() const { return ranking_[mode_]; }
    FileSlot& rankingFile() { return files_[mode_ == kExMode ? 2 : 1]; }
    // The current mode's ranking file as this run last read or wrote it.
    std::vector<StageRecord>& knownRanking() { return knownRanking_[mode_]; }

    enum class ReadOutcome {
        Skipped,  // nothing read: no folder, no file, or a file that cannot be opened
        Read,
        Damaged,
    };
    struct ReadResult {
        ReadOutcome outcome = ReadOutcome::Skipped;
        std::string path;
        std::string readFrom;  // the path read: the file, or its backup in place of a missing one
        std::string problem;   // why the contents count as damaged
    };

    ScorePlayer* mainPlayer() const;
    // Moves the running record's deaths and falls to the unkept losses
    // before the record is dropped.
    void setAsideLosses();
    static ScoreDisplay* scoreDisplay();
    void loadRecordFiles();
    // Removes the temporary files of saves cut short, when there is a record folder.
    void removeStaleFiles();
    using Reader = std::function<qe::b32(qe::StreamBase&, std::string&)>;
    qe::b32 folderLocked() const { return folderLock_ && folderLock_->held(); }
    qe::b32 folderLockedForSaving() const { return folderLock_ && folderLock_->exclusive(); }
    // The file's path when this run may replace it now; "" after a warning
    // that says why not.
    std::string pathToReplace(FileSlot& file);
    // Saves the file under the write lock: what it holds now (its backup,
    // when it is missing) is read with `readCurrent` and, when it reads
    // whole, taken into this run's records by `takeIn`; then `write`
    // replaces it. Refused, after a warning, when this run may not replace
    // it or something there cannot be read.
    qe::b32 saveTakingIn(FileSlot& file, const Reader& readCurrent, const std::function<void()>& takeIn,
                         const std::function<qe::b32(qe::StreamBase&)>& write);
    // Opens and reads the file; records the state of a file that is absent
    // or cannot be opened.
    ReadResult readRecordFile(FileSlot& file, const Reader& read);
    // Reads a file found damaged again under the write lock that moving it
    // aside needs: another process may have replaced it meanwhile.
    ReadResult readAgainForRepair(FileSlot& file, const Reader& read);
    // A missing file whose backup is there: a save or repair was cut short
    // after the file was put aside; the backup holds the last good records.
    void readBackupInstead(FileSlot& file, const Reader& read, ReadResult& result);
    // Reads a Waiting file now, keeping what this run added meanwhile.
    void readWaitingRecordFile();
    void readWaitingRankingFile(qe::s32 mode);
    // Waiting reads and saves, tried again now and then from update.
    void retryWaitingFiles();
    // The waiting read or save of files_[slot] tried once; true when
    // nothing of it waits any more.
    qe::b32 retryWaitingFile(int slot);
    // Runs a read or save tried again in the mode of its file.
    void retryInMode(qe::s32 mode, const std::function<void()>& work);
    // Takes in the entries another process put into or took out of the
    // current mode's ranking file.
    void takeInRankingChanges(const RankingChanges& changes);
    // Moves a damaged file aside; the name it is kept under, "" when it
    // could not be moved (it is then never replaced this run).
    std::string keepDamagedFile(FileSlot& file, const std::string& path);
    void replaceRanking(const std::vector<StageRecord>& list);

    qe::b32 recording_ = false;
    qe::s32 mode_ = kNormalMode;
    StageRecordMap records_[2];
    // Per mode; only the death and fall counts are set.
    StageRecord unkeptLosses_[2];
    RankingList ranking_[2];
    FileSlot files_[3] = {{recordfile::SaveFileName, recordfile::Format::Save},
                          {recordfile::ScoreFileName, recordfile::Format::Ranking},
                          {recordfile::ExtraFileName, recordfile::Format::Ranking}};
    // "save.dat" (normal records) and the two ranking files as this run last
    // read or wrote them: what a save compares with the file on disk.
    StageRecordMap knownRecords_;
    std::vector<StageRecord> knownRanking_[2];
    // The record folder's lock, held while a scope of this system reads or saves.
    std::unique_ptr<RecordFolderLock> folderLock_;
    qe::s32 folderLockDepth_ = 0;
    int lockWaitMilliseconds_ = recordfile::kFrameLockWaitMilliseconds;
    // Waiting files are being tried again: their refusals were reported.
    qe::b32 retrying_ = false;
    std::chrono::steady_clock::time_point nextRetry_{};
    // Reading without the lock has been reported while this lock is held.
    qe::b32 unlockedReadReported_ = false;
    qe::WeakRef<qe::Object> mainPlayer_;
};

// The script side of "GetRanking": pushes an instance of "StageRecord" that
// views entry i of the current mode's ranking (not a copy: writes through it
// change the entry), or null for an index outside the list or without the
// record system. Once the entry has left the list, using the instance is a
// script error. Answers 1 (one value pushed).
SQInteger pushRankingEntry(HSQUIRRELVM vm, qe::s32 index);
