// The toad's arena mission without a window: run through the whole game's
// frame under autoplay to the title, checked from its log.
#include "headlessMissionFixture.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the headless fixture; it only gives these fight tests their own name.
class GamaFight : public HeadlessMissionFixture {};

TEST_F(GamaFight, EveryAttackThePhaseChangeTheDeathAndItsFinishComeInOrderBeforeTheSavedRecord)
{
    // Starts the run at mission 24; if that fails, the test stops here, since nothing below would
    // mean anything.
    ASSERT_TRUE(startAt(24));
    // `left` latches true on the first frame outside mission 24 and stays true, so the run ends
    // only on a frame in mission 105 reached after mission 24 was left.
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(24);
            return left && missionIs(105);
        },
        6000);
    // runUntil stops at its 6000-frame cap when the condition never held, so reaching 6000 means
    // the title never came; the whole log is printed to show how far the run got.
    ASSERT_LT(frames, 6000) << capture_.text();
    // Only the boss's and the mission's lines are kept, in log order, so the indexes below can be
    // compared to check order.
    const std::vector<std::string> lines = linesWith({"gama: ", "ms024: "});
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    // Returns lines.size() when no line starts with the prefix. The blow line ends in a varying
    // amount, so it is matched by its start, not whole.
    const auto firstStarting = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
               lines.begin();
    };
    // The index must not be negative: indexOf gives a negative index for a line that never came.
    ASSERT_GE(first("ms024: gama life 300"), 0) << "the mission shortens the fight";
    for (const char* attack : {"gama: makePunch", "gama: makeBash", "gama: makeWater", "gama: makeDrop"}) {
        EXPECT_GE(first(attack), 0) << attack;
        EXPECT_LT(first(attack), first("gama: phase 2")) << attack << " before the harder phase";
    }
    const std::ptrdiff_t struck = firstStarting("gama: back struck for ");
    // An index equal to lines.size() means no line matched.
    ASSERT_LT(struck, static_cast<std::ptrdiff_t>(lines.size())) << "no blow on the back was counted";
    EXPECT_LT(first("ms024: onto the back"), struck);
    EXPECT_LT(first("gama: phase 2"), first("gama: defeated"));
    EXPECT_LT(first("gama: defeated"), first("gama: finish"));
    EXPECT_LT(first("gama: finish"), first("ms024: gama down"));
    EXPECT_LT(first("ms024: gama down"), first("ms024: record saved"));
    // Saving the record must leave a file in the data home.
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
