// The ice boss Vobbi in the collision world: its tuning and first values,
// waypoints, decisions (damage answer by distance, attack choice above and
// below half life, walks, keeping its distance, the leash), the timing of its
// five attacks, the hit that breaks off an action, its death sequence, its
// side tasks ending with it, the ice block sent back at it, and the boss that
// scripts make and poke at.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskAttack.h"
#include "TaskBulletVobbi.h"
#include "TaskCameraGame.h"
#include "TaskFinishEffect.h"
#include "TaskHUD.h"
#include "TaskVobbi.h"
#include "missionFuncs.h"
#include "missionFuncsDouble.h"
#include "bossTestFixture.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "scriptTestRun.h"
#include "zidore.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;

constexpr int kAttackList = TaskAttackBase::kTaskList;

// The motions the boss plays, each `frames` long at 60 per second: longer
// than any timed action, so that none ends by its motion.
qe::resource::MotionPack* vobbiMotions(unsigned frames)
{
    auto* pack = new qe::resource::MotionPack();
    // These are the motion numbers the pack offers; SetUp asks for 120 frames each, so every
    // motion lasts two seconds.
    for (s32 number : {0, 1, 20, 25, 26, 30, 50, 51, 52, 53, 54, 55}) {
        auto* motion = new qe::module::Motion();
        motion->number = number;
        motion->allocate(0, frames, 0);
        pack->addMotion(motion, false);
        motion->release();
    }
    return pack;
}

// The root (999) and the trail joint (1) 100 above it.
qe::module::Skeleton* makeSkeleton()
{
    bosstest::SkeletonBuilder vobbi;
    vobbi.joint(TaskVobbi::kTrailJoint, Vector3(0.0f, 100.0f, 0.0f), vobbi.joint(999, Vector3(0.0f, 0.0f, 0.0f)));
    return vobbi.finish();
}

// A seed whose next random numbers satisfy the test.
qe::u32 seedWhere(const std::function<bool(const std::vector<s32>&)>& wanted, int count)
{
    // Brute-force search: each seed is set, `count` numbers are drawn and given to `wanted`; the
    // first match is returned, or 0 with a test failure after the last seed.
    for (qe::u32 seed = 1; seed < 5000000; ++seed) {
        qe::srand(seed);
        std::vector<s32> next;
        for (int i = 0; i < count; ++i) next.push_back(qe::rand());
        if (wanted(next)) {
            // The search itself used up the draws, so the seed is set again; the code under test
            // then draws exactly the numbers that were checked.
            qe::srand(seed);
            return seed;
        }
    }
    ADD_FAILURE() << "no seed found";
    return 0;
}

// Seeds the generator so that the decision draws d and then w.
void seedDecision(s32 d, s32 w)
{
    // Integer division maps a draw of 0..32767 to d = 0 or 1 (2 only at 32767) and w = 0..8 (9
    // only at 32767); e.g. r0 = 16383 gives 32766 / 32767 = 0, r0 = 16384 gives 1.
    seedWhere([&](const std::vector<s32>& r) { return 2 * r[0] / 32767 == d && 9 * r[1] / 32767 == w; }, 2);
}

// Belonging to the player group is what lets the boss measure its distance to this character and
// lets its bullets, aimed at GroupPlayer, find it.
class Player : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

class Vobbi : public bosstest::BossFixture {
protected:
    void SetUp() override
    {
        BossFixture::SetUp();
        // The tuning is set before any boss is built, since construction reads it: life 3000.9
        // ends up as 3000, and the bullet values come back as the damages the attack tests check
        // (10 for a fan bullet, 25 for the ice block).
        const std::pair<const char*, float> values[] = {
            {"vobbiLife", 3000.9f}, {"vobbiScore", 50000.0f},  {"vobbiBullet", 10.7f}, {"vobbiIcicleFall", 20.0f},
            {"vobbiBulletBig", 20.0f}, {"vobbiIceBall", 25.0f}, {"vobbiTackle", 30.0f}};
        for (const auto& [name, value] : values) missionDouble::setGameValue(name, value);
        pack_ = vobbiMotions(120);
        script_ = loadScript("vobbi", "function setupProc(self) {}\n");
    }
    void TearDown() override
    {
        // Tasks are cleared before the pack is released, so no boss still uses the pack when it
        // goes.
        tasks_.clearAll();
        pack_->release();
        // The game values are cleared so that the next test starts from its own tuning.
        missionDouble::clearGameValues();
        BossFixture::TearDown();
    }

