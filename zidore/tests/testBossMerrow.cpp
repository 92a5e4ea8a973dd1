// The boss Merrow: her damage stack, life bar and aura, the angle to the
// player, her butterflies, rings, orbiting swarm, lasers and shock wave, and
// her script class under hostile calls.
#include "TaskMerrow.h"
#include "TaskMerrowAttacks.h"
#include "bossTestFixture.h"
#include "missionFuncs.h"
#include "missionFuncsCharacter.h"
#include "qePlay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using script::Vec4;
using bosstest::expectNear;

// Radians per degree: dividing by it turns radians into degrees, multiplying turns degrees into
// radians.
constexpr float kDeg = 0.017453292f;
// A NaN fed to the makers as a count and as an easing rate, to check they ignore it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The yaw the task faces, in degrees.
float yawOf(qe::task::Locater& task)
{
    // Turns her local +z forward by the task's quaternion. atan2(x, z) then measures the yaw from
    // +z towards +x, so a task facing +x reads 90 and one facing -z reads 180.
    const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *task.getQuat());
    return std::atan2(forward.x, forward.z) / kDeg;
}

// Boss fixture that also owns a play system, so her aura, glows and play-carrying shots can be
// looked up by handle.
class BossMerrow : public bosstest::RecordedBossFixture {
protected:
    // The plays her makers start, long enough to outlive the tests.
    static constexpr s32 kPlays[] = {147, 148, 149, 150, 151, 152, 168, 169, 174};

    // Each of her plays is registered with a length of 60000, so no handle ends during a test on
    // its own. The reference that new gave each play is released once it is registered.
    void SetUp() override
    {
        RecordedBossFixture::SetUp();
        ASSERT_TRUE(plays_.init(nullptr));
        for (const s32 number : kPlays) {
            auto* play = new qe::resource::Play();
            play->totalLength = 60000;
            ASSERT_TRUE(plays_.registerPlay(number, play));
            play->release();
        }
    }
    // Tasks are cleared while plays_ still exists, because her tasks and shots hold play handles
    // that they give back when they die.
    void TearDown() override
    {
        tasks_.clearAll();
        plays_.term();
        RecordedBossFixture::TearDown();
    }

    // Merrow at the position facing yawDegrees, held still, on task list 5;
    // her three sprite handles stand in as 11, 12 and 13.
    TaskMerrow* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f), float yawDegrees = 0.0f)
    {
        // Sprite handles are numbered 11 upwards, one for each of her SpriteCount sprites. The
        // tests below check shots against 11, 12 and 13.
        auto* boss = standStill(new TaskMerrow(), at, yawDegrees);
        for (s32 i = 0; i < TaskMerrow::SpriteCount; ++i) boss->spriteHandles[i] = 11 + i;
        // Her collision is built before she joins task list 5, where the helpers that find live
        // bosses look for her.
        boss->createCollision();
        tasks_.push(boss, 5);
        return boss;
    }

    // Packs a shot's motion in the makers' order: speed, acceleration, top speed, start.
    static Vec4 motion(float speed, float accel = 0.0f, float top = 100.0f, float start = 0.0f)
    {
        return Vec4{speed, accel, top, start};
    }

    // Handle 0 stands for no play. Any other handle counts as live only while its root can still
    // be found.
    bool playLives(qe::u64 handle) const { return handle && plays_.findRoot(handle); }

    // Whether her live shots of that kind take life from the player before
    // the last of them is gone (shots that strike go with their blow).
    template <class Shot>
    bool strikes(TaskCharacter& player)
    {
        // Weak references read null once a shot dies, so the loop can watch the shots without
        // holding killed tasks alive.
        std::vector<qe::WeakRef<Shot>> shots;
        for (Shot* shot : attacks<Shot>()) shots.emplace_back(shot);
        const auto anyLives = [&] { return std::any_of(shots.begin(), shots.end(), [](auto& s) { return s.get(); }); };
        player.life = kFullLife;
        // Runs at most 3600 frames, stopping early once every watched shot is gone.
        for (int n = 0; n < 60 * 60 && anyLives(); ++n) frame();
        return player.life < kFullLife;
    }
    // Life far above any shot's damage, so blows only lower it and the player is never killed.
    static constexpr qe::s32 kFullLife = 100000;

    qe::system::Play plays_;
};

// ---------------------------------------------------------------- the boss itself

TEST_F(BossMerrow, TheDamageStackSumsEveryHitAndTheScriptsAdditions)
{
    // Allows four hits a frame, so each hit pushed below is processed.
    TaskMerrow* boss = spawn();
    boss->setInitialLife(1000);
    boss->maxHitsPerFrame = 4;
    EXPECT_EQ(boss->getDamageStack(), 0);
    for (const s32 attackType : {1, 24}) {
        // Attack type 1 does 30 and type 24 does 12, so the stack should read 30 + 12 = 42.
        boss->pushDamage(bosstest::hitOf(attackType, attackType == 1 ? 30 : 12));
        boss->processDamageQueue();
        // Clearing the queue keeps the next processDamageQueue from counting the first hit again.
        boss->damageQueue.clear();
    }
    EXPECT_EQ(boss->getDamageStack(), 42) << "every kind of hit counts";
    boss->addDamageStack(-2);
    EXPECT_EQ(boss->getDamageStack(), 40);
    // 40 + INT_MAX would pass the largest int; the stack must stay at INT_MAX instead of wrapping
    // negative.
    boss->addDamageStack(INT_MAX);
    EXPECT_EQ(boss->getDamageStack(), INT_MAX) << "held at the end of the integers";
    boss->clearDamageStack();
    EXPECT_EQ(boss->getDamageStack(), 0);
}

