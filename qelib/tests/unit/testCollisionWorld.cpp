// The collision world on the real Bullet library: shapes and their sizes, ray
// queries, the sweep, contact records, push-out and its priorities, the
// lists, the heap the objects come from, debug drawing, and the collision
// system in the engine's start-up table.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeMemory.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "sysCollision.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace qe;
using namespace qe::collision;
using math::Vector3;

namespace {

using Object = qe::collision::Object;

constexpr float kNear = 0.5f;  // world units; Bullet's contact points are not exact

// Each component is compared on its own, within the tolerance, which is kNear by default.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = kNear)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A square floor of two triangles at height y, front side up.
Mesh* makeFloorMesh(float half, float y = 0.0f)
{
    // Corners (-h,-h), (-h,h), (h,h) and (h,-h) in x and z; triangle 0 covers the part with z > x
    // and triangle 1 the part with x > z.
    auto* triangles = new mathUtil::TriMesh();
    triangles->allocate(4, 6);
    triangles->vertices[0] = Vector3(-half, y, -half);
    triangles->vertices[1] = Vector3(-half, y, half);
    triangles->vertices[2] = Vector3(half, y, half);
    triangles->vertices[3] = Vector3(half, y, -half);
    const u32 indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, triangles->indices.get());
    auto* mesh = new Mesh();
    EXPECT_TRUE(mesh->build(triangles));
    triangles->release();
    return mesh;
}

// Each test gets a freshly built world spanning ±250000 in x and z and ±100000 in y; every object
// made through add is recorded in objects so TearDown can release it.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = new World();
        ASSERT_TRUE(world->build(Vector3(-250000.0f, -100000.0f, -250000.0f), Vector3(250000.0f, 100000.0f, 250000.0f)));
    }
    void TearDown() override
    {
        // The world goes first and drops its references; the test's references in objects are then
        // the last ones, which the objects' releases drop.
        world->release();
        for (Object* object : objects) object->release();
    }

    // giveShape sets the shape and its result is checked; the object is placed with warpPosition
    // and then registered, as background when isBackground is set and as dynamic otherwise.
    Object* add(const std::function<b32(Object&)>& giveShape, const Vector3& position, bool isBackground = false)
    {
        auto* object = new Object();
        EXPECT_TRUE(giveShape(*object));
        // warpPosition rather than setPosition, because with deferredMove on setPosition only sets
        // a target (see PositionsTargetsAndRotations).
        object->warpPosition(position);
        EXPECT_TRUE(world->registerObject(object, isBackground));
        objects.push_back(object);
        return object;
    }
    Object* addSphere(float radius, const Vector3& position)
    {
        return add([radius](Object& o) { return o.setSphere(radius); }, position);
    }
    Object* addCapsule(float radius, float height, const Vector3& position)
    {
        return add([=](Object& o) { return o.setCapsule(radius, height); }, position);
    }
    Object* addFloor(float half = 1000.0f)
    {
        // After setShape the object holds the mesh, so the local reference is released once the
        // object is registered.
        Mesh* mesh = makeFloorMesh(half);
        Object* floor = add(
            [mesh](Object& o) {
                o.setShape(mesh);
                return true;
            },
            Vector3(), true);
        mesh->release();
        floor->pushable = 0;  // stage geometry stays where it is
        return floor;
    }
    Object* addWall(float x)
    {
        // The box sizes act as half sizes: the wall is 20 thick along x, so its face toward the
        // origin lies at x − 10, and it reaches 500 each way in y and z.
        Object* wall =
            add([](Object& o) { return o.setBox(Vector3(10.0f, 500.0f, 500.0f)); }, Vector3(x, 0.0f, 0.0f), true);
        wall->pushable = 0;
        return wall;
    }

    World* world = nullptr;
    // These references are kept apart from the world's, so releasing the world does not free the
    // objects.
    std::vector<Object*> objects;  // the test's own references
};

TEST(CollisionShape, SizesAreRefusedUnlessPositiveAndExtentsFollowTheKind)
{
    struct Refused {
        const char* what;
        std::function<b32(Object&)> set;
    };
    // Each call must fail, leave the kind at ShapeNone and raise exactly the one expected size
    // message.
    const Refused refused[] = {
        {"zero sphere", [](Object& o) { return o.setSphere(0.0f); }},
        {"negative sphere", [](Object& o) { return o.setSphere(-20.0f); }},
        {"negative capsule radius", [](Object& o) { return o.setCapsule(-10.0f, 50.0f); }},
        {"zero capsule height", [](Object& o) { return o.setCapsule(10.0f, 0.0f); }},
        {"negative box side", [](Object& o) { return o.setBox(Vector3(10.0f, -10.0f, 10.0f)); }},
        {"zero cone", [](Object& o) { return o.setCone(0.0f, 10.0f); }},
        {"NaN cylinder", [](Object& o) { return o.setCylinder(std::nanf(""), 10.0f); }},
    };
    for (const Refused& c : refused) {
        diag::Capture capture;
        auto* object = new Object();
        EXPECT_FALSE(c.set(*object)) << c.what;
        EXPECT_EQ(object->getShapeKind(), ShapeNone) << c.what;
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"コリジョン形状のサイズが不正です"}) << c.what;
        object->release();
    }

    struct Extent {
        std::function<b32(Object&)> set;
        s32 kind;
        float largest;
        float smallest;
    };
    // Expected extents: a sphere gives its radius both times; the cylinder gives 30 and 10; the
    // capsule gives half its height of 60, which is 30, and its radius of 10; the box gives the
    // length of (30, 40, 120) both times, since 900 + 1600 + 14400 = 16900 = 130²; the cone is
    // expected to give 0 both times.
    const Extent extents[] = {
        {[](Object& o) { return o.setSphere(20.0f); }, ShapeSphere, 20.0f, 20.0f},
        {[](Object& o) { return o.setCylinder(10.0f, 30.0f); }, ShapeCylinder, 30.0f, 10.0f},
        {[](Object& o) { return o.setCapsule(10.0f, 60.0f); }, ShapeCapsule, 30.0f, 10.0f},
        {[](Object& o) { return o.setBox(Vector3(30.0f, 40.0f, 120.0f)); }, ShapeBox, 130.0f, 130.0f},
        {[](Object& o) { return o.setCone(10.0f, 40.0f); }, ShapeCone, 0.0f, 0.0f},
    };
    for (const Extent& c : extents) {
        auto* object = new Object();
        ASSERT_TRUE(c.set(*object));
        EXPECT_EQ(object->getShapeKind(), c.kind);
        EXPECT_NEAR(object->getShape()->getExtent(true), c.largest, 1e-3f) << c.kind;
        EXPECT_NEAR(object->getShape()->getExtent(false), c.smallest, 1e-3f) << c.kind;
        EXPECT_EQ(object->getShape()->getRefCount(), 1);  // the object holds the only reference
        object->release();
    }
}

