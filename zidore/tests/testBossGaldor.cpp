// The giant robot boss in the collision world: hits by part (arms, armour,
// body), lost arms vanishing, the head following the player, its attacks
// (the wave, the punch, the three lasers and the embers) and what outlives
// it, and its script class under hostile calls.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskBalloon.h"
#include "TaskGaldor.h"
#include "TaskZabuton.h"
#include "missionFuncs.h"
#include "bossTestFixture.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "zidore.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;
using bosstest::hitOf;

// The named joints come from TaskGaldor itself, so the skeleton, the sub-collisions and the boss's
// own code agree on them. kSkirt is this file's own id, used both for the armour joint and for
// sub-collision box 2.
constexpr s32 kHead = TaskGaldor::kHeadNode;
constexpr s32 kArmL = TaskGaldor::kArmMeshNodes[0];
constexpr s32 kArmR = TaskGaldor::kArmMeshNodes[1];
constexpr s32 kHandL = TaskGaldor::kArmJoints[0];
constexpr s32 kHandR = TaskGaldor::kArmJoints[1];
constexpr s32 kSkirt = 9;

// The robot's frame: the head high up, two arms hanging from the shoulders
// with the fists near the ground, and an armour skirt in front.
qe::module::Skeleton* makeRobotSkeleton(bool withHead = true)
{
    // Each joint's position is an offset from its parent. An arm sits at y 1000 and its fist 800
    // below it, so a fist stands at world y 200 and the head at 1200, heights the later tests
    // check against.
    bosstest::SkeletonBuilder robot;
    qe::module::Joint* root = robot.joint(0, Vector3(0.0f, 0.0f, 0.0f));
    // Without the head joint the boss has no joint to fire a face laser from, which the face laser
    // test relies on.
    if (withHead) robot.joint(kHead, Vector3(0.0f, 1200.0f, 0.0f), root);
    robot.joint(kSkirt, Vector3(0.0f, 200.0f, 150.0f), root);
    robot.joint(kHandL, Vector3(0.0f, -800.0f, 0.0f), robot.joint(kArmL, Vector3(-260.0f, 1000.0f, 0.0f), root));
    robot.joint(kHandR, Vector3(0.0f, -800.0f, 0.0f), robot.joint(kArmR, Vector3(260.0f, 1000.0f, 0.0f), root));
    return robot.finish();
}

// A bare character that only reports the player group; spawnPlayer registers it as the player the
// boss aims at and looks toward.
class Dummy : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

class Galdor : public bosstest::RecordedBossFixture {
protected:
    void SetUp() override
    {
        RecordedBossFixture::SetUp();
        // The boss reads these through the record. The arm life 300.9 comes out as 300 in every
        // arm check below, the embers' 8.5 as damage 8, and their time as a lifeTime of 1.5.
        recorddouble::state().gameValues["galdorArmLife"] = 300.9f;
        recorddouble::state().gameValues["galdorEmbers"] = 8.5f;
        recorddouble::state().gameValues["galdorEmbersTime"] = 1.5f;
    }

    // A boss with the robot's skeleton, its arms and armour as the script makes them.
    TaskGaldor* spawnBoss(bool withHead = true)
    {
        // The boss stands at the origin, so the joint offsets above are also its world positions.
        auto* boss = standStill(new TaskGaldor(), Vector3(0.0f, 0.0f, 0.0f));
        boss->skeleton = makeRobotSkeleton(withHead);
        // The sub-collisions hang on joints of the skeleton set just above, so the skeleton has to
        // be in place before them.
        boss->createCollision();
        // Ids 0 and 1 are the arms, with one capsule (radius 100, 100 between its caps) on each
        // fist; id 2 is the armour box on kSkirt. The hit tests below depend on these ids.
        EXPECT_TRUE(boss->makeSubCollisionCapsule(0, 100.0f, 100.0f, kHandL, Vector3(), Vector3(), false));
        EXPECT_TRUE(boss->makeSubCollisionCapsule(1, 100.0f, 100.0f, kHandR, Vector3(), Vector3(), false));
        EXPECT_TRUE(boss->makeSubCollisionBox(2, Vector3(150, 100, 40), kSkirt, Vector3(), Vector3(), false));
        tasks_.push(boss, 2);
        return boss;
    }

