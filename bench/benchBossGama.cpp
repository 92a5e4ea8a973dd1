// The toad boss at its busiest: with its model, motions and sub-collisions
// from the build's content, its tongue, two sweeping water jets, a shock wave
// and a punch live at once around a player in reach of all of them. One
// frame's update (the boss, its attacks and the collision step) against the
// 16.67 ms frame; the goal is at most 10 %.
#include "TaskGama.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

namespace {

using bench::kForever;
using qe::math::Vector3;

struct Setup : bench::BossWorld {
    Setup()
    {
        placePlayer(Vector3(0.0f, 0.0f, 400.0f));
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

    TaskGama* toad = nullptr;
};

Setup* g_setup = nullptr;

void busiestFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        state.PauseTiming();
        g_setup->clearHits();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::reportBossFrame(argc, argv, "busiestFrame", "the toad with five attacks live");
    g_setup = nullptr;
    return status;
}