TEST_F(BossMerrow, TheLifeBarIsMadeWithHerShownOnRequestAndKilledWithHer)
{
    TaskMerrow* boss = spawn();
    EXPECT_EQ(boss->getCharaGroup(), TaskCharacter::GroupBoss);
    EXPECT_TRUE(boss->isTargetable());
    // Boss gauges live on task list 1, and exactly one is made when she spawns.
    const auto bars = live<TaskValueIndicator>(1);
    ASSERT_EQ(bars.size(), 1u);
    TaskValueIndicator* bar = bars[0];
    EXPECT_EQ(bar->batchType, TaskValueIndicator::kBossGaugeEntry);
    boss->killLifebar();
    // killLifebar from her script must leave her own bar standing.
    EXPECT_EQ(boss->getLifeIndicator(), bar) << "her bar is not the script's to kill";
    boss->setEnableLifeBar(0);
    EXPECT_FALSE(bar->isRenderEnable());
    boss->setEnableLifeBar(1);
    EXPECT_TRUE(bar->isRenderEnable());
    // Life 100 of an initial 400 should fill the bar to 100 / 400 = 0.25 once frames have run.
    boss->setInitialLife(400);
    boss->life = 100;
    frames(2);
    EXPECT_FLOAT_EQ(bar->value, 0.25f);
    boss->kill();
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty()) << "the bar outlived her kill";
}

TEST_F(BossMerrow, TheAuraFollowsJointZeroBelowItAndEndsWithHer)
{
    TaskMerrow* boss = spawn(Vector3(100.0f, 0.0f, 50.0f), 90.0f);
    // The aura play starts in spawn, so it is live before any frame runs.
    ASSERT_TRUE(playLives(boss->aura)) << "the aura starts with her";
    frames(1);
    {
        SCOPED_TRACE("no joint 0: her origin");
        // With no joint 0 the aura sits 130 below her origin: (100, 0, 50) becomes (100, -130,
        // 50).
        expectNear(*plays_.findRoot(boss->aura)->getPos(), Vector3(100.0f, -130.0f, 50.0f));
    }

    // Joint 0 beside her body; facing +x, her local +x is the world's -z.
    bosstest::SkeletonBuilder skeleton;
    // Joint 0 sits at local (40, 250, 0) under joint 7. At (100, 0, 50) facing +x, local +40 x
    // becomes world -40 z, and 250 - 130 gives y 120, so the aura is at (100, 120, 10). The second
    // case works the same way: 80 + 250 - 130 = 200.
    skeleton.joint(0, Vector3(40.0f, 250.0f, 0.0f), skeleton.joint(7, Vector3(0.0f, 0.0f, 0.0f)));
    boss->skeleton = skeleton.finish();
    struct Case {
        Vector3 bossAt;
        Vector3 auraAt;
    };
    const Case cases[] = {{{100.0f, 0.0f, 50.0f}, {100.0f, 120.0f, 10.0f}}, {{-300.0f, 80.0f, 0.0f}, {-300.0f, 200.0f, -40.0f}}};
    for (const Case& c : cases) {
        boss->setPos(c.bossAt);
        frames(1);
        expectNear(*plays_.findRoot(boss->aura)->getPos(), c.auraAt);
    }
    const qe::u64 aura = boss->aura;
    boss->kill();
    // Her kill must end the aura play at once; a play left to fade out on its own would still be
    // found by handle.
    EXPECT_FALSE(playLives(aura)) << "killed with her, not left to fade";
}

TEST_F(BossMerrow, TheShotAngleIsTheDegreesAboutYToThePlayerOrTheOrigin)
{
    TaskMerrow* boss = spawn(Vector3(0.0f, 0.0f, 10.0f));
    // From (0, 0, 10) the origin lies at offset (0, 0, -10), and atan2(0, -10) is 180 degrees.
    EXPECT_FLOAT_EQ(boss->getShotAngle(), 180.0f) << "without a player the origin lies towards -z";
    GroupTarget* player = placePlayer(Vector3());
    struct Case {
        Vector3 offset;
        float degrees;
    };
    // Each case is atan2(x, z) of the offset in degrees; for (10, 0, 0) that is 90. Height is
    // ignored, and with x and z both zero the angle must come out 0, not NaN.
    const Case cases[] = {
        {{0.0f, 0.0f, 30.0f}, 0.0f}, {{10.0f, 0.0f, 0.0f}, 90.0f}, {{0.0f, 5.0f, -10.0f}, 180.0f},
        {{-10.0f, 0.0f, 0.0f}, -90.0f}, {{0.0f, 50.0f, 0.0f}, 0.0f},  // right above her: no NaN
    };
    for (const Case& c : cases) {
        player->setPos(*boss->getPos() + c.offset);
        EXPECT_FLOAT_EQ(boss->getShotAngle(), c.degrees);
    }
}

TEST_F(BossMerrow, HideJointShrinksOnlyTheNumberedJoint)
{
    TaskMerrow* boss = spawn();
    bosstest::SkeletonBuilder wings;
    wings.joint(7, Vector3(0.0f, 50.0f, 0.0f), wings.joint(0, Vector3(0.0f, 0.0f, 0.0f)));
    boss->skeleton = wings.finish();
    // Joint 7 is in the model and is shrunk. Joint 42 is not, and must be passed over without
    // error.
    TaskMerrow::hideJoint(*boss, 7);
    TaskMerrow::hideJoint(*boss, 42);  // not in the model: nothing
    // Only x and z are shrunk, to a tiny non-zero scale; joint 0 keeps its scale of 1.
    EXPECT_FLOAT_EQ(boss->findJoint(7)->transform.scale.x, 1.1920929e-7f);
    EXPECT_FLOAT_EQ(boss->findJoint(7)->transform.scale.z, 1.1920929e-7f);
    EXPECT_FLOAT_EQ(boss->findJoint(0)->transform.scale.y, 1.0f);
}

TEST_F(BossMerrow, TheSpecificEntryOfKindEightMakesHer)
{
    const BossFactory factory = getBossFactory(8);
    ASSERT_NE(factory, nullptr);
    TaskCharacter* made = factory();
    ASSERT_NE(dynamic_cast<TaskMerrow*>(made), nullptr);
    // Pushed onto list 5 so that TearDown's clearAll disposes of it.
    tasks_.push(made, 5);
}

