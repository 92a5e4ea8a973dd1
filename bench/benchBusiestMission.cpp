// The busiest fight's frame, the whole game booted headless on the
// surfaceless device at its default settings (1280 x 720, shadows, HDR and
// every post filter on): the bench mission 91 (the demo stage, the game
// camera, the player slashing, Tavila running her attack patterns with her
// gauge) with 14 small enemies and 6 beasts crowding round the player, whose
// hits keep sparks and plays coming. Measured:
// 1. the main thread's CPU time of one stepFrame (every system of the game's
//    table, the task walks and the recording of the frame's draw commands)
//    against the 16.67 ms frame (goal at most 25%);
// 2. the render thread's draw of that frame (the frame draw hook up to
//    glFinish) against the same frame's GL work replayed by a plain GL loop
//    (benchBusiestMissionReplay.h) on the same thread and context.
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskCharacter.h"
#include "benchBusiestMissionReplay.h"
#include "benchGameBoot.h"
#include "benchRatio.h"
#include "missionFuncs.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeRender.h"
#include "qeRenderPass.h"
#include "qeRenderTag.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sceneMission.h"
#include "winCommandLine.h"
#include "winDebug.h"
#include "zidore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kMission = 91;
constexpr int kFrameMs = 16;
constexpr int kSmallEnemies = 14;
constexpr int kBeasts = 6;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
// The small enemies of the demo stage's gauntlet and the fairies.
constexpr qe::s32 kSmallRows[] = {9, 14, 16, 7, 8, 3, 15, 1, 2, 19, 0, 10};

// ---- the frame as the render thread draws it --------------------------------

// What the render thread saw of the last frame it drew; written there, read
// by the main thread after the frame was presented.
struct DrawRecord {
    std::atomic<double> oursSeconds{0.0};
    std::atomic<double> plainSeconds{0.0};
    std::atomic<int> tags{0};
    std::atomic<int> primitives{0};
    std::atomic<int> glDraws{0};
    std::atomic<int> frames{0};  // frames the hook drew
};
DrawRecord g_draw;
std::atomic<bool> g_replayOn{false};
std::atomic<bool> g_captureWanted{false};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The game's frame draw, timed to glFinish; then, when asked, the captured
// frame replayed by the plain loop, timed the same way.
void timedFrameDraw(qe::render::CommandBuffer* buffer, qe::render::View* view)
{
    ++g_draw.frames;
    int tags = 0;
    for (int pass = 0; pass < qe::render::kPassCount; ++pass) tags += static_cast<int>(buffer->passList(pass).size());
    g_draw.tags.store(tags);
    g_draw.primitives.store(static_cast<int>(buffer->primitives().size()));
    if (g_captureWanted.load()) {
        bench::replay::beginCapture();
        qe::render::drawFrame(buffer, view);
        bench::replay::finishGl();
        bench::replay::endCapture();
        g_captureWanted.store(false);
        return;
    }
    const int drawsBefore = bench::replay::drawCallCount();
    const auto start = std::chrono::steady_clock::now();
    qe::render::drawFrame(buffer, view);
    bench::replay::finishGl();
    g_draw.oursSeconds.store(secondsSince(start));
    g_draw.glDraws.store(bench::replay::drawCallCount() - drawsBefore);
    if (g_replayOn.load() && bench::replay::captured()) {
        const auto replayStart = std::chrono::steady_clock::now();
        bench::replay::replay();
        bench::replay::finishGl();
        g_draw.plainSeconds.store(secondsSince(replayStart));
        bench::replay::handBackToLayer();
    }
}

void waitForPresent(qe::u64 before)
{
    while (qe::render::getPresentedFrameCount() == before) std::this_thread::yield();
}

// One game frame, then waits until the render thread has presented it.
void stepAndPresent()
{
    const qe::u64 before = qe::render::getPresentedFrameCount();
    stepFrame(kFrameMs);
    waitForPresent(before);
}

// ---- the fight ----------------------------------------------------------------

struct Crowd {
    std::vector<qe::WeakRef<TaskCharacter>> enemies;
};
Crowd g_crowd;

