// The sword-and-shield boss's arena mission without a window: fought under
// autoplay through the whole game's frame, checked from its log and from the
// burst of its defeat.
#include "TaskFinishEffect.h"
#include "TaskTarren.h"
#include "headlessMissionFixture.h"
#include "qeTask.h"

#include <gtest/gtest.h>

namespace {

class TarrenFight : public HeadlessMissionFixture {};

// Runs mission 22 under autoplay until it has left 22 and reached 105, then checks only the order
// of the first matching log lines, so lines repeated later in the fight do not change the result.
TEST_F(TarrenFight, EveryMakerRunsThenTheHarderPhaseThenHeFallsInHisBurstAndTheRecordIsSaved)
{
    ASSERT_TRUE(startAt(22));
    bool left = false;
    // How many log lines stood when his burst first showed; -1 before.
    std::ptrdiff_t burstAt = -1;
    bool sawShieldMotion = false;
    const int frames = runUntil(
        [&] {
            const auto* tasks = qe::system::Task::getInstance();
            if (const auto* boss = tasks ? tasks->findTaskOfType<TaskTarren>() : nullptr) {
                sawShieldMotion = sawShieldMotion || boss->getEffectMotionIndex() != 0;
            }
            if (burstAt < 0 && tasks && tasks->findTaskOfType<TaskRukFinish>()) {
                // Only the first sighting of the finish effect is kept; the count of matching
                // lines at that moment is on the same scale as first() indices, so burstAt 5 means
                // five such lines had been logged when the burst showed.
                burstAt = static_cast<std::ptrdiff_t>(linesWith({"tarren: ", "ms022: "}).size());
            }
            // left latches once 22 is no longer current, because the stop needs both leaving the
            // fight and standing in 105.
            left = left || !missionIs(22);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"tarren: ", "ms022: "});
    // Index of the first line with that prefix, or lines.size() when none has it, so a missing
    // line compares as count and fails the checks made against count.
    const auto first = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
               lines.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    for (const char* maker : {"tarren: makeTackle (bash", "tarren: makeTackle (charge)", "tarren: makeNono"}) {
        EXPECT_LT(first(maker), first("tarren: phase 2")) << maker << " before the harder phase";
    }
    EXPECT_LT(first("tarren: phase 2"), count);
    EXPECT_LT(first("tarren: phase 2"), first("tarren: defeated"));
    EXPECT_GT(burstAt, first("tarren: phase 2")) << "the burst of his defeat";
    // burstAt counts lines, so it may equal the defeated line's index plus one: the burst can show
    // once the defeat is logged, but not after a later line.
    EXPECT_LE(burstAt, first("tarren: defeated") + 1);
    EXPECT_LT(first("tarren: defeated"), first("ms022: tarren down"));
    EXPECT_LT(first("ms022: tarren down"), first("ms022: record saved"));
    EXPECT_LT(first("ms022: record saved"), count);
    EXPECT_TRUE(sawShieldMotion) << "the shield never changed its motion";
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
