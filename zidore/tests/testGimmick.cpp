// Stage gimmicks in the collision world with a live player: switching by
// distance, their collision shapes and priority, the arm's growing box and
// its knock-back, breaking into the stage record, their script classes, and
// the stage scripts' lift and whirlwind functions.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskBackground.h"
#include "TaskGimmick.h"
#include "TaskPlayer.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "missionFuncsGimmick.h"
#include "missionFuncsNative.h"
#include "objectTaskFixture.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"
#include "testFloorModel.h"
#include "zidore.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

#include <cmath>
#include <limits>

namespace {

using qe::f32;
using qe::s32;
using qe::math::Vector3;

// Quiet NaN, passed to the functions under test as a size, time or speed that is no number.
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// A player that keeps the whirlwind's float timer where a test can read it.
class Player : public TaskPlayer {
public:
    // Reports the player group, so attacks aimed at GroupPlayer, such as the arm's box, can strike
    // this player.
    s32 getCharaGroup() const override { return GroupPlayer; }
    // Keeps only the last value passed. The whirlwind test expects 0.33333334 here after each push
    // and 0 when nothing acted.
    void setFloatingTimer(f32 seconds) override { floatTimer = seconds; }
    f32 floatTimer = 0.0f;
};

// A capsule read back from Bullet, in world units. Straight is the length of the cylinder part,
// not counting the two caps.
struct Capsule {
    f32 radius;
    f32 straight;
};

// Returns {-1, -1} when the object has no shape or no Bullet shape. Otherwise it assumes the
// Bullet shape is a btCapsuleShape. It scales the radius and twice the half height by kWorldScale,
// so a lantern's capsule reads as radius 20 and straight 260.
Capsule capsuleOf(const qe::collision::Object& object)
{
    if (!object.getShape() || !object.getShape()->getBulletShape()) return {-1.0f, -1.0f};  // no shape made
    const auto* shape = static_cast<const btCapsuleShape*>(object.getShape()->getBulletShape());
    return {shape->getRadius() * qe::collision::kWorldScale, 2.0f * shape->getHalfHeight() * qe::collision::kWorldScale};
}

// Assumes a box shape is present. Returns the X half extent, margin included, in world units. The
// arm test reads the growing attack box through this.
f32 boxHalfWidth(const qe::collision::Object& object)
{
    const auto* shape = static_cast<const btBoxShape*>(object.getShape()->getBulletShape());
    return shape->getHalfExtentsWithMargin().x() * qe::collision::kWorldScale;
}

// True only when the task has a collision object whose owner is this task's ID. The tests use this
// as the sign that a gimmick's collision is in the world.
bool isInWorld(const qe::task::ObjectBase& task)
{
    return task.collision && task.collision->owner == task.getID();
}

// The tasks that the script globals "gimmick" and "arm" hand out. TearDown sets them back to null
// before clearAll, so no later script reaches a cleared task.
TaskGimmick* g_gimmick = nullptr;
TaskRoboArm* g_arm = nullptr;
// Wraps the raw pointer in a TaskRef, the form RegisterGlobal exposes to scripts.
TaskRef<TaskGimmick> handOutGimmick() { return {g_gimmick}; }
TaskRef<TaskRoboArm> handOutArm() { return {g_arm}; }

class Gimmicks : public ObjectTaskFixture {
protected:
    // Order matters. The base fixture comes first, then the record double is reset and the game
    // unpaused. The task system is initialised before mission functions are registered in the
    // Squirrel VM. The capture is cleared last, so failedChecks counts only this test's failures.
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        recorddouble::reset();
        setGamePause(false);
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();
    }
    // Undoes SetUp in reverse: the script globals first, then all tasks, then the base fixture.
    void TearDown() override
    {
        g_gimmick = nullptr;
        g_arm = nullptr;
        tasks_.clearAll();
        ObjectTaskFixture::TearDown();
    }

    // Gravity is off so the player stays at the height given. Collision is made before the push.
    // Registering with characters_ gives gimmicks the player they measure distance from; with none
    // set, nothing is measured.
    Player* spawnPlayer(const Vector3& at)
    {
        auto* player = new Player();
        player->gravityEnabled = 0;
        player->setPos(at);
        player->createCollision();
        tasks_.push(player, 2);
        characters_.setPlayer(player);
        return player;
    }

