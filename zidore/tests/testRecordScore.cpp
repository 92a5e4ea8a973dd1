// Score keeping of the record system: bonus, score, levels, skill orbs, play
// time through the game's frame, the running record, continue, the ranking
// store, and ranking entries as scripts hold them.
#include "SquirrelBindArgs.h"
#include "SysRecord.h"
#include "recordMissionDouble.h"
#include "qeDebug.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qeRenderRequest.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using recorddouble::state;
using qe::s32;
using qe::s64;

// The HUD's score display as the test sees it.
struct TestDisplay final : ScoreDisplay {
    // The record system reads its hit count from here, both for the bonus bracket in addScore and
    // for maxHitCount during frames; tests set hits before calling either.
    s32 getActiveHitCount() const override { return hits; }
    // Each target is appended in order, so a test can compare the whole run; ten counted frames
    // with saved 300 and running 45 give ten entries of 345.
    void setScoreTarget(s64 score) override { targets.push_back(score); }
    // Presets are appended as sent; beginning a record or continuing is expected to preset the
    // campaign total so far, e.g. 120 for saved scores 100 and 20.
    void presetScore(s64 score) override { presets.push_back(score); }
    s32 hits = 0;
    std::vector<s64> targets;
    std::vector<s64> presets;
};
// Set in SetUp to the fixture's display and set back to null in TearDown; displaySource hands this
// pointer to the record system.
TestDisplay* g_display = nullptr;
ScoreDisplay* displaySource() { return g_display; }

// Stands in for the main player: qe::Object gives it the release call in TearDown, and ScorePlayer
// the controllable, life and level calls the record system makes.
class TestPlayer final : public qe::Object, public ScorePlayer {
public:
    bool isControllable() const override { return controllable; }
    bool hasLife() const override { return alive; }
    // When mainPlayerClass is false the level is refused and stays as it was, which is what the
    // "another player class" case expects: 4 after 6000 points.
    bool setLevelValue(s32 value) override
    {
        if (!mainPlayerClass) return false;
        level = value;
        return true;
    }
    bool controllable = true;
    bool alive = true;
    bool mainPlayerClass = true;
    // Starts at 4 so a raise is visible; the level cases expect 4 plus the campaign level, e.g. 5
    // after the first border.
    s32 level = 4;
};

StageRecord savedRecord(s32 missionId, s64 score, s32 level = 0, s32 orbs = 0)
{
    StageRecord record;
    record.missionID = missionId;
    record.score = score;
    record.level = level;
    record.skillOrbCount = orbs;
    // Difficulty comes from integer division of the mission ID: mission 20 gives 2, mission 60
    // gives 6, mission 15 would give 1.
    record.difficulty = missionId / 10;
    return record;
}

class ScoreKeeping : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing here touches the player's own records.
        home_ = fs::temp_directory_path() / ("zidore_score_" + std::to_string(getpid()));
        // XDG_DATA_HOME points at the per-process folder built above, so the record system made
        // below reads and writes its files there and never under the real data folder; TearDown
        // unsets it and removes the folder.
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        // TearDown sets the title code back to kTitleCodeWithRecords, so the value set here lasts
        // only while one of these tests runs.
        setTitleCode(3);
        recorddouble::reset();
        // Hit counts of 10, 20, 30 and 40 reach brackets 1 to 4, and the level borders sit at 1000
        // and 5000 points; cases that need other values overwrite these per case.
        setThresholds("scoreBonus", 10, 20, 30, 40);
        setThresholds("skillBonus", 10, 20, 30, 40);
        state().gameValues["levelUpBorder1"] = 1000.0f;
        state().gameValues["levelUpBorder2"] = 5000.0f;
        // The display pointer is set before the source is registered, so the record system never
        // reads a source that answers with a stale display.
        g_display = &display_;
        SysRecord::setScoreDisplaySource(&displaySource);
        player_ = new TestPlayer();
        records_ = new SysRecord();
        // init is reached through qe::system::SystemBase, the same interface the frame table in
        // the play-time test hands to stepFrameWith.
        static_cast<qe::system::SystemBase*>(records_)->init(nullptr);
    }
    void TearDown() override
    {
        // The records are deleted before the player is released, since setMainPlayer may have
        // handed the system this player.
        delete records_;
        player_->release();
        SysRecord::setScoreDisplaySource(nullptr);
        g_display = nullptr;
        setTitleCode(SysRecord::kTitleCodeWithRecords);
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(home_);
    }
    // Writes the four keys prefix2x to prefix5x; "scoreBonus" with 10, 20, 30, 40 sets
    // scoreBonus2x to 10 up to scoreBonus5x at 40.
    static void setThresholds(const std::string& prefix, float t2, float t3, float t4, float t5)
    {
        const float values[4] = {t2, t3, t4, t5};
        for (int i = 0; i < 4; ++i) state().gameValues[prefix + std::to_string(i + 2) + "x"] = values[i];
    }
    // Saved records of the current mode, as a finished campaign leaves them.
    void save(const std::vector<StageRecord>& list)
    {
        // Each record is begun, overwritten whole and ended with keeping, so it is stored under
        // its missionID as a played mission would be; the overwrite replaces whatever
        // beginStageRecord set, such as the difficulty.
        for (const StageRecord& record : list) {
            records_->beginStageRecord(record.missionID);
            records_->current = record;
            records_->endRecord(true);
        }
    }

    fs::path home_;
    TestDisplay display_;
    TestPlayer* player_ = nullptr;
    SysRecord* records_ = nullptr;
};

