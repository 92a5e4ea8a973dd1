// The record files on disk: their format, damaged files kept beside, files a
// run may not replace, safe saves, and records found again after a restart.
#include "RecordFile.h"
#include "SysRecord.h"
#include "missionFuncsRecord.h"
#include "recordMissionDouble.h"
#include "recordSaverProcess.h"
#include "savedRecords.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeStream.h"
#include "winDebug.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

StageRecord makeRecord(qe::s32 missionId, qe::s64 score)
{
    StageRecord record;
    record.missionID = missionId;
    record.score = score;
    record.playTime = 1000000000LL * missionId;
    record.difficulty = 1;
    record.killCount = missionId / 10;
    record.setName(0, 0x30C9);  // a code point beyond ASCII
    record.setNameCount(1);
    record.endTime = 1700000000 + missionId;
    return record;
}

// A record file as the format describes it, built here byte by byte:
// header (magic, 0, count, kind, 0, zeros), records, trailer, all scrambled.
Bytes fileBytes(bool ranking, const std::vector<StageRecord>& records, const char* trailer,
                qe::u32 count = 0xFFFFFFFEu)
{
    Bytes bytes(64, 0);
    const qe::u32 words[5] = {0x4466, 0, count == 0xFFFFFFFEu ? qe::u32(records.size()) : count, ranking ? 1u : 0u, 0};
    std::memcpy(bytes.data(), words, sizeof(words));
    for (const StageRecord& record : records) {
        const auto* data = reinterpret_cast<const unsigned char*>(&record);
        bytes.insert(bytes.end(), data, data + sizeof(StageRecord));
    }
    bytes.insert(bytes.end(), trailer, trailer + 4);
    const qe::u8 constant = ranking ? recordfile::kRankingScramble : recordfile::kSaveScramble;
    for (unsigned char& byte : bytes) byte ^= constant;
    return bytes;
}

Bytes saveFile(const std::vector<StageRecord>& records) { return fileBytes(false, records, "end"); }
Bytes rankingFile(const std::vector<StageRecord>& records) { return fileBytes(true, records, "fin"); }

// The file with the header word at `offset` set to `value`, scrambled as the
// rest of it.
Bytes withHeaderWord(Bytes bytes, std::size_t offset, qe::u32 value, bool ranking)
{
    const qe::u8 constant = ranking ? recordfile::kRankingScramble : recordfile::kSaveScramble;
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = qe::u8(value >> (8 * i)) ^ constant;
    return bytes;
}

// The process's file-size limit set to `bytes` while it lives (or until
// lifted): every write past it fails, as on a full disk (0: every write).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &original_);
        rlimit limited = original_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void lift() { setrlimit(RLIMIT_FSIZE, &original_); }

private:
    rlimit original_{};
};

class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::temp_directory_path() / ("zidore_records_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        folder_ = home_ / "TolvikHouse" / "Zidore";
        recorddouble::reset();
        auto& values = recorddouble::state().gameValues;
        for (const char* prefix : {"scoreBonus", "skillBonus"}) {
            for (int i = 2; i <= 5; ++i) values[prefix + std::to_string(i) + "x"] = 10.0f * float(i - 1);
        }
        values["levelUpBorder1"] = 100000.0f;
        values["levelUpBorder2"] = 200000.0f;
        setTitleCode(SysRecord::kTitleCodeWithRecords);
        capture_ = std::make_unique<qe::diag::Capture>();
    }
    void TearDown() override
    {
        stop();
        capture_.reset();
        unsetenv("XDG_DATA_HOME");
        setTitleCode(SysRecord::kTitleCodeWithRecords);
        std::error_code error;
        for (const char* name : {"save.dat", "score.dat"})
            fs::permissions(folder_ / name, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(home_, error);
    }

    // A start of the record system as the game's boot makes it from its row
    // of the system table: created, then initialised through the system
    // interface; a stop ends and deletes it as the shutdown does.
    SysRecord& start()
    {
        stop();
        row_.create();
        qe::system::SystemBase* system = row_.instance();
        const qe::EngineInitParams params = qe::defaultEngineInitParams();
        EXPECT_TRUE(system->init(&params));
        records_ = SysRecord::getInstance();
        return *records_;
    }
    void stop()
    {
        if (qe::system::SystemBase* system = row_.instance()) {
            system->term();
            row_.destroy();
        }
        records_ = nullptr;
    }

    // The frame's retries, as the game runs them, until `done`; the limit is
    // far past any pace, only so that a fault ends the run.
    static void retryUntil(SysRecord& records, const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            records.retryWaitingFiles();
            usleep(10000);
        }
        EXPECT_TRUE(done()) << "not done after a minute of retries";
    }
    static std::function<bool()> readNow(SysRecord& records, RecordFileKind kind)
    {
        return [&records, kind] { return records.getFileState(kind) != RecordFileState::Waiting; };
    }

    fs::path path(const char* name) const { return folder_ / name; }
    void write(const char* name, const Bytes& bytes) const
    {
        fs::create_directories(folder_);
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Bytes read(const char* name) const { return read(path(name)); }
    // Files of the record folder other than the three record files.
    std::vector<std::string> otherFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name != "save.dat" && name != "score.dat" && name != "extra.dat" && name != recordfile::LockFileName) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // What stands at the two record paths: a link's target, "folder", or ""
    // for a file.
    std::vector<std::string> whatIsThere() const
    {
        std::vector<std::string> found;
        for (const char* name : {"save.dat", "score.dat"}) {
            const fs::path file = path(name);
            found.push_back(fs::is_symlink(file)     ? fs::read_symlink(file).string()
                            : fs::is_directory(file) ? "folder"
                                                     : "");
        }
        return found;
    }

    fs::path home_;
    fs::path folder_;
    SysRecord* records_ = nullptr;
    std::unique_ptr<qe::diag::Capture> capture_;
    const GameSystemEntry row_ = [] {
        GameSystemEntry entry{"SysRecord", [] { return static_cast<qe::system::SystemBase*>(SysRecord::getInstance()); }};
        entry.create = [] { new SysRecord(); };
        entry.destroy = [] { delete SysRecord::getInstance(); };
        entry.update = 7;
        entry.render = 6;
        return entry;
    }();
};