    // A boss at the position with its script, motions and skeleton, after its
    // first frame (setup); no gravity, so that it stays where it is put.
    TaskVobbi* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        auto* boss = new TaskVobbi();
        boss->gravityEnabled = 0;
        boss->setPos(at);
        qe::b32 attached = false;
        boss->attachScript(attached, script_);
        boss->setMotionPack(pack_);
        boss->skeleton = makeSkeleton();
        boss->createCollision();
        tasks_.push(boss, 5);
        frame();
        // A quiet start: standing, nothing chosen yet.
        boss->activeAI = 0;
        boss->actionState = TaskVobbi::StateDecide;
        boss->actionStatePrev = TaskVobbi::StateDecide;
        boss->goingToTarget = 0;
        boss->velocity = Vector3(0.0f, 0.0f, 0.0f);
        // The first frame may have moved the boss, so it is put back where the caller asked.
        boss->setPos(at);
        return boss;
    }

    Player* placePlayer(const Vector3& at)
    {
        auto* player = new Player();
        player->gravityEnabled = 0;
        player->setPos(at);
        player->createCollision();
        tasks_.push(player, 3);
        // Each call replaces the player the boss looks for; callers kill the earlier one after
        // each case.
        characters_.setPlayer(player);
        return player;
    }


    // Starts the action and runs frames until it ends; calls `each` with the
    // frame index first.
    void runAction(TaskVobbi& boss, s32 state, int maxFrames, const std::function<void(int)>& each)
    {
        // The action time and AI timers start at zero so the action runs its schedule from the
        // beginning; AI is on only for this run and off afterwards, so the boss stays quiet
        // between checks.
        boss.actionState = state;
        boss.actionTime = 0.0f;
        boss.zeroAITimer();
        boss.activeAI = 1;
        // The loop stops at `maxFrames` or as soon as the action hands over to another state;
        // `each` sees index 0 after the first frame.
        for (int i = 0; i < maxFrames && boss.actionState == state; ++i) {
            frame();
            each(i);
        }
        boss.activeAI = 0;
    }

    // Attacks of class T made in the frame just run.
    template <class T>
    std::vector<T*> madeThisFrame() const
    {
        std::vector<T*> made;
        for (T* attack : attacks<T>()) {
            // The age limit lies between one and two frames, so only attacks made during the last
            // frame count, not older ones still in flight.
            if (attack->hitRecord.elapsed < 1.5f / 60.0f) made.push_back(attack);
        }
        return made;
    }

    qe::resource::MotionPack* pack_ = nullptr;
    ResScript* script_ = nullptr;
};


HitRecord hitOf(s32 damage, s32 attackType = 0)
{
    // No owner is needed and there is no reaction time, so applyHit can take the record on its
    // own; `attackType` is what sets the blocks apart in the damage-stack test.
    HitRecord record;
    record.damage = damage;
    record.attackType = attackType;
    record.needOwner = false;
    record.reactionTime = 0.0f;
    return record;
}

// ---------------------------------------------------------------- tuning and setup

