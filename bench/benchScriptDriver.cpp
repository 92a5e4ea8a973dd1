// 1,000 scripted tasks, each with one coroutine that does a little arithmetic
// and suspends. Measured in one run:
//  - one frame of the task system's update walk (setup guard, entry points,
//    one resumption per task) as a share of the 16.67 ms frame budget;
//  - the drivers' wake-up of the same coroutines against a plain
//    sq_wakeupvm loop over their thread VMs.
#include "TaskScript.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Items processed per iteration are iterations times this count.
constexpr int kTaskCount = 1000;
// About 16,666,667 ns; main converts the microsecond median to nanoseconds before dividing by
// this.
constexpr double kFrameBudgetNs = 1e9 / 60.0;

// Each resumption runs one pass of the endless loop and suspends, so every wake-up does one small
// step of work. x stays in 0 to 999, and the coroutine never returns, however many times the
// benchmarks resume it.
const char* const kScript = "function tick(self, slot) {\n"
                            "  local x = slot;\n"
                            "  while (true) { x = (x * 3 + 7) % 1000; suspend(); }\n"
                            "}\n";

// The writer callback for sq_writeclosure, called with the FILE passed there; it returns the byte
// count that fwrite managed.
SQInteger writeToFile(SQUserPointer file, SQUserPointer data, SQInteger size)
{
    return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(file)));
}

// Compiles the source with the game's own VM into a ".bnt" file.
bool writeCompiledScript(const std::string& path, const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    bool written = false;
    if (SQ_SUCCEEDED(sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)),
                                      "bench", SQTrue))) {
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            // The file is closed whether or not the write succeeded; a failed fopen leaves written
            // false.
            written = SQ_SUCCEEDED(sq_writeclosure(vm, &writeToFile, file));
            std::fclose(file);
        }
    }
    sq_settop(vm, top);
    return written;
}

// ready is set only after every task has booted; any early return in the constructor leaves it
// false, and main then exits with 1.
struct Scene {
    SysScript script;
    qe::system::Task tasks;
    std::vector<TaskScriptBase*> scripted;
    std::vector<HSQUIRRELVM> threads;
    bool ready = false;

    Scene()
    {
        script.init(nullptr);
        const std::string path = (std::filesystem::temp_directory_path() / "benchScriptDriver.bnt").string();
        if (!writeCompiledScript(path, kScript)) return;
        ResScript* resource = ResScript::loadFromPath(path.c_str());
        // The temporary file is removed whether or not loading succeeded.
        std::filesystem::remove(path);
        if (!resource) return;
        for (int i = 0; i < kTaskCount; ++i) {
            auto* task = new TaskScriptBase();
            task->setResource(resource);
            qe::b32 started = false;
            task->bootThread(started, "tick", 0);
            // A failed boot stops set-up; tasks pushed before it are cleared by the destructor.
            if (!started) return;
            // The extra reference is held by scripted, so the pointers stay valid through
            // clearAll; the destructor releases it after that.
            task->addRef();
            // i % kListCount spreads the tasks over all the task system's lists.
            tasks.push(task, i % qe::system::Task::kListCount);
            scripted.push_back(task);
            // Thread VM 0 of each task is kept for plainWakeup, so both wake-up benchmarks resume
            // the same coroutines.
            threads.push_back(task->driver.getThreadVM(0));
        }
        // The local reference from loadFromPath is dropped once every task has been given the
        // resource; the early returns above skip this.
        resource->release();
        tasks.update();  // every task set up and running
        ready = true;
    }

    ~Scene()
    {
        // The tasks are cleared from the system before the scene's own references go, and both
        // happen before the VM is terminated.
        tasks.clearAll();
        for (TaskScriptBase* task : scripted) task->release();
        script.term();
    }
};

Scene* g_scene = nullptr;

void taskFrame(benchmark::State& state)
{
    // One iteration is one full update walk over all 1,000 tasks, each resumed once.
    for (auto _ : state) g_scene->tasks.update();
    state.SetItemsProcessed(state.iterations() * kTaskCount);
}

void driverWakeup(benchmark::State& state)
{
    for (auto _ : state) {
        // The task itself is passed as the user pointer the driver hands on while waking its
        // threads.
        for (TaskScriptBase* task : g_scene->scripted) task->driver.wakeupThreads(static_cast<void*>(task));
    }
    state.SetItemsProcessed(state.iterations() * kTaskCount);
}

void plainWakeup(benchmark::State& state)
{
    for (auto _ : state) {
        // The arguments are: no value returned into the coroutine, its yield value not kept, and
        // errors passed to the VM's error handler. This matches the driver path as closely as a
        // bare call can.
        for (HSQUIRRELVM thread : g_scene->threads) sq_wakeupvm(thread, SQFalse, SQFalse, SQTrue, SQFalse);
    }
    state.SetItemsProcessed(state.iterations() * kTaskCount);
}

}  // namespace

BENCHMARK(taskFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(driverWakeup)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(plainWakeup)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // The command line is parsed before the scene is built, so the scripted tasks exist only once
    // benchmark flags have been accepted.
    bench::initializeInterleaved(argc, argv);

    Scene scene;
    if (!scene.ready) {
        std::fprintf(stderr, "scripted tasks could not be set up\n");
        return 1;
    }
    g_scene = &scene;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_scene = nullptr;

    const double frame = reporter.median("taskFrame");
    const double driver = reporter.median("driverWakeup");
    const double plain = reporter.median("plainWakeup");
    // A median of 0 means that benchmark did not run. For example, a frame median of 250 µs
    // becomes 250,000 ns over 16,666,667, which prints 1.50%.
    if (frame <= 0 || driver <= 0 || plain <= 0) return 1;
    // Medians are in the benchmarks' unit (microseconds).
    std::printf("%d scripted tasks, one frame: %.2f%% of the 16.67 ms frame budget (target <= 10%%)\n", kTaskCount,
                100.0 * frame * 1000.0 / kFrameBudgetNs);
    // For example, a driver median of 330 µs over a plain median of 300 µs prints 1.100 against
    // the 1.5 target; the exit status does not depend on the target.
    std::printf("driver wake-up / plain sq_wakeupvm time ratio: %.3f (target <= 1.5)\n", driver / plain);
    return 0;
}
