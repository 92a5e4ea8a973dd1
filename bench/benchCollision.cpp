// The collision world's per-frame step with 1,000 moving capsules and spheres
// over a static terrain mesh of 20,000 triangles, against Bullet's own
// discrete collision detection plus the same number of contact-manifold
// walks, done directly on the same Bullet world with the same moves.
#include "benchRatio.h"
#include "qeCollision.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using qe::collision::Object;
using qe::math::Vector3;

constexpr int kGridQuads = 100;       // 100 x 100 quads: 20,000 triangles
constexpr float kCellSize = 100.0f;   // world units
constexpr int kMoverCount = 1000;
constexpr int kPasses = 2;            // the collision system's iteration count

// A smooth height field within plus or minus 30 units, with periods of about 1571 units in x and
// 2094 in z.
float terrainHeight(float x, float z) { return 30.0f * std::sin(x * 0.004f) * std::cos(z * 0.003f); }

qe::collision::Mesh* makeTerrain()
{
    // 101 vertices per row: 10,201 vertices, and 6 indices (two triangles) per quad, 60,000 in
    // all.
    const int side = kGridQuads + 1;
    auto* triangles = new qe::mathUtil::TriMesh();
    triangles->allocate(side * side, kGridQuads * kGridQuads * 6);
    // The origin of -5000 centres the 10,000-unit square grid on zero.
    const float origin = -0.5f * kGridQuads * kCellSize;
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            const float wx = origin + x * kCellSize;
            const float wz = origin + z * kCellSize;
            triangles->vertices[z * side + x] = Vector3(wx, terrainHeight(wx, wz), wz);
        }
    }
    qe::u32* index = triangles->indices.get();
    for (int z = 0; z < kGridQuads; ++z) {
        for (int x = 0; x < kGridQuads; ++x) {
            // v10 is the next vertex in x and v01 the next in z; each quad is cut along its v00 to
            // v11 diagonal into (v00, v01, v11) and (v00, v11, v10).
            const qe::u32 v00 = z * side + x, v10 = v00 + 1, v01 = v00 + side, v11 = v01 + 1;
            for (const qe::u32 corner : {v00, v01, v11, v00, v11, v10}) *index++ = corner;
        }
    }
    auto* mesh = new qe::collision::Mesh();
    mesh->build(triangles);
    triangles->release();
    return mesh;
}

struct Scene {
    qe::collision::World* world = new qe::collision::World();
    Object* terrain = new Object();
    std::vector<Object*> movers;
    std::vector<Vector3> centres;
    int frame = 0;
    long contactsSeen = 0;

    Scene()
    {
        // The world bounds of 250,000 in x and z and 100,000 in y lie far outside the 5,000-unit
        // terrain and the movers.
        world->build(Vector3(-250000.0f, -100000.0f, -250000.0f), Vector3(250000.0f, 100000.0f, 250000.0f));
        qe::collision::Mesh* mesh = makeTerrain();
        terrain->setShape(mesh);
        mesh->release();
        terrain->pushable = 0;
        world->registerObject(terrain, 1);
        // Movers on a 32 x 32 grid, each walking its own small circle, its
        // bottom a little inside the ground so that every frame has contacts.
        for (int i = 0; i < kMoverCount; ++i) {
            auto* mover = new Object();
            if (i % 2 == 0) mover->setCapsule(20.0f, 60.0f);
            else mover->setSphere(25.0f);
            // Columns are i % 32 and rows i / 32, 290 units apart: i = 33 is centred at (-4310, 0,
            // -4310); the last centre, 4390 plus the 100-unit circle radius, stays within the
            // terrain edge at 5000.
            centres.emplace_back(-4600.0f + (i % 32) * 290.0f, 0.0f, -4600.0f + (i / 32) * 290.0f);
            // Warping to the frame-0 target starts each mover on its circle, so the first step
            // does not move it from the origin.
            mover->warpPosition(target(i, 0));
            world->registerObject(mover, 0);
            movers.push_back(mover);
        }
    }
    ~Scene()
    {
        world->release();
        terrain->release();
        for (Object* mover : movers) mover->release();
    }

