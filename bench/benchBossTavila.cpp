// The star-sorceress boss at her busiest: her model and fight script from
// the build's content, five glide trails narrowing, a knock-down beam
// growing, ten line stars and sixteen star dusts in the air, the main player
// in her reach. One frame's update and collision against the 16.67 ms frame.
#include "TaskTavila.h"
#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using qe::math::Vector3;

constexpr int kLineStars = 10;
constexpr int kStarDusts = 16;

struct Setup : bench::BossWorld {
    Setup()
    {
        // The main player in her reach, outside the attacks' groups so that
        // every attack lives through the run.
        auto* player = new TaskCharacter();
        player->setPos(Vector3(0.0f, 0.0f, -500.0f));
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);
        boss = new TaskTavila();
        boss->setPos(Vector3(0.0f, 0.0f, 0.0f));
        boss->createCollision();
        tasks.push(boss, 2);
        tasks.update();  // her script's set-up
        boss->setInitialLife(1000000);
        fillTheArena();
    }

    // Every attack she has, all at once, living through the whole run.
    void fillTheArena()
    {
        boss->setupWaypoint(Vector3(0.0f, 0.0f, 0.0f), 650.0f);
        for (int i = 0; i < TaskTavila::kLineCount; ++i) {
            boss->startLine(boss->getWaypoint(i), qe::ColorFloat(0.6f, 0.7f, 1.0f, 0.9f));
            boss->updateLine(boss->getWaypoint((i + 2) % TaskTavila::kLineCount), 1.0e30f);
        }
        boss->setLineReduce(true);
        boss->makeLaser(Vector3(30.0f, 10.0f, 0.0f), 30.0f, 0.01f, 250.0f, 0.0f, 1.0e6f, 0.0f, 90.0f);
        for (int i = 0; i < kLineStars; ++i) {
            boss->makeLineStar(28.0f, {0.01f, 0.02f}, {60.0f, 90.0f}, {-8.0f, 8.0f}, 0.0f, 1.0e5f, 0.0f);
        }
        for (int i = 0; i < kStarDusts; ++i) {
            boss->makeStarDust(static_cast<float>(i % 9), static_cast<float>(i) * 22.5f, 0.0f, 26.0f, 70.0f, 0.01f,
                               1.0e6f, 6.0f);
        }
    }

    TaskTavila* boss = nullptr;
};

Setup* g_setup = nullptr;

void busiestFrame(benchmark::State& state)
{
    for (auto _ : state) g_setup->frame();
}

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::reportBossFrame(argc, argv, "busiestFrame",
                                              "tavila with " + std::to_string(2 + kLineStars + kStarDusts) +
                                                  " attacks live");
    g_setup = nullptr;
    return status;
}