TEST_F(ScoreKeeping, BonusBracketsEndAtTheFirstThresholdMissed)
{
    struct Case {
        float t2, t3, t4, t5;
        s32 hits;
        s32 bracket;
        float rate;
    };
    // The NaN and huge thresholds check that a float outside the s32 range still gives a defined
    // bracket: 1e30 stays unmet even at nearly the largest hit count, while NaN and -1e30 count as
    // met for 0 and -5 hits.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rates step 0.5 per bracket up to 2.5, then jump to 5.0 at bracket 4; 25 hits pass 10 and 20
    // but miss 30, so bracket 2 and rate 2.0.
    const Case cases[] = {
        {10, 20, 30, 40, 0, 0, 1.0f},   {10, 20, 30, 40, 9, 0, 1.0f},   {10, 20, 30, 40, 10, 1, 1.5f},
        {10, 20, 30, 40, 25, 2, 2.0f},  {10, 20, 30, 40, 39, 3, 2.5f},  {10, 20, 30, 40, 40, 4, 5.0f},
        {10, 20, 30, 40, 1000, 4, 5.0f},
        {10, 5, 30, 40, 7, 0, 1.0f},    // the first threshold missed ends the count
        {10.9f, 20, 30, 40, 10, 1, 1.5f},  // thresholds are truncated
        {1e30f, 20, 30, 40, std::numeric_limits<s32>::max() - 1, 0, 1.0f},  // saturated, never undefined
        {nan, 20, 30, 40, 0, 1, 1.5f},
        {-1e30f, 20, 30, 40, -5, 1, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t2 << "," << c.t3 << " hits " << c.hits);
        setThresholds("scoreBonus", c.t2, c.t3, c.t4, c.t5);
        const BonusRate score = scoreBonusRate(c.hits);
        EXPECT_EQ(score.bracket, c.bracket);
        EXPECT_EQ(score.rate, c.rate);
    }
    // The skill bonus reads its own thresholds.
    setThresholds("skillBonus", 1, 2, 3, 4);
    // Three hits meet thresholds 1, 2 and 3 and miss 4, giving bracket 3 and rate 2.5, whatever
    // the score bonus thresholds say.
    EXPECT_EQ(skillBonusRate(3).bracket, 3);
    EXPECT_EQ(skillBonusRate(3).rate, 2.5f);
}

