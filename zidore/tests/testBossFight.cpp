// Boss fights without a window: each arena mission run through the whole
// game's frame under autoplay, checked from its log.
#include "headlessMissionFixture.h"
#include "ModScriptDriver.h"
#include "TaskAttack.h"
#include "TaskBoss.h"
#include "TaskGaldor.h"
#include "TaskGama.h"
#include "TaskOssel.h"
#include "TaskPirra.h"
#include "TaskPlayer.h"
#include "TaskRuk.h"
#include "TaskTarren.h"
#include "TaskTavila.h"
#include "TaskVobbi.h"
#include "TaskZabuton.h"
#include "TaskMerrow.h"
#include "TaskMerrowAttacks.h"
#include "qePlay.h"
#include "TaskFinishEffect.h"
#include "qeTask.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using qetest::inOrder;
using qe::math::Vector3;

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

// ---------------------------------------------------------------- every attack can strike

// Each attack a boss makes can reach the player where its script uses it: in
// the game on its own content, the boss's AI held, the player (not
// invincible) standing where the script uses the pattern, the pattern run as
// the boss's script runs it, and every attack that struck the player noted
// by its kind.
class BossReach : public HeadlessMissionFixture {
public:
    template <class Boss>
    struct Pattern {
        const char* what;
        Vector3 at;  // where the player stands, in the boss's frame (+Z ahead)
        std::function<void(Boss&)> run;
        std::set<std::string> striking;  // the kinds of attack that must strike (kindOf)
    };

    // Runs the script source as a function of `self`, the boss as its own class.
    template <class Boss>
    static std::function<void(Boss&)> script(const std::string& body)
    {
        return [body](Boss& boss) {
            ASSERT_EQ(runScriptSource("::reachPattern <- function(self) { " + body + " }"), "");
            try {
                callScriptFunction(SquirrelVM::GetRootTable().GetValue("reachPattern"), &boss);
            } catch (const SquirrelError& error) {
                ADD_FAILURE() << body << ": " << error.desc();
            }
        };
    }

protected:
    static TaskPlayer* player()
    {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskPlayer>() : nullptr;
    }

    // An attack's kind: its class, and for a shot that homes, that it does
    // (one maker's homing shot and another's straight ones share a class).
    static std::string kindOf(const TaskAttackBase& attack)
    {
        const auto* homing = dynamic_cast<const TaskAttackHoming*>(&attack);
        return std::string(attack.getTypeName()) + (homing && homing->turnRate > 0.0f ? " homing" : "");
    }

    // The kinds of the boss's attacks that have struck so far.
    static void noteStrikes(const TaskCharacter& boss, std::set<std::string>& struck)
    {
        const auto* tasks = qe::system::Task::getInstance();
        for (const auto* node = tasks->firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
            const auto* attack = dynamic_cast<const TaskAttackBase*>(node->task);
            if (attack && attack->getOwner() == &boss && attack->hitCount > 0) struck.insert(kindOf(*attack));
        }
    }

    // The player whole and open to every blow, also while it lies down.
    static void keepOpen(TaskPlayer& target)
    {
        target.setInvincible(false);
        target.damageTime = 0.0f;
        target.resetLife();
    }

    // The player back where it stands for the pattern.
    static void standAt(TaskPlayer& target, const Vector3& at)
    {
        target.setPosForce(at);
        target.velocity = Vector3(0.0f, 0.0f, 0.0f);
        keepOpen(target);
    }

