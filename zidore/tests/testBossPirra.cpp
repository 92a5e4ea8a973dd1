// The boss Pirra: her guard and damage stack, her life bar, her attack
// makers and their attacks (star volleys, kuji lasers, homing shots, radial
// stars, waves, wind columns), the side tasks that end with her, and her
// script class under hostile calls.
#include "SquirrelObject.h"
#include "TaskPirra.h"
#include "TaskPirraAttack.h"
#include "TaskPlayerSefa.h"
#include "bossTestFixture.h"
#include "missionFuncsCharacter.h"
#include "soundZoFixtures.h"
#include "winCommandLine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using bosstest::expectNear;
using bosstest::hitOf;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// True only when all three components are finite; the NaN tests use it on positions and headings
// after degenerate input.
bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Turns the local +z axis by the task's quaternion, which gives the direction the task faces; at
// yaw 0 it is (0, 0, 1).
Vector3 forwardOf(qe::task::Locater& task) { return rotateVector(Vector3(0.0f, 0.0f, 1.0f), *task.getQuat()); }

// Adds to the recorded boss fixture a way to place Pirra, a single reusable player that stays off
// the task lists, and a helper that sends one hit through her damage queue.
class BossPirra : public bosstest::RecordedBossFixture {
protected:
    // The player is unset from the characters before it is released, so the characters never point
    // at a player that has already been released.
    void TearDown() override
    {
        characters_.setPlayer(nullptr);
        // The player is made lazily by placePlayer and released once here, only if some test made
        // it.
        if (player_) player_->release();
        RecordedBossFixture::TearDown();
    }

    // Pirra at the position facing yawDegrees, held still, on task list 2.
    TaskPirra* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f), float yawDegrees = 0.0f)
    {
        auto* boss = standStill(new TaskPirra(), at, yawDegrees);
        // The collision is needed for the hit filter and the damage paths to have a body to work
        // on.
        boss->createCollision();
        // Attacks and shots land on list 5 and the life bar on list 1, so list 2 holds only
        // bosses; the final lifetime test checks that it empties.
        tasks_.push(boss, 2);
        return boss;
    }

    // The main player, off the task lists, so that only what is tested moves it.
    TaskPlayerSefa* placePlayer(const Vector3& at)
    {
        // One player serves every case of a test; later calls only move it.
        if (!player_) player_ = new TaskPlayerSefa();
        player_->setPos(at);
        // Velocity is zeroed so that motion left over from an earlier case does not count in the
        // next one.
        player_->velocity = Vector3(0.0f, 0.0f, 0.0f);
        // Registering it as the player lets the makers that aim at the player find it.
        characters_.setPlayer(player_);
        return player_;
    }

    // Pushes the hit, processes the queue, then clears it, so the next call does not process this
    // hit a second time.
    static void apply(TaskPirra& boss, const HitRecord& hit)
    {
        boss.pushDamage(hit);
        boss.processDamageQueue();
        boss.damageQueue.clear();
    }

    // Owned by the fixture and released in TearDown.
    TaskPlayerSefa* player_ = nullptr;
};

// Passed as the motion argument to the star makers in tests that do not measure the pattern of the
// burst.
const script::Vec4 kStill{0.5f, 0.0f, 0.0f, 0.0f};
// Full colour and full alpha, passed as the colour of the stars.
const script::Vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// ---------------------------------------------------------------- guard, stack, life bar