TEST_F(RecordFiles, FilesOnDiskFollowTheFormat)
{
    const StageRecord r10 = makeRecord(10, 1500), r20 = makeRecord(20, 2500), r30 = makeRecord(30, 99);
    std::vector<StageRecord> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(makeRecord(100 + i, 1000 - i));
    struct Case {
        const char* name;
        std::vector<StageRecord> missions;
        std::vector<StageRecord> normalRanking;
        std::vector<StageRecord> exRanking;
        Bytes save, score, extra;
    };
    const std::vector<StageRecord> firstTen(twelve.begin(), twelve.begin() + 10);
    const Case cases[] = {
        {"empty", {}, {}, {}, saveFile({}), rankingFile({}), rankingFile({})},
        {"three records", {r30, r10, r20}, {r20}, {r10}, saveFile({r10, r20, r30}), rankingFile({r20}),
         rankingFile({r10})},
        {"ranking of twelve", {}, twelve, {}, saveFile({}), rankingFile(firstTen), rankingFile({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        SysRecord& records = start();
        // Each record stored as the running record of a save.
        for (const StageRecord& record : c.missions) {
            records.beginStageRecord(record.missionID);
            records.current = record;
            ASSERT_TRUE(records.saveRecordFile(true));
            records.stopRecord();
        }
        for (const StageRecord& record : c.normalRanking) records.insertRanking(record);
        records.setExMode(SysRecord::kExMode);
        for (const StageRecord& record : c.exRanking) records.insertRanking(record);
        ASSERT_TRUE(records.saveRankingFile());
        records.setExMode(SysRecord::kNormalMode);
        ASSERT_TRUE(records.saveRecordFile(false));
        ASSERT_TRUE(records.saveRankingFile());

        EXPECT_EQ(read("save.dat"), c.save);
        EXPECT_EQ(read("score.dat"), c.score);
        EXPECT_EQ(read("extra.dat"), c.extra);
        EXPECT_EQ(read("save.dat").size(), 64 + 128 * std::min<std::size_t>(c.missions.size(), 10) + 4);
        // Scrambled: the plain magic and trailer never appear on disk.
        const Bytes onDisk = read("save.dat");
        EXPECT_NE(onDisk[0], 0x66);
        EXPECT_EQ(std::search(onDisk.begin(), onDisk.end(), "end", "end" + 3), onDisk.end());
    }
    EXPECT_TRUE(capture_->failedChecks().empty());
    EXPECT_TRUE(capture_->boxes().empty());
}

// Readers take every record a well-formed file holds, even more than a writer
// puts in a ranking file.
TEST_F(RecordFiles, RankingFileOfTwelveIsReadWhole)
{
    std::vector<StageRecord> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(makeRecord(100 + i, 1000 - i));
    write("score.dat", rankingFile(twelve));
    SysRecord& records = start();
    ASSERT_EQ(records.getRankingCount(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(records.getRankingEntry(i)->record.missionID, 100 + i);
    EXPECT_EQ(records.getFileState(RecordFileKind::Score), RecordFileState::Clean);
}

TEST_F(RecordFiles, DamagedFilesAreKeptBesideAndReportedOnce)
{
    const StageRecord r10 = makeRecord(10, 100), r20 = makeRecord(20, 200);
    const Bytes good = saveFile({r10, r20});
    Bytes cut(good.begin(), good.end() - 70);
    Bytes longer = good;
    longer.push_back(0);
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
    };
    const Case cases[] = {
        {"save file with the ranking trailer", "save.dat", fileBytes(false, {r10}, "fin")},
        {"ranking file with the save trailer", "score.dat", fileBytes(true, {r10}, "end")},
        {"cut inside a record", "save.dat", cut},
        {"count 0xFFFFFFFF", "save.dat", fileBytes(false, {r10, r20}, "end", 0xFFFFFFFFu)},
        {"count 0xFFFFFFFF in a ranking", "extra.dat", fileBytes(true, {r10}, "fin", 0xFFFFFFFFu)},
        {"one byte too many", "save.dat", longer},
        {"shorter than a header", "score.dat", Bytes(good.begin(), good.begin() + 20)},
        {"empty file", "save.dat", {}},
        {"magic changed", "save.dat", withHeaderWord(good, 0, 0x4467, false)},
        {"magic changed in a ranking", "extra.dat", withHeaderWord(rankingFile({r10}), 0, 0x6644, true)},
        {"kind word of a ranking in a save file", "save.dat", withHeaderWord(good, 12, 1, false)},
        {"kind word of a save file in a ranking", "score.dat", withHeaderWord(rankingFile({r10}), 12, 0, true)},
    };
    // A box waits for a person: the record folder's lock is let go first,
    // so that another game's saves never wait on it.
    std::vector<std::string> boxesUnderTheLock;
    const int listener = win::addMessageBoxListener([&](const win::MessageBoxRecord& box) {
        if (!RecordFolderLock(folder_.string(), 0).held()) boxesUnderTheLock.push_back(box.text);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        write(c.file, c.bytes);
        capture_->clear();
        SysRecord& records = start();

        // Kept beside, byte for byte, and named in the one report.
        ASSERT_EQ(otherFiles(), std::vector<std::string>{std::string(c.file) + ".damaged"});
        EXPECT_EQ(read(path(c.file).string().append(".damaged")), c.bytes);
        ASSERT_EQ(capture_->boxes().size(), 1u);
        EXPECT_NE(capture_->boxes()[0].text.find("kept as " + std::string(c.file) + ".damaged."), std::string::npos);
        EXPECT_TRUE(capture_->failedChecks().empty());
        // The lists are empty and the file is written anew, empty.
        EXPECT_EQ(records.getRecordCount(), 0);
        EXPECT_EQ(records.getRankingCount(), 0);
        const bool ranking = std::string(c.file) != "save.dat";
        EXPECT_EQ(read(c.file), ranking ? rankingFile({}) : saveFile({}));

        // A second damaged file finds the next free name.
        write(c.file, c.bytes);
        start();
        EXPECT_EQ(read(path(c.file).string().append(".damaged.1")), c.bytes);
    }
    win::removeMessageBoxListener(listener);
    EXPECT_EQ(boxesUnderTheLock, std::vector<std::string>{});
}

TEST_F(RecordFiles, RepeatedMissionIdKeepsTheFirstAndTheFileBeside)
{
    StageRecord second = makeRecord(20, 777);
    const Bytes bytes = saveFile({makeRecord(10, 1), makeRecord(20, 200), second, makeRecord(30, 3)});
    write("save.dat", bytes);
    SysRecord& records = start();
    ASSERT_EQ(records.getRecordCount(), 3);
    EXPECT_EQ(records.getRecords().at(20).score, 200);
    const auto checks = capture_->failedChecks();
    EXPECT_EQ(std::count(checks.begin(), checks.end(), "ステージレコードに重複がある"), 1);
    EXPECT_EQ(checks.size(), 1u);
    ASSERT_EQ(otherFiles(), std::vector<std::string>{"save.dat.damaged"});
    EXPECT_EQ(read("save.dat.damaged"), bytes);
    EXPECT_EQ(read("save.dat"), bytes);  // nothing rewritten
    ASSERT_EQ(capture_->boxes().size(), 1u);  // the failed check's own
    EXPECT_EQ(capture_->boxes()[0].text, "ステージレコードに重複がある");
}

// A save never replaces a file this run did not read or could not read.
TEST_F(RecordFiles, FilesNotReadCleanlyAreNeverReplaced)
{
    const Bytes save = saveFile({makeRecord(10, 5)});
    const Bytes score = rankingFile({makeRecord(10, 5)});
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& folder);
        qe::s32 titleCode;
    };
    std::vector<Case> cases = {
        {"title code 3", [](const fs::path&) {}, 3},
        // A file that is there but cannot be opened.
        {"dangling links", [](const fs::path& folder) {
             for (const char* name : {"save.dat", "score.dat"}) {
                 fs::remove(folder / name);
                 fs::create_symlink(folder / "elsewhere", folder / name);
             }
         }, SysRecord::kTitleCodeWithRecords},
        {"folders in the way", [](const fs::path& folder) {
             for (const char* name : {"save.dat", "score.dat"}) {
                 fs::remove(folder / name);
                 fs::create_directory(folder / name);
             }
         }, SysRecord::kTitleCodeWithRecords},
    };
    if (geteuid() != 0) {
        cases.push_back({"no read permission", [](const fs::path& folder) {
                             for (const char* name : {"save.dat", "score.dat"})
                                 fs::permissions(folder / name, fs::perms::none);
                         }, SysRecord::kTitleCodeWithRecords});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        write("save.dat", save);
        write("score.dat", score);
        c.prepare(folder_);
        const auto before = whatIsThere();
        setTitleCode(c.titleCode);
        stop();
        capture_->clear();
        SysRecord& records = start();
        records.beginStageRecord(40);
        records.insertRanking(makeRecord(40, 1));
        EXPECT_FALSE(records.saveRecordFile(true));
        EXPECT_FALSE(records.saveRankingFile());

        EXPECT_EQ(capture_->warnings().size(), c.titleCode == 3 ? 2u : 4u);  // reads and saves
        for (const std::string& warning : capture_->warnings()) EXPECT_NE(warning.find(folder_.string()), std::string::npos);
        const auto after = whatIsThere();
        EXPECT_EQ(before, after);
        if (before[0].empty()) {
            fs::permissions(path("save.dat"), fs::perms::owner_read, fs::perm_options::add);
            fs::permissions(path("score.dat"), fs::perms::owner_read, fs::perm_options::add);
            EXPECT_EQ(read("save.dat"), save);
            EXPECT_EQ(read("score.dat"), score);
        }
        EXPECT_TRUE(otherFiles().empty());
        // Once the run has read the file, saving works again.
        if (c.titleCode == 3) {
            records.loadRecordFile();
            EXPECT_EQ(records.getRecordCount(), 1);
            EXPECT_TRUE(records.saveRecordFile(true));
            setTitleCode(SysRecord::kTitleCodeWithRecords);
            EXPECT_EQ(start().getRecordCount(), 2);
        }
    }
}

// Files that were not there may be made by any run.
TEST_F(RecordFiles, MissingFolderAndFilesAreMadeByTheFirstSave)
{
    setTitleCode(3);
    SysRecord& records = start();
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::NotRead);
    EXPECT_TRUE(records.saveRecordFile(false));
    EXPECT_EQ(read("save.dat"), saveFile({}));
    EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Clean);
    setTitleCode(SysRecord::kTitleCodeWithRecords);
    fs::remove(path("save.dat"));
    EXPECT_EQ(start().getFileState(RecordFileKind::Save), RecordFileState::Absent);
    EXPECT_TRUE(capture_->warnings().empty());
}

// The size limit of the process makes the real write fail after k bytes.
TEST_F(RecordFiles, SaveFailingPartWayLeavesTheOldFileAndNoTemporary)
{
    SysRecord& records = start();
    for (qe::s32 id : {10, 20, 30}) {
        records.beginStageRecord(id);
        records.endRecord(true);
    }
    ASSERT_TRUE(records.saveRecordFile(false));
    const Bytes old = read("save.dat");
    records.beginStageRecord(40);
    records.endRecord(true);
    for (rlim_t k : {rlim_t(0), rlim_t(1), rlim_t(64), rlim_t(100), rlim_t(64 + 4 * 128), rlim_t(64 + 4 * 128 + 3)}) {
        SCOPED_TRACE(k);
        capture_->clear();
        FileSizeLimit limit(k);
        const bool saved = records.saveRecordFile(false);
        limit.lift();
        EXPECT_FALSE(saved);
        EXPECT_EQ(read("save.dat"), old);
        // Nothing beside the file but its backup: no temporary file is left.
        EXPECT_TRUE(otherFiles().empty() || otherFiles() == std::vector<std::string>{"save.dat.bak"});
        EXPECT_TRUE(capture_->contains("could not be saved"));
    }
    // The next save succeeds and keeps the previous file as ".bak".
    ASSERT_TRUE(records.saveRecordFile(false));
    EXPECT_EQ(read("save.dat.bak"), old);
    EXPECT_EQ(read("save.dat").size(), 64 + 4 * 128 + 4u);
    EXPECT_EQ(otherFiles(), std::vector<std::string>{"save.dat.bak"});
}

// A damaged file never pushes the last good backup away: a start reads the
// backup in its place, and a save that finds the file damaged on disk moves
// it aside and leaves the backup as it was.
TEST_F(RecordFiles, ADamagedFileNeverTakesTheBackupsPlace)
{
    const std::vector<StageRecord> good = {makeRecord(10, 100), makeRecord(20, 200)};
    const Bytes goodSave = saveFile(good);
    const Bytes goodRanking = rankingFile({makeRecord(20, 200)});
    const Bytes damaged = fileBytes(false, good, "fin");
    struct Case {
        const char* name;
        const char* file;
        Bytes backup;
        Bytes damaged;
    };
    const Case cases[] = {
        {"save file with the ranking trailer", "save.dat", goodSave, damaged},
        {"ranking file cut short", "score.dat", goodRanking, Bytes(goodRanking.begin(), goodRanking.end() - 1)},
        {"save file with another magic", "save.dat", goodSave, withHeaderWord(goodSave, 0, 0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string backup = std::string(c.file) + ".bak";
        fs::remove_all(folder_);
        write(c.file, c.damaged);
        write(backup.c_str(), c.backup);
        capture_->clear();
        SysRecord& records = start();
        // Read from the backup, and said so in the one box.
        ASSERT_EQ(capture_->boxes().size(), 1u);
        EXPECT_NE(capture_->boxes()[0].text.find("The backup " + backup + " was read"),
                  std::string::npos)
            << capture_->boxes()[0].text;
        EXPECT_EQ(read(c.file), c.backup);
        EXPECT_EQ(read(backup.c_str()), c.backup);
        EXPECT_EQ(read((std::string(c.file) + ".damaged").c_str()), c.damaged);
        const bool ranking = std::string(c.file) == "score.dat";
        EXPECT_EQ(ranking ? records.getRankingCount() : records.getRecordCount(), ranking ? 1 : 2);

        // The next save keeps the good file as the backup.
        records.insertRanking(makeRecord(30, 300));
        records.beginStageRecord(30);
        ASSERT_TRUE(ranking ? records.saveRankingFile() : records.saveRecordFile(true));
        EXPECT_EQ(read(backup.c_str()), c.backup);

        // Damaged on disk after this run read it: moved aside by the save,
        // and the backup stays.
        records.stopRecord();
        write(c.file, c.damaged);
        capture_->clear();
        ASSERT_TRUE(ranking ? records.saveRankingFile() : records.saveRecordFile(false));
        EXPECT_EQ(read(backup.c_str()), c.backup);
        EXPECT_EQ(read((std::string(c.file) + ".damaged.1").c_str()), c.damaged);
        EXPECT_TRUE(capture_->contains("damaged on disk")) << capture_->text();
    }
}

// Steps reached in a process that is to be cut short at one of them.
int stepsReached = 0;
int stepToStopAt = -1;
void stopAtStep(FileStep)
{
    if (stepsReached++ == stepToStopAt) _exit(0);
}

// The boot's repair of a damaged save file, cut short at each of its steps
// (the process ends there, as a kill or a crash would end it) or failing on
// a full disk: the next start finds the backup's records, and the saves
// after it keep them.
TEST_F(RecordFiles, ARepairCutShortAtAnyStepLosesNoRecord)
{
    const std::vector<StageRecord> good = {makeRecord(10, 100), makeRecord(20, 200)};
    const Bytes damaged = fileBytes(false, good, "fin");
    const auto prepare = [&] {
        fs::remove_all(folder_);
        write("save.dat", damaged);
        write("save.dat.bak", saveFile(good));
    };
    const auto expectRecords = [&](std::vector<qe::s32> ids) {
        std::vector<qe::s32> found;
        for (const auto& entry : start().getRecords()) found.push_back(entry.first);
        EXPECT_EQ(found, ids);
    };
    // A start after the cut, then two saves: the second keeps the first's
    // file as the backup.
    const auto expectNothingLost = [&] {
        expectRecords({10, 20});
        for (const qe::s32 id : {30, 40}) {
            records_->beginStageRecord(id);
            records_->endRecord(true);
            EXPECT_TRUE(records_->saveRecordFile(false));
        }
        expectRecords({10, 20, 30, 40});
    };

    // The repair's steps: the damaged file moving aside and moved, the new
    // file written and in place. Each is cut once; the run after them ends.
    int cuts = 0;
    bool repairEnded = false;
    for (int step = 0; !repairEnded && step < 10; ++step) {
        SCOPED_TRACE("cut at step " + std::to_string(step));
        prepare();
        stop();
        const pid_t child = fork();
        if (child == 0) {
            stepsReached = 0;
            stepToStopAt = step;
            setFileStepHook(stopAtStep);
            start();
            _exit(1);  // the repair ran to its end
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        repairEnded = WEXITSTATUS(status) == 1;
        if (!repairEnded) ++cuts;
        expectNothingLost();
    }
    EXPECT_TRUE(repairEnded);
    EXPECT_EQ(cuts, 4) << "the repair was not cut at each of its steps";

    SCOPED_TRACE("a full disk");
    prepare();
    FileSizeLimit fullDisk(0);
    capture_->clear();
    start();
    fullDisk.lift();
    EXPECT_EQ(records_->getRecordCount(), 2);
    // The notice, beside the failed write's own box.
    const auto boxes = capture_->boxes();
    const auto box = std::find_if(boxes.begin(), boxes.end(), [](const auto& shown) {
        return shown.text.find("セーブデータの破損を検出。破棄しました。") == 0;
    });
    ASSERT_NE(box, boxes.end()) << capture_->text();
    const std::string notice = box->text;
    EXPECT_NE(notice.find("2 records recovered, but save.dat could not be written anew"),
              std::string::npos) << notice;
    EXPECT_EQ(notice.find("saved."), std::string::npos) << notice;
    expectNothingLost();

    SCOPED_TRACE("another game's repair cut short while this one runs");
    fs::remove_all(folder_);
    write("save.dat", saveFile({good[0]}));
    start();
    // The other game saved mission 20 (the file before it became the
    // backup), then put the file aside and ended.
    write("save.dat.bak", saveFile(good));
    fs::remove(path("save.dat"));
    for (const qe::s32 id : {30, 40}) {
        records_->beginStageRecord(id);
        records_->endRecord(true);
        EXPECT_TRUE(records_->saveRecordFile(false));
    }
    expectRecords({10, 20, 30, 40});
}

// Files that this run made but did not finish are never followed or kept:
// links at their names lead nowhere, and a start removes what a save cut
// short left behind.
TEST_F(RecordFiles, TemporariesAreNeverFollowedAndStaleOnesGoAtStart)
{
    const fs::path outside = home_ / "outside.txt";
    {
        std::ofstream(outside) << "not a record";
    }
    fs::create_directories(folder_);
    fs::create_symlink(outside, path("save.dat.saving"));
    fs::create_symlink(outside, path("score.dat.saving.abcdef12"));
    write("extra.dat.saving.x1y2z3w4", Bytes(10, 1));
    write("save.dat.bak.saving.q1w2e3r4", Bytes(10, 2));
    fs::create_directory(path("notes"));
    start();
    EXPECT_EQ(otherFiles(), std::vector<std::string>{"notes"});
    EXPECT_TRUE(capture_->contains(": 4 temporary files of saves cut short removed")) << capture_->text();
    write("score.dat.saving.k9j8h7g6", Bytes(10, 3));
    capture_->clear();
    SysRecord& records = start();
    EXPECT_TRUE(capture_->contains(": 1 temporary file of saves cut short removed")) << capture_->text();
    fs::create_symlink(outside, path("save.dat.saving"));
    records.beginStageRecord(10);
    EXPECT_TRUE(records.saveRecordFile(true));
    EXPECT_TRUE(records.saveRankingFile());
    EXPECT_EQ(read(outside), Bytes({'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd'}));
    EXPECT_EQ(read("save.dat").size(), recordfile::fileSize(1));
    EXPECT_EQ(otherFiles(), (std::vector<std::string>{"notes", "save.dat.saving"}));
}

// A wait for the record folder's lock that no loaded or sanitized machine
// reaches while the lock changes hands: only a lock that is never let go
// (the faults these cases look for) runs it out.
constexpr int kPatientLockWaitMilliseconds = 60000;

// Processes as the game makes them: several saving, one killed at any moment,
// others starting. Every save either lands whole or leaves the previous file.
TEST_F(RecordFiles, SavesOfSeveralProcessesAndKilledSavesLoseNothing)
{
    // A child that saves `rounds` times (forever for 0) records of its own;
    // its exit status is the number of saves that failed.
    const auto saver = [this](qe::s32 firstId, int rounds) {
        const pid_t child = fork();
        if (child != 0) return child;
        SysRecord& records = *records_;
        // Saves one after another: each waits its turn, however slow the
        // machine (this case is about records lost, not about waits).
        records.setLockWait(kPatientLockWaitMilliseconds);
        int failed = 0;
        for (int i = 0; rounds == 0 || i < rounds; ++i) {
            records.beginStageRecord(firstId + i % 5);
            records.endRecord(true);
            if (!records.saveRecordFile(false)) ++failed;
            records.insertRanking(makeRecord(firstId, i));
            if (!records.saveRankingFile()) ++failed;
        }
        _exit(std::min(failed, 100));
    };
    const auto exitStatus = [](pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Files every process has read cleanly, so that each may replace them.
    ASSERT_TRUE(start().saveRecordFile(false));
    ASSERT_TRUE(records_->saveRankingFile());
    start();
    // Two savers at once while starts (which clear stale temporaries) come
    // and go in this process.
    std::vector<pid_t> savers = {saver(1000, 40), saver(2000, 40)};
    while (!savers.empty()) {
        start();
        for (auto child = savers.begin(); child != savers.end();) {
            int status = 0;
            if (waitpid(*child, &status, WNOHANG) == 0) {
                ++child;
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves: " << WEXITSTATUS(status);
            child = savers.erase(child);
        }
    }
    // One kept whole: a save replaces the file that was read.
    for (const char* name : {"save.dat", "score.dat"}) {
        EXPECT_TRUE(readsAsRecordFile(path(name).string(), std::string(name) == "save.dat" ? recordfile::Format::Save
                                                                                            : recordfile::Format::Ranking));
    }
    EXPECT_EQ(otherFiles(), (std::vector<std::string>{"save.dat.bak", "score.dat.bak"}));

    // Killed at any moment of its saves.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = saver(3000, 0);
        usleep(1000 + 1000 * round);
        kill(child, SIGKILL);
        exitStatus(child);
        capture_->clear();
        SysRecord& records = start();
        EXPECT_TRUE(capture_->boxes().empty()) << capture_->text();
        EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Clean);
        EXPECT_EQ(records.getFileState(RecordFileKind::Score), RecordFileState::Clean);
        const auto others = otherFiles();
        EXPECT_TRUE(std::all_of(others.begin(), others.end(), [](const std::string& name) {
            return name.find(recordfile::TemporaryMark) == std::string::npos;
        })) << others.size();
    }
}

// The record folder's lock is one holder's at a time.
TEST_F(RecordFiles, TheFolderLockIsOneHoldersAtATime)
{
    fs::create_directories(folder_);
    auto first = std::make_unique<RecordFolderLock>(folder_.string());
    ASSERT_TRUE(first->held());
    EXPECT_FALSE(RecordFolderLock(folder_.string(), 50).held());
    first.reset();
    EXPECT_TRUE(RecordFolderLock(folder_.string(), 50).held());
    // Readers share it; a saver waits for them.
    using Kind = RecordFolderLock::Kind;
    auto reader = std::make_unique<RecordFolderLock>(folder_.string(), 50, Kind::Shared);
    ASSERT_TRUE(reader->held());
    EXPECT_TRUE(RecordFolderLock(folder_.string(), 50, Kind::Shared).held());
    EXPECT_FALSE(RecordFolderLock(folder_.string(), 50).held());
    reader.reset();
    EXPECT_TRUE(RecordFolderLock(folder_.string(), 50).held());
}

// Two game processes that read the same files and then save their own
// missions and ranking entries many times, at the same time: every mission
// of both is on disk at the end with its last record, and the ranking holds
// the best ten entries of both.
TEST_F(RecordFiles, TwoProcessesSavingAtOnceLoseNoRecord)
{
    constexpr int kRounds = 40;
    struct Saver {
        qe::s32 firstId;
        int missions;
        int rankingOffset;
    };
    const Saver savers[] = {{1000, 40, 0}, {2000, 3, 1}};
    // Files that both read cleanly at their start.
    ASSERT_TRUE(start().saveRecordFile(false));
    ASSERT_TRUE(records_->saveRankingFile());
    stop();
    std::vector<std::unique_ptr<SaverProcess>> processes;
    for (const Saver& saver : savers) {
        processes.push_back(std::make_unique<SaverProcess>(saver.firstId, saver.missions, kRounds, saver.rankingOffset));
    }
    for (auto& process : processes) ASSERT_TRUE(process->ready());
    for (auto& process : processes) process->go();
    for (auto& process : processes) EXPECT_EQ(process->exitStatus(), 0) << "saves failed";

    SysRecord& records = start();
    for (const Saver& saver : savers) {
        for (int k = 0; k < saver.missions; ++k) {
            const auto found = records.getRecords().find(saver.firstId + k);
            ASSERT_NE(found, records.getRecords().end()) << "mission " << saver.firstId + k << " lost";
            const int lastRound = k + saver.missions * ((kRounds - 1 - k) / saver.missions);
            EXPECT_EQ(found->second.score, lastRound) << "mission " << saver.firstId + k;
        }
    }
    EXPECT_EQ(records.getRecordCount(), 43);
    ASSERT_EQ(records.getRankingCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(records.getRankingEntry(i)->record.score, 2 * kRounds - 1 - i);
    EXPECT_EQ(otherFiles(), (std::vector<std::string>{"save.dat.bak", "score.dat.bak"}));
    EXPECT_TRUE(capture_->warnings().empty()) << capture_->text();
}

// Two readers that both turn to saving (each found a damaged file) never
// wait for each other: both get the lock, one after the other.
TEST_F(RecordFiles, TwoReadersThatBothTurnToSavingBothGetTheLock)
{
    fs::create_directories(folder_);
    using Kind = RecordFolderLock::Kind;
    std::unique_ptr<RecordFolderLock> readers[2];
    for (auto& reader : readers) {
        reader = std::make_unique<RecordFolderLock>(folder_.string(), 50, Kind::Shared);
        ASSERT_TRUE(reader->held());
    }
    // Each saves for 50 ms and lets go. Readers that waited for each other
    // would each keep the other out for the whole wait.
    bool saved[2] = {false, false};
    const auto turnToSaving = [&](int i) {
        saved[i] = readers[i]->take(Kind::Exclusive, kPatientLockWaitMilliseconds);
        usleep(50000);
        readers[i].reset();
    };
    std::thread first(turnToSaving, 0);
    turnToSaving(1);
    first.join();
    EXPECT_TRUE(saved[0]);
    EXPECT_TRUE(saved[1]);
}

// A process that saves again and again lets go of the folder's lock and
// takes it again at once; a process waiting for the lock still gets it next,
// after the save under way and at most one more: counted in the saver's
// saves, not in time, so a slow machine changes nothing.
TEST_F(RecordFiles, AWaitingProcessGetsTheLockFromOneThatSavesAgainAndAgain)
{
    fs::create_directories(folder_);
    // The saver's count of saves, shared with it.
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* saves = new (shared) std::atomic<int>(0);
    const pid_t saver = fork();
    if (saver == 0) {
        // Saves of 20 ms, one after another, until it is stopped.
        for (;;) {
            RecordFolderLock lock(folder_.string(), kPatientLockWaitMilliseconds);
            usleep(20000);
            saves->fetch_add(1);
        }
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (saves->load() == 0 && std::chrono::steady_clock::now() < giveUp) usleep(1000);
    ASSERT_GT(saves->load(), 0) << "the saver never saved";
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const int before = saves->load();
        EXPECT_TRUE(RecordFolderLock(folder_.string(), kPatientLockWaitMilliseconds).held());
        EXPECT_LE(saves->load() - before, 2) << "saves the saver made while this process waited";
        usleep(30000);  // the saver is back at work
    }
    kill(saver, SIGKILL);
    waitpid(saver, nullptr, 0);
    munmap(shared, sizeof(std::atomic<int>));
}

// Every take of the record folder's lock by this process, with the wait it
// allowed.
std::vector<int> lockTakes;
void countLockTake(int waitMilliseconds) { lockTakes.push_back(waitMilliseconds); }

// The takes of the lock one call made.
std::vector<int> takesOf(const std::function<void()>& call)
{
    lockTakes.clear();
    RecordFolderLock::setTakeHook(countLockTake);
    call();
    RecordFolderLock::setTakeHook(nullptr);
    return lockTakes;
}

// Another game that hangs holding the record folder's lock: this run's
// start, saves and retries never wait for it: each takes the lock once,
// waiting a moment at most (a retry only looks); files it could not read are
// never saved over, and are read before the first save once the lock is free.
TEST_F(RecordFiles, AGameHoldingTheLockNeverStopsThisOneAndItsRecordsAreKept)
{
    using Clock = std::chrono::steady_clock;
    const auto millisecondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const Bytes save = saveFile({makeRecord(10, 100)});
    const Bytes score = rankingFile({makeRecord(10, 500)});
    write("save.dat", save);
    write("score.dat", score);
    SaverProcess peer(SaverProcess::holdingTheLock());
    ASSERT_TRUE(peer.ready());

    // The longest a start, a save or a retry took while the lock was held,
    // and the takes of the lock each made.
    double longest = 0.0;
    const auto timed = [&](const std::function<void()>& work) {
        const auto begin = Clock::now();
        const std::vector<int> takes = takesOf(work);
        longest = std::max(longest, millisecondsSince(begin));
        return takes;
    };
    const std::vector<int> aMoment = {recordfile::kFrameLockWaitMilliseconds};
    EXPECT_EQ(timed([&] { start(); }), aMoment) << "the boot";
    SysRecord& records = *records_;
    EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Waiting);
    EXPECT_EQ(records.getFileState(RecordFileKind::Score), RecordFileState::Waiting);
    records.beginStageRecord(20);
    records.endRecord(true);
    records.insertRanking(makeRecord(20, 300));
    EXPECT_EQ(timed([&] { EXPECT_FALSE(records.saveRecordFile(false)); }), aMoment) << "a save of a file not read yet";
    EXPECT_EQ(timed([&] { EXPECT_FALSE(records.saveRankingFile()); }), aMoment);
    EXPECT_TRUE(records.isSaveWaiting(RecordFileKind::Save));
    EXPECT_TRUE(records.isSaveWaiting(RecordFileKind::Score));
    std::vector<int> retryTakes;
    for (int i = 0; i < 10; ++i) {
        const std::vector<int> takes = timed([&] { records.retryWaitingFiles(); });
        retryTakes.insert(retryTakes.end(), takes.begin(), takes.end());
        usleep(30000);
    }
    // Every 250 ms, one look.
    EXPECT_GE(retryTakes.size(), 1u);
    EXPECT_EQ(std::count(retryTakes.begin(), retryTakes.end(), 0), static_cast<long>(retryTakes.size()));
    std::printf("longest step while another game held the lock: %.1f ms (%.2f of a 16.7 ms frame)\n", longest,
                longest / 16.7);
    EXPECT_EQ(read("save.dat"), save);
    EXPECT_EQ(read("score.dat"), score);

    peer.go();
    EXPECT_EQ(peer.exitStatus(), 0);
    // The save reads the file first and keeps what it held; the ranking's
    // save waiting since is made by a later frame.
    EXPECT_TRUE(records.saveRecordFile(false));
    retryUntil(records, [&] { return !records.isSaveWaiting(RecordFileKind::Score); });
    EXPECT_EQ(read("save.dat"), saveFile({makeRecord(10, 100), records.getRecords().at(20)}));
    EXPECT_EQ(read("score.dat"), rankingFile({makeRecord(10, 500), makeRecord(20, 300)}));
    EXPECT_EQ(records.getRecordCount(), 2);
    EXPECT_EQ(records.getRankingCount(), 2);
}

// Saves still pending when the game ends get one last try, one longer wait
// for all of them; what another game's lock still keeps from the disk then
// is named in the log.
TEST_F(RecordFiles, SavesStillPendingWhenTheGameEndsGetOneLastTry)
{
    const StageRecord r10 = makeRecord(10, 100), entry10 = makeRecord(10, 500), entry20 = makeRecord(20, 300);
    for (const bool peerLetsGo : {true, false}) {
        SCOPED_TRACE(peerLetsGo ? "the other game lets go meanwhile" : "the other game holds on");
        fs::remove_all(folder_);
        write("save.dat", saveFile({r10}));
        write("score.dat", rankingFile({entry10}));
        SysRecord& records = start();
        SaverProcess peer(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer.ready());
        records.beginStageRecord(20);
        records.endRecord(true);
        const StageRecord r20 = records.getRecords().at(20);
        records.insertRanking(entry20);
        EXPECT_FALSE(records.saveRecordFile(false));
        EXPECT_FALSE(records.saveRankingFile());
        capture_->clear();

        // The other game lets go as the end takes the lock, and is gone
        // before the end looks: so the last try meets a free lock however
        // slow the machine, and the take shows the wait it allowed.
        static SaverProcess* lettingGo = nullptr;
        lettingGo = peerLetsGo ? &peer : nullptr;
        RecordFolderLock::setTakeHook([](int waitMilliseconds) {
            lockTakes.push_back(waitMilliseconds);
            if (!lettingGo) return;
            lettingGo->go();
            EXPECT_EQ(lettingGo->exitStatus(), 0);
            lettingGo = nullptr;
        });
        lockTakes.clear();
        stop();
        RecordFolderLock::setTakeHook(nullptr);
        EXPECT_EQ(lockTakes, std::vector<int>{recordfile::kEndLockWaitMilliseconds});
        EXPECT_EQ(lettingGo, nullptr) << "the other game was not let go at the end's take";
        if (!peerLetsGo) {
            peer.go();
            EXPECT_EQ(peer.exitStatus(), 0);
        }

        if (peerLetsGo) {
            EXPECT_EQ(read("save.dat"), saveFile({r10, r20}));
            EXPECT_EQ(read("score.dat"), rankingFile({entry10, entry20}));
            EXPECT_TRUE(capture_->warnings().empty()) << capture_->text();
        } else {
            EXPECT_EQ(read("save.dat"), saveFile({r10}));
            EXPECT_EQ(read("score.dat"), rankingFile({entry10}));
            const std::string busy = " (another process holds the record folder's lock); ";
            EXPECT_EQ(capture_->warnings(),
                      (std::vector<std::string>{
                          "save.dat: not saved before the game ended" + busy +
                              "the record of mission 20 is not on disk",
                          "score.dat: not saved before the game ended" + busy +
                              "the ranking entry score 300 (mission 20) is not on disk"}));
        }
    }
}

// A file the lock kept from this run at the boot, found damaged when it is
// read in play: repaired from its backup with the records this run kept,
// never with the running record of either mode, and said in one log line:
// nothing waits on a box while the game runs.
TEST_F(RecordFiles, AFileFoundDamagedInPlayIsRepairedWithoutTheRunningRecord)
{
    const StageRecord r10 = makeRecord(10, 100);
    const Bytes damaged = fileBytes(false, {r10}, "fin");
    struct Case {
        const char* name;
        qe::s32 mode;
        qe::s32 running;
    };
    const Case cases[] = {
        {"a normal mission running", SysRecord::kNormalMode, 40},
        {"an Ex mission running", SysRecord::kExMode, SysRecord::kExStartMission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        write("save.dat", damaged);
        write("save.dat.bak", saveFile({r10}));
        auto peer = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer->ready());
        capture_->clear();
        SysRecord& records = start();
        ASSERT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Waiting);
        records.beginStageRecord(30);
        records.endRecord(true);
        records.setExMode(c.mode);
        records.beginStageRecord(c.running);
        peer->go();
        EXPECT_EQ(peer->exitStatus(), 0);
        peer.reset();

        retryUntil(records, readNow(records, RecordFileKind::Save));
        EXPECT_TRUE(records.isRecording());
        std::vector<qe::s32> onDisk;
        for (const auto& [id, record] : qetest::savedRecords(home_)) onDisk.push_back(id);
        EXPECT_EQ(onDisk, (std::vector<qe::s32>{10, 30})) << "the backup's record and the one kept";
        EXPECT_EQ(read("save.dat.damaged"), damaged);
        EXPECT_EQ(read("save.dat.bak"), saveFile({r10}));
        EXPECT_TRUE(capture_->boxes().empty()) << capture_->text();
        const auto warnings = capture_->warnings();
        EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                [](const std::string& line) {
                                    return line.find("セーブデータの破損を検出。破棄しました。") == 0 &&
                                           line.find("1 record recovered and saved.") != std::string::npos;
                                }),
                  1) << capture_->text();
        records.stopRecord();
        records.setExMode(SysRecord::kNormalMode);
    }
}

// A damaged backup is kept aside before anything takes its place, as a
// damaged file is: its records may be the only copy there is.
TEST_F(RecordFiles, ADamagedBackupIsKeptAsideBeforeAnythingReplacesIt)
{
    std::vector<StageRecord> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(makeRecord(100 + i, 1000 - i));
    // Damaged in the count word only: every record is still there.
    const Bytes saveBackup = withHeaderWord(saveFile(eight), 8, 9, false);
    const Bytes rankingBackup = withHeaderWord(rankingFile(eight), 8, 9, true);
    struct Case {
        const char* name;
        const char* file;
        Bytes main;  // empty: none
        Bytes backup;
    };
    const Case cases[] = {
        {"save file missing", "save.dat", {}, saveBackup},
        {"save file damaged too", "save.dat", fileBytes(false, {makeRecord(10, 1)}, "fin"), saveBackup},
        {"ranking file missing", "score.dat", {}, rankingBackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ranking = std::string(c.file) == "score.dat";
        const std::string backup = std::string(c.file) + ".bak";
        fs::remove_all(folder_);
        if (!c.main.empty()) write(c.file, c.main);
        write(backup.c_str(), c.backup);
        SysRecord& records = start();
        for (const qe::s32 id : {20, 30}) {
            records.beginStageRecord(id);
            records.endRecord(true);
            records.insertRanking(makeRecord(id, id));
            EXPECT_TRUE(ranking ? records.saveRankingFile() : records.saveRecordFile(false));
        }
        EXPECT_EQ(read((backup + ".damaged").c_str()), c.backup);
        if (!c.main.empty()) {
            EXPECT_EQ(read((std::string(c.file) + ".damaged").c_str()), c.main);
        }
        const auto format = ranking ? recordfile::Format::Ranking : recordfile::Format::Save;
        EXPECT_TRUE(readsAsRecordFile(path(c.file).string(), format));
        EXPECT_TRUE(readsAsRecordFile(path(backup.c_str()).string(), format));
    }
}

// The backup of a lost file is older than what this run saved: a save that
// takes it in only adds what this run never knew, and drops or undoes
// nothing this run saved.
TEST_F(RecordFiles, TakingInTheBackupOfALostFileKeepsWhatThisRunSaved)
{
    SysRecord& records = start();
    const auto play = [&](qe::s32 missionId, qe::s64 score) {
        records.beginStageRecord(missionId);
        records.current.score = score;
        records.endRecord(true);
    };
    const StageRecord first = makeRecord(10, 500), second = makeRecord(20, 300);
    play(10, 1);
    records.insertRanking(first);
    ASSERT_TRUE(records.saveRecordFile(false));
    ASSERT_TRUE(records.saveRankingFile());
    play(10, 5);
    play(30, 3);
    records.insertRanking(second);
    ASSERT_TRUE(records.saveRecordFile(false));
    ASSERT_TRUE(records.saveRankingFile());
    // The files are lost; the save file's backup (holding 10 as first saved)
    // also holds a mission another game saved that this run never saw.
    StageRecordMap backup;
    qe::File file;
    ASSERT_TRUE(file.open(path("save.dat.bak").c_str(), qe::eStreamRead));
    ASSERT_TRUE(loadStageRecords(file, backup));
    file.close();
    ASSERT_EQ(backup.size(), 1u);
    ASSERT_EQ(backup.at(10).score, 1);
    write("save.dat.bak", saveFile({backup.at(10), makeRecord(50, 50)}));
    fs::remove(path("save.dat"));
    fs::remove(path("score.dat"));

    play(40, 4);
    ASSERT_TRUE(records.saveRecordFile(false));
    ASSERT_TRUE(records.saveRankingFile());
    std::map<qe::s32, qe::s64> scores;
    for (const auto& [id, record] : qetest::savedRecords(home_)) scores[id] = record.score;
    EXPECT_EQ(scores, (std::map<qe::s32, qe::s64>{{10, 5}, {30, 3}, {40, 4}, {50, 50}}));
    EXPECT_EQ(read("score.dat"), rankingFile({first, second}));
}

// Another process's save between this run's read and its save, as the file
// it leaves: what it saved stays, and a mission both played keeps the record
// saved last.
TEST_F(RecordFiles, ASaveKeepsWhatAnotherProcessSavedMeanwhile)
{
    using Scores = std::map<qe::s32, qe::s64>;
    const auto play = [](qe::s32 missionId, qe::s64 score) {
        return [=](SysRecord& records) {
            records.beginStageRecord(missionId);
            records.current.score = score;
            records.endRecord(true);
        };
    };
    struct Case {
        const char* name;
        bool fileAtStart;
        std::vector<StageRecord> atStart;
        std::vector<StageRecord> savedByOther;
        std::function<void(SysRecord&)> thisRun;
        Scores expected;
    };
    const Case cases[] = {
        {"a file made by the other after this run found none", false, {}, {makeRecord(10, 1)}, play(20, 2),
         {{10, 1}, {20, 2}}},
        {"other missions", true, {makeRecord(10, 1)}, {makeRecord(10, 1), makeRecord(30, 3)}, play(20, 2),
         {{10, 1}, {20, 2}, {30, 3}}},
        {"a mission only the other played again", true, {makeRecord(10, 1), makeRecord(20, 2)},
         {makeRecord(10, 11), makeRecord(20, 2)}, play(30, 3), {{10, 11}, {20, 2}, {30, 3}}},
        {"a mission both played", true, {makeRecord(10, 1)}, {makeRecord(10, 11)}, play(10, 12), {{10, 12}}},
        {"this run cleared its records", true, {makeRecord(10, 1), makeRecord(20, 2)},
         {makeRecord(10, 1), makeRecord(20, 2), makeRecord(30, 3)}, [](SysRecord& r) { r.clearRecords(); },
         {{30, 3}}},
        {"this run cleared a mission the other played again", true, {makeRecord(10, 1), makeRecord(20, 2)},
         {makeRecord(10, 11), makeRecord(20, 2)}, [](SysRecord& r) { r.clearRecords(); }, {{10, 11}}},
        {"the other cleared its records", true, {makeRecord(10, 1), makeRecord(20, 2)}, {}, play(30, 3), {{30, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        if (c.fileAtStart) write("save.dat", saveFile(c.atStart));
        SysRecord& records = start();
        write("save.dat", saveFile(c.savedByOther));
        c.thisRun(records);
        ASSERT_TRUE(records.saveRecordFile(false));

        Scores inMemory, onDisk;
        for (const auto& [id, record] : records.getRecords()) inMemory[id] = record.score;
        for (const auto& [id, record] : start().getRecords()) onDisk[id] = record.score;
        EXPECT_EQ(onDisk, c.expected);
        EXPECT_EQ(inMemory, c.expected);
    }
}

TEST_F(RecordFiles, ARankingSaveKeepsWhatAnotherProcessSavedMeanwhile)
{
    const StageRecord first = makeRecord(10, 500), second = makeRecord(20, 300);
    StageRecord renamed = second;
    renamed.setName(0, 'R');
    struct Case {
        const char* name;
        std::vector<StageRecord> atStart;
        std::vector<StageRecord> savedByOther;
        std::vector<StageRecord> expected;
    };
    const StageRecord mine = makeRecord(30, 400);
    const Case cases[] = {
        {"an entry the other pushed", {second}, {first, second}, {first, mine, second}},
        {"an entry the other renamed", {first, second}, {first, renamed}, {first, mine, renamed}},
        {"an entry pushed out by the other", {first, second}, {first}, {first, mine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        write("score.dat", rankingFile(c.atStart));
        SysRecord& records = start();
        write("score.dat", rankingFile(c.savedByOther));
        records.insertRanking(mine);
        ASSERT_TRUE(records.saveRankingFile());
        EXPECT_EQ(read("score.dat"), rankingFile(c.expected));
        ASSERT_EQ(records.getRankingCount(), static_cast<qe::s32>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(std::memcmp(&records.getRankingEntry(static_cast<qe::s32>(i))->record, &c.expected[i],
                                  sizeof(StageRecord)), 0) << i;
        }
    }
}

// The effective user for as long as it lives: a process of root gets the
// permission checks of an ordinary user, so a folder it may not write to
// can be made.
class OrdinaryUser {
public:
    OrdinaryUser() : wasRoot_(geteuid() == 0)
    {
        if (wasRoot_) {
            EXPECT_EQ(seteuid(65534), 0);
        }
    }
    ~OrdinaryUser()
    {
        if (wasRoot_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }

private:
    bool wasRoot_;
};

// A folder everyone may read and nobody may write to.
constexpr fs::perms readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

// Reading needs no write lock: records in a folder this run cannot write to,
// or behind a lock file that is not a file, are read; only the saves are
// refused, each with a report that names the cause.
TEST_F(RecordFiles, AFolderOrLockThatCannotBeWrittenStillReadsAndOnlyRefusesSaves)
{
    const Bytes save = saveFile({makeRecord(10, 1), makeRecord(20, 2)});
    const Bytes score = rankingFile({makeRecord(20, 2)});
    const fs::path outside = home_ / "outside.txt";
    const fs::path nowhere = home_ / "nowhere";
    const fs::path lock = folder_ / recordfile::LockFileName;
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool readOnly;
        bool readUnderLock;  // a lock file that is there serves readers
        const char* cause;
    };
    const Case cases[] = {
        {"read-only folder", [] {}, true, false, "Permission denied"},
        {"read-only folder with its lock file", [&] { std::ofstream{lock}; }, true, true, "Permission denied"},
        {"lock linked to a file", [&] { fs::create_symlink(outside, lock); }, false, false, "is a symbolic link"},
        {"lock linked to nothing", [&] { fs::create_symlink(nowhere, lock); }, false, false, "is a symbolic link"},
        {"lock is a folder", [&] { fs::create_directory(lock); }, false, false, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        write("save.dat", save);
        write("score.dat", score);
        { std::ofstream(outside) << "not a lock"; }
        c.prepare();
        if (c.readOnly) fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec |
                                                     fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
        capture_->clear();
        {
            std::unique_ptr<OrdinaryUser> user = c.readOnly ? std::make_unique<OrdinaryUser>() : nullptr;
            SysRecord& records = start();
            EXPECT_EQ(records.getRecordCount(), 2);
            EXPECT_EQ(records.getRankingCount(), 1);
            EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Clean);
            EXPECT_EQ(records.getFileState(RecordFileKind::Score), RecordFileState::Clean);
            records.beginStageRecord(30);
            records.endRecord(true);
            records.insertRanking(makeRecord(30, 3));
            EXPECT_FALSE(records.saveRecordFile(false));
            EXPECT_FALSE(records.saveRankingFile());
            stop();
        }
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);

        const auto warnings = capture_->warnings();
        const auto countWith = [&](const std::string& what) {
            return std::count_if(warnings.begin(), warnings.end(), [&](const std::string& warning) {
                return warning.find(what) != std::string::npos && warning.find(c.cause) != std::string::npos;
            });
        };
        // Read without the lock: said once, with the cause.
        EXPECT_EQ(countWith("read without the folder's lock"), c.readUnderLock ? 0 : 1) << capture_->text();
        for (const char* file : {"save.dat", "score.dat"}) {
            EXPECT_EQ(countWith(path(file).string() + ": not saved"), 1) << capture_->text();
        }
        EXPECT_FALSE(capture_->contains("another process")) << capture_->text();
        EXPECT_TRUE(capture_->boxes().empty());
        EXPECT_EQ(read("save.dat"), save);
        EXPECT_EQ(read("score.dat"), score);
        EXPECT_EQ(read(outside), Bytes({'n', 'o', 't', ' ', 'a', ' ', 'l', 'o', 'c', 'k'}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
        EXPECT_TRUE(otherFiles().empty());
    }
}

// A damaged file stands for nothing; its backup takes its place for every
// path: the boot, a read the lock put off, the Ex reload, and a save's
// take-in, which must never save over a record only the backup holds.
TEST_F(RecordFiles, EveryPathReadsTheBackupOfADamagedFile)
{
    const StageRecord r1 = makeRecord(1, 1), r2 = makeRecord(2, 2), r3 = makeRecord(3, 3);
    const StageRecord r201 = makeRecord(201, 201), r202 = makeRecord(202, 202), r51 = makeRecord(51, 51);
    const auto ids = [](const StageRecordMap& map) {
        std::vector<qe::s32> found;
        for (const auto& entry : map) found.push_back(entry.first);
        return found;
    };
    // This game started with missions 1, 2 and 3; another game then saved
    // 201 and 202 (the file before the second save became the backup), and
    // the file was damaged on disk.
    const auto afterTheOthersSaves = [&] {
        write("save.dat", fileBytes(false, {r1, r2, r3, r201, r202}, "fin"));
        write("save.dat.bak", saveFile({r1, r2, r3, r201}));
    };
    const std::vector<qe::s32> withTheBackup = {1, 2, 3, 201};
    {
        SCOPED_TRACE("the boot");
        fs::remove_all(folder_);
        afterTheOthersSaves();
        EXPECT_EQ(ids(start().getRecords()), withTheBackup);
    }
    {
        SCOPED_TRACE("the Ex reload");
        fs::remove_all(folder_);
        afterTheOthersSaves();
        setTitleCode(3);
        SysRecord& records = start();
        records.setExMode(SysRecord::kExMode);
        records.loadRecordFile();
        EXPECT_EQ(ids(records.getRecords()), withTheBackup);
        records.setExMode(SysRecord::kNormalMode);
        setTitleCode(SysRecord::kTitleCodeWithRecords);
    }
    {
        SCOPED_TRACE("a read the lock put off");
        fs::remove_all(folder_);
        afterTheOthersSaves();
        SaverProcess peer(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer.ready());
        SysRecord& records = start();
        ASSERT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Waiting);
        peer.go();
        EXPECT_EQ(peer.exitStatus(), 0);
        retryUntil(records, readNow(records, RecordFileKind::Save));
        EXPECT_EQ(ids(records.getRecords()), withTheBackup);
    }
    // A save's take-in, for each file: this game saves its own twice, so the
    // second save makes its first the backup.
    struct Case {
        const char* file;
        qe::s32 mode;
    };
    const Case cases[] = {{"save.dat", -1}, {"score.dat", SysRecord::kNormalMode}, {"extra.dat", SysRecord::kExMode}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("a save's take-in: ") + c.file);
        const bool ranking = c.mode >= 0;
        const std::string backup = std::string(c.file) + ".bak";
        fs::remove_all(folder_);
        write(c.file, ranking ? rankingFile({r3, r2, r1}) : saveFile({r1, r2, r3}));
        SysRecord& records = start();
        if (ranking) {
            write(c.file, fileBytes(true, {r202, r201, r3, r2, r1}, "end"));
            write(backup.c_str(), rankingFile({r201, r3, r2, r1}));
            records.setExMode(c.mode);
            records.insertRanking(r51);
        } else {
            afterTheOthersSaves();
            records.beginStageRecord(51);
            records.endRecord(true);
        }
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(ranking ? records.saveRankingFile() : records.saveRecordFile(false));
        records.setExMode(SysRecord::kNormalMode);

        SysRecord& again = start();
        if (ranking) {
            again.setExMode(c.mode);
            std::vector<qe::s32> missions;
            for (qe::s32 i = 0; i < again.getRankingCount(); ++i) missions.push_back(again.getRankingEntry(i)->record.missionID);
            EXPECT_EQ(missions, (std::vector<qe::s32>{201, 51, 3, 2, 1}));
            again.setExMode(SysRecord::kNormalMode);
        } else {
            EXPECT_EQ(ids(again.getRecords()), (std::vector<qe::s32>{1, 2, 3, 51, 201}));
        }
    }
}

// Every name a damaged copy of the file could take beside it, taken.
void takeEveryAsideName(const fs::path& folder, const std::string& name)
{
    std::ofstream(folder / (name + ".damaged")) << "taken";
    for (int i = 1; i < 1000; ++i) std::ofstream(folder / (name + ".damaged." + std::to_string(i))) << "taken";
}

// What a read finds damaged is said in the boot's notice, whatever it is:
// the backup of a missing file, or a file this run cannot move aside (its
// backup still serves this run, and nothing is saved over the file).
TEST_F(RecordFiles, EveryDamagedFileTheBootFindsIsInItsNotice)
{
    const Bytes damagedBackup = fileBytes(false, {makeRecord(10, 1)}, "fin");
    {
        SCOPED_TRACE("a missing file with a damaged backup");
        write("save.dat.bak", damagedBackup);
        SysRecord& records = start();
        EXPECT_EQ(records.getRecordCount(), 0);
        EXPECT_EQ(read("save.dat.bak.damaged"), damagedBackup);
        ASSERT_EQ(capture_->boxes().size(), 1u) << capture_->text();
        const std::string notice = capture_->boxes()[0].text;
        EXPECT_EQ(notice.find("セーブデータの破損を検出。破棄しました。\n"), 0u) << notice;
        EXPECT_NE(notice.find("Its backup save.dat.bak is damaged (the trailer is not \"end\") and is kept as "
                              "save.dat.bak.damaged."),
                  std::string::npos) << notice;
        EXPECT_NE(notice.find("No record was recovered."), std::string::npos) << notice;
    }
    {
        SCOPED_TRACE("a damaged file in a folder this run cannot write");
        stop();
        fs::remove_all(folder_);
        const Bytes damaged = fileBytes(false, {makeRecord(10, 1)}, "fin");
        write("save.dat", damaged);
        write("save.dat.bak", saveFile({makeRecord(10, 1), makeRecord(20, 2)}));
        fs::permissions(folder_, readOnlyFolder);
        capture_->clear();
        {
            OrdinaryUser user;
            SysRecord& records = start();
            EXPECT_EQ(records.getRecordCount(), 2);
            EXPECT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Unreadable);
            records.beginStageRecord(30);
            records.endRecord(true);
            EXPECT_FALSE(records.saveRecordFile(false));
            stop();
        }
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        ASSERT_EQ(capture_->boxes().size(), 1u) << capture_->text();
        const std::string notice = capture_->boxes()[0].text;
        EXPECT_EQ(notice.find("セーブデータの破損を検出。\n"), 0u) << "nothing was thrown out: " << notice;
        EXPECT_NE(notice.find("save.dat is damaged (the trailer is not \"end\") and stays in its place"),
                  std::string::npos) << notice;
        EXPECT_NE(notice.find("2 records recovered for this run. Nothing can be saved as save.dat while the "
                              "damaged file stays."),
                  std::string::npos) << notice;
        EXPECT_TRUE(capture_->contains("); the record of mission 30 is not on disk")) << capture_->text();
        EXPECT_EQ(read("save.dat"), damaged);
        EXPECT_EQ(otherFiles(), std::vector<std::string>{"save.dat.bak"});
    }
    {
        SCOPED_TRACE("a damaged backup with no free name beside it");
        stop();
        fs::remove_all(folder_);
        const Bytes damaged = fileBytes(false, {makeRecord(10, 1)}, "fin");
        write("save.dat", damaged);
        write("save.dat.bak", damagedBackup);
        takeEveryAsideName(folder_, "save.dat.bak");
        capture_->clear();
        SysRecord& records = start();
        ASSERT_EQ(capture_->boxes().size(), 1u) << capture_->text();
        const std::string notice = capture_->boxes()[0].text;
        EXPECT_NE(notice.find("Its backup save.dat.bak is damaged (the trailer is not \"end\") and stays in its place: "
                              "it could not be moved aside (no free name beside it)."),
                  std::string::npos) << notice;
        EXPECT_EQ(notice.find("Nothing can be saved"), std::string::npos) << notice;
        EXPECT_NE(notice.find("Saves of save.dat go ahead and leave the damaged backup in its place."),
                  std::string::npos) << notice;
        // As the notice says: saves go ahead, and the backup stays.
        for (const qe::s32 id : {30, 40}) {
            records.beginStageRecord(id);
            records.endRecord(true);
            EXPECT_TRUE(records.saveRecordFile(false));
        }
        EXPECT_EQ(qetest::savedRecords(home_).size(), 2u);
        EXPECT_EQ(read("save.dat.bak"), damagedBackup);
        EXPECT_EQ(read("save.dat.damaged"), damaged);
    }
}

// Why a save was refused comes from the call that refused it, and is said
// when it happens: a damaged file that cannot be moved aside names that;
// a repair refused by a frame's retry says its cause in its line.
TEST_F(RecordFiles, ARefusalSaysItsOwnCause)
{
    const StageRecord r10 = makeRecord(10, 1);
    {
        SCOPED_TRACE("no free name to keep a damaged file aside");
        write("save.dat", saveFile({r10}));
        SysRecord& records = start();
        takeEveryAsideName(folder_, "save.dat");
        write("save.dat", fileBytes(false, {r10}, "fin"));
        records.beginStageRecord(20);
        records.endRecord(true);
        capture_->clear();
        EXPECT_FALSE(records.saveRecordFile(false));
        EXPECT_EQ(capture_->warnings(),
                  std::vector<std::string>{path("save.dat").string() +
                                           ": could not be saved; the previous file is unchanged (the damaged save.dat "
                                           "could not be moved aside: no free name beside it); tried again later"});
    }
    {
        SCOPED_TRACE("a repair refused by a retry");
        stop();
        fs::remove_all(folder_);
        write("save.dat", fileBytes(false, {r10}, "fin"));
        write("save.dat.bak", saveFile({r10}));
        auto peer = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer->ready());
        SysRecord& records = start();
        ASSERT_EQ(records.getFileState(RecordFileKind::Save), RecordFileState::Waiting);
        peer->go();
        EXPECT_EQ(peer->exitStatus(), 0);
        FileSizeLimit fullDisk(0);
        capture_->clear();
        retryUntil(records, readNow(records, RecordFileKind::Save));
        fullDisk.lift();
        EXPECT_TRUE(capture_->contains("1 record recovered, but save.dat could not be written anew (the file is larger "
                                       "than this process may write); the backup stays"))
            << capture_->text();
        EXPECT_TRUE(records.isSaveWaiting(RecordFileKind::Save));
    }
}

// A save refused for any cause stays pending: tried again at a calm pace,
// once more at the end, and what is still not on disk then is named with
// its cause.
TEST_F(RecordFiles, ASaveRefusedForAnyCauseStaysPendingAndIsNamedAtTheEnd)
{
    std::unique_ptr<FileSizeLimit> fullDisk;
    const fs::path movedAway = home_ / "moved";
    std::unique_ptr<OrdinaryUser> user;
    struct Cause {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
        const char* text;
        // What the end names: what no file of the folder holds.
        const char* notOnDisk;
    };
    const Cause causes[] = {
        {"a full disk", [&] { fullDisk = std::make_unique<FileSizeLimit>(0); }, [&] { fullDisk.reset(); },
         "the file is larger than this process may write", "the record of mission 51 is not on disk"},
        {"a folder made read-only",
         [&] {
             fs::permissions(folder_, readOnlyFolder);
             user = std::make_unique<OrdinaryUser>();
         },
         [&] {
             user.reset();
             fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
         },
         "the record folder cannot be written to", "the record of mission 51 is not on disk"},
        {"the record folder gone",
         [&] {
             fs::rename(folder_, movedAway);
             std::ofstream{folder_};
         },
         [&] {
             fs::remove(folder_);
             fs::rename(movedAway, folder_);
         },
         "there is no record folder", "the records of missions 10, 51 are not on disk"},
    };
    for (const Cause& c : causes) {
        for (const bool goneBeforeTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (goneBeforeTheEnd ? ", gone before the end" : ", still there at the end"));
            stop();
            fs::remove_all(folder_);
            write("save.dat", saveFile({makeRecord(10, 1)}));
            const Bytes before = read("save.dat");
            SysRecord& records = start();
            records.beginStageRecord(51);
            records.endRecord(true);
            capture_->clear();
            // Checked once the cause is gone: a full disk would keep a
            // failure's own message from a file the test writes to.
            c.make();
            const bool saved = records.saveRecordFile(false);
            records.retryWaitingFiles();
            const bool pending = records.isSaveWaiting(RecordFileKind::Save);
            const std::vector<std::string> refusal = capture_->warnings();
            if (goneBeforeTheEnd) c.undo();
            stop();
            if (!goneBeforeTheEnd) c.undo();
            EXPECT_FALSE(saved);
            EXPECT_TRUE(pending);
            ASSERT_EQ(refusal.size(), 1u) << capture_->text();
            EXPECT_NE(refusal[0].find(c.text), std::string::npos) << refusal[0];

            std::vector<qe::s32> onDisk;
            for (const auto& entry : qetest::savedRecords(home_)) onDisk.push_back(entry.first);
            if (goneBeforeTheEnd) {
                EXPECT_EQ(onDisk, (std::vector<qe::s32>{10, 51}));
                EXPECT_TRUE(capture_->contains("save.dat: saved at the end (the first try failed: " +
                                               std::string(c.text)))
                    << capture_->text();
            } else {
                EXPECT_EQ(read("save.dat"), before);
                const auto warnings = capture_->warnings();
                ASSERT_EQ(warnings.size(), 2u) << capture_->text();
                EXPECT_EQ(warnings[1].find("save.dat: not saved before the game ended (" + std::string(c.text)), 0u)
                    << warnings[1];
                EXPECT_NE(warnings[1].find(std::string("); ") + c.notOnDisk), std::string::npos) << warnings[1];
            }
        }
    }
}

// Every take of the lock by this process, with when it was taken.
std::vector<std::chrono::steady_clock::time_point> lockTakeTimes;
void timeLockTake(int) { lockTakeTimes.push_back(std::chrono::steady_clock::now()); }

// A refused save is tried again at the pace of its cause, counted from the
// refusal: a full disk a few seconds later (the first retry too), a busy lock
// 250 ms later, also after a retry that saved. The frame's retries never
// look at the lock sooner.
TEST_F(RecordFiles, ARefusedSaveIsTriedAgainAtThePaceOfItsCause)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    SysRecord& records = start();
    // The next try of a save refused within [before, after] is its pace after the refusal.
    const auto expectPace = [&](Clock::time_point before, Clock::time_point after, milliseconds pace) {
        const Clock::time_point next = records.nextRetry(RecordFileKind::Save);
        EXPECT_GE(next, before + pace) << "the next try comes sooner than " << pace.count() << " ms";
        EXPECT_LE(next, after + pace) << "the next try waits longer than " << pace.count() << " ms";
    };
    records.beginStageRecord(51);
    records.endRecord(true);
    {
        SCOPED_TRACE("a full disk");
        FileSizeLimit fullDisk(0);
        const Clock::time_point before = Clock::now();
        EXPECT_FALSE(records.saveRecordFile(false));
        expectPace(before, Clock::now(), milliseconds(3000));
        const Clock::time_point due = records.nextRetry(RecordFileKind::Save);
        lockTakeTimes.clear();
        RecordFolderLock::setTakeHook(timeLockTake);
        retryUntil(records, [] { return !lockTakeTimes.empty(); });
        RecordFolderLock::setTakeHook(nullptr);
        ASSERT_FALSE(lockTakeTimes.empty());
        EXPECT_GE(lockTakeTimes.front(), due) << "the frame looked at the lock before the pace allowed";
        fullDisk.lift();
        capture_->clear();
        retryUntil(records, [&] { return !records.isSaveWaiting(RecordFileKind::Save); });
        EXPECT_EQ(qetest::savedRecords(home_).count(51), 1u);
        EXPECT_TRUE(capture_->contains("save.dat: saved on a later try (the first try failed: ")) << capture_->text();
    }
    {
        SCOPED_TRACE("a busy lock after a retry that saved");
        records.beginStageRecord(52);
        records.endRecord(true);
        auto peer = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer->ready());
        Clock::time_point before = Clock::now();
        EXPECT_FALSE(records.saveRecordFile(false));
        expectPace(before, Clock::now(), milliseconds(250));
        peer->go();
        EXPECT_EQ(peer->exitStatus(), 0);
        retryUntil(records, [&] { return !records.isSaveWaiting(RecordFileKind::Save); });
        records.beginStageRecord(53);
        records.endRecord(true);
        peer = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer->ready());
        before = Clock::now();
        EXPECT_FALSE(records.saveRecordFile(false));
        expectPace(before, Clock::now(), milliseconds(250));
        peer->go();
        EXPECT_EQ(peer->exitStatus(), 0);
        retryUntil(records, [&] { return !records.isSaveWaiting(RecordFileKind::Save); });
        EXPECT_EQ(qetest::savedRecords(home_).count(53), 1u);
    }
}