    // Enters the boss's mission without autoplay (the player can be hurt)
    // and runs each pattern in turn. The player is left to what pulls it
    // until a first blow; from then on it stands where it stood, so that the
    // pattern's other attacks may strike too.
    template <class Boss>
    void expectEveryAttackStrikes(int mission, const std::vector<Pattern<Boss>>& patterns)
    {
        ASSERT_TRUE(startAt(mission, {}));
        const auto* tasks = qe::system::Task::getInstance();
        Boss* found = nullptr;
        runUntil([&] { return (found = tasks->findTaskOfType<Boss>()) != nullptr; }, 600);
        ASSERT_NE(found, nullptr) << "the boss never came";
        runUntil([] { return false; }, 60);  // its setup done, both settled
        ASSERT_NE(player(), nullptr);
        const float ground = player()->getPos()->y;
        const qe::WeakRef<Boss> boss(found);
        for (const Pattern<Boss>& pattern : patterns) {
            SCOPED_TRACE(pattern.what);
            ASSERT_NE(boss.get(), nullptr);
            ASSERT_NE(player(), nullptr);
            // Held where it stands, facing where it faces.
            boss.get()->activeAI = 0;
            boss.get()->traceAttitude = 0;
            killAllAttacks();
            runUntil([] { return false; }, 2);
            Vector3 at = *boss.get()->getPos() + rotateVector(pattern.at, *boss.get()->getQuat());
            at.y = ground;
            standAt(*player(), at);
            runUntil([] { return false; }, 1);  // the game sees the player there
            pattern.run(*boss.get());
            std::set<std::string> struck;
            const auto allStruck = [&] {
                return std::includes(struck.begin(), struck.end(), pattern.striking.begin(), pattern.striking.end());
            };
            runUntil(
                [&] {
                    if (!boss.get() || !player()) return true;
                    noteStrikes(*boss.get(), struck);
                    // Once struck it is held where it stood: what knocked it
                    // away does not carry it out of the other attacks' way.
                    if (struck.empty()) {
                        keepOpen(*player());
                    } else {
                        standAt(*player(), at);
                    }
                    return allStruck();
                },
                kPatternFrames);
            EXPECT_TRUE(allStruck()) << "struck: " << ::testing::PrintToString(struck);
        }
    }

    static constexpr int kPatternFrames = 300;
};

// A pattern function of the boss's helper table, called with its state:
// "::Gama.punch(self, ::Gama.stateOf(self));" for ("Gama", "punch"); `prepare`
// runs first with `s` the state.
template <class Boss>
std::function<void(Boss&)> helper(const std::string& table, const std::string& name, const std::string& prepare = "")
{
    return BossReach::script<Boss>("local s = ::" + table + ".stateOf(self); " + prepare + " ::" + table + "." + name +
                                   "(self, s);");
}

TEST_F(BossReach, WendlesSlashBoltsAndBombStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskBossBase>;
    const auto run = [](const char* name) { return helper<TaskBossBase>("Wendle", name); };
    expectEveryAttackStrikes<TaskBossBase>(29, {
        P{"slash, close in", {0.0f, 0.0f, 150.0f}, run("slash"), {"class TaskAttackAttach"}},
        P{"bolts, middle range", {0.0f, 0.0f, 500.0f}, run("bolts"), {"class TaskAttackDirection"}},
        P{"bomb, just far off", {0.0f, 0.0f, 800.0f}, run("bomb"), {"class TaskAttackBomb"}},
        P{"bomb, at the far edge", {0.0f, 0.0f, 1150.0f}, run("bomb"), {"class TaskAttackBomb"}},
    });
}

TEST_F(BossReach, GamasPunchTongueJetAndDropStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskGama>;
    const auto run = [](const char* name) { return helper<TaskGama>("Gama", name); };
    expectEveryAttackStrikes<TaskGama>(24, {
        P{"punch, close in", {0.0f, 0.0f, 300.0f}, run("punch"), {"class TaskAttackFollowing"}},
        P{"tongue, close in", {0.0f, 0.0f, 300.0f}, run("bash"), {"class TaskLaserCollision"}},
        P{"water jet, middle range", {0.0f, 0.0f, 800.0f}, run("water"), {"class TaskLaserCollision"}},
        P{"drop, far off", {0.0f, 0.0f, 1300.0f}, run("drop"), {"class TaskShockWave"}},
    });
}

TEST_F(BossReach, GaldorsFistWaveLasersAndEmbersStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskGaldor>;
    const auto run = [](const char* name) { return helper<TaskGaldor>("Galdor", name); };
    expectEveryAttackStrikes<TaskGaldor>(25, {
        // In front on its left, where the fist of the arm on the player's side comes down.
        P{"smash, close in", {-420.0f, 0.0f, 300.0f}, run("smash"),
          {"class TaskAttackFollowing", "class TaskAttackForward"}},
        P{"focus, middle range", {0.0f, 0.0f, 1200.0f}, run("focus"),
          {"class TaskGaldorBottomLaser", "class TaskFaceLaser"}},
        P{"flash, far off", {0.0f, 0.0f, 1800.0f}, run("flash"), {"class TaskLaserGaldor", "class TaskAttackEmbers"}},
    });
}

