// The boss fights of the game in its window: each arena mission under
// autoplay, fought to the boss's death, and what the fight leaves behind.
#include "GameZo.h"
#include "qePlay.h"
#include "qeTask.h"
#include "TaskAttack.h"
#include "TaskAttackArea.h"
#include "TaskBoss.h"
#include "TaskBullet.h"
#include "TaskCameraGame.h"
#include "TaskEnemy.h"
#include "TaskEnemyMultiCollision.h"
#include "TaskFinishEffect.h"
#include "TaskGaldor.h"
#include "TaskGama.h"
#include "TaskHUD.h"
#include "TaskOssel.h"
#include "TaskMerrow.h"
#include "TaskMerrowAttacks.h"
#include "TaskPirra.h"
#include "TaskPirraAttack.h"
#include "TaskRuk.h"
#include "TaskTarren.h"
#include "TaskTavila.h"
#include "TaskVobbi.h"
// Last: it brings Qt, whose keywords are macros.
#include "missionWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <type_traits>
#include <string>
#include <vector>

namespace {

using qetest::inOrder;

class BossArenaWindow : public MissionWindowFixture {
protected:
    // What a boss's fight in the window showed.
    struct ArenaFight {
        // What runGame returned; expectFoughtCleanly takes only 0 as a run that ended well, so the
        // default -1 never passes.
        int status = -1;
        bool targeted = false;   // the boss with its gauge was a target of the game camera
        bool leftClean = false;  // at the title: no boss, gauge, camera target or leftover of its own
    };

    // A point of the fight between the boss's entry and its end: when
    // `reached` holds for the boss, `then` looks at it.
    template <class Boss>
    struct Waypoint {
        // The name handed to whenReady for this stage of the wait.
        std::string what;
        // Called with the live boss until it holds; when it is left empty, fightToTheTitle skips
        // the waypoint and waits for the title right after the boss is targeted.
        std::function<bool(Boss&)> reached;
        // Called with the boss once `reached` has held, before the wait for the title begins; the
        // tests use it to keep what they check at the end.
        std::function<void(Boss&)> then;
    };

    // The game camera, while the game runs.
    static TaskCameraGame* gameCamera()
    {
        const auto* game = qe::system::GameZo::getInstance();
        // A null game gives a null camera, which isCameraTarget reads as no target at all.
        return game ? game->getGameCamera() : nullptr;
    }

    // Whether the game camera holds the task as a target; the task is only
    // compared, never followed.
    static bool isCameraTarget(const void* task)
    {
        const TaskCameraGame* camera = gameCamera();
        if (!camera || !task) return false;
        // Compares addresses against each target slot in turn; a null task has already returned
        // false above, so a null slot can never match it.
        for (std::size_t i = 0; i < camera->getTargetCount(); ++i) {
            if (camera->getTarget(i) == task) return true;
        }
        return false;
    }

    // The first live task of class Boss, or null when the task system or the boss is absent; the
    // tests pass the concrete boss class, or TaskBossBase for mission 29.
    template <class Boss>
    static Boss* findBoss()
    {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<Boss>() : nullptr;
    }

