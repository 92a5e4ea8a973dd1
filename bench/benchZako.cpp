// One frame of 60 small enemies of every kind (the scripted ones and the two
// fairies) and 30 stage gimmicks on the demo stage's ground, each from the
// build's content, against the 16.67 ms frame (goal: at most 12%). The player
// stands in the middle of the enemies, so some wander, some close in and some
// attack while the frames run; the gimmicks stand in rows behind them, near
// enough to stay switched on.
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskGimmick.h"
#include "TaskObject.h"
#include "TaskZako.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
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
constexpr int kGimmicks = 30;
constexpr int kColumns = 10;
constexpr float kSpacing = 300.0f;
const qe::s32 kRows[] = {0, 1, 2, 3, 7, 8, 9, 10, 14, 15, 16, 19};
// The pots, lanterns, arm, armour, candle, bamboo lantern and bamboo.
const qe::s32 kGimmickRows[] = {4, 5, 6, 11, 12, 17, 18, 21, 22, 4};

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
            const qe::s32 row = kRows[i % std::size(kRows)];
            const float x = (static_cast<float>(i % kColumns) - 4.5f) * kSpacing;
            const float z = (static_cast<float>(i / kColumns) - 2.5f) * kSpacing;
            if (TaskCharacter* enemy = spawn(row, qe::math::Vector3(x, row == 2 ? 150.0f : 0.0f, z))) {
                enemies.push_back(enemy);
            }
        }
        // Three rows of ten behind the enemies' last row.
        for (int i = 0; i < kGimmicks; ++i) {
            const float x = (static_cast<float>(i % kColumns) - 4.5f) * kSpacing;
            const float z = (static_cast<float>(i / kColumns) + 4.0f) * kSpacing;
            if (TaskCharacter* gimmick = spawn(kGimmickRows[i % std::size(kGimmickRows)], qe::math::Vector3(x, 0.0f, z))) {
                gimmicks.push_back(gimmick);
            }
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

    TaskCharacter* spawn(qe::s32 row, const qe::math::Vector3& at)
    {
        CharaLocationEntry entry;
        entry.type = row;
        entry.position = at;
        TaskCharacter* character = characters.spawnFromLocation(entry);
        // Models need a render device; without one the body takes its
        // collision by itself.
        if (character && !character->collision) character->createCollision();
        return character;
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
    std::vector<TaskCharacter*> gimmicks;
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
    if (setup.enemies.size() != kEnemies || setup.gimmicks.size() != kGimmicks) {
        std::printf("only %zu of %d small enemies and %zu of %d gimmicks spawned\n", setup.enemies.size(), kEnemies,
                    setup.gimmicks.size(), kGimmicks);
        return 1;
    }
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("smallEnemiesFrame");
        if (frame <= 0) return 1;
        // What the measured frames did: the enemies' action states at the end.
        int busy = 0;
        for (TaskCharacter* enemy : g_setup->enemies) busy += enemy->actionState != 0 ? 1 : 0;
        std::printf("%d of 60 enemies noticing, approaching, attacking or recovering\n", busy);
        int switchedOn = 0;
        for (TaskCharacter* gimmick : g_setup->gimmicks) {
            switchedOn += static_cast<TaskGimmick*>(gimmick)->isActivated() ? 1 : 0;
        }
        std::printf("%d of 30 gimmicks switched on\n", switchedOn);
        std::printf("60 small enemies and 30 gimmicks, one frame: %.2f%% of the 16.67 ms frame (goal <= 12%%)\n",
                    100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
