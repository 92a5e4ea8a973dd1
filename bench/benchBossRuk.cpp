// The storm bird at its busiest: the boss (its model, motions and gauge from
// the build's content) with a storm on its body, a pulling whirlwind on its
// back, three travelling whirlwinds, a fan of six shots, three rings, its
// line and stun stars, and a player in their reach; one frame's update of
// all of it against the 16.67 ms frame.
#include "SysCharacter.h"
#include "TaskRuk.h"
#include "missionFuncs.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

namespace {

using qe::math::Vector3;

// A character the attacks aim at, standing still.
class Target : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

struct Setup {
    Setup()
    {
        resources.initWithRoot(QE_BENCH_RESOURCE);
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        player = new Target();
        player->gravityEnabled = 0;
        player->setInvincible(true);
        player->setPos(Vector3(0.0f, 0.0f, 250.0f));
        player->createCollision();
        tasks.push(player, 2);
        characters.setPlayer(player);
        boss = new TaskRuk();
        boss->gravityEnabled = 0;
        boss->createCollision();
        tasks.push(boss, 5);
        frame();
        boss->activeAI = 0;  // the attacks are made here, as the script would
        boss->setActionState(2);
        boss->setMotionState(TaskRuk::kStormMotionState, true);
        boss->setPiyo(true);
        boss->lineEffectBegin(40.0f);
        boss->makeFubi(110.0f, 60.0f, 40.0f, 0.0f, 0.0f, 1.0f);
        boss->makeTen(1.0e6f, 160.0f, 1.0f, 0.5f, 40.0f, 30.0f, 1.0f);
        for (int i = 0; i < 3; ++i) boss->makeTornade(-30.0f + 30.0f * i, 4.0f, 50.0f, 0.95f, 0.0f, 1.0f);
        for (int i = 0; i < 6; ++i) boss->makeBullet(i % 3, 0.0f, -25.0f + 10.0f * i, 3.0f, 0.05f, 1.0f, 1.0e6f, 1.0f);
        for (int i = 0; i < 3; ++i) boss->makePonde(i + 1, 1, -20.0f + 20.0f * i, 2.0f, 60.0f, 30.0f, 20.0f);
        keepAttacksAlive();
        frame();
    }
    ~Setup()
    {
        tasks.clearAll();
        collision.term();
        script.term();
        resources.term();
    }

    // The makers give them seconds; here they last the whole run.
    void keepAttacksAlive()
    {
        for (const qe::system::Task::Node* node = tasks.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
            if (auto* attack = dynamic_cast<TaskAttackBase*>(node->task)) attack->hitRecord.lifeTime = 1.0e6f;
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

    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    SysCharacter characters;
    Target* player = nullptr;
    TaskRuk* boss = nullptr;
};

Setup* g_setup = nullptr;

void rukBusiestFrame(benchmark::State& state)
{
    const std::size_t attacks = g_setup->tasks.countTasks(TaskAttackBase::kTaskList);
    for (auto _ : state) {
        g_setup->frame();
        // The hits' sparks and numbers belong to the effects' cost.
        state.PauseTiming();
        g_setup->tasks.killList(4);
        g_setup->player->damageQueue.clear();
        state.ResumeTiming();
    }
    state.counters["attacks"] = static_cast<double>(attacks);
}

}  // namespace

BENCHMARK(rukBusiestFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->MinTime(0.2)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("rukBusiestFrame");
        if (frame <= 0) return 1;
        std::printf("Ruk with all its attacks live, one frame's update: %.3f%% of the 16.67 ms frame (goal 10%%)\n",
                    100.0 * frame / 16667.0);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