TEST_F(ScoreKeeping, ScoreAddsTheBonusAndSaturates)
{
    constexpr s64 maxScore = std::numeric_limits<s64>::max();
    constexpr s32 maxPoints = std::numeric_limits<s32>::max();
    struct Case {
        const char* name;
        s64 start;
        s32 hits;
        s32 points;
        s64 expected;
    };
    // Traces: rate 1.5 on 3 points gives 4.5, cut to 4; on -3 it gives -4.5, cut to -4, so 100
    // becomes 96. Rate 5 on the largest s32 caps the gain at that largest value, and on the
    // smallest s32 caps the loss at it.
    const Case cases[] = {
        {"no bonus", 0, 0, 1000, 1000},
        {"rate 1.5", 0, 10, 1000, 1500},
        {"rate 5", 0, 40, 1000, 5000},
        {"truncated toward zero", 0, 10, 3, 4},
        {"negative toward zero", 100, 10, -3, 96},
        {"below zero stays 0", 100, 0, -500, 0},
        {"rate times points beyond 32 bits", 0, 40, maxPoints, maxPoints},
        {"negative beyond 32 bits", 1LL << 40, 40, std::numeric_limits<s32>::min(),
         (1LL << 40) + std::numeric_limits<s32>::min()},
        {"score at its end", maxScore - 10, 0, 1000, maxScore},
    };
    // Borders move far above 1000 and 5000 so that the small-score cases here cross none of them.
    state().gameValues["levelUpBorder1"] = 1e9f;
    state().gameValues["levelUpBorder2"] = 2e9f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins a new record at mission 10; beginning while a record runs drops the old
        // one, so the loop needs no end call.
        records_->beginStageRecord(10);
        records_->current.score = c.start;
        display_.hits = c.hits;
        records_->addScore(c.points);
        EXPECT_EQ(records_->current.score, c.expected);
    }
}