TEST_F(BossReach, RuksShotsRingsTornadoStormAndTenStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskRuk>;
    // Each pattern begun as its "main" begins it, then stepped to the time
    // it fires at (the rings three times, once for each ring).
    const auto run = [](const std::string& name, const std::string& time, int steps = 1) {
        std::string prepare =
            "::Ruk.begin(self, s, \"" + name + "\", ::Ruk.kEntries." + name + "); s.time = " + time + ";";
        for (int i = 1; i < steps; ++i) prepare += " ::Ruk." + name + "(self, s);";
        return helper<TaskRuk>("Ruk", name, prepare);
    };
    expectEveryAttackStrikes<TaskRuk>(21, {
        P{"shots, close in", {0.0f, 0.0f, 300.0f}, run("shots", "0.35"), {"class TaskBulletLine"}},
        P{"rings, middle range", {0.0f, 0.0f, 600.0f}, run("rings", "1.0", 3), {"class TaskBulletLine"}},
        P{"storm, close in", {0.0f, 0.0f, 300.0f}, run("storm", "0.0"), {"class TaskFubi"}},
        P{"tornado, far off", {0.0f, 0.0f, 1000.0f}, run("tornado", "0.6"), {"class TaskTornade"}},
        P{"ten, just far off", {0.0f, 0.0f, 900.0f}, run("ten", "0.5"), {"class TaskTen"}},
    });
}

TEST_F(BossReach, TarrensBashChargeAndRingsStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskTarren>;
    const auto run = [](const char* name, const char* prepare) { return helper<TaskTarren>("Tarren", name, prepare); };
    expectEveryAttackStrikes<TaskTarren>(22, {
        P{"shield bash, close in", {0.0f, 0.0f, 200.0f}, run("guard", "s.step = 1;"), {"class TaskTackle"}},
        P{"charge, middle range", {0.0f, 0.0f, 600.0f}, run("charge", "s.step = 0;"), {"class TaskTackle"}},
        P{"rings, far off", {0.0f, 0.0f, 1000.0f}, run("throwRings", ""), {"class TaskBulletNono"}},
    });
}

TEST_F(BossReach, TavilasStarsAndBeamStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskTavila>;
    const auto run = [](const char* name) { return helper<TaskTavila>("Tavila", name); };
    expectEveryAttackStrikes<TaskTavila>(23, {
        // They fly out to her side.
        P{"line stars, close in", {250.0f, 0.0f, 0.0f}, run("lineStars"), {"class TaskBulletBatchEffect"}},
        P{"beam, middle range", {0.0f, 0.0f, 600.0f}, run("beam"), {"class TaskLaserCollision"}},
        P{"star dust, far off", {0.0f, 0.0f, 1100.0f}, run("starDust"), {"class TaskBulletBatchEffect"}},
    });
}

TEST_F(BossReach, PirrasSlashStarsCharmsWaveAndLasersStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskPirra>;
    const auto run = [](const char* name) { return helper<TaskPirra>("Pirra", name); };
    expectEveryAttackStrikes<TaskPirra>(26, {
        P{"slash, close in", {0.0f, 0.0f, 250.0f}, run("slash"), {"class TaskAttackFollowing", "class TaskHomingShot"}},
        P{"wind and wave, close in", {0.0f, 0.0f, 300.0f}, run("wind"), {"class TaskWave"}},
        P{"charms, middle range", {0.0f, 0.0f, 700.0f}, run("charms"),
          {"class TaskAttackFuda", "class TaskHomingShot homing"}},
        // The pentagram's stars fly out along fixed lanes: one passes here.
        P{"pentagram stars, far off", {-131.0f, 0.0f, 1100.0f}, run("stars"), {"class TaskHomingShot"}},
        P{"circling stars, far off", {0.0f, 0.0f, 1100.0f}, run("stars"), {"class TaskBulletRadial"}},
        P{"lasers, far off", {0.0f, 0.0f, 1100.0f}, run("kuji"), {"class TaskLaserKuji", "class TaskLaserHitback"}},
    });
}

