// The boss Tavila: her waypoint ring, her lines, her damage stack, life bar
// and side test, her three attack makers, and her script class under
// hostile calls.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttackArea.h"
#include "TaskBullet.h"
#include "TaskTavila.h"
#include "missionFuncs.h"
#include "missionFuncsCharacter.h"
#include "bossTestFixture.h"
#include "qeDebug.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "zidore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;

// Adds a main player that the fixture owns itself, because it is never pushed to a task list and
// so is not cleaned up with them.
class BossTavila : public bosstest::RecordedBossFixture {
protected:
    void TearDown() override
    {
        // The player is unregistered before the delete, so characters_ holds no dangling pointer
        // while the base teardown runs.
        characters_.setPlayer(nullptr);
        delete player_;
        RecordedBossFixture::TearDown();
    }

    // Tavila at the position facing yawDegrees, held still, on task list 2.
    TaskTavila* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f), float yawDegrees = 0.0f)
    {
        // The collision is created before the push, so her hit body is in place by the first frame
        // she runs.
        auto* boss = standStill(new TaskTavila(), at, yawDegrees);
        boss->createCollision();
        tasks_.push(boss, 2);
        return boss;
    }

    // The main player, a plain character that stays off the task lists.
    void placePlayer(const Vector3& at)
    {
        // Made lazily and reused, so several placements in one test move the same character rather
        // than making new ones.
        if (!player_) player_ = new TaskCharacter();
        player_->setPos(at);
        characters_.setPlayer(player_);
    }

    // Counts lines whose lineOn is set, whatever their width.
    static s32 linesOn(const TaskTavila& boss)
    {
        s32 on = 0;
        for (const TaskTavila::LineElem& line : boss.lines) on += line.lineOn ? 1 : 0;
        return on;
    }

    TaskCharacter* player_ = nullptr;
};

// ---------------------------------------------------------------- waypoints

TEST_F(BossTavila, WaypointsLieOnTheRingInOrderFromMinusZTowardsPlusX)
{
    TaskTavila* boss = spawn();
    // With no ring set up yet, each waypoint reads as the zero vector.
    expectNear(boss->getWaypoint(2), Vector3(0.0f, 0.0f, 0.0f));
    boss->setupWaypoint(Vector3(0.0f, 0.0f, 0.0f), 100.0f);
    // Five points 72 degrees apart, starting at -z and turning towards +x: waypoint i is the
    // centre plus radius times (sin 72i, 0, -cos 72i), so waypoint 1 is (100·0.9511, 0,
    // -100·0.3090).
    const Vector3 expected[] = {
        {0.0f, 0.0f, -100.0f}, {95.11f, 0.0f, -30.90f}, {58.78f, 0.0f, 80.90f},
        {-58.78f, 0.0f, 80.90f}, {-95.11f, 0.0f, -30.90f},
    };
    for (s32 i = 0; i < TaskTavila::kWayCount; ++i) {
        SCOPED_TRACE(i);
        expectNear(boss->getWaypoint(i), expected[i]);
    }
    // The centre's y is carried to every waypoint, and waypoint 0 is the centre moved the radius
    // towards -z: -40 - 50 = -90.
    boss->setupWaypoint(Vector3(10.0f, 25.0f, -40.0f), 50.0f);
    for (s32 i = 0; i < TaskTavila::kWayCount; ++i) EXPECT_EQ(boss->getWaypoint(i).y, 25.0f);
    expectNear(boss->getWaypoint(0), Vector3(10.0f, 25.0f, -90.0f));
    EXPECT_EQ(boss->getWayCount(), 5);
}