TEST(CollisionShape, MeshRefusesStrayIndicesAndIndicesOutsideItsVertices)
{
    // The first case has 5 indices, which is not a multiple of 3; the second has 6 indices whose
    // last one is 4, while only vertices 0–3 exist.
    for (const auto& [indexCount, badIndex] : {std::pair{5u, 0u}, std::pair{6u, 4u}}) {
        auto* triangles = new mathUtil::TriMesh();
        triangles->allocate(4, indexCount);
        triangles->indices[indexCount - 1] = badIndex;
        diag::Capture capture;
        auto* mesh = new Mesh();
        EXPECT_FALSE(mesh->build(triangles));
        // A refused build leaves the mesh with no kind and no triangles.
        EXPECT_EQ(mesh->getKind(), ShapeNone);
        EXPECT_EQ(mesh->getTriMesh(), nullptr);
        EXPECT_EQ(capture.failedChecks().size(), 1u);
        // The triangles still have a count of 1, so a refused build keeps no reference to them.
        EXPECT_EQ(triangles->getRefCount(), 1);
        mesh->release();
        triangles->release();
    }
}

TEST(CollisionObject, PositionsTargetsAndRotations)
{
    auto* object = new Object();
    ASSERT_TRUE(object->setSphere(10.0f));
    object->warpPosition(Vector3(100.0f, 0.0f, 0.0f));
    object->setPosition(Vector3(150.0f, 0.0f, 0.0f));
    // A deferred move only sets the target.
    EXPECT_EQ(object->getPosition(), Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(object->getTargetPosition(), Vector3(150.0f, 0.0f, 0.0f));
    // The move delta is target minus current position: 150 − 100 = 50 along x.
    EXPECT_EQ(object->getMoveDelta(), Vector3(50.0f, 0.0f, 0.0f));
    object->warpPosition(Vector3(200.0f, 0.0f, 0.0f));
    // The warp moves the object at once and keeps the position it left, 100, as the previous
    // transform, even though the target was 150.
    EXPECT_EQ(object->getPreviousTransform().translation, Vector3(100.0f, 0.0f, 0.0f));
    // Bullet's transform is scaled by 1/100: the position 200 appears as 2.0.
    EXPECT_FLOAT_EQ(object->getBulletObject()->getWorldTransform().getOrigin().x(), 2.0f);

    // With deferredMove off, setPosition changes the position at once instead of setting a target.
    object->deferredMove = 0;
    object->setPosition(Vector3(300.0f, 0.0f, 0.0f));
    EXPECT_EQ(object->getPosition(), Vector3(300.0f, 0.0f, 0.0f));

    // The rotation is kept as given; Bullet gets it normalised.
    const math::QUATERNION twice(0.0f, 0.0f, 0.0f, 2.0f);
    object->setRotation(twice);
    EXPECT_EQ(object->getRotation(), twice);
    // Normalising (0, 0, 0, 2) divides by its length 2, which gives w = 1.
    EXPECT_FLOAT_EQ(object->getBulletObject()->getWorldTransform().getRotation().w(), 1.0f);

    diag::Capture capture;
    // A new object has no contacts, so index 0 is out of range: the result is null and one failed
    // check is raised.
    EXPECT_EQ(object->getContact(0), nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"インデックス範囲外"});
    object->release();
}