// 14 small enemies and 6 beasts on two rings round the player, as the
// stage's character placements would put them.
bool placeCrowd()
{
    SysCharacter* characters = SysCharacter::getInstance();
    auto* beasts = qe::resource::loadFromRoot<ResCharaLocation>("stage/beasts/beasts.clt");
    if (!characters || !beasts || beasts->entries.empty()) return false;
    const CharaLocationEntry beast = beasts->entries.front();
    beasts->release();
    const qe::math::Vector3 centre(0.0f, 0.0f, -200.0f);
    const auto onRing = [&](int i, int count, float radius) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
        return qe::math::Vector3(centre.x + radius * std::sin(angle), 0.0f, centre.z + radius * std::cos(angle));
    };
    for (int i = 0; i < kSmallEnemies + kBeasts; ++i) {
        CharaLocationEntry entry;
        if (i < kSmallEnemies) {
            entry.type = kSmallRows[i % std::size(kSmallRows)];
            entry.position = onRing(i, kSmallEnemies, 450.0f);
            if (entry.type == 2) entry.position.y = 150.0f;  // the crow on the wing
        } else {
            entry = beast;
            entry.position = onRing(i - kSmallEnemies, kBeasts, 700.0f);
        }
        entry.yAngle = std::atan2(centre.x - entry.position.x, centre.z - entry.position.z);
        TaskCharacter* enemy = characters->spawnFromLocation(entry);
        if (!enemy) return false;
        g_crowd.enemies.emplace_back(enemy);
    }
    return true;
}

// The enemies' scripts have set their lives by now: long enough that none
// falls while the frames are measured.
void makeCrowdLast()
{
    for (auto& enemy : g_crowd.enemies) {
        if (TaskCharacter* character = enemy.get()) character->setInitialLife(1000000);
    }
}

int liveEnemies()
{
    int live = 0;
    for (auto& enemy : g_crowd.enemies) {
        TaskCharacter* character = enemy.get();
        live += character && character->isAlive() && character->isCharaAlive() ? 1 : 0;
    }
    return live;
}

struct FrameCounts {
    std::size_t tasks = 0;
    int attacks = 0;
    int characters = 0;
};

FrameCounts countFrame()
{
    FrameCounts counts;
    const auto* tasks = qe::system::Task::getInstance();
    counts.tasks = tasks->countAllTasks();
    for (int list = 0; list < qe::system::Task::kListCount; ++list) {
        for (const auto* node = tasks->firstNode(list); node; node = node->next) {
            if (!node->removed && dynamic_cast<TaskAttackBase*>(node->task)) ++counts.attacks;
        }
    }
    counts.characters = SysCharacter::getInstance()->getCharacterCount();
    return counts;
}

bool enterTheFight()
{
    // The game runs ahead of the drawing here: frames the render thread is
    // still busy for are not recorded, as in the game.
    requestMission(kMission);
    for (int frame = 0; frame < 600; ++frame) {
        stepFrame(kFrameMs);
        if (getMissionScene() && getMissionScene()->getMissionNo() == kMission && getSpecificCharacter(0) &&
            SysCharacter::getInstance()->getPlayer())
            break;
    }
    if (!getSpecificCharacter(0) || !placeCrowd()) return false;
    for (int frame = 0; frame < 3; ++frame) stepFrame(kFrameMs);
    makeCrowdLast();
    // The crowd closes in and the sorceress starts her patterns.
    for (int frame = 0; frame < 240; ++frame) stepFrame(kFrameMs);
    // Drawn frame by frame, until what the drawing makes on first use is made.
    for (int frame = 0; frame < 20; ++frame) stepAndPresent();
    return liveEnemies() == kSmallEnemies + kBeasts;
}

// ---- benchmarks ---------------------------------------------------------------