    // Fights the arena mission in the game window with the switches: waits
    // for the boss of class Boss with its gauge (`gaugeOf`) as a target of the
    // game camera, then for the waypoint if one is given, then for the title,
    // where the boss, its gauge and camera target must be gone and
    // `nothingOfItsOwnLeft` must hold.
    template <class Boss, class GaugeOf>
    ArenaFight fightToTheTitle(int mission, GaugeOf gaugeOf, const std::function<bool()>& nothingOfItsOwnLeft,
                               const std::vector<std::string>& switches = {"-autoplay", "-demoexit"},
                               const Waypoint<Boss>& waypoint = {})
    {
        using Gauge = std::remove_pointer_t<decltype(gaugeOf(std::declval<Boss&>()))>;
        // "ms%03d.bnt" pads the number to three digits, so mission 29 gives "ms029.bnt", nine
        // characters plus the terminator, well inside 16; snprintf cuts a longer result instead of
        // writing past the buffer.
        char compiled[16];
        std::snprintf(compiled, sizeof compiled, "ms%03d.bnt", mission);
        startAtMission(mission, {compiled});
        ArenaFight fight;
        // Weak references, so that reading them after the boss and gauge are destroyed gives null
        // instead of a freed object.
        qe::WeakRef<Boss> boss;
        qe::WeakRef<Gauge> gauge;
        // The boss's address kept as a plain value: once the boss is gone it can still be compared
        // with the camera's targets, which is all isCameraTarget does with it.
        const void* bossIdentity = nullptr;
        // The last stage, shared by the path with a waypoint and the one without; it waits for
        // mission 105 and only then fills leftClean.
        const auto awaitTitle = [&] {
            qetest::whenReady(
                "the title after the fight", [] { return missionIs(105); },
                [&] {
                    // Clean means the boss task is gone, the gauge is gone or no longer alive, the
                    // camera holds nothing at the boss's old address and the test's own check
                    // passes; any one failing leaves leftClean false.
                    fight.leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                      !isCameraTarget(bossIdentity) && nothingOfItsOwnLeft();
                },
                quit());
        };
        // The stages chain: each stage's action registers the next wait, so the title is awaited
        // only after the boss was seen targeted, and after the waypoint when there is one.
        fight.status = runGame(switches, [&](CQeBaseApp&) {
            qetest::whenReady(
                "the boss with its gauge, a target of the game camera",
                [&] {
                    Boss* found = findBoss<Boss>();
                    // All three must hold on the same check: a boss not yet given its gauge, or
                    // not yet followed by the camera, does not count.
                    return found && gaugeOf(*found) && isCameraTarget(found);
                },
                [&] {
                    // Found again because the predicate's pointer was local to it; the wait has
                    // just seen a boss, so the dereference below has one to read.
                    boss.reset(findBoss<Boss>());
                    gauge.reset(gaugeOf(*boss.get()));
                    bossIdentity = boss.get();
                    fight.targeted = true;
                    // A default Waypoint has an empty `reached`, so a fight without one goes
                    // straight to the wait for the title.
                    if (!waypoint.reached) return awaitTitle();
                    qetest::whenReady(
                        waypoint.what,
                        [&] {
                            // The weak reference turns null if the boss dies before the waypoint,
                            // and the predicate then stays false.
                            Boss* found = boss.get();
                            return found && waypoint.reached(*found);
                        },
                        [&] {
                            waypoint.then(*boss.get());
                            awaitTitle();
                        },
                        quit());
                },
                quit());
        });
        // If a stage was never reached, the fields it sets keep their defaults: false for targeted
        // and leftClean.
        return fight;
    }