    // Where mover i wants to be in frame f: 3 units a frame around its circle.
    Vector3 target(int i, int f) const
    {
        // Using i as the phase places neighbouring movers at different points on their circles.
        const float angle = 0.03f * static_cast<float>(f) + static_cast<float>(i);
        const float x = centres[i].x + 100.0f * std::cos(angle);
        const float z = centres[i].z + 100.0f * std::sin(angle);
        // Even movers (capsules) get a half height of 50 and odd ones (spheres) 25.
        const float halfHeight = (i % 2 == 0) ? 50.0f : 25.0f;
        return Vector3(x, terrainHeight(x, z) + halfHeight - 2.0f, z);
    }

    void stepWorld()
    {
        // The frame counter is shared by both benchmarks, so each one continues the walk where the
        // other stopped.
        ++frame;
        for (int i = 0; i < kMoverCount; ++i) movers[i]->setPosition(target(i, frame));
        world->step(0.0f, kPasses);
    }

    // The same moves given to the Bullet objects, Bullet's discrete detection
    // and a walk over every manifold's contact points, once per pass.
    void stepBullet()
    {
        ++frame;
        for (int i = 0; i < kMoverCount; ++i) {
            const Vector3 p = target(i, frame);
            // Bullet positions are world positions divided by 100: x = 4390 becomes 43.9.
            movers[i]->getBulletObject()->getWorldTransform().setOrigin(btVector3(p.x / 100.0f, p.y / 100.0f, p.z / 100.0f));
        }
        btCollisionWorld* bullet = world->getBulletWorld();
        btDispatcher* dispatcher = bullet->getDispatcher();
        for (int pass = 0; pass < kPasses; ++pass) {
            bullet->performDiscreteCollisionDetection();
            const int manifolds = dispatcher->getNumManifolds();
            for (int m = 0; m < manifolds; ++m) {
                btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
                // Recomputing the points from the current transforms updates their distances and
                // drops those that no longer hold, before they are read.
                manifold->refreshContactPoints(manifold->getBody0()->getWorldTransform(),
                                               manifold->getBody1()->getWorldTransform());
                for (int c = 0; c < manifold->getNumContacts(); ++c) {
                    const btManifoldPoint& point = manifold->getContactPoint(c);
                    // Only touching or penetrating points (distance at most 0) are counted;
                    // contactsSeen and DoNotOptimize keep the walk from being optimised away.
                    if (point.getDistance() <= 0.0f) {
                        benchmark::DoNotOptimize(point.getPositionWorldOnA());
                        benchmark::DoNotOptimize(point.getPositionWorldOnB());
                        ++contactsSeen;
                    }
                }
            }
        }
    }

    // Sums each mover's contact count; main prints it after one world step.
    long worldContacts() const
    {
        long count = 0;
        for (const Object* mover : movers) count += mover->getContactCount();
        return count;
    }
};

Scene& scene()
{
    // A function-local static, built on the first call, which main makes before timing starts, so
    // every benchmark steps the same scene.
    static Scene instance;
    return instance;
}

void worldStep(benchmark::State& state)
{
    for (auto _ : state) scene().stepWorld();
}
BENCHMARK(worldStep)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.5)->ReportAggregatesOnly(true);

void bulletDirect(benchmark::State& state)
{
    for (auto _ : state) scene().stepBullet();
}
BENCHMARK(bulletDirect)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    Scene& s = scene();
    // One untimed step, so the printed contact count comes from a real frame; the 20,000 triangles
    // are 100 x 100 quads x 2.
    s.stepWorld();
    std::printf("scene: %d movers, %d triangles, %ld contact records in one world step\n", kMoverCount,
                kGridQuads * kGridQuads * 2, s.worldContacts());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double world = reporter.median("worldStep");
    const double bullet = reporter.median("bulletDirect");
    // Both medians must be positive; 6.5 ms over 5.0 ms would print 1.300, right at the limit.
    if (world <= 0.0 || bullet <= 0.0) return 1;
    std::printf("collision world step / Bullet detection and manifold walks = %.3f (limit 1.30)\n", world / bullet);
    return 0;
}
