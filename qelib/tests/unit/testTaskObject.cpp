// The object task on the real collision world: the hand-off around the
// collision step, the rotated offset, the enabled switch, holding and
// registering collision objects, release, debug drawing and the form.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeGuiForm.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeTaskObject.h"
#include "sysCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qe;
using math::Vector3;
using task::ObjectBase;

namespace {

// Each component is compared on its own against the same tolerance.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

math::QUATERNION turnAboutY(float degrees)
{
    math::QUATERNION q;
    // Half the angle in radians. For 90 degrees this is about 0.785, giving y and w both about
    // 0.7071.
    const float half = degrees * 3.14159265f / 360.0f;
    q.x = 0.0f;
    q.y = std::sin(half);
    q.z = 0.0f;
    q.w = std::cos(half);
    return q;
}

// Searches both the dynamic and the background lists, so it answers true whichever way the object
// was registered.
bool isListed(collision::World& world, collision::Object* object)
{
    for (u32 i = 0; i < world.getDynamicObjectCount(); ++i)
        if (world.getDynamicObject(i) == object) return true;
    for (u32 i = 0; i < world.getBGObjectCount(); ++i)
        if (world.getBGObject(i) == object) return true;
    return false;
}

class ObjectTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = new system::Collision();
        ASSERT_TRUE(system->init(nullptr));
        world = system->getWorld();
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // The test's references are released before the collision system they may still be listed
        // in is deleted.
        for (collision::Object* object : objects) object->release();
        delete system;
    }

    // The reference stays in objects and is released in TearDown; callers must not release it.
    collision::Object* makeSphere(float radius)
    {
        auto* object = new collision::Object();
        EXPECT_TRUE(object->setSphere(radius));
        objects.push_back(object);
        return object;
    }
    // A background wall no one pushes, its face at x = faceX.
    collision::Object* addWall(float faceX)
    {
        auto* wall = new collision::Object();
        EXPECT_TRUE(wall->setBox(Vector3(10.0f, 500.0f, 500.0f)));
        // The centre sits 10 beyond faceX, so with the box reaching 10 along x its near face lands
        // at faceX. Not being pushable, it never moves.
        wall->warpPosition(Vector3(faceX + 10.0f, 0.0f, 0.0f));
        wall->pushable = 0;
        EXPECT_TRUE(world->registerObject(wall, 1));
        objects.push_back(wall);
        return wall;
    }
    // A task holding and registering a sphere of the given radius.
    ObjectBase* makeTask(float radius)
    {
        auto* task = new ObjectBase();
        task->setCollision(makeSphere(radius));
        EXPECT_TRUE(task->registerCollision());
        return task;
    }
    // The frame's collision phase as the task system runs it.
    void frame(ObjectBase& task)
    {
        // The order matters: postUpdate hands the task's place to the object, the world then moves
        // the object, and postCollision reads the result back.
        task.postUpdate();
        system->update();
        task.postCollision();
    }

    system::Collision* system = nullptr;
    collision::World* world = nullptr;
    // Every object made by makeSphere or addWall, released in TearDown.
    std::vector<collision::Object*> objects;  // the test's own references
};

TEST_F(ObjectTaskTest, TheOffsetTurnsWithTheTaskAndTheTaskEndsWhereTheWorldPutItsObject)
{
    ObjectBase* task = makeTask(20.0f);
    collision::Object* sphere = task->getCollision();
    task->setQuat(turnAboutY(90.0f));
    task->collisionOffset = Vector3(0.0f, 0.0f, 10.0f);

    // Turned 90 degrees about Y, an offset along +z points along +x.
    task->postUpdate();
    // The sphere is aimed at (10, 0, 0), not at the task's origin.
    expectNear(sphere->getTargetPosition(), Vector3(10.0f, 0.0f, 0.0f), 1e-4f);

    // A wall whose face is at x = 25 overlaps the sphere (reaching x = 30):
    // the world pushes the object out and the task follows, less its offset.
    addWall(25.0f);
    // A radius of 20 about x = 10 reaches x = 30, five past the wall face at 25, so the world must
    // push the sphere back along -x.
    frame(*task);
    const Vector3 corrected = sphere->getPosition();
    EXPECT_TRUE(sphere->pushed);
    EXPECT_LT(corrected.x, 10.0f - 1.0f);
    // The task ends at the object's place minus the turned offset (10, 0, 0), so the offset stays
    // between them.
    expectNear(*task->getPos(), corrected - Vector3(10.0f, 0.0f, 0.0f), 1e-3f);
    const math::QUATERNION rotation = sphere->getRotation();
    // The task also takes the object's rotation after the step.
    EXPECT_NEAR(task->getQuat()->y, rotation.y, 1e-5f);
    EXPECT_NEAR(task->getQuat()->w, rotation.w, 1e-5f);

    // The next frame starts from the corrected place: nothing overlaps any more.
    frame(*task);
    // The looser tolerance allows only small drift when no overlap remains.
    expectNear(sphere->getPosition(), corrected, 0.5f);
    task->release();
}