TEST_F(WorldTest, RayQueriesReportTheClosestHitWithItsNormalAndTriangle)
{
    Object* floor = addFloor();
    Object* ball = addSphere(20.0f, Vector3(0.0f, 100.0f, 0.0f));

    RayHit hit;
    // The ray runs from y 300 down to −100 and hits the ball's top, at 100 + 20 = 120, before it
    // would reach the floor at 0.
    ASSERT_TRUE(world->rayTest(hit, Vector3(0.0f, 300.0f, 0.0f), Vector3(0.0f, -100.0f, 0.0f)));
    EXPECT_EQ(hit.object, ball);
    expectNear(hit.position, Vector3(0.0f, 120.0f, 0.0f), 0.05f);
    // On a convex shape the normal points along the ray, into the surface.
    expectNear(hit.normal, Vector3(0.0f, -1.0f, 0.0f), 1e-4f);
    // A triangle index of −1 marks a hit on a shape that is not a mesh.
    EXPECT_EQ(hit.triangleIndex, -1);

    // On a mesh it is the triangle's face normal, whichever side the ray comes from.
    for (const float fromY : {300.0f, -300.0f}) {
        hit.clear();
        // The point (500, −100) has x > z, so it lies in triangle 1; rays from above and from
        // below must give the same upward normal.
        ASSERT_TRUE(world->rayTest(hit, Vector3(500.0f, fromY, -100.0f), Vector3(500.0f, -fromY, -100.0f)));
        EXPECT_EQ(hit.object, floor);
        expectNear(hit.position, Vector3(500.0f, 0.0f, -100.0f), 0.05f);
        expectNear(hit.normal, Vector3(0.0f, 1.0f, 0.0f), 1e-5f);
        EXPECT_EQ(hit.triangleIndex, 1);  // x > |z|: the second triangle
    }

    // The single-object test sees only its object: the ball is passed through.
    ASSERT_TRUE(floor->rayTest(hit, Vector3(0.0f, 300.0f, 0.0f), Vector3(0.0f, -100.0f, 0.0f)));
    EXPECT_EQ(hit.object, floor);
    // The ray through (0, 0) lands on the diagonal shared by both triangles; the test expects
    // triangle 0 there.
    EXPECT_EQ(hit.triangleIndex, 0);

    // A turned mesh turns its face normals.
    math::QUATERNION turn;
    // A quarter turn about z stands the floor upright in the plane x = 0, so the ray along x at y
    // = 200 now crosses it.
    turn.rotationZ(90.0f);
    floor->setRotation(turn);
    ASSERT_TRUE(floor->rayTest(hit, Vector3(100.0f, 200.0f, 0.0f), Vector3(-100.0f, 200.0f, 0.0f)));
    expectNear(hit.normal, Vector3(-1.0f, 0.0f, 0.0f), 1e-5f);

    // A miss, and a ray of no length, leave the record as it was.
    const RayHit before = hit;
    // x = 5000 lies beyond the floor's half size of 1000 and away from the ball, so nothing is
    // hit.
    EXPECT_FALSE(world->rayTest(hit, Vector3(5000.0f, 300.0f, 0.0f), Vector3(5000.0f, 200.0f, 0.0f)));
    // Start and end are the same point, so the ray has no length and reports no hit.
    EXPECT_FALSE(world->rayTest(hit, Vector3(0.0f, 100.0f, 0.0f), Vector3(0.0f, 100.0f, 0.0f)));
    EXPECT_EQ(hit.position, before.position);
    EXPECT_EQ(hit.object, before.object);
}

// Moves and turns between steps are seen by the next world ray at once.
TEST_F(WorldTest, WorldRaysSeeObjectsWarpedOrTurnedSinceTheLastStep)
{
    Object* ball = addSphere(20.0f, Vector3(0.0f, 100.0f, 0.0f));
    // A long thin box standing along x: turned a quarter about z it stands along y.
    Object* bar = add([](Object& o) { return o.setBox(Vector3(200.0f, 5.0f, 5.0f)); }, Vector3(0.0f, 0.0f, 1000.0f));
    // One step first, so the objects are already known to the broadphase before they are moved
    // without another step.
    world->step(0.0f, 1);

    RayHit hit;
    ball->warpPosition(Vector3(600.0f, 100.0f, 0.0f));
    ASSERT_TRUE(world->rayTest(hit, Vector3(600.0f, 300.0f, 0.0f), Vector3(600.0f, -100.0f, 0.0f)));
    EXPECT_EQ(hit.object, ball);
    expectNear(hit.position, Vector3(600.0f, 120.0f, 0.0f), 0.05f);
    // The ball's old place is now empty, so a ray through it must miss.
    EXPECT_FALSE(world->rayTest(hit, Vector3(0.0f, 300.0f, 0.0f), Vector3(0.0f, -100.0f, 0.0f)));

    // A ray across the bar's middle at a height only the standing bar reaches.
    const Vector3 across(0.0f, 150.0f, 900.0f), acrossTo(0.0f, 150.0f, 1100.0f);
    EXPECT_FALSE(world->rayTest(hit, across, acrossTo));
    math::QUATERNION turn;
    turn.rotationZ(90.0f);
    bar->setRotation(turn);
    ASSERT_TRUE(world->rayTest(hit, across, acrossTo));
    EXPECT_EQ(hit.object, bar);
    // The hit lies at z 995: the bar's centre at 1000 minus its half size of 5.
    expectNear(hit.position, Vector3(0.0f, 150.0f, 995.0f), 0.05f);
}

TEST_F(WorldTest, AHitWithoutANormalIsReportedAndLeavesTheRecordAlone)
{
    Object* ball = addSphere(20.0f, Vector3());
    // The callback is filled by hand with a zero normal, which Bullet would not report for a real
    // hit, to reach the failure path in makeRayHit.
    system::RayResultCallback callback(btVector3(0, 1, 0), btVector3(0, -1, 0));
    callback.m_collisionObject = ball->getBulletObject();
    callback.m_hitNormalWorld.setValue(0.0f, 0.0f, 0.0f);
    RayHit hit;
    diag::Capture capture;
    EXPECT_EQ(makeRayHit(hit, callback, *ball), RayResult::Failed);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"浮動小数点例外"});
    EXPECT_EQ(hit.object, nullptr);
    // The record keeps its defaults: no object and the normal (0, −1, 0), as RayHit starts.
    EXPECT_EQ(hit.normal, Vector3(0.0f, -1.0f, 0.0f));
}