TEST_F(BossReach, OsselsSlashShockCharmsAndCushionsStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskOssel>;
    const auto run = [](const char* name) { return helper<TaskOssel>("Ossel", name); };
    expectEveryAttackStrikes<TaskOssel>(27, {
        P{"slash, close in", {0.0f, 0.0f, 200.0f}, run("slash"), {"class TaskAttackFollowing"}},
        P{"shock, close in", {0.0f, 0.0f, 300.0f}, run("shock"), {"class TaskShockWave"}},
        P{"talismans, middle range", {0.0f, 0.0f, 700.0f}, run("talismans"), {"class TaskAttackFuda"}},
        P{"cushions, middle range", {0.0f, 0.0f, 700.0f}, run("cushions"), {"class TaskZabuton homing"}},
        P{"first orb, middle range", {0.0f, 0.0f, 700.0f}, run("orbs"), {"class TaskZabuton homing"}},
        P{"second orb, middle range", {0.0f, 0.0f, 700.0f}, run("orbs"), {"class TaskZabuton homing"}},
        P{"third orb, middle range", {0.0f, 0.0f, 700.0f}, run("orbs"), {"class TaskZabuton homing"}},
    });
}

TEST_F(BossReach, MerrowsButterfliesLasersAndShockStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskMerrow>;
    const auto run = [](const char* name, const char* prepare = "") {
        return helper<TaskMerrow>("Merrow", name, prepare);
    };
    expectEveryAttackStrikes<TaskMerrow>(28, {
        P{"flutter of butterflies, far off", {0.0f, 0.0f, 1000.0f}, run("flutter", "s.radialType = 0;"),
          {"class TaskHomingButterfly", "class TaskHomingButterfly homing"}},
        P{"flutter of big bullets, far off", {0.0f, 0.0f, 1000.0f}, run("flutter", "s.radialType = 3;"),
          {"class TaskHomingButterfly"}},
        // The ring's butterflies leave it along its tangents: one passes here.
        P{"garden ring, middle range", {215.0f, 0.0f, 575.0f}, run("garden"), {"class TaskRollingButterfly"}},
        P{"garden swarm, middle range", {0.0f, 0.0f, 600.0f}, run("garden"), {"class TaskVelmorcho"}},
        P{"beams and shock, close in", {0.0f, 0.0f, 300.0f}, run("beams"),
          {"class TaskLaserRot", "class TaskLaserVelmor", "class TaskShockWave"}},
    });
}

TEST_F(BossReach, VobbisBulletsIcicleIceAndTackleStrikeThePlayerAtTheirRanges)
{
    using P = Pattern<TaskVobbi>;
    expectEveryAttackStrikes<TaskVobbi>(20, {
        P{"fan", {0.0f, 0.0f, 400.0f}, [](TaskVobbi& boss) { boss.shootFan(0); }, {"class TaskBulletVobbi"}},
        P{"wide fan", {0.0f, 0.0f, 400.0f}, [](TaskVobbi& boss) { boss.shootFan(1); }, {"class TaskBulletVobbi"}},
        // Every volley of one icicle attack, at once.
        P{"icicles", {0.0f, 0.0f, 500.0f},
          [](TaskVobbi& boss) {
              for (qe::u32 volley = 0; volley < 11; ++volley) boss.shootIcicles(volley);
          },
          {"class TaskIcicleFall"}},
        P{"big bullets", {0.0f, 0.0f, 300.0f}, [](TaskVobbi& boss) { boss.shootBigBullets(0); },
          {"class TaskRollingBullet"}},
        P{"ice throw", {0.0f, 0.0f, 600.0f}, [](TaskVobbi& boss) { boss.throwIce(); }, {"class TaskVobbiIceThrow"}},
        P{"tackle", {0.0f, 0.0f, 120.0f}, [](TaskVobbi& boss) { boss.startTackle(); }, {"class TaskVobbiTackle"}},
    });
}

// ---------------------------------------------------------------- the fight's own attacks strike

// A boss fighting as its own AI leads it (nothing held, no lane placed)
// against a player who stands still, open to every blow: where the mission
// put them, then at middle range, then close by, so that the AI picks its
// patterns for every range. The game's random numbers start as a new game's,
// so the run repeats. What the boss made is counted by kind in volleys (the
// frames on which a kind appeared): a kind made in several volleys that never
// struck is an attack the fight cannot land on a player who does not move.
struct OwnFight {
    const char* boss;
    int mission;
    TaskCharacter* (*find)(const qe::system::Task&);
};

template <class Boss>
TaskCharacter* findBoss(const qe::system::Task& tasks)
{
    return tasks.findTaskOfType<Boss>();
}

