// The storm bird at its busiest: the boss (its model, motions and gauge from
// the build's content) with a storm on its body, a pulling whirlwind on its
// back, three travelling whirlwinds, a fan of six shots, three rings, its
// line and stun stars, and a player in their reach; one frame's update of
// all of it against the 16.67 ms frame.
#include "TaskRuk.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

namespace {

using qe::math::Vector3;

struct Setup : bench::BossWorld {
    Setup()
    {
        placePlayer(Vector3(0.0f, 0.0f, 250.0f));
        boss = new TaskRuk();
        boss->gravityEnabled = 0;
        boss->createCollision();
        tasks.push(boss, 5);
        frame();
        boss->activeAI = 0;  // the attacks are made here, as the script would
        boss->setActionState(2);
        boss->setMotionState(TaskRuk::kStormMotionState, true);
        boss->setPiyo(true);
        boss->lineEffectBegin(40.0f);
        boss->makeFubi(110.0f, 60.0f, 40.0f, 0.0f, 0.0f, 1.0f);
        boss->makeTen(1.0e6f, 160.0f, 1.0f, 0.5f, 40.0f, 30.0f, 1.0f);
        for (int i = 0; i < 3; ++i) boss->makeTornade(-30.0f + 30.0f * i, 4.0f, 50.0f, 0.95f, 0.0f, 1.0f);
        for (int i = 0; i < 6; ++i) boss->makeBullet(i % 3, 0.0f, -25.0f + 10.0f * i, 3.0f, 0.05f, 1.0f, 1.0e6f, 1.0f);
        for (int i = 0; i < 3; ++i) boss->makePonde(i + 1, 1, -20.0f + 20.0f * i, 2.0f, 60.0f, 30.0f, 20.0f);
        keepAttacksAlive();
        frame();
    }

    TaskRuk* boss = nullptr;
};

Setup* g_setup = nullptr;

void rukBusiestFrame(benchmark::State& state)
{
    const std::size_t attacks = g_setup->liveAttacks();
    for (auto _ : state) {
        g_setup->frame();
        state.PauseTiming();
        g_setup->clearHits();
        state.ResumeTiming();
    }
    state.counters["attacks"] = static_cast<double>(attacks);
}

}  // namespace

BENCHMARK(rukBusiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(0.2)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::reportBossFrame(argc, argv, "rukBusiestFrame", "Ruk with all its attacks live");
    g_setup = nullptr;
    return status;
}
