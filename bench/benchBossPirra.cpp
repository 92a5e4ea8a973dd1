// The charm priestess at her busiest: her model and fight script from the
// build's content, every attack she makes in the air at once (a slash, a fan
// of charms, both lasers, a wave, a ring of circling stars, two kuji lasers,
// homing shots, both star volleys and her four wind columns), the player in
// her reach. One frame's update and collision against the 16.67 ms frame.
#include "TaskPirra.h"
#include "TaskPirraAttack.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench::kForever;
using qe::math::Vector3;

constexpr int kCharms = 7;
constexpr int kRadialStars = 10;
constexpr int kHomingShots = 3;
constexpr qe::s32 kStarsPerEdge = 3;

struct Setup : bench::BossWorld {
    Setup()
    {
        // Near enough to keep her awake, too far for her slow shots to reach.
        placePlayer(Vector3(0.0f, 0.0f, -1500.0f));
        boss = new TaskPirra();
        boss->gravityEnabled = 0;  // no stage under her: she would fall out of the player's reach
        boss->setPos(Vector3(0.0f, 0.0f, 0.0f));
        boss->createCollision();
        tasks.push(boss, 2);
        tasks.update();  // her script's set-up
        boss->setInitialLife(1000000);
        // Her own patterns would add attacks without end; the ones below stay.
        boss->activeAI = 0;
        fillTheArena();
        keepAttacksAlive();
    }

    // Every attack she has, all at once, barely moving.
    void fillTheArena()
    {
        const script::Vec4 slowly{0.5f, 0.0f, 0.01f, 0.0f};
        const script::Vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
        boss->makeSlash(0.0f, Vector3(0.0f, 80.0f, 110.0f), 120.0f, kForever, 40.0f, 25.0f, 0.0f, false);
        for (int i = 0; i < kCharms; ++i) {
            boss->makeFuda(0.0f, i % 4, 60.0f, static_cast<float>(i - 3) * 14.0f, 0.01f, 40.0f, 80.0f, kForever);
        }
        boss->makeLaser(Vector3(0.0f, 70.0f, 40.0f), 0.0f, 35.0f, 0.0f, kForever, 700.0f, 0.0f, 0.0f);
        boss->makeWave(Vector3(0.0f, 30.0f, 0.0f), Vector3(0.0f, 0.0f, 0.01f), Vector3(200.0f, 40.0f, 30.0f), 0.0f,
                       kForever, 0.0f, 30.0f, 0.0f);
        for (int i = 0; i < kRadialStars; ++i) {
            boss->makeRadialStar(100.0f, kForever, 300.0f, 0.0f, static_cast<float>(i) * 36.0f, 1.5f, 6.0f, 0.0f);
        }
        for (const float side : {-1.0f, 1.0f}) {
            boss->makeLaserKuji(Vector3(side * 700.0f, 60.0f, 0.0f), Vector3(-side * 1400.0f, 0.0f, 0.0f),
                                Vector3(side * 700.0f, 60.0f, 800.0f), 0.001f, 1.0f, kForever, 0.6f, 0.0f);
        }
        for (int i = 0; i < kHomingShots; ++i) {
            boss->makeHoming({0.01f, 0.0f, 0.01f, 0.0f}, Vector3(0.05f, kForever, 0.0f),
                             static_cast<float>(i - 1) * 60.0f, 110.0f, 0.02f, kForever, 0.0f, 0.0f);
        }
        boss->makeStarRadial(320.0f, kStarsPerEdge, 90.0f, kForever, 1.0f, slowly, white, 0.0f);
        boss->makeStar4Player(260.0f, kStarsPerEdge, 90.0f, kForever, 0.8f, slowly, white, 0.0f);
        boss->makeSenpu(Vector3(0.0f, 70.0f, 0.0f), 120.0f, 160.0f, 900.0f, 1.2f, 0.0f, kForever, 0.0f);
    }

    void busyFrame()
    {
        frame();
        clearHits();
    }

    TaskPirra* boss = nullptr;
};

Setup* g_setup = nullptr;

void busiestFrame(benchmark::State& state)
{
    for (auto _ : state) g_setup->busyFrame();
}

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const std::string what = "pirra with " + std::to_string(setup.liveAttacks()) + " tasks live on the attack list";
    const int status = bench::reportBossFrame(argc, argv, "busiestFrame", what);
    g_setup = nullptr;
    return status;
}