    // The fight ended well: the game ran to its end, the record was saved,
    // the boss was targeted and nothing of it was left.
    void expectFoughtCleanly(const ArenaFight& fight) const
    {
        EXPECT_EQ(0, fight.status);
        EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
        EXPECT_TRUE(fight.targeted);
        EXPECT_TRUE(fight.leftClean) << "a gauge, attack, volume or camera target of the boss outlived the fight";
        // Any "Error:" in the captured output fails the fight, even when every other check passed.
        EXPECT_FALSE(capture_.contains("Error:"));
    }
};

TEST_F(BossArenaWindow, TheBossMissionIsFoughtToTheEndAndLeavesNoGaugeTargetOrVolumeBehind)
{
    const ArenaFight fight = fightToTheTitle<TaskBossBase>(
        29, [](TaskBossBase& boss) { return boss.getLifeIndicator(); },
        [] { return !anyLive<TaskEnemyMultiCollision>(); });
    expectFoughtCleanly(fight);
    // Every kind of attack, the change of phase and both foes down, in order.
    const std::vector<std::string> lines = linesWith({"wend: ", "mukade: down", "ms029: "});
    for (const char* attack : {"wend: issueSlash", "wend: issueForward", "wend: issueBomb"}) {
        // A one-item list checks only that the attack appears somewhere, with no order against the
        // phase change.
        EXPECT_TRUE(inOrder(lines, {attack}));
    }
    EXPECT_TRUE(inOrder(lines, {"wend: phase 2", "wend: defeated", "ms029: wendle down", "ms029: centipede down",
                                "ms029: record saved"}));
    EXPECT_TRUE(inOrder(lines, {"mukade: down", "ms029: centipede down"}));
    // The whole line must appear as written, so any change in the volumes, group or damage stack
    // the mission reports fails it.
    EXPECT_TRUE(inOrder(lines, {"ms029: script-made boss: 6 volumes, same id again false, group 16, damage stack 0, "
                                "volume 6 false"}));
}

TEST_F(BossArenaWindow, GaldorIsFoughtArmByArmToItsEndAndLeavesNothingOfItsOwnBehind)
{
    // Stays false unless the waypoint ran; the waypoint's action leaves it true only when every
    // arm joint is found and scaled flat.
    bool armsHidden = false;
    const Waypoint<TaskGaldor> armsTornOff{
        "both arms torn off",
        [](TaskGaldor& galdor) { return !galdor.isExistSubCollision(0) && !galdor.isExistSubCollision(1); },
        [&](TaskGaldor& galdor) {
            armsHidden = true;
            for (const qe::s32 node : TaskGaldor::kArmMeshNodes) {
                const qe::module::Joint* mesh = galdor.findJoint(node);
                // A missing joint or a scale.x of 1e-6 or more turns it false, and nothing later
                // in the loop can turn it true again.
                armsHidden = armsHidden && mesh && mesh->transform.scale.x < 1.0e-6f;
            }
        }};
    const ArenaFight fight = fightToTheTitle<TaskGaldor>(
        25, [](TaskGaldor& galdor) { return galdor.getLifeBar(); }, [] { return !anyLive<TaskAttackBase>(); },
        {"-autoplay"}, armsTornOff);
    expectFoughtCleanly(fight);
    EXPECT_TRUE(armsHidden);
    const std::vector<std::string> lines = linesWith({"galdor: ", "ms025: "});
    for (const char* attack : {"galdor: makeWave", "galdor: makePunch", "galdor: makeFlash", "galdor: makeBottomLaser",
                               "galdor: makeFaceLaser"}) {
        EXPECT_TRUE(inOrder(lines, {attack}));
    }
    EXPECT_TRUE(inOrder(lines, {"galdor: phase 2", "galdor: defeated", "galdor: finish effect", "ms025: galdor down",
                                "ms025: record saved"}));
    EXPECT_TRUE(capture_.contains(kBackAtTitle));
}

TEST_F(BossArenaWindow, RukIsFoughtToItsDefeatAndLeavesNoGaugeAttackOrCameraTargetBehind)
{
    // Models made for attacks count as leftovers here, as well as the attacks themselves.
    const ArenaFight fight = fightToTheTitle<TaskRuk>(
        21, [](TaskRuk& ruk) { return ruk.getLifeIndicator(); },
        [] { return !anyLive<TaskAttackBase>() && !anyLive<TaskModelForAttack>(); });
    expectFoughtCleanly(fight);
    // The filter keeps "ruk: defeated" and the mission's lines, so only the defeat is ordered
    // against "ruk down" and the saved record.
    EXPECT_TRUE(inOrder(linesWith({"ruk: defeated", "ms021: "}), {"ruk: defeated", "ms021: ruk down", "ms021: record saved"}));
}

TEST_F(BossArenaWindow, TavilaIsFoughtToHerFallAndLeavesNoGaugeAttackOrTargetBehind)
{
    const ArenaFight fight = fightToTheTitle<TaskTavila>(
        23, [](TaskTavila& tavila) { return tavila.getLifeIndicator(); },
        [] { return !anyLive<TaskLaserCollision>() && !anyLive<TaskBulletBatchEffect>(); });
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"tavila: ", "ms023: "});
    for (const char* maker : {"tavila: makeLaser", "tavila: makeLineStar", "tavila: makeStarDust"}) {
        // Each maker must appear before the change to phase 2, not just somewhere in the fight.
        EXPECT_TRUE(inOrder(lines, {maker, "tavila: phase 2"}));
    }
    EXPECT_TRUE(inOrder(lines, {"tavila: phase 2", "tavila: defeated", "tavila: finish effect", "ms023: tavila down",
                                "ms023: record saved"}));
}