TEST_F(Vobbi, ConstructionTakesItsTuningAndStartsEveryFieldSet)
{
    TaskVobbi fresh;
    // 3000 is the 3000.9 tuning value from SetUp, truncated.
    EXPECT_EQ(fresh.life, 3000);
    EXPECT_EQ(fresh.initialLife, 3000);
    EXPECT_EQ(fresh.actionRange, 1000.0f);
    EXPECT_EQ(fresh.searchReserve, 600.0f);
    EXPECT_EQ(fresh.traceSpeed, 0.15f);
    EXPECT_EQ(fresh.moveSpeed, 3.0f);
    EXPECT_EQ(fresh.showActionRange, 1);
    EXPECT_EQ(fresh.aiTimers, std::vector<float>(2, 0.0f));
    EXPECT_EQ(fresh.damageStack, 0.0f);
    EXPECT_EQ(fresh.halfLife, 0);
    EXPECT_EQ(fresh.getLifeBar(), nullptr);
    // Before setup every waypoint is still at the origin; the tolerance is 0, so they must be
    // exact.
    for (const Vector3& point : fresh.waypoints) expectNear(point, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(fresh.getCharaGroup(), TaskCharacter::GroupBoss);
    EXPECT_TRUE(fresh.isTargetable());
    // The table is empty until setup fills it; after a spawn it holds 15.
    EXPECT_EQ(fresh.motionTable.size(), 0u);
}

TEST_F(Vobbi, SetupPlacesSixWaypointsALifeBarAndACameraTarget)
{
    auto* camera = new TaskCameraGame();
    tasks_.push(camera, 0);
    game_.setGameCamera(camera);
    TaskVobbi* boss = spawn(Vector3(100.0f, 0.0f, 200.0f));
    // The six points lie on a circle of 600 around the spawn point, 60 degrees apart, starting
    // straight ahead in +z: (100 + 600·sin 60°, 200 + 600·cos 60°) = (619.6, 500).
    const Vector3 expected[TaskVobbi::kWaypointCount] = {{100, 0, 800},   {619.6f, 0, 500},  {619.6f, 0, -100},
                                                         {100, 0, -400},  {-419.6f, 0, -100}, {-419.6f, 0, 500}};
    for (int k = 0; k < TaskVobbi::kWaypointCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(boss->waypoints[k].x, expected[k].x, 0.1f);
        EXPECT_NEAR(boss->waypoints[k].z, expected[k].z, 0.1f);
    }
    ASSERT_NE(boss->getLifeBar(), nullptr);
    EXPECT_TRUE(boss->getLifeBar()->isAlive());
    // At this point the life bar is the only side task.
    EXPECT_EQ(tasks_.countTasks(TaskVobbi::kSideTaskList), 1u);
    ASSERT_EQ(camera->getTargetCount(), 1u);
    EXPECT_EQ(camera->getTarget(0), boss);
    EXPECT_EQ(boss->motionTable.size(), 15u);
    EXPECT_EQ(boss->coldEffect.getCapacity(), TaskVobbi::kMistParticles);

    // The bar follows the life, clamped to 0..1.
    boss->life = 750;
    frame();
    EXPECT_FLOAT_EQ(boss->getLifeBar()->targetRatio, 0.25f);
    boss->life = -200;
    frame();
    EXPECT_FLOAT_EQ(boss->getLifeBar()->targetRatio, 0.0f);
}

// ---------------------------------------------------------------- decisions

TEST_F(Vobbi, PiledUpDamageIsAnsweredByThePlayersDistance)
{
    struct Case {
        const char* what;
        float stack;
        bool player;
        float distance;
        s32 state;
        float stackAfter;
        qe::b32 invincible;
    };
    // A stack of 31 is above the threshold. A player under 200 away draws a tackle, which empties
    // the stack and makes the boss invincible. At 200 to 400 it draws a fan, and the stack stays.
    // At 600, or with no player, it draws an ice throw, which empties the stack.
    const Case cases[] = {
        {"close: a tackle", 31.0f, true, 150.0f, TaskVobbi::StateTackle, 0.0f, 1},
        {"middle: a fan burst, the stack kept", 31.0f, true, 400.0f, TaskVobbi::StateFan, 31.0f, 0},
        {"far: an ice throw", 31.0f, true, 600.0f, TaskVobbi::StateIceThrow, 0.0f, 0},
        {"no player: an ice throw", 31.0f, false, 0.0f, TaskVobbi::StateIceThrow, 0.0f, 0},
        {"edge of close is middle", 31.0f, true, 200.0f, TaskVobbi::StateFan, 31.0f, 0},
    };
    TaskVobbi* boss = spawn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* player = c.player ? placePlayer(Vector3(0.0f, 0.0f, c.distance)) : nullptr;
        // Without this, the boss would still see the player that the previous case killed.
        if (!player) characters_.setPlayer(nullptr);
        boss->invincible = 0;
        boss->actionState = TaskVobbi::StateDecide;
        // Starting from a walk shows that the decision itself becomes the previous state.
        boss->actionStatePrev = TaskVobbi::StateWalk;
        boss->damageStack = c.stack;
        boss->aiTimers[0] = 0.5f;
        boss->stepAI();
        EXPECT_EQ(boss->actionState, c.state);
        EXPECT_EQ(boss->actionStatePrev, TaskVobbi::StateDecide);
        EXPECT_EQ(boss->damageStack, c.stackAfter);
        EXPECT_EQ(boss->invincible, c.invincible);
        EXPECT_EQ(boss->goingToTarget, 1);
        if (player) player->kill();
    }
    // At 30 the stack is not answered: a decision by chance instead (d = 0 after a walk: nothing).
    boss->invincible = 0;
    boss->actionState = TaskVobbi::StateDecide;
    boss->actionStatePrev = TaskVobbi::StateWalk;
    boss->damageStack = 30.0f;
    // 30 is not above the threshold, so the chance decision runs instead.
    seedDecision(0, 0);
    boss->stepAI();
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDecide);
}

