// The giant robot boss at its busiest: planted in its focus state with its
// face laser and foot laser burning, a flash and the embers it left, a punch
// on a fist and a wave on the ground, the player among them; one frame's
// update against the 16.67 ms frame.
#include "TaskGaldor.h"
#include "benchBossWorld.h"
#include "../zidore/tests/skeletonBuilder.h"
#include "qeRandom.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using qe::math::Vector3;

using bench::kForever;

// The robot's joints that its attacks and volumes use, where its model has them.
qe::module::Skeleton* makeRobotSkeleton()
{
    bosstest::SkeletonBuilder robot;
    qe::module::Joint* root = robot.joint(0, Vector3(0.0f, 0.0f, 0.0f));
    robot.joint(TaskGaldor::kHeadNode, Vector3(0.0f, 1220.0f, 0.0f), root);
    robot.joint(9, Vector3(0.0f, 190.0f, 140.0f), root);
    robot.joint(13, Vector3(0.0f, -800.0f, 0.0f), robot.joint(11, Vector3(-340.0f, 1030.0f, 0.0f), root));
    robot.joint(23, Vector3(0.0f, -800.0f, 0.0f), robot.joint(21, Vector3(340.0f, 1030.0f, 0.0f), root));
    return robot.finish();
}

struct Setup : bench::BossWorld {
    Setup()
    {
        characters.init(nullptr);
        qe::srand(25);
        placePlayer(Vector3(0.0f, 0.0f, 700.0f));

        // Its own script runs the set-up; the AI stays off so the pattern holds.
        boss = new TaskGaldor();
        if (!boss->skeleton) boss->skeleton = makeRobotSkeleton();
        if (!boss->collision) boss->createCollision();
        tasks.push(boss, 2);
        frame();
        boss->activeAI = 0;
        boss->setActionState(TaskGaldor::kFocusState);
        boss->makeFaceLaser(0.0f, 2501, Vector3(), Vector3(40.0f, 10.0f, 0.0f), kForever, 0.0f, 55.0f, 900.0f);
        boss->makeBottomLaser(0.0f, Vector3(0.0f, 40.0f, -1600.0f), Vector3(60.0f, 20.0f, 0.0f), kForever, 0.0f,
                              50.0f, 1600.0f);
        boss->makeFlash(0.0f, Vector3(0.0f, 1250.0f, 80.0f), Vector3(40.0f, 12.0f, 0.0f), kForever, 0.0f, 45.0f,
                        1100.0f);
        boss->makePunch(0.0f, 13, Vector3(), 220.0f, kForever, 20.0f, 12.0f, 0.0f);
        boss->makeWave(0.0f, Vector3(0.0f, 0.0f, 0.5f), Vector3(260.0f, 60.0f, 40.0f), Vector3(0.0f, 60.0f, 250.0f),
                       kForever, 14.0f, 22.0f);
        // The embers come down 0.7 s after the flash.
        for (int i = 0; i < 60; ++i) frame();
        attacks = static_cast<int>(tasks.countTasks(TaskAttackBase::kTaskList));
    }

    TaskGaldor* boss = nullptr;  // held by the task list
    int attacks = 0;
};

Setup* g_setup = nullptr;

void galdorBusiestFrame(benchmark::State& state)
{
    for (auto _ : state) g_setup->frame();
    state.counters["attacks"] = static_cast<double>(g_setup->attacks);
}

}  // namespace

BENCHMARK(galdorBusiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::reportBossFrame(argc, argv, "galdorBusiestFrame",
                                              "Galdor with " + std::to_string(setup.attacks) + " attacks live");
    g_setup = nullptr;
    return status;
}