TEST_F(WorldTest, SweepStopsFastMoversInFrontOfBackgroundGeometry)
{
    addWall(500.0f);  // its face at x = 490
    struct Case {
        const char* what;
        float targetX;
        float k;
        float expectedX;
        bool stopped;
    };
    // First case: a target behind the wall stops the ball at 469, where its surface lies 1 unit
    // short of the face at 490. Second case: the target 300 lies short of the wall, so the move
    // completes untouched.
    const Case cases[] = {
        {"far behind the wall", 1000.0f, 0.0f, 490.0f - 21.0f, true},
        {"short of the wall", 300.0f, 0.0f, 300.0f, false},
        // k = 0: the ray ends at the target, which lies in front of the face
        // (the overlap of 10 is then pushed out); k = 1 lengthens it by the
        // largest extent, it reaches the wall, and the object stops short of
        // the nearer of target and hit.
        {"ray ends at the target", 480.0f, 0.0f, 480.0f - 10.0f, false},
        {"ray lengthened by the frame excess", 480.0f, 1.0f, 480.0f - 21.0f, true},
    };
    for (const Case& c : cases) {
        Object* ball = addSphere(20.0f, Vector3());
        ball->setPosition(Vector3(c.targetX, 0.0f, 0.0f));
        world->step(c.k, 2);
        EXPECT_NEAR(ball->getPosition().x, c.expectedX, kNear) << c.what;
        EXPECT_EQ(ball->stoppedBySweep, c.stopped) << c.what;
        // Taken out of the world so the next case's ball starts alone; its reference in objects
        // still lets TearDown release it.
        world->unregisterObject(ball);
    }
}

TEST_F(WorldTest, AMoveOfNoLengthAndObjectsTheSweepLeavesAlone)
{
    addWall(500.0f);
    // Smaller than 1 unit: even a move of no length would pass the extent test.
    Object* still = addSphere(0.5f, Vector3(0.0f, 0.0f, 100.0f));
    // Setting the position to itself makes a move of no length.
    still->setPosition(still->getPosition());
    Object* immediate = addSphere(20.0f, Vector3(0.0f, 0.0f, -100.0f));
    immediate->deferredMove = 0;
    Object* fixed = addSphere(20.0f, Vector3(0.0f, 0.0f, 300.0f));
    // Not pushable, with a deferred target beyond the wall; the test expects it still in place
    // after the step.
    fixed->pushable = 0;
    fixed->setPosition(Vector3(1000.0f, 0.0f, 300.0f));

    diag::Capture capture;
    world->step(0.0f, 2);
    // The move of no length must pass without raising any failed check.
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_EQ(still->getPosition(), Vector3(0.0f, 0.0f, 100.0f));
    EXPECT_FALSE(still->stoppedBySweep);
    EXPECT_EQ(fixed->getPosition(), Vector3(0.0f, 0.0f, 300.0f));
    // A direct move goes through the wall: only deferred moves are swept.
    immediate->setPosition(Vector3(1000.0f, 0.0f, -100.0f));
    world->step(0.0f, 2);
    EXPECT_EQ(immediate->getPosition(), Vector3(1000.0f, 0.0f, -100.0f));
    // The small ball's position must stay finite after a second step.
    EXPECT_TRUE(std::isfinite(still->getPosition().x));
}

TEST_F(WorldTest, ContactRecordsSeeTheOtherObjectFromBothSides)
{
    Object* a = addSphere(20.0f, Vector3());
    // Radii of 20 with centres 30 apart: the spheres overlap by 10.
    Object* b = addSphere(20.0f, Vector3(30.0f, 0.0f, 0.0f));
    // Contacts are recorded on their own, without a full step, so the overlap is still there.
    world->recordContacts();
    ASSERT_GE(a->getContactCount(), 1u);
    ASSERT_EQ(a->getContactCount(), b->getContactCount());
    const Contact& onA = *a->getContact(0);
    const Contact& onB = *b->getContact(0);
    EXPECT_EQ(onA.other, b);
    EXPECT_EQ(onB.other, a);
    // Each side's own point lies on itself, inside the other.
    expectNear(onA.ownPoint, Vector3(20.0f, 0.0f, 0.0f));
    expectNear(onA.otherPoint, Vector3(10.0f, 0.0f, 0.0f));
    // The two records mirror each other exactly: each one's own point is the other's other point.
    EXPECT_EQ(onB.ownPoint, onA.otherPoint);
    EXPECT_EQ(onB.otherPoint, onA.ownPoint);
    EXPECT_FALSE(onA.active);

    // A disabled object records nothing.
    b->enabled = 0;
    world->recordContacts();
    EXPECT_EQ(a->getContactCount(), 0u);
}

