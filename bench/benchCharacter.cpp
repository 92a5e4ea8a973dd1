// Two costs of the characters:
//  - one frame of 200 scripted characters (update with script, motion table
//    and physics, post-update, late update applying two queued hits each)
//    against the 16.67 ms frame (goal: at most 10%);
//  - a TaskCharacter method called from a script loop against the same loop
//    calling a plain native closure (goal: at most 1.5x).
#include "ResScript.h"
#include "SquirrelBind.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "TaskCharacterScript.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Matches the 200 characters in the printed line; each character receives two hits every frame,
// pinned by maxHitsPerFrame below.
constexpr int kCharacters = 200;
constexpr int kCallsPerLoop = 10000;

// Compiles the source into a closure on the Squirrel stack and writes that closure to path as
// bytecode through an fwrite callback, so the walker can later be loaded from a file by
// ResScript::loadFromPath.
void compileTo(const std::string& path, const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The callback gets the FILE back through the user pointer passed as the last argument, and
    // returns the byte count fwrite wrote.
    sq_writeclosure(vm, [](SQUserPointer f, SQUserPointer data, SQInteger size) -> SQInteger {
        return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(f)));
    }, file);
    std::fclose(file);
    // Restoring the saved top drops the closure pushed by sq_compilebuffer, leaving the stack as
    // it was.
    sq_settop(vm, top);
}

// Compiles and runs the source at once, so its assignments and function definitions land in the
// root table, where Setup reads them back.
void run(const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    SquirrelObject closure;
    // The SquirrelObject takes a reference to the closure before it is popped, so the closure
    // outlives the pop and can be run.
    closure.AttachToStackObject(-1);
    sq_pop(vm, 1);
    SquirrelVM::RunScript(closure);
}

float g_plainSpeed = 0.0f;

// Native closure shaped like the bound setter: slot 1 is the environment and slot 2 the first
// script argument, which must be a float (the script passes 1.0), or the call throws.
SQInteger plainSetMoveSpeed(HSQUIRRELVM vm)
{
    if (sq_gettop(vm) < 2 || sq_gettype(vm, 2) != OT_FLOAT) return sq_throwerror(vm, "Incorrect function argument");
    SQFloat value = 0;
    sq_getfloat(vm, 2, &value);
    g_plainSpeed = value;
    return 0;
}

struct Setup {
    Setup()
    {
        // The temporary folder doubles as the resource root; the root string is given a trailing
        // slash.
        folder = std::filesystem::temp_directory_path() / "qe_bench_character";
        std::filesystem::create_directories(folder);
        resources.initWithRoot((folder.string() + "/").c_str());
        script.init(nullptr);
        tasks.init(nullptr);
        defineScriptClass<TaskCharacter>();
        SquirrelObject root = SquirrelVM::GetRootTable();
        // Registered in the root table under the name the loopPlain script calls.
        SquirrelVM::CreateFunction(root, &plainSetMoveSpeed, "plainSetMoveSpeed", "*");

        // Motion number 10 in setupProc is the number of the motion put into the pack below.
        compileTo((folder / "walker.bnt").string(),
                  "function setupProc(self) { self.addMotionInfo(10, 0.0, false); self.setMotionState(0, true); }\n"
                  "function updateProc(self) {\n"
                  "    if (self.getActionTime() > 1.0) self.setActionState(self.getActionState() + 1);\n"
                  "    self.rotateY(1.0, false);\n"
                  "}\n");
        walker = ResScript::loadFromPath((folder / "walker.bnt").string().c_str());
        pack = new qe::resource::MotionPack();
        auto* motion = new qe::module::Motion();
        motion->number = 10;
        motion->allocate(0, 60, 0);
        pack->addMotion(motion, false);
        motion->release();
        for (int i = 0; i < kCharacters; ++i) {
            auto* character = new TaskCharacter();
            character->setMotionPack(pack);
            qe::b32 attached = false;
            character->attachScript(attached, walker);
            // Characters stand 10 units apart along x, from 0 to 1990.
            character->setPos(qe::math::Vector3(static_cast<float>(i) * 10.0f, 0.0f, 0.0f));
            character->maxHitsPerFrame = 2;
            tasks.push(character, 2);
            crowd.push_back(character);
        }
        // ::chara starts as null and main sets it to a crowd member's instance before any
        // benchmark runs; both loops copy it into a local, so they differ only in the function
        // each iteration calls.
        run("::chara <- null;\n"
            "function loopBound(n) { local c = ::chara; for (local i = 0; i < n; ++i) c.setMoveSpeed(1.0); }\n"
            "function loopPlain(n) { local c = ::chara; for (local i = 0; i < n; ++i) plainSetMoveSpeed(1.0); }\n");
        loopBound = root.GetValue("loopBound");
        loopPlain = root.GetValue("loopPlain");
    }
    ~Setup()
    {
        // The two script references are reset before script.term, while the VM still exists; the
        // tasks, pack and walker also go before the script and resource systems end, and the
        // folder is removed last.
        loopBound.Reset();
        loopPlain.Reset();
        tasks.clearAll();
        pack->release();
        walker->release();
        script.term();
        resources.term();
        std::filesystem::remove_all(folder);
    }

