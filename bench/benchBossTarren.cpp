// The sword-and-shield boss at its busiest: shield raised and playing, sword
// trail on over a swinging sword, a live tackle riding on him and a fan of
// five rings in the air around the player; one frame of the tasks and the
// collision world against the 16.67 ms frame.
#include "TaskTarren.h"
#include "benchBossWorld.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "../zidore/tests/tarrenSkeleton.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

using qe::math::Vector3;

constexpr int kRings = 5;
using bench::kForever;

// The build's shield motions under a resource root of its own; the models
// need a render device, so a model with the skeleton alone stands in. Made
// before the world that reads it and removed after.
struct ShieldRoot {
    ShieldRoot()
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "game/chara");
        std::filesystem::create_directory_symlink(std::filesystem::path(QE_BENCH_RESOURCE) / "game/chara/tarr_EF",
                                                  folder / "game/chara/tarr_EF");
    }
    ~ShieldRoot()
    {
        if (model) model->release();
        std::filesystem::remove_all(folder);
    }

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qe_bench_boss_tarren";
    const std::string root = folder.string() + "/";
    qe::resource::Model* model = nullptr;
};

struct Setup : ShieldRoot, bench::BossWorld {
    Setup() : bench::BossWorld(root.c_str())
    {
        placePlayer(Vector3(0.0f, 0.0f, 160.0f));
        placeBoss();
        tasks.update();
    }

    void placeBoss()
    {
        boss = new TaskTarren();
        boss->gravityEnabled = 0;
        boss->activeAI = 0;
        model = new qe::resource::Model();
        qe::module::Skeleton* skeleton = makeTarrenSkeleton();
        model->setSkeleton(skeleton);
        skeleton->release();  // the model keeps its own
        boss->setModel(model);
        const std::string motions = std::string(QE_BENCH_RESOURCE) + "game/chara/chara0010/motPack.mot";
        if (auto* pack = qe::resource::load<qe::resource::MotionPack>(motions.c_str())) {
            boss->setMotionPack(pack);
            pack->release();
            boss->playMotionIndex(2, 0.0f);
        }
        tasks.push(boss, 5);
        boss->guardEnable(true);
        boss->playEffectMotion(1);
        boss->setEnableTrail(0, true);
        boss->makeTackle(90.0f, 20.0f, 16.0f, 0.0f, 70.0f, kForever, 1.0f, 0.0f);
        for (int i = 0; i < kRings; ++i) {
            const float angle = -30.0f + 15.0f * static_cast<float>(i);
            boss->makeNono(24.0f, kForever, angle, 200.0f, angle, 0.0f, 0.0f, 0.0f);
        }
    }

    TaskTarren* boss = nullptr;
};

Setup* g_setup = nullptr;

void bossFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        state.PauseTiming();
        g_setup->clearHits();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(bossFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const std::string what = "boss tarren, shield up, trail on, tackle and " + std::to_string(kRings) + " rings live (" +
                             std::to_string(setup.tasks.countTasks(5)) + " tasks on the attack list)";
    const int status = bench::reportBossFrame(argc, argv, "bossFrame", what);
    g_setup = nullptr;
    return status;
}
