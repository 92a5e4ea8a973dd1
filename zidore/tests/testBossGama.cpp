// The toad boss in the collision world: its two damage counters (blows on
// the back counted apart), the gauge it holds weakly, its four attacks and the
// growing shock wave, what is left when it goes, and its script class under
// hostile calls.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskCameraGame.h"
#include "TaskGama.h"
#include "missionFuncs.h"
#include "bossTestFixture.h"
#include "playerTestSupport.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "zidore.h"

#include <climits>
#include <cmath>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;
using bosstest::hitOf;

// Joint ids shared by the skeleton, the two sub-volumes in spawnToad and the punch tests, so
// changing one of these values moves every use of it together.
constexpr s32 kBackJoint = 2;
constexpr s32 kArmJoint = 5;

// Root (999) at the origin, the back 420 above it (over the body capsule), a fore foot 200 ahead and 100 up.
qe::module::Skeleton* makeToadSkeleton()
{
    // Both joints are made children of the root, so their positions are offsets from the root
    // (999), which sits at the origin.
    bosstest::SkeletonBuilder toad;
    qe::module::Joint* root = toad.joint(999, Vector3(0.0f, 0.0f, 0.0f));
    toad.joint(kBackJoint, Vector3(0.0f, 420.0f, 0.0f), root);
    toad.joint(kArmJoint, Vector3(0.0f, 100.0f, 200.0f), root);
    return toad.finish();
}

// A character of the player's group that keeps every record it is dealt.
class Struck : public GroupTarget {
public:
    // Joining the player's group puts this target in reach of the boss's attacks, whose records
    // all aim at GroupPlayer.
    Struck() : GroupTarget(TaskCharacter::GroupPlayer) {}
    // The base handling runs first, so the target still reacts as usual; the copy is kept only so
    // tests can count the hits and read their values.
    void applyHit(const HitRecord& record) override
    {
        GroupTarget::applyHit(record);
        records.push_back(record);
    }
    std::vector<HitRecord> records;
};

// For a rotation about Y alone the quaternion is (0, sin(θ/2), 0, cos(θ/2)), so doubling atan2(y,
// w) gives θ in radians; a 90° yaw has y = w ≈ 0.7071, atan2 gives π/4 and the result is π/2. Any
// pitch or roll makes this wrong.
float yawOf(const qe::math::QUATERNION& q) { return 2.0f * std::atan2(q.y, q.w); }

class Gama : public bosstest::RecordedBossFixture {
protected:
    // The boss at the position facing yawDegrees, with the toad skeleton and its
    // back (id 0) and head (id 1) volumes; the fixture's root holds no content.
    TaskGama* spawnToad(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f), float yawDegrees = 0.0f)
    {
        // The skeleton is set before the collision and the boxes are made, since each box names a
        // joint id of that skeleton; box 0 (half extents 80, 40, 80) is the back and box 1 sits on
        // the fore foot.
        auto* toad = standStill(new TaskGama(), at, yawDegrees);
        toad->skeleton = makeToadSkeleton();
        toad->createCollision();
        toad->makeSubCollisionBox(0, Vector3(80, 40, 80), kBackJoint, Vector3(), Vector3(), false);
        toad->makeSubCollisionBox(1, Vector3(60, 60, 60), kArmJoint, Vector3(), Vector3(), false);
        tasks_.push(toad, 5);
        return toad;
    }
};

// ---------------------------------------------------------------- the counters