// ---------------------------------------------------------------- butterflies

TEST_F(BossMerrow, RadialTypesPlaceTheirShotsRoundHerWithTheirLook)
{
    struct Case {
        s32 type;
        qe::u64 sprite;  // 0: none
        qe::ColorFloat colour;
        bool rises;
        bool down;
        float animRate;
    };
    const Case cases[] = {
        {0, 11, {1.0f, 0.5f, 0.5f, 1.0f}, true, false, 0.01f},
        {1, 11, {0.5f, 1.0f, 0.5f, 1.0f}, true, false, 0.01f},
        {2, 11, {0.5f, 0.5f, 1.0f, 1.0f}, true, false, 0.01f},
        {3, 13, {1.0f, 0.5f, 0.5f, 1.0f}, false, true, 0.0f},
    };
    // Facing +x: her local +z is the world's +x, her local +x the world's -z.
    TaskMerrow* boss = spawn(Vector3(1000.0f, 0.0f, 0.0f), 90.0f);
    const Vector3 expected[] = {{1100.0f, 60.0f, 0.0f}, {1000.0f, 60.0f, -100.0f}, {900.0f, 60.0f, 0.0f},
                                {1000.0f, 60.0f, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Arguments: type, count 4, motion, height 60, 0, collision radius 25, size 90 and damage
        // 12.7. The checks below show the damage cut to 12.
        boss->makeRadial(c.type, 4, motion(5.0f), 60.0f, 0.0f, 25.0f, 90.0f, 12.7f);
        const auto shots = attacks<TaskHomingButterfly>();
        ASSERT_EQ(shots.size(), 4u);
        for (size_t i = 0; i < shots.size(); ++i) {
            TaskHomingButterfly& shot = *shots[i];
            expectNear(*shot.getPos(), expected[i]);
            // Shot i must face 90 * (i + 1) degrees, its own direction out from her. remainder
            // wraps the difference into [-180, 180], so 450 and 90 compare equal.
            EXPECT_NEAR(std::remainder(yawOf(shot) - 90.0f * static_cast<float>(i + 1), 360.0f), 0.0f, 0.01f)
                << "flies outwards";
            EXPECT_EQ(shot.spriteHandle, c.sprite);
            EXPECT_EQ(shot.spriteColor.r, c.colour.r);
            EXPECT_EQ(shot.spriteColor.g, c.colour.g);
            EXPECT_EQ(shot.spriteColor.b, c.colour.b);
            // Types 0 to 2 rise at 0.25 and cannot be cancelled. Type 3 uses sprite 13, knocks the
            // player down, does not animate and can be cancelled.
            EXPECT_EQ(shot.riseRate, c.rises ? 0.25f : 0.0f);
            EXPECT_EQ(shot.hitRecord.allowCancel, !c.rises);
            EXPECT_EQ(shot.hitRecord.down, c.down);
            EXPECT_EQ(shot.animRate, c.animRate);
            EXPECT_EQ(shot.size, 90.0f);
            EXPECT_EQ(shot.turnRate, 0.0f) << "never turns";
            EXPECT_EQ(shot.hitRecord.lifeTime, 3.0f);
            EXPECT_EQ(shot.hitRecord.damage, 12);
            EXPECT_EQ(shot.hitRecord.activeWait, 0.1f);
            EXPECT_EQ(shot.collisionRadius, 25.0f);
            EXPECT_EQ(shot.getOwner(), boss);
            EXPECT_EQ(shot.hitRecord.groupTarget, TaskCharacter::GroupPlayer);
        }
        // Killed so the next case counts only the shots it makes.
        for (TaskHomingButterfly* shot : shots) shot->kill();
    }
}

TEST_F(BossMerrow, CountsOutsideTheirBoundsAreRefusedOrCut)
{
    TaskMerrow* boss = spawn();
    struct Case {
        const char* maker;
        s32 count;
        float ringCount;
        size_t made;
        size_t failedChecks;
    };
    // A count of 0 makes nothing, quietly. A negative count makes nothing and fails one check. A
    // huge count is cut to kShotLimit and fails one check. The ring reads its count from the float
    // x of its third Vec4 and truncates it, so 2.9 makes 2. A count under 1, negative or NaN makes
    // none, and 1e30 is cut to the limit.
    const Case cases[] = {
        {"radial", 0, 0.0f, 0, 0},        {"radial", -4, 0.0f, 0, 1},       {"radial", INT_MAX, 0.0f, TaskMerrow::kShotLimit, 1},
        {"velmor", 0, 0.0f, 0, 0},        {"velmor", -1, 0.0f, 0, 1},       {"velmor", 3, 0.0f, 3, 0},
        {"ring", 0, 2.9f, 2, 0},          {"ring", 0, 0.99f, 0, 0},         {"ring", 0, -5.0f, 0, 0},
        {"ring", 0, kNaN, 0, 0},          {"ring", 0, 1.0e30f, TaskMerrow::kShotLimit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maker) + " " + std::to_string(c.count) + " " + std::to_string(c.ringCount));
        // Cleared each case so failedChecks counts only this maker's complaints.
        capture_.clear();
        const std::string maker = c.maker;
        const Vec4 any{1.0f, 0.0f, 1.0f, 0.0f};
        if (maker == "radial") {
            boss->makeRadial(1, c.count, any, 0.0f, 0.0f, 10.0f, 50.0f, 5.0f);
        } else if (maker == "velmor") {
            boss->makeVelmor(c.count, 50.0f, any, 0.0f, any, 2.0f, 0.0f, 5.0f);
        } else {
            boss->makeRing(0, Vec4{}, any, Vec4{c.ringCount, 100.0f, 1.0f, 0.5f}, any, any, 2.0f, 5.0f);
        }
        const auto shots = attacks<TaskHomingButterfly>();
        EXPECT_EQ(shots.size(), c.made);
        EXPECT_EQ(capture_.failedChecks().size(), c.failedChecks);
        for (TaskHomingButterfly* shot : shots) shot->kill();
    }
}

