// A large enemy's cost: one frame of a multi-collision enemy with 12
// sub-collisions on a 12-joint body, hit by 50 attacks, against the 16.67 ms
// frame, with the collision step's share of that frame and the same frame
// of the enemy with its main capsule alone.
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskEnemyMultiCollision.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysScript.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kJoints = 12;
constexpr int kAttacks = 50;
constexpr float kSegment = 90.0f;

using qe::math::Vector3;

// A chain of joints 1..12, each kSegment behind the one before, 60 up.
qe::module::Skeleton* makeBody()
{
    auto* skeleton = new qe::module::Skeleton();
    qe::module::Joint* parent = nullptr;
    for (int number = 1; number <= kJoints; ++number) {
        auto* joint = new qe::module::Joint();
        joint->number = number;
        // The root stands 60 up and each later joint 90 behind its parent, so joint 12 is 11 × 90
        // = 990 behind joint 1.
        joint->transform.translation = parent ? Vector3(0.0f, 0.0f, -kSegment) : Vector3(0.0f, 60.0f, 0.0f);
        joint->parent = parent;
        if (parent) parent->addChild(joint);
        skeleton->addJoint(joint, parent == nullptr);
        parent = joint;
    }
    skeleton->updateJointMatrices();
    return skeleton;
}

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / "qe_bench_multi_collision";
        std::filesystem::create_directories(folder);
        // The root is passed with a trailing slash appended to the folder path.
        resources.initWithRoot((folder.string() + "/").c_str());
        script.init(nullptr);
        tasks.init(nullptr);
        collision.init(nullptr);
        // Follows script.init, since it needs the VM that call provides.
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        // Only the body carries sub-collisions. It starts at the origin among the attacks, while
        // the plain enemy starts 5000 away.
        body = spawn(Vector3(0.0f, 0.0f, 0.0f), true);
        plain = spawn(Vector3(0.0f, 0.0f, 5000.0f), false);
        for (int i = 0; i < kAttacks; ++i) addAttack(i);
        // One task update in the constructor, before any benchmark, so the first timed frame is
        // not the first update of the new tasks.
        tasks.update();
    }
    ~Setup()
    {
        tasks.clearAll();
        collision.term();
        script.term();
        resources.term();
        std::filesystem::remove_all(folder);
    }

    TaskEnemyMultiCollision* spawn(const Vector3& at, bool withVolumes)
    {
        auto* enemy = new TaskEnemyMultiCollision();
        // Gravity is off, so each enemy stays where it is placed.
        enemy->gravityEnabled = 0;
        enemy->setPos(at);
        enemy->skeleton = makeBody();
        enemy->createCollision();
        // withVolumes is part of the loop condition, so the plain enemy gets no sub-collisions at
        // all.
        for (int id = 0; withVolumes && id < kJoints; ++id) {
            const Vector3 none(0.0f, 0.0f, 0.0f);
            // Even ids become boxes and odd ids capsules, six of each. Each is passed id + 1,
            // which runs 1 to 12 like the joint numbers.
            if (id % 2 == 0) {
                enemy->makeSubCollisionBox(id, Vector3(40.0f, 30.0f, 45.0f), id + 1, none, none, true);
            } else {
                enemy->makeSubCollisionCapsule(id, 40.0f, 20.0f, id + 1, none, none, false);
            }
        }
        tasks.push(enemy, 2);
        return enemy;
    }

    // Along both sides of the body and over it, touching the volumes near
    // them; they hit again whenever the reaction time allows, as in the game.
    void addAttack(int i)
    {
        auto* attack = new TaskAttackBase();
        attack->setCollisionSphere(30.0f);
        attack->hitRecord.groupTarget = TaskCharacter::GroupZako;
        // Zero damage and a very long lifetime, so the attacks can keep hitting through every
        // repetition.
        attack->hitRecord.damage = 0;
        attack->hitRecord.lifeTime = 1.0e6f;
        attack->hitRecord.needOwner = false;
        attack->hitRecord.eraseByChara = false;
        // i % 3 puts attacks at x = -50, 0 or 50, and each row of three steps 65 back. Attack 49
        // is at x = 0, z = -1040, just past joint 12 at -990.
        const float side = static_cast<float>(i % 3 - 1) * 50.0f;
        attack->setPos(Vector3(side, 60.0f, -static_cast<float>(i / 3) * 65.0f));
        pushAttack(attack);
    }

    // The plain enemy stands where the attacks are, or the body does.
    void place(TaskEnemyMultiCollision* atTheAttacks)
    {
        // Whichever enemy is not chosen is moved 5000 away, so only one of them meets the attacks.
        TaskEnemyMultiCollision* away = atTheAttacks == body ? plain : body;
        atTheAttacks->setPosForce(Vector3(0.0f, 0.0f, 0.0f));
        away->setPosForce(Vector3(0.0f, 0.0f, 5000.0f));
    }

    // One full frame in this order: task update, post-update, collision, the after-collision pass,
    // then late update.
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
    TaskEnemyMultiCollision* body = nullptr;
    TaskEnemyMultiCollision* plain = nullptr;
};

Setup* g_setup = nullptr;

void frameOf(benchmark::State& state, TaskEnemyMultiCollision* enemy)
{
    // Placed once before timing; every iteration then runs against that arrangement.
    g_setup->place(enemy);
    for (auto _ : state) {
        g_setup->frame();
        // The hits' sparks belong to the effects' cost.
        state.PauseTiming();
        g_setup->tasks.killList(4);
        state.ResumeTiming();
    }
}

void multiCollisionFrame(benchmark::State& state) { frameOf(state, g_setup->body); }
void mainCapsuleFrame(benchmark::State& state) { frameOf(state, g_setup->plain); }

void collisionStep(benchmark::State& state)
{
    g_setup->place(g_setup->body);
    // Only the collision step runs, with no task updates in between, so every iteration tests the
    // same positions.
    for (auto _ : state) g_setup->collision.update();
}

}  // namespace

BENCHMARK(multiCollisionFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(mainCapsuleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);
BENCHMARK(collisionStep)->Unit(benchmark::kMicrosecond)->Repetitions(9)->MinTime(0.05)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    const int status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double frame = reporter.median("multiCollisionFrame");
        const double capsule = reporter.median("mainCapsuleFrame");
        const double step = reporter.median("collisionStep");
        // Any missing or non-positive median makes main return 1 without printing.
        if (frame <= 0 || capsule <= 0 || step <= 0) return 1;
        std::printf("12 sub-collisions against 50 attacks, one frame: %.3f%% of the 16.67 ms frame\n",
                    100.0 * frame / 16667.0);
        // The step is timed by its own benchmark and then divided by the frame time: 100 µs of a
        // 250 µs frame prints 40.0%.
        std::printf("collision step share of that frame: %.1f%%\n", 100.0 * step / frame);
        std::printf("frame with 12 sub-collisions / frame with the main capsule alone: %.2f\n", frame / capsule);
        return 0;
    });
    g_setup = nullptr;
    return status;
}
