// The game frame with the tool windows open and the task monitor watching
// 2,000 tasks, against the same frame without tools: the main thread's
// share of the wall time over 600 paced frames, on the surfaceless device
// and Qt's offscreen platform. Goal: at most 2 points more with the tools.
#include "QeBase.h"
#include "benchGameBoot.h"
#include "qeTask.h"
#include "toolWindows.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWatchedTaskCount = 2000;
constexpr int kLoopFrames = 600;

// The main thread's share of the wall time, in percent, over paced frames.
double mainThreadShare()
{
    FrameLoop loop;
    int frames = 0;
    const double cpuBefore = bench::mainThreadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    loop.run([&] { QApplication::processEvents(); return frames < kLoopFrames; },
             [&](int elapsed) {
                 stepFrame(elapsed);
                 ++frames;
             });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    return 100.0 * (bench::mainThreadCpuSeconds() - cpuBefore) / wall;
}

std::map<bool, std::vector<double>> g_shares;

void BM_FrameShare(benchmark::State& state)
{
    const bool withTools = state.range(0) != 0;
    QWidget view;
    if (withTools) {
        createToolWindows(nullptr, &view);
        for (auto show : {&showRenderConfigWindow, &showMotionViewerWindow, &showCharaPlacementWindow,
                          &showMaterialEditorWindow, &showTaskMonitorWindow, &showStageEnvWindow,
                          &showEnvmapCaptureWindow})
            show();
        setToolHooks(&updateToolWindows, &renderToolWindows);
    }
    for (auto _ : state) {
        const double share = mainThreadShare();
        g_shares[withTools].push_back(share);
        state.counters["mainThreadShare%"] = share;
    }
    setToolHooks(nullptr, nullptr);
    destroyToolWindows();
}
// Without and with the tools in turn, three times each.
BENCHMARK(BM_FrameShare)
    ->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::setCommandLine({"benchToolWindows"});
    win::setMessageBoxesHeadless(true);
    QApplication application(argc, argv);
    if (!bench::bootGameWithIdleTasks("benchToolWindows", kWatchedTaskCount)) {
        std::fprintf(stderr, "benchToolWindows: the game did not boot\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double without = median(g_shares[false]);
    const double with = median(g_shares[true]);
    std::printf("main thread's frame share: %.2f%% without tools, %.2f%% with the tool windows open and %d tasks "
                "watched: %+.2f points (goal <= +2)\n",
                without, with, kWatchedTaskCount, with - without);
    shutdownGame();
    return 0;
}