// The main thread's CPU time of the frame; the render thread draws as in the
// game. Each frame waits (untimed) for the one before to be drawn, so that
// every measured frame finds a free command buffer and records.
void mainThreadFrame(benchmark::State& state)
{
    g_replayOn.store(false);
    const int drawnBefore = g_draw.frames.load();
    for (auto _ : state) {
        const qe::u64 presented = qe::render::getPresentedFrameCount();
        const double before = bench::mainThreadCpuSeconds();
        stepFrame(kFrameMs);
        state.SetIterationTime(bench::mainThreadCpuSeconds() - before);
        waitForPresent(presented);
    }
    if (g_draw.frames.load() - drawnBefore != static_cast<int>(state.iterations()))
        state.SkipWithError("a measured frame was not recorded");
}

// The frames the render thread's draw was timed on: both times of each
// frame (the game's draw, then the plain replay right after it) and the GL
// draws the game's draw issued.
struct TimedFrame {
    double ours = 0.0;
    double plain = 0.0;
    int draws = 0;
};
std::vector<TimedFrame> g_timedFrames;

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The render thread's draw through the game's path (the time reported), and
// the plain replay of the captured frame right after it on the same thread.
void renderThreadDraw(benchmark::State& state)
{
    g_replayOn.store(true);
    for (auto _ : state) {
        stepAndPresent();
        state.SetIterationTime(g_draw.oursSeconds.load());
        g_timedFrames.push_back({g_draw.oursSeconds.load(), g_draw.plainSeconds.load(), g_draw.glDraws.load()});
    }
    g_replayOn.store(false);
}

// Medians over the timed frames; the ratio is the median of each frame's own.
void printDrawRatio()
{
    std::vector<double> ours, plain, ratios, draws;
    for (const TimedFrame& frame : g_timedFrames) {
        if (frame.plain <= 0.0) continue;
        ours.push_back(frame.ours);
        plain.push_back(frame.plain);
        ratios.push_back(frame.ours / frame.plain);
        draws.push_back(frame.draws);
    }
    if (ratios.empty()) return;
    std::printf("%zu frames: the game's draws %.0f GL draws a frame (median); render thread's draw / plain GL loop: "
                "%.3f (median of each frame's ratio; %.1f ms / %.1f ms)\n",
                ratios.size(), median(draws), median(ratios), 1e3 * median(ours), 1e3 * median(plain));
}

}  // namespace

BENCHMARK(mainThreadFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(renderThreadDraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // llvmpipe rasterises on the drawing thread, so the render thread's
    // figures do not depend on how busy the other cores are.
    setenv("LP_NUM_THREADS", "0", 0);
    win::setCommandLine({"benchBusiestMission", "-NoSound"});
    win::setMessageBoxesHeadless(true);
    QCoreApplication application(argc, argv);
    if (!bench::bootGameWithIdleTasks("benchBusiestMission", 0)) {
        std::fprintf(stderr, "benchBusiestMission: the game did not boot\n");
        return 1;
    }
    qe::render::setFrameDrawHook(timedFrameDraw);
    if (!enterTheFight()) {
        std::fprintf(stderr, "benchBusiestMission: mission %d did not set up its fight (%d of %d enemies)\n", kMission,
                     liveEnemies(), kSmallEnemies + kBeasts);
        shutdownGame();
        return 1;
    }
    g_captureWanted.store(true);
    stepAndPresent();
    stepAndPresent();
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("mainThreadFrame");
        const FrameCounts counts = countFrame();
        std::printf("the frame holds %zu tasks, %d characters (%d of %d enemies standing, the player, the boss), "
                    "%d attacks; %d draw tags, %d primitive tags, %d GL draws\n",
                    counts.tasks, counts.characters, liveEnemies(), kSmallEnemies + kBeasts, counts.attacks,
                    g_draw.tags.load(), g_draw.primitives.load(), g_draw.glDraws.load());
        if (frame > 0.0)
            std::printf("main thread, one frame: %.2f%% of the 16.67 ms frame (goal at most 25%%)\n",
                        100.0 * frame * 1e-3 / kFrameBudgetSeconds);
        bench::replay::printSummary();
        printDrawRatio();
        return frame > 0.0 ? 0 : 1;
    });
    shutdownGame();
    return status;
}