TEST_F(Vobbi, TheAttackChoiceFollowsTheLastActionHalfLifeAndTheDistance)
{
    struct Case {
        const char* what;
        bool half;
        s32 previous;
        s32 w;
        float distance;  // 0: no player
        s32 state;
    };
    // d = 1 makes the decision an attack, and w picks which one. Before half life, w = 0 after a
    // decision gives a barrage, but after a barrage w = 2 gives fans. At half life after fans, w =
    // 4 gives an ice throw at 700, yet a tackle at 250 or with no player.
    const Case cases[] = {
        {"barrage", false, TaskVobbi::StateDecide, 0, 700.0f, TaskVobbi::StateIcicles},
        {"no barrage after a barrage", false, TaskVobbi::StateIcicles, 2, 700.0f, TaskVobbi::StateFan},
        {"fans", false, TaskVobbi::StateWalk, 5, 700.0f, TaskVobbi::StateFan},
        {"ice after fans", false, TaskVobbi::StateFan, 9, 700.0f, TaskVobbi::StateIceThrow},
        {"barrage after fans", false, TaskVobbi::StateFan, 1, 700.0f, TaskVobbi::StateIcicles},
        {"big bullets", true, TaskVobbi::StateFan, 2, 700.0f, TaskVobbi::StateBigBullets},
        {"after fans, far: ice", true, TaskVobbi::StateFan, 4, 700.0f, TaskVobbi::StateIceThrow},
        {"after fans, near: tackle", true, TaskVobbi::StateFan, 6, 250.0f, TaskVobbi::StateTackle},
        {"after fans, high w: tackle", true, TaskVobbi::StateFan, 7, 700.0f, TaskVobbi::StateTackle},
        {"after fans, no player: tackle", true, TaskVobbi::StateFan, 4, 0.0f, TaskVobbi::StateTackle},
        {"far, high w: ice", true, TaskVobbi::StateWalk, 6, 700.0f, TaskVobbi::StateIceThrow},
        {"near, high w: fans", true, TaskVobbi::StateWalk, 8, 250.0f, TaskVobbi::StateFan},
        {"far, low w: fans", true, TaskVobbi::StateWalk, 5, 700.0f, TaskVobbi::StateFan},
    };
    TaskVobbi* boss = spawn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player* player = c.distance > 0.0f ? placePlayer(Vector3(0.0f, 0.0f, c.distance)) : nullptr;
        if (!player) characters_.setPlayer(nullptr);
        boss->invincible = 0;
        boss->halfLife = c.half ? 1 : 0;
        boss->actionState = TaskVobbi::StateDecide;
        boss->actionStatePrev = c.previous;
        seedDecision(1, c.w);
        boss->stepAI();
        EXPECT_EQ(boss->actionState, c.state);
        EXPECT_EQ(boss->invincible, 0) << "a chosen tackle is not invincible";
        if (player) player->kill();
    }
}

TEST_F(Vobbi, WalksGoToTheFarthestWaypointOrTheOneBeforeItButNeverTwiceInARow)
{
    // Standing on waypoint 3: waypoint 0 is the farthest.
    TaskVobbi* boss = spawn();
    // From waypoint 3, waypoint 0 lies across the circle at 1200, so it is the farthest.
    boss->setPos(boss->waypoints[3]);
    struct Case {
        s32 r;
        s32 expected;
    };
    // A draw below 16384 gives the waypoint before the farthest (0 wraps round to 5); up to 32766
    // it gives the farthest; 32767 gives the one after it.
    for (const Case& c : {Case{0, 5}, Case{16383, 5}, Case{16384, 0}, Case{32766, 0}, Case{32767, 1}}) {
        SCOPED_TRACE(c.r);
        seedWhere([&](const std::vector<s32>& r) { return r[0] == c.r; }, 1);
        EXPECT_EQ(boss->chooseWaypoint(), c.expected);
    }
    // All distances 0: waypoint 0 counts as the farthest.
    std::fill(std::begin(boss->waypoints), std::end(boss->waypoints), *boss->getPos());
    // With every distance equal, the draw is kept in the range that picks the farthest, so the
    // result shows which waypoint wins the tie.
    seedWhere([](const std::vector<s32>& r) { return r[0] >= 16384 && r[0] < 32767; }, 1);
    EXPECT_EQ(boss->chooseWaypoint(), 0);

    TaskVobbi* walker = spawn(Vector3(2000.0f, 0.0f, 0.0f));
    walker->setPos(walker->waypoints[3] + Vector3(0.0f, 40.0f, 0.0f));
    walker->actionStatePrev = TaskVobbi::StateFan;
    // The first draw is below 16384, so d = 0, and after fans that means a walk; the second draw
    // picks the farthest waypoint.
    seedWhere([](const std::vector<s32>& r) { return r[0] < 16384 && r[1] >= 16384 && r[1] < 32767; }, 2);
    walker->stepAI();
    EXPECT_EQ(walker->actionState, TaskVobbi::StateWalk);
    // The walk keeps the boss's own height, 40, and takes only x and z from the waypoint.
    expectNear(walker->targetPos, Vector3(walker->waypoints[0].x, 40.0f, walker->waypoints[0].z));
    // Arrival ends the walk; the next d = 0 leaves it deciding, and so does the one after.
    walker->onReachTarget();
    EXPECT_EQ(walker->actionState, TaskVobbi::StateDecide);
    EXPECT_EQ(walker->actionStatePrev, TaskVobbi::StateWalk);
    for (int i = 0; i < 2; ++i) {
        seedDecision(0, 0);
        walker->stepAI();
        EXPECT_EQ(walker->actionState, TaskVobbi::StateDecide);
    }
    // Arrival in another state changes nothing.
    walker->actionState = TaskVobbi::StateFan;
    walker->onReachTarget();
    EXPECT_EQ(walker->actionState, TaskVobbi::StateFan);
}