    void frame()
    {
        HitRecord small;
        small.damage = 0;  // the crowd lives on
        small.needOwner = false;
        // Two hits per character each frame, one for each allowed by maxHitsPerFrame.
        for (TaskCharacter* character : crowd) {
            character->pushDamage(small);
            character->pushDamage(small);
        }
        // The three task passes run in this order each frame.
        tasks.update();
        tasks.postUpdate();
        tasks.lateUpdateTasks();
    }

    std::filesystem::path folder;
    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    SysCharacter characters;
    ResScript* walker = nullptr;
    qe::resource::MotionPack* pack = nullptr;
    std::vector<TaskCharacter*> crowd;
    SquirrelObject loopBound;
    SquirrelObject loopPlain;
};

// Benchmark functions take no fixture, so they reach the Setup built in main through this pointer;
// it is set only while main's setup lives.
Setup* g_setup = nullptr;

void crowdFrame(benchmark::State& state)
{
    for (auto _ : state) g_setup->frame();
}

// One timed iteration is one script call that makes kCallsPerLoop inner calls, so items processed
// reports the rate per inner call; the SquirrelFunction wrapper is built once, outside the timed
// loop.
void runLoop(benchmark::State& state, SquirrelObject& loop)
{
    SquirrelFunction<> call(loop);
    for (auto _ : state) call(SQInteger(kCallsPerLoop));
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void boundCharacterMethod(benchmark::State& state) { runLoop(state, g_setup->loopBound); }
void plainClosure(benchmark::State& state) { runLoop(state, g_setup->loopPlain); }

}  // namespace

// Nine repetitions with aggregates only, so the reporter can take each benchmark's median; MinTime
// gives each repetition at least 0.05 s.
BENCHMARK(crowdFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(plainClosure)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(boundCharacterMethod)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->MinTime(0.05)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    // The bound loop calls through a script instance of one crowd member.
    PushBorrowed(SquirrelVM::GetVMPtr(), setup.crowd.front());
    SquirrelObject instance;
    instance.AttachToStackObject(-1);
    sq_pop(SquirrelVM::GetVMPtr(), 1);
    SquirrelVM::GetRootTable().SetValue("chara", instance);
    // Medians are in microseconds, so frame / 16667 times 100 is the share of a 60 Hz frame: a
    // median of 1200 gives 7.20%.
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("crowdFrame");
        const double plain = reporter.median("plainClosure");
        const double bound = reporter.median("boundCharacterMethod");
        // A median that is missing or nonpositive fails the run with status 1 before anything is
        // printed.
        if (frame <= 0 || plain <= 0 || bound <= 0) return 1;
        std::printf("200 characters, one frame: %.2f%% of the 16.67 ms frame (target <= 10%%)\n",
                    100.0 * frame / 16667.0);
        std::printf("bound character method / plain closure time ratio: %.3f (target <= 1.5)\n", bound / plain);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
