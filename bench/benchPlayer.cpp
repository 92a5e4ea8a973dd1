// The main player's frame against the 16.67 ms frame (goal: at most 3%):
// its update with the control step, motion choice, physics, trails and dust,
// its action script's coroutines (a combo chained every few frames, from the
// built "sefra.bnt"), its post and late updates, and the slashes it makes.
#include "SysCharacter.h"
#include "TaskPlayerSefa.h"
#include "qeGamePad.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

struct Setup {
    Setup()
    {
        resources.initWithRoot(QE_BENCH_RESOURCE);
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        pad.init(nullptr);
        pack = new qe::resource::MotionPack();
        for (qe::s32 number : {0, 1, 2, 4, 5, 20, 21, 22, 23, 24, 25, 26, 29, 40, 41, 42, 43, 44, 45, 50, 51, 52, 53,
                               54, 55, 70, 73, 75, 80, 81, 82, 83}) {
            auto* motion = new qe::module::Motion();
            motion->number = number;
            motion->allocate(0, 16, 0);
            pack->addMotion(motion, false);
            motion->release();
        }
        player = new TaskPlayerSefa();
        player->setMotionPack(pack);
        player->gravityEnabled = 0;
        tasks.push(player, 1);
        frame();  // set-up
    }
    ~Setup()
    {
        tasks.clearAll();
        pack->release();
        script.term();
        resources.term();
    }

    void frame()
    {
        // Standing, running right, pressing the combo button every 12 frames.
        player->landed = 1;
        if (++count % 12 == 0) player->setButtonCacheForce(TaskPlayerSefa::EntryCombo, 0.1f);
        tasks.update();
        tasks.postUpdate();
        tasks.lateUpdateTasks();
    }

    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    qe::system::GamePad pad;
    SysCharacter characters;
    qe::resource::MotionPack* pack = nullptr;
    TaskPlayerSefa* player = nullptr;
    int count = 0;
    int combos = 0;
};

Setup* g_setup = nullptr;

void playerFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        if (g_setup->player->actionState == 4) ++g_setup->combos;
    }
}

}  // namespace

BENCHMARK(playerFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("playerFrame");
        if (frame <= 0) return 1;
        // The script chained its combos to the third swing: the frames ran it.
        if (g_setup->combos == 0) {
            std::printf("the player's action script did not run\n");
            return 1;
        }
        std::printf("main player, one frame: %.3f%% of the 16.67 ms frame (target <= 3%%)\n", 100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