TEST_F(Vobbi, AnAttackKeepsItsDistanceFromThePlayerAndTheActionRangeHoldsIt)
{
    struct Case {
        const char* what;
        Vector3 boss;
        Vector3 player;
        Vector3 target;
    };
    // A player nearer than 600 pushes the target to 600 from the player along the line through the
    // boss, e.g. a player at z = 300 gives z = -300. A player at 700 leaves the boss where it
    // stands. A boss 1500 from its start, beyond the range of 1000, is sent back to the range's
    // edge at 1000.
    const Case cases[] = {
        {"player 300 away: back to 600", {0, 0, 0}, {0, 0, 300}, {0, 0, -300}},
        {"player 599 away, aslant", {0, 0, 0}, {-599, 0, 0}, {1, 0, 0}},
        {"player 700 away: stays", {0, 0, 0}, {0, 0, 700}, {0, 0, 0}},
        {"outside its range: back to the edge", {0, 0, 1500}, {0, 0, 3000}, {0, 0, 1000}},
        // The leash judges where the boss stands, not where it is sent.
        {"sent out of its range by the player", {0, 0, 900}, {0, 0, 800}, {0, 0, 1400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskVobbi* boss = spawn();
        boss->setPos(c.boss);
        Player* player = placePlayer(c.player);
        boss->actionStatePrev = TaskVobbi::StateDecide;
        seedDecision(1, 5);
        boss->stepAI();
        EXPECT_EQ(boss->actionState, TaskVobbi::StateFan);
        expectNear(boss->targetPos, c.target, 0.05f);
        EXPECT_EQ(boss->goingToTarget, 1);
        player->kill();
        // A fresh boss and player for each case; the frame lets the killed ones go first.
        boss->kill();
        frame();
    }
}

TEST_F(Vobbi, AHitBreaksOffEveryActionButTheStartOfTheBarrage)
{
    struct Case {
        s32 state;
        float time;
        s32 after;
    };
    // A damage time of 0.3 stands for a hit being taken. The barrage ignores it until 4.0 seconds
    // and is broken off from then on; every other action is broken off at any time.
    const Case cases[] = {
        {TaskVobbi::StateIcicles, 3.9f, TaskVobbi::StateIcicles},
        {TaskVobbi::StateIcicles, 4.0f, TaskVobbi::StateDecide},
        {TaskVobbi::StateFan, 0.5f, TaskVobbi::StateDecide},
        {TaskVobbi::StateTackle, 0.1f, TaskVobbi::StateDecide},
        {TaskVobbi::StateWalk, 2.0f, TaskVobbi::StateDecide},
        {TaskVobbi::StateBigBullets, 1.0f, TaskVobbi::StateDecide},
    };
    TaskVobbi* boss = spawn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        boss->actionState = c.state;
        boss->actionTime = c.time;
        boss->traceAttitude = 0;
        boss->damageTime = 0.3f;
        boss->stepAI();
        EXPECT_EQ(boss->actionState, c.after);
        if (c.after == TaskVobbi::StateDecide) {
            EXPECT_EQ(boss->actionStatePrev, c.state);
            // A broken-off action turns the boss back to face its target.
            EXPECT_EQ(boss->traceAttitude, 1);
        }
    }
    // While the reaction lasts the boss only stands; then it decides again.
    boss->actionState = TaskVobbi::StateDecide;
    boss->stepAI();
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDecide);
    // With no reaction left, the seeded d = 1 and w = 5 give a fan burst again.
    boss->damageTime = 0.0f;
    seedDecision(1, 5);
    boss->stepAI();
    EXPECT_EQ(boss->actionState, TaskVobbi::StateFan);
}

TEST_F(Vobbi, HalfLifeIsTakenInIntegersAndAFallBelowHeightZeroTakesAllLife)
{
    TaskVobbi* boss = spawn();
    boss->initialLife = 99;
    struct Case {
        s32 life;
        qe::b32 half;
    };
    // Half of 99 is taken as 49: life 48 counts as half life, 49 does not, and a negative life
    // does.
    for (const Case& c : {Case{48, 1}, Case{49, 0}, Case{99, 0}, Case{-5, 1}}) {
        boss->life = c.life;
        frame();
        EXPECT_EQ(boss->halfLife, c.half) << c.life;
    }
    // Standing on a floor at height 0, a hair below it, is no fall.
    boss->life = 99;
    boss->setPos(Vector3(0.0f, -0.01f, 0.0f));
    // Only a boss that is not on the ground loses its life for being below height 0.
    boss->landed = 1;
    boss->stepAI();
    EXPECT_EQ(boss->life, 99);
    boss->landed = 0;
    boss->stepAI();
    EXPECT_EQ(boss->life, 0);
}

TEST_F(Vobbi, TheDamageStackTakesEveryHitButTheBlocksHoldAndDecays)
{
    TaskVobbi* boss = spawn();
    boss->applyHit(hitOf(12));
    boss->applyHit(hitOf(40, 3));
    boss->applyHit(hitOf(25, 24));
    // The hit of type 3 stays out of the stack: 12 + 25 = 37, while life still loses all 77.
    EXPECT_EQ(boss->damageStack, 37.0f);
    EXPECT_EQ(boss->life, 3000 - 77);
    frame();
    // Each frame the stack keeps 0.998 of its value (37 becomes 36.926), and a negative stack is
    // set to 0.
    EXPECT_FLOAT_EQ(boss->damageStack, 37.0f * 0.998f);
    boss->damageStack = -3.0f;
    frame();
    EXPECT_EQ(boss->damageStack, 0.0f);
}

