// The game's start to its first title frame, headless (the surfaceless
// device, no sound device): the whole time, and the share of each start-up
// step, medians of several starts in one process. The window and the form
// library of the program's shell are not part of it.
#include "QeBase.h"
#include "missionFuncs.h"
#include "qeStartupTimes.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStarts = 5;
constexpr int kTitleMission = 105;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One start: the library, then the title mission's first frame. The steps of
// the timeline, or none when the start failed.
std::vector<qe::startup::Step> startOnce()
{
    RenderSettings render;
    ControlSettings control;
    setDefaultPadAssign(control);
    SoundSettings sound;
    const char* const packs[3] = {nullptr, nullptr, nullptr};
    qe::startup::begin();
    if (!initLibrary(0, 0, render, control, sound, packs)) {
        qe::startup::end();
        return {};
    }
    requestMission(kTitleMission);
    stepFrame(16);
    qe::startup::mark("title mission and its first frame");
    qe::startup::end();
    std::vector<qe::startup::Step> steps = qe::startup::steps();
    shutdownGame();
    return steps;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win::setCommandLine({"benchBoot", "-NoSound"});
    win::setMessageBoxesHeadless(true);
    QCoreApplication application(argc, argv);
    std::string pattern = "/tmp/benchBoot-XXXXXX";
    const char* folder = mkdtemp(pattern.data());
    if (!folder) return 1;
    std::error_code failed;
    std::filesystem::create_directory_symlink(QE_BENCH_RESOURCE, std::string(folder) + "/resource", failed);
    std::filesystem::current_path(folder);

    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> seconds;
    std::vector<double> totals;
    for (int start = 0; start < kStarts; ++start) {
        const std::vector<qe::startup::Step> steps = startOnce();
        if (steps.empty()) {
            std::fprintf(stderr, "benchBoot: the game did not start\n");
            return 1;
        }
        double total = 0.0;
        for (const qe::startup::Step& step : steps) {
            if (!seconds.count(step.name)) order.push_back(step.name);
            seconds[step.name].push_back(step.seconds);
            total += step.seconds;
        }
        totals.push_back(total);
    }
    std::filesystem::current_path("/tmp");
    std::filesystem::remove_all(folder, failed);

    const double total = median(totals);
    std::printf("start to the first title frame: %.1f ms (median of %d starts)\n", 1000.0 * total, kStarts);
    for (const std::string& name : order) {
        const double step = median(seconds[name]);
        std::printf("  %-40s %8.2f ms  %5.1f%%\n", name.c_str(), 1000.0 * step, 100.0 * step / total);
    }
    return 0;
}