TEST_F(BossMerrow, HomingKindsPickTheirLookAndTheColourTableNeverReadsOutside)
{
    TaskMerrow* boss = spawn();
    struct Case {
        s32 kind;
        s32 play;  // 0: no play carried
        qe::u64 sprite;
        s32 colour;  // row of the table
        float animPhase;
        bool down;
    };
    // Kinds -1, 0 and 2 carry plays 149, 150 and 152 and no sprite. Kinds 3 to 5 use sprite 11, 6
    // to 8 sprite 12 and 9 upwards sprite 13, which also knocks the player down. Kind -40 points
    // at a play that was never registered, so the shot is still made but carries nothing.
    const Case cases[] = {
        {-1, 149, 0, 0, 0.5f, false}, {0, 150, 0, 0, 0.5f, false},  {2, 152, 0, 0, 0.5f, false},
        {3, 0, 11, 0, 0.5f, false},   {5, 0, 11, 2, 0.5f, false},   {6, 0, 12, 0, 0.0f, false},
        {8, 0, 12, 2, 2.0f, false},   {9, 0, 13, 0, 0.0f, true},    {13, 0, 13, 1, 1.0f, true},
        {-40, 0, 0, 0, 0.5f, false},  // a play that does not exist: nothing carried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The x of the third argument is the turn rate in degrees (2). Its y and z are where
        // homing starts and ends (0.5 and 2.5).
        TaskHomingButterfly* shot = boss->makeHoming(c.kind, Vector3(0.0f, 100.0f, 50.0f), motion(4.0f),
                                                     Vector3(2.0f, 0.5f, 2.5f), Vec4{80.0f, 0.5f, 0.02f, 0.2f},
                                                     Vector3(0.0f, 20.0f, 0.0f), 4.0f, 7.0f);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(playLives(shot->playHandle), c.play != 0);
        if (c.play) EXPECT_EQ(plays_.findRoot(shot->playHandle)->getPlay(), plays_.findPlay(c.play));
        EXPECT_EQ(shot->spriteHandle, c.sprite);
        if (c.sprite) {
            const qe::ColorFloat& colour = TaskHomingButterfly::kKindColors[c.colour];
            EXPECT_EQ(shot->spriteColor.r, colour.r);
            EXPECT_EQ(shot->spriteColor.g, colour.g);
            EXPECT_EQ(shot->spriteColor.b, colour.b);
        }
        EXPECT_EQ(shot->animPhase, c.animPhase);
        EXPECT_EQ(shot->hitRecord.down, c.down);
        EXPECT_EQ(shot->turnRate, 2.0f * kDeg);
        EXPECT_EQ(shot->homingStart, 0.5f);
        EXPECT_EQ(shot->homingEnd, 2.5f);
        EXPECT_TRUE(shot->hitRecord.hitSerial);
        shot->kill();
    }
    const qe::ColorFloat* table = TaskHomingButterfly::kKindColors;
    // colorOfKind must wrap any int into the three rows, as ((kind % 3) + 3) % 3. -1 gives row 2.
    // INT_MIN % 3 is -2 in C++, so it gives row 1. INT_MAX gives row 1.
    for (const s32 kind : {-1, -2, -3, -4, INT_MIN, INT_MAX, 3, 4, 5}) {
        SCOPED_TRACE(kind);
        const qe::ColorFloat& colour = TaskHomingButterfly::colorOfKind(kind);
        EXPECT_GE(&colour, table);
        EXPECT_LT(&colour, table + 3);
        EXPECT_EQ(&colour, &table[((kind % 3) + 3) % 3]);
    }
}