// ---------------------------------------------------------------- attacks

TEST_F(Vobbi, AFanBurstFiresTwelveFansOnItsScheduleAcrossNinetyDegrees)
{
    TaskVobbi* boss = spawn();
    std::map<int, std::size_t> shotsAt;  // frame since the first fan -> new shots
    int first = -1;
    runAction(*boss, TaskVobbi::StateFan, 400, [&](int i) {
        const std::size_t made = madeThisFrame<TaskBulletVobbi>().size();
        if (made == 0) return;
        if (first < 0) first = i;
        shotsAt[i - first] = made;
    });
    // Fans come in threes, 7 frames apart; each group of three starts 42 frames after the one
    // before, and the groups alternate between 10 and 9 bullets.
    const std::map<int, std::size_t> expected = {{0, 10},   {7, 10},   {14, 10},  {42, 9},   {49, 9},   {56, 9},
                                                 {84, 10},  {91, 10},  {98, 10},  {126, 9},  {133, 9},  {140, 9}};
    EXPECT_EQ(shotsAt, expected);
    EXPECT_NEAR(first / 60.0f, 1.0f, 0.04f) << "fans start at 1.0 seconds";
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDecide);
    EXPECT_NEAR(boss->actionStatePrev, TaskVobbi::StateFan, 0);

    // One fan: from -30 to 60 degrees of the boss's facing, 13 a frame, 50 out at 90 up.
    for (TaskAttackBase* shot : attacks<TaskAttackBase>()) shot->kill();
    frame();
    boss->shootFan(1);
    const std::vector<TaskBulletVobbi*> fan = attacks<TaskBulletVobbi>();
    ASSERT_EQ(fan.size(), 10u);
    // At 13 a frame the first bullet at -30 degrees moves 13·(sin -30°, cos -30°) = (-6.5,
    // 11.258), and the last, at 60 degrees, the mirror of that; 50·(-0.5, 0.866) gives the start
    // (-25, 43.30), at height 90.
    expectNear(fan.front()->velocity, Vector3(-6.5f, 0.0f, 11.2583f), 0.001f);
    expectNear(fan.back()->velocity, Vector3(11.2583f, 0.0f, 6.5f), 0.001f);
    expectNear(*fan.front()->getPos(), Vector3(-25.0f, 90.0f, 43.3013f), 0.001f);
    EXPECT_EQ(fan.front()->hitRecord.damage, 10);
    EXPECT_EQ(fan.front()->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
    EXPECT_FLOAT_EQ(fan.front()->hitRecord.lifeTime, 2.5f);
    EXPECT_EQ(fan.front()->getOwner(), boss);
}

TEST_F(Vobbi, AnIcicleBarrageFiresSeventeenVolleysOfSix)
{
    TaskVobbi* boss = spawn();
    std::vector<int> volleys;  // the pattern of each volley, from its first icicle's turn
    runAction(*boss, TaskVobbi::StateIcicles, 500, [&](int) {
        const std::vector<TaskIcicleFall*> icicles = madeThisFrame<TaskIcicleFall>();
        if (icicles.empty()) return;
        EXPECT_EQ(icicles.size(), 6u);
        // turnAngle is in radians; dividing by one degree in radians gives degrees, and adding 105
        // puts the first volley's turn at 0, so the list shows turns climbing 0..10 and then
        // starting again.
        const float turn = icicles.front()->turnAngle / 0.017453292f;
        volleys.push_back(static_cast<int>(std::lround(turn)) + 105);
    });
    const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(volleys, expected);
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDecide);
}

TEST_F(Vobbi, BigBulletsComeInEightRingsOfEightEachTurnedFurther)
{
    TaskVobbi* boss = spawn();
    std::vector<std::vector<float>> rings;
    runAction(*boss, TaskVobbi::StateBigBullets, 200, [&](int) {
        std::vector<float> angles;
        for (TaskRollingBullet* bullet : madeThisFrame<TaskRollingBullet>()) angles.push_back(bullet->angle);
        if (!angles.empty()) rings.push_back(angles);
    });
    ASSERT_EQ(rings.size(), 8u);
    for (std::size_t k = 0; k < rings.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rings[k].size(), 8u);
        // Made with a = k * 0.1 + c * 45 degrees; the first bullet has turned once since.
        EXPECT_NEAR(rings[k][1] - rings[k][0], 0.7853982f, 1e-4f);
        if (k > 0) EXPECT_NEAR(rings[k][0] - rings[k - 1][0], 0.1f, 1e-4f);
    }
}