TEST_F(Gama, SlashesRaiseTheStackAndOnlyThoseOnTheBackRaiseTheBackDamage)
{
    // One frame places the volumes in the world before their collision pointers are read as the
    // touched parts.
    TaskGama* toad = spawnToad();
    frame();
    const void* body = toad->collision;
    const void* back = toad->getSubCollision(0)->collision;
    const void* head = toad->getSubCollision(1)->collision;
    struct Case {
        const char* what;
        s32 attackType;
        const void* touched;
        s32 stack;
        s32 backDamage;
    };
    const Case cases[] = {
        {"slash on the body capsule", 1, body, 30, 0},
        {"slash on the back", 1, back, 30, 30},
        {"slash on another part", 1, head, 30, 0},
        {"another attack type on the back", 0, back, 0, 0},
        {"a spell on the back", 2, back, 0, 0},
    };
    // Both counters are cleared and life is read afresh in each case, so no case depends on the
    // one before; only attack type 1 raises the stack, and only when it touches volume 0 does it
    // raise the back damage too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toad->clearDamageStack();
        toad->clearBackDamage();
        const s32 life = toad->life;
        toad->pushDamage(hitOf(c.attackType, 30, c.touched));
        toad->processDamageQueue();
        // The queue is cleared after processing so the same hit is not handled again in the next
        // case.
        toad->damageQueue.clear();
        EXPECT_EQ(toad->getDamageStack(), c.stack);
        EXPECT_EQ(toad->getBackDamage(), c.backDamage);
        EXPECT_EQ(life - toad->life, 30) << "every hit costs life";
    }
}

// The body capsule reaches 401 high and the back box spans 380 to 460 around the joint at 420, so
// a sphere of radius 20 at 445 covers 425 to 465: it touches the back only.
TEST_F(Gama, ASlashLandingOnTheBackInTheWorldIsCountedThere)
{
    TaskGama* toad = spawnToad(Vector3(0.0f, 0.0f, 0.0f));
    frame();
    // Above the body capsule (whose top is 401 high), inside the back volume.
    auto* slash = new TaskAttackBase();
    slash->setCollisionSphere(20.0f);
    slash->hitRecord.groupTarget = TaskCharacter::GroupBoss;
    slash->hitRecord.attackType = 1;
    slash->hitRecord.damage = 12;
    // With needOwner at 0 the slash can hit although no owner task is set.
    slash->hitRecord.needOwner = 0;
    slash->setPos(Vector3(0.0f, 445.0f, 0.0f));
    pushAttack(slash);
    frames(2);
    EXPECT_EQ(toad->getBackDamage(), 12);
    EXPECT_EQ(toad->getDamageStack(), 12);
}

