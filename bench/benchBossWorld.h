// Shared by the boss benchmarks: the systems a boss fight runs on, without a
// window (resources, scripts with the mission functions, tasks, collision and
// the characters), a player standing still in the boss's reach, one frame of
// the game's update order, and the frame's share printed against the goal.
#pragma once

#include "SysCharacter.h"
#include "TaskAttack.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <cstdio>
#include <string>

namespace bench {

// Attacks made "forever" last the whole run.
constexpr float kForever = 1.0e6f;

constexpr double kFrameMicroseconds = 16667.0;

// The player as a boss sees it: stands where it is put, takes every hit and
// never dies.
class StandInPlayer : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

struct BossWorld {
    explicit BossWorld(const char* resourceRoot = QE_BENCH_RESOURCE)
    {
        resources.initWithRoot(resourceRoot);
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
    }
    ~BossWorld()
    {
        characters.setPlayer(nullptr);
        tasks.clearAll();
        characters.term();
        collision.term();
        script.term();
        resources.term();
    }
    BossWorld(const BossWorld&) = delete;
    BossWorld& operator=(const BossWorld&) = delete;

    StandInPlayer* placePlayer(const qe::math::Vector3& at)
    {
        auto* player = new StandInPlayer();
        player->gravityEnabled = 0;
        player->invincible = 1;
        player->setPos(at);
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);
        return player;
    }

    // One frame in the game's update order.
    void frame()
    {
        tasks.update();
        tasks.postUpdate();
        collision.update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
        characters.lateUpdate();
    }

    // The makers give their attacks seconds; here they last the whole run.
    void keepAttacksAlive()
    {
        for (const qe::system::Task::Node* node = tasks.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
            if (auto* attack = dynamic_cast<TaskAttackBase*>(node->task)) attack->hitRecord.lifeTime = kForever;
        }
    }

    std::size_t liveAttacks() const { return tasks.countTasks(TaskAttackBase::kTaskList); }

    // The hits' sparks and numbers belong to the effects' cost, not the boss's.
    void clearHits()
    {
        tasks.killList(4);
        if (TaskCharacter* player = characters.getPlayer()) player->damageQueue.clear();
    }

    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    SysCharacter characters;
};

// Runs the registered benchmarks and prints the median of `benchmarkName`
// as a share of the 16.67 ms frame against the bosses' goal of 10%.
inline int reportBossFrame(int argc, char** argv, const char* benchmarkName, const std::string& what)
{
    return runRatios(argc, argv, [&](const RatioReporter& reporter) {
        const double frame = reporter.median(benchmarkName);
        if (frame <= 0) return 1;
        std::printf("%s, one frame: %.3f%% of the 16.67 ms frame (goal at most 10%%)\n", what.c_str(),
                    100.0 * frame / kFrameMicroseconds);
        return 0;
    });
}

}  // namespace bench