TEST_F(BossPirra, TheGuardSwallowsHitsAndOtherwiseEveryHitStacksInFull)
{
    TaskPirra* boss = spawn();
    // A life of 1000 is large enough that no case brings her to her floor, so life lost equals
    // damage whenever she is open.
    boss->setInitialLife(1000);
    struct Case {
        const char* what;
        bool guard;
        s32 attackType;
        s32 damage;
        s32 lifeLost;
        s32 stacked;
    };
    // A guarded hit costs nothing whatever its type or size, even the 300-point skill. Open hits
    // of types 1, 2 and 24 each take exactly their damage from life and add exactly that damage to
    // the stack.
    const Case cases[] = {
        {"guarded slash", true, 1, 40, 0, 0},
        {"guarded skill", true, 2, 300, 0, 0},
        {"open slash", false, 1, 30, 30, 30},
        {"open skill", false, 2, 25, 25, 25},
        {"open thrown block", false, 24, 10, 10, 10},
        {"guarded again", true, 0, 99, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boss->guard(c.guard);
        // The getter must agree with the guard that was just set.
        EXPECT_EQ(boss->isGuardEnable(), c.guard);
        // Both values are read before the hit, so the differences measure this hit alone.
        const s32 lifeBefore = boss->life;
        const s32 stackBefore = boss->getDamageStack();
        apply(*boss, hitOf(c.attackType, c.damage));
        EXPECT_EQ(lifeBefore - boss->life, c.lifeLost);
        EXPECT_EQ(boss->getDamageStack() - stackBefore, c.stacked);
    }
    // The full value even where the life floor kept the life from falling by all of it.
    boss->guard(false);
    // With life 5 and floor 0, a 30-point hit can only take 5 life and life ends at 0. The stack
    // still grows by the full 30, so the stack counts damage dealt, not life lost.
    boss->life = 5;
    boss->lifeMin = 0;
    // The stack is cleared so that 30 is its exact expected value.
    boss->clearDamageStack();
    apply(*boss, hitOf(1, 30));
    EXPECT_EQ(boss->life, 0);
    EXPECT_EQ(boss->getDamageStack(), 30);
}

TEST_F(BossPirra, AGuardedHitRingsTheGuardSoundAndAnOpenOneDoesNot)
{
    win::setCommandLine({"test"});
    // The temporary folder holds a small sound tree: one SE data file and the list that names it.
    qetest::TempFolder folder;
    // A long ring, so that it still sounds when asked.
    folder.write("sound/SE/data/guard.se", soundzotest::seFile(5.0));
    // The SE list maps entry 43 to the guard file.
    folder.write("sound/listSE.csv", "43,guard,guard.wav,\n");
    const std::string root = folder.path();
    const qe::EngineInitParams params = soundzotest::paramsFor(root);
    SoundZo sound;
    // Asserted so the checks below are not judged against a sound system that failed to start.
    ASSERT_TRUE(sound.init(&params));
    TaskPirra* boss = spawn();
    boss->setInitialLife(1000);
    apply(*boss, hitOf(1, 30));
    // The boss is open by default, so this first hit must not ring.
    EXPECT_FALSE(sound.isPlayingSE(TaskPirra::kGuardSound)) << "an open hit";
    boss->guard(true);
    apply(*boss, hitOf(1, 30));
    EXPECT_TRUE(sound.isPlayingSE(TaskPirra::kGuardSound)) << "a guarded hit";
    // Only the first, open hit counted: 1000 − 30 = 970 and the stack is 30, because the guarded
    // hit changed neither.
    EXPECT_EQ(boss->life, 970);
    EXPECT_EQ(boss->getDamageStack(), 30);
    // The sound system is ended explicitly while the folder it read from still exists.
    sound.term();
}

TEST_F(BossPirra, ThePlayersSpecialAttackPassesThroughHerOnlyWhileSheGuards)
{
    TaskPirra* boss = spawn();
    // The player stands 200 behind her on −z.
    TaskPlayerSefa* player = placePlayer(Vector3(0.0f, 0.0f, -200.0f));
    TaskAttackBase* first = player->makeSpFirst(Vector3(0.0f, 70.0f, 100.0f), 80.0f, 0.3f, 0.4f, 0.0f, 0.3f);
    ASSERT_NE(first, nullptr);
    // The filter must exist, because the loop below calls it directly with the attack and the
    // boss.
    ASSERT_NE(first->hitFilter, nullptr);
    // The sequence open, guarded, open shows the filter reads her guard each time it is called.
    // The filter answers true, meaning the attack may hit, only while she is open.
    for (const bool guarded : {false, true, false}) {
        boss->guard(guarded);
        EXPECT_EQ(first->hitFilter(first, boss), !guarded);
    }
}

TEST_F(BossPirra, TheDamageStackAddsAndClearsWithoutOverflow)
{
    TaskPirra* boss = spawn();
    struct Case {
        s32 add;
        s32 expected;
    };
    // Trace of the running total. −5 gives −5; +5 gives 0; +30 gives 30. Adding INT32_MAX stays at
    // INT32_MAX instead of wrapping, and +1 leaves it there. Adding INT32_MIN gives INT32_MAX +
    // INT32_MIN = −1. Adding INT32_MIN again stays at INT32_MIN instead of wrapping below it.
    const Case cases[] = {{-5, -5}, {5, 0}, {30, 30}, {INT32_MAX, INT32_MAX}, {1, INT32_MAX},
                          {INT32_MIN, -1}, {INT32_MIN, INT32_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.add);
        boss->addDamageStack(c.add);
        EXPECT_EQ(boss->getDamageStack(), c.expected);
    }
    boss->clearDamageStack();
    EXPECT_EQ(boss->getDamageStack(), 0);
}

TEST_F(BossPirra, OneLifeBarFedWithHerLifeAndKilledWithHer)
{
    TaskPirra* boss = spawn();
    // The group field is set to Zako, yet the getter still reports Boss, so the getter does not
    // follow that field.
    boss->charaGroup = TaskCharacter::GroupZako;
    EXPECT_EQ(boss->getCharaGroup(), TaskCharacter::GroupBoss);
    EXPECT_TRUE(boss->isTargetable());
    // Spawning alone makes no bar; one exists only after initLivebar.
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty()) << "the script asks for the bar";
    boss->initLivebar();
    // The second call must not make a second bar.
    boss->initLivebar();
    const auto bars = live<TaskValueIndicator>(1);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->batchType, TaskValueIndicator::kBossGaugeEntry);
    boss->setInitialLife(400);
    boss->life = 100;
    frames(2);
    // Life 100 of an initial 400 feeds the bar 100 / 400 = 0.25. The two frames let the bar take
    // the value.
    EXPECT_FLOAT_EQ(bars[0]->value, 0.25f);

    // A bar killed from outside must be dropped by the boss one frame later, and a later
    // initLivebar must make a replacement.
    bars[0]->kill();
    frames(1);
    EXPECT_EQ(boss->getLifeIndicator(), nullptr) << "a dead bar is forgotten";
    boss->initLivebar();
    ASSERT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "and a later call makes a new one";
    // No frame passes between her kill and the check, so the bar dies together with her kill.
    boss->kill();
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty()) << "the bar outlived its boss's kill";
}

// ---------------------------------------------------------------- star volleys

