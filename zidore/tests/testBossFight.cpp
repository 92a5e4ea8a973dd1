// Boss fights without a window: the script-defined boss's arena mission run
// through the whole game's frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"

#include <gtest/gtest.h>

namespace {

class BossFight : public HeadlessMissionFixture {};

TEST_F(BossFight, WendleUsesEveryAttackChangesPhaseDiesAndTheRecordIsSavedBeforeTheTitle)
{
    ASSERT_TRUE(startAt(29));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(29);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines =
        linesWith({"wend: issue", "wend: phase", "wend: defeated", "ms029: wendle down", "ms029: record"});
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    for (const char* attack : {"wend: issueSlash", "wend: issueForward", "wend: issueBomb"}) {
        EXPECT_LT(first(attack), first("wend: phase 2")) << attack << " before the harder phase";
    }
    EXPECT_LT(first("wend: phase 2"), first("wend: defeated"));
    EXPECT_LT(first("wend: defeated"), first("ms029: wendle down"));
    EXPECT_LT(first("ms029: wendle down"), first("ms029: record saved"));
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
