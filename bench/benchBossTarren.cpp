// The sword-and-shield boss at its busiest: shield raised and playing, sword
// trail on over a swinging sword, a live tackle riding on him and a fan of
// five rings in the air around the player; one frame of the tasks and the
// collision world against the 16.67 ms frame.
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskTarren.h"
#include "missionFuncs.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"
#include "../zidore/tests/tarrenSkeleton.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

using qe::math::Vector3;

constexpr int kRings = 5;
constexpr float kForever = 1.0e6f;

// The player as the boss sees it: stands still, never dies.
class StandIn : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

struct Setup {
    Setup()
    {
        // The build's shield motions under a root of its own; the models need
        // a render device, so a model with the skeleton alone stands in.
        folder = std::filesystem::temp_directory_path() / "qe_bench_boss_tarren";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "game/chara");
        std::filesystem::create_directory_symlink(std::filesystem::path(QE_BENCH_RESOURCE) / "game/chara/tarr_EF",
                                                  folder / "game/chara/tarr_EF");
        resources.initWithRoot((folder.string() + "/").c_str());
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        placePlayer();
        placeBoss();
        tasks.update();
    }
    ~Setup()
    {
        tasks.clearAll();
        if (model) model->release();
        collision.term();
        script.term();
        resources.term();
        std::filesystem::remove_all(folder);
    }

    void placePlayer()
    {
        auto* player = new StandIn();
        player->gravityEnabled = 0;
        player->invincible = 1;
        player->setPos(Vector3(0.0f, 0.0f, 160.0f));
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);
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

    void frame()
    {
        tasks.update();
        tasks.postUpdate();
        collision.update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
    }

    std::filesystem::path folder;
    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    SysCharacter characters;
    TaskTarren* boss = nullptr;
    qe::resource::Model* model = nullptr;
};

Setup* g_setup = nullptr;

void bossFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        // The hits' sparks belong to the effects' cost.
        state.PauseTiming();
        g_setup->tasks.killList(4);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(bossFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("bossFrame");
        if (frame <= 0) return 1;
        const std::size_t live = g_setup->tasks.countTasks(5);
        std::printf("boss tarren, shield up, trail on, tackle and %d rings live (%zu tasks on the attack list), "
                    "one frame: %.3f%% of the 16.67 ms frame (goal at most 10%%)\n",
                    kRings, live, 100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
