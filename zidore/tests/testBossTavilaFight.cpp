// Tavila's arena without a window: mission 23 run through the whole game's
// frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"

#include <gtest/gtest.h>

namespace {

class TavilaFight : public HeadlessMissionFixture {};

TEST_F(TavilaFight, EveryMakerThenTheHarderPhaseThenHerFallAndTheRecordBeforeTheTitle)
{
    ASSERT_TRUE(startAt(23));
    bool left = false;
    const int frames = runUntil(
        [&] {
            // The flag stays true once any frame is outside mission 23, so the run ends only when
            // mission 105 is reached after the arena has been left.
            left = left || !missionIs(23);
            return left && missionIs(105);
        },
        6000);
    // runUntil reaching the 6000 limit means the condition never held; printing the captured log
    // shows where the run stopped.
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"tavila: make", "tavila: phase", "tavila: defeated",
                                                      "tavila: finish", "ms023: tavila down", "ms023: record"});
    // Positions within the filtered log, so each EXPECT_LT below only checks which of two log
    // lines came earlier.
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    for (const char* maker : {"tavila: makeLaser", "tavila: makeLineStar", "tavila: makeStarDust"}) {
        EXPECT_LT(first(maker), first("tavila: phase 2")) << maker << " before the harder phase";
    }
    EXPECT_LT(first("tavila: phase 2"), first("tavila: defeated"));
    EXPECT_LT(first("tavila: defeated"), first("tavila: finish effect"));
    EXPECT_LT(first("tavila: finish effect"), first("ms023: tavila down"));
    EXPECT_LT(first("ms023: tavila down"), first("ms023: record saved"));
    const auto glides = linesWith({"tavila: glide to waypoint"});
    EXPECT_GE(glides.size(), 6u) << "the sixth trail begins the lines again";
    // A non-empty data home shows that the mission's end wrote its record before the game went on
    // to mission 105.
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    // Besides the order of events, the whole run must have logged no error and failed no check.
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