TEST_F(WorldTest, OverlappingCapsulesArePushedApartHalfThenTheRest)
{
    Object* a = addCapsule(20.0f, 100.0f, Vector3());
    Object* b = addCapsule(20.0f, 100.0f, Vector3(30.0f, 0.0f, 0.0f));

    // The first pass applies half of each object's push: both move, so the
    // two halves together undo the overlap.
    world->recordContacts();
    // Each capsule gets half its push: a goes from 0 to −5 and b from 30 to 35, 40 apart, which is
    // the sum of the radii; resolve is expected to return 2 here, with both capsules moved.
    EXPECT_EQ(world->resolve(0.5f, 2), 2u);
    EXPECT_NEAR(a->getPosition().x, -5.0f, kNear);
    EXPECT_NEAR(b->getPosition().x, 35.0f, kNear);

    // Back to the starting overlap, this time through a full step.
    a->warpPosition(Vector3());
    b->warpPosition(Vector3(30.0f, 0.0f, 0.0f));
    world->step(0.0f, 2);
    EXPECT_NEAR(b->getPosition().x - a->getPosition().x, 40.0f, kNear);
    EXPECT_NEAR(a->getPosition().x, -5.0f, kNear);
    EXPECT_TRUE(a->pushed && b->pushed);
    EXPECT_NEAR(a->pushTotal.x, -5.0f, kNear);
    // The push runs along the line between the centres, so the height stays at exactly 0.
    EXPECT_EQ(a->getPosition().y, 0.0f);
    ASSERT_GE(a->getContactCount(), 1u);
    // The push direction points away from the other object.
    EXPECT_NEAR(a->getContact(0)->pushDirection.x, -1.0f, 1e-3f);
    // A sideways push alone does not mark an object as grounded.
    EXPECT_FALSE(a->grounded);

    // The flags are cleared at the start of the next step.
    world->step(0.0f, 2);
    EXPECT_FALSE(a->pushed);
    EXPECT_EQ(a->pushTotal, Vector3());
}

TEST_F(WorldTest, PushPriorityAndPushFlags)
{
    struct Case {
        const char* what;
        s32 priorityA;
        s32 priorityB;
        std::function<void(Object&, Object&)> flags;
        float expectedA;  // where a (at 0) and b (at 30) end; 40 apart when both move
        float expectedB;
    };
    const auto none = [](Object&, Object&) {};
    // Worked: with equal priorities each sphere moves 5; when a has the lower number it stays and
    // b moves the whole 10 to 40, and the reverse puts a at −10. b with pushesOthers off, a
    // yielding only to the background, or a not pushable each leave a at 0 and move b to 40.
    const Case cases[] = {
        {"equal priorities share the push", 0, 0, none, -5.0f, 35.0f},
        {"the numerically lower priority wins", 1, 2, none, 0.0f, 40.0f},
        {"the numerically lower priority wins, other side", 2, 1, none, -10.0f, 30.0f},
        {"b pushes nobody", 0, 0, [](Object&, Object& b) { b.pushesOthers = 0; }, 0.0f, 40.0f},
        {"a only yields to the background", 0, 0, [](Object& a, Object&) { a.pushedByBackgroundOnly = 1; }, 0.0f,
         40.0f},
        {"a is not pushable", 0, 0, [](Object& a, Object&) { a.pushable = 0; }, 0.0f, 40.0f},
    };
    for (const Case& c : cases) {
        Object* a = addSphere(20.0f, Vector3(0.0f, 0.0f, 0.0f));
        Object* b = addSphere(20.0f, Vector3(30.0f, 0.0f, 0.0f));
        a->pushPriority = c.priorityA;
        b->pushPriority = c.priorityB;
        // The flags are set after the spheres are placed and before the step, which is the only
        // one in this case.
        c.flags(*a, *b);
        world->step(0.0f, 2);
        EXPECT_NEAR(a->getPosition().x, c.expectedA, kNear) << c.what;
        EXPECT_NEAR(b->getPosition().x, c.expectedB, kNear) << c.what;
        // Both leave the world so the next case starts without them; TearDown still releases them.
        world->unregisterObject(a);
        world->unregisterObject(b);
    }
}

TEST_F(WorldTest, AFloorMeshHoldsUpFromItsFrontSideOnly)
{
    Object* floor = addFloor();
    // The centre at 15 with radius 20 sinks 5 below the floor; the step is expected to lift it to
    // 20, where its bottom meets y = 0.
    Object* standing = addSphere(20.0f, Vector3(0.0f, 15.0f, 0.0f));
    // The centre at −5 lies under the floor, on the back side of the face.
    Object* below = addSphere(20.0f, Vector3(300.0f, -5.0f, 0.0f));
    world->step(0.0f, 2);

    EXPECT_NEAR(standing->getPosition().y, 20.0f, kNear);
    EXPECT_TRUE(standing->grounded);
    ASSERT_GE(standing->getContactCount(), 1u);
    const Contact& contact = *standing->getContact(0);
    EXPECT_EQ(contact.other, floor);
    EXPECT_TRUE(contact.meshHit);
    // probeNormal is the floor's face normal, pointing up.
    expectNear(contact.probeNormal, Vector3(0.0f, 1.0f, 0.0f), 1e-4f);

    // Under the floor the push would go against the face normal: no push.
    EXPECT_FALSE(below->pushed);
    EXPECT_EQ(below->getPosition(), Vector3(300.0f, -5.0f, 0.0f));
    // The floor is not pushable, so it stays at the origin.
    EXPECT_EQ(floor->getPosition(), Vector3());
}

