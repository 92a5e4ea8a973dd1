// The game loop with the systems that exist and 2,000 idle tasks on the
// surfaceless device: the mean frame interval against the loop's 16 ms, the
// process's share of one core, and one stepFrame against the 16.67 ms frame.
#include "QeBase.h"
#include "benchGameBoot.h"
#include "qeTask.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Idle tasks booted onto the task lines before the loop runs.
constexpr int kIdleTaskCount = 2000;
constexpr int kLoopFrames = 600;
constexpr double kLoopIntervalSeconds = 0.016;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// User plus system CPU time of the whole process, every thread included.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart; the division gives the right total even when the
    // microseconds add up to more than a second.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_GameLoop600Frames(benchmark::State& state)
{
    for (auto _ : state) {
        FrameLoop loop;
        int frames = 0;
        std::chrono::steady_clock::time_point first, lastFrame;
        double stepSeconds = 0.0;
        int lateFrames = 0;  // more than 17 ms after the previous one
        const double cpuBefore = processCpuSeconds();
        const double mainCpuBefore = bench::mainThreadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        // The first callback pumps Qt events and keeps the loop going until 600 frames have run;
        // the second times each stepFrame and checks how long after the previous frame it starts.
        loop.run([&] { QCoreApplication::processEvents(); return frames < kLoopFrames; },
                 [&](int elapsed) {
                     const auto start = std::chrono::steady_clock::now();
                     // The start of the first frame anchors the mean interval.
                     if (frames == 0) first = start;
                     if (frames > 0 && start - lastFrame > std::chrono::milliseconds(17)) ++lateFrames;
                     lastFrame = start;
                     stepFrame(elapsed);
                     // stepSeconds counts only stepFrame's own wall time, not the waiting between
                     // frames.
                     stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                     ++frames;
                 });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double mainCpu = bench::mainThreadCpuSeconds() - mainCpuBefore;
        // 600 frame starts give 599 intervals: for example 9.6 s over 599 is about 16.03 ms, a
        // ratio of 1.002.
        const double meanInterval = std::chrono::duration<double>(lastFrame - first).count() / (frames - 1);
        state.counters["interval/16ms"] = meanInterval / kLoopIntervalSeconds;
        // 100% is one core fully busy; threads besides the main one can push it higher.
        state.counters["coreShare%"] = 100.0 * cpu / wall;
        state.counters["lateFrames"] = lateFrames;
        state.counters["mainThreadShare%"] = 100.0 * mainCpu / wall;
        // Mean stepFrame time over the 1/60 s frame: 0.5 ms a step prints 3.000%.
        state.counters["stepFrameShare%"] = 100.0 * stepSeconds / frames / kFrameBudgetSeconds;
        std::printf("600 frames: mean interval / 16 ms = %.4f (goal <= 1.02); one core's share %.1f%% (goal < 20%%), "
                    "of it the main thread %.1f%%; stepFrame %.3f%% of the 16.67 ms frame (goal < 5%%); %d frames over 17 ms\n",
                    meanInterval / kLoopIntervalSeconds, 100.0 * cpu / wall, 100.0 * mainCpu / wall,
                    100.0 * stepSeconds / frames / kFrameBudgetSeconds, lateFrames);
    }
}
// A single 600-frame run, timed on the wall clock.
BENCHMARK(BM_GameLoop600Frames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The third argument 0 leaves values the caller already set; these select SDL's dummy audio
    // and Qt's offscreen platform.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::setCommandLine({"benchGameLoop"});
    win::setMessageBoxesHeadless(true);
    // The application exists before the boot and the loop, which calls
    // QCoreApplication::processEvents.
    QCoreApplication application(argc, argv);
    if (!bench::bootGameWithIdleTasks("benchGameLoop", kIdleTaskCount)) {
        std::fprintf(stderr, "benchGameLoop: the game did not boot\n");
        return 1;
    }
    // The benchmark library reads its flags only after the game has booted.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The game is shut down after every benchmark has run.
    shutdownGame();
    return 0;
}
