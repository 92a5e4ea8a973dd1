// Boss fights without a window: each arena mission run through the whole
// game's frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"
#include "TaskTarren.h"
#include "TaskFinishEffect.h"
#include "qeTask.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace {

class BossFight : public HeadlessMissionFixture {
protected:
    // Every file a fight asks for is in the build's content.
    void TearDown() override
    {
        EXPECT_EQ(linesWith({"リソースパスが見つかりません"}), std::vector<std::string>{});
        HeadlessMissionFixture::TearDown();
    }
};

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

TEST_F(BossFight, GaldorShowsEveryAttackLosesBothArmsKneelsDiesAndTheRecordIsSavedBeforeTheTitle)
{
    ASSERT_TRUE(startAt(25));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(25);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"galdor: ", "ms025: galdor down", "ms025: record"});
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    for (const char* maker : {"galdor: makeWave", "galdor: makePunch", "galdor: makeFlash", "galdor: makeBottomLaser",
                              "galdor: makeFaceLaser", "galdor: arm 0 torn off", "galdor: arm 1 torn off"}) {
        EXPECT_LT(first(maker), first("galdor: phase 2")) << maker << " before the harder phase";
    }
    EXPECT_LT(first("galdor: phase 2"), first("galdor: defeated"));
    EXPECT_LT(first("galdor: defeated"), first("galdor: finish effect"));
    EXPECT_LT(first("galdor: finish effect"), first("ms025: galdor down"));
    EXPECT_LT(first("ms025: galdor down"), first("ms025: record saved"));
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

TEST_F(BossFight, RukUsesEveryMakerChangesPhaseDiesInItsBurstAndTheRecordIsSavedBeforeTheTitle)
{
    ASSERT_TRUE(startAt(21));
    bool left = false;
    std::vector<std::string> linesAtBurst;
    const int frames = runUntil(
        [&] {
            const auto* tasks = qe::system::Task::getInstance();
            if (linesAtBurst.empty() && tasks && tasks->findTaskOfType<TaskRukFinish>()) {
                linesAtBurst = linesWith({"ruk: make", "ruk: phase", "ruk: defeated"});
            }
            left = left || !missionIs(21);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    // The burst came with the defeat, after every maker and the harder phase.
    ASSERT_FALSE(linesAtBurst.empty()) << "no death burst";
    EXPECT_EQ(linesAtBurst.back(), "ruk: defeated");
    const auto first = [&](const std::string& line) { return indexOf(linesAtBurst, line); };
    for (const char* maker : {"ruk: makeBullet", "ruk: makePonde", "ruk: makeTornade", "ruk: makeFubi", "ruk: makeTen"}) {
        EXPECT_LT(first(maker), first("ruk: phase 2")) << maker << " before the harder phase";
    }
    EXPECT_LT(first("ruk: phase 2"), first("ruk: defeated"));
    const std::vector<std::string> mission = linesWith({"ms021: ruk down", "ms021: record saved"});
    EXPECT_EQ(mission, (std::vector<std::string>{"ms021: ruk down", "ms021: record saved"}));
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

TEST_F(BossFight, TavilaUsesEveryMakerChangesPhaseFallsAndTheRecordIsSavedBeforeTheTitle)
{
    ASSERT_TRUE(startAt(23));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(23);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"tavila: make", "tavila: phase", "tavila: defeated",
                                                      "tavila: finish", "ms023: tavila down", "ms023: record"});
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
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

TEST_F(BossFight, GamaUsesEveryAttackChangesPhaseDiesAndTheRecordIsSavedBeforeTheTitle)
{
    ASSERT_TRUE(startAt(24));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(24);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"gama: ", "ms024: "});
    const auto first = [&](const std::string& line) { return indexOf(lines, line); };
    const auto firstStarting = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
               lines.begin();
    };
    ASSERT_GE(first("ms024: gama life 300"), 0) << "the mission shortens the fight";
    for (const char* attack : {"gama: makePunch", "gama: makeBash", "gama: makeWater", "gama: makeDrop"}) {
        EXPECT_GE(first(attack), 0) << attack;
        EXPECT_LT(first(attack), first("gama: phase 2")) << attack << " before the harder phase";
    }
    const std::ptrdiff_t struck = firstStarting("gama: back struck for ");
    ASSERT_LT(struck, static_cast<std::ptrdiff_t>(lines.size())) << "no blow on the back was counted";
    EXPECT_LT(first("ms024: onto the back"), struck);
    EXPECT_LT(first("gama: phase 2"), first("gama: defeated"));
    EXPECT_LT(first("gama: defeated"), first("gama: finish"));
    EXPECT_LT(first("gama: finish"), first("ms024: gama down"));
    EXPECT_LT(first("ms024: gama down"), first("ms024: record saved"));
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

TEST_F(BossFight, TarrenUsesEveryMakerChangesPhaseFallsInHisBurstAndTheRecordIsSaved)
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
                burstAt = static_cast<std::ptrdiff_t>(linesWith({"tarren: ", "ms022: "}).size());
            }
            left = left || !missionIs(22);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines = linesWith({"tarren: ", "ms022: "});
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
    EXPECT_LE(burstAt, first("tarren: defeated") + 1);
    EXPECT_LT(first("tarren: defeated"), first("ms022: tarren down"));
    EXPECT_LT(first("ms022: tarren down"), first("ms022: record saved"));
    EXPECT_LT(first("ms022: record saved"), count);
    EXPECT_TRUE(sawShieldMotion) << "the shield never changed its motion";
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

TEST_F(BossFight, OsselUsesEveryMakerAndHerVacuumChangesPhaseFallsAndTheRecordIsSaved)
{
    ASSERT_TRUE(startAt(27));
    bool left = false;
    const int frames = runUntil(
        [&] {
            left = left || !missionIs(27);
            return left && missionIs(105);
        },
        6000);
    ASSERT_LT(frames, 6000) << capture_.text();
    const std::vector<std::string> lines =
        linesWith({"ossel: make", "ossel: setVaccum", "ossel: phase", "ossel: defeated", "ossel: finish",
                   "ms027: vacuum pulls", "ms027: ossel down", "ms027: record"});
    // The first line that starts with the text; the end when there is none.
    const auto first = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
               lines.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(lines.size());
    for (const char* maker : {"ossel: setVaccumEnable true", "ms027: vacuum pulls the player", "ossel: makeSlash",
                              "ossel: makeFuda", "ossel: makeHoming", "ossel: makeTirv 0", "ossel: makeTirv 1",
                              "ossel: makeTirv 2", "ossel: makeShock"}) {
        EXPECT_LT(first(maker), first("ossel: phase 2")) << maker << " before the harder phase";
    }
    EXPECT_LT(first("ossel: setVaccumEnable true"), first("ossel: setVaccumEnable false"));
    EXPECT_LT(first("ossel: phase 2"), first("ossel: defeated"));
    EXPECT_LT(first("ossel: defeated"), first("ossel: finish effect"));
    EXPECT_LT(first("ossel: finish effect"), first("ms027: ossel down"));
    EXPECT_LT(first("ms027: ossel down"), first("ms027: record saved"));
    EXPECT_LT(first("ms027: record saved"), end);
    EXPECT_FALSE(std::filesystem::is_empty(dataHome())) << "no record file";
    EXPECT_FALSE(capture_.contains("Error:"));
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

}  // namespace
