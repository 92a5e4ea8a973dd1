// Many attacks alive at once, stepped through the real collision world
// against the characters of a busy fight on a stage floor:
//  - spread: 60-unit boxes 100 apart, touching characters but not each other;
//  - dense: 60-unit boxes on a 10-unit grid, each overlapping some hundred
//    others (the layout a hostile script makes at the task heap's limit).
// One frame is the task walks around the collision step. Goals: the cost per
// attack of 2,000 dense within 2x of 500 spread, and 2,000 dense inside 25%
// of the 16.67 ms frame. The counters give the Bullet pairs and manifolds
// per attack and the heap the fight holds after its frames (MB).
#include "TaskAttack.h"
#include "TaskAttackIssue.h"
#include "TaskCharacter.h"
#include "qeCollision.h"

#include "benchBossWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

using bench::kFrameMicroseconds;
using qe::math::Vector3;

constexpr int kCharacters = 50;
constexpr float kBoxHalf = 30.0f;
constexpr float kDensePitch = 10.0f;
constexpr float kSpreadPitch = 100.0f;

// Bytes the C heap has handed out and not had back.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

qe::collision::Mesh* makeFloor(float half)
{
    auto* triangles = new qe::mathUtil::TriMesh();
    triangles->allocate(4, 6);
    triangles->vertices[0] = Vector3(-half, 0.0f, -half);
    triangles->vertices[1] = Vector3(-half, 0.0f, half);
    triangles->vertices[2] = Vector3(half, 0.0f, half);
    triangles->vertices[3] = Vector3(half, 0.0f, -half);
    const qe::u32 indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, triangles->indices.get());
    auto* mesh = new qe::collision::Mesh();
    mesh->build(triangles);
    triangles->release();
    return mesh;
}

// One fight in the boss benchmarks' world: 50 characters 200 apart on a
// floor, and the attacks on a square grid centred on them at the characters'
// middle height.
struct Fight {
    Fight(int attackCount, float pitch)
    {
        addFloor();
        for (int i = 0; i < kCharacters; ++i) addCharacter(i);
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(attackCount))));
        for (int i = 0; i < attackCount; ++i) addAttack(i, side, pitch);
        world.frame();  // the attacks' setup registers them
    }
    ~Fight()
    {
        world.tasks.clearAll();
        if (qe::collision::World* collisionWorld = world.collision.getWorld()) collisionWorld->unregisterObject(floor);
        floor->release();
    }

    void addFloor()
    {
        qe::collision::Mesh* mesh = makeFloor(20000.0f);
        floor = new qe::collision::Object();
        floor->setShape(mesh);
        mesh->release();
        floor->pushable = 0;
        world.collision.getWorld()->registerObject(floor, 1);
    }

    void addCharacter(int i)
    {
        auto* character = new bench::StandInPlayer();
        character->gravityEnabled = 0;
        character->setPos(Vector3(static_cast<float>(i % 10 - 5) * 200.0f, 0.0f, static_cast<float>(i / 10 - 2) * 200.0f));
        character->createCollision();
        world.tasks.push(character, 2);
    }

    void addAttack(int i, int side, float pitch)
    {
        auto* attack = new TaskAttackFound();
        attack->setCollisionBox(Vector3(kBoxHalf, kBoxHalf, kBoxHalf));
        // Hits without killing, as a crowd of lingering attacks does.
        attack->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
        attack->hitRecord.damage = 0;
        attack->hitRecord.lifeTime = bench::kForever;
        attack->hitRecord.needOwner = false;
        attack->hitRecord.eraseByChara = false;
        attack->hitRecord.hitBackground = false;
        const float offset = -0.5f * static_cast<float>(side - 1) * pitch;
        attack->setPos(Vector3(offset + static_cast<float>(i % side) * pitch, 70.0f,
                               offset + static_cast<float>(i / side) * pitch));
        pushAttack(attack);
    }

    bench::BossWorld world;
    qe::collision::Object* floor = nullptr;
};

void crowdFrame(benchmark::State& state, int attackCount, float pitch)
{
    const double heapBefore = heapInUse();
    Fight fight(attackCount, pitch);
    for (auto _ : state) {
        fight.world.frame();
        // The hits' sparks belong to the effects' cost, not to the attacks'.
        state.PauseTiming();
        fight.world.tasks.killList(4);
        state.ResumeTiming();
    }
    if (fight.world.liveAttacks() != static_cast<std::size_t>(attackCount)) state.SkipWithError("the attacks did not all live");
    btCollisionWorld* world = fight.world.collision.getWorld()->getBulletWorld();
    const double pairs = world->getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs();
    const double manifolds = world->getDispatcher()->getNumManifolds();
    state.counters["pairs/attack"] = pairs / attackCount;
    state.counters["manifolds/attack"] = manifolds / attackCount;
    state.counters["heap MB"] = (heapInUse() - heapBefore) / (1024.0 * 1024.0);
}

}  // namespace

#define CROWD(name, count, pitch)                                                                        \
    BENCHMARK_CAPTURE(crowdFrame, name, count, pitch)                                                     \
        ->Unit(benchmark::kMicrosecond)                                                                   \
        ->Repetitions(5)                                                                                  \
        ->MinTime(0.05)                                                                                   \
        ->ReportAggregatesOnly(true)

CROWD(spread500, 500, kSpreadPitch);
CROWD(spread2000, 2000, kSpreadPitch);
CROWD(spread5000, 5000, kSpreadPitch);
CROWD(dense500, 500, kDensePitch);
CROWD(dense2000, 2000, kDensePitch);
CROWD(dense5000, 5000, kDensePitch);

int main(int argc, char** argv)
{
    return bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
        const double spread500 = reporter.median("crowdFrame/spread500");
        const double dense2000 = reporter.median("crowdFrame/dense2000");
        if (spread500 <= 0 || dense2000 <= 0) return 1;
        const double perAttackRatio = (dense2000 / 2000.0) / (spread500 / 500.0);
        std::printf("cost per attack, 2,000 dense / 500 spread: %.2f (goal <= 2)\n", perAttackRatio);
        std::printf("2,000 dense attacks, one frame: %.1f%% of the 16.67 ms frame (goal <= 25%%)\n",
                    100.0 * dense2000 / kFrameMicroseconds);
        for (const char* name : {"spread500", "spread2000", "spread5000", "dense500", "dense2000", "dense5000"}) {
            const double time = reporter.median(std::string("crowdFrame/") + name);
            if (time > 0) std::printf("%s: %.1f%% of the frame\n", name, 100.0 * time / kFrameMicroseconds);
        }
        return 0;
    });
}