// Each case has its own toad, killed at the end so the next spawn starts alone in the world.
TEST_F(Gama, ThePlayersSlashesSparkWhereTheyStrikeTheBack)
{
    const Vector3 back(0.0f, 420.0f, 0.0f);
    struct Case {
        const char* what;
        bool rolling;
        Vector3 from;  // clear of the body capsule, within reach of the back only
    };
    const Case cases[] = {
        {"combo swing", false, {0.0f, 450.0f, -150.0f}},
        {"rolling slash", true, {0.0f, 400.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskGama* toad = spawnToad();
        frame();
        const std::vector<Vector3> sparks = hitPlaysOfSlash(c.rolling, c.from);
        ASSERT_EQ(sparks.size(), 1u);
        // On the back box (half extents 80, 40, 80), not at the toad's root.
        EXPECT_LE((sparks[0] - back).length(), 120.0f);
        EXPECT_EQ(toad->getBackDamage(), 10);
        toad->kill();
        frame();
    }
}

// The sum saturates at both ends: INT_MAX − 5 plus 100 stays at INT_MAX instead of wrapping, 0
// plus INT_MIN stays at 0, and 30 − 29 leaves 1 while 30 − 30 already clamps to 0.
TEST_F(Gama, TheScriptsAdditionsNeverTakeTheStackBelowZero)
{
    TaskGama* toad = spawnToad();
    struct Case {
        s32 stack;
        s32 amount;
        s32 expected;
    };
    const Case cases[] = {
        {30, -50, 0}, {30, 5, 35}, {30, 20, 50}, {30, -30, 0}, {30, -29, 1}, {INT_MAX - 5, 100, INT_MAX}, {0, INT_MIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // The field is written directly so that each case starts from its own stack, whatever the
        // previous case left.
        toad->damageStack = c.stack;
        toad->addDamageStack(c.amount);
        EXPECT_EQ(toad->getDamageStack(), c.expected);
    }
    // The two clears are checked crosswise, each against the counter it must leave alone.
    toad->damageStack = 40;
    toad->backDamage = 25;
    toad->clearDamageStack();
    EXPECT_EQ(toad->getBackDamage(), 25) << "clearing the stack keeps the back damage";
    toad->damageStack = 40;
    toad->clearBackDamage();
    EXPECT_EQ(toad->getDamageStack(), 40) << "clearing the back damage keeps the stack";
}

// ---------------------------------------------------------------- the gauge

TEST_F(Gama, TheGaugeIsShownFollowsTheLifeHidesOnRequestAndDiesWithTheBoss)
{
    // The gauge already exists straight after the spawn, before any frame has run.
    TaskGama* toad = spawnToad();
    TaskValueIndicator* gauge = toad->getLifeIndicator();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->batchType, TaskValueIndicator::kBossGaugeEntry);
    EXPECT_TRUE(gauge->isRenderEnable()) << "the gauge starts shown";
    // After one frame the gauge shows life over initialLife, here half of it, so 0.5.
    toad->life = toad->initialLife / 2;
    frame();
    EXPECT_FLOAT_EQ(gauge->value, 0.5f);

    toad->setEnableLifeBar(0);
    EXPECT_FALSE(gauge->isRenderEnable());
    EXPECT_TRUE(gauge->isUpdateEnable()) << "hidden, it goes on following the life";
    toad->setEnableLifeBar(1);
    EXPECT_TRUE(gauge->isRenderEnable());

    // Killed by something else: forgotten, and the switch does nothing.
    gauge->kill();
    frame();
    EXPECT_EQ(toad->getLifeIndicator(), nullptr);
    toad->setEnableLifeBar(0);
    frames(2);

    TaskGama* second = spawnToad(Vector3(2000.0f, 0.0f, 0.0f));
    TaskValueIndicator* secondGauge = second->getLifeIndicator();
    // Killing the boss kills its gauge at once, without waiting for a frame; list 1 holds the
    // gauges, and it must be empty at the end.
    second->kill();
    EXPECT_FALSE(secondGauge->isAlive()) << "the gauge outlived its boss's kill";
    EXPECT_EQ(second->getLifeIndicator(), nullptr);
    second->setEnableLifeBar(1);
    frames(2);
    EXPECT_EQ(liveTasks(1), 0u);
}

// ---------------------------------------------------------------- the attacks

TEST_F(Gama, EveryMakerAimsAtThePlayerWithTheDamageTruncatedAndItsRecord)
{
    TaskGama* toad = spawnToad();
    frame();
    // Damage is truncated toward zero: bash 12.9 gives 12, water 9.99 gives 9, punch 15.5 gives
    // 15, and the drop's −0.5 gives 0. The lifetimes come from the third bash, fifth water, sixth
    // drop and fourth punch arguments.
    TaskLaserCollision* bash = toad->makeBash(300.0f, 20.0f, 0.7f, 12.9f, 150.0f, 180.0f, 10.0f, 30.0f);
    TaskLaserCollision* water = toad->makeWater(400.0f, 20.0f, 200.0f, 150.0f, 1.5f, 9.99f, 0.0f, 0.0f);
    TaskShockWave* drop = toad->makeDrop(300.0f, 10.0f, 60.0f, 4.0f, -0.5f, 0.6f, 25.0f, 14.0f);
    TaskAttackFollowing* punch = toad->makePunch(kArmJoint, Vector3(), 80.0f, 0.4f, 15.5f, 18.0f, 8.0f, 0.2f);
    ASSERT_TRUE(bash && water && drop && punch);
    struct Case {
        const char* what;
        TaskAttackBase* attack;
        s32 damage;
        float lifeTime;
        bool down;
        bool eraseByChara;
    };
    const Case cases[] = {
        {"bash", bash, 12, 0.7f, true, true},
        {"water", water, 9, 1.5f, false, false},
        {"drop", drop, 0, 0.6f, true, true},
        {"punch", punch, 15, 0.4f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HitRecord& hit = c.attack->hitRecord;
        EXPECT_EQ(c.attack->getOwner(), toad);
        EXPECT_EQ(hit.groupTarget, TaskCharacter::GroupPlayer);
        EXPECT_EQ(hit.damage, c.damage);
        EXPECT_FLOAT_EQ(hit.lifeTime, c.lifeTime);
        EXPECT_EQ(hit.down, c.down);
        EXPECT_EQ(hit.eraseByChara, c.eraseByChara);
        EXPECT_FALSE(hit.allowCancel);
        EXPECT_TRUE(c.attack->drawCollision);
        // StateNew shows each attack was pushed as a task but has not run a frame yet.
        EXPECT_EQ(c.attack->state, qe::task::TaskBase::StateNew) << "pushed on the attacks' list";
    }
    EXPECT_FLOAT_EQ(drop->hitRecord.hitStopTime, 0.16666667f);
    EXPECT_FLOAT_EQ(drop->hitRecord.hitStopRatio, 0.2f);
    EXPECT_FLOAT_EQ(punch->hitRecord.activeWait, 0.2f);
    EXPECT_TRUE(drop->cylinder);
    EXPECT_FALSE(drop->followOwner);
    EXPECT_EQ(bash->sidePush, Vector3(0.0f, 10.0f, 30.0f));
    EXPECT_EQ(water->sidePush, Vector3(0.0f, 25.0f, 60.0f));
    // Five, since the boss counts on the attacks' list too.
    EXPECT_EQ(liveTasks(TaskAttackBase::kTaskList), 5u) << "the boss and its four attacks";
}

// Here the first bash argument (100) is the length limit and the second (30) the growth per frame
// from a length of 1: 31, 61, 91, then capped at 100.
TEST_F(Gama, TheBashRidesWithTheBossAndLengthensToItsLimit)
{
    // Facing +X: the boss's forward is the world's +X.
    TaskGama* toad = spawnToad(Vector3(1000.0f, 0.0f, 0.0f), 90.0f);
    frame();
    TaskLaserCollision* bash = toad->makeBash(100.0f, 30.0f, 5.0f, 10.0f, 150.0f, 180.0f, 0.0f, 0.0f);
    std::vector<float> lengths;
    for (int i = 0; i < 5; ++i) {
        frame();
        lengths.push_back(bash->length);
    }
    const float expected[] = {31.0f, 61.0f, 91.0f, 100.0f, 100.0f};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(lengths[i], expected[i]) << i;
    // 150 ahead along +X and 180 up from the boss at (1000, 0, 0); moving the boss 500 along Z
    // carries the bash with it.
    expectNear(*bash->getPos(), Vector3(1150.0f, 180.0f, 0.0f));
    toad->setPos(Vector3(1000.0f, 0.0f, 500.0f));
    frame();
    expectNear(*bash->getPos(), Vector3(1150.0f, 180.0f, 500.0f));
}

TEST_F(Gama, TheWaterJetStartsAheadTurnedByTheYawAndSpinsOnlyForward)
{
    struct Case {
        float spinDegrees;
        float turnPerFrame;
    };
    // A 2° spin per frame is 2 × 0.017453292 ≈ 0.0349 radians; a negative spin gives no turn at
    // all.
    const Case cases[] = {{0.0f, 0.0f}, {2.0f, 0.034906584f}, {-2.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spinDegrees);
        TaskGama* toad = spawnToad(Vector3(0.0f, 0.0f, 0.0f), 90.0f);  // facing +X
        frame();
        TaskLaserCollision* jet = toad->makeWater(400.0f, 20.0f, 200.0f, 150.0f, 5.0f, 5.0f, 30.0f, c.spinDegrees);
        // The jet starts 200 ahead (third argument) and 150 up (fourth) of a boss at the origin
        // facing +X, turned a further 30° (seventh argument) beyond the boss's 90°.
        expectNear(*jet->getPos(), Vector3(200.0f, 150.0f, 0.0f), 0.05f);
        EXPECT_FALSE(jet->followOwner);
        const float start = yawOf(*jet->getQuat());
        EXPECT_NEAR(start, (90.0f + 30.0f) * 0.017453292f, 1e-4f);
        frames(10);
        EXPECT_NEAR(yawOf(*jet->getQuat()) - start, 10.0f * c.turnPerFrame, 1e-4f);
        expectNear(*jet->getPos(), Vector3(200.0f, 150.0f, 0.0f), 0.05f);  // it stays where it was made
        toad->kill();
        // The attacks' list is emptied between cases so no jet from one case turns or collides in
        // the next.
        tasks_.killList(TaskAttackBase::kTaskList);
        frames(2);
    }
}

// The first argument is the radius limit and the second the growth per 1/60 s, starting from 1: at
// 60 frames a second frame 2 gives 11 and frame 30 gives 1 + 29 × 10 = 291; frame 31 would be 301
// and is capped at 300.
TEST_F(Gama, TheDropWaveGrowsFromOnePointPerSixtiethOfASecondUpToItsLimit)
{
    struct Case {
        const char* what;
        float timeScale;  // 2: a frame of 1/30 s
        float activeWait;
        std::vector<std::pair<int, float>> radiusAfterFrames;  // the shape's radius in that frame
    };
    const Case cases[] = {
        {"60 frames a second", 1.0f, 0.0f, {{1, 1.0f}, {2, 11.0f}, {30, 291.0f}, {31, 300.0f}, {40, 300.0f}}},
        {"30 frames a second", 2.0f, 0.0f, {{1, 1.0f}, {2, 21.0f}, {3, 41.0f}, {16, 300.0f}}},
        {"still waiting", 1.0f, 1.0f, {{1, 1.0f}, {20, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskGama* toad = spawnToad(Vector3(300.0f, 0.0f, -200.0f));
        frame();
        TaskShockWave* wave = toad->makeDrop(300.0f, 10.0f, 60.0f, 4.0f, 5.0f, 10.0f, 25.0f, 14.0f);
        wave->timeScale = c.timeScale;
        wave->hitRecord.activeWait = c.activeWait;
        expectNear(*wave->getPos(), Vector3(300.0f, 0.0f, -200.0f));
        int done = 0;
        for (const auto& [frameNumber, radius] : c.radiusAfterFrames) {
            // Frames are counted from the wave's making, so each expected radius is read after
            // exactly that many frames.
            for (; done < frameNumber; ++done) frame();
            EXPECT_FLOAT_EQ(wave->collisionRadius, radius) << "frame " << frameNumber;
        }
        // The boss moving does not take the wave along.
        toad->setPos(Vector3(0.0f, 0.0f, 0.0f));
        frame();
        expectNear(wave->collision->getPosition(), Vector3(300.0f, 0.0f, -200.0f));
        toad->kill();
        tasks_.killList(TaskAttackBase::kTaskList);
        frames(2);
    }
}

TEST_F(Gama, TheDropKnocksThePlayerDownAndOutwardWithTheHitSpark)
{
    TaskGama* toad = spawnToad(Vector3(0.0f, 0.0f, 0.0f));
    auto* player = new Struck();
    // Without gravity the player stays at height 0, inside the wave, for all twelve frames.
    player->gravityEnabled = 0;
    player->setPos(Vector3(-150.0f, 0.0f, 0.0f));
    player->createCollision();
    tasks_.push(player, 2);
    frame();
    // Growing 20 a frame from 1, the radius passes the player's distance of 150 at frame 9 (161),
    // inside the twelve frames; 18.9 truncates to 18, and the knock-back is 25 outward along −X,
    // away from the boss, and 14 up.
    toad->makeDrop(300.0f, 20.0f, 60.0f, 10.0f, 18.9f, 1.0f, 25.0f, 14.0f);
    frames(12);
    // Exactly one record: the wave keeps growing past the player yet strikes it only once.
    ASSERT_EQ(player->records.size(), 1u) << "one hit from one wave";
    const HitRecord& hit = player->records[0];
    EXPECT_TRUE(hit.down);
    EXPECT_EQ(hit.damage, 18);
    expectNear(hit.hitBack, Vector3(-25.0f, 14.0f, 0.0f), 1e-3f);
}

TEST_F(Gama, ThePunchRidesItsJointOrTheBossFrameForAJointItLacks)
{
    struct Case {
        s32 joint;
        Vector3 expected;
    };
    // Facing +X from (1000, 0, 0); the fore foot is 200 ahead and 100 up.
    const Case cases[] = {
        {kArmJoint, {1200.0f, 110.0f, 0.0f}},
        {77, {1000.0f, 10.0f, 0.0f}},
        {-1, {1000.0f, 10.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        TaskGama* toad = spawnToad(Vector3(1000.0f, 0.0f, 0.0f), 90.0f);
        frame();
        TaskAttackFollowing* punch = toad->makePunch(c.joint, Vector3(0.0f, 10.0f, 0.0f), 80.0f, 2.0f, 5.0f, 0.0f,
                                                     0.0f, 0.0f);
        frame();
        expectNear(*punch->getPos(), c.expected);
        // Moving the boss 300 along Z moves the punch by the same amount, in all three cases.
        toad->setPos(Vector3(1000.0f, 0.0f, 300.0f));
        frame();
        expectNear(*punch->getPos(), c.expected + Vector3(0.0f, 0.0f, 300.0f));
        toad->kill();
        tasks_.killList(TaskAttackBase::kTaskList);
        frames(2);
    }
}

// ---------------------------------------------------------------- after the boss

TEST_F(Gama, NothingOfTheBossOutlivesItsKill)
{
    // The camera is set as the game's camera before the spawn, so the boss is registered as its
    // only target.
    auto* camera = new TaskCameraGame();
    tasks_.push(camera, 0);
    game_.setGameCamera(camera);
    TaskGama* toad = spawnToad();
    frames(2);
    ASSERT_EQ(camera->getTargetCount(), 1u);
    EXPECT_EQ(camera->getTarget(0), toad);
    toad->makeBash(300.0f, 20.0f, 30.0f, 10.0f, 150.0f, 180.0f, 0.0f, 0.0f);
    toad->makeWater(400.0f, 20.0f, 200.0f, 150.0f, 30.0f, 5.0f, 0.0f, 2.0f);
    toad->makeDrop(300.0f, 10.0f, 60.0f, 4.0f, 5.0f, 30.0f, 25.0f, 14.0f);
    toad->makePunch(kArmJoint, Vector3(), 80.0f, 30.0f, 5.0f, 0.0f, 0.0f, 0.0f);
    frames(2);
    ASSERT_EQ(liveTasks(TaskAttackBase::kTaskList), 5u);
    ASSERT_EQ(liveTasks(1), 1u);

    toad->kill();
    // Three frames let the kills run their course; pruneTargets then drops targets that are no
    // longer alive.
    frames(3);
    camera->pruneTargets();
    EXPECT_EQ(liveTasks(TaskAttackBase::kTaskList), 0u) << "an attack outlived its boss";
    EXPECT_EQ(liveTasks(1), 0u) << "the gauge outlived its boss";
    EXPECT_EQ(camera->getTargetCount(), 0u);
    const qe::collision::World* world = collision_->getWorld();
    // Every dynamic object left in the world is checked by owner id, so neither the body nor
    // either sub-volume may remain.
    for (qe::u32 i = 0; i < world->getDynamicObjectCount(); ++i) {
        EXPECT_NE(world->getDynamicObject(i)->owner, toad->getID()) << "a volume of the boss is left in the world";
    }
}

// ---------------------------------------------------------------- the script class

TEST_F(Gama, TheScriptClassRefusesHostileCallsWithoutHarm)
{
    // The script passes an int 5 in each of the eight float slots of the three makers, then too
    // few arguments, a string and a null, and each must raise an error. It also calls the methods
    // on an instance of the wrong class, then passes NaN, infinite and extreme values that must
    // not crash. Each check adds one flag to r.
    TaskGama* toad = spawnToad();
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  local f8 = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0];\n"
        "  foreach (name in [\"makeBash\", \"makeWater\", \"makeDrop\"]) {\n"
        "    local m = TaskGama[name];\n"
        "    for (local i = 0; i < 8; ++i) {\n"
        "      local args = clone f8; args[i] = 5;\n"
        "      args.insert(0, self);\n"
        "      r.append(fails(@() m.acall(args)) == \"Incorrect function argument\");\n"
        "    }\n"
        "    r.append(fails(@() m.call(self, 1.0, 1.0)) == \"Incorrect function argument\");\n"
        "    r.append(fails(@() m.call(self, \"a\", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) == \"Incorrect function argument\");\n"
        "    r.append(fails(@() m.call(self, null, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  }\n"
        "  r.append(fails(@() self.makePunch(1.0, Vec3(), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) == \"Incorrect function argument\");\n"
        "  r.append(fails(@() self.makePunch(5, 3.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  r.append(fails(@() self.makePunch(5, Vec3(), 1, 1.0, 1.0, 1.0, 1.0, 1.0)) == \"Incorrect function argument\");\n"
        "  r.append(fails(@() self.makePunch(5, Vec3(), 1.0, 1.0)) == \"Incorrect function argument\");\n"
        "  r.append(fails(@() self.addDamageStack(1.5)) == \"Incorrect function argument\");\n"
        "  r.append(fails(@() self.addDamageStack()) == \"Incorrect function argument\");\n"
        "  r.append(fails(@() self.setEnableLifeBar(1)) == \"Incorrect function argument\");\n"
        "  local plain = TaskEnemyMultiCollision();\n"
        "  r.append(fails(@() TaskGama.makeDrop.call(plain, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) == \"Invalid Instance Type\");\n"
        "  r.append(fails(@() TaskGama.getBackDamage.call(plain)) == \"Invalid Instance Type\");\n"
        "  local inf = 1.0e30 * 1.0e30;\n"
        "  local nan = inf - inf;\n"
        "  self.makeBash(nan, inf, nan, inf, nan, -inf, nan, nan);\n"
        "  self.makeWater(-inf, nan, inf, nan, nan, 1.0e20, nan, inf);\n"
        "  self.makeDrop(inf, inf, -5.0, nan, -1.0e20, nan, inf, nan);\n"
        "  self.makePunch(-2147483648, Vec3(nan, inf, -inf), -10.0, nan, inf, nan, nan, -inf);\n"
        "  self.makePunch(2147483647, Vec3(), 1.0e30, 0.5, 1.0, 1.0, 1.0, 0.0);\n"
        "  self.addDamageStack(-50); r.append(self.getDamageStack() == 0);\n"
        "  self.addDamageStack(20); self.addDamageStack(5); r.append(self.getDamageStack() == 25);\n"
        "  self.clearDamageStack(); r.append(self.getDamageStack() == 0 && self.getBackDamage() == 0);\n"
        "  self.clearBackDamage();\n"
        "  self.setEnableLifeBar(false); self.setEnableLifeBar(true);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16);\n"
        "  r.append(self.makeSubCollisionCapsule(3, 10.0, 10.0, -1, Vec3(), Vec3(), true));\n"
        "  local made = TaskGama();\n"
        "  made.setEnableLifeBar(false);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // The script is run through setupProc during the three frames that follow.
    ASSERT_TRUE(toad->setResource(script));
    frames(3);
    // The count must stay below 63 so that shifting 1 left by it, in the next line, stays within a
    // signed 64-bit value.
    ASSERT_LT(globalInt("count"), 63);
    // ::passed has bit i set for each true flag, so every check passing gives all of the low count
    // bits set.
    EXPECT_EQ(globalInt("passed"), (1LL << globalInt("count")) - 1);
    // List 1 holds the gauges: only the running boss's remains, since the one made in the script
    // went when it was released.
    EXPECT_EQ(liveTasks(1), 1u) << "one gauge for the running boss; the made one's went with it";
    // Two tasks: the boss, and the punch with a 0.5 s lifetime, which is still running after three
    // frames; the attacks made with NaN, infinite or negative values are already gone.
    EXPECT_EQ(liveTasks(TaskAttackBase::kTaskList), 2u) << "the boss and its one punch with a lifetime; none lives on";
    // Tasks on the list that are not attacks, or that have no volume, are skipped; each attack
    // left must have a bounded radius and a finite position.
    for (const qe::system::Task::Node* node = tasks_.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
        auto* attack = dynamic_cast<TaskAttackBase*>(node->task);
        if (!attack || !attack->collision) continue;
        EXPECT_LE(attack->collisionRadius, TaskAttackBase::kSizeLimit * 2.0f);
        EXPECT_TRUE(std::isfinite(attack->getPos()->x) && std::isfinite(attack->getPos()->y));
    }
    toad->kill();
    frames(2);
    EXPECT_EQ(liveTasks(1), 0u);
    EXPECT_EQ(liveTasks(TaskAttackBase::kTaskList), 0u);
}

}  // namespace
