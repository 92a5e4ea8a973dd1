// Records in play, without a window: what the records of the missions
// played give the main player of the next one, and the deaths and falls
// that the results show.
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskPlayerSefa.h"
#include "headlessMissionFixture.h"
#include "qeRender.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

namespace {

class RecordPlay : public HeadlessMissionFixture {
protected:
    static TaskPlayerSefa* mainPlayer()
    {
        const SysCharacter* characters = SysCharacter::getInstance();
        return characters ? dynamic_cast<TaskPlayerSefa*>(characters->getPlayer()) : nullptr;
    }
};

// Every third skill orb of the campaign is one more skill unit: two orbs of
// an earlier mission and the one the pots of mission 14 drop make the main
// player of the next mission start with four units instead of three. The
// level the earlier mission reached raises the player's above the first.
TEST_F(RecordPlay, ASkillOrbTakenInOneMissionGivesTheNextMissionsPlayerASkillUnit)
{
    ASSERT_TRUE(startAt(14));  // autoplay breaks the pots and walks over their drops
    SysRecord* records = SysRecord::getInstance();
    ASSERT_NE(records, nullptr);
    records->beginStageRecord(13);
    records->current.skillOrbCount = 2;
    records->current.level = 1;
    records->endRecord(true);

    const int limit = 60 * 60;
    ASSERT_LT(runUntil([this] { return capture_.contains("ms014: breaks"); }, limit), limit);
    const StageRecord played = records->sumRecordsBefore(1000);
    ASSERT_EQ(played.skillOrbCount, 3) << "the orb was not taken";

    requestMission(20);
    runUntil([] { return missionIs(20); }, 600);
    runUntil([] { return false; }, 2);
    const TaskPlayerSefa* player = mainPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->skillUnitCount, 4);
    EXPECT_EQ(player->level, std::min(played.level + 4, 6));
}

// The player loses its life, or walks off the stage's edge; the mission
// goes back to the title. The results count the loss whether they come next
// or another mission is played first, whose record drops the one that held
// the loss, and also when the mission kept no record (mission 16).
struct LossCase {
    const char* name;
    int mission;                // where the player is brought down
    const char* loss;           // the script that does it
    std::vector<int> between;   // missions played from the title before the results
    const char* shown;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class LossInPlay : public RecordPlay, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossInPlay, TheResultsShowTheDeathOrFallOfTheMissionPlayed)
{
    const LossCase& c = GetParam();
    ASSERT_TRUE(startAt(c.mission, {}));
    runUntil([&] { return missionIs(c.mission); }, 600);
    runUntil([] { return false; }, 60);
    ASSERT_EQ("", runScriptSource(c.loss));
    const int limit = 60 * 15;
    ASSERT_LT(runUntil([] { return missionIs(105); }, limit), limit) << "still in the mission after: " << c.loss;
    for (const int mission : c.between) {
        requestMission(mission);
        ASSERT_LT(runUntil([&] { return missionIs(mission); }, 600), 600) << "mission " << mission << " did not start";
        runUntil([] { return false; }, 60);
    }

    requestMission(90);
    // Said once the results are set up, and drawn under the total by the
    // first frame the renderer takes. On a busy machine the render thread
    // lets many game frames pass undrawn, so the wait counts the frames it
    // presented since the results began; the clock only ends a stuck run.
    runUntil([this] { return capture_.contains("ms090: Deaths"); }, 600);
    const qe::u64 presentedAtResults = qe::render::getPresentedFrameCount();
    const auto stuck = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    runUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return capture_.contains("ms090: total and") ||
                   qe::render::getPresentedFrameCount() >= presentedAtResults + 10 ||
                   std::chrono::steady_clock::now() > stuck;
        },
        std::numeric_limits<int>::max());
    EXPECT_EQ(linesWith({"ms090: Deaths"}), std::vector<std::string>{c.shown});
    EXPECT_EQ(linesWith({"ms090: total and"}).size(), 1u);
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

// The deaths the results show outlive a restart: the loss set aside goes
// with the next record kept, and is saved with it.
TEST_F(RecordPlay, TheResultsShowTheSameDeathsAfterARestart)
{
    const auto resultsSay = [this] {
        capture_.clear();
        requestMission(90);
        runUntil([this] { return capture_.contains("ms090: Deaths"); }, 600);
        return linesWith({"ms090: Deaths"});
    };
    ASSERT_TRUE(startAt(20, {}));
    runUntil([&] { return missionIs(20); }, 600);
    runUntil([] { return false; }, 60);
    ASSERT_EQ("", runScriptSource("GetPlayer().setLife(0);"));
    ASSERT_LT(runUntil([] { return missionIs(105); }, 60 * 15), 60 * 15) << "still in the mission after the death";
    requestMission(10);
    ASSERT_LT(runUntil([] { return missionIs(10) && mainPlayer(); }, 900), 900);
    runUntil([] { return false; }, 30);
    ASSERT_EQ("", runScriptSource("SetPlayerPos(Vec3(0.0, 0.0, 1500.0));"));
    runUntil([this] { return capture_.contains("goal reached"); }, 5 * 60);
    ASSERT_EQ(linesWith({"goal reached"}), std::vector<std::string>{"ms010: goal reached, record saved"});
    ASSERT_LT(runUntil([] { return missionIs(105); }, 5 * 60), 5 * 60);
    EXPECT_EQ(resultsSay(), std::vector<std::string>{"ms090: Deaths 1   Falls 0"});

    shutdownGame();
    started_ = false;
    ASSERT_TRUE(startAt(105, {}));
    runUntil([] { return missionIs(105); }, 600);
    EXPECT_EQ(resultsSay(), std::vector<std::string>{"ms090: Deaths 1   Falls 0"}) << "after a restart";
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

const char* const kDeath = "GetPlayer().setLife(0);";
const char* const kFall = "SetPlayerPos(Vec3(2500.0, -100.0, 0.0));";

INSTANTIATE_TEST_SUITE_P(
    Losses, LossInPlay,
    ::testing::Values(LossCase{"Death", 20, kDeath, {}, "ms090: Deaths 1   Falls 0"},
                      LossCase{"Fall", 20, kFall, {}, "ms090: Deaths 0   Falls 1"},
                      LossCase{"DeathThenAnotherBoss", 20, kDeath, {21}, "ms090: Deaths 1   Falls 0"},
                      LossCase{"FallWithoutARecord", 16, kFall, {}, "ms090: Deaths 0   Falls 1"},
                      LossCase{"FallWithoutARecordThenABoss", 16, kFall, {21}, "ms090: Deaths 0   Falls 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