    Dummy* spawnPlayer(const Vector3& at)
    {
        auto* player = new Dummy();
        // With gravity off, the player stays at the position a test gives it across the frames the
        // test runs.
        player->gravityEnabled = 0;
        player->setPos(at);
        tasks_.push(player, 2);
        characters_.setPlayer(player);
        return player;
    }
};

// ---------------------------------------------------------------- hits by part

TEST_F(Galdor, EachArmTakesItsOwnHitsTheArmourRingsAndOnlyTheBodyLowersTheBossLife)
{
    // One row per struck volume: the expected life and damage stack of each arm, whether each
    // arm's bar shows, how much boss life goes, and whether the hit scores and counts.
    struct Case {
        const char* what;
        s32 part;  // sub-collision id, -1 the body capsule, -2 nothing of the boss
        s32 armLives[2];
        s32 stacks[2];
        bool barsShown[2];
        s32 lifeLost;
        bool scored;
    };
    // Worked: a 40 hit on arm 0 takes its life from 300 to 260, stacks 40 and shows its bar for
    // 5.0. The armour takes nothing and scores nothing. An unknown volume changes no life but
    // still scores.
    const Case cases[] = {
        {"arm 0", 0, {260, 300}, {40, 0}, {true, false}, 0, true},
        {"arm 1", 1, {300, 260}, {0, 40}, {false, true}, 0, true},
        {"armour", 2, {300, 300}, {0, 0}, {false, false}, 0, false},
        {"body", -1, {300, 300}, {0, 0}, {false, false}, 40, true},
        {"a volume that is none of them", -2, {300, 300}, {0, 0}, {false, false}, 0, true},
    };
    // Its address is a pointer that matches none of the boss's collisions, for the -2 row.
    static const int stranger = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskGaldor* boss = spawnBoss();
        const void* struck = c.part >= 0 ? boss->getSubCollision(c.part)->collision
                             : c.part == -1 ? static_cast<const void*>(boss->collision)
                                            : &stranger;
        const s32 lifeBefore = boss->life;
        const qe::s64 scoreBefore = records_.current.score;
        const s32 hitsBefore = ui_.getHitCounter().count;
        // The hit only queues here; the life, stack, bar and score changes appear once
        // processDamageQueue runs.
        boss->pushDamage(hitOf(0, 40, struck));
        boss->processDamageQueue();
        for (s32 arm = 0; arm < 2; ++arm) {
            EXPECT_EQ(boss->getArmLife(arm), c.armLives[arm]) << "arm " << arm;
            EXPECT_EQ(boss->getDamageStack(arm), c.stacks[arm]) << "arm " << arm;
            EXPECT_EQ(boss->armBars[arm].showTime, c.barsShown[arm] ? 5.0f : 0.0f) << "arm " << arm;
        }
        EXPECT_EQ(lifeBefore - boss->life, c.lifeLost);
        EXPECT_EQ(records_.current.score > scoreBefore, c.scored);
        EXPECT_EQ(ui_.getHitCounter().count > hitsBefore, c.scored);
        // Each row gets a fresh boss, so the old one is killed and a frame is run before the next
        // spawn.
        boss->kill();
        frame();
    }
}

TEST_F(Galdor, AnArmHitShowsItsNumberAtThatArmsJointAndABodyHitHighAboveTheBoss)
{
    TaskGaldor* boss = spawnBoss();
    struct Case {
        const char* what;
        const void* struck;
        s32 joint;
        float height;
    };
    // An arm hit anchors its number on that fist's joint, 100 below it. A body hit has no joint
    // (-1) and its number sits 1000 up.
    const Case cases[] = {
        {"arm 1", boss->getSubCollision(1)->collision, kHandR, -100.0f},
        {"body", boss->collision, -1, 1000.0f},
    };
    // numberStagger starts at 0 and grows by 4 per number. Each number's screen x is the stagger
    // before it minus 16, so -16 for the first and -12 for the second.
    float stagger = 0.0f;
    std::vector<TaskBalloonBase*> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boss->pushDamage(hitOf(0, 25, c.struck));
        boss->processDamageQueue();
        // The queue is cleared here so the second row's processing can only see its own hit.
        boss->damageQueue.clear();
        std::vector<TaskBalloonBase*> fresh;
        // Only balloons not seen in an earlier row count, so each hit must add exactly one.
        for (TaskBalloonBase* sign : live<TaskBalloonBase>(1)) {
            if (std::find(shown.begin(), shown.end(), sign) == shown.end()) fresh.push_back(sign);
        }
        ASSERT_EQ(fresh.size(), 1u);
        const TaskBalloonBase* sign = fresh[0];
        shown.push_back(fresh[0]);
        EXPECT_EQ(sign->anchorJoint, c.joint);
        EXPECT_EQ(sign->anchorOffset[1], c.height);
        EXPECT_EQ(sign->screenOffsetX, static_cast<s32>(stagger - 16.0f));
        stagger += 4.0f;
        EXPECT_EQ(boss->numberStagger, stagger);
    }
}