TEST_F(WorldTest, FilterGroupsKeepPairsThatCannotActOnOneAnotherOutOfTheNarrowPhase)
{
    // Two group bits from FilterFirstFree upward, for volumes and for objects that read volumes.
    constexpr s32 Volume = FilterFirstFree;
    constexpr s32 Reader = FilterFirstFree << 1;
    struct Case {
        const char* what;
        s32 groupA, maskA, groupB, maskB;
        bool meet;
    };
    // The table follows a rule where each side's group must share a bit with the other side's
    // mask; in the fourth case ~Volume & (Volume | Reader) leaves Reader, so the pair meets, while
    // in the last b's mask leaves out FilterSolid.
    const Case cases[] = {
        {"two objects that say nothing", FilterSolid, FilterAll, FilterSolid, FilterAll, true},
        {"a volume and a solid", Volume, ~Volume, FilterSolid, FilterAll, true},
        {"two volumes that leave each other out", Volume, ~Volume, Volume, ~Volume, false},
        {"a volume that leaves volumes out and one that reads them", Volume, ~Volume, Volume | Reader, FilterAll, true},
        {"a solid left out by one side only", FilterSolid, FilterAll, Volume, ~FilterSolid, false},
    };
    for (const Case& c : cases) {
        // Every failed check in this loop iteration is labelled with the case.
        SCOPED_TRACE(c.what);
        Object* a = addSphere(20.0f, Vector3());
        Object* b = addSphere(20.0f, Vector3(30.0f, 0.0f, 0.0f));
        a->setFilter(c.groupA, c.maskA);
        b->setFilter(c.groupB, c.maskB);
        // One step with spheres overlapping by 10: contacts appear only when the filters let them
        // meet.
        world->step(0.0f, 1);
        EXPECT_EQ(a->getContactCount() > 0, c.meet);
        EXPECT_EQ(b->getContactCount() > 0, c.meet);
        // A pair left out costs nothing: no broadphase pair, no manifold.
        const btCollisionWorld& bullet = *world->getBulletWorld();
        EXPECT_EQ(bullet.getBroadphase()->getOverlappingPairCache()->getNumOverlappingPairs(), c.meet ? 1 : 0);
        EXPECT_EQ(bullet.getDispatcher()->getNumManifolds(), c.meet ? 1 : 0);
        world->unregisterObject(a);
        world->unregisterObject(b);
    }
}

TEST_F(WorldTest, ANewFilterOrShapeTypeOfARegisteredObjectCountsFromTheNextStep)
{
    Object* a = addSphere(20.0f, Vector3());
    Object* b = addSphere(20.0f, Vector3(30.0f, 0.0f, 0.0f));
    // Both are volumes that leave volumes out, so the overlapping pair is not found.
    a->setFilter(FilterFirstFree, ~FilterFirstFree);
    b->setFilter(FilterFirstFree, ~FilterFirstFree);
    world->step(0.0f, 1);
    ASSERT_EQ(a->getContactCount(), 0u);

    // Now b reads the volumes: the pair is found while both stay put.
    b->setFilter(FilterFirstFree | (FilterFirstFree << 1), FilterAll);
    // Neither object has moved, yet the next step must find the pair under the new filter.
    world->step(0.0f, 1);
    EXPECT_GT(a->getContactCount(), 0u);
    EXPECT_GT(b->getContactCount(), 0u);

    // An object registered without a shape that gets one where it already
    // overlaps: the pair made for the empty shape must not stay.
    auto* grown = new Object();
    // Registered without a shape; the sphere at 510 will overlap it by 30 once it gets a radius of
    // 20.
    grown->warpPosition(Vector3(500.0f, 0.0f, 0.0f));
    ASSERT_TRUE(world->registerObject(grown, 0));
    objects.push_back(grown);
    Object* still = addSphere(20.0f, Vector3(510.0f, 0.0f, 0.0f));
    world->step(0.0f, 1);
    // With no shape there is nothing to touch, so there are no contacts yet.
    EXPECT_EQ(still->getContactCount(), 0u);
    ASSERT_TRUE(grown->setSphere(20.0f));
    // The next step must see the sphere shape and report the pair on both sides.
    world->step(0.0f, 1);
    EXPECT_GT(still->getContactCount(), 0u);
    EXPECT_GT(grown->getContactCount(), 0u);
}

TEST_F(WorldTest, RemovalKeepsTheOrderOfTheRestAndRefusesASecondList)
{
    std::vector<Object*> made;
    for (int i = 0; i < 6; ++i) made.push_back(addSphere(5.0f, Vector3(static_cast<float>(i) * 100.0f, 0.0f, 0.0f)));
    // Removing indices 4, 0 and 2 leaves 1, 3 and 5 in their original order.
    for (int removed : {4, 0, 2}) ASSERT_TRUE(world->unregisterObject(made[removed]));
    ASSERT_EQ(world->getDynamicObjectCount(), 3u);
    EXPECT_EQ(world->getDynamicObject(0), made[1]);
    EXPECT_EQ(world->getDynamicObject(1), made[3]);
    EXPECT_EQ(world->getDynamicObject(2), made[5]);
    // Taken out and put back: at the end, and found again by its new place.
    ASSERT_TRUE(world->unregisterObject(made[3]));
    ASSERT_TRUE(world->registerObject(made[3], 0));
    EXPECT_EQ(world->getDynamicObject(2), made[3]);
    ASSERT_TRUE(world->unregisterObject(made[3]));
    EXPECT_EQ(world->getDynamicObjectCount(), 2u);
    // The world has dropped its reference, leaving only the test's own.
    EXPECT_EQ(made[3]->getRefCount(), 1);

    // One Bullet object goes into one list once.
    diag::Capture capture;
    // made[1] is already in the dynamic list, so adding it as background is refused with a
    // warning, and the Bullet world still holds two objects.
    EXPECT_FALSE(world->registerBGObject(made[1]));
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{"同一のコリジョンを登録しようとしました。無視します"});
    EXPECT_EQ(world->getBGObjectCount(), 0u);
    EXPECT_EQ(world->getBulletWorld()->getNumCollisionObjects(), 2);
    // Many come and go between steps: the rest keep their places.
    for (int round = 0; round < 100; ++round) {
        // Each passing sphere is placed at y 1000, away from the others, and is registered and
        // removed again.
        Object* passing = addSphere(5.0f, Vector3(0.0f, 1000.0f, 0.0f));
        ASSERT_TRUE(world->unregisterObject(passing));
    }
    EXPECT_EQ(world->getDynamicObjectCount(), 2u);
    EXPECT_EQ(world->getDynamicObject(1), made[5]);
}

