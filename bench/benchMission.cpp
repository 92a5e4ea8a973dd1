// 200 tuning values read per frame from the game's own game-values script
// (as the HUD, the players and the enemies read them, one call per value),
// against 200 native calls of an empty script function with the same string
// argument. Prints the time ratio and the share of a 60 Hz frame.
#include "SquirrelBindCall.h"
#include "missionFuncs.h"
#include "qeResource.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kReadsPerFrame = 200;
constexpr double kFrameMicroseconds = 1000000.0 / 60.0;

// Names the game reads every frame, short and long, known and unknown.
const char* const Names[] = {"hitCounterHold", "uiScoreX", "uiScroeY", "uiScoreDigitCount", "playerSkillRegen",
                             "scoreBonus5x", "skillBonus2x", "spellRegenZakoDead", "galdorEmbersTime", "noSuchValue"};
constexpr int kNameCount = static_cast<int>(sizeof(Names) / sizeof(Names[0]));

struct MissionSetup {
    MissionSetup()
    {
        resources.initWithRoot(QE_BENCH_RESOURCE);
        script.init(nullptr);
        loadMissionGlobals();
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        const char* source = "function emptyGetter(name) { return 0.0; }";
        sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
        SquirrelObject closure;
        closure.AttachToStackObject(-1);
        sq_pop(vm, 1);
        SquirrelVM::RunScript(closure);
        emptyGetter = SquirrelVM::GetRootTable().GetValue("emptyGetter");
    }
    ~MissionSetup()
    {
        emptyGetter.Reset();
        endMissionScene();
        script.term();
        resources.term();
    }
    qe::system::Resource resources;
    SysScript script;
    SquirrelObject emptyGetter;
};

MissionSetup* g_setup = nullptr;

void gameValuesOfAFrame(benchmark::State& state)
{
    for (auto _ : state) {
        float sum = 0.0f;
        for (int read = 0; read < kReadsPerFrame; ++read) sum += getGameValue(Names[read % kNameCount]);
        benchmark::DoNotOptimize(sum);
    }
}

void emptyScriptCallsOfAFrame(benchmark::State& state)
{
    SquirrelFunction<float> getter(g_setup->emptyGetter);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int read = 0; read < kReadsPerFrame; ++read) sum += getter(Names[read % kNameCount]);
        benchmark::DoNotOptimize(sum);
    }
}

}  // namespace

BENCHMARK(emptyScriptCallsOfAFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(gameValuesOfAFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    MissionSetup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double empty = reporter.median("emptyScriptCallsOfAFrame");
        const double values = reporter.median("gameValuesOfAFrame");
        if (empty <= 0 || values <= 0) return 1;
        std::printf("200 game values / 200 empty script calls time ratio: %.3f\n", values / empty);
        std::printf("200 game values: %.3f%% of a 16.67 ms frame (target <= 1%%)\n",
                    100.0 * values / kFrameMicroseconds);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