TEST_F(ScoreKeeping, LevelBordersRaiseTheLevelAndCelebrateOnce)
{
    struct Case {
        const char* name;
        std::vector<StageRecord> saved;
        bool player;
        bool mainPlayerClass;
        s32 points;
        s32 level;        // of the running record
        s32 threads;      // "threadLevelUp" started
        s32 playerLevel;  // the main player's level value
    };
    // With saved 4500 at level 1, adding 600 makes 5100, past 5000, so the running level is 1 and
    // the player 4 + 2 = 6; with 1500 + 100 the saved level already covers the 1000 border and
    // nothing moves. Two borders in one call still start one thread.
    const Case cases[] = {
        {"below the first border", {}, true, true, 999, 0, 0, 4},
        {"first border", {}, true, true, 1200, 1, 1, 5},
        {"both borders in one call", {}, true, true, 6000, 2, 1, 6},
        {"border reached with the campaign", {savedRecord(10, 4500, 1)}, true, true, 600, 1, 1, 6},
        {"campaign level already counted", {savedRecord(10, 1500, 1)}, true, true, 100, 0, 0, 4},
        {"another player class", {}, true, false, 6000, 2, 0, 4},
        {"no player", {}, false, true, 6000, 2, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing between cases keeps one case's saved records out of the next case's campaign
        // total.
        records_->clearRecords();
        save(c.saved);
        // Cleared so only threads started by this case's addScore are counted.
        state().bootedThreads.clear();
        player_->level = 4;
        player_->mainPlayerClass = c.mainPlayerClass;
        // With no player the running record still gains levels, but no thread starts and the
        // player keeps level 4.
        records_->setMainPlayer(c.player ? player_ : nullptr);
        records_->beginStageRecord(20);
        records_->addScore(c.points);
        EXPECT_EQ(records_->current.level, c.level);
        EXPECT_EQ(static_cast<s32>(state().bootedThreads.size()), c.threads);
        if (c.threads) {
            EXPECT_EQ(state().bootedThreads[0], "threadLevelUp");
        }
        EXPECT_EQ(player_->level, c.playerLevel);
    }
}

TEST_F(ScoreKeeping, SkillOrbsStartTheThreadOfTheCampaignCount)
{
    save({savedRecord(10, 0, 0, 1)});
    records_->beginStageRecord(20);
    // Thread names follow the campaign total modulo 3: remainder 1 gives threadSkillOrb1, 2 gives
    // threadSkillOrb2, 0 gives threadSkillFilled.
    for (int i = 0; i < 5; ++i) records_->addSkillOrb();
    EXPECT_EQ(records_->current.skillOrbCount, 5);
    // Campaign totals 2, 3, 4, 5, 6.
    EXPECT_EQ(state().bootedThreads, (std::vector<std::string>{"threadSkillOrb2", "threadSkillFilled",
                                                               "threadSkillOrb1", "threadSkillOrb2",
                                                               "threadSkillFilled"}));
    // A count read from a file may be anything; the thread name stays one of three.
    state().bootedThreads.clear();
    // C++ % gives -1 for -1 % 3, yet the expected name is the one for remainder 2, so a negative
    // total must still map to one of the three.
    records_->current.skillOrbCount = -3;
    records_->addSkillOrb();
    EXPECT_EQ(state().bootedThreads, std::vector<std::string>{"threadSkillOrb2"});  // -2 + 1 saved: -1
}

// Play time runs in the game's frame: the system's row in a frame table,
// updated only while the game is not paused.
TEST_F(ScoreKeeping, PlayTimeCountsWhileThePlayerCanActInGameTime)
{
    qe::system::Main main;
    qe::system::Game game;
    qe::render::setNoWait(1);
    qe::diag::Capture quiet;
    // A one-row frame table whose getter returns the record singleton, so stepFrameWith updates
    // only the record system.
    const std::vector<GameSystemEntry> table = {
        {"SysRecord", [] { return static_cast<qe::system::SystemBase*>(SysRecord::getInstance()); }, nullptr,
         nullptr, 7, 0, 6},
    };
    struct Case {
        const char* name;
        bool player, controllable, alive, paused;
        float timeScale;
        s64 perFrame;  // nanoseconds
        bool target;   // the display's target is fed
    };
    // Counted time is 16666667 ns, a sixtieth of a second, per frame at time scale 1 and half that
    // at 0.5. Targets are still fed when the player cannot act or is dead, but not when paused or
    // without a player.
    const Case cases[] = {
        {"playing", true, true, true, false, 1.0f, 16666667, true},
        {"slow motion", true, true, true, false, 0.5f, 8333333, true},
        {"not controllable", true, false, true, false, 1.0f, 0, true},
        {"dead", true, true, false, false, 1.0f, 0, true},
        {"paused", true, true, true, true, 1.0f, 0, false},
        {"no player", false, true, true, false, 1.0f, 0, false},
    };
    save({savedRecord(10, 300)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records_->beginStageRecord(20);
        records_->current.score = 45;
        records_->setMainPlayer(c.player ? player_ : nullptr);
        player_->controllable = c.controllable;
        player_->alive = c.alive;
        game.timeScale = c.timeScale;
        display_.hits = 12;
        display_.targets.clear();
        // Pause is cleared after the ten frames so the next case and later tests run unpaused.
        setGamePause(c.paused);
        for (int frame = 0; frame < 10; ++frame) stepFrameWith(table, 16);
        setGamePause(false);
        EXPECT_EQ(records_->current.playTime, 10 * c.perFrame);
        // The hit count is taken into maxHitCount only in frames whose play time counts.
        EXPECT_EQ(records_->current.maxHitCount, c.perFrame ? 12 : 0);
        EXPECT_EQ(display_.targets, c.target ? std::vector<s64>(10, 345) : std::vector<s64>{});
    }
}

TEST_F(ScoreKeeping, RunningRecordBeginsEndsAndStops)
{
    qe::diag::Capture capture;
    save({savedRecord(10, 100), savedRecord(20, 20)});
    state().difficulty = 2;
    display_.presets.clear();

    EXPECT_TRUE(records_->beginStageRecord(30));
    EXPECT_TRUE(records_->isRecording());
    EXPECT_EQ(records_->current.difficulty, 2);
    // The preset is the sum of the saved records 100 and 20.
    EXPECT_EQ(display_.presets, std::vector<s64>{120});  // the campaign so far
    records_->current.killCount = 3;
    // Beginning again while recording drops the running record and warns; its kill count is gone.
    EXPECT_TRUE(records_->beginStageRecord(30));  // the old record is dropped
    EXPECT_TRUE(capture.contains("レコード開始済みなので、破棄されます"));
    EXPECT_EQ(records_->current.killCount, 0);

    // Wall-clock seconds taken before endRecord, which stamps the kept record's endTime.
    const s64 before = static_cast<s64>(std::time(nullptr));
    records_->addScore(7);
    EXPECT_TRUE(records_->endRecord(true));
    EXPECT_FALSE(records_->isRecording());
    // Ending resets the running record, so its score reads 0 while the kept copy holds 7.
    EXPECT_EQ(records_->current.score, 0);
    ASSERT_EQ(records_->getRecordCount(), 3);
    EXPECT_EQ(records_->getRecords().at(30).score, 7);
    EXPECT_GE(records_->getRecords().at(30).endTime, before);
    EXPECT_FALSE(records_->endRecord(true));

    records_->beginStageRecord(40);
    // A stopped record is not kept: the count stays 3, and a second stop finds nothing to stop.
    EXPECT_TRUE(records_->stopRecord());
    EXPECT_FALSE(records_->stopRecord());
    EXPECT_EQ(records_->getRecordCount(), 3);

    EXPECT_TRUE(capture.failedChecks().empty());
    // Mission 0 is reported as a failed check, yet recording begins with that ID all the same.
    records_->beginStageRecord(0);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"無効ID"});
    EXPECT_TRUE(records_->isRecording());
    EXPECT_EQ(records_->current.missionID, 0);
    records_->stopRecord();

    // Ex mode starts its mission 70 at level 2.
    records_->setExMode(SysRecord::kExMode);
    records_->beginStageRecord(70);
    EXPECT_EQ(records_->current.level, 2);
    // Changing mode while recording is reported as a failed check but the mode still changes.
    records_->setExMode(SysRecord::kNormalMode);  // while recording: reported, set all the same
    EXPECT_EQ(capture.failedChecks().back(), "レコード中にモード変更することは許可されない");
    EXPECT_EQ(records_->getMode(), SysRecord::kNormalMode);
}

