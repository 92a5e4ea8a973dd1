// The HUD's share of a frame: the user-interface system's update and render
// with 20 digit signs and 3 speech balloons on task list 1, a player, an
// active hit counter and the mini map, every layout value read from a
// game-values script in the real VM. Measured as the frame with the HUD
// against the same frame without it (screen begin and end, the frame's
// recording and hand-over), as a share of the 16.67 ms frame (goal <= 1%).
#include "SquirrelBindCall.h"
#include "SysUI.h"
#include "TaskBalloon.h"
#include "missionFuncs.h"

#include "benchHudFrame.h"
#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace qe;

namespace {

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kDigitSigns = 20;
constexpr int kBalloons = 3;

// The tuning values a mission's game-values script answers, looked up by
// name on every call as the game does.
const char* const GameValuesScript = R"(
::gameValueTable <- {
    hitCounterHold = 5.0, hitCounterDamage = 1.5,
    uiScoreX = 940, uiScroeY = 24, uiScoreDigitCount = 8, uiScoreLabelX = 800, uiScoreLabelY = -28,
    uiDiffX = 40, uiDiffY = 24, uiDiffWidth = 240, uiDiffHeight = 60, uiHitSignX = 60, uiHitSignY = 190,
    uiScoreBonusX = 1000, uiScoreBonusY = 80, uiScoreBonusWidth = 240,
    uiSkillBonusX = 1000, uiSkillBonusY = 150, uiSkillBonusWidth = 240,
    scoreBonus2x = 10, scoreBonus3x = 20, scoreBonus4x = 30, scoreBonus5x = 40,
    skillBonus2x = 5, skillBonus3x = 50, skillBonus4x = 80, skillBonus5x = 120,
    levelUpBorder1 = 100000, levelUpBorder2 = 300000,
    playerLife = 1000, playerSpeed = 6.5, playerJump = 12.0, cameraDistance = 420.0, cameraHeight = 160.0,
    enemyDamageScale = 1.0, bossDamageScale = 0.8, itemHeal = 250, itemScore = 1000, comboTime = 0.6,
};
::currentDifficulty <- 1;
function getValue(name) {
    if (name in ::gameValueTable) return ::gameValueTable[name];
    print("unknown game value " + name + "\n");
    return 0;
}
function getDifficulty() { return ::currentDifficulty; }
)";

SquirrelObject g_getValue;
SquirrelObject g_getDifficulty;

struct Frame : bench::HudFrame {
    Frame()
    {
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_compilebuffer(vm, GameValuesScript, SQInteger(std::strlen(GameValuesScript)), "gameValues", SQTrue);
        SquirrelObject closure;
        closure.AttachToStackObject(-1);
        sq_pop(vm, 1);
        SquirrelVM::RunScript(closure);
        g_getValue = SquirrelVM::GetRootTable().GetValue("getValue");
        g_getDifficulty = SquirrelVM::GetRootTable().GetValue("getDifficulty");
        ui.init(nullptr);
    }
    ~Frame()
    {
        ui.term();
        g_getValue.Reset();
        g_getDifficulty.Reset();
    }

    // What a game in mission has on the HUD.
    void populate()
    {
        player = new task::Locater;
        ui.setMainPlayer(player);
        ui.loadMinimap("hud/miniMap/demoStage.dds", -5000.0f, 5000.0f, -5000.0f, 5000.0f);
        ui.setMinimapParam(Point2{1040, 470}, 210, 210, 2500.0f);
        ui.activateMinimap(true);
        DigitLayout layout;
        layout.width = 32;
        layout.height = 40;
        layout.spacing = 24;
        layout.digitCount = 5;
        for (int i = 0; i < kDigitSigns; ++i) {
            const s32 id = ui.issueDigitSign(100 + 37 * i, 0.0f, 0.35f, 60.0f, layout);
            TaskBalloonBase* sign = ui.getBalloon(id);
            sign->screenX = 100 + 50 * i;
            sign->screenY = 300 + 10 * (i % 5);
        }
        const char* texts[kBalloons] = {"Welcome to the stage!\nShall we begin?", "The gate opens when all are gone.",
                                      "Watch out behind you!"};
        for (int i = 0; i < kBalloons; ++i) {
            BalloonParam param;
            param.pos = {200 + 300 * i, 420};
            param.sizeFont = 24;
            param.sizeFrameBlock = 32;
            param.choice = i == 0;
            ui.issueBalloon(texts[i], i == 0 ? "Sefra" : nullptr, i == 0 ? 17 : -1, param, 0.0f);
        }
        for (int i = 0; i < 25; ++i) ui.addHit();
        ui.presetScore(1234560);
    }
    void depopulate()
    {
        ui.killAllBalloons();
        for (int i = 0; i < 3; ++i) tasks.update();
        ui.setMainPlayer(nullptr);
        if (player) player->release();
        player = nullptr;
    }

    // One frame's recording; the HUD's share when `withHud`.
    void run(bool withHud)
    {
        record([&] {
            if (!withHud) return;
            tasks.update();
            ui.update();
            ui.setScoreTarget(1300000);
            tasks.lateUpdateTasks();
            ui.lateUpdate();
            tasks.renderTasks();
            ui.render();
            ui.cutHitCounter(5.0f);  // keeps the counter up frame after frame
        });
    }

    SysUI ui;
    task::Locater* player = nullptr;
};

Frame* g_frame = nullptr;

void frameWithoutHud(benchmark::State& state)
{
    for (auto _ : state) g_frame->run(false);
}

void frameWithHud(benchmark::State& state)
{
    g_frame->populate();
    for (auto _ : state) g_frame->run(true);
    g_frame->depopulate();
}

}  // namespace

// The HUD reads its values through the mission runtime's non-throwing
// accessor; here it asks the game-values script in the VM.
f32 readGameValue(const char* name)
{
    try {
        return SquirrelFunction<f32>(g_getValue)(name);
    } catch (const SquirrelError&) {
        return 0.0f;
    }
}

s32 getDifficulty()
{
    try {
        return SquirrelFunction<s32>(g_getDifficulty)();
    } catch (const SquirrelError&) {
        return 0;
    }
}

BENCHMARK(frameWithoutHud)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(frameWithHud)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    Frame frame;
    if (!frame.ready) {
        std::fprintf(stderr, "benchSysUI: no render device\n");
        return 1;
    }
    g_frame = &frame;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_frame = nullptr;

    const double without = reporter.median("frameWithoutHud");
    const double with = reporter.median("frameWithHud");
    if (without <= 0 || with <= 0) return 1;
    const double hudSeconds = (with - without) * 1e-6;  // medians in microseconds
    std::printf("HUD update + render (20 digit signs, 3 balloons) / 16.67 ms frame: %.3f%% (goal <= 1%%)\n",
                100.0 * hudSeconds / kFrameBudgetSeconds);
    std::printf("frame with HUD / frame without: %.2f\n", with / without);
    return 0;
}
