// One frame of 60 small enemies of every kind on the demo stage's ground, each run by its
// own script from the build's content, against the 16.67 ms frame (goal:
// together with 30 stage gimmicks at most 12%; this measures the enemies).
// The player stands in the middle of them, so some wander, some close in
// and some attack while the frames run.
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskObject.h"
#include "TaskZako.h"
#include "missionFuncs.h"
#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "qeRandom.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kEnemies = 60;
constexpr int kColumns = 10;
constexpr float kSpacing = 300.0f;
const qe::s32 kRows[] = {1, 2, 3, 7, 8, 9, 14, 15, 16, 19};

class StandIn : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

struct Setup {
    Setup()
    {
        resources.initWithRoot(QE_BENCH_RESOURCE);
        script.init(nullptr);
        collision.init(nullptr);
        tasks.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        characters.init(nullptr);
        qe::srand(15);

        // The demo stage's ground.
        auto* ground = new TaskObjectBase();
        tasks.push(ground, 4);
        if (auto* model = qe::resource::loadFromRoot<qe::resource::ModelCollision>("stage/demo/ground.col")) {
            ground->setCollisionModel(model, true);
            model->release();
        }

        auto* player = new StandIn();
        player->gravityEnabled = 0;
        player->invincible = 1;
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);

        for (int i = 0; i < kEnemies; ++i) {
            CharaLocationEntry entry;
            entry.type = kRows[i % std::size(kRows)];
            const float x = (static_cast<float>(i % kColumns) - 4.5f) * kSpacing;
            const float z = (static_cast<float>(i / kColumns) - 2.5f) * kSpacing;
            entry.position = qe::math::Vector3(x, entry.type == 2 ? 150.0f : 0.0f, z);
            TaskCharacter* enemy = characters.spawnFromLocation(entry);
            if (!enemy) continue;
            // Models need a render device; without one the body takes its
            // collision by itself.
            if (!enemy->collision) enemy->createCollision();
            enemies.push_back(enemy);
        }
        // The enemies set up and settle before the frames are measured.
        for (int i = 0; i < 60; ++i) frame();
    }
    ~Setup()
    {
        tasks.clearAll();
        characters.term();
        script.term();
        resources.term();
    }

    void frame()
    {
        tasks.update();
        tasks.postUpdate();
        collision.update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
        characters.lateUpdate();
    }

    qe::system::Resource resources;
    SysScript script;
    qe::system::Collision collision;
    qe::system::Task tasks;
    SysCharacter characters;
    std::vector<TaskCharacter*> enemies;  // held by the task list
};

Setup* g_setup = nullptr;

void smallEnemiesFrame(benchmark::State& state)
{
    for (auto _ : state) g_setup->frame();
    state.counters["enemies"] = static_cast<double>(g_setup->tasks.countTasks(2) - 1);
}

}  // namespace

BENCHMARK(smallEnemiesFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    if (setup.enemies.size() != kEnemies) {
        std::printf("only %zu of %d small enemies spawned\n", setup.enemies.size(), kEnemies);
        return 1;
    }
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("smallEnemiesFrame");
        if (frame <= 0) return 1;
        // What the measured frames did: the enemies' action states at the end.
        int busy = 0;
        for (TaskCharacter* enemy : g_setup->enemies) busy += enemy->actionState != 0 ? 1 : 0;
        std::printf("%d of 60 enemies noticing, approaching, attacking or recovering\n", busy);
        std::printf("60 small enemies, one frame: %.2f%% of the 16.67 ms frame (goal with 30 gimmicks <= 12%%)\n",
                    100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