    // Like spawnPlayer but without registering a player. The default puts the gimmick at the
    // origin, and it goes into the same task slot, 2, as the player.
    template <class T>
    T* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        auto* gimmick = new T();
        gimmick->gravityEnabled = 0;
        gimmick->setPos(at);
        gimmick->createCollision();
        tasks_.push(gimmick, 2);
        return gimmick;
    }

    void frame() { runFrame(tasks_); }
    // Runs count frames one after another; zero or a negative count runs none.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

    // System objects constructed with the fixture. records_ holds the stage record that the
    // breaking test reads, and capture_ collects failed checks.
    qe::diag::Capture capture_;
    qe::system::GameZo game_;
    qe::system::Task tasks_;
    SysCharacter characters_;
    SysRecord records_;
    SysUI ui_;
};

// ---------------------------------------------------------------- switching by distance

TEST_F(Gimmicks, AGimmickSwitchesOffBeyondItsRangeAndBackOnWithItsCollision)
{
    auto* gimmick = spawn<TaskGimmick>();
    Player* player = spawnPlayer(Vector3(0.0f, 0.0f, 4000.0f));
    struct Step {
        f32 z;
        bool on;
    };
    // The range edge lies between 4000 and 4000.5: exactly 4000 counts as in range. Each step
    // checks that activation, the update flag, the render flag and the world collision all switch
    // together, both off and back on.
    const Step steps[] = {{4000.0f, true}, {4000.5f, false}, {5000.0f, false}, {3999.0f, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.z);
        player->setPosForce(Vector3(0.0f, 0.0f, step.z));
        frame();
        EXPECT_EQ(gimmick->isActivated(), step.on);
        EXPECT_EQ((gimmick->flags & qe::task::TaskBase::FlagUpdate) != 0, step.on);
        EXPECT_EQ((gimmick->flags & qe::task::TaskBase::FlagRender) != 0, step.on);
        EXPECT_EQ(isInWorld(*gimmick), step.on);
    }
    // Off, it stays where it is: its update does not run.
    player->setPosForce(Vector3(0.0f, 0.0f, 4500.0f));
    // At 4500 this frame switches the gimmick off. The velocity set afterwards would move it, but
    // its update does not run, so x stays 0 over three frames.
    frame();
    gimmick->velocity = Vector3(5.0f, 0.0f, 0.0f);
    frames(3);
    EXPECT_EQ(gimmick->getPos()->x, 0.0f);
}

TEST_F(Gimmicks, TurningTheRangeOffFreezesTheStateUntilItIsTurnedOnInRange)
{
    auto* gimmick = spawn<TaskGimmick>();
    Player* player = spawnPlayer(Vector3(0.0f, 0.0f, 5000.0f));
    frame();
    ASSERT_FALSE(gimmick->isActivated());
    // With range checking off, moving the player to 100 does not wake the gimmick. It stays off
    // and out of the world until the check is turned back on with the player in range.
    gimmick->setEnableActivateRange(false);
    player->setPosForce(Vector3(0.0f, 0.0f, 100.0f));
    frames(2);
    EXPECT_FALSE(gimmick->isActivated());
    EXPECT_FALSE(isInWorld(*gimmick));
    gimmick->setEnableActivateRange(true);
    frame();
    EXPECT_TRUE(gimmick->isActivated());
    EXPECT_TRUE(isInWorld(*gimmick));

    // Without a player nothing is measured.
    characters_.setPlayer(nullptr);
    // The gimmick is switched off by hand. With no player registered, the next frame does not
    // switch it back on.
    gimmick->setActivated(false);
    frame();
    EXPECT_FALSE(gimmick->isActivated());
}

// ---------------------------------------------------------------- collision shapes

