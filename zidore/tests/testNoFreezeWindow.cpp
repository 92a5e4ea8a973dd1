// The game program in its window, with real message boxes, against what a
// script, the content or the machine can do to it: nothing of it may stop
// the frames behind a modal box. Each case is a title mission of its own;
// a watcher closes any modal box the game puts up (a person would have had
// to) and keeps its text, so a box fails the case instead of hanging it.
#include "RecordFile.h"
#include "TaskAttack.h"
#include "TaskBoss.h"
#include "TaskCharacter.h"
#include "missionWindowFixture.h"
#include "qeMemory.h"
#include "qeTask.h"
#include "qeUtillity.h"
#include "recordSaverProcess.h"
#include "savedRecords.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Closes every modal box as soon as it is up and keeps its text.
class ModalBoxWatcher {
public:
    void start()
    {
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts_.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        timer_->start(20);
    }
    void stop() { timer_.reset(); }
    const std::vector<std::string>& texts() const { return texts_; }

private:
    std::unique_ptr<QTimer> timer_;
    std::vector<std::string> texts_;
};

struct FreezeCase {
    const char* name;
    std::string title;                      // the title mission's source
    std::vector<std::string> switches;      // besides "-NoSound"
    std::function<void()> prepare;          // before the program starts
    std::function<void(CQeBaseApp&)> during;  // once it runs
    std::function<void()> check;            // after it ended
    qe::u64 frames = 150;                   // the frames the program runs
};

// Live tasks of the type on every list.
template <class T>
int countLive()
{
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    int count = 0;
    for (int list = 0; tasks && list < qe::system::Task::kListCount; ++list) {
        for (const qe::system::Task::Node* node = tasks->firstNode(list); node; node = node->next) {
            if (!node->removed && node->task->isAlive() && dynamic_cast<T*>(node->task)) ++count;
        }
    }
    return count;
}

class NoFreezeWindow : public MissionWindowFixture {
protected:
    void SetUp() override
    {
        MissionWindowFixture::SetUp();
        // The real boxes of the platform: the watcher answers them.
        win::setMessageBoxesHeadless(false);
    }

    void TearDown() override
    {
        win::setMessageBoxesHeadless(true);
        MissionWindowFixture::TearDown();
    }

    // Lines of the log that contain the text.
    int count(const std::string& text) const { return static_cast<int>(linesWith({text}).size()); }

    // Compiles a script into the run's mission folder.
    void compileMissionScript(const char* name, const std::string& source)
    {
        const fs::path nut = fs::path(folder_.path()) / (std::string(name) + ".nut");
        std::ofstream(nut) << source;
        const fs::path bnt = fs::path(folder_.path()) / "resource/mission" / (std::string(name) + ".bnt");
        ASSERT_TRUE(qe::runProgram({QE_SQC_PATH, nut.string(), bnt.string()}));
    }

    fs::path recordFolder() const { return dataHome() / "TolvikHouse" / "Zidore"; }

    void run(const FreezeCase& c)
    {
        useTitleMission(c.title);
        if (c.prepare) c.prepare();
        ModalBoxWatcher watcher;
        std::vector<std::string> switches = {"-NoSound"};
        switches.insert(switches.end(), c.switches.begin(), c.switches.end());
        const int status = runGame(
            switches,
            [&](CQeBaseApp& app) {
                if (c.during) c.during(app);
            },
            c.frames, [&] { watcher.start(); });
        watcher.stop();
        EXPECT_EQ(0, status);
        EXPECT_TRUE(watcher.texts().empty()) << "the game stopped for " << watcher.texts().size()
                                             << " modal boxes, the first: " << watcher.texts().front();
        EXPECT_EQ(c.frames, frames_) << "the frames did not run to the end";
        // The title counts its frames: the mission ran to the end too.
        EXPECT_EQ(1, count("ms105: frame 120")) << capture_.text().substr(0, 4000);
        if (c.check) c.check();
    }
};

// The title's frame counter; the case's code goes into setupProc and
// everyFrame.
std::string titleWith(const std::string& setup, const std::string& everyFrame = "")
{
    return "::frame <- 0;\n"
           "function setupProc(scene) {\n" + setup + "\n}\n"
           "function updateProc(scene) {\n"
           "    ::frame += 1;\n"
           "    if (::frame == 120) print(\"ms105: frame 120\\n\");\n" + everyFrame + "\n}\n";
}