// A reload makes this run's lists the file's: what only a pending save
// would have put on disk is named as dropped, and nothing later claims a
// save of it.
TEST_F(RecordFiles, AReloadWhileASaveIsPendingNamesWhatItDrops)
{
    const StageRecord r10 = makeRecord(10, 1), entry10 = makeRecord(10, 500), entry51 = makeRecord(51, 51);
    write("save.dat", saveFile({r10}));
    write("score.dat", rankingFile({entry10}));
    SysRecord& records = start();
    {
        SaverProcess peer(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer.ready());
        records.beginStageRecord(51);
        records.endRecord(true);
        EXPECT_FALSE(globalFunc::SaveRecord());
        globalFunc::PushRanking(entry51);
        EXPECT_FALSE(globalFunc::SaveRanking());
        peer.go();
        EXPECT_EQ(peer.exitStatus(), 0);
    }
    capture_->clear();
    globalFunc::ReloadRecord();
    records.loadRankingFile();
    EXPECT_EQ(capture_->warnings(),
              (std::vector<std::string>{"save.dat: read again while a save of it was pending; the record of mission "
                                        "51 was never on disk and is dropped",
                                        "score.dat: read again while a save of it was pending; the ranking entry "
                                        "score 51 (mission 51) was never on disk and is dropped"}));
    EXPECT_FALSE(records.isSaveWaiting(RecordFileKind::Save));
    EXPECT_FALSE(records.isSaveWaiting(RecordFileKind::Score));
    EXPECT_EQ(records.getRecordCount(), 1);
    EXPECT_EQ(records.getRankingCount(), 1);
    for (int i = 0; i < 3; ++i) {
        records.retryWaitingFiles();
        usleep(300000);
    }
    stop();
    EXPECT_FALSE(capture_->contains("saved")) << capture_->text();
    EXPECT_EQ(read("save.dat"), saveFile({r10}));
    EXPECT_EQ(read("score.dat"), rankingFile({entry10}));
}

