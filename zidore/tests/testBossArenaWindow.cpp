// The boss fights of the game in its window: each arena mission under
// autoplay, fought to the boss's death, and what the fight leaves behind.
#include "GameZo.h"
#include "TaskAttack.h"
#include "TaskBoss.h"
#include "TaskCameraGame.h"
#include "TaskEnemy.h"
#include "TaskEnemyMultiCollision.h"
#include "TaskFinishEffect.h"
#include "TaskHUD.h"
#include "TaskVobbi.h"
#include "missionWindowFixture.h"
#include "qeTask.h"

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