void PrintTo(const OwnFight& fight, std::ostream* out) { *out << fight.boss << " in mission " << fight.mission; }

class BossOwnFight : public BossReach, public testing::WithParamInterface<OwnFight> {
protected:
    static constexpr int kSeveralVolleys = 3;
    static constexpr int kStandFrames = 15 * 60;
    static constexpr float kMiddleRange = 650.0f;
    static constexpr float kCloseRange = 250.0f;
};

TEST_P(BossOwnFight, EveryKindOfAttackTheAIMakesOftenStrikesAPlayerStandingStill)
{
    const OwnFight fight = GetParam();
    ASSERT_TRUE(startAt(fight.mission, {}));
    const auto* tasks = qe::system::Task::getInstance();
    TaskCharacter* found = nullptr;
    runUntil([&] { return (found = fight.find(*tasks)) != nullptr; }, 600);
    ASSERT_NE(found, nullptr) << "the boss never came";
    const qe::WeakRef<TaskCharacter> boss(found);
    runUntil([] { return false; }, 60);  // the player down on the ground
    ASSERT_NE(player(), nullptr);
    ASSERT_NE(boss.get(), nullptr);
    const Vector3 start = *player()->getPos();
    std::map<std::string, int> volleys;
    std::set<std::string> struck;
    std::set<qe::u32> seen;
    // Where the mission put the player, then at middle range and close by on
    // the line from the boss to there.
    for (const float distance : {-1.0f, kMiddleRange, kCloseRange}) {
        SCOPED_TRACE(distance < 0.0f ? std::string("where the mission put the player")
                                     : "at " + std::to_string(static_cast<int>(distance)));
        ASSERT_NE(boss.get(), nullptr);
        Vector3 at = start;
        if (distance > 0.0f) {
            Vector3 away = start - *boss.get()->getPos();
            away.y = 0.0f;
            at = *boss.get()->getPos() + away * (distance / std::max(away.length(), 1.0f));
            at.y = start.y;
        }
        const int frames = runUntil(
            [&] {
                if (!boss.get() || !player()) return true;
                standAt(*player(), at);
                std::set<std::string> madeNow;
                for (const auto* node = tasks->firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
                    const auto* attack = dynamic_cast<const TaskAttackBase*>(node->task);
                    if (!attack || attack->getOwner() != boss.get()) continue;
                    const std::string kind = kindOf(*attack);
                    if (seen.insert(attack->getID()).second) madeNow.insert(kind);
                    if (attack->hitCount > 0) struck.insert(kind);
                }
                for (const std::string& kind : madeNow) ++volleys[kind];
                return false;
            },
            kStandFrames);
        EXPECT_EQ(frames, kStandFrames) << "the boss or the player went";
    }
    std::vector<std::string> neverStruck;
    for (const auto& [kind, count] : volleys) {
        if (count >= kSeveralVolleys && !struck.contains(kind)) neverStruck.push_back(kind);
    }
    EXPECT_EQ(neverStruck, std::vector<std::string>{})
        << "made (volleys): " << testing::PrintToString(volleys) << "\nstruck: " << testing::PrintToString(struck);
    EXPECT_FALSE(volleys.empty()) << "the boss made no attack";
}

INSTANTIATE_TEST_SUITE_P(EveryBoss, BossOwnFight,
                         testing::Values(OwnFight{"Vobbi", 20, &findBoss<TaskVobbi>},
                                         OwnFight{"Ruk", 21, &findBoss<TaskRuk>},
                                         OwnFight{"Tarren", 22, &findBoss<TaskTarren>},
                                         OwnFight{"Tavila", 23, &findBoss<TaskTavila>},
                                         OwnFight{"Gama", 24, &findBoss<TaskGama>},
                                         OwnFight{"Galdor", 25, &findBoss<TaskGaldor>},
                                         OwnFight{"Pirra", 26, &findBoss<TaskPirra>},
                                         OwnFight{"Ossel", 27, &findBoss<TaskOssel>},
                                         OwnFight{"Merrow", 28, &findBoss<TaskMerrow>},
                                         OwnFight{"Wendle", 29, &findBoss<TaskBossBase>}),
                         [](const testing::TestParamInfo<OwnFight>& info) { return std::string(info.param.boss); });

}  // namespace
