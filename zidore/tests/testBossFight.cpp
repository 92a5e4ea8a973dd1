// Boss fights without a window: each arena mission run through the whole
// game's frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"
#include "TaskTarren.h"
#include "TaskMerrow.h"
#include "TaskMerrowAttacks.h"
#include "qePlay.h"
#include "TaskFinishEffect.h"
#include "qeTask.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>

namespace {

using qetest::inOrder;

class BossFight : public HeadlessMissionFixture {
protected:
    static constexpr int kFrameLimit = 6000;

    // Every file the fight asked for was there, its record was saved and
    // nothing failed on the way.
    void TearDown() override
    {
        EXPECT_EQ(linesWith({"リソースパスが見つかりません"}), std::vector<std::string>{});
        std::error_code error;
        EXPECT_FALSE(std::filesystem::is_empty(dataHome(), error)) << "no record file";
        EXPECT_FALSE(capture_.contains("Error:"));
        EXPECT_EQ(failedChecks(), std::vector<std::string>{});
        HeadlessMissionFixture::TearDown();
    }

    // Runs the arena mission under autoplay until the game has left it and is
    // back at the title; the log lines holding one of the texts. `eachFrame`
    // looks at the game between frames.
    std::vector<std::string> fightToTheTitle(int mission, const std::vector<std::string>& texts,
                                             const std::function<void()>& eachFrame = {})
    {
        if (!startAt(mission)) {
            ADD_FAILURE() << "the game did not start";
            return {};
        }
        bool left = false;
        const int frames = runUntil(
            [&] {
                if (eachFrame) eachFrame();
                left = left || !missionIs(mission);
                return left && missionIs(105);
            },
            kFrameLimit);
        EXPECT_LT(frames, kFrameLimit) << "never back at the title\n" << capture_.text();
        return linesWith(texts);
    }

