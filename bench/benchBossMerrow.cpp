// The butterfly boss at her busiest: her model and fight script from the
// build's content, her angry patterns all live at once (a ring of twelve
// butterflies rising to the player in the air, a homing bullet, a ring of ten
// circling butterflies, a swarm of ten on a widening orbit, both lasers and
// a shock wave), the main player in her reach. One frame's update and
// collision against the 16.67 ms frame.
#include "TaskMerrow.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qe::math::Vector3;
using script::Vec4;

struct Setup : bench::BossWorld {
    Setup()
    {
        // The main player in her reach and in the air (nothing under it), so
        // that her butterflies rise and redden; outside the attacks' groups so
        // that every attack lives through the run.
        auto* player = new TaskCharacter();
        player->gravityEnabled = 0;
        player->setPos(Vector3(0.0f, 200.0f, -700.0f));
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);
        boss = new TaskMerrow();
        boss->gravityEnabled = 0;  // no floor here: she hovers where she is
        boss->setPos(Vector3(0.0f, 0.0f, 0.0f));
        boss->createCollision();
        tasks.push(boss, 5);
        tasks.update();  // her script's set-up
        boss->setInitialLife(1000000);
        fillTheArena();
        keepAttacksAlive();
    }

    // Every maker of her angry phase, as her script calls them.
    void fillTheArena()
    {
        const Vec4 look{80.0f, 0.0f, 0.02f, 0.2f};
        boss->makeRadial(0, 12, Vec4{0.5f, 0.0f, 1.0f, 0.0f}, 120.0f, 0.0f, 30.0f, 90.0f, 0.0f);
        boss->makeHoming(9, Vector3(0.0f, 140.0f, 80.0f), Vec4{0.5f, 0.0f, 1.0f, 0.0f}, Vector3(4.0f, 0.0f, 1.0e6f),
                         look, Vector3(0.0f, 30.0f, 0.0f), bench::kForever, 0.0f);
        boss->makeRing(0, Vec4{0.0f, 120.0f, 250.0f, 0.0f}, Vec4{0.5f, 0.0f, 1.0f, 1.0e5f},
                       Vec4{10.0f, 160.0f, 2.0f, 1.0e5f}, look, Vec4{0.0f, 28.0f, 0.1f, 1.0f}, bench::kForever, 0.0f);
        boss->makeVelmor(10, 70.0f, Vec4{0.01f, 0.0f, 0.01f, 1.0e5f}, 0.0f, Vec4{2.0f, 0.0f, 0.0f, 0.0f},
                         bench::kForever, 110.0f, 0.0f);
        boss->makeLaser(Vector3(0.0f, 80.0f, 40.0f), -60.0f, 1.0f, bench::kForever, 0.0f, 25.0f, 400.0f, 0.0f);
        boss->makeLaserH(0, bench::kForever, 1.0e5f, 0.0f, 30.0f, Vec4{-90.0f, 0.0f, 1.0e5f, 0.0001f}, 150.0f, 0.0f);
        boss->makeShock(0.0f, 0, 700.0f, 12.0f, 60.0f, bench::kForever, 25.0f, 18.0f);
    }

    TaskMerrow* boss = nullptr;
};

Setup* g_setup = nullptr;

void busiestFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        g_setup->clearHits();
    }
}

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::reportBossFrame(argc, argv, "busiestFrame",
                                              "merrow with " + std::to_string(setup.liveAttacks()) + " attacks live");
    g_setup = nullptr;
    return status;
}