TEST_F(ObjectTaskTest, TheTaskFollowsItsObjectOnlyWhenTheWorldMovedIt)
{
    struct Case {
        const char* name;
        b32 pushable, pushed, deferredMove, stoppedBySweep;
        bool mesh;
        bool follows;
    };
    // By these rows, the task follows only a pushable object that was pushed, or one stopped by
    // the sweep with a deferred move that is not a mesh.
    const Case cases[] = {
        {"pushed", 1, 1, 1, 0, false, true},
        {"stopped by the sweep", 1, 0, 1, 1, false, true},
        {"stopped without the deferred move", 1, 0, 0, 1, false, false},
        {"a stopped mesh", 1, 0, 1, 1, true, false},
        {"pushed mesh", 1, 1, 1, 0, true, true},
        {"not pushable", 0, 1, 1, 1, false, false},
        {"neither pushed nor stopped", 1, 0, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* task = new ObjectBase();
        auto* object = new collision::Object();
        if (c.mesh) {
            // One triangle of three vertices and three indices; only vertices 1 and 2 are set
            // here.
            auto* triangles = new mathUtil::TriMesh();
            triangles->allocate(3, 3);
            triangles->vertices[1] = Vector3(0.0f, 0.0f, 10.0f);
            triangles->vertices[2] = Vector3(10.0f, 0.0f, 0.0f);
            for (u32 i = 0; i < 3; ++i) triangles->indices[i] = i;
            auto* mesh = new collision::Mesh();
            ASSERT_TRUE(mesh->build(triangles));
            object->setShape(mesh);
            // The object now holds the mesh, so the local references are dropped, as the object's
            // is after setCollision.
            mesh->release();
            triangles->release();
        } else {
            ASSERT_TRUE(object->setSphere(10.0f));
        }
        task->setCollision(object);
        object->release();
        task->collisionOffset = Vector3(0.0f, 5.0f, 0.0f);
        // The object sits at (100, 5, 0) with an offset of (0, 5, 0). Following puts the task at
        // (100, 0, 0); otherwise it stays at the origin.
        object->warpPosition(Vector3(100.0f, 5.0f, 0.0f));
        object->pushable = c.pushable;
        object->pushed = c.pushed;
        object->deferredMove = c.deferredMove;
        object->stoppedBySweep = c.stoppedBySweep;
        // Called without a world step, so only the flags set by hand decide the outcome.
        task->postCollision();
        expectNear(*task->getPos(), c.follows ? Vector3(100.0f, 0.0f, 0.0f) : Vector3(), 1e-4f);
        task->release();
    }
}

TEST_F(ObjectTaskTest, ADisabledObjectRecordsNoContacts)
{
    ObjectBase* task = makeTask(20.0f);
    collision::Object* other = makeSphere(20.0f);
    // Centres 30 apart with radii of 20 overlap, so contacts would be recorded if collision were
    // on.
    other->warpPosition(Vector3(30.0f, 0.0f, 0.0f));
    ASSERT_TRUE(world->registerDynamicObject(other));

    task->collisionEnabled = 0;
    // The task's switch is copied onto the object during the frame, and the task is not moved.
    frame(*task);
    EXPECT_EQ(task->getCollision()->enabled, 0);
    EXPECT_EQ(task->getCollision()->getContactCount(), 0u);
    EXPECT_EQ(other->getContactCount(), 0u);
    expectNear(*task->getPos(), Vector3(), 1e-4f);

    task->collisionEnabled = 1;
    frame(*task);
    EXPECT_EQ(task->getCollision()->enabled, 1);
    EXPECT_GT(task->getCollision()->getContactCount(), 0u);
    EXPECT_GT(other->getContactCount(), 0u);
    // other is released in TearDown, so it is taken out of the world here first.
    world->unregisterObject(other);
    task->release();
}

TEST_F(ObjectTaskTest, RegistrationFollowsTheBackgroundFlagAndListsAnObjectOnce)
{
    auto* task = new ObjectBase();
    // Fails while the task holds no object.
    EXPECT_FALSE(task->registerCollision());

    collision::Object* sphere = makeSphere(10.0f);
    sphere->background = 1;
    task->setCollision(sphere);
    EXPECT_EQ(world->getBGObjectCount(), 0u);  // holding does not register
    EXPECT_TRUE(task->registerCollision());
    // Registration stamps the task's ID on the object and puts it in the background list because
    // of background = 1.
    EXPECT_EQ(sphere->owner, task->getID());
    EXPECT_EQ(world->getBGObjectCount(), 1u);
    EXPECT_EQ(world->getDynamicObjectCount(), 0u);
    diag::Capture capture;
    // A second registration is refused, and the capture absorbs its report; the object stays
    // listed once.
    EXPECT_FALSE(task->registerCollision());
    EXPECT_EQ(world->getBGObjectCount(), 1u);
    // Releasing the task unregisters the object and clears its owner.
    task->release();
    EXPECT_EQ(world->getBGObjectCount(), 0u);
    EXPECT_EQ(sphere->owner, 0u);
}

TEST_F(ObjectTaskTest, SetCollisionUnregistersOnlyWhatThisTaskRegistered)
{
    ObjectBase* task = makeTask(10.0f);
    collision::Object* first = task->getCollision();
    // Kept to check that handing back the same object does not add a reference.
    const s32 references = first->getRefCount();

    // Handing back the object already held keeps it registered and held once.
    task->setPos(Vector3(40.0f, 0.0f, 0.0f));
    // The same object keeps its registration and reference count, but it is moved to the task's
    // position.
    task->setCollision(first);
    EXPECT_TRUE(isListed(*world, first));
    EXPECT_EQ(first->owner, task->getID());
    EXPECT_EQ(first->getRefCount(), references);
    expectNear(first->getPosition(), Vector3(40.0f, 0.0f, 0.0f), 1e-4f);

    // Another object: the first is unregistered and let go, the second is
    // held at the task's position but not registered.
    collision::Object* second = makeSphere(10.0f);
    // first was registered by this task, so it is unregistered, its owner cleared, and the task's
    // reference dropped. second is only held.
    task->setCollision(second);
    EXPECT_FALSE(isListed(*world, first));
    EXPECT_EQ(first->owner, 0u);
    EXPECT_EQ(first->getRefCount(), 1);  // the test's own
    EXPECT_EQ(task->getCollision(), second);
    EXPECT_FALSE(isListed(*world, second));
    expectNear(second->getPosition(), Vector3(40.0f, 0.0f, 0.0f), 1e-4f);

    // Null: the task holds nothing and its matrix is the identity.
    ASSERT_TRUE(task->registerCollision());
    task->setCollision(nullptr);
    EXPECT_EQ(task->getCollision(), nullptr);
    EXPECT_FALSE(isListed(*world, second));
    EXPECT_EQ(second->getRefCount(), 1);
    math::Matrix matrix;
    task->getCollisionMatrix(matrix);
    // Compared byte for byte with the identity matrix.
    EXPECT_EQ(std::memcmp(&matrix, &math::kMatrixIdentity, sizeof matrix), 0);
    task->release();
}

TEST_F(ObjectTaskTest, OnlyTheRegisteringTaskUnregistersASharedObject)
{
    ObjectBase* first = makeTask(10.0f);
    collision::Object* shared = first->getCollision();
    auto* second = new ObjectBase();

    // The second task takes the object over and lets it go again: it never
    // registered it, so it stays listed.
    second->setCollision(shared);
    second->setCollision(nullptr);
    EXPECT_TRUE(isListed(*world, shared));
    second->setCollision(shared);
    second->release();
    EXPECT_TRUE(isListed(*world, shared));
    EXPECT_EQ(shared->owner, first->getID());

    // Only the registering task unregisters the object when it is released.
    first->release();
    EXPECT_FALSE(isListed(*world, shared));
    EXPECT_EQ(shared->getRefCount(), 1);  // the test's own
}

TEST_F(ObjectTaskTest, TheCollisionMatrixPlacesTheObjectsRotationAtItsPosition)
{
    ObjectBase* task = makeTask(10.0f);
    task->setQuat(turnAboutY(90.0f));
    task->setPos(Vector3(100.0f, 0.0f, 0.0f));
    task->collisionOffset = Vector3(0.0f, 0.0f, 10.0f);
    // One frame places the object at (100, 0, 0) plus the offset turned to (10, 0, 0), giving
    // (110, 0, 0).
    frame(*task);
    math::Matrix matrix;
    task->getCollisionMatrix(matrix);
    // Column of x turned onto -z, translation at the object.
    EXPECT_NEAR(matrix._13, -1.0f, 1e-5f);
    EXPECT_NEAR(matrix._31, 1.0f, 1e-5f);
    expectNear(Vector3(matrix._41, matrix._42, matrix._43), Vector3(110.0f, 0.0f, 0.0f), 1e-3f);
    task->release();
}

TEST_F(ObjectTaskTest, TheFormShowsTheCollisionSwitchesAfterTheModelTasks)
{
    auto* task = new ObjectBase();
    gui::FormInfo form;
    // The form is filled into a local FormInfo. Only its last three rows are checked, since
    // earlier rows come from the base classes.
    task->buildForm(&form);
    ASSERT_GE(form.elements.size(), 3u);
    const auto end = form.elements.end();
    EXPECT_STREQ(end[-3]->label, "コリジョン有効");
    EXPECT_STREQ(end[-2]->label, "コリジョンデバッグ表示");
    EXPECT_STREQ(end[-1]->label, "コリジョンオフセット");
    EXPECT_EQ(static_cast<gui::ElemBool*>(end[-3])->value, &task->collisionEnabled);
    EXPECT_EQ(static_cast<gui::ElemBool*>(end[-2])->value, &task->showCollision);
    task->release();
}

// Adds a render setup around each test: the command pump, the no-wait switch, a current camera,
// and an open command buffer whose primitives the tests read back.
class ObjectTaskDebugDraw : public ObjectTaskTest {
protected:
    void SetUp() override
    {
        ObjectTaskTest::SetUp();
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        render::setNoWait(1);
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
        ASSERT_TRUE(render::begin());
        buffer = render::getCurrentCommandBuffer();
    }
    void TearDown() override
    {
        // The buffer is ended only if it is still open. The rest is undone in the reverse order of
        // SetUp, before the base TearDown.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        camera->release();
        ObjectTaskTest::TearDown();
    }

    task::Camera* camera = nullptr;
    render::CommandBuffer* buffer = nullptr;
};

TEST_F(ObjectTaskDebugDraw, TheShapeIsDrawnAtTheCollisionMatrixWhenSwitchedOn)
{
    ObjectBase* task = makeTask(20.0f);
    task->setPos(Vector3(100.0f, 0.0f, 0.0f));
    task->postUpdate();
    // After this step the object is placed at the task's position, (100, 0, 0).
    system->update();

    task->render();
    // showCollision is off, so render records nothing.
    EXPECT_TRUE(buffer->primitives().empty());

    task->showCollision = 1;
    task->render();
    ASSERT_FALSE(buffer->primitives().empty());
    const render::TagPrimitive* sphere = buffer->primitives()[0];
    EXPECT_EQ(sphere->kind, render::PrimSphere);
    EXPECT_EQ(sphere->colour, Color(0xff40c0c0));
    const auto* payload = static_cast<const render::prim::Sphere*>(sphere->payload);
    expectNear(payload->sphere.center, Vector3(100.0f, 0.0f, 0.0f), 1e-3f);
    task->release();
}

TEST_F(ObjectTaskDebugDraw, AMeshIsDrawnAsItsTrianglesPlacedByTheTask)
{
    auto* triangles = new mathUtil::TriMesh();
    triangles->allocate(4, 6);
    triangles->vertices[0] = Vector3(0.0f, 0.0f, 0.0f);
    triangles->vertices[1] = Vector3(0.0f, 0.0f, 10.0f);
    triangles->vertices[2] = Vector3(10.0f, 0.0f, 10.0f);
    triangles->vertices[3] = Vector3(10.0f, 0.0f, 0.0f);
    const u32 indices[6] = {0, 1, 2, 0, 2, 3};
    // Two triangles, (0, 1, 2) and (0, 2, 3), make a 10 by 10 square in the y = 0 plane.
    std::copy(indices, indices + 6, triangles->indices.get());
    auto* mesh = new collision::Mesh();
    ASSERT_TRUE(mesh->build(triangles));
    triangles->release();
    auto* object = new collision::Object();
    object->setShape(mesh);
    mesh->release();
    auto* task = new ObjectBase();
    task->setCollision(object);
    object->release();
    // Set directly without postUpdate: the mesh lines are placed by worldMatrix, 50 up in y.
    task->worldMatrix = math::matrixTranslation(Vector3(0.0f, 50.0f, 0.0f));

    task->drawCollisionDebug();
    const auto& recorded = buffer->primitives();
    ASSERT_EQ(recorded.size(), 6u);
    // Each triangle gives three lines in index order, a to b, b to c, c to a, so the shared edge
    // from 0 to 2 is drawn twice.
    const Vector3 expected[6][2] = {
        {{0, 50, 0}, {0, 50, 10}},  {{0, 50, 10}, {10, 50, 10}}, {{10, 50, 10}, {0, 50, 0}},
        {{0, 50, 0}, {10, 50, 10}}, {{10, 50, 10}, {10, 50, 0}}, {{10, 50, 0}, {0, 50, 0}},
    };
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recorded[i]->kind, render::PrimLine3D);
        EXPECT_EQ(recorded[i]->colour, Color(0xff00ffff));
        const auto* line = static_cast<const render::prim::Line3D*>(recorded[i]->payload);
        expectNear(line->start, expected[i][0], 1e-4f);
        expectNear(line->end, expected[i][1], 1e-4f);
    }
    task->release();
}

}  // namespace