// A backup taken in again and again (the file lost before each save) adds
// only what this run never saw: no ranking entry twice, and no mission this
// run cleared.
TEST_F(RecordFiles, ABackupTakenInAgainAndAgainBringsNothingBack)
{
    std::vector<StageRecord> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(makeRecord(100 + i, 109 - i));
    write("score.dat", rankingFile(ten));
    SysRecord& records = start();
    ASSERT_TRUE(records.saveRankingFile());  // the file read becomes the backup
    for (int round = 0; round < 12; ++round) {
        records.insertRanking(makeRecord(200 + round, 1000 + round));
        fs::remove(path("score.dat"));
        ASSERT_TRUE(records.saveRankingFile());
    }
    std::vector<StageRecord> held;
    for (qe::s32 i = 0; i < records.getRankingCount(); ++i) held.push_back(records.getRankingEntry(i)->record);
    EXPECT_EQ(held.size(), 22u) << "the ten read and the twelve pushed";
    for (std::size_t i = 0; i < held.size(); ++i) {
        for (std::size_t j = i + 1; j < held.size(); ++j) EXPECT_FALSE(sameRecord(held[i], held[j])) << i << ", " << j;
    }

    // Mission 10 cleared and saved, the file then lost: the backup still
    // holds 10 from before.
    for (int i = 0; i < 2; ++i) {
        records.beginStageRecord(10);
        records.endRecord(true);
        ASSERT_TRUE(globalFunc::SaveRecord());
    }
    globalFunc::ClearRecord();
    ASSERT_TRUE(globalFunc::SaveRecord());
    fs::remove(path("save.dat"));
    records.beginStageRecord(20);
    records.endRecord(true);
    ASSERT_TRUE(globalFunc::SaveRecord());
    std::vector<qe::s32> inMemory, onDisk;
    for (const auto& entry : records.getRecords()) inMemory.push_back(entry.first);
    for (const auto& entry : qetest::savedRecords(home_)) onDisk.push_back(entry.first);
    EXPECT_EQ(inMemory, std::vector<qe::s32>{20});
    EXPECT_EQ(onDisk, std::vector<qe::s32>{20});
}