TEST_F(NoFreezeWindow, AnUnknownBossKindMakesNothingEveryFrameWithOneReport)
{
    run({"unknown boss kind",
         titleWith("::nulls <- 0;",
                   "EntryCharacterSpecific(0, Vec3(0.0, 0.0, 0.0), 99);\n"
                   "if (!IsExistCharacterSpecific(0)) ::nulls += 1;\n"
                   "if (::frame == 100) print(\"ms105: nulls \" + ::nulls + \"\\n\");"),
         {}, {}, {},
         [&] {
             EXPECT_EQ(1, count("ms105: nulls 100"));
             EXPECT_EQ(std::vector<std::string>{"未知のキャラクタ種別"}, capture_.failedChecks());
         }});
}

// The attacks come first and fill the heap in the hostile layout: 60-unit
// boxes on a 10-unit grid, each overlapping some hundred others, living 30 s
// of game time. The frames keep up with the clock all the while.
// A sanitizer build checks the flood's outcome, not its speed: every frame
// there is several times slower by design, so the attacks get longer to live
// their life and the clock is not held against the game.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kFloodSpeedMeasured = false;
#else
constexpr bool kFloodSpeedMeasured = true;
#endif

TEST_F(NoFreezeWindow, TasksPastTheTaskHeapsLimitAreRefusedWithOneReport)
{
    constexpr float AttackLife = 30.0f;
    constexpr auto WallLimit = kFloodSpeedMeasured ? std::chrono::minutes(1) : std::chrono::minutes(10);
    constexpr qe::u64 FrameLimit = 60 * 32;
    qe::u32 peakHeapCount = 0;
    int peakAttacks = 0;
    qe::u64 floodFrame = 0;
    qe::u64 goneFrame = 0;
    std::chrono::steady_clock::time_point floodStart;
    std::chrono::steady_clock::duration floodWall{};
    run({"20,000 overlapping attacks of 30 s, 3,000 characters and 10,000 effects in a loop",
         titleWith("local attack = AttackPlain();\n"
                   "attack.needOwner = false;\n"
                   "attack.lifeTime = 30.0;\n"
                   "local shape = AttackCollision();\n"
                   "shape.type = 4;\n"
                   "shape.size = Vec3(30.0, 30.0, 30.0);\n"
                   "for (local i = 0; i < 20000; ++i) {\n"
                   "    attack.pos = Vec3((i % 45) * 10.0, 70.0, (i / 45 % 45) * 10.0);\n"
                   "    IssuePlain(attack, shape);\n"
                   "}\n"
                   "local characters = 0;\n"
                   "for (local i = 0; i < 3000; ++i) if (EntryCharacter(Vec3(0.0, 0.0, 0.0), \"mission/idle.bnt\")) ++characters;\n"
                   "local effects = 0;\n"
                   "for (local i = 0; i < 10000; ++i) if (PlayEffect(1213, Vec3(0.0, 0.0, 0.0)) != 0) ++effects;\n"
                   "print(\"ms105: made \" + characters + \" \" + effects + \"\\n\");"),
         {}, [&] { compileMissionScript("idle", "function updateProc(self) {}\n"); },
         [&](CQeBaseApp& app) {
             // The Task heap between frames, while the flood and its refused
             // tasks come and go.
             // A child of the application: it ends with the run.
             auto* poll = new QTimer(QCoreApplication::instance());
             QObject::connect(poll, &QTimer::timeout, [&] {
                 const qe::system::Memory* memory = qe::system::Memory::getInstance();
                 if (memory && memory->taskHeap) peakHeapCount = std::max(peakHeapCount, memory->taskHeap->getCount());
             });
             poll->start(5);
             // The attacks' life against the clock; a flood that stalls the
             // frames ends the run once it has had its minute.
             auto* clock = new QTimer(QCoreApplication::instance());
             CQeBaseApp* game = &app;
             QObject::connect(clock, &QTimer::timeout, [&, clock, game] {
                 const int live = countLive<TaskAttackBase>();
                 const auto now = std::chrono::steady_clock::now();
                 if (live > 0 && floodFrame == 0) {
                     floodFrame = game->frameCount();
                     floodStart = now;
                 }
                 peakAttacks = std::max(peakAttacks, live);
                 if (floodFrame != 0 && goneFrame == 0 && (live == 0 || now - floodStart > WallLimit)) {
                     goneFrame = game->frameCount();
                     floodWall = now - floodStart;
                     if (live != 0) game->requestQuit();
                     clock->stop();
                 }
             });
             clock->start(100);
         },
         [&] {
             // About 2,000 attacks, all alive together for their 30 s of
             // game time, which took less than a minute.
             EXPECT_GE(peakAttacks, 1900);
             ASSERT_NE(0u, goneFrame) << "the attacks never ended";
             const double gameSeconds = double(goneFrame - floodFrame) / 60.0;
             const double wallSeconds = std::chrono::duration<double>(floodWall).count();
             std::printf("%d attacks at most; their %.1f s of game time took %.1f s\n", peakAttacks, gameSeconds,
                         wallSeconds);
             EXPECT_GE(gameSeconds, AttackLife - 0.5) << "the attacks ended before their life was over";
             if (kFloodSpeedMeasured) {
                 EXPECT_LT(wallSeconds, 60.0) << gameSeconds << " s of game time took " << wallSeconds << " s";
                 EXPECT_GE(gameSeconds / wallSeconds, 0.5)
                     << gameSeconds << " s of game time took " << wallSeconds << " s";
             }
             EXPECT_EQ(1, count("ms105: made 3000 10000"));
             // The Task heap's refusal once; the other heaps serve past their
             // limits and say so once each.
             const auto checks = capture_.failedChecks();
             EXPECT_EQ(1, std::count(checks.begin(), checks.end(), "確保上限数を超えました Task"));
             EXPECT_EQ(std::set<std::string>(checks.begin(), checks.end()).size(), checks.size());
             EXPECT_LE(peakHeapCount, qe::system::Memory::kTaskCountLimit);
             EXPECT_GE(peakHeapCount, qe::system::Memory::kTaskCountLimit - 16);
         },
         FrameLimit});
}