TEST_F(BossMerrow, AButterflyRisesAndReddensTowardsANearPlayerInTheAirAndFadesBackFarOff)
{
    TaskMerrow* boss = spawn();
    GroupTarget* player = placePlayer(Vector3(0.0f, 300.0f, 0.0f));
    // One type 0 shot at height 0 with speed 0, so only the rise moves its y.
    boss->makeRadial(0, 1, motion(0.0f), 0.0f, 0.0f, 10.0f, 50.0f, 5.0f);
    TaskHomingButterfly* shot = onlyAttack<TaskHomingButterfly>();
    ASSERT_NE(shot, nullptr);
    struct Case {
        Vector3 playerAt;
        float share;  // of the gap to 80 above the player, per frame
    };
    // The shot starts at (0, 0, 100): the player over it at distance under 100, then past 600.
    const Case cases[] = {{{0.0f, 0.0f, 100.0f}, 0.25f}, {{0.0f, 0.0f, 1000.0f}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        player->setPos(c.playerAt);
        player->landed = 0;
        const float y = shot->getPos()->y;
        const qe::ColorFloat colour = shot->spriteColor;
        frame();
        const float goal = c.playerAt.y + 80.0f;
        EXPECT_NEAR(shot->getPos()->y, y + (goal - y) * c.share, 0.01f);
        if (c.share > 0.0f) {
            EXPECT_NEAR(shot->spriteColor.g, colour.g + (0.0f - colour.g) * c.share, 1.0e-5f) << "towards red";
        } else {
            EXPECT_NEAR(shot->spriteColor.g, colour.g + (shot->baseColor.g - colour.g) * 0.1f, 1.0e-5f)
                << "a tenth back to its own colour";
        }
    }
    player->setPos(Vector3(0.0f, 0.0f, 100.0f));
    // landed = 1 marks the player as on the ground, which must stop the rise altogether.
    player->landed = 1;
    const float y = shot->getPos()->y;
    frame();
    EXPECT_EQ(shot->getPos()->y, y) << "a player on the ground draws no butterfly up";
}

TEST_F(BossMerrow, RingButterfliesCircleThenStandThenFlyEachDelayedByTheStep)
{
    // Ring of 2 about (0, 100, 0) in her frame, radius 100, 9 degrees per
    // frame for 0.5 s, standing until 1.0 s (+0.2 s for the second).
    TaskMerrow* boss = spawn(Vector3(0.0f, 0.0f, 500.0f));
    // Kind 4 carries play 151. The fourth Vec4 gives the count 2, the radius 100, 9 degrees a
    // frame and 0.5 s of circling. The fifth's z of 0.2 staggers each shot's wait. The 2.0 after
    // it sets the life past that wait.
    boss->makeRing(4, Vec4{0.0f, 100.0f, 0.0f, 0.0f}, Vec4{0.0f, 2.0f, 8.0f, 1.0f}, Vec4{2.0f, 100.0f, 9.0f, 0.5f},
                   Vec4{60.0f, 0.0f, 0.02f, 0.2f}, Vec4{0.0f, 20.0f, 0.2f, 1.0f}, 2.0f, 5.0f);
    const auto shots = attacks<TaskRollingButterfly>();
    ASSERT_EQ(shots.size(), 2u);
    const Vector3 centre(0.0f, 100.0f, 500.0f);
    for (s32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TaskRollingButterfly& shot = *shots[i];
        const float delay = 0.2f * static_cast<float>(i);
        // The wait grows by 0.2 per shot. Shot 1's hit turns on 0.1 s after its wait ends, at 1.3
        // s, and its life ends 2.0 s after, at 3.2 s.
        EXPECT_FLOAT_EQ(shot.accelWait, 1.0f + delay);
        EXPECT_FLOAT_EQ(shot.hitRecord.activeWait, 1.0f + delay + 0.1f);
        EXPECT_FLOAT_EQ(shot.hitRecord.lifeTime, 1.0f + delay + 2.0f);
        // Two shots are pi radians apart, so they start on opposite sides of the centre: +100 x
        // and -100 x.
        EXPECT_FLOAT_EQ(shot.orbitAngle, 3.1415927f * static_cast<float>(i));
        expectNear(*shot.getPos(), centre + Vector3(i == 0 ? 100.0f : -100.0f, 0.0f, 0.0f));
        EXPECT_EQ(shot.spriteHandle, 0u) << "kinds above 2 carry a play";
        EXPECT_TRUE(playLives(shot.playHandle));
    }
    EXPECT_EQ(plays_.findRoot(shots[0]->playHandle)->getPlay(), plays_.findPlay(151));

    framesFor(0.25f);  // circling: on the circle, a quarter of the way round
    for (TaskRollingButterfly* shot : shots) {
        EXPECT_NEAR((*shot->getPos() - centre).length(), 100.0f, 1.0f);
        expectNear(*shot->getPos(), shot->orbitPoint(), 0.5f);
    }
    // At 0.75 s the shots have stopped circling. Each stands until its own wait ends, at 1.0 s and
    // 1.2 s.
    framesFor(0.5f);  // standing
    const Vector3 stood = *shots[1]->getPos();
    framesFor(0.25f);
    // At 1.0 s shot 0 has still not moved off.
    EXPECT_EQ(shots[0]->speed, 0.0f);
    expectNear(*shots[1]->getPos(), stood, 0.0f);
    // 1.15 s: past shot 0's wait of 1.0 but short of shot 1's 1.2.
    framesFor(0.15f);  // the first flies, the second still stands
    EXPECT_GT(shots[0]->speed, 0.0f);
    EXPECT_EQ(shots[1]->speed, 0.0f);
    framesFor(0.2f);
    EXPECT_GT(shots[1]->speed, 0.0f);
    EXPECT_GT((*shots[1]->getPos() - stood).length(), 0.0f) << "flies off at last";
}

TEST_F(BossMerrow, VelmorchoRidesAWideningOrbitAboutHerWithoutNaNAtItsCentre)
{
    TaskMerrow* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    // The third argument is the radius speed 2, acceleration 1 and top speed 4. Only 3 of the spin
    // Vec4 is used, as degrees a frame. The 100 lifts the orbit centre to y 100 above her.
    boss->makeVelmor(4, 60.0f, Vec4{2.0f, 1.0f, 4.0f, 0.0f}, 0.0f, Vec4{3.0f, 9.0f, 9.0f, 9.0f}, 5.0f, 100.0f, 6.0f);
    const auto swarm = attacks<TaskVelmorcho>();
    ASSERT_EQ(swarm.size(), 4u);
    frames(1);
    for (s32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TaskVelmorcho& shot = *swarm[i];
        EXPECT_EQ(shot.spriteHandle, 11u);
        EXPECT_EQ(shot.collisionRadius, 10.0f);
        EXPECT_FALSE(shot.hitRecord.allowCancel);
        expectNear(shot.orbitCenter, Vector3(0.0f, 100.0f, 0.0f));
        EXPECT_FLOAT_EQ(shot.orbitAngleSpeed, 3.0f * kDeg) << "only the first spin value counts";
        const Vector3 offset = *shot.getPos() - shot.orbitCenter;
        // The orbit starts at radius 150. One frame at radius speed 2 takes it to about 152.
        EXPECT_NEAR(std::hypot(offset.x, offset.z), 150.0f + 2.0f, 2.0f) << "one frame out from 150";
    }
    frames(10);
    // Acceleration 1 a frame from speed 2 would pass 4 within ten frames, so the speed stops at
    // its top of 4.
    EXPECT_EQ(swarm[0]->radiusSpeed, 4.0f) << "capped at its top speed";

    // An orbit shrunk onto the shot's own spot: it keeps its heading.
    TaskVelmorcho& still = *swarm[0];
    still.orbitRadius = 0.0f;
    still.radiusSpeed = 0.0f;
    still.radiusAccel = 0.0f;
    // Puts the shot on the centre's vertical with zero radius. The direction from the centre then
    // has zero length, and the shot must keep its heading instead of turning it into NaN.
    still.setPos(Vector3(still.orbitCenter.x, still.getPos()->y, still.orbitCenter.z));
    frames(2);
    EXPECT_TRUE(std::isfinite(still.getPos()->x) && std::isfinite(still.getQuat()->w));
}

// Her middle-range patterns as her script draws them: the ring's lanes and
// the swarm's turning orbit are laid so a player who stays put, at any
// bearing, is struck by a butterfly.
TEST_F(BossMerrow, HerRingAndSwarmStrikeAPlayerStandingAtMiddleRangeAtAnyBearing)
{
    TaskMerrow* boss = spawn(Vector3(100.0f, 0.0f, -50.0f), 30.0f);
    struct Case {
        float bearing;  // degrees about Y from her
        bool angry;
    };
    const Case cases[] = {{0.0f, false}, {75.0f, false}, {160.0f, true}, {-110.0f, false}, {-35.0f, true}};
    GroupTarget* player = placePlayer(*boss->getPos());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bearing " << c.bearing << (c.angry ? ", angry" : ""));
        // 650 out from her on the case's bearing, measured like yawOf: sin for x, cos for z.
        const Vector3 place = *boss->getPos() + Vector3(650.0f * std::sin(c.bearing * kDeg), 0.0f,
                                                        650.0f * std::cos(c.bearing * kDeg));
        player->setPos(place);
        // An angry ring has 10 butterflies against 6, and an angry swarm 10 against 6 with a top
        // radius speed of 9 against 6.
        boss->makeRing(0, Vec4{0.0f, 120.0f, 250.0f, 0.0f}, Vec4{4.0f, 0.3f, 16.0f, 1.2f},
                       Vec4{c.angry ? 10.0f : 6.0f, 160.0f, 6.0f, 0.8f}, Vec4{80.0f, 0.0f, 0.02f, 0.2f},
                       Vec4{0.0f, 28.0f, 0.1f, 1.0f}, 3.0f, 10.0f);
        EXPECT_TRUE(strikes<TaskRollingButterfly>(*player)) << "no butterfly of the ring strikes the player";
        // The ring's blow can knock the player away, so the player is put back before the swarm is
        // made.
        player->setPos(place);  // back from the ring's blow
        boss->makeVelmor(c.angry ? 10 : 6, 70.0f, Vec4{2.0f, 0.1f, c.angry ? 9.0f : 6.0f, 1.0f}, boss->getShotAngle(),
                         Vec4{0.5f, 0.0f, 0.0f, 0.0f}, 4.0f, 110.0f, 8.0f);
        EXPECT_TRUE(strikes<TaskVelmorcho>(*player)) << "no butterfly of the swarm strikes the player";
    }
}