TEST_F(Vobbi, TheTackleComesAtFrameTwentyOneAndItsTrailsShowFadeAndClear)
{
    TaskVobbi* boss = spawn();
    // The trails are attached by hand, and the boss is set invincible so that the tackle's end can
    // be seen to clear it.
    boss->attachTrails();
    boss->invincible = 1;
    struct Seen {
        float time;
        qe::b32 enabled;
        float alpha;
    };
    std::vector<Seen> seen;
    int madeAt = -1;
    runAction(*boss, TaskVobbi::StateTackle, 130, [&](int i) {
        if (madeAt < 0 && !attacks<TaskVobbiTackle>().empty()) madeAt = i;
        seen.push_back({boss->actionTime, boss->trails[0].enabled, boss->trails[0].colour.a});
    });
    // Index 21 means the tackle is first seen after the 22nd frame of the action.
    EXPECT_EQ(madeAt, 21);
    struct Case {
        float time;
        qe::b32 enabled;
        float alpha;
    };
    // At 0.25 seconds the trail is still off; from 0.5 to 1.0 it is fully on; by 1.25 it has faded
    // to half; by 1.6 it is off again. A negative alpha means it is not checked.
    const Case cases[] = {{0.25f, 0, -1}, {0.5f, 1, 1.0f}, {1.0f, 1, 1.0f}, {1.25f, 1, 0.5f}, {1.6f, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The frame whose stepped time is nearest the case's.
        const Seen* near = nullptr;
        for (const Seen& s : seen) {
            // Pick the recorded frame whose action time is closest to the case's time, since
            // frames step in 1/60 of a second.
            if (!near || std::fabs(s.time - c.time) < std::fabs(near->time - c.time)) near = &s;
        }
        ASSERT_NE(near, nullptr);
        EXPECT_EQ(near->enabled, c.enabled);
        if (c.alpha >= 0.0f) EXPECT_NEAR(near->alpha, c.alpha, 0.04f);
    }
    // The tackle's end gave the boss its vulnerability back.
    EXPECT_EQ(boss->invincible, 0);
    EXPECT_TRUE(boss->trails[0].getSegments().empty());
}

TEST_F(Vobbi, TheIceThrowIsMadeOnceOverTheBossAndTheBlockSentBackHitsIt)
{
    TaskVobbi* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    Player* player = placePlayer(Vector3(0.0f, 0.0f, 800.0f));
    // 20 frames are enough for the throw to be made; exactly one block must come of it.
    runAction(*boss, TaskVobbi::StateIceThrow, 20, [](int) {});
    const std::vector<TaskVobbiIceThrow*> blocks = attacks<TaskVobbiIceThrow>();
    ASSERT_EQ(blocks.size(), 1u);
    TaskVobbiIceThrow* block = blocks.front();
    EXPECT_EQ(block->hitRecord.damage, 25);
    EXPECT_EQ(block->getOwner(), boss);

    // Wait up to two seconds for the block to be thrown.
    for (int i = 0; i < 120 && !block->thrown; ++i) frame();
    ASSERT_TRUE(block->thrown);
    // A slash of the player's cancels it: it flies back at the boss as the player's attack.
    auto* slash = new TaskAttackBase();
    slash->hitRecord.owner.reset(player);
    slash->setCollisionSphere(1.0f);
    // The player's slash sits far below the arena so that it touches nothing else.
    slash->setPos(Vector3(0.0f, -5000.0f, 0.0f));
    pushAttack(slash);
    // The block is set between the boss and the player's side before it is sent back, so it has a
    // short way to fly.
    block->setPos(Vector3(0.0f, 300.0f, 600.0f));
    block->finish(slash);
    const s32 lifeBefore = boss->life;
    // With the stack emptied, anything above 24 afterwards comes from the returned block alone: 25
    // × 0.998^20 ≈ 24.02, so the hit must land within about 20 frames.
    boss->damageStack = 0.0f;
    for (int i = 0; i < 40 && boss->life == lifeBefore; ++i) frame();
    EXPECT_EQ(lifeBefore - boss->life, 25) << "the block sent back did not hit the boss";
    EXPECT_GT(boss->damageStack, 24.0f);
}

// ---------------------------------------------------------------- death and side tasks

TEST_F(Vobbi, DefeatScoresBurstsAndAfterTheDeathSequenceLeavesOneLifePoint)
{
    TaskVobbi* boss = spawn();
    const qe::WeakRef<TaskHUDLifeBarVobbi> bar(boss->getLifeBar());
    ASSERT_NE(bar.get(), nullptr);
    // The score: the boss's points times the shown hit count's bonus.
    const qe::s64 scoreBefore = records_.current.score;
    boss->activeAI = 1;
    boss->life = 0;
    frame();
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDead);
    const qe::s64 scored = records_.current.score - scoreBefore;
    // The score is at least the 50000 from the vobbiScore tuning.
    EXPECT_GE(scored, 50000);
    EXPECT_TRUE(capture_.contains("vobbi: defeated"));
    TaskVobbiFinish* burst = nullptr;
    for (const qe::system::Task::Node* node = tasks_.firstNode(TaskVobbi::kSideTaskList); node; node = node->next) {
        if (auto* found = dynamic_cast<TaskVobbiFinish*>(node->task)) burst = found;
    }
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->getTarget(), boss);
    expectNear(burst->targetOffset, Vector3(0.0f, 80.0f, 0.0f));

    std::vector<qe::u32> motions;
    // Runs up to ten seconds and records each change of motion state, so repeats of the same
    // motion show only once.
    for (int i = 0; i < 600 && boss->actionState != TaskVobbi::StateDecide; ++i) {
        frame();
        if (motions.empty() || motions.back() != boss->motionState) motions.push_back(boss->motionState);
    }
    EXPECT_EQ(motions, (std::vector<qe::u32>{6, 7, 8, 0}));
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDecide);
    EXPECT_EQ(boss->life, 1);
    EXPECT_EQ(boss->getLifeBar(), nullptr);
    EXPECT_TRUE(!bar.get() || !bar.get()->isAlive());
    // A second defeat plays the sequence again without a second score.
    capture_.clear();
    boss->life = 0;
    frames(3);
    EXPECT_EQ(boss->actionState, TaskVobbi::StateDead);
    EXPECT_EQ(records_.current.score - scoreBefore, scored);
    EXPECT_FALSE(capture_.contains("vobbi: defeated"));
}