TEST_F(NoFreezeWindow, AFailingSetupThatMakesABossRunsOnce)
{
    int bosses = 0;
    run({"a failing setupProc that makes a boss",
         titleWith("EntryCharacterSpecific(0, Vec3(0.0, 0.0, 0.0), 0);\nthrow \"setup failed\";",
                   "if (::frame == 1) print(\"ms105: the mission goes on\\n\");"),
         {}, {},
         [&](CQeBaseApp& app) {
             qetest::whenReady(
                 "frame 100", [&app] { return app.frameCount() >= 100; },
                 [&] { bosses = countLive<TaskCharacter>(); }, quit());
         },
         [&] {
             EXPECT_EQ(1, bosses);
             EXPECT_EQ(1, count("ms105: the mission goes on"));
             EXPECT_EQ(1, count("AN ERROR HAS OCCURED [setup failed]"));
             EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.failedChecks().front();
         }});
}

TEST_F(NoFreezeWindow, ARunawayRecursionInSetupIsReportedOnceWithItsReasonAndCallStack)
{
    run({"a runaway recursion in setupProc",
         titleWith("local down = null;\n"
                   "down = function(depth) { return down(depth + 1) + 1; };\n"
                   "down(0);"),
         {}, {}, {},
         [&] {
             EXPECT_EQ(1, count("AN ERROR HAS OCCURED [call stack overflow (more than 1000 nested calls)]"));
             EXPECT_EQ(1, count("*FUNCTION [setupProc()]"));
             EXPECT_EQ(1, count("more calls ..."));
             EXPECT_LT(capture_.text().size(), 64u * 1024u);
         }});
}