TEST_F(BossArenaWindow, TheToadIsDefeatedItsRecordSavedAndNothingOfItOutlivesTheFight)
{
    const ArenaFight fight = fightToTheTitle<TaskGama>(
        24, [](TaskGama& toad) { return toad.getLifeIndicator(); },
        [] { return !anyLive<TaskAttackBase>() && !anyLive<TaskEnemyMultiCollision>(); });
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"gama: ", "ms024: "});
    for (const char* attack : {"gama: makePunch", "gama: makeBash", "gama: makeWater", "gama: makeDrop"}) {
        EXPECT_TRUE(inOrder(lines, {attack, "gama: phase 2"}));
    }
    EXPECT_TRUE(inOrder(lines, {"gama: phase 2", "gama: defeated", "ms024: gama down", "ms024: record saved"}));
}

TEST_F(BossArenaWindow, TarrenIsFoughtToTheEndAndLeavesNoGaugeShieldAttackOrTargetBehind)
{
    // Empty until the waypoint stores the shield; if it never does, the leftover check below finds
    // no live shield.
    qe::WeakRef<TaskObjectBase> shield;
    const Waypoint<TaskTarren> shieldUp{"his shield", [](TaskTarren& tarren) { return tarren.getShield() != nullptr; },
                                        [&](TaskTarren& tarren) { shield.reset(tarren.getShield()); }};
    const ArenaFight fight = fightToTheTitle<TaskTarren>(
        22, [](TaskTarren& tarren) { return tarren.getLifeIndicator(); },
        [&] {
            // A TaskTarren still live at the title also counts as a leftover, besides the shield,
            // the tackles and the rings.
            return !(shield.get() && shield.get()->isAlive()) && !anyLive<TaskTackle>() && !anyLive<TaskBulletNono>() &&
                   !anyLive<TaskTarren>();
        },
        {"-autoplay", "-demoexit"}, shieldUp);
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"tarren: ", "ms022: "});
    for (const char* maker : {"tarren: makeTackle (bash", "tarren: makeTackle (charge)", "tarren: makeNono"}) {
        EXPECT_TRUE(inOrder(lines, {maker}));
    }
    EXPECT_TRUE(inOrder(lines, {"tarren: phase 2", "tarren: defeated", "ms022: tarren down", "ms022: record saved"}));
}

TEST_F(BossArenaWindow, VobbiIsFoughtToTheEndAndLeavesNoBarAttackOrTargetBehind)
{
    const ArenaFight fight = fightToTheTitle<TaskVobbi>(
        20, [](TaskVobbi& vobbi) { return vobbi.getLifeBar(); },
        [] { return !anyLive<TaskAttackBase>() && !anyLive<TaskVobbiFinish>(); });
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"vobbi: ", "ms020: "});
    // States 2 to 7 are each checked on their own, so a failure names the state that never showed.
    for (int state = 2; state <= 7; ++state) {
        EXPECT_TRUE(inOrder(lines, {"vobbi: state " + std::to_string(state)})) << "state " << state << " never entered";
    }
    EXPECT_TRUE(inOrder(lines, {"vobbi: phase 2", "vobbi: defeated", "ms020: threadVobbiFinish", "ms020: record saved"}));
}

