// The game left playing by itself for a long while (not part of the normal
// test run: scripts/test --soak). Without "-demoexit" the playthrough starts
// over at the end of each loop; the process's resident memory is reported
// every minute, and at the start of each loop the live tasks, play roots and
// loaded resources are counted. After the first loop nothing may grow.
#include "missionWindowFixture.h"
#include "qePlay.h"
#include "qeResource.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Resident memory of this process in KiB.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// What a loop leaves standing, counted where each loop starts.
struct LoopSample {
    double minutes = 0.0;
    long rssKiB = 0;
    std::size_t tasks = 0;
    std::size_t plays = 0;
    std::size_t resources = 0;
};

LoopSample sampleNow(double minutes)
{
    LoopSample sample;
    sample.minutes = minutes;
    sample.rssKiB = residentKiB();
    if (const auto* tasks = qe::system::Task::getInstance()) sample.tasks = tasks->countAllTasks();
    if (const auto* plays = qe::system::Play::getInstance()) sample.plays = plays->getRootCount();
    if (const auto* resources = qe::system::Resource::getInstance()) sample.resources = resources->getResources().size();
    return sample;
}

// The playthrough's first mission: a loop starts when it does.
constexpr int kFirstMission = 1;
// Frames into that mission at which a loop is sampled.
constexpr qe::u64 kSettleFrames = 45;
// The loops a run needs at the least: the first, the second to compare with, and a last.
constexpr std::size_t kLeastLoops = 3;

double soakMinutes()
{
    const char* text = std::getenv("QE_SOAK_MINUTES");
    const double minutes = text ? std::atof(text) : 10.0;
    return minutes > 0.0 ? minutes : 10.0;
}

class SoakWindow : public MissionWindowFixture {};

TEST_F(SoakWindow, TheLoopingPlaythroughKeepsMemoryAndCountsFlat)
{
    useBuiltResources();
    const double minutes = soakMinutes();
    const auto started = std::chrono::steady_clock::now();
    const auto elapsedMinutes = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60.0;
    };
    std::vector<LoopSample> loops;
    std::vector<std::pair<double, long>> perMinute;
    // The log is checked and emptied at each loop's start, so that what the
    // test keeps of it does not grow with the run.
    std::vector<std::string> errors;
    int shownMission = -1;
    qe::u64 missionFrame = 0;
    bool sampled = false;
    const int status = runGame(
        {"-autoplay"},
        [&](CQeBaseApp& app) {
            auto* timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, [&] {
                const double now = elapsedMinutes();
                if (perMinute.empty() || now >= perMinute.back().first + 1.0) {
                    perMinute.push_back({now, residentKiB()});
                    std::printf("soak: %.1f min, resident %ld KiB\n", now, perMinute.back().second);
                    std::fflush(stdout);
                }
                const mission::SceneScript* scene = getMissionScene();
                const int mission = scene ? scene->getMissionNo() : -1;
                if (mission != shownMission) {
                    shownMission = mission;
                    missionFrame = app.frameCount();
                    sampled = false;
                }
                // A loop starts with the playthrough's first mission; it is
                // sampled once the change of mission has settled. The first
                // loop to start past the soak time ends the run, once three
                // loops stand (a first, a second to compare with, a last).
                if (mission != kFirstMission || sampled || app.frameCount() < missionFrame + kSettleFrames) return;
                sampled = true;
                for (const std::string& line : linesWith({"Error:"})) errors.push_back(line);
                for (const std::string& check : capture_.failedChecks()) errors.push_back(check);
                capture_.clear();
                loops.push_back(sampleNow(now));
                if (now >= minutes && loops.size() >= kLeastLoops) app.requestQuit();
            });
            timer->start(200);
        },
        60ull * 60 * 60 * 24);
    EXPECT_EQ(0, status);
    ASSERT_GE(loops.size(), kLeastLoops) << "the run ended before its third loop";
    std::printf("soak: loop  minute  resident KiB  tasks  plays  resources\n");
    for (std::size_t i = 0; i < loops.size(); ++i) {
        std::printf("soak: %4zu  %6.1f  %12ld  %5zu  %5zu  %9zu\n", i + 1, loops[i].minutes, loops[i].rssKiB,
                    loops[i].tasks, loops[i].plays, loops[i].resources);
    }
    // After the first loop (its first loads) nothing may grow.
    const LoopSample& second = loops[1];
    const LoopSample& last = loops.back();
    EXPECT_LE(last.rssKiB, second.rssKiB + second.rssKiB / 20) << "resident memory grew more than 5%";
    EXPECT_LE(last.tasks, second.tasks);
    EXPECT_LE(last.plays, second.plays);
    EXPECT_LE(last.resources, second.resources);
    for (const std::string& line : linesWith({"Error:"})) errors.push_back(line);
    for (const std::string& check : capture_.failedChecks()) errors.push_back(check);
    EXPECT_EQ(errors, std::vector<std::string>{});
}

}  // namespace