    // Each of the texts begins a line before the first line that begins
    // with `later`.
    static void expectEachBefore(const std::vector<std::string>& lines, const std::vector<std::string>& texts,
                                 const std::string& later)
    {
        for (const std::string& text : texts) EXPECT_TRUE(inOrder(lines, {text, later}));
    }

};

TEST_F(BossFight, WendleUsesEveryAttackChangesPhaseDiesAndTheRecordIsSavedBeforeTheTitle)
{
    const auto lines = fightToTheTitle(29, {"wend: ", "ms029: "});
    expectEachBefore(lines, {"wend: issueSlash", "wend: issueForward", "wend: issueBomb"}, "wend: phase 2");
    EXPECT_TRUE(inOrder(lines, {"wend: phase 2", "wend: defeated", "ms029: wendle down", "ms029: record saved"}));
}

TEST_F(BossFight, GaldorShowsEveryAttackLosesBothArmsKneelsDiesAndTheRecordIsSavedBeforeTheTitle)
{
    const auto lines = fightToTheTitle(25, {"galdor: ", "ms025: "});
    expectEachBefore(lines,
                     {"galdor: makeWave", "galdor: makePunch", "galdor: makeFlash", "galdor: makeBottomLaser",
                      "galdor: makeFaceLaser", "galdor: arm 0 torn off", "galdor: arm 1 torn off"},
                     "galdor: phase 2");
    EXPECT_TRUE(inOrder(lines, {"galdor: phase 2", "galdor: defeated", "galdor: finish effect", "ms025: galdor down",
                                "ms025: record saved"}));
}

TEST_F(BossFight, RukUsesEveryMakerChangesPhaseDiesInItsBurstAndTheRecordIsSavedBeforeTheTitle)
{
    std::vector<std::string> linesAtBurst;
    fightToTheTitle(21, {}, [&] {
        const auto* tasks = qe::system::Task::getInstance();
        if (linesAtBurst.empty() && tasks && tasks->findTaskOfType<TaskRukFinish>()) {
            linesAtBurst = linesWith({"ruk: make", "ruk: phase", "ruk: defeated"});
        }
    });
    // The burst came with the defeat, after every maker and the harder phase.
    ASSERT_FALSE(linesAtBurst.empty()) << "no death burst";
    EXPECT_EQ(linesAtBurst.back(), "ruk: defeated");
    expectEachBefore(linesAtBurst, {"ruk: makeBullet", "ruk: makePonde", "ruk: makeTornade", "ruk: makeFubi", "ruk: makeTen"},
                     "ruk: phase 2");
    EXPECT_TRUE(inOrder(linesAtBurst, {"ruk: phase 2", "ruk: defeated"}));
    EXPECT_EQ(linesWith({"ms021: ruk down", "ms021: record saved"}),
              (std::vector<std::string>{"ms021: ruk down", "ms021: record saved"}));
}

TEST_F(BossFight, TavilaUsesEveryMakerChangesPhaseFallsAndTheRecordIsSavedBeforeTheTitle)
{
    const auto lines = fightToTheTitle(23, {"tavila: make", "tavila: phase", "tavila: defeated", "tavila: finish",
                                            "ms023: tavila down", "ms023: record"});
    expectEachBefore(lines, {"tavila: makeLaser", "tavila: makeLineStar", "tavila: makeStarDust"}, "tavila: phase 2");
    EXPECT_TRUE(inOrder(lines, {"tavila: phase 2", "tavila: defeated", "tavila: finish effect", "ms023: tavila down",
                                "ms023: record saved"}));
    EXPECT_GE(linesWith({"tavila: glide to waypoint"}).size(), 6u) << "the sixth trail begins the lines again";
}

TEST_F(BossFight, GamaUsesEveryAttackChangesPhaseDiesAndTheRecordIsSavedBeforeTheTitle)
{
    const auto lines = fightToTheTitle(24, {"gama: ", "ms024: "});
    ASSERT_TRUE(inOrder(lines, {"ms024: gama life 400"})) << "the mission shortens the fight";
    expectEachBefore(lines, {"gama: makePunch", "gama: makeBash", "gama: makeWater", "gama: makeDrop"}, "gama: phase 2");
    EXPECT_TRUE(inOrder(lines, {"ms024: onto the back", "gama: back struck for "})) << "a blow on the back counted";
    EXPECT_TRUE(inOrder(lines, {"gama: phase 2", "gama: defeated", "gama: finish", "ms024: gama down",
                                "ms024: record saved"}));
}

TEST_F(BossFight, TarrenUsesEveryMakerChangesPhaseFallsInHisBurstAndTheRecordIsSaved)
{
    // How many of his lines stood when his burst first showed; -1 before.
    std::ptrdiff_t burstAt = -1;
    bool sawShieldMotion = false;
    const auto lines = fightToTheTitle(22, {"tarren: ", "ms022: "}, [&] {
        const auto* tasks = qe::system::Task::getInstance();
        if (const auto* boss = tasks ? tasks->findTaskOfType<TaskTarren>() : nullptr) {
            sawShieldMotion = sawShieldMotion || boss->getEffectMotionIndex() != 0;
        }
        if (burstAt < 0 && tasks && tasks->findTaskOfType<TaskRukFinish>()) {
            burstAt = static_cast<std::ptrdiff_t>(linesWith({"tarren: ", "ms022: "}).size());
        }
    });
    expectEachBefore(lines, {"tarren: makeTackle (bash", "tarren: makeTackle (charge)", "tarren: makeNono"},
                     "tarren: phase 2");
    EXPECT_TRUE(inOrder(lines, {"tarren: phase 2", "tarren: defeated", "ms022: tarren down", "ms022: record saved"}));
    EXPECT_GT(burstAt, qetest::indexOfFirstStarting(lines, "tarren: phase 2")) << "the burst of his defeat";
    EXPECT_LE(burstAt, qetest::indexOfFirstStarting(lines, "tarren: defeated") + 1);
    EXPECT_TRUE(sawShieldMotion) << "the shield never changed its motion";
}

TEST_F(BossFight, VobbiShowsEveryActionStateHalfLifeAndDefeatAndItsFinishRemovesIt)
{
    const auto lines = fightToTheTitle(20, {"vobbi: ", "ms020: "});
    for (int state = 2; state <= 7; ++state) {
        EXPECT_TRUE(inOrder(lines, {"vobbi: state " + std::to_string(state), "vobbi: defeated"}));
    }
    EXPECT_TRUE(inOrder(lines, {"vobbi: phase 2", "vobbi: state 7"})) << "big bullets only below half life";
    EXPECT_TRUE(inOrder(lines, {"vobbi: phase 2", "vobbi: defeated", "ms020: threadVobbiFinish", "ms020: vobbi removed",
                                "ms020: record saved"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "vobbi: defeated"), 1);
}

TEST_F(BossFight, OsselUsesEveryMakerAndHerVacuumChangesPhaseFallsAndTheRecordIsSaved)
{
    const auto lines = fightToTheTitle(27, {"ossel: ", "ms027: "});
    expectEachBefore(lines,
                     {"ossel: setVaccumEnable true", "ms027: vacuum pulls the player", "ossel: makeSlash",
                      "ossel: makeFuda", "ossel: makeHoming", "ossel: makeTirv 0", "ossel: makeTirv 1",
                      "ossel: makeTirv 2", "ossel: makeShock"},
                     "ossel: phase 2");
    EXPECT_TRUE(inOrder(lines, {"ossel: setVaccumEnable true", "ossel: setVaccumEnable false"}));
    EXPECT_TRUE(inOrder(lines, {"ossel: phase 2", "ossel: defeated", "ossel: finish effect", "ms027: ossel down",
                                "ms027: record saved"}));
}

TEST_F(BossFight, MerrowUsesEveryMakerHerButterfliesRiseToAJumperAndNothingOfHersOutlivesHer)
{
    bool reddened = false;
    bool auraSeen = false;
    const auto lines = fightToTheTitle(28, {"merrow: ", "ms028: "}, [&] {
        const auto* tasks = qe::system::Task::getInstance();
        const auto* plays = qe::system::Play::getInstance();
        if (const auto* boss = tasks ? tasks->findTaskOfType<TaskMerrow>() : nullptr) {
            auraSeen = auraSeen || (plays && plays->findRoot(boss->aura));
        }
        for (const auto* node = tasks ? tasks->firstNode(TaskAttackBase::kTaskList) : nullptr; node; node = node->next) {
            const auto* shot = dynamic_cast<const TaskHomingButterfly*>(node->task);
            if (shot && shot->riseRate > 0.0f && shot->spriteColor.g < shot->baseColor.g - 0.05f) reddened = true;
        }
    });
    expectEachBefore(lines,
                     {"merrow: makeRadial", "merrow: makeHoming", "merrow: makeRing", "merrow: makeVelmor",
                      "merrow: makeLaser", "merrow: makeLaserH", "merrow: makeShock"},
                     "merrow: phase 2");
    EXPECT_TRUE(inOrder(lines, {"merrow: phase 2", "merrow: defeated", "merrow: finish effect", "ms028: merrow down",
                                "ms028: record saved"}));
    EXPECT_TRUE(auraSeen) << "her aura never played";
    EXPECT_TRUE(reddened) << "no butterfly reddened near the jumping player";
    // Back at the title: her aura, gauge and shots went with her.
    const auto* tasks = qe::system::Task::getInstance();
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->findTaskOfType<TaskMerrow>(), nullptr);
    EXPECT_EQ(tasks->findTaskOfType<TaskHomingButterfly>(), nullptr);
    EXPECT_EQ(tasks->findTaskOfType<TaskLaserVelmor>(), nullptr);
    EXPECT_EQ(tasks->findTaskOfType<TaskLaserRot>(), nullptr);
}

TEST_F(BossFight, PirraGuardsUsesEveryMakerThrowsThePlayerChangesPhaseFallsAndTheRecordIsSaved)
{
    const auto lines = fightToTheTitle(26, {"pirra: ", "ms026: "});
    expectEachBefore(lines,
                     {"pirra: makeSlash", "pirra: makeFuda", "pirra: makeLaser", "pirra: makeWave",
                      "pirra: makeRadialStar", "pirra: makeLaserKuji", "pirra: makeHoming", "pirra: makeStarRadial",
                      "pirra: makeStar4Player", "pirra: makeSenpu", "pirra: guard on", "pirra: guard off"},
                     "pirra: phase 2");
    EXPECT_TRUE(inOrder(lines, {"pirra: makeSenpu", "ms026: senpu lifted the player"}));
    EXPECT_TRUE(inOrder(lines, {"pirra: phase 2", "pirra: defeated", "pirra: finish effect", "ms026: pirra down",
                                "ms026: record saved"}));
}

}  // namespace