TEST_F(BossArenaWindow, OsselIsFoughtToHerFallAndLeavesNoGaugeAttackOrTargetBehind)
{
    const ArenaFight fight = fightToTheTitle<TaskOssel>(
        27, [](TaskOssel& ossel) { return ossel.getLifeIndicator(); }, [] { return !anyLive<TaskAttackBase>(); });
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"ossel: ", "ms027: "});
    for (const char* maker : {"ossel: setVaccumEnable true", "ossel: makeSlash", "ossel: makeFuda", "ossel: makeHoming",
                              "ossel: makeTirv", "ossel: makeShock"}) {
        EXPECT_TRUE(inOrder(lines, {maker, "ossel: phase 2"}));
    }
    EXPECT_TRUE(inOrder(lines, {"ossel: phase 2", "ossel: defeated", "ossel: finish effect", "ms027: ossel down",
                                "ms027: record saved"}));
}

TEST_F(BossArenaWindow, MerrowIsFoughtToHerFallAndLeavesNoGaugeAuraShotOrTargetBehind)
{
    // 0 means no aura; the waypoint records the first nonzero aura id so that it can still be
    // looked up after Merrow is gone.
    qe::u64 aura = 0;
    const Waypoint<TaskMerrow> auraOn{"her aura", [](TaskMerrow& merrow) { return merrow.aura != 0; },
                                      [&](TaskMerrow& merrow) { aura = merrow.aura; }};
    const ArenaFight fight = fightToTheTitle<TaskMerrow>(
        28, [](TaskMerrow& merrow) { return merrow.getLifeIndicator(); },
        [&] {
            const auto* plays = qe::system::Play::getInstance();
            // The aura counts as a leftover while the play system still finds a root with its id.
            return !(plays && plays->findRoot(aura)) && !anyLive<TaskHomingButterfly>() &&
                   !anyLive<TaskLaserRot>() && !anyLive<TaskLaserVelmor>() && !anyLive<TaskShockWave>();
        },
        {"-autoplay", "-demoexit"}, auraOn);
    expectFoughtCleanly(fight);
    // Also fails when the waypoint never ran, since aura then stays 0.
    EXPECT_NE(aura, 0u) << "her aura never played";
    const std::vector<std::string> lines = linesWith({"merrow: ", "ms028: "});
    for (const char* maker : {"merrow: makeRadial", "merrow: makeHoming", "merrow: makeRing", "merrow: makeVelmor",
                              "merrow: makeLaser", "merrow: makeLaserH", "merrow: makeShock"}) {
        EXPECT_TRUE(inOrder(lines, {maker, "merrow: phase 2"}));
    }
    EXPECT_TRUE(inOrder(lines, {"merrow: phase 2", "merrow: defeated", "merrow: finish effect", "ms028: merrow down",
                                "ms028: record saved"}));
}

TEST_F(BossArenaWindow, PirraIsFoughtToHerFallAndLeavesNoGaugeShotWindOrTargetBehind)
{
    const ArenaFight fight = fightToTheTitle<TaskPirra>(
        26, [](TaskPirra& pirra) { return pirra.getLifeIndicator(); },
        [] { return !anyLive<TaskAttackBase>() && !anyLive<TaskSenpu>(); });
    expectFoughtCleanly(fight);
    const std::vector<std::string> lines = linesWith({"pirra: ", "ms026: "});
    for (const char* maker : {"pirra: makeSlash", "pirra: makeFuda", "pirra: makeLaser", "pirra: makeWave",
                              "pirra: makeRadialStar", "pirra: makeLaserKuji", "pirra: makeHoming",
                              "pirra: makeStarRadial", "pirra: makeStar4Player", "pirra: makeSenpu"}) {
        // Each of the ten makers must appear before the change to phase 2.
        EXPECT_TRUE(inOrder(lines, {maker, "pirra: phase 2"}));
    }
    EXPECT_TRUE(inOrder(lines, {"pirra: phase 2", "pirra: defeated", "pirra: finish effect", "ms026: pirra down",
                                "ms026: record saved"}));
}

}  // namespace