TEST_F(WorldTest, RegistrationKeepsOneEntryAndFindsObjectsWhoseFlagChanged)
{
    auto* object = new Object();
    ASSERT_TRUE(object->setSphere(10.0f));
    {
        diag::Capture capture;
        EXPECT_TRUE(world->registerObject(object, 0));
        // A second registration of the same object is refused with a warning, leaving one entry
        // and a count of 2: the test's reference and the world's.
        EXPECT_FALSE(world->registerDynamicObject(object));
        EXPECT_EQ(capture.warnings(), std::vector<std::string>{"同一のコリジョンを登録しようとしました。無視します"});
    }
    EXPECT_EQ(world->getDynamicObjectCount(), 1u);
    EXPECT_EQ(object->getRefCount(), 2);

    // The background flag is changed after registration; removal must still find the object in the
    // dynamic list, remove it and report the change with a failed check.
    object->background = 1;
    {
        diag::Capture capture;
        EXPECT_TRUE(world->unregisterObject(object));
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"ターゲットのBGフラグが変更されています。たぶん"});
    }
    EXPECT_EQ(world->getDynamicObjectCount(), 0u);
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(world->getBulletWorld()->getNumCollisionObjects(), 0);

    diag::Capture capture;
    // The background list is empty, so index 0 returns null with a failed check.
    EXPECT_EQ(world->getBGObject(0), nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"インデックスが範囲外"});

    // Releasing the world releases what both lists hold.
    EXPECT_TRUE(world->registerObject(object, 1));
    auto* mover = new Object();
    EXPECT_TRUE(world->registerObject(mover, 0));
    // A fresh unbuilt world replaces the released one so TearDown still has a world to release.
    world->release();
    world = new World();
    // Both objects are back to the test's reference alone, so releasing the world dropped its
    // references from both lists.
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(mover->getRefCount(), 1);
    object->release();
    mover->release();
}

TEST(CollisionWorldLimit, TheBroadphaseHandleLimitIsReportedNotOverrun)
{
    // The engine's world holds 16384; a small world shows the same rule quickly.
    EXPECT_EQ(kBroadphaseHandleLimit, 16384u);
    constexpr u32 Limit = 64;
    auto* world = new World();
    // The third argument sets the handle limit, so this world takes 64 objects.
    ASSERT_TRUE(world->build(Vector3(-1000.0f, -1000.0f, -1000.0f), Vector3(1000.0f, 1000.0f, 1000.0f), Limit));
    std::vector<Object*> made;
    for (u32 i = 0; i < Limit; ++i) {
        auto* object = new Object();
        object->setSphere(10.0f);
        // Radius 10 at a spacing of 5: each sphere overlaps its neighbours.
        object->warpPosition(Vector3(static_cast<float>(i) * 5.0f, 0.0f, 0.0f));  // overlapping neighbours
        // Objects alternate between dynamic (even i) and background (odd i).
        ASSERT_TRUE(world->registerObject(object, i % 2));
        made.push_back(object);
    }
    auto* extra = new Object();
    ASSERT_TRUE(extra->setSphere(10.0f));
    {
        diag::Capture capture;
        // The 65th registration is refused with a failed check naming the limit, and Bullet still
        // holds exactly 64 objects.
        EXPECT_FALSE(world->registerObject(extra, 0));
        EXPECT_EQ(capture.failedChecks(),
                  std::vector<std::string>{"コリジョンの登録数がブロードフェーズの上限(64)に達しています"});
    }
    EXPECT_EQ(world->getBulletWorld()->getNumCollisionObjects(), static_cast<int>(Limit));
    world->step(0.0f, 2);  // the full broadphase still works
    // made[1], registered with flag 1, is expected to be pushed by its overlapping neighbours.
    EXPECT_TRUE(made[1]->pushed);
    // A freed handle can be taken again.
    ASSERT_TRUE(world->unregisterObject(made.back()));
    EXPECT_TRUE(world->registerObject(extra, 0));
    world->release();
    extra->release();
    for (Object* object : made) object->release();
}

TEST(CollisionHeap, ObjectsAndShapesLiveInTheCollisionHeap)
{
    // The capture collects the diagnostics of memory start-up and shutdown for this test.
    diag::Capture quiet;
    auto* memory = new system::Memory();
    ASSERT_TRUE(memory->init(nullptr));
    // Baseline count of the collision heap, so only this object's allocations are counted.
    const u32 before = memory->collisionHeap->getCount();
    auto* object = new Object();
    ASSERT_TRUE(object->setCapsule(10.0f, 40.0f));
    // The object, its Bullet object, the shape and its Bullet shape.
    EXPECT_EQ(memory->collisionHeap->getCount(), before + 4);
    object->release();
    // Releasing the object returns all four allocations to the heap.
    EXPECT_EQ(memory->collisionHeap->getCount(), before);
    memory->term();
    delete memory;
}

class CollisionDebugDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two command buffers of 256 KiB each; a current camera and an open frame give drawDebug a
        // command buffer to record into.
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        render::setNoWait(1);
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
        ASSERT_TRUE(render::begin());
        buffer = render::getCurrentCommandBuffer();
    }
    void TearDown() override
    {
        // A test may already have ended the frame, so end is called only while a buffer is still
        // current.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        camera->release();
    }
    // The kind of each recorded primitive, in recording order.
    std::vector<s32> kinds() const
    {
        std::vector<s32> result;
        for (const render::TagPrimitive* tag : buffer->primitives()) result.push_back(tag->kind);
        return result;
    }

    task::Camera* camera = nullptr;
    render::CommandBuffer* buffer = nullptr;
};