TEST_F(Gimmicks, CollisionShapesOfTheGimmickClassesSitAboveTheOriginAtPriorityMinusTwo)
{
    auto* gimmick = spawn<TaskGimmick>();
    auto* lantern = spawn<TaskTourou>();
    auto* arm = spawn<TaskRoboArm>();
    ASSERT_NE(gimmick->collision, nullptr);
    EXPECT_EQ(gimmick->collision->pushPriority, -2);
    // A plain gimmick's collision sits 70 above its origin. The lantern's capsule totals 20 + 260
    // + 20 = 300 in height, and its offset of 150 is half of that.
    EXPECT_EQ(gimmick->collisionOffset, Vector3(0.0f, 70.0f, 0.0f));
    ASSERT_NE(lantern->collision, nullptr);
    EXPECT_NEAR(capsuleOf(*lantern->collision).radius, 20.0f, 1e-3f);
    EXPECT_NEAR(capsuleOf(*lantern->collision).straight, 260.0f, 1e-3f);
    EXPECT_EQ(lantern->collisionOffset, Vector3(0.0f, 150.0f, 0.0f));
    EXPECT_EQ(lantern->collision->pushPriority, -2);
    EXPECT_TRUE(isInWorld(*lantern));
    // The arm starts with no collision object at all. It is invincible and does not fall. Both
    // classes report group 32.
    EXPECT_EQ(arm->collision, nullptr);
    EXPECT_TRUE(arm->isInvincible());
    EXPECT_EQ(arm->gravityEnabled, 0);
    EXPECT_EQ(gimmick->getCharaGroup(), 32);
    EXPECT_EQ(arm->getCharaGroup(), 32);

    struct Case {
        f32 height, radius;
        f32 wantRadius, wantStraight, wantOffset;
    };
    // The height spans the whole capsule; one under twice the radius keeps
    // a straight part of (almost) nothing instead of a negative one.
    const Case cases[] = {{200.0f, 30.0f, 30.0f, 140.0f, 100.0f},
                          {100.0f, 20.0f, 20.0f, 60.0f, 50.0f},
                          {40.0f, 30.0f, 30.0f, 0.01f, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The arm has no collision on its first pass, so makeCylinderCollision must create one for
        // it. The "before" check applies only once an object exists, and then it must be reshaped
        // in place.
        for (TaskGimmick* g : {static_cast<TaskGimmick*>(gimmick), static_cast<TaskGimmick*>(arm)}) {
            qe::collision::Object* before = g->collision;
            g->makeCylinderCollision(c.height, c.radius);
            ASSERT_NE(g->collision, nullptr);
            if (before) EXPECT_EQ(g->collision, before) << "reshaped, not replaced";
            EXPECT_NEAR(capsuleOf(*g->collision).radius, c.wantRadius, 1e-3f);
            EXPECT_NEAR(capsuleOf(*g->collision).straight, c.wantStraight, 1e-3f);
            EXPECT_EQ(g->collisionOffset, Vector3(0.0f, c.wantOffset, 0.0f));
            EXPECT_EQ(g->collision->pushPriority, -2);
            EXPECT_TRUE(isInWorld(*g));
        }
    }
    // None of the valid sizes above may trip a check.
    EXPECT_TRUE(capture_.failedChecks().empty());

    // Sizes that make no shape are refused once each and leave the capsule.
    const f32 badSizes[][2] = {{100.0f, -20.0f}, {100.0f, 0.0f}, {kNaN, 20.0f}, {100.0f, kNaN}};
    // A negative radius, a zero radius, a NaN height and a NaN radius each raise exactly one
    // failed check. The capsule and offset stay from the last valid case: radius 30, offset 20.
    for (const auto& bad : badSizes) gimmick->makeCylinderCollision(bad[0], bad[1]);
    EXPECT_EQ(capture_.failedChecks().size(), 4u);
    EXPECT_NEAR(capsuleOf(*gimmick->collision).radius, 30.0f, 1e-3f);
    EXPECT_EQ(gimmick->collisionOffset, Vector3(0.0f, 20.0f, 0.0f));
}

TEST_F(Gimmicks, APlayerWalkingIntoALanternIsPushedBackAndTheLanternStays)
{
    auto* lantern = spawn<TaskTourou>(Vector3(0.0f, 0.0f, 0.0f));
    Player* player = spawnPlayer(Vector3(-200.0f, 0.0f, 0.0f));
    // Unblocked, 60 pushes of 10 would carry the player from -200 to +400. The lantern stays at
    // the origin and the player ends just short of it.
    for (int i = 0; i < 60; ++i) {
        player->velocity = Vector3(10.0f, 0.0f, 0.0f);
        frame();
    }
    EXPECT_EQ(*lantern->getPos(), Vector3(0.0f, 0.0f, 0.0f));
    // Capsules of radii 40 and 20 touch at 60 apart.
    EXPECT_LT(player->getPos()->x, -55.0f);
    EXPECT_GT(player->getPos()->x, -70.0f);
}

// ---------------------------------------------------------------- the arm

TEST_F(Gimmicks, TheArmsBoxGrowsThirtyAFrameToItsLimitAndKnocksAlongTheArmsFacing)
{
    auto* arm = spawn<TaskRoboArm>(Vector3(0.0f, 0.0f, 0.0f));
    // The rotation is given in degrees. After it the arm's local +Z points along world +X, which
    // is why an offset of (0, 0, 100) lands at x 100.
    arm->rotateY(90.0f, true);  // facing +X
    arm->traceAttitude = 0;
    frame();
    // Damage 7.9 is stored as 7. The box targets the player group and knocks down. The two numbers
    // 12 and 5 come back below as the knock-back's forward and upward parts.
    TaskShockWave* box = arm->makeAttack(Vector3(0.0f, 0.0f, 100.0f), 90.0f, 60.0f, 0.0f, 2.0f, 12.0f, 5.0f, 7.9f);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hitRecord.damage, 7);
    EXPECT_EQ(box->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
    EXPECT_TRUE(box->hitRecord.down);
    EXPECT_NEAR(box->getPos()->x, 100.0f, 1e-3f) << "the offset in the arm's space";
    EXPECT_NEAR(box->getPos()->z, 0.0f, 1e-3f);
    // The half width starts at 1 and grows 30 a frame: 1, 31, 61. It is then held at 90, the first
    // number after the offset, rather than reaching 91.
    const f32 radii[] = {1.0f, 31.0f, 61.0f, 90.0f, 90.0f};
    for (const f32 radius : radii) {
        frame();
        SCOPED_TRACE(radius);
        ASSERT_NE(box->collision, nullptr);
        EXPECT_NEAR(boxHalfWidth(*box->collision), radius, 1e-3f);
    }

    // Wherever the struck player stands, it is knocked along the arm's facing.
    const Vector3 places[] = {{160.0f, 0.0f, 40.0f}, {60.0f, 0.0f, -40.0f}, {100.0f, 0.0f, 0.0f}};
    for (const Vector3& place : places) {
        SCOPED_TRACE(place.z);
        Player* player = spawnPlayer(place);
        frame();
        auto* wave = arm->makeAttack(Vector3(0.0f, 0.0f, 100.0f), 90.0f, 90.0f, 0.0f, 2.0f, 12.0f, 5.0f, 3.0f);
        frames(4);
        ASSERT_EQ(wave->hitCount, 1);
        EXPECT_NEAR(wave->hitRecord.hitBack.x, 12.0f, 1e-3f);
        EXPECT_NEAR(wave->hitRecord.hitBack.y, 5.0f, 1e-3f);
        EXPECT_NEAR(wave->hitRecord.hitBack.z, 0.0f, 1e-3f);
        // The player and the wave are removed before the next place is tried. That way each wave
        // can hit only the player spawned for it.
        player->kill();
        wave->kill();
        frames(2);
    }

    // Numbers of no value from a script make an attack that ends at once.
    const std::size_t attacks = tasks_.countTasks(TaskAttackBase::kTaskList);
    TaskShockWave* wild = arm->makeAttack(Vector3(kNaN, 0.0f, 0.0f), kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
    ASSERT_NE(wild, nullptr);
    // The NaN offset must not reach the attack's position.
    EXPECT_TRUE(std::isfinite(wild->getPos()->x));
    frames(3);
    EXPECT_EQ(tasks_.countTasks(TaskAttackBase::kTaskList), attacks);

    // The arm's attacks end with the arm.
    auto* last = arm->makeAttack(Vector3(0.0f, 0.0f, 0.0f), 90.0f, 90.0f, 0.0f, 10.0f, 1.0f, 1.0f, 1.0f);
    frame();
    // After the arm is removed, every attack it made, including the one just above, is gone within
    // three frames.
    arm->kill();
    frames(3);
    EXPECT_EQ(tasks_.countTasks(TaskAttackBase::kTaskList), 0u);
    (void)last;
}

// ---------------------------------------------------------------- breaking

TEST_F(Gimmicks, BrokenGimmicksCountIntoTheStageRecordOnceAndTheArmNeverBreaks)
{
    spawnPlayer(Vector3(0.0f, 0.0f, 500.0f));
    auto* pot = spawn<TaskGimmick>();
    auto* lantern = spawn<TaskTourou>(Vector3(300.0f, 0.0f, 0.0f));
    auto* arm = spawn<TaskRoboArm>(Vector3(-300.0f, 0.0f, 0.0f));
    frame();
    auto* blast = new TaskAttackBase();
    // The sphere has radius 400 at the blast's position, which reaches the pot at 0, the lantern
    // at 300 and the arm at -300.
    blast->setCollisionSphere(400.0f);
    blast->hitRecord.groupTarget = TaskCharacter::GroupGimmick;
    blast->hitRecord.needOwner = false;
    blast->hitRecord.damage = 200;
    blast->hitRecord.hitLimit = true;
    blast->hitRecord.eraseByChara = false;
    pushAttack(blast);
    frames(3);
    // Worked: 200 damage exceeds a gimmick's 150 life. The pot and the lantern break and each adds
    // its full 200, so damageEnemy is 400, not 300. The invincible arm adds neither a break nor
    // damage. Three frames of hits still count each gimmick once, and breaks are not counted as
    // kills.
    EXPECT_EQ(records_.current.breakCount, 2);
    EXPECT_EQ(records_.current.killCount, 0);
    EXPECT_EQ(records_.current.damageEnemy, 400);
    EXPECT_TRUE(arm->isCharaAlive());
}

// ---------------------------------------------------------------- script classes

TEST_F(Gimmicks, ScriptClassesCarryTheGimmickMethodsAndRefuseWrongArguments)
{
    SquirrelObject root = SquirrelVM::GetRootTable();
    RegisterGlobal(root, &handOutGimmick, "gimmick");
    RegisterGlobal(root, &handOutArm, "arm");
    g_gimmick = spawn<TaskGimmick>();
    g_arm = spawn<TaskRoboArm>();
    frame();

    // makeCylinderCollision(100, 20) gives an offset of 100/2 = 50. The life of 150 is read
    // through methods the script class shares with characters.
    EXPECT_EQ("", runScriptSource("gimmick().setEnableActivateRange(false);\n"
                                  "gimmick().makeCylinderCollision(100.0, 20.0);\n"
                                  "if (!(gimmick() instanceof TaskGimmick)) throw \"class\";\n"
                                  "if (gimmick().getLife() != 150) throw \"character list\";"));
    EXPECT_EQ(g_gimmick->activateByDistance, 0);
    EXPECT_EQ(g_gimmick->collisionOffset, Vector3(0.0f, 50.0f, 0.0f));
    // Arguments are strictly typed. An integer is refused where a bool or a float is expected, and
    // the script gets this error text back.
    EXPECT_EQ("Incorrect function argument", runScriptSource("gimmick().setEnableActivateRange(1);"));
    EXPECT_EQ("Incorrect function argument", runScriptSource("gimmick().makeCylinderCollision(100, 20);"));
    // The gimmick's closure takes an arm; makeAttack is the arm's alone.
    EXPECT_EQ("", runScriptSource("TaskGimmick.setEnableActivateRange.call(arm(), false);"));
    EXPECT_EQ(g_arm->activateByDistance, 0);
    EXPECT_NE("", runScriptSource("gimmick().makeAttack(Vec3(0, 0, 0), 9.0, 9.0, 0.0, 1.0, 1.0, 1.0, 1.0);"));
    EXPECT_EQ("", runScriptSource("arm().makeAttack(Vec3(0, 0, 0), 9.0, 9.0, 0.0, 1.0, 1.0, 1.0, 1.0);"));
    // Only the arm's call made an attack; the failed call on the gimmick added none.
    EXPECT_EQ(tasks_.countTasks(TaskAttackBase::kTaskList), 1u);
    // Instances built in script behave like the C++ ones. The arm stays alive even with a life of
    // -5.
    EXPECT_EQ("", runScriptSource("local a = TaskRoboArm(); if (!a.isInvincible() || !a.isAlive()) throw \"arm\";\n"
                                  "a.setLife(-5); if (!a.isAlive()) throw \"dies\";\n"
                                  "local g = TaskGimmick(); g.setEnableActivateRange(false);"));
}

// ---------------------------------------------------------------- lifts and the whirlwind

class Lift : public TaskBackground {};

// Corners may be given in either order, and a point lying exactly on a face counts as outside.
// Worked: x 10 equals b.x, y 0 equals a.y with the corners swapped, and z 11 lies past b.z.
TEST_F(Gimmicks, LiftFunctionsPlaceTheirLiftsWhereTheyShouldBe)
{
    using namespace globalFunc;
    // On a face of the box is outside.
    const Vector3 a(0.0f, 0.0f, 0.0f), b(10.0f, -10.0f, 10.0f);
    EXPECT_TRUE(_isInAABB(Vector3(5.0f, -5.0f, 5.0f), a, b));
    EXPECT_FALSE(_isInAABB(Vector3(10.0f, -5.0f, 5.0f), a, b));
    EXPECT_FALSE(_isInAABB(Vector3(5.0f, 0.0f, 5.0f), b, a));
    EXPECT_FALSE(_isInAABB(Vector3(5.0f, -5.0f, 11.0f), a, b));

    auto* lift = new Lift();
    tasks_.push(lift, 1);
    // The lift function calls read and move the lift through this argument. A default TaskArg
    // holds no task and is used below for the empty case.
    const TaskArg<TaskBackground> arg(lift);
    qe::system::GameZo* game = &game_;

    struct Rolling {
        qe::u64 frame;
        bool forward;
        Vector3 want;
    };
    // Cycle 4, radius 100 around (0, 500, 0): t = frames / 30.
    const Rolling rolling[] = {{0, true, {100.0f, 500.0f, 0.0f}},
                               {30, true, {0.0f, 600.0f, 0.0f}},
                               {30, false, {0.0f, 400.0f, 0.0f}},
                               {60, true, {-100.0f, 500.0f, 0.0f}}};
    for (const Rolling& r : rolling) {
        SCOPED_TRACE(r.frame);
        // The lift functions read their time from the game's update count, set directly here
        // instead of running frames.
        game->updateCount = r.frame;
        // Worked: with a cycle of 4 seconds, frame 30 is t = 1, a quarter turn. That moves the
        // lift from (100, 500) to the top at (0, 600), or to the bottom at (0, 400) when running
        // backward. Frame 60 is half a turn, which gives (-100, 500).
        _updateRollingLift(arg, Vector3(0.0f, 500.0f, 0.0f), 100.0f, 4, 0.0f, r.forward);
        EXPECT_NEAR(lift->getPos()->x, r.want.x, 1e-3f);
        EXPECT_NEAR(lift->getPos()->y, r.want.y, 1e-3f);
    }
    // A cycle of 0 or a time that is no number leaves the lift where it is.
    _updateRollingLift(arg, Vector3(0.0f, 0.0f, 0.0f), 100.0f, 0, 0.0f, true);
    _updateRollingLift(arg, Vector3(0.0f, 0.0f, 0.0f), 100.0f, 4, kNaN, true);
    _updateFloatingLift(arg, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 100.0f, 0.0f), 4, 0, kNaN);
    // The lift stays at (-100, 500), where the last rolling step left it.
    EXPECT_NEAR(lift->getPos()->x, -100.0f, 1e-3f);
    EXPECT_NEAR(lift->getPos()->y, 500.0f, 1e-3f);

    // Floating: base + travel x the round ratio (quarter cycle: half way).
    game->updateCount = 30;
    _updateFloatingLift(arg, Vector3(0.0f, 100.0f, 0.0f), Vector3(0.0f, 200.0f, 0.0f), 4, 0, 0.0f);
    // The expected height comes from CalcRatioRaound itself, so this checks how the ratio is
    // applied to base and travel, not the ratio's value.
    EXPECT_NEAR(lift->getPos()->y, 100.0f + 200.0f * CalcRatioRaound(4, 0, 0.0f), 1e-3f);
    EXPECT_NEAR(lift->getPos()->x, 0.0f, 1e-3f);

    // Down lift without anyone on it: rises back, then snaps to its base.
    lift->setPos(Vector3(0.0f, 50.0f, 0.0f));
    // The speed returned is also the step the lift took this call: 50 becomes 50 - 0.24.
    f32 speed = _updateDownLift(arg, Vector3(0.0f, 0.0f, 0.0f), 100.0f, 0.0f, -2.0f, -4.0f);
    EXPECT_NEAR(speed, -0.24f, 1e-5f);
    EXPECT_NEAR(lift->getPos()->y, 50.0f - 0.24f, 1e-4f);
    lift->setPos(Vector3(0.0f, -3.0f, 0.0f));
    // At -3 the lift is within one step of its base, so it is put exactly on the base and the
    // speed returns 0.
    EXPECT_EQ(_updateDownLift(arg, Vector3(0.0f, 0.0f, 0.0f), 100.0f, -4.0f, -2.0f, -4.0f), 0.0f);
    EXPECT_EQ(lift->getPos()->y, 0.0f);
    // A range of 0 has no depth: the lift stays and the speed stops.
    lift->setPos(Vector3(0.0f, 20.0f, 0.0f));
    EXPECT_EQ(_updateDownLift(arg, Vector3(0.0f, 0.0f, 0.0f), 0.0f, -4.0f, -2.0f, -4.0f), 0.0f);
    EXPECT_EQ(lift->getPos()->y, 20.0f);
    // With no task, the speed passed in, 3, comes back unchanged.
    EXPECT_EQ(_updateDownLift(TaskArg<TaskBackground>(), Vector3(), 100.0f, 3.0f, -2.0f, -4.0f), 3.0f);
}

TEST_F(Gimmicks, ADownLiftSinksUnderThePlayerAndStopsAtItsRange)
{
    using namespace globalFunc;
    auto* lift = new Lift();
    qe::resource::ModelCollision* floor = qetest::makeFloorModel(300.0f);
    // The lift takes its collision from a 300-wide floor model. The floor is released after it is
    // set, and the lift goes on using it.
    ASSERT_TRUE(lift->setCollisionModel(floor, true));
    floor->release();
    tasks_.push(lift, 1);
    Player* player = spawnPlayer(Vector3(0.0f, 2.0f, 0.0f));
    player->gravityEnabled = 1;
    frames(5);
    // Five frames with gravity on settle the player onto the lift, so from here on the down lift
    // has a rider.
    ASSERT_EQ(getStandingObject(*player), lift);
    const TaskArg<TaskBackground> arg(lift);
    const Vector3 base(0.0f, 0.0f, 0.0f);
    f32 speed = 0.0f;
    for (int i = 0; i < 200; ++i) {
        // Each call's returned speed is fed into the next, so the lift speeds up while the player
        // rides it. Between calls a frame runs, so the rider follows.
        speed = _updateDownLift(arg, base, -100.0f, speed, -2.0f, 4.0f);
        frame();
    }
    // q = (y - base) / range reached 1 at 100 below: there it stops.
    EXPECT_EQ(speed, 0.0f);
    EXPECT_LE(lift->getPos()->y, -100.0f);
    // The last step may carry the lift past -100, but by less than 4.
    EXPECT_GT(lift->getPos()->y, -104.0f);
    const f32 stopped = lift->getPos()->y;
    // Once the lift is stopped, further calls keep it still and keep returning 0.
    EXPECT_EQ(_updateDownLift(arg, base, -100.0f, 0.0f, -2.0f, 4.0f), 0.0f);
    EXPECT_EQ(lift->getPos()->y, stopped);
}

TEST_F(Gimmicks, TheWhirlwindLiftsThePlayerInsideItsColumnOnly)
{
    using namespace globalFunc;
    auto* senpu = new TaskObjectBase();
    senpu->setPos(Vector3(1000.0f, 0.0f, 0.0f));
    tasks_.push(senpu, 1);
    const TaskArg<TaskObjectBase> arg(senpu);
    // With no player registered, the whirlwind neither acts nor gives a ratio.
    EXPECT_FALSE(_affectSenpu(arg, 100.0f, 1000.0f, 10.0f, 2.0f)) << "no player";
    EXPECT_EQ(senpuRatio(*senpu, 100.0f, 1000.0f), 0.0f);

    Player* player = spawnPlayer(Vector3(1000.0f, 430.0f, 0.0f));
    struct Case {
        Vector3 at;
        f32 ratio;
    };
    // The middle of the player is 70 above its feet.
    const Case cases[] = {{{1000.0f, 430.0f, 0.0f}, 0.5f},
                          {{1050.0f, 830.0f, 0.0f}, 0.9f},
                          {{1000.0f, -70.0f, 0.0f}, 0.0f},
                          {{1100.0f, 430.0f, 0.0f}, 0.0f},
                          {{1000.0f, 930.0f, 0.0f}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x + c.at.y);
        player->setPos(c.at);
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        player->floatTimer = 0.0f;
        EXPECT_NEAR(senpuRatio(*senpu, 100.0f, 1000.0f), c.ratio, 1e-5f);
        const bool acted = _affectSenpu(arg, 100.0f, 1000.0f, 10.0f, 2.0f);
        EXPECT_EQ(acted, c.ratio > 0.0f);
        // The lift speed runs from 2 at the ratio 0 to 10 at the ratio 1: 2 + (10 - 2) * ratio. A
        // ratio of 0.5 gives 6. Each push also sets a float timer of one third.
        EXPECT_NEAR(player->velocity.y, acted ? 2.0f + 8.0f * c.ratio : 0.0f, 1e-5f);
        EXPECT_NEAR(player->floatTimer, acted ? 0.33333334f : 0.0f, 1e-7f);
    }

    // A whirlwind laid on its side blows along its own up.
    qe::math::QUATERNION side;
    const Vector3 axisZ(0.0f, 0.0f, 1.0f);
    // The angle is in radians: -90 degrees about Z turns the whirlwind's up to +X.
    d3dx::D3DXQuaternionRotationAxis(&side, &axisZ, -1.5707964f);  // up becomes +X
    senpu->setQuat(side);
    senpu->setPos(Vector3(0.0f, 0.0f, 0.0f));
    // The player's middle is at (500, 0, 0), 500 along the turned axis, so the ratio is 0.5. The
    // push of 6 goes along x, not y.
    player->setPos(Vector3(500.0f, -70.0f, 0.0f));
    player->velocity = Vector3(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(_affectSenpu(arg, 100.0f, 1000.0f, 10.0f, 2.0f));
    EXPECT_NEAR(player->velocity.x, 6.0f, 1e-4f);
    EXPECT_NEAR(player->velocity.y, 0.0f, 1e-4f);
    // Speeds that are no number do not reach the player.
    EXPECT_FALSE(_affectSenpu(arg, 100.0f, 1000.0f, kNaN, 2.0f));
    EXPECT_NEAR(player->velocity.x, 6.0f, 1e-4f);
    // Called with no task; the test only requires that it returns.
    _drawSenpuVolume(TaskArg<TaskObjectBase>(), 100.0f, 1000.0f);
}

TEST_F(Gimmicks, HostileScriptCallsOfTheGimmickGlobalsAreRefusedOrHarmless)
{
    // Each call passes wrong types, a null or a non-task, or too few arguments. Every one must
    // come back as a script error string.
    const char* const calls[] = {
        "_isInAABB(1, 2, 3);",
        "_updateDownLift(NullChara(), Vec3(), 1.0, 0.0, 0.0, 0.0);",
        "_updateRollingLift(null, Vec3(), 1.0, 4, 0.0, true);",
        "_updateFloatingLift(GetPlayerChara(), Vec3(), Vec3(), 0, 0, 0.0);",
        "_affectSenpu(Vec3(), 1.0, 1.0, 1.0, 1.0);",
        "_drawSenpuVolume();",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_NE("", runScriptSource(call));
    }
    // (0, 0, 0) lies on the box's face at x 0, so it counts as outside from script as well.
    EXPECT_EQ("", runScriptSource("if (_isInAABB(Vec3(0, 0, 0), Vec3(0, -1, -1), Vec3(1, 1, 1))) throw \"face\";"));
}

}  // namespace
