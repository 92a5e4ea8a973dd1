// The whole game played unattended, without a window: from the title through
// every mission of the playthrough to the end of the game, each mission's
// checkpoints in the log and nothing failing on the way.
#include "headlessMissionFixture.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class Playthrough : public HeadlessMissionFixture {};

TEST_F(Playthrough, AutoplayRunsEveryMissionInOrderAndEndsTheGame)
{
    ASSERT_TRUE(startAt(105, {"-autoplay", "-demoexit"}));
    const int limit = 60 * 60 * 20;  // twenty minutes of game time
    const int frames = runUntil([] { return shutdownRequested(); }, limit);
    ASSERT_LT(frames, limit) << "the playthrough did not end";
    const std::vector<std::string> missions = linesWith({"checkpoint: mission ", "playthrough: "});
    ASSERT_FALSE(missions.empty());
    EXPECT_EQ(missions.front().rfind("playthrough: ", 0), 0u) << missions.front();
    EXPECT_EQ(missions.back(), "playthrough: done");
    // Each mission of the order began, in the order, and its scene ran.
    std::size_t begun = 0;
    for (const std::string& line : missions) begun += line.rfind("checkpoint: mission ", 0) == 0;
    EXPECT_EQ(missions.size(), begun + 2);
    EXPECT_TRUE(linesWith({"Error:"}).empty()) << linesWith({"Error:"}).front();
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

// A mission that reaches no checkpoint within the watchdog's time ends the
// run with an error naming it: here the countdown (a second and a half)
// against a watchdog of one second.
TEST_F(Playthrough, TheWatchdogEndsARunStuckBetweenCheckpoints)
{
    ASSERT_TRUE(startAt(105, {"-autoplay", "-demoexit"}));
    runUntil([this] { return capture_.contains("checkpoint: mission 1"); }, 600);
    ASSERT_EQ("", runScriptSource("::playthrough.order = [1]; ::playthrough.watchdogSeconds = 1;"));
    const int frames = runUntil([] { return shutdownRequested(); }, 60 * 30);
    ASSERT_LT(frames, 60 * 30) << "the watchdog did not end the run";
    EXPECT_EQ(linesWith({"Error: playthrough"}),
              std::vector<std::string>{"Error: playthrough: no checkpoint for 1 s in mission 1"});
    EXPECT_TRUE(linesWith({"playthrough: done"}).empty());
}

// Played from the keys, a mission that waits for its foes to fall would wait
// for ever once the player has fallen: each says so and goes back to the
// title instead.
class PlayerDown : public HeadlessMissionFixture, public ::testing::WithParamInterface<int> {
protected:
    // Once the player and the foes are up, the script fells the player; the
    // mission says so once and the game is back at the title within the time.
    void expectBackAtTheTitleAfter(const std::string& fall, int seconds)
    {
        const int mission = GetParam();
        ASSERT_TRUE(startAt(mission, {}));
        runUntil([&] { return missionIs(mission); }, 600);
        runUntil([] { return false; }, 60);
        ASSERT_EQ("", runScriptSource(fall));
        const int frames = runUntil([] { return missionIs(105); }, 60 * seconds);
        EXPECT_LT(frames, 60 * seconds) << "still in the mission after: " << fall;
        char down[32];
        std::snprintf(down, sizeof down, "ms%03d: player down", mission);
        EXPECT_EQ(linesWith({"player down"}), std::vector<std::string>{down});
    }
};

TEST_P(PlayerDown, AFallenPlayerEndsTheMissionAndTheGameGoesBackToTheTitle)
{
    expectBackAtTheTitleAfter("GetPlayer().setLife(0);", 10);
}

// One who walked off the stage's edge falls for ever with its life whole.
TEST_P(PlayerDown, APlayerFallenOffTheStageEndsTheMissionToo)
{
    if (GetParam() == 13) GTEST_SKIP() << "the fairy mission places the player itself, frame by frame";
    expectBackAtTheTitleAfter("SetPlayerPos(Vec3(2500.0, -100.0, 0.0));", 15);
}

INSTANTIATE_TEST_SUITE_P(WaitingMissions, PlayerDown, ::testing::Values(13, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29));

}  // namespace
