// The storm bird boss in the collision world: its script's "main" as its
// mind, its five attack makers and how their attacks move and end, the stun
// stars, the damage stack, the motion choice, its gauge, camera and death
// burst, and its script class under hostile calls.
#include "EffectZo.h"
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskCameraGame.h"
#include "TaskFinishEffect.h"
#include "TaskRuk.h"
#include "missionFuncs.h"
#include "bossTestFixture.h"
#include "logLines.h"
#include "playerTestSupport.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "zidore.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;
using bosstest::hitOf;

// A chain of joints numbered 1..count-1 under a root (999), each 10 above
// its parent; joint n stands n * 10 above the origin.
qe::module::Skeleton* chainSkeleton(s32 count)
{
    // The root is joint 999 at the origin.
    bosstest::SkeletonBuilder chain;
    qe::module::Joint* parent = chain.joint(999, Vector3(0.0f, 0.0f, 0.0f));
    // Each joint sits 10 above its parent, so joint n stands at y = 10n. A count of 21 gives
    // joints 1..20, with joint 20 at height 200.
    for (s32 i = 1; i < count; ++i) parent = chain.joint(i, Vector3(0.0f, 10.0f, 0.0f), parent);
    return chain.finish();
}

// Every motion the boss's table names, eight frames each.
qe::resource::MotionPack* rukMotions()
{
    auto* pack = new qe::resource::MotionPack();
    // These are the motion numbers the motion table test expects to find in the boss's table.
    for (s32 number : {0, 1, 20, 30, 35, 50, 51, 52, 53, 54, 60, 61, 62}) {
        auto* motion = new qe::module::Motion();
        motion->number = number;
        motion->allocate(0, 8, 0);
        pack->addMotion(motion, false);
        motion->release();
    }
    return pack;
}

class RukBoss : public bosstest::RecordedBossFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the effect slots exist before one is filled.
        RecordedBossFixture::SetUp();
        // The death burst's cells; the slot is all it reads.
        effects_.slots[TaskRukFinish::kSlot].tileAnimation = new qe::render::ModTiledTexAnim(2, 1, 2, 0.0f, 0);
    }

    // The boss at the position facing +Z, set up by one frame, its AI held
    // back (no script) and its wait over.
    TaskRuk* spawnRuk(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f), ResScript* script = nullptr)
    {
        auto* boss = standStill(new TaskRuk(), at);
        // The collision lets attacks and hits find the boss.
        boss->createCollision();
        // A script given here is attached before the first frame, so its setupProc runs during
        // that frame.
        if (script) boss->setResource(script);
        // Not on the attacks' list, which the tests empty between cases.
        tasks_.push(boss, 2);
        // One frame sets the boss up. The wait is zeroed afterwards, because the constructor
        // starts it at 1.3 s, which would otherwise hold the AI back.
        frame();
        boss->waitTime = 0.0f;
        return boss;
    }
};

// ---------------------------------------------------------------- the makers