TEST_F(NoFreezeWindow, ACoroutineFailingEveryFrameIsReportedOnce)
{
    run({"a coroutine failing every frame",
         titleWith("", "scene.bootThread(\"broken\", 0);") +
             "function broken(scene, slot) { suspend(); throw \"broken again\"; }\n",
         {}, {}, {},
         [&] {
             EXPECT_EQ(1, count("AN ERROR HAS OCCURED [broken again]"));
             EXPECT_EQ(1, count("Error: Thread Wakeup Error (coroutine \"broken\")"));
             // Counted, and summarised at the end of the mission.
             const auto repeated = linesWith({"Repeated "});
             EXPECT_EQ(1, std::count_if(repeated.begin(), repeated.end(), [](const std::string& line) {
                           return line.find("more times: script ") != std::string::npos &&
                                  line.find("broken again") != std::string::npos;
                       }));
         }});
}

// The size limit of the process makes the save's writes fail, as a full
// disk does.
TEST_F(NoFreezeWindow, ASaveOnAFullDiskIsRefusedWithOneReport)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    std::string before;
    const auto saveFile = [this] { return recordFolder() / "save.dat"; };
    const auto contents = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run({"a save on a full disk",
         titleWith("BeginRecord(10); EndRecord(); SaveRecord(); print(\"ms105: saved\\n\");",
                   "if (::frame > 10 && ::frame % 20 == 0) { BeginRecord(::frame); EndRecord(); SaveRecord(); }"),
         {}, {},
         [&](CQeBaseApp&) {
             qetest::whenReady(
                 "the first save", [this] { return count("ms105: saved") == 1; },
                 [&] {
                     before = contents(saveFile());
                     rlimit full = original;
                     full.rlim_cur = 0;
                     setrlimit(RLIMIT_FSIZE, &full);
                 },
                 quit());
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &original);
             EXPECT_EQ(68u + 128u, before.size());
             EXPECT_EQ(before, contents(saveFile()));
             // The short write's check: once in play (its repeats summed
             // up), once more by the end's last try of the pending save.
             EXPECT_EQ((std::vector<std::string>{"書き込みサイズの不一致", "書き込みサイズの不一致"}),
                       capture_.failedChecks());
             // What the full disk kept from the file is named at the end.
             EXPECT_EQ(1, count("save.dat: not saved before the game ended (the file is larger than this "
                                "process may write); the records of missions 20, 40"));
             // With the process's file size limit a box may fail to come up
             // at all; the boxes asked for are counted here.
             EXPECT_EQ(0u, capture_.boxes().size());
             EXPECT_LE(5, count("could not be saved"));
         }});
    setrlimit(RLIMIT_FSIZE, &original);
}

// Every take of the record folder's lock in this process, with the wait it
// allowed.
std::vector<int> g_lockTakes;
void countLockTake(int waitMilliseconds) { g_lockTakes.push_back(waitMilliseconds); }

