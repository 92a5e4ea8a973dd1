// A global function of the mission scripts called from a script loop with
// three float arguments, through the registration table's binding (exact
// kinds checked, arguments fetched, native called), against the same loop
// calling an empty script function with the same arguments. Prints the time
// ratio.
#include "SquirrelBindCall.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Each benchmark iteration is one call from C++ into a script loop that makes this many calls, so
// items per second counts single calls: 5 iterations record 50,000 items.
constexpr int kCallsPerLoop = 10000;

// The shape of "SetShadowRangeY": three floats, no result.
float g_range = 0.0f;
// The native body is kept trivial, so the time measured is mostly the binding's work. With the
// loop's arguments 1.0, 2.0 and 0.5 it stores 1.0 + (2.0 - 1.0) * 0.5 = 1.5.
void setRange(float min, float max, float rate) { g_range = min + (max - min) * rate; }

// Compiles the source and runs it once, which defines the script's functions in the root table so
// they can be fetched by name afterwards.
void compileAndRun(const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    SquirrelObject closure;
    // sq_compilebuffer leaves the compiled closure on top of the stack; it is taken from index -1
    // and then popped, which leaves the stack as it was before compiling.
    closure.AttachToStackObject(-1);
    sq_pop(vm, 1);
    SquirrelVM::RunScript(closure);
}

struct ScriptSetup {
    ScriptSetup()
    {
        // Comes first because every later step reaches the VM through SquirrelVM::GetVMPtr() or
        // the root table.
        script.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        SquirrelObject root = SquirrelVM::GetRootTable();
        // The native is bound in the same root table the mission functions use, so loopGlobal
        // resolves setRange just as a mission script resolves any global.
        RegisterGlobal(root, &setRange, "setRange");
        // The two loops differ only in what they call, with the same three float arguments, so the
        // ratio isolates the native binding's cost over a plain script call.
        compileAndRun("function emptyScript(a, b, c) {}"
                      "function loopGlobal(n) { for (local i = 0; i < n; ++i) setRange(1.0, 2.0, 0.5); }"
                      "function loopScript(n) { for (local i = 0; i < n; ++i) emptyScript(1.0, 2.0, 0.5); }");
        for (const char* name : {"loopGlobal", "loopScript"}) loops[name] = root.GetValue(name);
    }
    ~ScriptSetup()
    {
        // The stored closures are dropped before term, so none of them outlives the VM it refers
        // to.
        loops.clear();
        script.term();
    }
    SysScript script;
    std::map<std::string, SquirrelObject> loops;
};

// Points at main's local setup while benchmarks run and is reset to null afterwards; runLoop
// dereferences it without a check.
ScriptSetup* g_setup = nullptr;

void runLoop(benchmark::State& state, const char* name)
{
    // operator[] on the map inserts an empty object for an unknown name, so the names here must
    // match those stored by ScriptSetup.
    SquirrelFunction<> loop(g_setup->loops[name]);
    for (auto _ : state) loop(SQInteger(kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void globalFunctionCall(benchmark::State& state) { runLoop(state, "loopGlobal"); }
void emptyScriptCall(benchmark::State& state) { runLoop(state, "loopScript"); }

}  // namespace

BENCHMARK(emptyScriptCall)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(globalFunctionCall)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    ScriptSetup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double empty = reporter.median("emptyScriptCall");
        const double global = reporter.median("globalFunctionCall");
        // A missing or non-positive median would make the ratio meaningless, so main returns 1
        // instead of printing.
        if (empty <= 0 || global <= 0) return 1;
        // The ratio is global time over empty-call time: medians of 300 µs and 200 µs print 1.500.
        std::printf("global function call (three floats) / empty script function call time ratio: %.3f "
                    "(target <= 2)\n",
                    global / empty);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