TEST_F(BossTavila, TheFarthestWaypointWinsAndEqualDistancesKeepTheLowestIndex)
{
    TaskTavila* boss = spawn();
    EXPECT_EQ(boss->selectFarWaypoint(), 0) << "before any ring all five are equal";

    struct Case {
        const char* what;
        Vector3 bossAt;
        float radius;
        s32 expected;
    };
    // Boss at +z 1000 is farthest from waypoint 0 at z -100; at +x 500, from waypoint 4 at x
    // -95.11; at -x 500, from waypoint 1 at x +95.11; radius 0 puts all five on one point, a tie
    // kept by index 0.
    const Case cases[] = {
        {"a ring of radius 0", {300.0f, 0.0f, 0.0f}, 0.0f, 0},
        {"far off towards +z", {0.0f, 0.0f, 1000.0f}, 100.0f, 0},
        {"far off towards +x", {500.0f, 0.0f, 0.0f}, 100.0f, 4},
        {"far off towards -x", {-500.0f, 0.0f, 0.0f}, 100.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boss->setupWaypoint(Vector3(0.0f, 0.0f, 0.0f), c.radius);
        boss->setPos(c.bossAt);
        EXPECT_EQ(boss->selectFarWaypoint(), c.expected);
    }
    // Exactly the same greatest distance twice: the lower index.
    boss->setPos(Vector3(0.0f, 0.0f, 0.0f));
    boss->setupWaypoint(Vector3(0.0f, 0.0f, 0.0f), 10.0f);
    // Both at 700 from her while the other three sit at 10; the result 1 shows a later waypoint
    // must be strictly farther to replace the one already chosen.
    boss->waypoints[1] = Vector3(0.0f, 0.0f, 700.0f);
    boss->waypoints[3] = Vector3(0.0f, 0.0f, 700.0f);
    EXPECT_EQ(boss->selectFarWaypoint(), 1);
}

TEST_F(BossTavila, AWaypointOutsideTheRingIsAFailedCheckAndReadsNothingBeyondIt)
{
    TaskTavila* boss = spawn();
    boss->setupWaypoint(Vector3(5.0f, 5.0f, 5.0f), 100.0f);
    // Past the end, negative, and both s32 extremes: each must read exactly the zero vector and
    // raise one failed check naming the index.
    for (s32 index : {5, -1, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(index);
        // Cleared each round so the single failed check is counted for this index alone.
        capture_.clear();
        expectNear(boss->getWaypoint(index), Vector3(0.0f, 0.0f, 0.0f), 0.0f);
        const auto checks = capture_.failedChecks();
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_NE(checks[0].find("index over"), std::string::npos);
    }
}

// ---------------------------------------------------------------- lines

TEST_F(BossTavila, LinesFillFromZeroAndTheSixthStartBeginsAgain)
{
    TaskTavila* boss = spawn();
    struct Case {
        int starts;
        s32 expectedOn;
        s32 expectedIndex;
    };
    // Each row is starts made, lines left on, lineIndex: with no start the index stays -1, each
    // start takes the next of five slots, and the sixth start returns to slot 0 with the earlier
    // lines off, so 11 starts end like 1.
    const Case cases[] = {{0, 0, -1}, {1, 1, 0}, {5, 5, 4}, {6, 1, 0}, {10, 5, 4}, {11, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.starts);
        boss->clearLines();
        for (int i = 0; i < c.starts; ++i) {
            boss->startLine(Vector3(static_cast<float>(i), 0.0f, 0.0f), qe::ColorFloat(1.0f, 0.0f, 0.0f, 1.0f));
            boss->updateLine(Vector3(0.0f, 0.0f, 100.0f), 30.0f);
        }
        EXPECT_EQ(linesOn(*boss), c.expectedOn);
        EXPECT_EQ(boss->lineIndex, c.expectedIndex);
    }
    // The wrap also switched the narrowing off; the start after it has no width yet.
    boss->setLineReduce(true);
    boss->clearLines();
    // clearLines resets lineReduce as well as the lines.
    EXPECT_EQ(boss->lineReduce, 0);
    boss->startLine(Vector3(7.0f, 0.0f, 0.0f), qe::ColorFloat(0.0f, 1.0f, 0.0f, 0.5f));
    // A fresh start keeps its point and colour but has width 0 until an update gives it one.
    EXPECT_EQ(boss->lines[0].width, 0.0f);
    EXPECT_EQ(boss->lines[0].start.x, 7.0f);
    EXPECT_EQ(boss->lines[0].color.g, 1.0f);
}

TEST_F(BossTavila, UpdatingWithoutAStartedLineChangesNothing)
{
    TaskTavila* boss = spawn();
    boss->setupWaypoint(Vector3(1.0f, 2.0f, 3.0f), 40.0f);
    Vector3 ring[TaskTavila::kWayCount];
    // A copy of the ring, so the waypoints can be compared exactly after the stray updates.
    std::copy(std::begin(boss->waypoints), std::end(boss->waypoints), ring);
    const s32 stack = boss->getDamageStack();
    for (int round = 0; round < 2; ++round) {
        // Before any start, and again after a clear.
        boss->updateLine(Vector3(99.0f, 99.0f, 99.0f), 77.0f);
        EXPECT_EQ(boss->lineIndex, -1);
        EXPECT_EQ(boss->lineReduce, 0);
        EXPECT_EQ(boss->getDamageStack(), stack);
        for (s32 i = 0; i < TaskTavila::kWayCount; ++i) expectNear(boss->waypoints[i], ring[i], 0.0f);
        for (const TaskTavila::LineElem& line : boss->lines) {
            EXPECT_EQ(line.lineOn, 0);
            EXPECT_EQ(line.width, 0.0f);
        }
        // A start followed by a clear, so the second round checks the update on a cleared boss
        // rather than a new one.
        boss->startLine(Vector3(), qe::ColorFloat());
        boss->clearLines();
    }
}

TEST_F(BossTavila, NarrowingLinesLoseAFifthOfTheirWidthPerUpdate)
{
    TaskTavila* boss = spawn();
    boss->startLine(Vector3(0.0f, 0.0f, 0.0f), qe::ColorFloat());
    boss->updateLine(Vector3(0.0f, 0.0f, 500.0f), 100.0f);
    frames(1);
    // One frame with narrowing off leaves the width at the 100 the update gave it.
    EXPECT_EQ(boss->lines[0].width, 100.0f) << "no narrowing while it is off";
    boss->setLineReduce(true);
    float expected = 100.0f;
    for (int n = 1; n <= 30; ++n) {
        frames(1);
        // Compared exactly, so the width must be multiplied by 0.8f once per frame in float; after
        // 30 frames it is about 100 · 0.8^30 ≈ 0.124.
        expected *= 0.8f;
        ASSERT_EQ(boss->lines[0].width, expected) << "after " << n << " updates";
    }
    EXPECT_EQ(boss->lines[0].lineOn, 1) << "however narrow, still drawn";
    // Slot 1 was never started, so narrowing leaves its width at 0 as well.
    EXPECT_EQ(boss->lines[1].width, 0.0f) << "lines that are off keep their width";
}

// ---------------------------------------------------------------- damage, group, life bar, side

TEST_F(BossTavila, OnlySlashHitsFillTheDamageStack)
{
    TaskTavila* boss = spawn();
    boss->setInitialLife(1000);
    boss->maxHitsPerFrame = 4;
    struct Case {
        s32 attackType;
        s32 damage;
        s32 stackAdded;
    };
    // Every hit takes its full damage from life, but only attack type 1 adds to the stack: type
    // 2's 300 takes life from 1000 to 700 with the stack unchanged, then type 1's 40 adds 40 to
    // both the loss and the stack.
    const Case cases[] = {{2, 300, 0}, {1, 40, 40}, {0, 25, 0}, {24, 10, 0}, {1, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attackType);
        const s32 lifeBefore = boss->life;
        const s32 stackBefore = boss->getDamageStack();
        HitRecord hit;
        hit.attackType = c.attackType;
        hit.damage = c.damage;
        hit.needOwner = 0;
        hit.reactionTime = 0.0f;
        boss->pushDamage(hit);
        boss->processDamageQueue();
        // Emptied after each hit so the next row's processing sees only its own hit.
        boss->damageQueue.clear();
        EXPECT_EQ(lifeBefore - boss->life, c.damage);
        EXPECT_EQ(boss->getDamageStack() - stackBefore, c.stackAdded);
    }
    // The stack is stored as given, negative values included, and clearDamageStack sets it back to
    // 0.
    boss->setDamageStack(-12);
    EXPECT_EQ(boss->getDamageStack(), -12);
    boss->clearDamageStack();
    EXPECT_EQ(boss->getDamageStack(), 0);
}

TEST_F(BossTavila, TheLifeBarIsMadeWithHerShownOnRequestAndKilledWithHer)
{
    TaskTavila* boss = spawn();
    // Her group is forced: even with GroupZako written in, getCharaGroup reports GroupBoss.
    boss->charaGroup = TaskCharacter::GroupZako;
    EXPECT_EQ(boss->getCharaGroup(), TaskCharacter::GroupBoss);
    EXPECT_TRUE(boss->isTargetable());
    // Spawning her alone makes one life bar on task list 1, of the boss gauge batch.
    const auto bars = live<TaskValueIndicator>(1);
    ASSERT_EQ(bars.size(), 1u);
    TaskValueIndicator* bar = bars[0];
    EXPECT_EQ(bar->batchType, TaskValueIndicator::kBossGaugeEntry);

    boss->setEnableLifeBar(0);
    EXPECT_FALSE(bar->isRenderEnable());
    boss->setEnableLifeBar(1);
    EXPECT_TRUE(bar->isRenderEnable());

    boss->setInitialLife(400);
    boss->life = 100;
    frames(2);
    // The bar shows life over initial life: 100 / 400 = 0.25 once two frames have run.
    EXPECT_FLOAT_EQ(bar->value, 0.25f);

    bar->kill();
    frames(1);
    // After the bar is killed and a frame runs, her pointer to it is cleared, so the next call has
    // no bar to reach.
    EXPECT_EQ(boss->getLifeIndicator(), nullptr);
    boss->setEnableLifeBar(1);  // nothing to show any more

    TaskTavila* second = spawn();
    ASSERT_EQ(live<TaskValueIndicator>(1).size(), 1u);
    second->kill();
    // Killing her removes her bar at once, with no frame run in between.
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty()) << "the bar outlived its boss's kill";
}

TEST_F(BossTavila, TheRotationSignTellsThePlayersSideInHerOwnFrame)
{
    TaskTavila* boss = spawn(Vector3(100.0f, 0.0f, 100.0f), 90.0f);
    // With no player registered the sign is 1.
    EXPECT_EQ(boss->getRotationSign(), 1.0f) << "no player";
    // Facing +x: her local -x is the world's +z.
    struct Case {
        Vector3 player;
        float expected;
    };
    // She stands at (100, 0, 100) facing +x: a player towards +z lies on her local -x and gives 1,
    // towards -z gives -1, and dead ahead local x is 0 and also gives -1, so only a strictly
    // negative local x gives 1.
    const Case cases[] = {
        {{100.0f, 0.0f, 400.0f}, 1.0f},
        {{100.0f, 0.0f, -200.0f}, -1.0f},
        {{600.0f, 0.0f, 100.0f}, -1.0f},  // straight ahead: local x is 0
    };
    for (const Case& c : cases) {
        // The same player character is moved for each row.
        placePlayer(c.player);
        EXPECT_EQ(boss->getRotationSign(), c.expected);
    }
}

// ---------------------------------------------------------------- attack makers

TEST_F(BossTavila, ABeamWiderThan200KnocksDownAndOthersAreSpentOnTheFirstBody)
{
    TaskTavila* boss = spawn(Vector3(0.0f, 0.0f, 0.0f), 90.0f);
    struct Case {
        float radiusMax;
        float damage;
        bool down;
        s32 expectedDamage;
    };
    // Each row is radiusMax, damage asked, knock-down, damage kept: above 200 the beam knocks down
    // and is not spent on the first body; damage is cut towards zero, so 12.9 keeps 12 and -0.5
    // keeps 0, while 1e20 ends as 0.
    const Case cases[] = {
        {120.0f, 12.9f, false, 12}, {200.0f, -0.5f, false, 0}, {200.5f, 30.0f, true, 30}, {250.0f, 1.0e20f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radiusMax);
        TaskLaserCollision* beam = boss->makeLaser(Vector3(40.0f, 5.0f, 0.0f), 30.0f, 100.0f, c.radiusMax, c.damage,
                                                   2.0f, 0.25f, 90.0f);
        ASSERT_NE(beam, nullptr);
        const HitRecord& hit = beam->hitRecord;
        EXPECT_EQ(hit.down, c.down);
        EXPECT_EQ(hit.eraseByChara, !c.down);
        EXPECT_EQ(hit.damage, c.expectedDamage);
        EXPECT_FALSE(hit.allowCancel);
        EXPECT_EQ(hit.groupTarget, TaskCharacter::GroupPlayer);
        EXPECT_EQ(hit.owner.get(), boss);
        EXPECT_EQ(hit.lifeTime, 2.0f);
        EXPECT_EQ(hit.activeWait, 0.25f);
        // The length is 2500 whatever the arguments.
        EXPECT_EQ(beam->length, 2500.0f);
        EXPECT_EQ(beam->lengthMax, 2500.0f);
        EXPECT_TRUE(beam->drawCollision);
        frames(3);
        // The radius starts at 30 and grows 100 per frame, so three frames give 330, capped by
        // radiusMax to 120, 200, 200.5 and 250.
        EXPECT_EQ(beam->radius, std::min(30.0f + 300.0f, c.radiusMax)) << "grows per frame up to its limit";
        // The beam sits at her position raised by the last argument, 90.
        expectNear(*beam->getPos(), Vector3(0.0f, 90.0f, 0.0f));
        beam->kill();
    }
    // All four beams were killed inside the loop, so none is left on list 5.
    EXPECT_EQ(live<TaskLaserCollision>(5).size(), 0u);
}

TEST_F(BossTavila, ABeamPushesAStruckBodyAwayFromItsAxis)
{
    // Facing +x: the beam's local -x is the world's +z.
    TaskTavila* boss = spawn(Vector3(0.0f, 0.0f, 0.0f), 90.0f);
    TaskLaserCollision* beam = boss->makeLaser(Vector3(40.0f, 5.0f, 0.0f), 30.0f, 0.0f, 30.0f, 10.0f, 2.0f, 0.0f,
                                               0.0f);
    ASSERT_NE(beam, nullptr);
    frames(1);
    const Vector3 onMinusX(300.0f, 0.0f, 20.0f);
    // onHit is called directly, with no body and only a contact point, so the push depends on that
    // point alone.
    beam->onHit(nullptr, 1, &onMinusX);
    // The body at z +20 is pushed towards +z and the one at z -20 towards -z, each with y 5 and a
    // sideways size of 40.
    expectNear(beam->hitRecord.hitBack, Vector3(0.0f, 5.0f, 40.0f));
    const Vector3 onPlusX(300.0f, 0.0f, -20.0f);
    beam->onHit(nullptr, 1, &onPlusX);
    expectNear(beam->hitRecord.hitBack, Vector3(0.0f, 5.0f, -40.0f));
}

TEST_F(BossTavila, StarDustFliesStraightFromHerChestWithTheTileAsked)
{
    TaskTavila* boss = spawn(Vector3(10.0f, 0.0f, 20.0f), 0.0f);
    TaskBulletBatchEffect* star = boss->makeStarDust(3.7f, 90.0f, 10.9f, 30.0f, 250.0f, 5.0f, 3.0f, 2.0f);
    ASSERT_NE(star, nullptr);
    // The star starts at her position raised 70.
    expectNear(*star->getPos(), Vector3(10.0f, 70.0f, 20.0f));
    // Its direction is calcBulletVec with no pitch and the 90 degree angle in radians.
    expectNear(star->direction, boss->calcBulletVec(0.0f, 90.0f * 0.017453292f), 1.0e-5f);
    // The tile 3.7 is cut to 3 and, with an imageSpeed of 0, stays on that tile.
    EXPECT_EQ(star->image, 3.0f);
    EXPECT_EQ(star->imageSpeed, 0.0f);
    EXPECT_EQ(star->effectSlot, TaskTavila::kStarSlot);
    // Damage is cut to a whole number as well: 10.9 keeps 10.
    EXPECT_EQ(star->hitRecord.damage, 10);
    EXPECT_EQ(star->hitRecord.lifeTime, 3.0f);
    EXPECT_EQ(star->speed, 5.0f);
    EXPECT_EQ(star->speedMax, 200.0f);
    EXPECT_EQ(star->moveWait, 0.0f);
    EXPECT_EQ(star->fadeInTime, 0.1f);
    EXPECT_EQ(star->color.a, 0.8f);
    EXPECT_EQ(star->spinSpeed, 2.0f);
    frames(2);
    // The 250 asked for is cut to 200 once it starts to fly.
    EXPECT_EQ(star->size, 200.0f) << "cut to the limit once it flies";
}

TEST_F(BossTavila, StarDustRefusesATileTheSlotDoesNotHave)
{
    TaskTavila* boss = spawn();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float tile;
        bool made;
    };
    // Tiles from 0 up to but not including 9 are made; 9, negatives, huge values and NaN each give
    // null and one failed check.
    const Case cases[] = {{0.0f, true},   {8.99f, true}, {9.0f, false}, {-0.5f, false},
                          {-1.0e30f, false}, {1.0e30f, false}, {nan, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        capture_.clear();
        TaskBulletBatchEffect* star = boss->makeStarDust(c.tile, 0.0f, 5.0f, 20.0f, 40.0f, 4.0f, 1.0f, 0.0f);
        EXPECT_EQ(star != nullptr, c.made);
        EXPECT_EQ(capture_.failedChecks().size(), c.made ? 0u : 1u);
        if (star) {
            EXPECT_GE(star->image, 0.0f);
        }
    }
    // Only the two accepted stars are live on list 5.
    EXPECT_EQ(live<TaskBulletBatchEffect>(5).size(), 2u);
}

TEST_F(BossTavila, LineStarsHangThenFlySidewaysWithDrawsInTheirOrder)
{
    // Facing +x: her local +x is the world's -z.
    TaskTavila* boss = spawn(Vector3(0.0f, 0.0f, 0.0f), 90.0f);
    // Seeding twice with the same value lets the test draw the very values the maker will draw, in
    // the same order.
    qe::srand(1234);
    // The draws in their order: speed, size, spin, tile, angle.
    float r[3];
    // Each draw is turned into a fraction from 0 to 1 by dividing by 32767.
    for (float& draw : r) draw = static_cast<float>(qe::rand()) / 32767.0f;
    const s32 tile = qe::rand() % 9;
    const float angle = static_cast<float>(qe::rand()) * 360.0f / 32767.0f;
    qe::srand(1234);
    TaskBulletBatchEffect* star = boss->makeLineStar(25.0f, {4.0f, 8.0f}, {50.0f, 90.0f}, {-6.0f, 6.0f}, 0.25f, 0.5f,
                                                     7.5f);
    ASSERT_NE(star, nullptr);
    // Each range gives min plus width times its draw: speed is 4 + 4 · r[0].
    EXPECT_EQ(star->speed, 4.0f + 4.0f * r[0]);
    EXPECT_EQ(star->sizeMax, 50.0f + 40.0f * r[1]);
    EXPECT_EQ(star->spinSpeed, -6.0f + 12.0f * r[2]);
    EXPECT_EQ(star->image, static_cast<float>(tile));
    EXPECT_EQ(star->angle, angle);
    // Its direction is her local +x, which facing +x is the world's -z.
    expectNear(star->direction, Vector3(0.0f, 0.0f, -1.0f), 1.0e-5f);
    EXPECT_EQ(star->moveWait, 1.5f);
    // The hit life is the 0.5 asked for plus 2.8, and damage is cut from 7.5 to 7.
    EXPECT_EQ(star->hitRecord.lifeTime, 0.5f + 2.8f);
    EXPECT_EQ(star->hitRecord.damage, 7);
    EXPECT_EQ(star->speedMax, 100.0f);
    EXPECT_EQ(star->accel, 0.25f);
    EXPECT_EQ(star->size, 0.0f);
    EXPECT_EQ(star->sizeAdd, 2.0f);
    EXPECT_EQ(star->spinWait, 0.8f);
    EXPECT_EQ(star->fadeInTime, 0.5f);
    const Vector3 start = *star->getPos();
    expectNear(start, Vector3(0.0f, 70.0f, 0.0f));
    frames(30);
    SCOPED_TRACE("still hanging in the air");
    // Compared exactly: during its moveWait the star has not moved at all.
    expectNear(*star->getPos(), start, 0.0f);
}

// ---------------------------------------------------------------- the game's side

TEST_F(BossTavila, TheSpecificEntryOfKindThreeMakesHer)
{
    // The factory for kind 3 makes her; the result is pushed to list 2 so the fixture's lists take
    // her over.
    const BossFactory factory = getBossFactory(3);
    ASSERT_NE(factory, nullptr);
    TaskCharacter* made = factory();
    ASSERT_NE(dynamic_cast<TaskTavila*>(made), nullptr);
    tasks_.push(made, 2);
}

TEST_F(BossTavila, ScriptClassRefusesHostileCallsWithoutHarm)
{
    TaskTavila* boss = spawn();
    // Each check in the script appends a bool to r and bit i of ::passed is set for each true one;
    // the fails helper returns the thrown error or null, so wrong argument types, counts and
    // receivers must throw rather than act.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  r.append(self.getWayCount() == 5 && self.getWaypoint(2).x == 0.0);\n"
        "  self.setupWaypoint(Vec3(0.0, 0.0, 0.0), 100.0);\n"
        "  r.append(fabs(self.getWaypoint(1).x - 95.1) < 0.1 && self.selectFarWaypoint() >= 0);\n"
        "  r.append(self.getWaypoint(5).x == 0.0 && self.getWaypoint(-1).z == 0.0);\n"
        "  r.append(self.getWaypoint(2147483647).y == 0.0);\n"
        "  r.append(fails(@() self.getWaypoint(1.0)) != null);\n"
        "  r.append(fails(@() self.setupWaypoint(Vec3(), 100)) != null);\n"
        "  self.updateLine(Vec3(1.0, 2.0, 3.0), 10.0);\n"
        "  r.append(fails(@() self.startLine(Vec3(), Vec3())) != null);\n"
        "  r.append(fails(@() self.updateLine(Vec3(), 10)) != null);\n"
        "  for (local i = 0; i < 6; ++i) self.startLine(Vec3(), ColorFloat(1.0, 1.0, 1.0, 1.0));\n"
        "  self.updateLine(Vec3(0.0, 0.0, 100.0), 40.0);\n"
        "  self.setLineReduce(true);\n"
        "  r.append(fails(@() self.setLineReduce(1)) != null);\n"
        "  r.append(fails(@() self.makeStarDust(0.0, 90, 10.0, 30.0, 50.0, 5.0, 3.0, 2.0))\n"
        "           == \"Incorrect function argument\");\n"
        "  self.makeStarDust(-1.0, 0.0, 10.0, 30.0, 50.0, 5.0, 3.0, 2.0);\n"
        "  self.makeStarDust(1.0e30, 0.0, 10.0, 30.0, 50.0, 5.0, 3.0, 2.0);\n"
        "  r.append(self.makeStarDust(4.0, 0.0, -1.0e30, -30.0, 1.0e30, 1.0e30, -3.0, 0.0) == null);\n"
        "  self.makeLineStar(20.0, RangeF(1.0, 2.0), RangeF(10.0, 20.0), RangeF(0.0, 1.0), 0.0, 0.5, 5.0);\n"
        "  r.append(fails(@() self.makeLineStar(20.0, Vec3(), RangeF(), RangeF(), 0.0, 0.5, 5.0)) != null);\n"
        "  r.append(fails(@() self.makeLineStar(20.0, RangeF(), RangeF(), RangeF(), 0.0, 0.5)) != null);\n"
        "  self.makeLaser(Vec3(10.0, 0.0, 0.0), 30.0, 1.0, 250.0, 12.9, 1.0, 0.0, 90.0);\n"
        "  r.append(fails(@() self.makeLaser(Vec3(), 30.0, 1.0, 250, 12.9, 1.0, 0.0, 90.0)) != null);\n"
        "  r.append(self.getRotationSign() == 1.0);\n"
        "  self.setDamageStack(-2147483648);\n"
        "  r.append(self.getDamageStack() == -2147483648);\n"
        "  self.clearDamageStack();\n"
        "  r.append(self.getDamageStack() == 0 && fails(@() self.setDamageStack(1.5)) != null);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16 && !self.isGuardEnable());\n"
        "  self.killLifebar(); self.setEnableLifeBar(false); self.setEnableLifeBar(true);\n"
        "  r.append(fails(@() TaskTavila.getWayCount.call(TaskBossBase())) != null);\n"
        "  r.append(fails(@() TaskTavila.clearLines.call(Vec3())) != null);\n"
        "  local made = TaskTavila();\n"
        "  made.startLine(Vec3(), ColorFloat(1.0, 1.0, 1.0, 1.0));\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // All checks held only if passed has its lowest count bits set: for 3 checks, 7.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // The script's six starts wrapped back to slot 0, leaving a single line on.
    EXPECT_EQ(boss->lineIndex, 0) << "the sixth start began again at line 0";
    EXPECT_EQ(linesOn(*boss), 1);
    EXPECT_EQ(boss->lineReduce, 1);
    // The refused tiles made nothing and the star of negative life is gone: the line star is left.
    EXPECT_EQ(live<TaskBulletBatchEffect>(5).size(), 1u);
    EXPECT_EQ(live<TaskLaserCollision>(5).size(), 1u);
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "one bar for the running boss; the made one's went with it";
    // Killing the running boss takes her bar with her at once.
    boss->kill();
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
}

}  // namespace