// Another game that hangs holding the record folder's lock while this one
// boots and its mission saves: the frames run on, the boot and each save
// take the lock once, waiting a moment at most, each save refused and
// answered false; once the lock is free, the waiting ranking save is
// made by a later frame, the next SaveRecord reads the file first, and
// nothing the other game's files held is lost.
TEST_F(NoFreezeWindow, SavesWhileAnotherGameHoldsTheLockNeverStopTheFrames)
{
    using Clock = std::chrono::steady_clock;
    StageRecord before;
    before.missionID = 10;
    before.score = 100;
    std::unique_ptr<SaverProcess> peer;
    // Frame count and time at each new frame the event loop sees.
    std::vector<std::pair<qe::u64, Clock::time_point>> frameTimes;
    run({"saves while another game holds the lock",
         titleWith("BeginRecord(20); EndRecord(); PushRankingCurrent(); ::refused <- 0;",
                   "if (::frame >= 20 && ::frame <= 80 && ::frame % 20 == 0) {\n"
                   "    if (!SaveRecord()) ::refused += 1;\n"
                   "    if (!SaveRanking()) ::refused += 1;\n"
                   "}\n"
                   "if (::frame == 90) print(\"ms105: refused \" + ::refused + \"\\n\");\n"
                   "if (::frame == 130) print(\"ms105: saved \" + SaveRecord() + \"\\n\");"),
         // The game as shipped: its records are read at the boot.
         {"-zidore"},
         [&] {
             fs::create_directories(recordFolder());
             const StageRecordMap map = {{10, before}};
             ASSERT_TRUE(qe::writeFileSafely((recordFolder() / "save.dat").string(),
                                             [&](qe::StreamBase& stream) { return saveStageRecords(stream, map); }));
             ASSERT_TRUE(qe::writeFileSafely((recordFolder() / "score.dat").string(), [&](qe::StreamBase& stream) {
                 return writeRankingFile(stream, {before});
             }));
             peer = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
             ASSERT_TRUE(peer->ready());
             g_lockTakes.clear();
             RecordFolderLock::setTakeHook(countLockTake);
         },
         [&](CQeBaseApp& app) {
             auto* poll = new QTimer(QCoreApplication::instance());
             QObject::connect(poll, &QTimer::timeout, [&] {
                 if (frameTimes.empty() || frameTimes.back().first != app.frameCount())
                     frameTimes.emplace_back(app.frameCount(), Clock::now());
             });
             poll->start(1);
             // The other game lets go in any case, so that the run can end.
             const auto endRun = quit();
             qetest::whenReady(
                 "frame 100", [&app] { return app.frameCount() >= 100; }, [&] { peer->go(); },
                 [&, endRun] {
                     peer->go();
                     endRun();
                 });
         },
         [&] {
             EXPECT_EQ(peer->exitStatus(), 0);
             EXPECT_EQ(1, count("ms105: refused 8"));
             EXPECT_EQ(1, count("ms105: saved true"));
             // The longest frame step while the lock was held, and the median.
             std::vector<double> steps;
             for (std::size_t i = 1; i < frameTimes.size(); ++i) {
                 if (frameTimes[i].first < 10 || frameTimes[i].first > 95) continue;
                 steps.push_back(std::chrono::duration<double, std::milli>(frameTimes[i].second -
                                                                           frameTimes[i - 1].second).count());
             }
             ASSERT_GT(steps.size(), 50u);
             std::sort(steps.begin(), steps.end());
             const double median = steps[steps.size() / 2];
             std::printf("frames while the lock was held: median %.1f ms, longest %.1f ms (%.1fx the median)\n",
                         median, steps.back(), steps.back() / median);
             RecordFolderLock::setTakeHook(nullptr);
             // The boot, eight refused saves and the save at frame 130 wait
             // a moment each; the retries between them only look.
             const auto waits = [](int wait) {
                 return std::count(g_lockTakes.begin(), g_lockTakes.end(), wait);
             };
             EXPECT_EQ(waits(recordfile::kFrameLockWaitMilliseconds), 10);
             EXPECT_EQ(waits(recordfile::kFrameLockWaitMilliseconds) + waits(0),
                       static_cast<long>(g_lockTakes.size()));
             // Mission 10 from the files the boot could not read, 20 from this run.
             const StageRecordMap saved = qetest::savedRecords(dataHome());
             EXPECT_EQ(saved.size(), 2u);
             EXPECT_EQ(saved.count(10), 1u);
             EXPECT_EQ(saved.count(20), 1u);
             qe::File score;
             std::vector<StageRecord> ranking;
             ASSERT_TRUE(score.open((recordFolder() / "score.dat").c_str(), qe::eStreamRead));
             ASSERT_TRUE(readRankingFile(score, ranking));
             EXPECT_EQ(ranking.size(), 2u);
         }});
}

// Unattended, even the boot's notice of a damaged record file is only
// logged: nobody is there to press its button.
TEST_F(NoFreezeWindow, UnderAutoplayTheDamagedRecordNoticeAtBootWaitsForNobody)
{
    run({"a damaged record file at the boot under -autoplay", titleWith(""), {"-autoplay", "-zidore"},
         [&] {
             fs::create_directories(recordFolder());
             std::ofstream(recordFolder() / "save.dat", std::ios::binary) << std::string(100, 'x');
         },
         {},
         [&] {
             const auto boxes = capture_.boxes();
             ASSERT_EQ(1u, boxes.size());
             EXPECT_EQ(qe::MessageKind::Error, boxes[0].kind);
             EXPECT_EQ(0u, boxes[0].text.find("セーブデータの破損を検出。破棄しました。")) << boxes[0].text;
         }});
}

}  // namespace