// ---------------------------------------------------------------- lasers and the shock wave

TEST_F(BossMerrow, TheTurningLaserTurnsAtItsRateOnceItsWaitIsOver)
{
    TaskMerrow* boss = spawn(Vector3(0.0f, 0.0f, 0.0f), 90.0f);
    // At the origin facing +x, the local offset (0, 80, 40) lands at world (40, 80, 0). The 30 is
    // added to her yaw of 90, so the laser starts at 120 degrees. Its damage of 14.9 is cut to 14.
    TaskLaserRot* laser = boss->makeLaser(Vector3(0.0f, 80.0f, 40.0f), 30.0f, 2.0f, 3.0f, 0.5f, 25.0f, 400.0f, 14.9f);
    ASSERT_NE(laser, nullptr);
    expectNear(*laser->getPos(), Vector3(40.0f, 80.0f, 0.0f));
    EXPECT_NEAR(yawOf(*laser), 120.0f, 0.01f);
    EXPECT_EQ(laser->hitRecord.damage, 14);
    EXPECT_TRUE(laser->hitRecord.down);
    EXPECT_FALSE(laser->hitRecord.eraseByChara);
    EXPECT_FALSE(laser->hitRecord.allowCancel);
    expectNear(laser->sidePush, Vector3(20.0f, 40.0f, 20.0f));
    EXPECT_EQ(laser->length, 400.0f);
    // Thirty frames cover the 0.5 s wait, so it has not yet turned.
    frames(30);
    EXPECT_NEAR(yawOf(*laser), 120.0f, 0.01f) << "still in its wait";
    frames(10);
    // At 2 degrees a frame, ten frames past the wait add 20 degrees.
    EXPECT_NEAR(yawOf(*laser), 120.0f + 10.0f * 2.0f, 0.01f);
}