// The pentagram's lanes are fixed to its shape, so it is turned until one
// crosses the player: a player who stays put, wherever around her, is in the
// way of a shot as it flies out.
TEST_F(BossPirra, APentagramBurstsWithALaneThroughThePlayerWhereverTheyStand)
{
    TaskPirra* boss = spawn(Vector3(100.0f, 0.0f, 50.0f));
    // 15 shots appear because a count of 3 per edge across five edges is 15.
    const script::Vec4 burst{0.3f, 0.5f, 14.0f, 1.0f};  // as her far pattern draws it
    const Vector3 places[] = {{100.0f, 0.0f, -950.0f}, {800.0f, 0.0f, 350.0f}, {-500.0f, 0.0f, 900.0f},
                              {1200.0f, 0.0f, 1250.0f}};
    for (const Vector3& place : places) {
        SCOPED_TRACE(testing::Message() << "player at " << place.x << ", " << place.z);
        placePlayer(place);
        ASSERT_EQ(boss->makeStarRadial(320.0f, 3, 90.0f, 4.0f, 1.0f, burst, kWhite, 8.0f), 15);
        // The shots go on list 5; every earlier volley was cleared at the end of the previous
        // case.
        const auto shots = live<TaskHomingShot>(5);
        ASSERT_EQ(shots.size(), 15u);
        // Each shot's previous position is kept so every frame's step can be tested as a segment,
        // not just as an end point.
        std::vector<Vector3> last;
        for (TaskHomingShot* shot : shots) last.push_back(*shot->getPos());
        // The nearest any shot's flight (frame to frame) came to the player.
        float nearest = std::numeric_limits<float>::max();
        for (int frameNumber = 0; frameNumber < 230; ++frameNumber) {
            frame();
            for (std::size_t i = 0; i < shots.size(); ++i) {
                const Vector3 now = *shots[i]->getPos();
                // Measured on the ground plane: along is the projection of toPlayer onto step
                // divided by step's squared length, clamped to 0..1. A shot that did not move uses
                // its start. For example, step (10, 0, 0) with toPlayer (5, 0, 3) gives along 0.5
                // and distance 3.
                const Vector3 step(now.x - last[i].x, 0.0f, now.z - last[i].z);
                const Vector3 toPlayer(place.x - last[i].x, 0.0f, place.z - last[i].z);
                const float along = std::clamp(
                    step.length() > 0.0f ? (toPlayer.x * step.x + toPlayer.z * step.z) / (step.x * step.x + step.z * step.z)
                                         : 0.0f,
                    0.0f, 1.0f);
                nearest = std::min(nearest, (toPlayer - step * along).length());
                last[i] = now;
            }
        }
        // The bound is a quarter of the 90 passed as the maker's third argument: 22.5.
        EXPECT_LT(nearest, 90.0f * 0.25f) << "no shot passes the player";
        // The shots are killed and two frames pass, so the next place starts with an empty list 5.
        tasks_.killList(5);
        frames(2);
    }
}