// A backup taken in is what this run knows stands for the file: another
// game's whole file holding the same entries adds none of them again, and
// the end names only what neither the file nor its backup holds.
TEST_F(RecordFiles, ABackupTakenInIsWhatThisRunKnowsOfTheFile)
{
    const StageRecord read10 = makeRecord(10, 500), other201 = makeRecord(201, 400), mine = makeRecord(51, 300);
    // This game read the file holding 10; another game then saved 201, and
    // 202 after it; the file was then damaged on disk.
    const auto startAndLoseTheFile = [&]() -> SysRecord& {
        stop();
        fs::remove_all(folder_);
        write("score.dat", rankingFile({read10}));
        SysRecord& records = start();
        write("score.dat", fileBytes(true, {read10, other201, makeRecord(202, 100)}, "end"));
        write("score.dat.bak", rankingFile({read10, other201}));
        records.insertRanking(mine);
        {
            const FileSizeLimit fullDisk(0);
            EXPECT_FALSE(records.saveRankingFile());
        }
        EXPECT_TRUE(records.isSaveWaiting(RecordFileKind::Score));
        return records;
    };
    {
        SCOPED_TRACE("another game's whole file after the refused save");
        SysRecord& records = startAndLoseTheFile();
        write("score.dat", rankingFile({read10, other201}));
        EXPECT_TRUE(records.saveRankingFile());
        EXPECT_EQ(read("score.dat"), rankingFile({read10, other201, mine}));
        EXPECT_EQ(records.getRankingCount(), 3);
    }
    {
        SCOPED_TRACE("the end with the disk still full");
        startAndLoseTheFile();
        capture_->clear();
        FileSizeLimit fullDisk(0);
        stop();
        fullDisk.lift();
        EXPECT_EQ(capture_->warnings(),
                  std::vector<std::string>{"score.dat: not saved before the game ended (the file is larger than this "
                                           "process may write); the ranking entry score 300 (mission 51) is not on disk"});
    }
}

