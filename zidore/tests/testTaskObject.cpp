// The game object tasks: the per-frame physics of TaskObject against the real
// collision world, and collision models handed to TaskObjectBase.
#include "TaskObject.h"

#include "qeCollisionModel.h"
#include "qeTask.h"
#include "objectTaskFixture.h"
#include "testFloorModel.h"

#include <climits>

namespace {

using qe::math::Vector3;
using qetest::makeFloorModel;

// A sphere-bodied object, as characters build theirs.
class Ball : public TaskObject {
public:
    void createCollision() override {}
    void giveSphere(float radius)
    {
        auto* sphere = new qe::collision::Object();
        sphere->setSphere(radius);
        setCollision(sphere);
        sphere->release();
        registerCollision();
    }
};

void expectVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class TaskObjectTest : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        tasks_ = new qe::system::Task();
        tasks_->init(nullptr);
    }
    void TearDown() override
    {
        tasks_->term();
        delete tasks_;
        ObjectTaskFixture::TearDown();
    }

    qe::collision::World& world() { return *collision_->getWorld(); }

    // One frame of the phases that move objects.
    void stepFrame()
    {
        tasks_->update();
        tasks_->postUpdate();
        collision_->update();
        tasks_->afterCollision();
        tasks_->lateUpdateTasks();
    }

    qe::system::Task* tasks_ = nullptr;
};

