// Records in play, without a window: what the records of the missions
// played give the main player of the next one, and the deaths and falls
// that the results show.
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskPlayerSefa.h"
#include "headlessMissionFixture.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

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
// player of the next mission start with four units instead of three.
TEST_F(RecordPlay, ASkillOrbTakenInOneMissionGivesTheNextMissionsPlayerASkillUnit)
{
    ASSERT_TRUE(startAt(14));  // autoplay breaks the pots and walks over their drops
    SysRecord* records = SysRecord::getInstance();
    ASSERT_NE(records, nullptr);
    records->beginStageRecord(13);
    records->current.skillOrbCount = 2;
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

// The player of a boss mission loses its life, or walks off the stage's
// edge; the mission goes back to the title, and the results, played next,
// count the loss.
class LossInPlay : public RecordPlay, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LossInPlay, TheResultsShowTheDeathOrFallOfTheMissionPlayed)
{
    const auto& [loss, shown] = GetParam();
    ASSERT_TRUE(startAt(20, {}));
    runUntil([] { return missionIs(20); }, 600);
    runUntil([] { return false; }, 60);
    ASSERT_EQ("", runScriptSource(loss));
    const int limit = 60 * 15;
    ASSERT_LT(runUntil([] { return missionIs(105); }, limit), limit) << "still in the mission after: " << loss;

    requestMission(90);
    // Said once the results are set up, and drawn under the total by the
    // first frame the renderer takes: on a busy machine the render thread
    // may let many frames pass undrawn, so the wait gives it time.
    runUntil(
        [this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return capture_.contains("ms090: total and");
        },
        5000);
    EXPECT_EQ(linesWith({"ms090: Deaths"}), std::vector<std::string>{shown});
    EXPECT_EQ(linesWith({"ms090: total and"}).size(), 1u);
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LossInPlay,
    ::testing::Values(std::make_pair("GetPlayer().setLife(0);", "ms090: Deaths 1   Falls 0"),
                      std::make_pair("SetPlayerPos(Vec3(2500.0, -100.0, 0.0));", "ms090: Deaths 0   Falls 1")),
    [](const auto& info) { return info.index == 0 ? std::string("Death") : std::string("Fall"); });

}  // namespace
