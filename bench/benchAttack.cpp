// Two costs of the attacks:
//  - one frame of 500 live attacks of mixed kinds against 50 characters,
//    the collision step included, against the 16.67 ms frame (goal: at most
//    15%), with the collision step's share of it;
//  - a forward attack issued from a script against the same record issued by
//    a plain native call (goal: at most 2x).
#include "SquirrelBind.h"
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskAttackIssue.h"
#include "TaskBullet.h"
#include "TaskCharacter.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

constexpr int kCharacters = 50;
constexpr int kAttacks = 500;
constexpr int kIssuesPerLoop = 100;

using qe::math::Vector3;

class Dummy : public TaskCharacter {
public:
    qe::s32 getCharaGroup() const override { return GroupPlayer; }
};

void run(const char* source)
{
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_compilebuffer(vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "bench", SQTrue);
    SquirrelObject closure;
    closure.AttachToStackObject(-1);
    sq_pop(vm, 1);
    SquirrelVM::RunScript(closure);
}

// Hits without killing: damage 0, no erase; a target is hit again when its
// reaction time has run out, as in the game.
void keepHitting(TaskAttackBase& attack)
{
    attack.hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    attack.hitRecord.damage = 0;
    attack.hitRecord.lifeTime = 1.0e6f;
    attack.hitRecord.needOwner = false;
    attack.hitRecord.eraseByChara = false;
}

Vector3 spot(int i)
{
    // A 10 x 5 grid of characters 200 apart; the attacks spread over it.
    return Vector3(static_cast<float>(i % 10) * 200.0f, 0.0f, static_cast<float>((i / 10) % 5) * 200.0f);
}

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / "qe_bench_attack";
        std::filesystem::create_directories(folder);
        resources.initWithRoot((folder.string() + "/").c_str());
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        for (int i = 0; i < kCharacters; ++i) {
            auto* character = new Dummy();
            character->gravityEnabled = 0;
            character->setPos(spot(i));
            character->createCollision();
            tasks.push(character, 2);
        }
        for (int i = 0; i < kAttacks; ++i) addAttack(i);
        tasks.update();

        run("::forward <- AttackForward(); ::forward.needOwner = false; ::forward.center = Vec3(0, 5000, 0);\n"
            "::shape <- AttackCollision();\n"
            "function issueLoop(n) { for (local i = 0; i < n; ++i) IssueForward(::forward, ::shape); }\n");
        issueLoop = SquirrelVM::GetRootTable().GetValue("issueLoop");
        forward.needOwner = false;
        forward.center = Vector3(0.0f, 5000.0f, 0.0f);
    }
    ~Setup()
    {
        issueLoop.Reset();
        tasks.clearAll();
        collision.term();
        script.term();
        resources.term();
        std::filesystem::remove_all(folder);
    }

    void addAttack(int i)
    {
        // A 25 x 20 field 100 apart over the characters' grid: the attacks
        // touch the characters near them, not each other.
        const Vector3 at(static_cast<float>(i % 25) * 100.0f - 300.0f, 70.0f,
                         static_cast<float>(i / 25) * 100.0f - 500.0f);
        TaskAttackBase* attack = nullptr;
        switch (i % 4) {
        case 0: {
            auto* plain = new TaskAttackFound();
            plain->setCollisionSphere(40.0f);
            attack = plain;
            break;
        }
        case 1: {
            auto* bullet = new TaskBulletBase();
            bullet->setCollisionSphere(30.0f);
            attack = bullet;
            break;
        }
        case 2: {
            auto* generic = new TaskBulletGeneric();
            generic->setCollisionSphere(30.0f);
            generic->speed = 0.0f;
            attack = generic;
            break;
        }
        default: {
            auto* following = new TaskAttackFollowing();
            following->setCollisionCylinder(40.0f, 40.0f);
            attack = following;
            break;
        }
        }
        keepHitting(*attack);
        attack->setPos(at);
        crowd.insert(attack);
        pushAttack(attack);
    }

    void frame()
    {
        if (tasks.countTasks(TaskAttackBase::kTaskList) < crowd.size()) std::abort();  // the crowd must live
        tasks.update();
        tasks.postUpdate();
        collision.update();
        tasks.afterCollision();
        tasks.lateUpdateTasks();
    }

    // Ends the attacks a loop issued (not the crowd's); the same work after
    // either kind of loop.
    void clearIssued()
    {
        for (const qe::system::Task::Node* node = tasks.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
            if (!node->removed && !crowd.contains(node->task)) node->task->kill();
        }
        tasks.update();
        tasks.update();
    }

    std::filesystem::path folder;
    qe::system::Resource resources;
    SysScript script;
    qe::system::Task tasks;
    qe::system::Collision collision;
    SysCharacter characters;
    SquirrelObject issueLoop;
    AttackForward forward;
    AttackCollision shape;
    std::set<const qe::task::TaskBase*> crowd;  // the frame's attacks, never ended
};

Setup* g_setup = nullptr;

void attackFrame(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->frame();
        // The hits' sparks belong to the effects' cost, not to the attacks'.
        state.PauseTiming();
        g_setup->tasks.killList(4);
        state.ResumeTiming();
    }
}

void collisionStep(benchmark::State& state)
{
    for (auto _ : state) g_setup->collision.update();
}

void nativeIssue(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kIssuesPerLoop; ++i) launchForwardAttack(g_setup->forward, nullptr, g_setup->shape);
        state.PauseTiming();
        g_setup->clearIssued();
        state.ResumeTiming();
    }
}

void scriptIssue(benchmark::State& state)
{
    SquirrelFunction<> call(g_setup->issueLoop);
    for (auto _ : state) {
        call(SQInteger(kIssuesPerLoop));
        state.PauseTiming();
        g_setup->clearIssued();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(attackFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(collisionStep)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(nativeIssue)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(scriptIssue)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("attackFrame");
        const double step = reporter.median("collisionStep");
        const double native = reporter.median("nativeIssue");
        const double scripted = reporter.median("scriptIssue");
        if (frame <= 0 || step <= 0 || native <= 0 || scripted <= 0) return 1;
        std::printf("500 attacks against 50 characters, one frame: %.2f%% of the 16.67 ms frame (target <= 15%%)\n",
                    100.0 * frame / 16667.0);
        std::printf("collision step share of that frame: %.1f%%\n", 100.0 * step / frame);
        std::printf("script issueForward / native issue time ratio: %.3f (target <= 2)\n", scripted / native);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
