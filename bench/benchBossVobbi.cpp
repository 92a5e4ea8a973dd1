// The ice boss at its busiest: one frame of Vobbi with every attack it makes
// alive at once (three fans, three icicle volleys, eight rings of big
// bullets, the ice block and the tackle) and its mist and trails, against the
// 16.67 ms frame; the same frame with the boss alone beside it.
#include "TaskVobbi.h"
#include "benchBossWorld.h"
#include "missionFuncsDouble.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using qe::math::Vector3;

// Frames between two refills of the attacks: shorter than the shortest life.
constexpr int kRefillFrames = 60;

struct Setup : bench::BossWorld {
    Setup()
    {
        const std::pair<const char*, float> values[] = {
            {"vobbiLife", 3000.0f}, {"vobbiScore", 50000.0f},  {"vobbiBullet", 10.0f}, {"vobbiIcicleFall", 20.0f},
            {"vobbiBulletBig", 20.0f}, {"vobbiIceBall", 25.0f}, {"vobbiTackle", 30.0f}};
        for (const auto& [name, value] : values) missionDouble::setGameValue(name, value);
        boss = new TaskVobbi();
        boss->setPos(Vector3(0.0f, 0.0f, 0.0f));
        tasks.push(boss, 5);
        frame();  // its setup: model, motions, script, life bar
        boss->activeAI = 0;
        boss->invincible = 1;
    }

    void fireEverything()
    {
        killAllAttacks();
        for (int fan = 0; fan < 3; ++fan) boss->shootFan(fan % 2);
        for (unsigned volley = 0; volley < 3; ++volley) boss->shootIcicles(volley);
        for (unsigned ring = 0; ring < 8; ++ring) boss->shootBigBullets(ring);
        boss->throwIce();
        boss->startTackle();
        boss->actionState = TaskVobbi::StateTackle;
        boss->actionTime = 0.5f;  // the trails record
        frame();
    }

    TaskVobbi* boss = nullptr;
};

Setup* g_setup = nullptr;

void framesOf(benchmark::State& state, bool attacks)
{
    int frames = 0;
    for (auto _ : state) {
        if (frames++ % kRefillFrames == 0) {
            state.PauseTiming();
            if (attacks) {
                g_setup->fireEverything();
            } else {
                killAllAttacks();
            }
            state.ResumeTiming();
        }
        g_setup->frame();
    }
}

void busiestFrame(benchmark::State& state) { framesOf(state, true); }
void bossAloneFrame(benchmark::State& state) { framesOf(state, false); }

}  // namespace

BENCHMARK(busiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(bossAloneFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double busiest = reporter.median("busiestFrame");
        const double alone = reporter.median("bossAloneFrame");
        if (busiest <= 0 || alone <= 0) return 1;
        std::printf("Vobbi with every attack alive, one frame: %.3f%% of the 16.67 ms frame (goal at most 10%%)\n",
                    100.0 * busiest / bench::kFrameMicroseconds);
        std::printf("Vobbi alone, one frame: %.3f%% of the 16.67 ms frame\n", 100.0 * alone / bench::kFrameMicroseconds);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
