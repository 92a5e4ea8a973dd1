// The shrine-maiden boss at her busiest: her model, motions and fight script
// from the build's content, her vacuum dragging the player, a slash, a shock
// wave, a fan of nine talismans, two homing cushions and three spell orbs
// live at once around a player in reach of all of them. One frame's update
// (the boss, her attacks and the collision step) against the 16.67 ms frame;
// the goal is at most 10 %.
#include "TaskOssel.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench::kForever;
using qe::math::Vector3;

constexpr int kTalismans = 9;
// The slash, the shock wave, the talismans, two cushions and three orbs.
constexpr int kAttacks = 2 + kTalismans + 2 + 3;

struct Setup : bench::BossWorld {
    Setup()
    {
        placePlayer(Vector3(0.0f, 0.0f, 450.0f));
        boss = new TaskOssel();
        boss->gravityEnabled = 0;
        tasks.push(boss, 5);
        tasks.update();  // her script's setup
        // The attacks stay; the AI would only add more of them.
        boss->activeAI = 0;
        boss->setVaccumParam(2.0f, 0.0f, 50.0f, 500.0f, 1000.0f);
        boss->setVaccumEnable(true);
        boss->makeSlash(0.0f, Vector3(0.0f, 80.0f, 110.0f), 120.0f, kForever, 18.0f, 12.0f, 0.0f, true);
        boss->makeShock(0.0f, 620.0f, 14.0f, 120.0f, kForever, 20.0f, 14.0f);
        for (int i = 0; i < kTalismans; ++i) {
            boss->makeFuda(0.0f, i % 4, 110.0f, static_cast<float>(i - kTalismans / 2) * 10.0f, 0.0f, 24.0f, 60.0f,
                           kForever);
        }
        const Vector3 still(0.0f, 0.0f, 0.0f);
        const Vector3 homingAllAlong(0.04f, 0.0f, kForever);
        for (float side : {-50.0f, 50.0f}) boss->makeHoming(0.0f, side, still, 0.0f, homingAllAlong, 40.0f, kForever, 0.02f);
        for (int variant = 0; variant < 3; ++variant) {
            boss->makeTirv(0.0f, static_cast<float>(variant - 1) * 30.0f, still, 0.0f, homingAllAlong, 22.0f, kForever,
                           variant);
        }
        for (int i = 0; i < 60; ++i) frame();  // the wave grown to full size
    }

    TaskOssel* boss = nullptr;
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
    const int status = bench::reportBossFrame(argc, argv, "busiestFrame",
                                              "ossel with " + std::to_string(kAttacks) +
                                                  " attacks live and her vacuum on");
    g_setup = nullptr;
    return status;
}
