// Two costs of the class bindings, each against a baseline of the same run:
//  - a Vec3 result of a bound method (a new instance holding a copy) against
//    a float result of the same method;
//  - a bound task method called from a script loop against the same loop
//    calling a plain native closure that reads its argument by hand.
// Prints the time ratios.
#include "SquirrelBind.h"
#include "qeTask.h"
#include "sysScript.h"
#include "sysScriptValue.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The number of calls one timed loop call makes; items processed are iterations times 10,000.
constexpr int kCallsPerLoop = 10000;

// getPos returns a Vector3 that the binding turns into a new script instance, while getPosY does
// the same field read but returns a plain float. That pair isolates what a Vec3 result costs.
class Walker : public qe::task::TaskBase {
public:
    const qe::math::Vector3& getPos() const { return pos; }
    float getPosY() const { return pos.y; }
    void setSpeed(float value) { speed = value; }
    qe::math::Vector3 pos{1.0f, 2.0f, 3.0f};
    float speed = 0.0f;
};

// Written by plainSetSpeed, just as setSpeed writes speed, so both loops do the same native work.
float g_plainSpeed = 0.0f;

SQInteger plainSetSpeed(HSQUIRRELVM vm)
{
    // Only the argument count's lower bound is checked: receiver at 1 and the speed at 2, with
    // extra arguments ignored. An integer argument fails the OT_FLOAT test.
    if (sq_gettop(vm) < 2 || sq_gettype(vm, 2) != OT_FLOAT) return sq_throwerror(vm, "Incorrect function argument");
    SQFloat value = 0;
    sq_getfloat(vm, 2, &value);
    g_plainSpeed = value;
    return 0;
}

void compileAndRun(const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    // The compiled closure is attached to its own reference and popped before it runs, so the VM
    // stack stays balanced. The script's result is discarded.
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    sq_pop(vm, 1);
    SquirrelVM::RunScript(closure);
}

}  // namespace

// These specializations must live in the global namespace where their templates are declared,
// which is why the anonymous namespace is closed around them. The name must match the Walker() the
// script constructs.
template <>
struct ScriptClassName<Walker> {
    static constexpr const char* value = "Walker";
};
template <>
struct MethodList<Walker> {
    // The chained names are the ones the script loops call; renaming one here without changing the
    // script breaks that loop.
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        def.func(&Walker::getPos, "getPos").func(&Walker::getPosY, "getPosY").func(&Walker::setSpeed, "setSpeed");
    }
};

namespace {

struct ScriptSetup {
    // Vec3 is registered before Walker is defined and before the script runs, so getPos has a
    // script type to return. plainSetSpeed is in the root table before loopPlain can look it up.
    ScriptSetup()
    {
        script.init(nullptr);
        registerScriptVec3(SquirrelVM::GetVMPtr());
        defineScriptClass<Walker>();
        SquirrelObject root = SquirrelVM::GetRootTable();
        SquirrelVM::CreateFunction(root, &plainSetSpeed, "plainSetSpeed", "*");
        compileAndRun("::walker <- Walker();"
                      "function loopVec3(n) { local w = ::walker; for (local i = 0; i < n; ++i) w.getPos(); }"
                      "function loopScalar(n) { local w = ::walker; for (local i = 0; i < n; ++i) w.getPosY(); }"
                      "function loopBound(n) { local w = ::walker; for (local i = 0; i < n; ++i) w.setSpeed(1.0); }"
                      "function loopPlain(n) { local w = ::walker; for (local i = 0; i < n; ++i) plainSetSpeed(1.0); }");
        // Every loop is stored by name so that runLoop can look it up.
        for (const char* name : {"loopVec3", "loopScalar", "loopBound", "loopPlain"}) loops[name] = root.GetValue(name);
    }
    ~ScriptSetup()
    {
        // The map's references are released before script.term tears down the VM.
        loops.clear();
        script.term();
    }
    SysScript script;
    std::map<std::string, SquirrelObject> loops;
};

ScriptSetup* g_setup = nullptr;

// operator[] would insert an empty object for a name the script did not define, so the four names
// in the wrappers below must match the script's function names.
void runLoop(benchmark::State& state, const char* name)
{
    // Built once outside the timed loop, so only the call and the collection are timed.
    SquirrelFunction<> loop(g_setup->loops[name]);
    for (auto _ : state) {
        loop(SQInteger(kCallsPerLoop));
        // Results of the loop become garbage at the same pace in every run.
        sq_collectgarbage(SquirrelVM::GetVMPtr());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

// The wrapper names are what the benchmarks are registered under and what main passes to
// reporter.median.
void vec3Result(benchmark::State& state) { runLoop(state, "loopVec3"); }
void scalarResult(benchmark::State& state) { runLoop(state, "loopScalar"); }
void boundTaskMethod(benchmark::State& state) { runLoop(state, "loopBound"); }
void plainClosure(benchmark::State& state) { runLoop(state, "loopPlain"); }

}  // namespace

BENCHMARK(scalarResult)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(vec3Result)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(plainClosure)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(boundTaskMethod)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    ScriptSetup setup;
    g_setup = &setup;
    // For example, vec3 at 2,000 µs and scalar at 500 µs print 4.000 against the limit of 5. The
    // exit status only reports whether all four medians exist, not whether the targets are met.
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double scalar = reporter.median("scalarResult");
        const double vec3 = reporter.median("vec3Result");
        const double plain = reporter.median("plainClosure");
        const double bound = reporter.median("boundTaskMethod");
        if (scalar <= 0 || vec3 <= 0 || plain <= 0 || bound <= 0) return 1;
        std::printf("Vec3 result / float result time ratio: %.3f (target <= 5)\n", vec3 / scalar);
        std::printf("bound task method / plain closure time ratio: %.3f (target <= 1.5)\n", bound / plain);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