TEST_F(BossPirra, AStarVolleyPutsCountShotsOnEachEdgeNoneOnItsEnd)
{
    TaskPirra* boss = spawn(Vector3(100.0f, 0.0f, 50.0f));
    struct Case {
        s32 count;
        int shots;
    };
    // Shots are count per edge times five edges: 0 gives 0, 1 gives 5, 3 gives 15.
    const Case cases[] = {{0, 0}, {1, 5}, {3, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Earlier volleys stay alive, so each case counts only what it added.
        const auto before = live<TaskHomingShot>(5).size();
        EXPECT_EQ(boss->makeStarRadial(200.0f, c.count, 60.0f, 3.0f, 1.0f, kStill, kWhite, 7.9f), c.shots);
        EXPECT_EQ(live<TaskHomingShot>(5).size() - before, static_cast<std::size_t>(c.shots));
    }
    // Every shot of the last volley stands on the star's circle or inside it,
    // and none on another's place: no edge end point is taken twice.
    const auto shots = live<TaskHomingShot>(5);
    // All volleys are still alive: 0 + 5 + 15 = 20 shots.
    ASSERT_EQ(shots.size(), 20u);
    std::vector<Vector3> places;
    // The list is taken to be in order of making, so the first 5 entries are the count-1 volley
    // and the checks cover the 15 shots of the count-3 volley.
    for (std::size_t i = 5; i < shots.size(); ++i) {
        TaskHomingShot* shot = shots[i];
        // The shots stand 40 above her position (100, 0, 50).
        const Vector3 local = *shot->getPos() - Vector3(100.0f, 40.0f, 50.0f);
        // 200 is the radius passed to the maker; 0.01 allows for float error.
        EXPECT_LE(std::sqrt(local.x * local.x + local.z * local.z), 200.01f);
        EXPECT_EQ(local.y, 0.0f);
        // No two shots may lie within 1 unit of each other, so no end point of an edge is placed
        // twice.
        for (const Vector3& other : places) EXPECT_GT((other - *shot->getPos()).length(), 1.0f);
        places.push_back(*shot->getPos());
        // The 7.9 damage passed in becomes 7.
        EXPECT_EQ(shot->hitRecord.damage, 7);
        EXPECT_EQ(shot->speed, 0.0f);
        EXPECT_EQ(shot->fadeTime, 0.75f);
        EXPECT_FALSE(shot->target.get()) << "a star shot never homes";
    }
    // The first edge starts on the first point, ahead of her along +z.
    expectNear(*shots[5]->getPos(), Vector3(100.0f, 40.0f, 250.0f));
    // The star's five points are all taken: each edge starts on one.
    for (int k = 0; k < 5; ++k) {
        // Point k sits at angle k·2π/5. For k = 1, a ≈ 1.2566, giving about (100 + 190.2, 40, 50 +
        // 61.8) = (290.2, 40, 111.8).
        const float a = static_cast<float>(k) * 6.2831855f / 5.0f;
        const Vector3 point(100.0f + 200.0f * std::sin(a), 40.0f, 50.0f + 200.0f * std::cos(a));
        const auto on = std::count_if(places.begin(), places.end(),
                                      [&](const Vector3& at) { return (at - point).length() < 0.01f; });
        EXPECT_EQ(on, 1) << "point " << k;
    }
}

TEST_F(BossPirra, StarCountsBelowZeroOrBeyondTheLimitAreRefused)
{
    TaskPirra* boss = spawn();
    // Every negative count is refused, and so is 257, together with counts up to INT32_MAX; both
    // makers throw SquirrelError.
    for (const s32 count : {-1, -15, INT32_MIN, 257, INT32_MAX}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(boss->makeStarRadial(200.0f, count, 60.0f, 3.0f, 1.0f, kStill, kWhite, 5.0f), SquirrelError);
        EXPECT_THROW(boss->makeStar4Player(200.0f, count, 60.0f, 3.0f, 1.0f, kStill, kWhite, 5.0f), SquirrelError);
    }
    // Refused calls make no shots at all.
    EXPECT_TRUE(live<TaskHomingShot>(5).empty());
}

TEST_F(BossPirra, StarsForThePlayerAllFaceThePlayerAndWithoutOneAimAsTheShapeSays)
{
    TaskPirra* boss = spawn();
    struct Case {
        const char* what;
        bool player;
        Vector3 at;
    };
    const Case cases[] = {
        {"player to +x", true, {500.0f, 0.0f, 0.0f}},
        {"player right on her", true, {0.0f, 0.0f, 0.0f}},
        {"no player", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The player is unset before every case so the no-player case really has none; the player
        // cases set it again.
        characters_.setPlayer(nullptr);
        if (c.player) placePlayer(c.at);
        // Shots from the previous case are killed so the loop below sees only this volley.
        for (TaskHomingShot* old : live<TaskHomingShot>(5)) old->kill();
        EXPECT_EQ(boss->makeStar4Player(150.0f, 3, 60.0f, 3.0f, 1.0f, kStill, kWhite, 5.0f), 15);
        for (TaskHomingShot* shot : live<TaskHomingShot>(5)) {
            const Vector3 heading = forwardOf(*shot);
            ASSERT_TRUE(isFinite(heading));
            // With the player at +x, every shot of the volley heads along +x, whatever edge it
            // sits on.
            if (c.player && c.at.x > 0.0f) expectNear(heading, Vector3(1.0f, 0.0f, 0.0f), 1e-4f);
            // With the player on her exact spot, the direction has zero length; the shots fall
            // back to +z, her forward at yaw 0.
            if (c.player && c.at.x == 0.0f) expectNear(heading, Vector3(0.0f, 0.0f, 1.0f), 1e-4f);
        }
    }
}

// ---------------------------------------------------------------- the lasers

TEST_F(BossPirra, AKujiLaserSlidesAtMostMaxStepPerFrameThenSmoothly)
{
    TaskPirra* boss = spawn();
    // The laser starts at (0, 60, 0) with a beam of (1400, 0, 0), slides toward (0, 60, 1000) at
    // rate 0.1 and a maximum step of 20; 30, 0.5 and 14.6 follow.
    TaskLaserKuji* laser = boss->makeLaserKuji(Vector3(0.0f, 60.0f, 0.0f), Vector3(1400.0f, 0.0f, 0.0f),
                                               Vector3(0.0f, 60.0f, 1000.0f), 0.1f, 20.0f, 30.0f, 0.5f, 14.6f);
    ASSERT_NE(laser, nullptr);
    // The length is the beam vector's length, 1400.
    EXPECT_EQ(laser->length, 1400.0f);
    // The radius is half of the 30 passed in.
    EXPECT_EQ(laser->radius, 15.0f);
    // The 14.6 damage passed in becomes 14.
    EXPECT_EQ(laser->hitRecord.damage, 14);
    EXPECT_FLOAT_EQ(laser->releaseTime, 0.45f);
    // The laser faces along its beam, +x.
    expectNear(forwardOf(*laser), Vector3(1.0f, 0.0f, 0.0f), 1e-4f);
    float z = 0.0f;
    // The expected step is min(20, (1000 − z) · 0.1). It is 20 while z < 800, so until about frame
    // 40. After that the gap shrinks by a tenth each frame, so the remaining 200 becomes about 200
    // · 0.9^80 ≈ 0.04 by frame 120, which is why z ends above 990.
    for (int frame = 0; frame < 120; ++frame) {
        frames(1);
        const float step = laser->getPos()->z - z;
        const float smooth = (1000.0f - z) * 0.1f;
        // At 60 frames a second the share is the rate itself.
        ASSERT_NEAR(step, std::min(20.0f, smooth), 0.02f) << "frame " << frame;
        z = laser->getPos()->z;
    }
    EXPECT_GT(z, 990.0f);
}

TEST_F(BossPirra, AKujiLaserPlaysOneEffectForBeamsToTheRightAndAnotherOtherwise)
{
    struct Case {
        float x;
        s32 play;
    };
    // A beam x above 0.5 gives 189; 0.5 or less gives 190. NaN also gives 190, because no
    // comparison with NaN is true.
    const Case cases[] = {{1400.0f, 189}, {0.51f, 189}, {0.5f, 190}, {0.0f, 190}, {-1400.0f, 190}, {kNaN, 190}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(TaskPirra::kujiPlay(Vector3(c.x, 0.0f, 100.0f)), c.play);
    }
}

TEST_F(BossPirra, WithTheTaskHeapFullEveryMakerAnswersNothingMade)
{
    TaskPirra* boss = spawn();
    placePlayer(Vector3(0.0f, 0.0f, 600.0f));
    // The heap stays full for as long as this object lives, so every maker below fails to
    // allocate.
    const bosstest::FullTaskHeap full;
    // Makers that return a task answer nullptr. The three makers that return a count answer 0.
    EXPECT_EQ(boss->makeSlash(18.0f, Vector3(0.0f, 80.0f, 110.0f), 120.0f, 0.5f, 40.0f, 25.0f, 0.2f, false), nullptr);
    EXPECT_EQ(boss->makeFuda(10.0f, 0, 60.0f, 0.0f, 14.0f, 40.0f, 80.0f, 3.0f), nullptr);
    EXPECT_EQ(boss->makeLaser(Vector3(0.0f, 70.0f, 40.0f), 0.0f, 35.0f, 0.7f, 1.2f, 700.0f, 0.0f, 16.0f), nullptr);
    EXPECT_EQ(boss->makeWave(Vector3(), Vector3(0.0f, 0.0f, 10.0f), Vector3(200.0f, 40.0f, 30.0f), 0.0f, 2.5f, 0.3f,
                             30.0f, 12.0f),
              nullptr);
    EXPECT_EQ(boss->makeRadialStar(100.0f, 4.0f, 60.0f, 5.0f, 0.0f, 1.5f, 6.0f, 10.0f), nullptr);
    EXPECT_EQ(boss->makeLaserKuji(Vector3(-700.0f, 60.0f, 0.0f), Vector3(1400.0f, 0.0f, 0.0f), Vector3(), 0.04f,
                                  18.0f, 2.4f, 0.6f, 14.0f),
              nullptr);
    EXPECT_EQ(boss->makeHoming(kStill, Vector3(0.05f, 2.5f, 0.4f), 0.0f, 110.0f, 0.02f, 5.0f, 0.3f, 12.0f), nullptr);
    EXPECT_EQ(boss->makeStarRadial(320.0f, 3, 90.0f, 4.0f, 1.0f, kStill, kWhite, 8.0f), 0);
    EXPECT_EQ(boss->makeStar4Player(260.0f, 3, 90.0f, 3.5f, 0.8f, kStill, kWhite, 8.0f), 0);
    EXPECT_EQ(boss->makeSenpu(Vector3(0.0f, 70.0f, 0.0f), 120.0f, 160.0f, 900.0f, 1.2f, 3.0f, 3.0f, 0.5f), 0);
    // After three frames she must still be alive and list 5 must be empty, so a failed allocation
    // leaves nothing half made.
    frames(3);
    EXPECT_TRUE(boss->isAlive());
    EXPECT_TRUE(live<qe::task::TaskBase>(5).empty());
}

TEST_F(BossPirra, ZeroLengthsGiveNoNaNDirections)
{
    TaskPirra* boss = spawn();
    // The player stands on her own spot, so aiming at the player gives a zero-length direction.
    placePlayer(Vector3(0.0f, 0.0f, 0.0f));
    // Both the wave's direction and its speed are zero; the push direction must still be finite
    // and the speed must stay 0.
    TaskWave* wave = boss->makeWave(Vector3(), Vector3(), Vector3(50.0f, 20.0f, 20.0f), 0.0f, 1.0f, 0.0f, 30.0f, 5.0f);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(isFinite(wave->hitRecord.hitBack));
    EXPECT_EQ(wave->speed, 0.0f);
    TaskLaserKuji* kuji = boss->makeLaserKuji(Vector3(), Vector3(), Vector3(), 0.5f, 10.0f, 1.0f, 0.0f, 5.0f);
    ASSERT_NE(kuji, nullptr);
    // Star makers given radius 0 place every point on the centre.
    boss->makeStar4Player(0.0f, 1, 60.0f, 1.0f, 0.0f, kStill, kWhite, 5.0f);
    boss->makeStarRadial(0.0f, 1, 60.0f, 1.0f, 0.0f, kStill, kWhite, 5.0f);
    // Every value here is NaN except the 1.0 and the 0.0.
    boss->makeHoming({kNaN, kNaN, kNaN, kNaN}, Vector3(kNaN, kNaN, kNaN), kNaN, kNaN, kNaN, 1.0f, 0.0f, kNaN);
    frames(5);
    // After five frames, every located task on list 5 must have a finite position and a finite
    // heading.
    for (auto* task : live<qe::task::Locater>(5)) {
        EXPECT_TRUE(isFinite(*task->getPos())) << task->getTypeName();
        EXPECT_TRUE(isFinite(forwardOf(*task))) << task->getTypeName();
    }
}

// ---------------------------------------------------------------- shots

TEST_F(BossPirra, AHomingShotTurnsTowardsThePlayerInsideItsWindowOnly)
{
    TaskPirra* boss = spawn();
    // The player stands 1000 along +x while the shot starts facing +z, so any turn shows as
    // positive yaw.
    placePlayer(Vector3(1000.0f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        Vector3 homing;  // turn rate, homing end, homing start
        bool turns;
    };
    const Case cases[] = {
        {"homing from the start", {0.05f, 5.0f, 0.0f}, true},
        {"window not yet open", {0.05f, 5.0f, 3.0f}, false},
        {"no turn rate", {0.0f, 5.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same shot is made in every case; only the homing vector changes.
        TaskHomingShot* shot = boss->makeHoming({2.0f, 0.0f, 2.0f, 0.0f}, c.homing, 0.0f, 80.0f, 0.02f, 5.0f, 0.0f, 9.0f);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->target.get(), player_);
        // The shot starts 50 above her.
        expectNear(*shot->getPos(), Vector3(0.0f, 50.0f, 0.0f));
        frames(20);
        const Vector3 heading = forwardOf(*shot);
        if (c.turns) {
            // Twenty frames at 0.05 per frame give a yaw of atan2(x, z) = 1.0 rad, well short of
            // the π/2 that points at the player, so the turn is limited by the rate alone.
            EXPECT_NEAR(std::atan2(heading.x, heading.z), 20 * 0.05f, 0.02f);
        } else {
            // In the closed-window case the window opens at 3.0, and 20 frames are far earlier.
            // With a zero rate nothing turns. Either way the shot keeps +z.
            expectNear(heading, Vector3(0.0f, 0.0f, 1.0f), 1e-4f);
        }
        // The shot spins whether or not it turns.
        EXPECT_GT(shot->spin, 0.0f);
        shot->kill();
    }
}

TEST_F(BossPirra, RadialStarsFadeInAndOutOverTheirFirstAndLastFourTenths)
{
    struct Case {
        float age;
        float alpha;
    };
    // The cases fit a fade of 0.4 over a life of 3: alpha rises 0 → 0.5 → 1 over 0–0.4, holds 1
    // until 2.6, falls 0.5 → 0 over 2.8–3.0, and stays 0 past the end of life.
    const Case cases[] = {{0.0f, 0.0f}, {0.2f, 0.5f}, {0.4f, 1.0f}, {1.5f, 1.0f}, {2.6f, 1.0f},
                          {2.8f, 0.5f}, {3.0f, 0.0f}, {3.5f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_NEAR(pirra::fadeInOut(c.age, 3.0f, TaskBulletRadial::kFadeTime), c.alpha, 1e-5f);
    }
    TaskPirra* boss = spawn(Vector3(10.0f, 0.0f, 0.0f));
    // The star is made with radius 100, 3, start radius 50, radius step 2, start angle 90, life 3,
    // 6 and damage 10.
    TaskBulletRadial* star = boss->makeRadialStar(100.0f, 3.0f, 50.0f, 2.0f, 90.0f, 3.0f, 6.0f, 10.0f);
    ASSERT_NE(star, nullptr);
    // Its hit stays inactive for the same 0.4 as its fade-in.
    EXPECT_EQ(star->hitRecord.activeWait, 0.4f);
    frames(10);
    // Ten frames later: 30 degrees further round at radius 70.
    const float a = (90.0f + 30.0f) * 0.017453292f;
    expectNear(*star->getPos(), Vector3(10.0f + std::cos(a) * 70.0f, 40.0f, std::sin(a) * 70.0f), 0.1f);
}

// ---------------------------------------------------------------- wind columns

TEST_F(BossPirra, WindColumnsStandRoundTheCentreAndFaceTheFourQuarters)
{
    TaskPirra* boss = spawn();
    // makeSenpu returns how many columns it made, four here.
    EXPECT_EQ(boss->makeSenpu(Vector3(0.0f, 70.0f, 0.0f), 100.0f, 150.0f, 900.0f, 2.0f, 3.0f, 2.0f, 0.5f), 4);
    const auto columns = live<TaskSenpu>(5);
    ASSERT_EQ(columns.size(), 4u);
    // The four placement angles in degrees step round by 90.
    const float placed[] = {128.0f, 218.0f, 308.0f, 38.0f};
    const Vector3 axes[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float a = placed[i] * 0.017453292f;
        // Each column stands 100 from the centre at the centre's height 70. At 38° that is about
        // (61.6, 70, 78.8).
        expectNear(*columns[i]->getPos(), Vector3(100.0f * std::sin(a), 70.0f, 100.0f * std::cos(a)));
        // Each column's local up is turned to one quarter, in the order +z, +x, −z, −x.
        expectNear(rotateVector(Vector3(0.0f, 1.0f, 0.0f), *columns[i]->getQuat()), axes[i], 1e-4f);
        // Each column moves outward along its own placement angle at the 3 passed in.
        expectNear(columns[i]->velocity, Vector3(3.0f * std::sin(a), 0.0f, 3.0f * std::cos(a)), 1e-4f);
        EXPECT_EQ(columns[i]->owner.get(), boss);
    }
}

TEST_F(BossPirra, AWindColumnLiftsAPlayerInsideItUnlessItsActionStateIsEight)
{
    TaskPirra* boss = spawn();
    struct Case {
        const char* what;
        Vector3 offset;  // from the first column
        s32 actionState;
        bool lifted;
    };
    // The y of −70 puts the player on the ground beneath a column made at height 70. The first
    // column's axis is +z, so +300 lies inside it, −300 lies behind it and +400 in x lies beside
    // it.
    const Case cases[] = {
        {"inside, 300 along the axis", {0.0f, -70.0f, 300.0f}, 0, true},
        {"inside but in action state 8", {0.0f, -70.0f, 300.0f}, 8, false},
        {"behind the column", {0.0f, -70.0f, -300.0f}, 0, false},
        {"beside it", {400.0f, -70.0f, 300.0f}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Columns from the previous case are killed so that front() is this case's first column.
        for (TaskSenpu* old : live<TaskSenpu>(5)) old->kill();
        // The sixth argument is 0 here, so the columns do not drift from their places during the
        // frame.
        boss->makeSenpu(Vector3(0.0f, 70.0f, 0.0f), 100.0f, 150.0f, 900.0f, 2.0f, 0.0f, 2.0f, 0.0f);
        TaskSenpu* first = live<TaskSenpu>(5).front();
        TaskPlayerSefa* player = placePlayer(*first->getPos() + c.offset);
        player->actionState = c.actionState;
        frames(1);
        // A lift shows as velocity above 1 along +z, the first column's axis.
        EXPECT_EQ(player->velocity.z > 1.0f, c.lifted) << player->velocity.z;
    }
}

TEST_F(BossPirra, WindColumnsEndWithTheirLifeOrAsSoonAsTheBossFalls)
{
    struct Case {
        const char* what;
        float life;
        int endBoss;  // 0 nothing, 1 life 0, 2 killed
        int stillAfter;
        int goneAfter;
    };
    // A column life of 0.5 s is 30 frames at 60 per second: the columns are still alive at 28
    // frames and gone by 34. If the boss loses all its life or is killed, they are gone one frame
    // later.
    const Case cases[] = {
        {"life runs out", 0.5f, 0, 28, 34},
        {"boss out of life", 10.0f, 1, 0, 1},
        {"boss killed (a mission switch)", 10.0f, 2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskPirra* boss = spawn();
        boss->makeSenpu(Vector3(), 100.0f, 150.0f, 900.0f, 2.0f, 0.0f, c.life, 0.0f);
        // Life 0 ends the columns without any kill call.
        if (c.endBoss == 1) boss->life = 0;
        if (c.endBoss == 2) boss->kill();
        frames(c.stillAfter);
        EXPECT_EQ(live<TaskSenpu>(5).size(), 4u);
        frames(c.goneAfter - c.stillAfter);
        EXPECT_TRUE(live<TaskSenpu>(5).empty());
        // The boss is killed each case, and a frame is let pass, before the next case spawns a
        // fresh one.
        boss->kill();
        frames(1);
    }
}

TEST_F(BossPirra, NothingOfHersOutlivesHerOrAMissionSwitch)
{
    for (const bool missionSwitch : {false, true}) {
        SCOPED_TRACE(missionSwitch ? "mission switch" : "boss killed");
        TaskPirra* boss = spawn();
        placePlayer(Vector3(0.0f, 0.0f, 800.0f));
        // One of every maker is called so that no kind of attack is left untested.
        boss->initLivebar();
        boss->makeSlash(10.0f, Vector3(0.0f, 80.0f, 100.0f), 100.0f, 30.0f, 20.0f, 10.0f, 0.0f, false);
        boss->makeFuda(10.0f, 1, 60.0f, 0.0f, 1.0f, 30.0f, 60.0f, 30.0f);
        boss->makeLaser(Vector3(), 0.0f, 20.0f, 0.0f, 30.0f, 500.0f, 0.0f, 10.0f);
        boss->makeWave(Vector3(), Vector3(0.0f, 0.0f, 1.0f), Vector3(50.0f, 20.0f, 20.0f), 0.0f, 30.0f, 0.0f, 5.0f, 5.0f);
        boss->makeRadialStar(60.0f, 30.0f, 50.0f, 0.0f, 0.0f, 1.0f, 1.0f, 5.0f);
        boss->makeLaserKuji(Vector3(), Vector3(0.0f, 0.0f, 100.0f), Vector3(), 0.1f, 5.0f, 30.0f, 0.0f, 5.0f);
        boss->makeHoming({1.0f, 0.0f, 1.0f, 0.0f}, Vector3(0.01f, 9.0f, 0.0f), 0.0f, 60.0f, 0.0f, 30.0f, 0.0f, 5.0f);
        boss->makeStarRadial(100.0f, 1, 60.0f, 30.0f, 0.0f, kStill, kWhite, 5.0f);
        boss->makeSenpu(Vector3(), 100.0f, 150.0f, 900.0f, 2.0f, 0.0f, 30.0f, 0.0f);
        frames(2);
        ASSERT_EQ(live<TaskValueIndicator>(1).size(), 1u);
        // Seven attacks, five star shots, four wind columns.
        ASSERT_EQ(live<qe::task::TaskBase>(5).size(), 16u);
        if (missionSwitch) {
            // The mission-switch path kills the characters of group 58 and every attack, instead
            // of calling the boss's own kill.
            characters_.killByGroup(58);
            killAllAttacks();
        } else {
            boss->kill();
        }
        frames(3);
        // Three frames later, in both cases, the bar, every attack and shot, and the boss herself
        // are all gone.
        EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
        EXPECT_TRUE(live<qe::task::TaskBase>(5).empty());
        EXPECT_TRUE(live<qe::task::TaskBase>(2).empty());
    }
}

// ---------------------------------------------------------------- the game's side

TEST_F(BossPirra, TheSpecificEntryOfKindSixMakesHer)
{
    // The factory for kind 6 must exist and must make a TaskPirra.
    const BossFactory factory = getBossFactory(6);
    ASSERT_NE(factory, nullptr);
    TaskCharacter* made = factory();
    ASSERT_NE(dynamic_cast<TaskPirra*>(made), nullptr);
    EXPECT_STREQ(made->getTypeName(), "class TaskPirra");
    // The made boss is pushed to list 2 like a spawned one.
    tasks_.push(made, 2);
}

TEST_F(BossPirra, ScriptClassRefusesHostileCallsWithoutHarm)
{
    TaskPirra* boss = spawn();
    // Each check appends a bool to r. setupProc then packs r into ::passed, one bit per check, and
    // stores the check count in ::count.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  local bad = \"Incorrect function argument\";\n"
        "  self.initLivebar(); self.initLivebar();\n"
        "  self.addDamageStack(-5); r.append(self.getDamageStack() == -5);\n"
        "  self.clearDamageStack(); r.append(self.getDamageStack() == 0);\n"
        "  r.append(fails(@() self.addDamageStack(1.0)) == bad);\n"
        "  self.guard(true); r.append(self.isGuardEnable());\n"
        "  r.append(fails(@() self.guard(1)) == bad);\n"
        "  self.guard(false); r.append(!self.isGuardEnable());\n"
        "  r.append(fails(@() self.makeLaser(Vec3(), 10, 1.0, 0.0, 1.0, 100.0, 0.0, 5.0)) == bad);\n"
        "  r.append(self.makeLaser(Vec3(), 10.0, 1.0, 0.0, 1.0, 100.0, 0.0, 5.0) instanceof TaskAttackBase);\n"
        "  r.append(self.makeWave(Vec3(), Vec3(), Vec3(), 0.0, 1.0, 0.0, 1.0, 5.0) instanceof TaskAttackBase);\n"
        "  r.append(self.makeRadialStar(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 5.0) instanceof TaskAttackBase);\n"
        "  r.append(self.makeLaserKuji(Vec3(), Vec3(1.0, 0.0, 0.0), Vec3(), 0.1, 1.0, 1.0, 0.0, 5.0)\n"
        "           instanceof TaskAttackBase);\n"
        "  r.append(fails(@() self.makeWave(Vec3(), Vec4(), Vec3(), 0.0, 1.0, 0.0, 1.0, 5.0)) != null);\n"
        "  r.append(fails(@() self.makeRadialStar(1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0)) != null);\n"
        "  r.append(fails(@() self.makeLaserKuji(Vec3(), Vec3(), Vec3(), 0.1, 1, 1.0, 0.0, 5.0)) == bad);\n"
        "  foreach (motion in [Vec4(1.0, 0.0, 1.0, 0.0), ColorFloat(1.0, 0.0, 1.0, 0.0), Quat()])\n"
        "    r.append(fails(@() self.makeHoming(motion, Vec3(), 0.0, 10.0, 0.0, 1.0, 0.0, 5.0)) == null);\n"
        "  r.append(fails(@() self.makeHoming(Vec3(), Vec3(), 0.0, 10.0, 0.0, 1.0, 0.0, 5.0)) == bad);\n"
        "  r.append(fails(@() self.makeStarRadial(10.0, -1, 10.0, 1.0, 0.0, Vec4(), Vec4(), 5.0)) != null);\n"
        "  r.append(fails(@() self.makeStar4Player(10.0, 3.0, 10.0, 1.0, 0.0, Vec4(), Vec4(), 5.0)) == bad);\n"
        "  r.append(fails(@() self.makeStar4Player(10.0, 3, 10.0, 1.0, 0.0, Vec4(), Vec3(), 5.0)) == bad);\n"
        "  self.makeStar4Player(10.0, 3, 10.0, 1.0, 0.0, Vec4(), ColorFloat(1.0, 1.0, 1.0, 1.0), 5.0);\n"
        "  r.append(fails(@() self.makeSlash(5.0, Vec3(), 10.0, 1.0, 1.0, 1.0, 0.0, 1)) == bad);\n"
        "  self.makeSlash(5.0, Vec3(), 10.0, 1.0, 1.0, 1.0, 0.0, true);\n"
        "  r.append(fails(@() self.makeFuda(5.0, 1.0, 0.0, 0.0, 1.0, 10.0, 10.0, 1.0)) == bad);\n"
        "  r.append(fails(@() self.makeFuda(5.0, -1, 0.0, 0.0, 1.0, 10.0, 10.0, 1.0)) != null);\n"
        "  self.makeFuda(5.0, 3, 0.0, 0.0, 1.0, 10.0, 10.0, 1.0);\n"
        "  r.append(fails(@() self.makeSenpu(Vec3(), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  self.makeSenpu(Vec3(), 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16);\n"
        "  self.killLifebar(); self.setEnableLifeBar(false);\n"
        "  r.append(fails(@() TaskPirra.guard.call(TaskBossBase(), true)) != null);\n"
        "  r.append(fails(@() TaskPirra.getDamageStack.call(Vec3())) != null);\n"
        "  local made = TaskPirra();\n"
        "  made.guard(true);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // The script is attached; its setupProc runs within the next frames.
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // Every bit set means passed = 2^count − 1. A failing check shows up as its missing bit.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // Two initLivebar calls made one bar, and killLifebar called with no argument left it in
    // place.
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "one bar, and the killLifebar default leaves it";
    // The 7-argument makeSenpu threw; the 8-argument call made the four columns.
    EXPECT_EQ(live<TaskSenpu>(5).size(), 4u);
    // The 15 are one count-3 star volley, five edges of three shots each.
    EXPECT_EQ(live<TaskHomingShot>(5).size(), 3u + 15u);
    // The script's last guard call on her was guard(false). The guard(true) went to a separate
    // TaskPirra made inside the script.
    EXPECT_FALSE(boss->isGuardEnable());
    boss->kill();
    // No frame passes between her kill and the check, so the bar dies together with her kill.
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
}

}  // namespace