// Deaths and falls stay for the results however the record that counted
// them ends: dropped by the next record, stopped, ended without keeping, or
// counted while none ran. The next record kept takes them along (so they are
// saved with it) and they are not counted twice; a record dropped by a jump
// from the tools takes its own with it; each mode has its own, and clearing
// the records forgets them.
TEST_F(ScoreKeeping, LossesOfRecordsNotKeptStayForTheResults)
{
    // Writes straight into the running record, even when no record runs, as the "counted while no
    // record runs" step relies on.
    const auto lose = [this](s32 deaths, s32 falls) {
        records_->current.deadCount += deaths;
        records_->current.fallCount += falls;
    };
    const auto unkept = [this] {
        const StageRecord losses = records_->unkeptLosses();
        return std::vector<s32>{losses.deadCount, losses.fallCount};
    };
    // What the results show: saved records below 1000 combined with the losses set aside.
    const auto total = [this] {
        const StageRecord sum = StageRecord::combine(records_->sumRecordsBefore(1000), records_->unkeptLosses());
        return std::vector<s32>{sum.deadCount, sum.fallCount};
    };
    records_->beginStageRecord(20);
    lose(1, 0);
    records_->beginStageRecord(21);
    EXPECT_EQ(unkept(), (std::vector<s32>{1, 0})) << "dropped by the next record";
    lose(0, 1);
    records_->stopRecord();
    EXPECT_EQ(unkept(), (std::vector<s32>{1, 1})) << "stopped";
    records_->beginStageRecord(22);
    lose(1, 0);
    records_->endRecord(false);
    EXPECT_EQ(unkept(), (std::vector<s32>{2, 1})) << "ended without keeping";
    lose(0, 1);
    EXPECT_EQ(unkept(), (std::vector<s32>{2, 2})) << "counted while no record runs";
    records_->beginStageRecord(23);
    EXPECT_EQ(unkept(), (std::vector<s32>{2, 2})) << "set aside by the next record";
    lose(1, 1);
    records_->beginStageRecord(24);
    lose(5, 5);
    EXPECT_TRUE(records_->discardRecord());
    EXPECT_FALSE(records_->discardRecord());
    // Record 23 was dropped by 24 and brought its 1 death and 1 fall to 2, 2, making 3, 3; the
    // discarded 24 takes its 5, 5 away.
    EXPECT_EQ(unkept(), (std::vector<s32>{3, 3})) << "a record dropped by a jump takes its own losses";
    records_->beginStageRecord(25);
    lose(1, 0);
    records_->endRecord(true);
    // Record 25 keeps its own 1 death plus the 3, 3 set aside, giving 4 and 3, and the set-aside
    // count returns to zero so the total does not count them twice.
    EXPECT_EQ(unkept(), (std::vector<s32>{0, 0})) << "taken along by the record kept";
    EXPECT_EQ(records_->getRecords().at(25).deadCount, 4);
    EXPECT_EQ(records_->getRecords().at(25).fallCount, 3);
    EXPECT_EQ(total(), (std::vector<s32>{4, 3}));

    records_->setExMode(SysRecord::kExMode);
    EXPECT_EQ(unkept(), (std::vector<s32>{0, 0}));
    records_->setExMode(SysRecord::kNormalMode);
    records_->beginStageRecord(26);
    lose(1, 0);
    records_->stopRecord();
    records_->clearRecords();
    EXPECT_EQ(unkept(), (std::vector<s32>{0, 0}));
}

