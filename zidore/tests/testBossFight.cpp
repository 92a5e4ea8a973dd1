// Boss fights without a window: the script-defined boss's arena mission run
// through the whole game's frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(BossFight, VobbiShowsEveryActionStateHalfLifeAndDefeatAndItsFinishRemovesIt)
{
    ASSERT_TRUE(startAt(20));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(20);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"vobbi: ", "ms020: "});
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    for (int state = 2; state <= 7; ++state) {
        const std::string line = "vobbi: state " + std::to_string(state);
        EXPECT_GE(first(line), 0) << line << " never entered";
        EXPECT_LT(first(line), first("vobbi: defeated")) << line;
    }
    EXPECT_LT(first("vobbi: phase 2"), first("vobbi: state 7")) << "big bullets only below half life";
    EXPECT_LT(first("vobbi: phase 2"), first("vobbi: defeated"));
    EXPECT_LT(first("vobbi: defeated"), first("ms020: threadVobbiFinish"));
    EXPECT_LT(first("ms020: threadVobbiFinish"), first("ms020: vobbi removed"));
    EXPECT_LT(first("ms020: vobbi removed"), first("ms020: record saved"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "vobbi: defeated"), 1);
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