// Without a collision object the physics of one update and one
// post-collision phase, from the defaults.
TEST_F(TaskObjectTest, PhysicsOfOneFrameWithoutCollision)
{
    struct Case {
        const char* name;
        float timeScale;
        Vector3 floorVelocity;
        Vector3 velocity;          // after the frame
        Vector3 position;          // after the frame
        Vector3 floorAfter;        // floorVelocity after the frame
    };
    const Case cases[] = {
        // Gravity first, then friction: (0, -2, 0) x 0.95.
        {"free fall", 1.0f, {}, {0.0f, -1.9f, 0.0f}, {0.0f, -1.9f, 0.0f}, {}},
        // Two frames in one step: 2 x gravity, 0.95 squared, moved twice as far.
        {"frames = 2", 2.0f, {}, {0.0f, -3.61f, 0.0f}, {0.0f, -7.22f, 0.0f}, {}},
        // At 0.2 the floor displacement is not applied, yet it decays.
        {"short floor move", 1.0f, {0.0f, 0.2f, 0.0f}, {0.0f, -1.9f, 0.0f}, {0.0f, -1.9f, 0.0f},
         {0.0f, 0.197f, 0.0f}},
        // Above 0.2: y in the update, x and z after the collision step (decayed by then).
        {"floor move", 1.0f, {0.3f, 0.3f, 0.1f}, {0.0f, -1.9f, 0.0f}, {0.2955f, -1.6f, 0.0985f},
         {0.2955f, 0.2955f, 0.0985f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* ball = new Ball();
        ball->timeScale = c.timeScale;
        ball->floorVelocity = c.floorVelocity;
        ball->update();
        ball->postCollision();
        expectVector(ball->velocity, c.velocity);
        expectVector(*ball->getPos(), c.position);
        expectVector(ball->floorVelocity, c.floorAfter);
        EXPECT_EQ(ball->landed, 0u);
        ball->release();
    }
}

// The velocity loses its part against the push only when the push is longer
// than 1.5 units per frame.
TEST_F(TaskObjectTest, PushOutCorrectsTheVelocityOnlyAboveTheAllowance)
{
    struct Case {
        float timeScale;
        float push;
        float velocityY;  // after the post-collision phase
    };
    const Case cases[] = {{1.0f, 1.5f, -5.0f}, {1.0f, 1.6f, 0.0f}, {2.0f, 2.9f, -5.0f}, {2.0f, 3.1f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.timeScale << ", push " << c.push);
        auto* ball = new Ball();
        ball->giveSphere(10.0f);
        ball->timeScale = c.timeScale;
        ball->velocity = Vector3(3.0f, -5.0f, 0.0f);
        ball->getCollision()->pushTotal = Vector3(0.0f, c.push, 0.0f);
        ball->postCollision();
        expectVector(ball->velocity, Vector3(3.0f, c.velocityY, 0.0f));
        ball->release();
    }
}

// A ball resting on a background floor mesh: it lands, loses 5 % and then
// 15 % of its speed each frame, and a moving floor carries it.
TEST_F(TaskObjectTest, FloorLandsAndCarriesTheObject)
{
    qe::resource::ModelCollision* model = makeFloorModel(1000.0f);
    auto* floor = new TaskObjectBase();
    ASSERT_TRUE(floor->setResource(model));
    tasks_->push(floor, 4);

    auto* ball = new Ball();
    ball->giveSphere(10.0f);
    ball->gravityEnabled = 0;
    ball->setPos(Vector3(0.0f, 9.0f, 0.0f));
    ball->getCollision()->warpPosition(*ball->getPos());
    ball->velocity = Vector3(10.0f, 0.0f, 0.0f);
    tasks_->push(ball, 2);

    stepFrame();
    EXPECT_EQ(ball->landed, 1u);
    EXPECT_NEAR(ball->velocity.x, 10.0f * 0.95f * 0.85f, 1e-4f);
    EXPECT_NEAR(ball->getPos()->y, 10.0f, 0.5f);

    // The floor slides 5 units along z per frame; gravity keeps the ball on
    // it, and the ball moves with it in the same frame.
    ball->gravityEnabled = 1;
    ball->velocity = Vector3();
    const float x = ball->getPos()->x;
    for (int frame = 1; frame <= 3; ++frame) {
        floor->setPos(Vector3(0.0f, 0.0f, 5.0f * static_cast<float>(frame)));
        stepFrame();
        EXPECT_EQ(ball->landed, 1u);
        EXPECT_NEAR(ball->floorVelocity.z, 5.0f, 0.1f);
        EXPECT_NEAR(ball->getPos()->z, 5.0f * static_cast<float>(frame), 0.5f);
    }
    EXPECT_NEAR(ball->getPos()->x, x, 0.5f);

    model->release();
}

// A collision model handed over as a resource becomes background collision
// that nothing pushes; a null model takes it out of the world.
TEST_F(TaskObjectTest, CollisionModelIsBackgroundWithTheLowestPriority)
{
    qe::resource::ModelCollision* model = makeFloorModel(100.0f);
    auto* task = new TaskObjectBase();
    ASSERT_TRUE(task->setResource(model));
    ASSERT_NE(task->getCollision(), nullptr);
    EXPECT_EQ(task->getCollision()->background, 1);
    EXPECT_EQ(task->getCollision()->pushPriority, INT_MIN);
    EXPECT_EQ(task->getCollision()->getShape(), model->getMesh());
    EXPECT_EQ(world().getBGObjectCount(), 1u);
    EXPECT_EQ(task->getCollisionModel(), model);

    // As a moving mesh through the script's switch.
    EXPECT_TRUE(task->setCollisionModel(model, false));
    EXPECT_EQ(world().getBGObjectCount(), 0u);
    EXPECT_EQ(world().getDynamicObjectCount(), 1u);

    EXPECT_FALSE(task->setCollisionModel(nullptr, true));
    EXPECT_EQ(world().getBGObjectCount() + world().getDynamicObjectCount(), 0u);
    EXPECT_EQ(task->getCollisionModel(), nullptr);

    EXPECT_TRUE(task->setCollisionModel(model, true));
    const int held = model->getRefCount();
    task->release();
    EXPECT_EQ(model->getRefCount(), held - 1);
    EXPECT_EQ(world().getBGObjectCount(), 0u);
    model->release();
}

}  // namespace