TEST_F(Vobbi, ItsLifeBarAndAttacksEndWithItAndNothingOutlivesAMissionSwitch)
{
    struct Case {
        const char* what;
        std::function<void(TaskVobbi&)> end;
    };
    const Case cases[] = {
        {"killed", [](TaskVobbi& boss) { boss.kill(); }},
        {"mission switch", [](TaskVobbi&) { clearMissionObjects(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskVobbi* boss = spawn();
        const qe::WeakRef<TaskVobbi> held(boss);
        const qe::WeakRef<TaskHUDLifeBarVobbi> bar(boss->getLifeBar());
        ASSERT_NE(bar.get(), nullptr);
        boss->shootFan(0);
        boss->shootIcicles(3);
        boss->shootBigBullets(0);
        boss->throwIce();
        boss->startTackle();
        frame();
        // 9 bullets from shootFan(0), 6 icicles, 8 big bullets, one ice block and one tackle: 25
        // attacks.
        ASSERT_EQ(attacks<TaskAttackBase>().size(), 9u + 6u + 8u + 1u + 1u);
        c.end(*boss);
        // Three frames give the ended tasks time to be removed.
        frames(3);
        EXPECT_TRUE(attacks<TaskAttackBase>().empty());
        EXPECT_TRUE(!bar.get() || !bar.get()->isAlive());
        EXPECT_EQ(tasks_.countTasks(TaskVobbi::kSideTaskList), 0u) << "the bar or the ice block's model is left";
        EXPECT_TRUE(!held.get() || !held.get()->isAlive());
    }
}

// ---------------------------------------------------------------- from scripts

TEST_F(Vobbi, ABossMadeByTheMissionFunctionSurvivesHostileScriptCalls)
{
    // The boss made by the script starts with no player to react to.
    characters_.setPlayer(nullptr);
    // The script collects five results: that the entry worked, and that a fractional or
    // wrong-typed argument makes each call throw. The out-of-range calls are made outside any try,
    // so if one of them raised an error, the returned error would be non-empty.
    const std::string error = runScriptSource(
        "local fails = function(call) { try { call(); } catch (e) { return true; } return false; };\n"
        "local r = [];\n"
        "local boss = EntryCharacterSpecific(0, Vec3(0.0, 0.0, 600.0), 0);\n"
        "r.append(boss != null && IsExistCharacterSpecific(0));\n"
        "r.append(fails(@() EntryCharacterSpecific(0, Vec3(), 0.5)));\n"
        "r.append(fails(@() EntryCharacterSpecific(0, 3, 0)));\n"
        "r.append(fails(@() boss.setLife(2.5)));\n"
        "r.append(fails(@() boss.setActionState(\"4\")));\n"
        "boss.setActionState(99); boss.setActionState(-2147483648);\n"
        "boss.setLife(-2147483648); boss.setLife(2147483647);\n"
        "boss.setMotionState(1000, true); boss.setMotionState(-1, false);\n"
        "boss.setActionState(7);\n"
        "::passed <- 0;\n"
        "foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "::count <- r.len();\n");
    ASSERT_EQ(error, "");
    EXPECT_EQ(globalInt("count"), 5);
    // All five results true gives the bits (1 << 5) - 1 = 31.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // The boss runs its frames with what the calls left.
    auto* boss = tasks_.findTaskOfType<TaskVobbi>();
    ASSERT_NE(boss, nullptr);
    // The boss from the script gets the test's motions, then runs four seconds with whatever the
    // calls left it.
    boss->setMotionPack(pack_);
    frames(240);
    EXPECT_TRUE(boss->isAlive());
    EXPECT_GE(boss->actionState, 0);
    // After the extreme states and lives the calls set, the action state must still be one the
    // boss knows.
    EXPECT_LE(boss->actionState, TaskVobbi::StateBigBullets);
}

}  // namespace