TEST_F(BossMerrow, TheSweepingLaserEasesToItsTargetYawAndStopsThere)
{
    struct Case {
        float rate;
        int frames;
        float yaw;  // degrees turned from its start
    };
    // The Vec4 is the start yaw (-30), 0, the yaw to turn through (90) and the share of the
    // remaining gap closed each frame. At 0.5 that is 45 after one frame, then 45 + 22.5 = 67.5,
    // and about 90 by frame 60. A rate of 1 arrives at once, while 0 and NaN never move.
    const Case cases[] = {{1.0f, 1, 90.0f}, {0.0f, 30, 0.0f}, {0.5f, 1, 45.0f}, {0.5f, 2, 67.5f}, {0.5f, 60, 90.0f},
                          {kNaN, 5, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " x" + std::to_string(c.frames));
        TaskMerrow* boss = spawn(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        TaskLaserVelmor* laser = boss->makeLaserH(1, 10.0f, 0.2f, 0.0f, 30.0f, Vec4{-30.0f, 0.0f, 90.0f, c.rate},
                                                  200.0f, 10.0f);
        ASSERT_NE(laser, nullptr);
        EXPECT_NEAR(yawOf(*laser), -30.0f, 0.01f);
        EXPECT_EQ(plays_.findRoot(laser->playHandle)->getPlay(), plays_.findPlay(169));
        frames(c.frames);
        EXPECT_NEAR(yawOf(*laser), -30.0f + c.yaw, 0.01f);
        const float yaw = (-30.0f + c.yaw) * kDeg;
        SCOPED_TRACE("on its circle about the pivot");
        // The laser rides a circle of radius 200 at height 100 about her, at its current yaw.
        expectNear(*laser->getPos(), Vector3(200.0f * std::sin(yaw), 100.0f, 200.0f * std::cos(yaw)), 0.05f);
        // The laser's length is always 1000, whatever the makers' arguments.
        EXPECT_EQ(laser->length, 1000.0f);
        // Each case starts from an empty task list with a fresh boss.
        tasks_.clearAll();
    }
}

TEST_F(BossMerrow, TheSweepingLaserLetsItsGlowGoAtTheReleaseTimeAndKillsItWithItself)
{
    TaskMerrow* boss = spawn();
    // Kind 0 carries glow play 168. The 0.5 is the time at which the laser lets its glow go.
    TaskLaserVelmor* laser = boss->makeLaserH(0, 5.0f, 0.5f, 0.0f, 30.0f, Vec4{0.0f, 0.0f, 0.0f, 0.1f}, 100.0f, 5.0f);
    ASSERT_NE(laser, nullptr);
    const qe::u64 glow = laser->playHandle;
    EXPECT_EQ(plays_.findRoot(glow)->getPlay(), plays_.findPlay(168));
    framesFor(0.4f);
    EXPECT_NE(laser->playHandle, 0u);
    framesFor(0.2f);
    // Once let go, the glow's handle is no longer held by the laser, so its handle reads 0.
    EXPECT_EQ(laser->playHandle, 0u) << "let out of its loop";

    TaskLaserVelmor* second = boss->makeLaserH(-1, 5.0f, 4.0f, 0.0f, 30.0f, Vec4{}, 100.0f, 5.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->playHandle, 0u) << "kind -1 asks for play 167, which there is not";
}

TEST_F(BossMerrow, TheShockWaveGrowsFromHerAndIgnoresItsIntegerArgument)
{
    TaskMerrow* boss = spawn(Vector3(50.0f, 0.0f, 0.0f));
    for (const s32 ignored : {0, -7, INT_MAX}) {
        SCOPED_TRACE(ignored);
        // Arguments: 12, the ignored int, radiusMax 300, radius growth 20 a frame, heightMax 60,
        // 1.0, side knock-back 25 and upward knock-back 18.
        TaskShockWave* wave = boss->makeShock(12.0f, ignored, 300.0f, 20.0f, 60.0f, 1.0f, 25.0f, 18.0f);
        ASSERT_NE(wave, nullptr);
        EXPECT_TRUE(wave->cylinder && wave->followOwner);
        EXPECT_EQ(wave->radius, 1.0f);
        EXPECT_EQ(wave->radiusAdd, 20.0f);
        EXPECT_EQ(wave->heightAdd, 10.0f);
        EXPECT_EQ(wave->radiusMax, 300.0f);
        EXPECT_EQ(wave->heightMax, 60.0f);
        EXPECT_EQ(wave->hitBackSide, 25.0f);
        EXPECT_EQ(wave->hitBackUp, 18.0f);
        EXPECT_TRUE(wave->hitRecord.hitLimit && wave->hitRecord.down && wave->hitRecord.hitSerial);
        frames(3);
        // Starting from radius 1, three frames of 20 give 61.
        EXPECT_EQ(wave->radius, 61.0f);
        // The wave follows her, so it stays centred on her at (50, 0, 0).
        expectNear(*wave->getPos(), Vector3(50.0f, 0.0f, 0.0f));
        wave->kill();
    }
}

TEST_F(BossMerrow, HerShotsAndLasersEndWithHer)
{
    TaskMerrow* boss = spawn();
    boss->makeRadial(0, 3, motion(1.0f), 0.0f, 0.0f, 10.0f, 50.0f, 5.0f);
    boss->makeRing(0, Vec4{}, motion(1.0f), Vec4{2.0f, 50.0f, 1.0f, 0.5f}, Vec4{}, Vec4{}, 9.0f, 5.0f);
    boss->makeVelmor(2, 50.0f, Vec4{}, 0.0f, Vec4{}, 9.0f, 0.0f, 5.0f);
    TaskLaserVelmor* sweep = boss->makeLaserH(0, 9.0f, 8.0f, 0.0f, 30.0f, Vec4{}, 100.0f, 5.0f);
    ASSERT_NE(sweep, nullptr);
    boss->makeLaser(Vector3(), 0.0f, 1.0f, 9.0f, 0.0f, 10.0f, 100.0f, 5.0f);
    boss->makeShock(5.0f, 0, 100.0f, 1.0f, 50.0f, 9.0f, 0.0f, 0.0f);
    frames(1);
    // 3 radial, 2 ring and 2 swarm butterflies, plus the two lasers and the shock wave.
    EXPECT_EQ(attacks<TaskAttackBase>().size(), 3u + 2u + 2u + 3u);
    const qe::u64 glow = sweep->playHandle;
    boss->kill();
    // Two frames let her kill reach her shots and the laser's glow.
    frames(2);
    EXPECT_TRUE(attacks<TaskAttackBase>().empty());
    EXPECT_FALSE(playLives(glow)) << "the laser's glow went with it";
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
}

TEST_F(BossMerrow, AMissionSwitchInMidFightLeavesNothingOfHers)
{
    TaskMerrow* boss = spawn();
    // One frame first, so she is set up and counted among the mission's characters before the
    // clear.
    frames(1);  // she is one of the game's characters from her set-up on
    boss->makeRadial(3, 4, motion(1.0f), 0.0f, 0.0f, 10.0f, 50.0f, 5.0f);
    boss->makeRing(5, Vec4{}, motion(1.0f), Vec4{3.0f, 50.0f, 1.0f, 0.5f}, Vec4{}, Vec4{}, 9.0f, 5.0f);
    boss->makeLaserH(1, 9.0f, 8.0f, 0.0f, 30.0f, Vec4{}, 100.0f, 5.0f);
    frames(1);
    ASSERT_FALSE(attacks<TaskAttackBase>().empty());
    const qe::u64 aura = boss->aura;
    ASSERT_TRUE(playLives(aura));
    clearMissionObjects();
    frames(1);
    EXPECT_TRUE(live<TaskMerrow>(5).empty());
    EXPECT_TRUE(attacks<TaskAttackBase>().empty());
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
    EXPECT_FALSE(playLives(aura));
    // The clear must end every play root, glows included, not only her aura.
    EXPECT_EQ(plays_.getRootCount(), 0u) << "a glow of hers outlived the mission";
}

// ---------------------------------------------------------------- the script class

TEST_F(BossMerrow, ScriptClassRefusesHostileCallsWithoutHarm)
{
    TaskMerrow* boss = spawn();
    // Each check appends a bool. At the end, bit i of ::passed is set for each true check, and
    // ::count is set only then, so a script that throws partway leaves no count. The 23 checks fit
    // in an int's bits.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  local v = Vec4(1.0, 0.0, 2.0, 0.0);\n"
        "  r.append(self.getDamageStack() == 0);\n"
        "  self.addDamageStack(-2); r.append(self.getDamageStack() == -2);\n"
        "  r.append(fails(@() self.addDamageStack(1.5)) != null);\n"
        "  self.clearDamageStack(); r.append(self.getDamageStack() == 0);\n"
        "  r.append(typeof self.getShotAngle() == \"float\");\n"
        "  local shot = self.makeHoming(4, Vec3(), v, Vec3(1.0, 0.0, 1.0), v, Vec3(0.0, 10.0, 0.0), 2.0, 5.0);\n"
        "  r.append(shot instanceof TaskAttackBase);\n"
        "  r.append(fails(@() self.makeHoming(4, v, v, Vec3(), v, Vec3(), 2.0, 5.0)) != null);\n"
        "  r.append(fails(@() self.makeHoming(4, Vec3(), Vec3(), Vec3(), v, Vec3(), 2.0, 5.0)) != null);\n"
        "  r.append(fails(@() self.makeHoming(4.0, Vec3(), v, Vec3(), v, Vec3(), 2.0, 5.0)) != null);\n"
        "  r.append(fails(@() self.makeHoming(4, Vec3(), v, Vec3(), v, Vec3(), 2, 5.0))\n"
        "           == \"Incorrect function argument\");\n"
        "  self.makeRadial(7, 2, v, 0.0, 0.0, 10.0, 50.0, 5.0);\n"
        "  self.makeRadial(0, -3, v, 0.0, 0.0, 10.0, 50.0, 5.0);\n"
        "  self.makeRadial(0, 0, ColorFloat(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 10.0, 50.0, 5.0);\n"
        "  r.append(fails(@() self.makeRadial(0, 2, v, 0, 0.0, 10.0, 50.0, 5.0)) != null);\n"
        "  self.makeRadial(0, 2147483647, v, 0.0, 0.0, 10.0, 50.0, 5.0);\n"
        "  self.makeRing(-7, Quat(), v, Vec4(2.9, 50.0, 1.0, 0.5), v, v, 2.0, 5.0);\n"
        "  self.makeRing(0, v, v, Vec4(-1.0e30, 50.0, 1.0, 0.5), v, v, 2.0, 5.0);\n"
        "  r.append(fails(@() self.makeRing(0, Vec3(), v, v, v, v, 2.0, 5.0)) != null);\n"
        "  self.makeVelmor(-1, 50.0, v, 0.0, v, 2.0, 0.0, 5.0);\n"
        "  r.append(fails(@() self.makeVelmor(1, 50, v, 0.0, v, 2.0, 0.0, 5.0)) != null);\n"
        "  local laser = self.makeLaser(Vec3(), 0.0, 1.0, 2.0, 0.0, 10.0, 100.0, 5.0);\n"
        "  r.append(laser instanceof TaskAttackBase);\n"
        "  r.append(fails(@() self.makeLaser(v, 0.0, 1.0, 2.0, 0.0, 10.0, 100.0, 5.0)) != null);\n"
        "  self.makeLaserH(-3, 2.0, 1.0, 0.0, 10.0, Vec4(0.0, 0.0, 1.0e30, 1.0e30), 100.0, 5.0);\n"
        "  r.append(fails(@() self.makeLaserH(0, 2.0, 1.0, 0.0, 10.0, Vec3(), 100.0, 5.0)) != null);\n"
        "  self.makeShock(5.0, 3, 100.0, 1.0, 50.0, 2.0, 0.0, 0.0);\n"
        "  r.append(fails(@() self.makeShock(5.0, 3.0, 100.0, 1.0, 50.0, 2.0, 0.0, 0.0)) != null);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16 && !self.isGuardEnable());\n"
        "  self.killLifebar(); self.setEnableLifeBar(false); self.setEnableLifeBar(true);\n"
        "  r.append(fails(@() self.setEnableLifeBar(1)) != null);\n"
        "  r.append(fails(@() TaskMerrow.getShotAngle.call(TaskBossBase())) != null);\n"
        "  r.append(fails(@() TaskMerrow.clearDamageStack.call(Vec3())) != null);\n"
        "  r.append(!(\"initLifeBar\" in TaskMerrow));\n"
        "  local made = TaskMerrow();\n"
        "  r.append(made.getDamageStack() == 0);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // setResource hands her the script, and setupProc runs during the frames that follow.
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    ASSERT_GT(globalInt("count"), 0) << "the script stopped early";
    // Every one of the count's low bits set means every check in the script held.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // Made: the homing shot, 2 of kind 0 from the unknown radial type, the
    // limit's worth from the huge count, 2 ring butterflies, the laser, the
    // sweeping laser and the shock wave.
    EXPECT_EQ(attacks<TaskHomingButterfly>().size(), 1u + 2u + TaskMerrow::kShotLimit + 2u);
    EXPECT_EQ(attacks<TaskLaserRot>().size(), 1u);
    EXPECT_EQ(attacks<TaskLaserVelmor>().size(), 1u);
    EXPECT_EQ(attacks<TaskShockWave>().size(), 1u);
    // The TaskMerrow the script made should be gone once the script drops it, so only the spawned
    // boss's bar should remain.
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "one bar for the running boss; the made one's went with it";
    boss->kill();
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
}

}  // namespace
