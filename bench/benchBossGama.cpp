// The toad boss at its busiest: with its model, motions and sub-collisions
// from the build's content, its tongue, two sweeping water jets, a shock wave
// and a punch live at once around a player in reach of all of them. One
// frame's update (the boss, its attacks and the collision step) against the
// 16.67 ms frame; the goal is at most 10 %.
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskGama.h"
#include "missionFuncs.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using qe::math::Vector3;

constexpr float kForever = 1.0e6f;

// The player in front of the toad; it takes every hit and never falls.
class Player : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

struct Setup {
    Setup()
    {
        resources.initWithRoot(QE_BENCH_RESOURCE);
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());

        auto* player = new Player();
        player->gravityEnabled = 0;
        player->setPos(Vector3(0.0f, 0.0f, 400.0f));
        player->createCollision();
        player->lifeMin = player->life;  // hit, never hurt down to death
        tasks.push(player, 2);

        toad = new TaskGama();
        toad->gravityEnabled = 0;
        tasks.push(toad, 5);
        tasks.update();  // its script's setup makes the back and head volumes
        // The attacks stay; the AI would only add more of them.
        toad->activeAI = 0;
        toad->makeBash(450.0f, 24.0f, kForever, 0.0f, 180.0f, 190.0f, 12.0f, 30.0f);
        toad->makeWater(420.0f, 20.0f, 200.0f, 200.0f, kForever, 0.0f, -50.0f, 1.2f);
        toad->makeWater(420.0f, 20.0f, 200.0f, 200.0f, kForever, 0.0f, 130.0f, 1.2f);
        toad->makeDrop(800.0f, 20.0f, 60.0f, 4.0f, 0.0f, kForever, 25.0f, 14.0f);
        toad->makePunch(5, Vector3(0.0f, -90.0f, 40.0f), 110.0f, kForever, 0.0f, 18.0f, 8.0f, 0.0f);
        for (int i = 0; i < 60; ++i) frame();  // grown to full size
    }
    ~Setup()
    {
        tasks.clearAll();
        collision.term();
        script.term();
        resources.term();
    }

    void frame()
    {
        tasks.update();
        tasks.postUpdate();
        collision.update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
    }

    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    SysCharacter characters;
    TaskGama* toad = nullptr;
};

Setup* g_setup = nullptr;

void busiestFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        // The hits' sparks and plays belong to the effects' cost.
        state.PauseTiming();
        g_setup->tasks.killList(4);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("busiestFrame");
        if (frame <= 0) return 1;
        std::printf("the toad with five attacks live, one frame: %.3f%% of the 16.67 ms frame (goal at most 10%%)\n",
                    100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
