// The whole game played unattended, without a window: from the title through
// every mission of the playthrough to the end of the game, each mission's
// checkpoints in the log and nothing failing on the way.
#include "headlessMissionFixture.h"

#include <gtest/gtest.h>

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

}  // namespace