TEST_F(CollisionDebugDraw, ShapesRecordTheirPrimitives)
{
    // Every shape below is drawn moved 100 along x.
    const math::Matrix at = math::matrixTranslation(Vector3(100.0f, 0.0f, 0.0f));
    auto* box = new Shape();
    ASSERT_TRUE(box->createBox(Vector3(10.0f, 20.0f, 30.0f)));
    box->drawDebug(at, Color(0xff40c0c0));
    box->release();
    // 8 corner spheres (two tags each) and 28 edges.
    ASSERT_EQ(buffer->primitives().size(), 8u * 2 + 28);
    const render::TagPrimitive* corner = buffer->primitives()[0];
    EXPECT_EQ(corner->renderFlags, 0x10003u);
    // The corner spheres are expected in blue whatever colour is passed, while the edges use the
    // given colour.
    EXPECT_EQ(corner->colour, Color(0, 0, 255, 255));
    const auto* sphere = static_cast<const render::prim::Sphere*>(corner->payload);
    // The first corner is the box's negative corner moved by the translation: (100 − 10, −20,
    // −30).
    expectNear(sphere->sphere.center, Vector3(90.0f, -20.0f, -30.0f), 1e-4f);
    EXPECT_EQ(buffer->primitives().back()->kind, render::PrimLine3D);
    EXPECT_EQ(buffer->primitives().back()->colour, Color(0xff40c0c0));

    auto* capsule = new Shape();
    ASSERT_TRUE(capsule->createCapsule(10.0f, 40.0f));
    const std::size_t start = buffer->primitives().size();
    capsule->drawDebug(at, Color(0xff40c0c0));
    capsule->release();
    const std::vector<s32> all = kinds();
    // Only the tags recorded by the capsule, counted from start.
    const std::vector<s32> recorded(all.begin() + static_cast<long>(start), all.end());
    EXPECT_EQ(recorded, (std::vector<s32>{render::PrimCylinder, render::PrimSphere, render::PrimSphereOutline,
                                          render::PrimSphere, render::PrimSphereOutline}));
    const auto* cylinder = static_cast<const render::prim::Cylinder*>(buffer->primitives()[start]->payload);
    // The cylinder's ends lie at half the height of 40 above and below the centre: y = ±20 at x
    // 100.
    expectNear(cylinder->first, Vector3(100.0f, 20.0f, 0.0f), 1e-4f);
    expectNear(cylinder->second, Vector3(100.0f, -20.0f, 0.0f), 1e-4f);
    EXPECT_EQ(buffer->primitives()[start]->renderFlags, 23u);

    diag::Capture capture;
    Mesh* mesh = makeFloorMesh(10.0f);
    mesh->drawDebug(at, Color(0xff40c0c0));
    mesh->drawDebug(at, Color(0xff40c0c0));
    // Drawn twice, yet the warning is expected exactly once.
    EXPECT_EQ(capture.warnings(), std::vector<std::string>{"コリジョン形状はデバッグ表示できません"});
    mesh->release();
}

TEST(CollisionSystem, StartsFromTheEngineTableAndStepsTheWorld)
{
    // Only the collision system and the ones it stands on: no renderer here.
    engine::resetSystemRegistrations();
    // Only the collision slot is registered and every unregistered system is left out, so
    // initEngine starts no other system of the table.
    engine::registerSystemSlot(engine::SystemSlot::Collision, engine::makeSystemSlot<system::Collision>());
    engine::omitUnregisteredSystems();
    diag::Capture quiet;
    qetest::TempFolder root;
    EngineInitParams params = defaultEngineInitParams();
    const std::string rootPath = root.path();
    // resourceRoot points into rootPath, which must stay alive while the engine uses it.
    params.resourceRoot = rootPath.c_str();
    ASSERT_TRUE(initEngine(params));
    system::Collision* collision = system::Collision::getInstance();
    ASSERT_NE(collision, nullptr);
    // The engine's collision system is expected to start with two iterations.
    EXPECT_EQ(collision->iterationCount, 2);
    World* world = collision->getWorld();
    ASSERT_NE(world, nullptr);

    auto* a = new Object();
    auto* b = new Object();
    ASSERT_TRUE(a->setSphere(20.0f) && b->setSphere(20.0f));
    // Radii of 20 with centres 30 apart: an overlap of 10.
    b->warpPosition(Vector3(30.0f, 0.0f, 0.0f));
    world->registerObject(a, 0);
    world->registerObject(b, 0);
    EXPECT_EQ(system::Collision::frameExcess(), 0.0f);
    // One update must push the pair apart to 40, the sum of the radii.
    collision->update();
    EXPECT_NEAR(b->getPosition().x - a->getPosition().x, 40.0f, kNear);
    // The objects come from the Collision heap, which must see them go back.
    EXPECT_GE(system::Memory::getInstance()->collisionHeap->getCount(), 8u);
    world->unregisterObject(a);
    world->unregisterObject(b);
    a->release();
    b->release();

    termEngine();
    // Shutting the engine down clears the collision system's instance.
    EXPECT_EQ(system::Collision::getInstance(), nullptr);
    EXPECT_FALSE(quiet.contains("Leak Detected"));
    // Registrations and init parameters go back to their defaults so later tests start from the
    // full table.
    engine::resetSystemRegistrations();
    engineInitParams() = defaultEngineInitParams();
}

}  // namespace