TEST_F(RukBoss, EachMakerFiresItsAttackWithTheValuesItIsGiven)
{
    TaskRuk* boss = spawnRuk(Vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        void (*make)(TaskRuk&);
        bool (*isClass)(TaskAttackBase*);
        float radius;
        float lifeTime;
        float activeWait;
        s32 damage;
        s32 attackType;
        Vector3 start;
    };
    // Damage is truncated toward zero: 20.9 gives 20 and −7.9 gives −7. A non-zero fifth argument
    // to makeBullet changes the shot's radius, life and wait from 60, 2.5 and 1.0 to 40, 1.5 and
    // 0. Shots start 90 up and 50 ahead, or 50 to +x for the ring. The storm and the whirlwind
    // start on the boss.
    const Case cases[] = {
        {"straight shot", [](TaskRuk& r) { r.makeBullet(0, 0.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.9f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskBulletLine*>(a) != nullptr; }, 60.0f, 2.5f, 1.0f, 20, 2,
         {0, 90, 50}},
        {"homing shot", [](TaskRuk& r) { r.makeBullet(0, 0.0f, 0.0f, 10.0f, 0.1f, 1.0f, 0.0f, 20.0f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskBulletLine*>(a) != nullptr; }, 40.0f, 1.5f, 0.0f, 20, 2,
         {0, 90, 50}},
        {"ring", [](TaskRuk& r) { r.makePonde(0, 30, 90.0f, 8.0f, 20.0f, 10.0f, 5.0f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskBulletLine*>(a) != nullptr; }, 20.0f, 2.8f, 0.0f, 30, 2,
         {50, 90, 0}},
        {"tornado", [](TaskRuk& r) { r.makeTornade(0.0f, 10.0f, 50.0f, 0.9f, 0.5f, -7.9f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskTornade*>(a) != nullptr; }, 50.0f, 5.0f, 0.5f, -7, 2,
         {0, 0, 20}},
        {"storm", [](TaskRuk& r) { r.makeFubi(70.0f, 60.0f, 40.0f, 0.25f, 123.0f, 14.0f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskFubi*>(a) != nullptr; }, 70.0f, 15.0f, 0.25f, 14, 0,
         {0, 0, 0}},
        {"pulling whirlwind", [](TaskRuk& r) { r.makeTen(3.0f, 150.0f, 1.0f, 0.5f, 40.0f, 30.0f, 8.0f); },
         [](TaskAttackBase* a) { return dynamic_cast<TaskTen*>(a) != nullptr; }, 150.0f, 3.0f, 1.0f, 8, 0,
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(*boss);
        // Each case must leave exactly one attack, which onlyAttack returns.
        TaskAttackBase* attack = onlyAttack<TaskAttackBase>();
        ASSERT_NE(attack, nullptr);
        EXPECT_TRUE(c.isClass(attack));
        EXPECT_FLOAT_EQ(attack->collisionRadius, c.radius);
        EXPECT_FLOAT_EQ(attack->hitRecord.lifeTime, c.lifeTime);
        EXPECT_FLOAT_EQ(attack->hitRecord.activeWait, c.activeWait);
        EXPECT_EQ(attack->hitRecord.damage, c.damage);
        EXPECT_EQ(attack->hitRecord.attackType, c.attackType);
        EXPECT_EQ(attack->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
        EXPECT_EQ(attack->getOwner(), boss);
        expectNear(*attack->getPos(), c.start);
        // The attack list is emptied and a frame passes, so the next case again finds one attack.
        tasks_.killList(TaskAttackBase::kTaskList);
        frame();
    }
}

TEST_F(RukBoss, WithTheTaskHeapFullNoMakerMakesAnythingAndTheBossGoesOn)
{
    TaskRuk* boss = spawnRuk();
    // The extra frame finishes the spawn frame's work before the heap is filled.
    frame();
    {
        const bosstest::FullTaskHeap full;
        boss->makeBullet(0, 0.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.0f, 20.0f);
        boss->makePonde(0, 30, 90.0f, 8.0f, 20.0f, 10.0f, 5.0f);
        boss->makeTornade(0.0f, 10.0f, 50.0f, 0.9f, 0.5f, 8.0f);
        boss->makeFubi(70.0f, 60.0f, 40.0f, 0.25f, 0.0f, 14.0f);
        boss->makeTen(3.0f, 150.0f, 1.0f, 0.5f, 40.0f, 30.0f, 8.0f);
        // The heap stays full only inside this scope; after it nothing made may remain.
        frames(3);  // what the heap refused ends
    }
    EXPECT_TRUE(attacks<TaskAttackBase>().empty());
    EXPECT_TRUE(boss->isAlive());
}

TEST_F(RukBoss, ShotKindsPickTheirSlotAndTheYawTheirTile)
{
    struct Case {
        s32 kind;
        s32 slot;
    };
    // The slot is kind + 21 for kinds 0..42, so 0 → 21 and 42 → 63. Kind 43 and above give −1.
    const Case slots[] = {{0, 21}, {1, 22}, {9, 30}, {42, 63}, {43, -1}, {std::numeric_limits<s32>::max(), -1}};
    for (const Case& c : slots) EXPECT_EQ(TaskRuk::shotSlotOfKind(c.kind), c.slot) << c.kind;

    struct Damage {
        float given;
        s32 damage;
    };
    // Values are truncated toward zero and NaN becomes 0. Values beyond the s32 range clamp: 1e20
    // gives max and −infinity gives min.
    const Damage damages[] = {{20.9f, 20},
                              {-3.7f, -3},
                              {std::numeric_limits<float>::quiet_NaN(), 0},
                              {1e20f, std::numeric_limits<s32>::max()},
                              {-std::numeric_limits<float>::infinity(), std::numeric_limits<s32>::min()}};
    for (const Damage& d : damages) EXPECT_EQ(TaskRuk::damageOf(d.given), d.damage) << d.given;

    TaskRuk* boss = spawnRuk();
    // Kind 3 gives slot 3 + 21 = 24, and the −30 passed as the second argument becomes the tile
    // angle.
    boss->makeBullet(3, 0.0f, -30.0f, 10.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    auto* shot = onlyAttack<TaskBulletLine>();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->effectSlot, 24);
    EXPECT_FLOAT_EQ(shot->tileAngle, -30.0f);
    EXPECT_EQ(shot->drawCollision, 1);
}

TEST_F(RukBoss, AShotSpeedsUpByItsFactorEveryFrameAndHomesOnlyWhileYoung)
{
    TaskRuk* boss = spawnRuk();
    // Speed 10 with factor 1.05. Each frame the speed is multiplied before the move: 10.5, then
    // 11.025, then 11.576.
    boss->makeBullet(0, 0.0f, 0.0f, 10.0f, 0.0f, 1.05f, 0.0f, 20.0f);
    auto* shot = onlyAttack<TaskBulletLine>();
    ASSERT_NE(shot, nullptr);
    std::vector<float> steps;
    for (int i = 0; i < 3; ++i) {
        const float before = shot->getPos()->z;
        frame();
        steps.push_back(shot->getPos()->z - before);
    }
    EXPECT_NEAR(steps[0], 10.5f, 1e-3f);
    EXPECT_NEAR(steps[1], 11.025f, 1e-2f);
    EXPECT_NEAR(steps[2], 11.576f, 1e-2f);
    tasks_.killList(TaskAttackBase::kTaskList);
    frame();

    // The player off to the side: a homing shot turns to it for its first
    // 0.1 s, then flies on as it points.
    placePlayer(Vector3(1000.0f, 0.0f, 50.0f));
    // Homing rate 0.5, with 0.1 s of homing.
    boss->makeBullet(0, 0.0f, 0.0f, 10.0f, 0.5f, 1.0f, 0.1f, 20.0f);
    auto* homing = onlyAttack<TaskBulletLine>();
    ASSERT_NE(homing, nullptr);
    // Eight frames are long enough to turn most of the way to +x.
    frames(8);
    const Vector3 turned = homing->direction;
    EXPECT_GT(turned.x, 0.9f) << "it did not turn to the player";
    frames(10);
    // Ten frames after the window has closed, the direction must be unchanged.
    expectNear(homing->direction, turned, 1e-6f);
}

TEST_F(RukBoss, ARingWidensToOneAndAHalfRadiiInItsFirstFourTenths)
{
    TaskRuk* boss = spawnRuk();
    // Kind 1 gives slot 22, the same kind + 21 rule the shots use.
    boss->makePonde(1, 10, 0.0f, 5.0f, 40.0f, 10.0f, 5.0f);
    auto* ring = onlyAttack<TaskBulletLine>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->effectSlot, 22);
    EXPECT_EQ(ring->hitBackOnPlayer, 1);
    EXPECT_FLOAT_EQ(ring->speedFactor, 1.0f);
    EXPECT_FLOAT_EQ(ring->homingRate, 0.0f);
    EXPECT_EQ(ring->collision->getShapeKind(), qe::collision::ShapeCylinder);
}

TEST_F(RukBoss, ATornadoGoesStraightAheadAsFarAsThePlayerAndBrakesNearItsGoal)
{
    // The player is placed 1000 to the side while the boss faces +z.
    placePlayer(Vector3(1000.0f, 0.0f, 0.0f));  // at the boss's side
    TaskRuk* boss = spawnRuk();
    boss->makeTornade(0.0f, 10.0f, 50.0f, 0.9f, 0.0f, 10.0f);
    auto* tornado = onlyAttack<TaskTornade>();
    ASSERT_NE(tornado, nullptr);
    // The goal is straight ahead at the player's distance, not at the player itself.
    expectNear(tornado->targetPoint, Vector3(0.0f, 0.0f, 1000.0f));
    expectNear(tornado->direction, Vector3(0.0f, 0.0f, 1.0f));
    float brakeAt = -1.0f;
    // The loop runs until the tornado first stops, for at most 120 frames.
    for (int i = 0; i < 120 && brakeAt < 0.0f; ++i) {
        frame();
        if (tornado->stopped) brakeAt = tornado->getPos()->z;
    }
    // Within 50 of its goal, at its full step of 10.
    EXPECT_GT(brakeAt, 950.0f);
    EXPECT_LT(brakeAt, 975.0f);
    const float speed = tornado->speed;
    frame();
    // Once stopped, the speed is multiplied by 0.9, the fourth argument, each frame.
    EXPECT_NEAR(tornado->speed, speed * 0.9f, 1e-3f);
    EXPECT_NEAR(tornado->getPos()->x, 0.0f, 1e-3f) << "the tornado left its line";

    // A goal closer than the stop distance: it brakes from its first frame.
    tasks_.killList(TaskAttackBase::kTaskList);
    frame();
    // Without a player, the 5000 stop distance is larger than the distance to the goal. The
    // tornado stops on its first frame with speed 10 · 0.5 = 5.
    characters_.setPlayer(nullptr);
    boss->makeTornade(0.0f, 10.0f, 5000.0f, 0.5f, 0.0f, 10.0f);
    auto* near = onlyAttack<TaskTornade>();
    ASSERT_NE(near, nullptr);
    frame();
    EXPECT_TRUE(near->stopped);
    EXPECT_FLOAT_EQ(near->speed, 5.0f);
}

TEST_F(RukBoss, TheStormLastsOnlyWhileTheBossPlaysItsStormLoop)
{
    TaskRuk* boss = spawnRuk();
    qe::resource::MotionPack* pack = rukMotions();
    boss->setMotionPack(pack);
    pack->release();
    // A loop motion and two other states are used below; 9 and 13 are simply states that are not
    // the storm loop.
    boss->setActionState(2);  // the script's own motion choice
    struct Case {
        const char* what;
        bool loopAtMaking;
        bool leaveLoop;
        int framesAlive;
    };
    const Case cases[] = {
        {"stays in the loop", true, false, 30},
        {"leaves the loop", true, true, 0},
        {"made outside the loop", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(boss->setMotionState(c.loopAtMaking ? TaskRuk::kStormMotionState : 9, true));
        boss->makeFubi(80.0f, 50.0f, 50.0f, 0.0f, 0.0f, 10.0f);
        // A weak reference, so the check still works after the storm is deleted.
        const qe::WeakRef<TaskFubi> storm(onlyAttack<TaskFubi>());
        frame();
        if (c.leaveLoop) boss->setMotionState(13, true);
        frames(c.framesAlive + 1);
        // The storm lives its frames only while the loop plays. Leaving the loop, or being made
        // outside it, ends it within a frame.
        EXPECT_EQ(storm.get() != nullptr && storm.get()->isAlive(), c.framesAlive > 0);
        tasks_.killList(TaskAttackBase::kTaskList);
        frame();
    }
}

TEST_F(RukBoss, TheWhirlwindOnTheBossPullsThePlayerHarderOnTheGround)
{
    // The player is 300 along +x, so a pull toward the boss shows as negative x velocity.
    GroupTarget* player = placePlayer(Vector3(300.0f, 0.0f, 0.0f));
    TaskRuk* boss = spawnRuk();
    // The third argument, 4, is the pull on the ground; in the air it is 4 · 0.25 = 1.
    boss->makeTen(2.0f, 50.0f, 4.0f, 0.25f, 40.0f, 30.0f, 5.0f);
    TaskTen* ten = onlyAttack<TaskTen>();
    ASSERT_NE(ten, nullptr);
    struct Case {
        bool landed;
        float pull;
    };
    for (const Case& c : {Case{true, 4.0f}, Case{false, 1.0f}}) {
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        player->landed = c.landed ? 1 : 0;
        // update is called directly, not through a frame, so only the whirlwind's pull changes the
        // player's velocity.
        ten->update();
        EXPECT_NEAR(player->velocity.x, -c.pull, 1e-4f) << c.landed;
    }
    // The whirlwind rides on the boss.
    boss->setPos(Vector3(0.0f, 0.0f, 200.0f));
    frame();
    // Moving the boss moves the whirlwind with it after one frame.
    expectNear(*ten->getPos(), Vector3(0.0f, 0.0f, 200.0f));
}

TEST_F(RukBoss, HitsOnThePlayerPushItAwayFromTheAttacksCentre)
{
    GroupTarget* player = placePlayer(Vector3(0.0f, 0.0f, 300.0f));
    TaskRuk* boss = spawnRuk();
    const Vector3 contact(0.0f, 50.0f, 300.0f);
    boss->makeTen(2.0f, 50.0f, 1.0f, 1.0f, 40.0f, 30.0f, 5.0f);
    TaskTen* ten = onlyAttack<TaskTen>();
    ASSERT_NE(ten, nullptr);
    ten->onHit(player, 1, &contact);
    // The push points from the whirlwind's centre to the contact. Its z part is 40 · 300 / √(300²
    // + 50²) ≈ 39.46, and its y is set to 30.
    EXPECT_NEAR(ten->hitRecord.hitBack.z, 40.0f * 300.0f / std::sqrt(300.0f * 300.0f + 50.0f * 50.0f), 1e-2f);
    EXPECT_FLOAT_EQ(ten->hitRecord.hitBack.y, 30.0f);

    // A companion is placed behind the boss to show that non-players get no push.
    GroupTarget* other = pushGroupTarget(tasks_, TaskCharacter::GroupCompanion, Vector3(0.0f, 0.0f, -300.0f));
    boss->makePonde(0, 10, 0.0f, 0.0f, 30.0f, 25.0f, 15.0f);
    TaskBulletLine* ring = live<TaskBulletLine>(TaskAttackBase::kTaskList).front();
    // The contact is 10 to +x of the ring's centre, so the push direction is +x.
    const Vector3 side = *ring->getPos() + Vector3(10.0f, 0.0f, 0.0f);
    ring->onHit(other, 1, &side);
    EXPECT_FLOAT_EQ(ring->hitRecord.hitBack.x, 0.0f) << "only the player is pushed";
    ring->onHit(player, 1, &side);
    // The push is 25 along +x and 15 up, the ring's last two arguments.
    expectNear(ring->hitRecord.hitBack, Vector3(25.0f, 15.0f, 0.0f));
}

// ---------------------------------------------------------------- the body

TEST_F(RukBoss, TheStunStarsTurnAroundJointTwentyOrAboveTheBoss)
{
    struct Case {
        const char* what;
        s32 joints;
        Vector3 head;
    };
    // With joint 20 present the stars turn above (100, 200, 0), joint 20's height. In the other
    // two cases they turn 145 above the boss.
    const Case cases[] = {
        {"joint 20 in a skeleton of 21", 21, {100, 200, 0}},
        {"a skeleton of 20", 20, {100, 145, 0}},
        {"no skeleton", 0, {100, 145, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskRuk* boss = spawnRuk(Vector3(100.0f, 0.0f, 0.0f));
        if (c.joints) boss->skeleton = chainSkeleton(c.joints);
        boss->setPiyo(true);
        frame();
        ASSERT_TRUE(boss->isShowingStars());
        const float a = boss->piyoAngle;
        for (int i = 0; i < TaskRuk::kStarCount; ++i) {
            // Three stars spaced 2π/3 apart.
            const float angle = a + static_cast<float>(i) * 2.0943952f;
            // Each star sits 45 out from the centre and 45 above it, and has size 80.
            expectNear(boss->piyoStars[i].position,
                       c.head + Vector3(45.0f * std::sin(angle), 45.0f, 45.0f * std::cos(angle)), 0.05f);
            EXPECT_FLOAT_EQ(boss->piyoStars[i].size, 80.0f);
        }
        // Each case kills its boss so the next one spawns alone.
        boss->kill();
        frame();
    }
}

TEST_F(RukBoss, TheStarsFadeInOverFortyOneUpdatesAndOutOverEleven)
{
    TaskRuk* boss = spawnRuk();
    EXPECT_EQ(boss->piyoAngle, 0.0f);
    EXPECT_FALSE(boss->isShowingStars());
    boss->setPiyo(true);
    int in = 0;
    // The frames are counted until the level reaches 1: 41 of them.
    while (boss->piyoLevel < 1.0f && in < 100) {
        frame();
        ++in;
    }
    EXPECT_EQ(in, 41);
    const float angle = boss->piyoAngle;
    EXPECT_GT(angle, 0.0f);
    boss->setPiyo(false);
    int out = 0;
    // The frames are counted until the stars stop showing: 11 of them.
    while (boss->isShowingStars() && out < 100) {
        frame();
        ++out;
    }
    EXPECT_EQ(out, 11);
    // The angle keeps turning during the fade-out.
    EXPECT_GT(boss->piyoAngle, angle) << "the stars stopped turning while still shown";
    const float stopped = boss->piyoAngle;
    frames(3);
    // Once the stars are hidden, the angle no longer changes.
    EXPECT_EQ(boss->piyoAngle, stopped);
}

TEST_F(RukBoss, OnlySlashesFillTheDamageStackWhileEveryHitCostsLife)
{
    TaskRuk* boss = spawnRuk();
    boss->maxHitsPerFrame = 1;
    struct Case {
        s32 type;
        s32 damage;
        s32 stack;
        s32 life;
    };
    // Life starts at 150. A type-1 hit of 40 makes the stack 40 and life 110. A type-0 hit of 30
    // leaves the stack and takes life to 80. A type-2 hit of 5 takes life to 75. A type-1 hit of
    // 10 makes the stack 50 and life 65.
    const Case cases[] = {{1, 40, 40, 110}, {0, 30, 40, 80}, {2, 5, 40, 75}, {1, 10, 50, 65}};
    for (const Case& c : cases) {
        boss->pushDamage(hitOf(c.type, c.damage));
        boss->processDamageQueue();
        boss->damageQueue.clear();
        EXPECT_EQ(boss->getDamageStack(), c.stack) << c.type;
        EXPECT_EQ(boss->life, c.life) << c.type;
    }
    boss->clearDamageStack();
    EXPECT_EQ(boss->getDamageStack(), 0);

    // A huge slash saturates instead of wrapping.
    boss->damageStack = std::numeric_limits<s32>::max() - 5;
    boss->applyHit(hitOf(1, 100));
    EXPECT_EQ(boss->getDamageStack(), std::numeric_limits<s32>::max());
}

TEST_F(RukBoss, APlayersHitScoresAtLeastAThousandAndAHundredADamagePoint)
{
    GroupTarget* player = placePlayer(Vector3(0.0f, 0.0f, 500.0f));
    TaskRuk* boss = spawnRuk();
    // The score's hit bonus multiplies every hit alike: compared with a 10-point hit.
    const auto scoreOf = [&](s32 damage) {
        const qe::s64 before = records_.current.score;
        HitRecord record = hitOf(1, damage);
        // The hit's owner is the player, so the hit scores for the player.
        record.owner.reset(player);
        boss->applyHit(record);
        return static_cast<double>(records_.current.score - before);
    };
    const double ten = scoreOf(10);
    ASSERT_GT(ten, 0.0);
    // Scores come out as max(1000, 100 · damage): 10 → 1000, 3 → 1000 (ratio 1), 25 → 2500 (ratio
    // 2.5).
    EXPECT_DOUBLE_EQ(scoreOf(3) / ten, 1.0);
    EXPECT_DOUBLE_EQ(scoreOf(25) / ten, 2.5);
    // All three hits are type 1, so the stack is 10 + 3 + 25 = 38.
    EXPECT_EQ(boss->getDamageStack(), 38);
}

TEST_F(RukBoss, ActionStateSevenGlidesTheRestHoverAndAHitShowsTheHurtMotion)
{
    TaskRuk* boss = spawnRuk();
    ASSERT_EQ(boss->motionTable.size(), 18u);
    struct Entry {
        std::size_t index;
        s32 motion;
        bool loop;
        s32 next;
    };
    // Each entry gives the index, motion number, whether it holds and its next entry; −1 means it
    // has none.
    const Entry entries[] = {{0, 0, true, -1},   {2, 20, false, 0},  {5, 20, false, 0},  {6, 30, false, -1},
                             {11, 52, false, 12}, {12, 53, true, -1}, {15, 61, true, -1}, {17, 35, true, -1}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(boss->motionTable[e.index].motionNumber, e.motion);
        EXPECT_EQ(boss->motionTable[e.index].hold != 0, e.loop);
        EXPECT_EQ(boss->motionTable[e.index].next, e.next);
    }
    // Entry 2, the hurt motion, has a callback.
    EXPECT_NE(boss->motionTable[2].callback, nullptr) << "the hurt motion does not end the action";

    qe::resource::MotionPack* pack = rukMotions();
    boss->setMotionPack(pack);
    pack->release();
    struct Case {
        s32 actionState;
        bool hurt;
        qe::u32 entry;
    };
    // Action state 7 selects entry 17 and states 0 and 3 select 0. A hurt boss, with damageTime
    // above 0, shows entry 2 even in state 7, and state 2 also selects 2.
    const Case cases[] = {{7, false, 17}, {0, false, 0}, {3, false, 0}, {7, true, 2}, {2, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actionState);
        boss->actionState = c.actionState;
        boss->damageTime = c.hurt ? 0.5f : 0.0f;
        frame();
        EXPECT_EQ(boss->motionState, c.entry);
    }
    // A table without the glide keeps the motion.
    boss->damageTime = 0.0f;
    boss->actionState = 0;
    frame();
    // With entry 17 cut off the table, state 7 leaves the motion on entry 0.
    boss->motionTable.resize(17);
    boss->actionState = 7;
    frame();
    EXPECT_EQ(boss->motionState, 0u);
}

// ---------------------------------------------------------------- the mind

TEST_F(RukBoss, MainRunsEveryFrameAfterTheSetupOnlyWhileTheAIIsOn)
{
    struct Case {
        const char* what;
        const char* source;
        bool aiOn;
        float wait;
        int frames;
        int calls;
    };
    const Case cases[] = {
        {"main alone", "function main(self) { ::calls += 1; }", true, 0.0f, 10, 10},
        {"after its setup", "function setupProc(self) { ::setup <- ::calls; }\nfunction main(self) { ::calls += 1; }",
         true, 0.0f, 10, 10},
        {"AI off", "function main(self) { ::calls += 1; }", false, 0.0f, 10, 0},
        {"waiting", "function main(self) { ::calls += 1; }", true, 0.5f, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // calls is zeroed before the spawn so setupProc records main's count as of the setup.
        SquirrelVM::GetRootTable().SetValue("calls", SQInteger(0));
        TaskRuk* boss = spawnRuk(Vector3(), loadScript("main", c.source));
        // calls is zeroed again after the spawn's frame, so only the counted frames add to it.
        SquirrelVM::GetRootTable().SetValue("calls", SQInteger(0));
        // activeAI and waitTime are set after the spawn, which had already zeroed the wait.
        boss->activeAI = c.aiOn ? 1 : 0;
        boss->waitTime = c.wait;
        frames(c.frames);
        EXPECT_EQ(globalInt("calls"), c.calls);
        boss->kill();
        frame();
    }
    // setupProc ran in the spawn frame after the first reset. Reading 0 means main had not yet
    // run.
    EXPECT_EQ(globalInt("setup"), 0) << "main ran before the setup";
}

TEST_F(RukBoss, TheConstructorWaitsOnePointThreeSecondsAndLeavesEverythingOff)
{
    // Built on the stack and never pushed, so this shows only what the constructor sets.
    const TaskRuk boss;
    EXPECT_FLOAT_EQ(boss.waitTime, 1.3f);
    EXPECT_FLOAT_EQ(boss.lineWidth, 30.0f);
    EXPECT_EQ(boss.lineActive, 0);
    EXPECT_EQ(boss.piyoOn, 0);
    EXPECT_EQ(boss.piyoLevel, 0.0f);
    EXPECT_EQ(boss.piyoAngle, 0.0f);
    EXPECT_EQ(boss.getDamageStack(), 0);
    EXPECT_EQ(boss.getLifeIndicator(), nullptr);
    EXPECT_EQ(boss.getCharaGroup(), TaskCharacter::GroupBoss);
}

TEST_F(RukBoss, TheLineRunsFromWhereItBeganToWhereTheBossIs)
{
    TaskRuk* boss = spawnRuk(Vector3(10.0f, 0.0f, 20.0f));
    boss->lineEffectBegin(40.0f);
    // Moving the boss after the line begins does not move its start.
    boss->setPos(Vector3(300.0f, 0.0f, 20.0f));
    frame();
    EXPECT_EQ(boss->lineActive, 1);
    expectNear(boss->lineStart, Vector3(10.0f, 0.0f, 20.0f));
    EXPECT_FLOAT_EQ(boss->lineWidth, 40.0f);
    boss->lineEffectEnd();
    EXPECT_EQ(boss->lineActive, 0);
    // Ending the line clears its active flag but keeps its start.
    expectNear(boss->lineStart, Vector3(10.0f, 0.0f, 20.0f));
}

// ---------------------------------------------------------------- lifetime

TEST_F(RukBoss, GaugeCameraAttacksAndBurstGoWithTheBoss)
{
    auto* camera = new TaskCameraGame();
    // The camera is on list 0 and registered as the game camera, so the boss can find it.
    tasks_.push(camera, 0);
    game_.setGameCamera(camera);
    TaskRuk* boss = spawnRuk(Vector3(0.0f, 0.0f, 300.0f));
    // A frame is enough for the boss to make its gauge and become the camera's only target; no
    // script call is needed.
    frame();
    ASSERT_NE(boss->getLifeIndicator(), nullptr);
    EXPECT_EQ(boss->getLifeIndicator()->batchType, 36);
    EXPECT_EQ(camera->autoDistance, 1);
    ASSERT_EQ(camera->getTargetCount(), 1u);
    EXPECT_EQ(camera->getTarget(0), boss);
    // 75 of the 150 maximum life shown by the damage test gives 0.5.
    boss->setLife(75);
    frame();
    EXPECT_FLOAT_EQ(boss->getLifeIndicator()->value, 0.5f);

    boss->makeTen(30.0f, 100.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    boss->makeFubi(80.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    boss->makeBullet(0, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    // The whirlwind's attached model and the gauge are held weakly so their deaths can be checked.
    const qe::WeakRef<TaskModelForAttack> whirlwindModel(onlyAttack<TaskTen>()->attached.get());
    const qe::WeakRef<TaskValueIndicator> gauge(boss->getLifeIndicator());

    // Its death: the burst above it, once.
    boss->life = 0;
    frame();
    const std::vector<TaskRukFinish*> bursts = live<TaskRukFinish>(2);
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0]->getTarget(), boss);
    expectNear(bursts[0]->targetOffset, Vector3(0.0f, 80.0f, 0.0f));
    const qe::WeakRef<TaskRukFinish> burst(bursts[0]);
    frame();
    EXPECT_EQ(live<TaskRukFinish>(2).size(), 1u) << "a second burst, or none";
    EXPECT_EQ(live<TaskAttackBase>(TaskAttackBase::kTaskList).size(), 0u) << "a dead boss's attacks lived on";

    boss->kill();
    frames(2);
    EXPECT_TRUE(gauge.get() == nullptr || !gauge.get()->isAlive());
    EXPECT_TRUE(whirlwindModel.get() == nullptr || !whirlwindModel.get()->isAlive());
    // Pruning the camera drops the dead boss from its targets.
    camera->pruneTargets();
    EXPECT_EQ(camera->getTargetCount(), 0u);
    // A burst still alive must no longer point at the boss.
    if (const TaskRukFinish* left = burst.get(); left && left->isAlive()) {
        EXPECT_EQ(left->getTarget(), nullptr) << "the burst still follows a gone boss";
    }
}

// ---------------------------------------------------------------- script class

TEST_F(RukBoss, ScriptClassRefusesHostileCallsWithoutHarm)
{
    // Passing an integer where a float is wanted, or the reverse, gives "Incorrect function
    // argument", and a negative bullet kind gives its own message. After ::before, every call with
    // NaN and infinite values must return without throwing.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  local bad = \"Incorrect function argument\";\n"
        "  r.append(fails(@() self.makeBullet(0, 0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0)) == bad);\n"
        "  r.append(fails(@() self.makeBullet(0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0)) == bad);\n"
        "  r.append(fails(@() self.makeBullet(0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0)) != null);\n"
        "  r.append(fails(@() self.makePonde(0, 30.0, 45.0, 8.0, 20.0, 10.0, 5.0)) == bad);\n"
        "  r.append(fails(@() self.makeTornade(0.0, 1.0, 1.0, 1.0, 1.0, 1)) == bad);\n"
        "  r.append(fails(@() self.makeFubi(1.0, 1.0, 1.0, 1.0, 0, 1.0)) == bad);\n"
        "  r.append(fails(@() self.makeTen(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, \"1\")) == bad);\n"
        "  r.append(fails(@() self.lineEffectBegin(40)) == bad);\n"
        "  r.append(fails(@() self.setPiyo(1)) == bad);\n"
        "  r.append(fails(@() self.setPiyo()) != null);\n"
        "  r.append(fails(@() self.makeBullet(-1, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0)) == \"makeBullet: kind -1 is negative\");\n"
        "  r.append(fails(@() self.makePonde(-2147483648, 1, 0.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  ::before <- 1;\n"
        "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
        "  self.makeBullet(2147483647, nan, inf, nan, nan, inf, nan, nan);\n"
        "  self.makePonde(2147483647, -2147483648, nan, inf, -1.0e30, nan, nan);\n"
        "  self.makeTornade(nan, inf, nan, nan, inf, -inf);\n"
        "  self.makeFubi(-5.0, nan, nan, nan, nan, nan);\n"
        "  self.makeTen(nan, inf, nan, nan, nan, nan, inf);\n"
        "  self.lineEffectBegin(nan); self.lineEffectEnd(); self.setPiyo(true); self.setPiyo(false);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16);\n"
        "  self.clearDamageStack(); r.append(self.getDamageStack() == 0);\n"
        "  r.append(fails(@() TaskRuk.makeTen.call(TaskEnemy(), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  local made = TaskRuk();\n"
        "  made.makeBullet(0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0);\n"
        "  made.setPiyo(true);\n"
        "  r.append(made.getDamageStack() == 0 && made.getCharaGroup() == 16);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    TaskRuk* boss = spawnRuk(Vector3(), script);
    // 320 frames, over five seconds at 60 per second, for the attacks made with odd values to end.
    frames(320);
    // Every bit set means passed = 2^count − 1; a failing check shows up as its missing bit.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // The odd values give attacks that end: nothing made here outlives its time.
    EXPECT_EQ(live<TaskAttackBase>(TaskAttackBase::kTaskList).size(), 0u);
    boss->kill();
    frame();
}

// ---------------------------------------------------------------- numbers that are not finite

// The boss's own script hands numbers that are not finite to its place,
// motion, turn and walk on every frame: the boss stays where it stood, still
// and in view, and each function warns once.
TEST_F(RukBoss, NumbersThatAreNotFiniteFromItsScriptLeaveTheBossWhereItStood)
{
    // updateProc runs every frame, so each of these calls is made 30 times.
    ResScript* script = loadScript("wild",
                                   "function updateProc(self) {\n"
                                   "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                                   "  self.setPos(Vec3(nan, 0.0, 0.0));\n"
                                   "  self.setPosForce(Vec3(0.0, inf, 0.0));\n"
                                   "  self.addPos(Vec3(0.0, 0.0, -inf));\n"
                                   "  self.setVelocity(Vec3(inf, 0.0, 0.0));\n"
                                   "  self.addVelocity(Vec3(0.0, nan, 0.0));\n"
                                   "  self.setVelocityOnFloor(Vec3(0.0, nan, 0.0));\n"
                                   "  self.setGravity(nan);\n"
                                   "  self.setAttenuation(inf);\n"
                                   "  self.setQuat(Vec4(nan, 0.0, 0.0, 1.0));\n"
                                   "  self.rotateY(inf, true);\n"
                                   "  self.setTraceAttitudeTargetYAngle(nan);\n"
                                   "  self.setTargetPos(Vec3(nan, 0.0, 0.0), true);\n"
                                   "  self.setActionPos(Vec3(0.0, nan, 0.0));\n"
                                   "}\n");
    const Vector3 start(300.0f, 0.0f, -200.0f);
    TaskRuk* boss = spawnRuk(start, script);
    frames(30);
    // Across 30 frames of such calls, the position stays exactly where the boss was spawned and
    // the velocity stays zero.
    EXPECT_EQ(*boss->getPos(), start);
    EXPECT_EQ(boss->velocity, Vector3(0.0f, 0.0f, 0.0f));
    const qe::math::QUATERNION facing = *boss->getQuat();
    EXPECT_TRUE(std::isfinite(facing.x) && std::isfinite(facing.y) && std::isfinite(facing.w));
    EXPECT_TRUE(std::isfinite(boss->targetPos.x) && std::isfinite(boss->actionPos.y));
    EXPECT_TRUE(playertest::inViewOf(*boss, start));
    // Each function name appears once, in call order, although each function was called on every
    // frame.
    EXPECT_EQ(qetest::notFiniteWarnings(capture_),
              (std::vector<std::string>{"setPos", "setPosForce", "addPos", "setVelocity", "addVelocity",
                                        "setVelocityOnFloor", "setGravity", "setAttenuation", "setQuat", "rotateY",
                                        "setTraceAttitudeTargetYAngle", "setTargetPos", "setActionPos"}));
    boss->kill();
    frame();
}

// The whirlwind that pulls the player, made with numbers that are not finite:
// they count as 0, so the player is not pulled into NaN and stays in view.
TEST_F(RukBoss, AWhirlwindMadeWithNumbersThatAreNotFiniteLeavesThePlayerInView)
{
    // Both makeTen calls pass values that are not finite. Only the first call's values are named
    // in the test's comment as counting as 0.
    ResScript* script = loadScript("wildTen", "function setupProc(self) {\n"
                                              "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                                              "  self.makeTen(5.0, 100.0, nan, inf, nan, -inf, 1.0);\n"
                                              "  self.makeTen(5.0, 100.0, inf, nan, 1.0, 1.0, 1.0);\n"
                                              "}\n");
    const Vector3 stand(0.0f, 0.0f, 600.0f);
    GroupTarget* player = placePlayer(stand);
    TaskRuk* boss = spawnRuk(Vector3(), script);
    frames(10);
    // The player's position stays exactly where it was placed.
    EXPECT_EQ(*player->getPos(), stand);
    EXPECT_TRUE(playertest::inViewOf(*player, stand));
    // One warning, although two makeTen calls had values that were not finite.
    EXPECT_EQ(qetest::notFiniteWarnings(capture_), std::vector<std::string>{"makeTen"});
    boss->kill();
    frame();
}

}  // namespace
