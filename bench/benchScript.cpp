// A bound native method with three float arguments called from a script loop,
// against the same loop calling a plain native closure (sq_newclosure) that
// reads its three floats by hand. Prints the time ratio bound / plain.
#include "SquirrelBind.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Each benchmark iteration is one script call whose loop makes this many native calls, so
// SetItemsProcessed reports calls per second: 40 iterations count as 400,000 items.
constexpr int kCallsPerLoop = 10000;

// Mover is the bound class: the script builds one as ::mover, and loopBound reaches setVelocity
// through the SQClassDef binding made in ScriptSetup.
class Mover : public qe::Object {
public:
    void setVelocity(float x, float y, float z)
    {
        vx = x;
        vy = y;
        vz = z;
    }
    float vx = 0, vy = 0, vz = 0;
};

// PlainTarget has the same body as Mover::setVelocity, so both loops do the same native work and
// only the call path differs.
struct PlainTarget {
    void setVelocity(float x, float y, float z)
    {
        vx = x;
        vy = y;
        vz = z;
    }
    float vx = 0, vy = 0, vz = 0;
};
PlainTarget g_plainTarget;

// Squirrel puts the receiver at stack index 1, so a call with three arguments has a top of exactly
// 4. Arguments 2 to 4 must be OT_FLOAT: an integer literal such as 1 is rejected, which is why the
// script passes 1.0, 2.0 and 3.0.
SQInteger plainSetVelocity(HSQUIRRELVM vm)
{
    if (sq_gettop(vm) != 4) return sq_throwerror(vm, "Incorrect function argument");
    SQFloat values[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (sq_gettype(vm, 2 + i) != OT_FLOAT) return sq_throwerror(vm, "Incorrect function argument");
        sq_getfloat(vm, 2 + i, &values[i]);
    }
    g_plainTarget.setVelocity(values[0], values[1], values[2]);
    // Returning 0 tells the VM that no return value was pushed.
    return 0;
}

// The compiled closure sits on top of the stack. Attaching it to a SquirrelObject takes its own
// reference before the pop, so the stack is back to its former height when the script runs.
SquirrelObject compileAndRun(const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    sq_pop(vm, 1);
    return SquirrelVM::RunScript(closure);
}

struct ScriptSetup {
    // The order matters: the VM must exist before any binding, and Mover and plainSetVelocity must
    // be in the root table before the script runs, because it calls Mover() at once.
    ScriptSetup()
    {
        script.init(nullptr);
        SQClassDef<Mover>("Mover").func(&Mover::setVelocity, "setVelocity");
        SquirrelObject root = SquirrelVM::GetRootTable();
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_pushobject(vm, root.GetObjectHandle());
        sq_pushstring(vm, "plainSetVelocity", -1);
        // Pushes the closure onto the stack; root is at -3 under the key and the closure, and
        // sq_newslot pops the key and closure, leaving root for the sq_pop.
        sq_newclosure(vm, &plainSetVelocity, 0);
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
        compileAndRun("::mover <- Mover();"
                      "function loopBound(n) { local m = ::mover; for (local i = 0; i < n; ++i) m.setVelocity(1.0, 2.0, 3.0); }"
                      "function loopPlain(n) { local m = ::mover; for (local i = 0; i < n; ++i) plainSetVelocity(1.0, 2.0, 3.0); }");
        // The script's functions land in the root table. Holding them here keeps them alive after
        // the local root handle goes.
        loopBound = root.GetValue("loopBound");
        loopPlain = root.GetValue("loopPlain");
    }
    ~ScriptSetup()
    {
        // These references are dropped before script.term, while the VM that owns them still
        // exists.
        loopBound.Reset();
        loopPlain.Reset();
        script.term();
    }
    SysScript script;
    SquirrelObject loopBound;
    SquirrelObject loopPlain;
};

// The benchmarks are free functions, so they reach the set-up through this pointer. main points it
// at its local ScriptSetup for the whole run and clears it afterwards.
ScriptSetup* g_setup = nullptr;

void boundMethod(benchmark::State& state)
{
    // The wrapper is built once, outside the timed loop, so each timed iteration is just the call.
    SquirrelFunction<> loop(g_setup->loopBound);
    for (auto _ : state) loop(SQInteger(kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void plainClosure(benchmark::State& state)
{
    SquirrelFunction<> loop(g_setup->loopPlain);
    for (auto _ : state) loop(SQInteger(kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

}  // namespace

// Nine repetitions reported as aggregates only give the "median" runs that RatioReporter keeps.
BENCHMARK(plainClosure)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(boundMethod)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    ScriptSetup setup;
    g_setup = &setup;
    // Both medians are in microseconds, so the units cancel: 600 bound over 400 plain prints
    // 1.500. A median of 0 means that benchmark did not run, and the exit status is 1.
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double plain = reporter.median("plainClosure");
        const double bound = reporter.median("boundMethod");
        if (plain <= 0 || bound <= 0) return 1;
        std::printf("bound method / plain closure time ratio: %.3f (target <= 1.5)\n", bound / plain);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