TEST_F(Galdor, ARealBlowOnAFistReachesThatArmThroughTheCollisionWorld)
{
    TaskGaldor* boss = spawnBoss();
    frame();
    // This is a real attack task rather than a queued hit, so the damage has to arrive through the
    // collision world's contact with the fist capsule.
    auto* blade = new TaskAttackBase();
    blade->setCollisionSphere(30.0f);
    blade->hitRecord.groupTarget = TaskCharacter::GroupBoss;
    blade->hitRecord.damage = 15;
    // The blade has no owner, so its hit must not require one.
    blade->hitRecord.needOwner = 0;
    // Worked: the right arm at x 260, with its fist 800 below y 1000, puts the fist at (260, 200,
    // 0). The 15 damage leaves that arm at 285 and the left at 300.
    blade->setPos(Vector3(260.0f, 200.0f, 0.0f));  // the right fist
    pushAttack(blade);
    frames(2);
    EXPECT_EQ(boss->getArmLife(1), 285);
    EXPECT_EQ(boss->getArmLife(0), 300);
}

TEST_F(Galdor, ThePlayersSlashesSparkAtTheFistTheyStrike)
{
    const Vector3 leftFist(-260.0f, 200.0f, 0.0f);
    struct Case {
        const char* what;
        bool rolling;
        Vector3 from;  // within reach of the left fist only
    };
    // Both starting points reach only the left fist, so exactly one spark must appear and the left
    // arm must lose life.
    const Case cases[] = {
        {"combo swing", false, {-260.0f, 130.0f, -230.0f}},
        {"rolling slash", true, {-600.0f, 130.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskGaldor* boss = spawnBoss();
        frame();
        // Returns the positions where the player's slash played its hit effects.
        const std::vector<Vector3> sparks = hitPlaysOfSlash(c.rolling, c.from);
        ASSERT_EQ(sparks.size(), 1u);
        // On the fist's capsule (radius 100, 100 between its caps), far from the root.
        EXPECT_LE((sparks[0] - leftFist).length(), 150.0f);
        EXPECT_LT(boss->getArmLife(0), 300);
        boss->kill();
        frame();
    }
}

// ---------------------------------------------------------------- lost arms and the head

TEST_F(Galdor, AReleasedArmVanishesOnTheNextUpdateWithEverythingItCarries)
{
    for (s32 arm = 0; arm < 2; ++arm) {
        SCOPED_TRACE(arm);
        TaskGaldor* boss = spawnBoss();
        frame();
        const s32 other = 1 - arm;
        // Releasing the arm's sub-collision is not enough alone; the arm only shrinks on the
        // following frame.
        ASSERT_TRUE(boss->releaseSubCollision(arm));
        frame();
        const qe::module::Joint* lost = boss->findJoint(TaskGaldor::kArmMeshNodes[arm]);
        const qe::module::Joint* kept = boss->findJoint(TaskGaldor::kArmMeshNodes[other]);
        // The lost arm's scale drops to a tiny positive value, not to zero, while the other arm
        // keeps 1.
        EXPECT_NEAR(lost->transform.scale.x, 1.1920929e-7f, 1e-9f);
        EXPECT_EQ(kept->transform.scale.x, 1.0f);
        // The fist hangs from the arm: it shrinks to the shoulder with it.
        const qe::math::Matrix& fist = boss->findJoint(TaskGaldor::kArmJoints[arm])->matrix;
        // _42 is the fist's world height. With the arm scaled to almost nothing, its 800 drop
        // collapses to the shoulder's 1000, while the kept fist stays at 1000 - 800 = 200.
        EXPECT_NEAR(fist._42, 1000.0f, 0.01f);
        EXPECT_NEAR(boss->findJoint(TaskGaldor::kArmJoints[other])->matrix._42, 200.0f, 0.01f);
        boss->kill();
        frame();
    }
}

TEST_F(Galdor, TheHeadFollowsThePlayerOnlyInTheFocusStateAndEasesBack)
{
    TaskGaldor* boss = spawnBoss();
    spawnPlayer(Vector3(1000.0f, 0.0f, 0.0f));  // a quarter turn to the side
    // In the focus state headLook moves 0.3 of the way to 1 each frame: 0 to 0.3, then 0.3 + 0.7 x
    // 0.3 = 0.51, then 0.51 + 0.49 x 0.3 = 0.657.
    const float expected[] = {0.3f, 0.51f, 0.657f};
    boss->setActionState(TaskGaldor::kFocusState);
    for (float look : expected) {
        frame();
        EXPECT_NEAR(boss->headLook, look, 1e-5f);
    }
    frames(30);
    const qe::math::QUATERNION turned = boss->findJoint(kHead)->transform.rotation;
    // A quarter turn about y has a quaternion y of sin 45°, which is sqrt(0.5), with either sign.
    EXPECT_NEAR(std::fabs(turned.y), std::sqrt(0.5f), 1e-3f) << "faces the player";
    boss->setActionState(0);
    const float before = boss->headLook;
    frame();
    // Out of the focus state headLook is only multiplied by 0.7 each frame, which eases the head
    // back.
    EXPECT_NEAR(boss->headLook, before * 0.7f, 1e-5f);
}

// ---------------------------------------------------------------- attacks

TEST_F(Galdor, TheFlashLeavesEmbersWhereThePlayerStoodSevenTenthsOfASecondLater)
{
    TaskGaldor* boss = spawnBoss();
    Dummy* player = spawnPlayer(Vector3(300.0f, 0.0f, -900.0f));
    // The flash is fired from head height 1200 toward the player at (300, 0, -900).
    boss->makeFlash(30.0f, Vector3(0.0f, 1200.0f, 0.0f), Vector3(40.0f, 10.0f, 0.0f), 2.0f, 0.0f, 40.0f, 800.0f);
    const auto flashes = attacks<TaskLaserGaldor>();
    ASSERT_EQ(flashes.size(), 1u);
    // Aimed from the face at the player.
    const Vector3 aim = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *flashes[0]->getQuat());
    Vector3 toPlayer = Vector3(300.0f, -1200.0f, -900.0f);
    qe::math::safeNormalize(toPlayer, toPlayer);
    expectNear(aim, toPlayer, 1e-4f);
    frame();
    // The player moves away at once, but the embers still land where it stood when the flash was
    // made.
    player->setPos(Vector3(-500.0f, 0.0f, 0.0f));  // runs away at once
    // Counting the frame above, that is 39 frames, 0.65 s at 60 frames a second. Four more make 43
    // frames, about 0.72 s, which is past 0.7 s.
    frames(38);  // 0.65 s
    EXPECT_TRUE(attacks<TaskAttackEmbers>().empty()) << "embers before 0.7 s";
    frames(4);
    const auto embers = attacks<TaskAttackEmbers>();
    ASSERT_EQ(embers.size(), 1u);
    // The embers keep the x and z of the player's old spot and sit 20 up.
    expectNear(*embers[0]->getPos(), Vector3(300.0f, 20.0f, -900.0f));
    EXPECT_EQ(embers[0]->hitRecord.damage, 8);
    EXPECT_EQ(embers[0]->hitRecord.lifeTime, 1.5f);
    EXPECT_EQ(embers[0]->getOwner(), boss);
    // Another second passes and no second fire appears.
    frames(60);
    EXPECT_EQ(attacks<TaskAttackEmbers>().size(), 1u) << "one ember fire per flash";
}

TEST_F(Galdor, WithTheTaskHeapFullNoMakerMakesAnythingAndTheFlashGoesOnWithoutEmbers)
{
    TaskGaldor* boss = spawnBoss();
    spawnPlayer(Vector3(300.0f, 0.0f, -900.0f));
    const Vector3 push(40.0f, 10.0f, 0.0f);
    // Made while there was room; its embers are due when there is none.
    boss->makeFlash(30.0f, Vector3(0.0f, 1200.0f, 0.0f), push, 2.0f, 0.0f, 40.0f, 800.0f);
    // Only this first flash exists when the heap fills.
    ASSERT_EQ(attacks<TaskAttackBase>().size(), 1u);
    {
        // While this object lives no task can be made, so each maker below must return having made
        // nothing, and the count stays at one.
        const bosstest::FullTaskHeap full;
        boss->makeWave(20.0f, Vector3(0.0f, 0.0f, 14.0f), Vector3(260.0f, 60.0f, 40.0f), Vector3(), 2.4f, 8.0f, 10.0f);
        boss->makePunch(25.0f, kHandL, Vector3(0.0f, -40.0f, 0.0f), 220.0f, 0.9f, 10.0f, 8.0f, 0.3f);
        boss->makeFlash(30.0f, Vector3(0.0f, 1200.0f, 0.0f), push, 2.0f, 0.0f, 40.0f, 800.0f);
        boss->makeBottomLaser(15.0f, Vector3(0.0f, 40.0f, -1600.0f), push, 2.6f, 0.5f, 50.0f, 1600.0f);
        boss->makeFaceLaser(22.0f, 0, Vector3(), push, 2.2f, 0.6f, 55.0f, 900.0f);
        EXPECT_EQ(attacks<TaskAttackBase>().size(), 1u);
        // 45 frames is 0.75 s, so the first flash's embers come due inside the full-heap scope.
        frames(45);  // past the embers' 0.7 s
    }
    // Once there is room again, the flash is still there and no embers are made late.
    EXPECT_EQ(attacks<TaskLaserGaldor>().size(), 1u);
    EXPECT_TRUE(attacks<TaskAttackEmbers>().empty());
}

TEST_F(Galdor, TheFootLaserLivesOnlyWhileTheBossStaysInTheFocusState)
{
    struct Case {
        const char* what;
        s32 leaveAtFrame;  // -1: never
        bool ownerless;
        s32 aliveFrames;
    };
    // The foot laser lives 0.5 s, so while the boss stays in focus it survives 29 frames. Leaving
    // focus before frame 5 ends it after 5 frames. With no owner, the boss's state is not
    // consulted.
    const Case cases[] = {
        {"leaves after 5 frames", 5, false, 5},
        {"stays", -1, false, 29},  // runs out its 0.5 s
        {"without an owner the state does not matter", 5, true, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskGaldor* boss = spawnBoss();
        boss->setActionState(TaskGaldor::kFocusState);
        boss->makeBottomLaser(10.0f, Vector3(0.0f, 30.0f, 0.0f), Vector3(), 0.5f, 0.0f, 40.0f, 600.0f);
        TaskGaldorBottomLaser* laser = attacks<TaskGaldorBottomLaser>().at(0);
        if (c.ownerless) {
            // Clearing the owner and needOwner together detaches the laser from the boss.
            laser->hitRecord.owner.reset();
            laser->hitRecord.needOwner = 0;
        }
        s32 alive = 0;
        // The loop stops at 40 frames or as soon as the laser dies; alive counts the frames after
        // whose update the laser still lives.
        for (s32 f = 0; f < 40 && laser->isAlive(); ++f) {
            // The state changes before that frame's update, so frames 0 to 4 count and the update
            // of frame 5 ends the laser.
            if (f == c.leaveAtFrame) boss->setActionState(0);
            frame();
            if (laser->isAlive()) ++alive;
        }
        EXPECT_EQ(alive, c.aliveFrames);
        boss->kill();
        frames(2);
    }
}

TEST_F(Galdor, TheFaceLaserRidesTheHeadAndNeedsOne)
{
    TaskGaldor* headless = spawnBoss(false);
    // With no head joint this call makes no face laser at all.
    headless->makeFaceLaser(10.0f, 1, Vector3(), Vector3(), 1.0f, 0.0f, 30.0f, 500.0f);
    EXPECT_TRUE(attacks<TaskFaceLaser>().empty());
    headless->kill();

    TaskGaldor* boss = spawnBoss();
    boss->setPos(Vector3(100.0f, 0.0f, 50.0f));
    // Worked: the boss at (100, 0, 50), the head at 1200 and the offset's z of 30 give (100, 1200,
    // 80).
    boss->makeFaceLaser(10.0f, 1, Vector3(0.0f, 0.0f, 30.0f), Vector3(), 1.0f, 0.0f, 30.0f, 500.0f);
    frame();
    const auto lasers = attacks<TaskFaceLaser>();
    ASSERT_EQ(lasers.size(), 1u);
    expectNear(*lasers[0]->getPos(), Vector3(100.0f, 1200.0f, 80.0f));
    // This moves the head joint directly; after two frames the laser sits at the new height of
    // 1100.
    boss->findJoint(kHead)->transform.translation = Vector3(0.0f, 1100.0f, 0.0f);
    frames(2);
    expectNear(*lasers[0]->getPos(), Vector3(100.0f, 1100.0f, 80.0f));
    // The beam lies along the head's facing, from the head out.
    expectNear(lasers[0]->collision->getPosition(), Vector3(100.0f, 1100.0f, 580.0f), 0.05f);
}

TEST_F(Galdor, TheWaveRunsAlongItsDirectionAndThrowsThePlayerTheSameWay)
{
    TaskGaldor* boss = spawnBoss();
    // Direction (6, 0, 8) has length 10, which becomes the wave's speed. Its unit vector (0.6, 0,
    // 0.8) times the last argument, 30, gives hitBack x 18 and z 24, with 15 as the upward part.
    boss->makeWave(20.0f, Vector3(6.0f, 0.0f, 8.0f), Vector3(100.0f, 40.0f, 20.0f), Vector3(0.0f, 0.0f, 50.0f), 1.0f,
                   15.0f, 30.0f);
    const auto waves = attacks<TaskAttackForward>();
    ASSERT_EQ(waves.size(), 1u);
    TaskAttackForward* wave = waves[0];
    EXPECT_EQ(wave->speed, 10.0f);
    expectNear(wave->hitRecord.hitBack, Vector3(18.0f, 15.0f, 24.0f), 1e-4f);
    EXPECT_TRUE(wave->hitRecord.down);
    EXPECT_FALSE(wave->hitRecord.eraseByChara);
    EXPECT_NEAR(wave->hitRecord.hitStopTime, 0.16666667f, 1e-7f);
    frames(3);
    // Worked: from the offset (0, 0, 50), three frames at 10 along (0.6, 0, 0.8) add (18, 0, 24),
    // giving (18, 0, 74).
    expectNear(*wave->getPos(), Vector3(18.0f, 0.0f, 74.0f), 1e-3f);
}

TEST_F(Galdor, ALaserThrowsTheStruckPlayerToTheSideOfTheBeamItStoodOn)
{
    struct Case {
        const char* what;
        Vector3 point;
        Vector3 push;
    };
    // A beam along +X: its left (local -x) is the world's +Z.
    const Case cases[] = {
        {"beam's right", {300.0f, 0.0f, -50.0f}, {0.0f, 10.0f, -40.0f}},
        {"beam's left", {300.0f, 0.0f, 50.0f}, {0.0f, 10.0f, 40.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* laser = new TaskLaserHitback();
        // The x of 40 sets how far sideways the struck player is thrown and the y of 10 how far
        // up; the hit point decides which side.
        laser->sidePush = Vector3(40.0f, 10.0f, 0.0f);
        laser->setPos(Vector3(100.0f, 0.0f, 0.0f));
        qe::math::QUATERNION along;
        // The laser is turned 90 degrees about y, so the beam runs along world +X from (100, 0,
        // 0).
        along.rotationY(90.0f);
        laser->setQuat(along);
        // onHit is called directly with no target, only the hit point, and that point alone picks
        // the side.
        laser->onHit(nullptr, true, &c.point);
        expectNear(laser->hitRecord.hitBack, c.push, 1e-3f);
        laser->release();
    }
}

// ---------------------------------------------------------------- the boss's end

TEST_F(Galdor, TheBossTakesItsGaugeAndBeamsWithItButAHarmlessWaveRunsOn)
{
    TaskGaldor* boss = spawnBoss();
    spawnPlayer(Vector3(0.0f, 0.0f, -800.0f));
    boss->setActionState(TaskGaldor::kFocusState);
    // This wave has damage 0 and is the one attack expected to outlive the boss; every other maker
    // here deals 10.
    boss->makeWave(0.0f, Vector3(0.0f, 0.0f, 5.0f), Vector3(50.0f, 20.0f, 20.0f), Vector3(), 10.0f, 0.0f, 0.0f);
    boss->makeWave(10.0f, Vector3(0.0f, 0.0f, 5.0f), Vector3(50.0f, 20.0f, 20.0f), Vector3(), 10.0f, 0.0f, 0.0f);
    boss->makePunch(10.0f, kHandL, Vector3(), 80.0f, 10.0f, 5.0f, 5.0f, 0.0f);
    boss->makeBottomLaser(10.0f, Vector3(), Vector3(), 10.0f, 0.0f, 30.0f, 500.0f);
    boss->makeFaceLaser(10.0f, 1, Vector3(), Vector3(), 10.0f, 0.0f, 30.0f, 500.0f);
    boss->makeFlash(10.0f, Vector3(0.0f, 1200.0f, 0.0f), Vector3(), 10.0f, 0.0f, 30.0f, 500.0f);
    // 45 frames pass 0.7 s, so the flash has dropped its embers before the kill.
    frames(45);  // the embers are down
    ASSERT_EQ(attacks<TaskAttackEmbers>().size(), 1u);
    TaskValueIndicator* gauge = boss->getLifeBar();
    ASSERT_NE(gauge, nullptr);
    // The gauge must die within kill itself, not on a later frame; the attacks are only checked
    // after two frames.
    boss->kill();
    EXPECT_FALSE(gauge->isAlive()) << "the gauge outlived its boss's kill";
    frames(2);
    const auto left = attacks<TaskAttackBase>();
    ASSERT_EQ(left.size(), 1u) << "only the harmless wave outlives its boss";
    EXPECT_EQ(left[0]->hitRecord.damage, 0);
}

TEST_F(Galdor, TheGaugeFollowsTheLifeAndABossWithoutOneGoesOnWithoutIt)
{
    TaskGaldor* boss = spawnBoss();
    TaskValueIndicator* gauge = boss->getLifeBar();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->batchType, TaskValueIndicator::kBossGaugeEntry);
    boss->life = 30;
    frame();
    // The gauge value is life over initialLife, here 30 over the starting life.
    EXPECT_FLOAT_EQ(gauge->value, 30.0f / static_cast<float>(boss->initialLife));
    // Turning the bar off or on toggles the gauge's FlagRender bit; the gauge itself is not
    // killed.
    boss->setEnableLifeBar(false);
    EXPECT_FALSE(gauge->flags & qe::task::TaskBase::FlagRender);
    boss->setEnableLifeBar(true);
    EXPECT_TRUE(gauge->flags & qe::task::TaskBase::FlagRender);
    // Once the gauge is killed, getLifeBar returns null a few frames later. After that, enabling
    // the bar and changing life must still leave the boss running.
    gauge->kill();
    frames(3);
    EXPECT_EQ(boss->getLifeBar(), nullptr);
    boss->setEnableLifeBar(true);
    boss->life = 10;
    frames(2);
    EXPECT_TRUE(boss->isAlive());
}

TEST_F(Galdor, AnArmIndexOtherThanZeroOrOneIsReportedAndChangesNothing)
{
    TaskGaldor* boss = spawnBoss();
    boss->pushDamage(hitOf(0, 30, boss->getSubCollision(0)->collision));
    boss->pushDamage(hitOf(0, 30, boss->getSubCollision(1)->collision));
    // Raised to 2 so both queued 30 hits are applied in the one call, leaving each arm with a
    // stack of 30.
    boss->maxHitsPerFrame = 2;
    boss->processDamageQueue();
    // Every bad index, including the int extremes, goes through three calls. Each call reports
    // "index over" once, returns 0 and leaves both stacks as they were.
    const s32 indices[] = {2, -1, 7, INT32_MIN, INT32_MAX};
    for (s32 arm : indices) {
        SCOPED_TRACE(arm);
        capture_.clear();
        EXPECT_EQ(boss->getArmLife(arm), 0);
        EXPECT_EQ(boss->getDamageStack(arm), 0);
        boss->clearDamageStack(arm);
        EXPECT_EQ(capture_.failedChecks(), (std::vector<std::string>(3, "index over")));
        EXPECT_EQ(boss->getDamageStack(0), 30);
        EXPECT_EQ(boss->getDamageStack(1), 30);
    }
    // A valid index clears only that arm's stack.
    boss->clearDamageStack(1);
    EXPECT_EQ(boss->getDamageStack(0), 30);
    EXPECT_EQ(boss->getDamageStack(1), 0);
}

// ---------------------------------------------------------------- script class

TEST_F(Galdor, ScriptClassRefusesHostileCallsWithoutHarm)
{
    TaskGaldor* boss = spawnBoss();
    // Each r entry is a check that must hold. The bare calls only have to not throw, since a throw
    // would end setupProc before passed and count are set.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  r.append(self.getArmLife(0) == 300 && self.getArmLife(1) == 300);\n"
        "  r.append(self.getDamageStack(0) == 0 && self.getDamageStack(1) == 0);\n"
        "  r.append(self.getArmLife(-1) == 0 && self.getArmLife(2) == 0 && self.getDamageStack(-2147483648) == 0);\n"
        "  self.clearDamageStack(5);\n"
        "  r.append(fails(@() self.getArmLife(0.5)) != null && fails(@() self.getArmLife()) != null);\n"
        "  r.append(fails(@() self.clearDamageStack(\"1\")) != null && fails(@() self.getDamageStack(null)) != null);\n"
        "  self.makeWave(0.0, Vec3(0.0, 0.0, 5.0), Vec3(9.0, 9.0, 9.0), Vec3(), 1.0, 0.0, 0.0, 123.5);\n"
        "  r.append(fails(@() self.makeWave(0.0, Vec3(0.0, 0.0, 5.0), Vec3(9.0, 9.0, 9.0), Vec3(), 1.0, 0.0, 0.0, 1)) != null);\n"
        "  r.append(fails(@() self.makeWave(1, Vec3(), Vec3(), Vec3(), 1.0, 0.0, 0.0, 0.0)) != null);\n"
        "  r.append(fails(@() self.makePunch(1.0, 13.0, Vec3(), 1.0, 1.0, 0.0, 0.0, 0.0)) != null);\n"
        "  self.makePunch(1.0, 4242, Vec3(), 1.0e30, 1.0, 0.0, 0.0, 0.0);\n"
        "  self.makeFlash(1.0, Vec3(), Vec3(), 1.0, 0.0, 1.0, 1.0, true);\n"
        "  r.append(fails(@() self.makeFlash(1.0, Vec3(), Vec3(), 1.0, 0.0, 1.0, 1.0, 0.5)) != null);\n"
        "  self.makeBottomLaser(1.0, Vec3(), Vec3(), 0.1, 0.0, -5.0, 1.0e38);\n"
        "  r.append(fails(@() self.makeBottomLaser(1.0, Vec3(), 3.0, 1.0, 0.0, 1.0, 1.0)) != null);\n"
        "  self.makeFaceLaser(1.0, -7, Vec3(), Vec3(), 0.1, 0.0, 1.0, 1.0);\n"
        "  r.append(fails(@() self.makeFaceLaser(1.0, 1.0, Vec3(), Vec3(), 0.1, 0.0, 1.0, 1.0)) != null);\n"
        "  self.setMinibarOffset(Point(-10, 20), Vec3(0.0, 50.0, 0.0));\n"
        "  r.append(fails(@() self.setMinibarOffset(Vec3(), Vec3())) != null);\n"
        "  self.setEnableLifeBar(false);\n"
        "  r.append(fails(@() self.setEnableLifeBar(1.0)) != null);\n"
        "  self.offEmissive();\n"
        "  r.append(fails(@() self.setMinibarOffset(Point(1, 2))) != null);\n"
        "  local names = 0;\n"
        "  foreach (name, value in TaskGaldor) if (name == \"setEnableLifeBar\") ++names;\n"
        "  r.append(names == 1);\n"
        "  r.append(fails(@() TaskGaldor.getArmLife.call(TaskEnemyMultiCollision(), 0)) != null);\n"
        "  local made = TaskGaldor();\n"
        "  r.append(made.getArmLife(1) == 300);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // passed gets bit i for each true entry, so with all count entries true it equals (1 << count)
    // - 1; for example, 3 entries give 7.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // No player: the flash made nothing. The face laser's play did not exist.
    EXPECT_TRUE(attacks<TaskLaserGaldor>().empty());
    EXPECT_EQ(attacks<TaskFaceLaser>().size(), 1u);
    // The gauge is hidden by the script's setEnableLifeBar(false).
    EXPECT_FALSE(boss->getLifeBar()->flags & qe::task::TaskBase::FlagRender);
    // The Point and Vec3 given to setMinibarOffset reached both arm bars: screen offset (-10, 20)
    // and world y 50.
    for (const Minibar& bar : boss->armBars) {
        EXPECT_EQ(bar.screenOffsetX, -10);
        EXPECT_EQ(bar.screenOffsetY, 20);
        EXPECT_EQ(bar.worldOffset.y, 50.0f);
    }
    // Only the fixture boss's gauge remains; the boss the script made with TaskGaldor() and then
    // dropped must not leave one behind.
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "the script-made boss took its gauge with it";
}

}  // namespace
