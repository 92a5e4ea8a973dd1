// The boss fights of the game in its window: each arena mission under
// autoplay, fought to the boss's death, and what the fight leaves behind.
#include "GameZo.h"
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
#include "TaskRuk.h"
#include "TaskTarren.h"
#include "TaskTavila.h"
#include "TaskVobbi.h"
// Last: it brings Qt, whose keywords are macros.
#include "missionWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BossArenaWindow : public MissionWindowFixture {
protected:
    // The game camera, while the game runs.
    static TaskCameraGame* gameCamera()
    {
        const auto* game = qe::system::GameZo::getInstance();
        return game ? game->getGameCamera() : nullptr;
    }

    // Whether the game camera holds the task as a target.
    static bool isCameraTarget(const void* task)
    {
        const TaskCameraGame* camera = gameCamera();
        if (!camera || !task) return false;
        for (std::size_t i = 0; i < camera->getTargetCount(); ++i) {
            if (camera->getTarget(i) == task) return true;
        }
        return false;
    }
};

TEST_F(BossArenaWindow, TheBossMissionIsFoughtToTheEndAndLeavesNoGaugeTargetOrVolumeBehind)
{
    startAtMission(29, {"ms029.bnt"});
    const auto findBoss = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskBossBase>() : nullptr;
    };
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskBossBase> boss;
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Wendle with her gauge, a target of the game camera",
            [&] {
                TaskBossBase* found = findBoss();
                TaskCameraGame* camera = gameCamera();
                return found && found->getLifeIndicator() && camera && camera->getTargetCount() > 0;
            },
            [&] {
                boss.reset(findBoss());
                gauge.reset(boss.get()->getLifeIndicator());
                targeted = isCameraTarget(boss.get());
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        const TaskCameraGame* camera = gameCamera();
                        leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                    !anyLive<TaskEnemyMultiCollision>() &&
                                    (!camera || camera->getTargetCount() == 0);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean);
    // Every kind of attack, the change of phase and both foes down, in order.
    const std::vector<std::string> lines =
        linesWith({"wend: issue", "wend: phase", "wend: defeated", "mukade: down", "ms029: "});
    for (const char* expected : {"wend: issueSlash", "wend: issueForward", "wend: issueBomb", "wend: phase 2",
                                 "wend: defeated", "ms029: wendle down", "mukade: down", "ms029: centipede down",
                                 "ms029: record saved"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ms029: script-made boss: 6 volumes, same id again false, group 16, damage stack 0, volume 6 false"),
              lines.end());
    const auto at = [&](const char* line) { return indexOf(lines, line); };
    EXPECT_LT(at("wend: phase 2"), at("wend: defeated"));
    EXPECT_LT(at("wend: defeated"), at("ms029: wendle down"));
    EXPECT_LT(at("ms029: wendle down"), at("ms029: centipede down"));
    EXPECT_LT(at("ms029: centipede down"), at("ms029: record saved"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, GaldorIsFoughtArmByArmToItsEndAndLeavesNothingOfItsOwnBehind)
{
    startAtMission(25, {"ms025.bnt"});
    const auto findBoss = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskGaldor>() : nullptr;
    };
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskGaldor> boss;
    bool targeted = false;
    bool armsHidden = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Galdor with its gauge, a target of the game camera",
            [&] {
                TaskGaldor* found = findBoss();
                TaskCameraGame* camera = gameCamera();
                return found && found->getLifeBar() && camera && camera->getTargetCount() > 0;
            },
            [&] {
                boss.reset(findBoss());
                gauge.reset(boss.get()->getLifeBar());
                targeted = isCameraTarget(boss.get());
                qetest::whenReady(
                    "both arms torn off",
                    [&] {
                        const TaskGaldor* found = boss.get();
                        return found && !found->isExistSubCollision(0) && !found->isExistSubCollision(1);
                    },
                    [&] {
                        armsHidden = true;
                        for (const qe::s32 node : TaskGaldor::kArmMeshNodes) {
                            const qe::module::Joint* mesh = boss.get()->findJoint(node);
                            armsHidden = armsHidden && mesh && mesh->transform.scale.x < 1.0e-6f;
                        }
                        qetest::whenReady(
                            "the title after the fight",
                            [] { return missionIs(105); },
                            [&] {
                                const TaskCameraGame* camera = gameCamera();
                                leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                            !anyLive<TaskAttackBase>() && (!camera || camera->getTargetCount() == 0);
                            },
                            quit());
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(armsHidden);
    EXPECT_TRUE(leftClean);
    const std::vector<std::string> lines = linesWith({"galdor: ", "ms025: "});
    for (const char* expected : {"galdor: makeWave", "galdor: makePunch", "galdor: makeFlash", "galdor: makeBottomLaser",
                                 "galdor: makeFaceLaser", "galdor: phase 2", "galdor: defeated", "galdor: finish effect",
                                 "ms025: galdor down", "ms025: record saved"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    const auto at = [&](const char* line) { return indexOf(lines, line); };
    EXPECT_LT(at("galdor: phase 2"), at("galdor: defeated"));
    EXPECT_LT(at("galdor: defeated"), at("galdor: finish effect"));
    EXPECT_LT(at("galdor: finish effect"), at("ms025: record saved"));
    EXPECT_TRUE(capture_.contains(kBackAtTitle));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, RukIsFoughtToItsDefeatAndLeavesNoGaugeAttackOrCameraTargetBehind)
{
    startAtMission(21, {"ms021.bnt"});
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskRuk> boss;
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Ruk with its gauge, a target of the game camera",
            [&] {
                const auto* tasks = qe::system::Task::getInstance();
                TaskRuk* found = tasks ? tasks->findTaskOfType<TaskRuk>() : nullptr;
                return found && found->getLifeIndicator() && isCameraTarget(found);
            },
            [&] {
                boss.reset(qe::system::Task::getInstance()->findTaskOfType<TaskRuk>());
                gauge.reset(boss.get()->getLifeIndicator());
                targeted = true;
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        const TaskCameraGame* camera = gameCamera();
                        leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                    !anyLive<TaskAttackBase>() && !anyLive<TaskModelForAttack>() &&
                                    (!camera || camera->getTargetCount() == 0);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean);
    const std::vector<std::string> lines = linesWith({"ruk: defeated", "ms021: "});
    const auto at = [&](const char* line) { return indexOf(lines, line); };
    EXPECT_LT(at("ruk: defeated"), at("ms021: ruk down"));
    EXPECT_LT(at("ms021: ruk down"), at("ms021: record saved"));
    EXPECT_LT(at("ms021: record saved"), static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, TavilaIsFoughtToHerFallAndLeavesNoGaugeAttackOrTargetBehind)
{
    startAtMission(23, {"ms023.bnt"});
    const auto findBoss = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskTavila>() : nullptr;
    };
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskTavila> boss;
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Tavila with her gauge, a target of the game camera",
            [&] {
                TaskTavila* found = findBoss();
                TaskCameraGame* camera = gameCamera();
                return found && found->getLifeIndicator() && camera && camera->getTargetCount() > 0;
            },
            [&] {
                boss.reset(findBoss());
                gauge.reset(boss.get()->getLifeIndicator());
                targeted = isCameraTarget(boss.get());
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        const TaskCameraGame* camera = gameCamera();
                        leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                    !anyLive<TaskLaserCollision>() && !anyLive<TaskBulletBatchEffect>() &&
                                    (!camera || camera->getTargetCount() == 0);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean);
    const std::vector<std::string> lines =
        linesWith({"tavila: make", "tavila: phase", "tavila: defeated", "tavila: finish", "ms023: "});
    const auto at = [&](const char* line) { return indexOf(lines, line); };
    for (const char* maker : {"tavila: makeLaser", "tavila: makeLineStar", "tavila: makeStarDust"}) {
        EXPECT_LT(at(maker), at("tavila: phase 2")) << maker;
    }
    EXPECT_LT(at("tavila: phase 2"), at("tavila: defeated"));
    EXPECT_LT(at("tavila: defeated"), at("tavila: finish effect"));
    EXPECT_LT(at("tavila: finish effect"), at("ms023: tavila down"));
    EXPECT_LT(at("ms023: tavila down"), at("ms023: record saved"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, TheToadIsDefeatedItsRecordSavedAndNothingOfItOutlivesTheFight)
{
    startAtMission(24, {"ms024.bnt"});
    const auto findToad = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskGama>() : nullptr;
    };
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskGama> toad;
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "the toad with its gauge, a target of the game camera",
            [&] {
                TaskGama* found = findToad();
                return found && found->getLifeIndicator() && isCameraTarget(found);
            },
            [&] {
                toad.reset(findToad());
                gauge.reset(toad.get()->getLifeIndicator());
                targeted = true;
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        const TaskCameraGame* camera = gameCamera();
                        leftClean = !toad.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                    !anyLive<TaskAttackBase>() && !anyLive<TaskEnemyMultiCollision>() &&
                                    (!camera || camera->getTargetCount() == 0);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean) << "a gauge, attack, volume or camera target of the toad outlived the fight";
    const std::vector<std::string> lines = linesWith({"gama: ", "ms024: "});
    const auto at = [&](const char* line) { return indexOf(lines, line); };
    for (const char* attack : {"gama: makePunch", "gama: makeBash", "gama: makeWater", "gama: makeDrop"}) {
        EXPECT_LT(at(attack), at("gama: phase 2")) << attack;
    }
    EXPECT_LT(at("gama: phase 2"), at("gama: defeated"));
    EXPECT_LT(at("gama: defeated"), at("ms024: gama down"));
    EXPECT_LT(at("ms024: gama down"), at("ms024: record saved"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, TarrenIsFoughtToTheEndAndLeavesNoGaugeShieldAttackOrTargetBehind)
{
    startAtMission(22, {"ms022.bnt"});
    const auto findBoss = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskTarren>() : nullptr;
    };
    qe::WeakRef<TaskValueIndicator> gauge;
    qe::WeakRef<TaskObjectBase> shield;
    qe::WeakRef<TaskTarren> boss;
    const void* bossIdentity = nullptr;  // compared only, never followed
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Tarren with his gauge and shield, a target of the game camera",
            [&] {
                TaskTarren* found = findBoss();
                return found && found->getLifeIndicator() && found->getShield() && isCameraTarget(found);
            },
            [&] {
                boss.reset(findBoss());
                gauge.reset(boss.get()->getLifeIndicator());
                shield.reset(boss.get()->getShield());
                bossIdentity = boss.get();
                targeted = true;
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        leftClean = !boss.get() && !(gauge.get() && gauge.get()->isAlive()) &&
                                    !(shield.get() && shield.get()->isAlive()) && !anyLive<TaskTackle>() &&
                                    !anyLive<TaskBulletNono>() && !anyLive<TaskTarren>() &&
                                    !isCameraTarget(bossIdentity);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    const std::vector<std::string> lines = linesWith({"tarren: ", "ms022: "});
    const auto first = [&](const std::string& start) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
               lines.begin();
    };
    for (const char* expected : {"tarren: makeTackle (bash", "tarren: makeTackle (charge)", "tarren: makeNono",
                                 "tarren: phase 2", "tarren: defeated", "ms022: tarren down", "ms022: record saved"}) {
        EXPECT_LT(first(expected), static_cast<std::ptrdiff_t>(lines.size())) << expected;
    }
    EXPECT_LT(first("tarren: phase 2"), first("tarren: defeated"));
    EXPECT_LT(first("tarren: defeated"), first("ms022: tarren down"));
    EXPECT_LT(first("ms022: tarren down"), first("ms022: record saved"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

TEST_F(BossArenaWindow, VobbiIsFoughtToTheEndAndLeavesNoBarAttackOrTargetBehind)
{
    startAtMission(20, {"ms020.bnt"});
    const auto findVobbi = [] {
        const auto* tasks = qe::system::Task::getInstance();
        return tasks ? tasks->findTaskOfType<TaskVobbi>() : nullptr;
    };
    qe::WeakRef<TaskHUDLifeBarVobbi> bar;
    qe::WeakRef<TaskVobbi> vobbi;
    bool targeted = false;
    bool leftClean = false;
    const int status = runGame({"-autoplay", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "Vobbi with its life bar, a target of the game camera",
            [&] {
                TaskVobbi* found = findVobbi();
                TaskCameraGame* camera = gameCamera();
                return found && found->getLifeBar() && camera && camera->getTargetCount() > 0;
            },
            [&] {
                vobbi.reset(findVobbi());
                bar.reset(vobbi.get()->getLifeBar());
                targeted = isCameraTarget(vobbi.get());
                qetest::whenReady(
                    "the title after the fight",
                    [] { return missionIs(105); },
                    [&] {
                        const TaskCameraGame* camera = gameCamera();
                        leftClean = !vobbi.get() && !(bar.get() && bar.get()->isAlive()) &&
                                    !anyLive<TaskAttackBase>() && !anyLive<TaskVobbiFinish>() &&
                                    (!camera || camera->getTargetCount() == 0);
                    },
                    quit());
            },
            quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_FALSE(savedDataFiles().empty()) << "the fight's record was not saved";
    EXPECT_TRUE(targeted);
    EXPECT_TRUE(leftClean);
    const std::vector<std::string> lines = linesWith({"vobbi: ", "ms020: "});
    const auto at = [&](const std::string& line) { return indexOf(lines, line); };
    for (int state = 2; state <= 7; ++state) {
        EXPECT_GE(at("vobbi: state " + std::to_string(state)), 0) << "state " << state << " never entered";
    }
    EXPECT_LT(at("vobbi: phase 2"), at("vobbi: defeated"));
    EXPECT_LT(at("vobbi: defeated"), at("ms020: threadVobbiFinish"));
    EXPECT_LT(at("ms020: threadVobbiFinish"), at("ms020: record saved"));
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