// What stands for a damaged file is its backup: it wins for a mission this
// run left as it knew it only when it tells something new (another game's
// save), never when it is just the older file this run knew; a mission
// both changed keeps this run's record.
TEST_F(RecordFiles, ABackupStandingInWinsOnlyWhatThisRunLeftUnchanged)
{
    using Scores = std::map<qe::s32, qe::s64>;
    struct Case {
        const char* name;
        std::vector<StageRecord> backupAtStart;  // none when empty
        std::vector<StageRecord> backupLater;    // what stands once the file is damaged
        qe::s32 played;                          // this run's mission, score 3
        Scores expected;
    };
    const StageRecord r10 = makeRecord(10, 5), older10 = makeRecord(10, 1), newer10 = makeRecord(10, 11);
    const Case cases[] = {
        {"another game played 10 again and saved twice", {}, {newer10}, 30, {{10, 11}, {30, 3}}},
        {"nobody else saved: the backup is the older file", {older10}, {older10}, 30, {{10, 5}, {30, 3}}},
        {"both played 10", {}, {newer10}, 10, {{10, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        fs::remove_all(folder_);
        write("save.dat", saveFile({r10}));
        if (!c.backupAtStart.empty()) write("save.dat.bak", saveFile(c.backupAtStart));
        SysRecord& records = start();
        const Bytes damaged = fileBytes(false, {r10, makeRecord(20, 2)}, "fin");
        write("save.dat", damaged);
        write("save.dat.bak", saveFile(c.backupLater));
        records.beginStageRecord(c.played);
        records.current.score = 3;
        records.endRecord(true);
        ASSERT_TRUE(records.saveRecordFile(false));

        Scores inMemory, onDisk;
        for (const auto& [id, record] : records.getRecords()) inMemory[id] = record.score;
        for (const auto& [id, record] : qetest::savedRecords(home_)) onDisk[id] = record.score;
        EXPECT_EQ(onDisk, c.expected);
        EXPECT_EQ(inMemory, c.expected);
        EXPECT_EQ(read("save.dat.damaged"), damaged);
    }
}

// Ranking entries count with their copies: an entry pushed twice stays
// twice when the backup holding both is taken in for a lost file.
TEST_F(RecordFiles, ABackupTakenInCountsEachCopyOfAnEntry)
{
    const StageRecord twice = makeRecord(10, 500);
    SysRecord& records = start();
    records.insertRanking(twice);
    records.insertRanking(twice);
    ASSERT_TRUE(records.saveRankingFile());
    ASSERT_TRUE(records.saveRankingFile());
    ASSERT_EQ(read("score.dat.bak"), rankingFile({twice, twice}));
    fs::remove(path("score.dat"));
    ASSERT_TRUE(records.saveRankingFile());
    EXPECT_EQ(records.getRankingCount(), 2);
    EXPECT_EQ(read("score.dat"), rankingFile({twice, twice}));
}

// A reload that finds nothing readable for the file (damaged, no backup)
// keeps what this run holds; the repair saves it and its line says so.
TEST_F(RecordFiles, AReloadThatFindsNothingReadableKeepsWhatTheRunHolds)
{
    struct Case {
        const char* file;
        const char* kept;
    };
    const Case cases[] = {
        {"save.dat", "the 2 records this run holds are kept and saved."},
        {"score.dat", "the 2 ranking entries this run holds are kept and saved."},
    };
    const StageRecord r10 = makeRecord(10, 10), r20 = makeRecord(20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const bool ranking = std::string(c.file) == "score.dat";
        stop();
        fs::remove_all(folder_);
        write("save.dat", saveFile({r10}));
        write("score.dat", rankingFile({r10}));
        SysRecord& records = start();
        records.beginStageRecord(20);
        records.endRecord(true);
        records.insertRanking(r20);
        ASSERT_TRUE(ranking ? records.saveRankingFile() : records.saveRecordFile(false));
        const Bytes damaged = fileBytes(ranking, {}, ranking ? "end" : "fin");
        write(c.file, damaged);
        fs::remove(path((std::string(c.file) + ".bak").c_str()));
        const Bytes held = ranking ? rankingFile({r20, r10}) : saveFile({r10, records.getRecords().at(20)});
        capture_->clear();

        if (ranking) {
            records.loadRankingFile();
        } else {
            globalFunc::ReloadRecord();
        }
        EXPECT_EQ(ranking ? records.getRankingCount() : records.getRecordCount(), 2);
        EXPECT_EQ(read(c.file), held);
        EXPECT_EQ(read((std::string(c.file) + ".damaged").c_str()), damaged);
        EXPECT_TRUE(capture_->contains(std::string("No record was recovered from the folder; ") + c.kept))
            << capture_->text();
    }
}

// Records saved by one start are found by the next, in both modes.
TEST_F(RecordFiles, RecordsSavedAreFoundAgainAfterARestart)
{
    {
        SysRecord& records = start();
        records.beginStageRecord(10);
        records.addScore(1234);
        records.current.killCount = 7;
        ASSERT_TRUE(records.endRecord(true));
        records.beginStageRecord(20);
        records.addScore(99);
        ASSERT_TRUE(records.saveRecordFile(true));  // the running record too
        StageRecord named = records.runningTotal();
        named.setName(0, 'Z');
        named.setName(1, 0x1F600);
        named.setNameCount(2);
        records.insertRanking(named);
        ASSERT_TRUE(records.saveRankingFile());
        records.stopRecord();
        records.setExMode(SysRecord::kExMode);
        records.insertRanking(makeRecord(70, 5));
        ASSERT_TRUE(records.saveRankingFile());
        stop();
    }
    SysRecord& again = start();
    ASSERT_EQ(again.getRecordCount(), 2);
    EXPECT_EQ(again.getRecords().at(10).score, 1234);
    EXPECT_EQ(again.getRecords().at(10).killCount, 7);
    EXPECT_GT(again.getRecords().at(10).endTime, 0);
    EXPECT_EQ(again.getRecords().at(20).score, 99);
    ASSERT_EQ(again.getRankingCount(), 1);
    const StageRecord& entry = again.getRankingEntry(0)->record;
    EXPECT_EQ(entry.score, 1234 + 99);
    EXPECT_EQ(entry.getNameCount(), 2);
    EXPECT_EQ(entry.getName(1), 0x1F600);
    again.setExMode(SysRecord::kExMode);
    ASSERT_EQ(again.getRankingCount(), 1);
    EXPECT_EQ(again.getRankingEntry(0)->record.missionID, 70);
    for (RecordFileKind kind : {RecordFileKind::Save, RecordFileKind::Score, RecordFileKind::Extra})
        EXPECT_EQ(again.getFileState(kind), RecordFileState::Clean);
    EXPECT_TRUE(capture_->warnings().empty());
    EXPECT_TRUE(capture_->failedChecks().empty());
}

// The save file belongs to normal mode.
TEST_F(RecordFiles, ExModeReadsTheSaveFileButNeverWritesIt)
{
    const Bytes save = saveFile({makeRecord(10, 5), makeRecord(20, 6)});
    write("save.dat", save);
    setTitleCode(3);
    SysRecord& records = start();
    records.setExMode(SysRecord::kExMode);
    records.loadRecordFile();
    EXPECT_EQ(records.getRecordCount(), 2);
    EXPECT_FALSE(records.saveRecordFile(false));
    const auto checks = capture_->failedChecks();
    EXPECT_EQ(checks, (std::vector<std::string>{"Exモードのレコード読込は未対応", "Exモードのレコード保存は未対応"}));
    // Read into the Ex list, the file is still not the normal list's to replace.
    records.setExMode(SysRecord::kNormalMode);
    EXPECT_EQ(records.getRecordCount(), 0);
    EXPECT_FALSE(records.saveRecordFile(false));
    EXPECT_EQ(read("save.dat"), save);
}

// The readers on memory: the header's magic and kind, and the exact size the
// count promises.
TEST(RecordReaders, HeaderAndSizeMustMatch)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ranking;
        bool ok;
        std::size_t records;
        const char* problem = nullptr;  // the reason given, when the case checks it
    };
    const Case cases[] = {
        {"empty save file", saveFile({}), false, true, 0},
        {"count of one with no record", fileBytes(false, {}, "end", 1), false, false, 0,
         "68 bytes, but its count of 1 record needs 196"},
        {"two records", saveFile({makeRecord(10, 1), makeRecord(20, 2)}), false, true, 2},
        {"ranking", rankingFile({makeRecord(10, 1)}), true, true, 1},
        {"ranking constant on a save file", fileBytes(true, {makeRecord(10, 1)}, "end"), false, false, 0},
        {"count one short", fileBytes(false, {makeRecord(10, 1)}, "end", 0), false, false, 0},
        {"count 0x02000000", fileBytes(false, {}, "end", 0x02000000u), false, false, 0},
        {"65537 records", fileBytes(false, std::vector<StageRecord>(65537), "end"), false, false, 0},
        {"magic 0", withHeaderWord(saveFile({makeRecord(10, 1)}), 0, 0, false), false, false, 0},
        {"kind word 1 in a save file", withHeaderWord(saveFile({}), 12, 1, false), false, false, 0},
        {"kind word 0 in a ranking file", withHeaderWord(rankingFile({}), 12, 0, true), true, false, 0},
        {"kind word 2 in a ranking file", withHeaderWord(rankingFile({}), 12, 2, true), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* block = new qe::MemoryBlockT<0>();
        ASSERT_TRUE(block->allocate(static_cast<qe::u32>(c.bytes.size())));
        std::memcpy(block->getData(), c.bytes.data(), c.bytes.size());
        qe::MemoryStream stream;
        stream.open(block, qe::eStreamRead, "test");
        block->release();
        std::string problem;
        std::size_t read = 0;
        bool ok = false;
        if (c.ranking) {
            std::vector<StageRecord> list;
            ok = readRankingFile(stream, list, &problem);
            read = list.size();
        } else {
            StageRecordMap map;
            ok = loadStageRecords(stream, map, &problem);
            read = map.size();
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(read, c.records);
        EXPECT_EQ(problem.empty(), c.ok) << problem;
        if (c.problem) {
            EXPECT_EQ(problem, c.problem);
        }
    }
}

}  // namespace
