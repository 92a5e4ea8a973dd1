// The play HUD's tasks and the items' share of a frame. The four HUD scripts
// of the content (life gauge, skill and spell counters, boss gauge) update
// and draw through their tasks; 100 items drift toward a player and draw
// their sparks. Each is measured as the frame with them against the same
// frame without (screen begin and end, the frame's recording and hand-over),
// as a share of the 16.67 ms frame (goal <= 1% each). The items are also run
// without their drawing, to tell their own work from the effect system's
// taking of every spark into the frame's draw memory.
#include "EffectZo.h"
#include "SysCharacter.h"
#include "SysItem.h"
#include "TaskCharacter.h"
#include "TaskHUD.h"
#include "TaskItem.h"

#include "benchHudFrame.h"
#include "benchRatio.h"
#include "qeTask.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qe;

namespace {

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kItems = 100;

class BenchPlayer : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

struct Frame : bench::HudFrame {
    Frame()
    {
        effects.init(nullptr);
        items.init(nullptr);
    }
    ~Frame()
    {
        items.term();
        tasks.clearAll();
        effects.term();
    }

    void pushHud()
    {
        if (auto* life = pushHUDTask<TaskValueIndicator>("HUD/sefa_indicator.bnt")) life->setValue(0.6f);
        // The counters count in points, 1000 to an orb: three of five skill
        // orbs lit, and a full spell with its three digits.
        if (auto* skills = pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt")) skills->initValue(3000, 5000);
        if (auto* spells = pushHUDTask<TaskValueHUD>("HUD/sefa_spellCounter.bnt")) spells->initValue(1000, 1000);
        if (auto* boss = pushHUDTask<TaskValueIndicator>("HUD/boss_indicator.bnt")) boss->setValue(0.3f);
        tasks.update();  // the scripts lay their tasks out
    }

    // Items around a player, drifting toward it for as long as the run
    // lasts: they never arrive close enough to be collected, nor end.
    void pushItems()
    {
        auto* player = new BenchPlayer;
        tasks.push(player, 2);
        characters.setPlayer(player);
        std::vector<s32> ids;
        for (int i = 0; i < kItems; ++i) {
            const float angle = 6.2831853f * float(i) / float(kItems);
            ids.push_back(items.createItem(i % SysItem::kTypeCount,
                                           math::Vector3(150.0f * std::cos(angle), 80.0f, 150.0f * std::sin(angle))));
        }
        tasks.update();  // set up
        for (const s32 id : ids) {
            auto* item = dynamic_cast<TaskHealSmall*>(items.findItem(id));
            if (!item) continue;
            item->armDelay = 0.0f;
            item->pickUpRadius = 0.0f;
            item->lifeEnd = 1e9f;
        }
    }

    void clear()
    {
        items.clearItems();
        tasks.killAll();
        for (int i = 0; i < 3; ++i) tasks.update();
    }

    enum class Work { None, Update, UpdateAndDraw };

    // One frame's recording with the tasks' work.
    void run(Work work)
    {
        record([&] {
            if (work != Work::None) {
                tasks.update();
                tasks.lateUpdateTasks();
            }
            if (work == Work::UpdateAndDraw) tasks.renderTasks();
            effects.clearTags();  // the frame's tags go with its command buffer
        });
    }

    EffectZo effects;
    SysCharacter characters;
    SysItem items;
};

Frame* g_frame = nullptr;

void frameWithoutTasks(benchmark::State& state)
{
    for (auto _ : state) g_frame->run(Frame::Work::None);
}

void frameWithHudTasks(benchmark::State& state)
{
    g_frame->pushHud();
    for (auto _ : state) g_frame->run(Frame::Work::UpdateAndDraw);
    g_frame->clear();
}

void frameWithDriftingItems(benchmark::State& state)
{
    g_frame->pushItems();
    for (auto _ : state) g_frame->run(Frame::Work::UpdateAndDraw);
    g_frame->clear();
}

void frameWithUndrawnItems(benchmark::State& state)
{
    g_frame->pushItems();
    for (auto _ : state) g_frame->run(Frame::Work::Update);
    g_frame->clear();
}

}  // namespace

// The items read their heal amounts; the values stand in for the game's.
f32 readGameValue(const char* name)
{
    const std::string key = name ? name : "";
    if (key == "healSmall") return 25.0f;
    if (key == "healLarge") return 1000.0f;
    return 0.0f;
}

BENCHMARK(frameWithoutTasks)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(frameWithHudTasks)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(frameWithDriftingItems)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->MinTime(0.1)
    ->ReportAggregatesOnly(true);
BENCHMARK(frameWithUndrawnItems)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    Frame frame;
    if (!frame.ready) {
        std::fprintf(stderr, "benchHudTasks: no render device\n");
        return 1;
    }
    g_frame = &frame;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_frame = nullptr;

    const double without = reporter.median("frameWithoutTasks");
    const double hud = reporter.median("frameWithHudTasks");
    const double items = reporter.median("frameWithDriftingItems");
    const double undrawn = reporter.median("frameWithUndrawnItems");
    if (without <= 0 || hud <= 0 || items <= 0 || undrawn <= 0) return 1;
    const auto share = [](double micros) { return 100.0 * micros * 1e-6 / kFrameBudgetSeconds; };
    std::printf("four HUD scripts' tasks, update + render / 16.67 ms frame: %.3f%% (goal <= 1%%)\n",
                share(hud - without));
    std::printf("%d drifting items, update + render / 16.67 ms frame: %.3f%% (goal <= 1%%)\n", kItems,
                share(items - without));
    std::printf("  of which their update: %.3f%%, their sparks' drawing: %.3f%%\n", share(undrawn - without),
                share(items - undrawn));
    return 0;
}
