// SysRecord: the game system of records. It keeps the running record of the
// stage being played (score with the hit-count bonus, play time, level,
// skill orbs), the mission records and rankings of the normal and the Ex
// mode, and the record files that hold them between runs.
//
// A player never loses records. Every path that touches a record file (the
// boot, a script's save or reload, the retries of later frames, the end)
// goes through one read and one save, whose work depends only on what this
// run knows of the file (RecordFileState); the table beside them in
// SysRecord.cpp shows that no path writes less than there was. Reading
// needs no write access to the record folder: only saves are refused there.
// The running game never waits for another process's lock longer than a
// moment, once per call.
#pragma once

#include "RecordFile.h"
#include "qeObject.h"
#include "qeSingleton.h"

#include <squirrel.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
    // A damaged file's notice is shown once the folder's lock is let go.
    qe::b32 init(const qe::EngineInitParams* params) override;
    // The saves still pending get one last try with a longer wait; what is
    // then still not saved is named in the log.
    void term() override;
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
    // when keepCurrent is set), merged with what stands for the file on disk
    // (another process's save, or the backup of a missing or damaged file);
    // the merged records become this run's. Refused with a warning when it
    // would replace a file this run has not read cleanly, without the
    // folder's lock or write access, or when the write fails; a refused save
    // stays pending. True when the file was written.
    qe::b32 saveRecordFile(qe::b32 keepCurrent);
    // Makes the current mode's mission records what "save.dat" holds: what
    // stands for it replaces what this run held when it was asked (changes
    // made after that stay on top when the read is put off). When nothing
    // readable stands for the file, the records held stay and the repair
    // saves them. A save still pending ends: what only it would have put on
    // disk is named and dropped.
    void loadRecordFile();
    // The current mode's ranking to "score.dat" or "extra.dat", after
    // taking in the entries another process put in or took out since this
    // run read the file; refused as saveRecordFile is.
    qe::b32 saveRankingFile();
    // Makes the current mode's ranking what its file holds, as
    // loadRecordFile does the records.
    void loadRankingFile();
    RecordFileState getFileState(RecordFileKind kind) const { return files_[static_cast<int>(kind)].state; }
    // How long a read or save waits for the record folder's lock, once per
    // call. The running game waits only a moment: a busy lock leaves the
    // file Waiting or its save pending, and the retries try again later.
    void setLockWait(int milliseconds) { lockWaitMilliseconds_ = milliseconds; }
    // A save that could not be made, tried again later.
    qe::b32 isSaveWaiting(RecordFileKind kind) const { return files_[static_cast<int>(kind)].savePending; }
    // When a Waiting read or a pending save of the file is tried next.
    std::chrono::steady_clock::time_point nextRetry(RecordFileKind kind) const
    {
        return files_[static_cast<int>(kind)].nextTry;
    }
    // Waiting reads and pending saves, tried again with one look at the
    // lock: 250 ms after a busy lock, a few seconds after any other refusal
    // (also before the first retry); run by the frame, also while paused.
    void retryWaitingFiles();

    // ---- score keeping

    qe::b32 beginStageRecord(qe::s32 missionId);
    // Ends the running record; keep stamps its end time and stores it,
    // carrying the losses no record kept so far (so they are saved with it
    // and counted once). False when none runs.
    qe::b32 endRecord(qe::b32 keep);
    // Ends the running record without keeping it; false when none runs.
    qe::b32 stopRecord();
    // Drops the running record with its losses: a jump from the tools is
    // not play. False when none runs.
    qe::b32 discardRecord();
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

    // What a read took from a file: records or ranking entries.
    struct FileContents {
        StageRecordMap records;
        std::size_t recordsInFile = 0;  // with the repeats of an id
        std::vector<StageRecord> ranking;
    };
    // One record file and what this run knows of it.
    struct FileSlot {
        const char* name;
        recordfile::Format format;
        qe::s32 mode;  // whose lists the file holds
        RecordFileState state = RecordFileState::NotRead;
        std::string unreadableBecause{};  // why this run may not replace it, when Unreadable
        // A save that could not be made: tried again later, and at the end.
        qe::b32 savePending = false;
        std::string pendingCause{};        // why its last try failed
        qe::b32 pendingForLock = false;    // another process held the lock: tried again soon
        std::chrono::steady_clock::time_point nextTry{};  // of a pending save or a Waiting read
        // A reload waits for its read: what the lists held when it was asked,
        // which what stands for the file replaces; and whether a save was
        // pending then and none asked since (the read ends it, and names
        // what that loses).
        std::optional<FileContents> reloadFrom{};
        qe::b32 pendingAtReload = false;
    };
    static constexpr int kSaveSlot = 0;
    // A look at the folder for one file: what stands for it, its contents,
    // and what the backup holds when that can be told (empty when there is
    // none).
    struct FolderRead {
        StandingFile standing;
        FileContents contents;
        std::optional<FileContents> backup;
    };
    // What a read found, for the notice of a repair.
    struct ReadReport {
        std::string path;
        std::string readFrom;  // the file, or its backup in place of a missing or damaged one; "" when nothing was read
        std::string problem;   // why the file counted as damaged; "" when it did not
        std::string keptAs;    // where the damaged file went; "" when it stays
        std::string notMovedBecause;
        std::string backupProblem;  // why the backup read in its place counted as damaged
        std::string backupKeptAs;
        std::string backupNotMovedBecause;
        std::size_t recovered = 0;  // entries read from the backup
        std::size_t kept = 0;       // entries this run held and kept when nothing readable stood
        qe::b32 damaged() const { return !problem.empty() || !backupProblem.empty(); }
        qe::b32 fileStays() const { return !problem.empty() && keptAs.empty(); }
        qe::b32 backupStays() const { return !backupProblem.empty() && backupKeptAs.empty(); }
    };
    // What this run holds that no file of the folder holds: "the record of
    // mission 10", "the ranking entries score 300 (mission 20), ..."; empty
    // when nothing.
    struct Unsaved {
        std::string items;
        qe::b32 plural = false;
    };
    class LockScope;
    using Reader = RecordReader;

    StageRecordMap& records() { return records_[mode_]; }
    const StageRecordMap& records() const { return records_[mode_]; }
    RankingList& ranking() { return ranking_[mode_]; }
    const RankingList& ranking() const { return ranking_[mode_]; }
    static int rankingSlot(qe::s32 mode) { return mode == kExMode ? 2 : 1; }
    static qe::s32 insertInto(RankingList& list, const StageRecord& record);

    ScorePlayer* mainPlayer() const;
    // Moves the running record's deaths and falls to the unkept losses
    // before the record is dropped.
    void setAsideLosses();
    static ScoreDisplay* scoreDisplay();
    void loadRecordFiles();
    // Removes the temporary files of saves cut short, when there is a record folder.
    void removeStaleFiles();
    qe::b32 folderLocked() const { return folderLock_ && folderLock_->held(); }

    // ---- the life of a record file (the table in SysRecord.cpp)

    // Reads what stands for the file into this run's lists; a damaged file
    // or backup is moved aside. Call under a LockScope.
    ReadReport readFile(int slot);
    // Moves a damaged file aside under the lock; the name it went to, or ""
    // with the reason it stays in `notMovedBecause`.
    std::string keepAside(const std::string& path, std::string& notMovedBecause);
    void setUnreadable(FileSlot& file, const std::string& why);
    std::string lockProblem() const;
    // readFile, and the save that completes the repair of a damaged file
    // (never with the running record). Call under a LockScope.
    enum class Repair { None, Saved, Refused };
    Repair readAndRepair(int slot);
    // Saves the file under one take of the lock, reading it first when the
    // lock kept it from this run so far.
    qe::b32 saveFile(int slot);
    // The save itself: what stands on disk taken in, then the file replaced.
    qe::b32 replaceFile(int slot);
    // The file's path when this run may replace it now; "" once the save
    // was refused.
    std::string pathToReplace(FileSlot& file);
    // The save stays pending with its cause, tried again after the pace its
    // cause sets; the first refusal warns with `what` and the cause.
    void refuseSave(FileSlot& file, const std::string& what, const std::string& cause, qe::b32 forLock);
    // A retry of the frame or the end: a put-off read first, then a
    // pending save.
    void retryFile(int slot, qe::b32 atEnd);
    // A pending save tried again; its success is logged with what held it up.
    qe::b32 retrySave(int slot, qe::b32 atEnd);
    // A reload: the next read makes the lists what stands for the file.
    void beginReload(int slot);
    // The end's line for a save still pending.
    void reportNotSaved(int slot);
    // The notice of a repair: a box at the boot, once the lock is let go; a
    // log line in play, where nothing may wait.
    void reportRepair(int slot, const ReadReport& report, qe::b32 saved);
    void notify(const std::string& text);
    // Reads "save.dat" (or its backup) into the Ex list; nothing is moved or saved.
    void readIntoExList();

    // ---- a file's contents: read, taken in and written, per kind

    Reader readerFor(int slot, FileContents& contents) const;
    // What stands for the file at the path, and what its backup holds.
    FolderRead readFolder(int slot, const std::string& path) const;
    // What the backup of the file at the path holds: empty when there is
    // none, nothing when it cannot be read whole.
    std::optional<FileContents> readBackup(int slot, const std::string& path) const;
    // A read's contents into this run's lists, merged; for a reload
    // (`reloadFrom`: the lists when it was asked) what stands replaces
    // those, and ends the save pending since before it when asked to.
    // Nothing readable leaves the lists as they are.
    void adoptRead(int slot, const FolderRead& read, const std::optional<FileContents>& reloadFrom,
                   qe::b32 endsPendingSave, ReadReport& report);
    // What stands for the file merged into this run's lists by the one rule
    // (mergeRule); what this run knows of the file is advanced with it.
    void takeIn(int slot, const FileContents& standing, qe::b32 fromBackup);
    // What this run knows of the backup, from a look at it.
    void setKnownBackup(int slot, const std::optional<FileContents>& backup);
    qe::b32 writeContents(int slot, qe::StreamBase& stream) const;
    // After a save: the file holds what was written, its backup what a look
    // at it finds.
    void markWritten(int slot, const std::string& path);
    // This run's lists of the file, as a read gives them (the ranking whole).
    FileContents heldContents(int slot) const;
    // What of `items` none of the holders holds (a ranking entry counted
    // with its copies; only the first ten entries of a ranking are saved).
    Unsaved notHeld(int slot, const FileContents& items, const std::vector<const FileContents*>& holders) const;
    void replaceRanking(qe::s32 mode, const std::vector<StageRecord>& list);
    void takeInRankingChanges(qe::s32 mode, const RankingChanges& changes);

    qe::b32 recording_ = false;
    qe::s32 mode_ = kNormalMode;
    StageRecordMap records_[2];
    // Per mode; only the death and fall counts are set.
    StageRecord unkeptLosses_[2];
    RankingList ranking_[2];
    FileSlot files_[3] = {{recordfile::SaveFileName, recordfile::Format::Save, kNormalMode},
                          {recordfile::ScoreFileName, recordfile::Format::Ranking, kNormalMode},
                          {recordfile::ExtraFileName, recordfile::Format::Ranking, kExMode}};
    // "save.dat" (normal records) and the two ranking files as this run last
    // knew them: the base of every merge with what stands on disk.
    KnownRecords knownRecords_;
    KnownRanking knownRanking_[2];
    // The record folder's lock, held while a scope of this system reads or saves.
    std::unique_ptr<RecordFolderLock> folderLock_;
    qe::s32 lockDepth_ = 0;
    int lockWaitMilliseconds_ = recordfile::kFrameLockWaitMilliseconds;
    // Retries and the end's last try: their refusals were reported before.
    qe::b32 retrying_ = false;
    // Reading without the lock has been reported while this lock is held.
    qe::b32 unlockedReadReported_ = false;
    // The boot runs: notices wait for the lock to be let go.
    qe::b32 booting_ = false;
    std::vector<std::string> bootNotices_;
    qe::WeakRef<qe::Object> mainPlayer_;
};

// The script side of "GetRanking": pushes an instance of "StageRecord" that
// views entry i of the current mode's ranking (not a copy: writes through it
// change the entry), or null for an index outside the list or without the
// record system. Once the entry has left the list, using the instance is a
// script error. Answers 1 (one value pushed).
SQInteger pushRankingEntry(HSQUIRRELVM vm, qe::s32 index);