TEST_F(ScoreKeeping, ContinueJumpsAfterTheLastSavedMission)
{
    struct Case {
        const char* name;
        std::vector<StageRecord> saved;
        bool jumps;
        s32 mission;
        s32 difficulty;
        s64 preset;
    };
    // After 20 comes 30 at difficulty 2 with preset 120. After 60, the last mission, the jump is
    // to 60 again with 5, the score of 50 alone. Mission 70 has no next mission, so nothing moves
    // and difficulty stays 1.
    const Case cases[] = {
        {"after 20", {savedRecord(10, 100), savedRecord(20, 20)}, true, 30, 2, 120},
        {"after the last", {savedRecord(50, 5), savedRecord(60, 6)}, true, 60, 6, 5},
        {"outside the campaign", {savedRecord(10, 1), savedRecord(70, 7)}, false, -1, 1, -1},
        {"nothing saved", {}, false, -1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records_->clearRecords();
        save(c.saved);
        state().difficulty = 1;
        state().pendingMission = -1;
        display_.presets.clear();
        EXPECT_EQ(records_->continueFromLastRecord(), c.jumps);
        EXPECT_EQ(state().pendingMission, c.mission);
        EXPECT_EQ(state().difficulty, c.difficulty);
        EXPECT_EQ(display_.presets, c.jumps ? std::vector<s64>{c.preset} : std::vector<s64>{});
    }
    // nextMissionId keeps 60 as its own next and answers -1 for 70 and 15.
    EXPECT_EQ(nextMissionId(50), 60);
    EXPECT_EQ(nextMissionId(60), 60);
    EXPECT_EQ(nextMissionId(70), -1);
    EXPECT_EQ(nextMissionId(15), -1);
}

TEST_F(ScoreKeeping, RankingOrderAndCampaignSums)
{
    auto scored = [](s64 score, s64 endTime) {
        StageRecord record;
        record.score = score;
        record.endTime = endTime;
        return record;
    };
    EXPECT_EQ(records_->findNewestRanking(), nullptr);
    EXPECT_EQ(records_->insertRanking(scored(500, 1)), 0);            // into an empty list
    EXPECT_EQ(records_->insertRanking(scored(300, 5)), 1);
    // Both 300 entries end at 5; the later insert goes ahead of the earlier one, at index 1.
    EXPECT_EQ(records_->insertRanking(scored(300, 5)), 1);            // newest first among equals
    EXPECT_EQ(records_->insertRanking(scored(100, 2)), 3);              // below all: at the old length
    // 2^32 + 1 goes above 500, which needs the full 64-bit compare.
    EXPECT_EQ(records_->insertRanking(scored((1LL << 32) + 1, 3)), 0);   // 64-bit signed compare
    EXPECT_EQ(records_->insertRanking(scored(-1, 0)), 5);
    // The list is now 2^32+1, 500, 300, 300, 100, -1 with end times 3, 1, 5, 5, 2, 0, so the
    // latest end time 5 first appears at index 2.
    ASSERT_EQ(records_->getRankingCount(), 6);
    // The first of the latest end times.
    EXPECT_EQ(records_->findNewestRanking(), &records_->getRankingEntry(2)->record);
    EXPECT_EQ(records_->getRankingEntry(6), nullptr);
    EXPECT_EQ(records_->getRankingEntry(-1), nullptr);
    // Each mode has its own list.
    records_->setExMode(SysRecord::kExMode);
    EXPECT_EQ(records_->getRankingCount(), 0);
    records_->setExMode(SysRecord::kNormalMode);

    StageRecord r10 = savedRecord(10, 100, 1, 2), r20 = savedRecord(20, 50, 0, 1), r30 = savedRecord(30, 7);
    r10.maxHitCount = 40;
    r20.maxHitCount = 9;
    r10.playTime = 5;
    r20.playTime = 6;
    // Saved out of mission order; records are looked up by mission ID, as the at(30) and at(25)
    // reads show.
    save({r30, r10, r20});
    // No saved mission lies below 10, and the empty sum is compared bytewise with a
    // value-initialised record, so every field must be zero.
    const StageRecord none = records_->sumRecordsBefore(10), zero{};
    EXPECT_EQ(std::memcmp(&none, &zero, sizeof(StageRecord)), 0);
    // Sums missions 10 and 20: scores 100 + 50, play times 5 + 6, orbs 2 + 1; the larger hit count
    // 40 is kept, and the ID and difficulty come from 20.
    const StageRecord sum = records_->sumRecordsBefore(30);
    EXPECT_EQ(sum.score, 150);
    EXPECT_EQ(sum.playTime, 11);
    EXPECT_EQ(sum.missionID, 20);
    EXPECT_EQ(sum.difficulty, 2);  // the last record summed
    EXPECT_EQ(sum.maxHitCount, 40);
    EXPECT_EQ(sum.level, 1);
    EXPECT_EQ(sum.skillOrbCount, 3);

    // A record with itself doubles the sums and keeps the rest; no name.
    StageRecord named = r10;
    named.setName(3, 'x');
    named.setNameCount(4);
    const StageRecord twice = StageRecord::combine(named, named);
    EXPECT_EQ(twice.score, 200);
    EXPECT_EQ(twice.playTime, 10);
    EXPECT_EQ(twice.skillOrbCount, 4);
    EXPECT_EQ(twice.missionID, 10);
    EXPECT_EQ(twice.maxHitCount, 40);
    EXPECT_EQ(twice.nameCount, 0);
    EXPECT_EQ(twice.name[3], 0);
}

// "GetRanking" as the mission functions bind it.
SQInteger getRanking(HSQUIRRELVM vm)
{
    // Argument 2 is the index, since slot 1 holds the call's environment; a non-integer throws the
    // error text the globals test expects.
    SQInteger index = 0;
    if (SQ_FAILED(sq_getinteger(vm, 2, &index))) return sq_throwerror(vm, "Incorrect function argument");
    // Out-of-range indices come back to the script as null, as the outside check below relies on.
    return pushRankingEntry(vm, static_cast<s32>(index));
}

TEST_F(ScoreKeeping, ScriptsWriteRankingEntriesThroughACheckedLink)
{
    SysScript script;
    script.init(nullptr);
    SquirrelObject root = SquirrelVM::GetRootTable();
    SquirrelVM::CreateFunction(root, &getRanking, "GetRanking", "*");

    // 900 ranks above 800, so index 1 holds mission 20.
    records_->insertRanking(savedRecord(10, 900));
    records_->insertRanking(savedRecord(20, 800));
    // The name entry writes the player's name into the entry itself.
    EXPECT_EQ(runScriptSource("::entry <- GetRanking(1); entry.setName(0, 0x30C9); entry.setNameCount(1);"
                              "::outside <- (GetRanking(2) == null && GetRanking(-1) == null);"),
              "");
    const StageRecord& second = records_->getRankingEntry(1)->record;
    EXPECT_EQ(second.getName(0), 0x30C9);
    EXPECT_EQ(second.getNameCount(), 1);
    EXPECT_EQ(runScriptSource("if (!::outside) throw \"index outside the list\";"), "");
    // Moving entries keeps the link: a new best entry moves it to place 2.
    records_->insertRanking(savedRecord(30, 1000));
    EXPECT_EQ(runScriptSource("entry.setNameCount(2);"), "");
    EXPECT_EQ(records_->getRankingEntry(2)->record.getNameCount(), 2);

    // Reading the ranking anew removes the old entries: the link answers an error.
    records_->loadRankingFile();
    EXPECT_EQ(records_->getRankingCount(), 0);
    EXPECT_NE(runScriptSource("entry.setNameCount(3);"), "");
    EXPECT_NE(runScriptSource("local n = entry.missionID;"), "");
    script.term();
}

}  // namespace
