// Stepping 10,000 Locaters (three levels deep) through the state walk, the
// five phase walks and render, against a plain loop that makes the same
// virtual calls on the same objects held in a vector.
#include "qeTask.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The target count: groups of three are made while i stays below it, so i runs 0, 3, …, 9999,
// giving 3,334 groups and 10,002 Locaters.
constexpr int kTaskCount = 10000;

// Owns the task system and a second list of the same pointers, so both walks call into the very
// same objects.
struct Scene {
    qe::system::Task system;
    std::vector<qe::task::TaskBase*> tasks;

    Scene()
    {
        // All three Locaters of a group are pushed with the same second argument, i % 8, which
        // cycles through eight values; the group at i = 9 gets 1.
        for (int i = 0; i < kTaskCount; i += 3) {
            auto* root = new qe::task::Locater;
            auto* middle = new qe::task::Locater;
            auto* leaf = new qe::task::Locater;
            middle->parent = root;
            leaf->parent = middle;
            for (qe::task::Locater* locater : {root, middle, leaf}) {
                system.push(locater, i % 8);
                tasks.push_back(locater);
            }
        }
        system.update();  // every task set up and running
    }
    ~Scene() { system.clearAll(); }

    void stepWalks()
    {
        system.preUpdate();
        system.update();
        system.postUpdate();
        system.afterCollision();
        system.lateUpdateTasks();
        system.renderTasks();
    }

    // Calls update on every enabled task whatever its state, lateUpdate on state 1 without the
    // enable test, and the other four only on enabled tasks whose state is 1.
    void stepPlain()
    {
        for (auto* t : tasks) if (t->state == 1 && t->isUpdateEnable()) t->preUpdate();
        for (auto* t : tasks) if (t->isUpdateEnable()) t->update();
        for (auto* t : tasks) if (t->state == 1 && t->isUpdateEnable()) t->postUpdate();
        for (auto* t : tasks) if (t->state == 1 && t->isUpdateEnable()) t->postCollision();
        for (auto* t : tasks) if (t->state == 1) t->lateUpdate();
        for (auto* t : tasks) if (t->state == 1 && t->isRenderEnable()) t->render();
    }
};

// One scene is built on first use and shared by both benchmarks and main, so every timing measures
// the same objects.
Scene& scene()
{
    static Scene instance;
    return instance;
}

void BM_TaskWalks(benchmark::State& state)
{
    for (auto _ : state) scene().stepWalks();
}
BENCHMARK(BM_TaskWalks)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& state)
{
    for (auto _ : state) scene().stepPlain();
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

// Returns the mean wall time of one call: 20 rounds taking 0.1 s in all give 0.005 s.
template <class F>
double secondsPerRound(F step, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Scene& s = scene();
    // Interleaved rounds so both sides see the same machine state.
    double walks = 0.0, plain = 0.0;
    for (int round = 0; round < 5; ++round) {
        walks += secondsPerRound([&] { s.stepWalks(); }, 20);
        plain += secondsPerRound([&] { s.stepPlain(); }, 20);
    }
    std::printf("task walks / plain virtual loop = %.2f (limit 2.00)\n", walks / plain);
    return 0;
}
