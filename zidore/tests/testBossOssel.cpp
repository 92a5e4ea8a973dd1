// The boss Ossel: her vacuum, her damage stack and life bar, her five attack
// makers and the attacks they make (the shock wave, the talisman and its
// trail, the homing cushions and spell orbs), what ends with her, and her
// script class under hostile calls.
#include "TaskAttackArea.h"
#include "TaskAttackFuda.h"
#include "TaskOssel.h"
#include "TaskZabuton.h"
#include "bossTestFixture.h"
#include "missionFuncsCharacter.h"
#include "qeDebug.h"
#include "qePlay.h"
#include "qeScreen.h"

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

using bosstest::expectNear;
using bosstest::hitOf;
using qe::s32;
using qe::math::Vector3;

constexpr float kPi = 3.1415927f;

// True only when all three components are finite; the tests use it to check that no NaN or
// infinity reaches a position or a velocity.
bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The yaw of a task's facing, radians.
float yawOf(qe::task::Locater& task)
{
    // The local +z axis turned by the task's quaternion gives the direction the task faces.
    const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *task.getQuat());
    // atan2(x, z) measures yaw from +z towards +x: facing +z gives 0, +x gives π/2, and -z gives
    // ±π. The tests take fabs of it because turning either way round to face behind is the same
    // half turn.
    return std::atan2(forward.x, forward.z);
}

// Registers a play under each number the boss starts, so playOf can tell which one an attack
// carries. It also keeps one player character off the task lists, so that only the boss moves it.
class BossOssel : public bosstest::RecordedBossFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the plays are registered, and in TearDown it is torn
        // down last.
        RecordedBossFixture::SetUp();
        // A long play under each number she starts, told apart by its resource.
        for (s32 number : {113, 114, 115, 116}) {
            auto* play = new qe::resource::Play();
            play->totalLength = 6000;
            ASSERT_TRUE(plays_.registerPlay(number, play));
            // Keyed by the resource pointer, because playOf maps a running root back to its number
            // through getPlay. After the release below, the lookup works only while the registry
            // still holds the play.
            playNumbers_[play] = number;
            play->release();
        }
    }
    void TearDown() override
    {
        // The player is detached from the character registry before it is deleted. Tasks are then
        // cleared before plays, and the base fixture goes last.
        characters_.setPlayer(nullptr);
        delete player_;
        tasks_.clearAll();
        plays_.clearAll();
        RecordedBossFixture::TearDown();
    }

    // Ossel at the position facing +z, held still, on task list 2.
    TaskOssel* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        // Collision is made by hand here, before she is pushed onto list 2, where frames() updates
        // her.
        TaskOssel* boss = standStill(new TaskOssel(), at);
        boss->createCollision();
        tasks_.push(boss, 2);
        return boss;
    }

    // The main player, a plain character off the task lists: nothing but
    // the boss changes its velocity.
    TaskCharacter* placeStillPlayer(const Vector3& at, bool onGround = true)
    {
        // One player object is reused by every call. Each call resets its position, velocity and
        // landed flag, so every case starts from rest whatever the case before it left.
        if (!player_) player_ = new TaskCharacter();
        player_->setPos(at);
        player_->velocity = Vector3(0.0f, 0.0f, 0.0f);
        // landed is 1 on the ground and 0 in the air; the cushion tests switch it frame by frame
        // to drive homing.
        player_->landed = onGround ? 1 : 0;
        characters_.setPlayer(player_);
        return player_;
    }

    // The number of the play an attack carries; -1 when it carries none.
    s32 playOf(qe::u64 handle) const
    {
        // A zero handle, or a handle with no running root, gives -1. at() throws if a root plays a
        // resource that SetUp did not register.
        const qe::play::TaskPlayRoot* root = handle ? plays_.findRoot(handle) : nullptr;
        return root ? playNumbers_.at(root->getPlay()) : -1;
    }

    std::vector<std::string> failedChecks() const
    {
        std::vector<std::string> checks = capture_.failedChecks();
        // Without a screen no sprite opens; that is not what these tests look at.
        std::erase_if(checks, [](const std::string& line) { return line.find("load error") != std::string::npos; });
        return checks;
    }

    qe::system::Play plays_;
    TaskCharacter* player_ = nullptr;
    // Each registered resource mapped to the number it was registered under; filled only in SetUp.
    std::map<const qe::resource::Play*, s32> playNumbers_;
};

// ---------------------------------------------------------------- the vacuum

TEST_F(BossOssel, TheVacuumPullsThePlayerByTheNearOrFarPowerTowardsHer)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        bool on;
        float farPower;
        Vector3 player;
        Vector3 expectedVelocity;  // after one update, from rest
    };
    // The parameters below are near power 2, the case's far power, height 50 and distances 500 and
    // 1000. These cases expect the near power within 400 of her even 300 up, and at 800 only at
    // height 0. At 800 and height 60, and at 1200, they expect the far power. One frame's velocity
    // is the power along the line to her: a player 400 out on +x gets -2 on x.
    const Case cases[] = {
        {"400 away: the near power", true, 0.0f, {400.0f, 0.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}},
        {"400 away and high up: still near", true, 0.0f, {0.0f, 300.0f, 0.0f}, {0.0f, -2.0f, 0.0f}},
        {"800 away below the height: near", true, 0.0f, {0.0f, 0.0f, 800.0f}, {0.0f, 0.0f, -2.0f}},
        {"800 away above the height: far", true, 0.0f, {0.0f, 60.0f, 800.0f}, {0.0f, 0.0f, 0.0f}},
        {"1200 away: far", true, 0.0f, {1200.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"1200 away with a far power", true, 0.5f, {0.0f, 0.0f, -1200.0f}, {0.0f, 0.0f, 0.5f}},
        // 608.3 away and above the height: the far power, away from her.
        {"a negative far power pushes", true, -1.0f, {360.0f, 100.0f, 480.0f}, {0.5918f, 0.1644f, 0.7891f}},
        {"switched off", false, 0.5f, {400.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same boss serves every case, so each case resets both the parameters and the switch
        // before the player is placed.
        boss->setVaccumParam(2.0f, c.farPower, 50.0f, 500.0f, 1000.0f);
        boss->setVaccumEnable(c.on);
        TaskCharacter* player = placeStillPlayer(c.player);
        // From rest, one frame's velocity is exactly one frame's pull.
        frames(1);
        expectNear(player->velocity, c.expectedVelocity, 1.0e-3f);
    }
}

TEST_F(BossOssel, TheVacuumDoesNothingWithItsDefaultsOrWherePlayerAndBossCoincide)
{
    TaskOssel* boss = spawn(Vector3(100.0f, 0.0f, 100.0f));
    TaskCharacter* player = placeStillPlayer(Vector3(300.0f, 0.0f, 100.0f));
    // Enabled without ever calling setVaccumParam: over two frames the velocity stays exactly 0.
    boss->setVaccumEnable(true);
    frames(2);
    expectNear(player->velocity, Vector3(0.0f, 0.0f, 0.0f), 0.0f);

    // Standing on her: no direction to pull along, and no NaN in the velocity.
    boss->setVaccumParam(2.0f, 2.0f, 50.0f, 500.0f, 1000.0f);
    // The player is put exactly on her position, so the distance is zero.
    placeStillPlayer(*boss->getPos());
    frames(1);
    EXPECT_TRUE(isFinite(player->velocity));
    expectNear(player->velocity, Vector3(0.0f, 0.0f, 0.0f), 0.0f);

    // Values that are not finite count as 0.
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN near power and an infinite far power. A player 200 away would otherwise fall under the
    // near power, yet the velocity stays exactly 0.
    boss->setVaccumParam(std::nanf(""), inf, 50.0f, 500.0f, 1000.0f);
    placeStillPlayer(Vector3(300.0f, 0.0f, 100.0f));
    frames(1);
    expectNear(player->velocity, Vector3(0.0f, 0.0f, 0.0f), 0.0f);
}

// ---------------------------------------------------------------- damage stack and life bar

TEST_F(BossOssel, TheDamageStackCountsEveryHitInFullUntilCleared)
{
    TaskOssel* boss = spawn();
    EXPECT_EQ(boss->getDamageStack(), 0);
    HitRecord hit = hitOf(0, 10);
    // Three hits of 10 make 30.
    for (int i = 0; i < 3; ++i) boss->applyHit(hit);
    EXPECT_EQ(boss->getDamageStack(), 30);
    boss->clearDamageStack();
    EXPECT_EQ(boss->getDamageStack(), 0);
    // A hit the life cannot take in full still counts in full.
    boss->life = 5;
    hit.damage = 50;
    boss->applyHit(hit);
    EXPECT_EQ(boss->getDamageStack(), 50);
}

TEST_F(BossOssel, HerLifeBarFollowsHerLifeAndDiesWithHer)
{
    TaskOssel* boss = spawn();
    // The bar exists straight after spawn, so her constructor made it, not the fixture.
    ASSERT_NE(boss->getLifeIndicator(), nullptr) << "made by her constructor";
    // Exactly one value indicator lives on list 1, hers.
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u);
    EXPECT_EQ(boss->getCharaGroup(), TaskCharacter::GroupBoss);
    EXPECT_TRUE(boss->isTargetable());
    boss->kill();
    // A kill shows after one frame, by which time her bar has gone from list 1 as well.
    frames(1);
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty());
}

// ---------------------------------------------------------------- attacks

TEST_F(BossOssel, TheShockWaveGrowsFromHerFeetToItsLimitsAndThrowsAway)
{
    TaskOssel* boss = spawn(Vector3(50.0f, 0.0f, -20.0f));
    // A damage of 12.9 becomes 12: the fraction is dropped, not rounded.
    TaskShockWave* wave = boss->makeShock(12.9f, 300.0f, 10.0f, 250.0f, 5.0f, 3.0f, 4.0f);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->hitRecord.damage, 12);
    EXPECT_EQ(wave->hitRecord.groupTarget, 34);
    EXPECT_TRUE(wave->hitRecord.hitLimit && wave->hitRecord.hitSerial && wave->hitRecord.eraseByChara);
    EXPECT_FALSE(wave->hitRecord.allowCancel);
    EXPECT_FALSE(wave->cylinder);
    EXPECT_EQ(wave->drawCollision, 1);
    // The size after each frame: 1 + 10 per frame up to 300 wide, 1 + 100 per frame up to 250 high.
    struct Step {
        int framesSoFar;
        float radius;
        float height;
    };
    // The radius is 1 + 10n, capped at 300: frame 29 gives 291, and frame 30 gives 301, held at
    // 300. The height is 1 + 100n, capped at 250: frame 3 gives 301, held at 250. After that both
    // stay put, as frame 40 shows.
    const Step steps[] = {{1, 11.0f, 101.0f}, {2, 21.0f, 201.0f}, {3, 31.0f, 250.0f}, {29, 291.0f, 250.0f},
                          {30, 300.0f, 250.0f}, {40, 300.0f, 250.0f}};
    int ran = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.framesSoFar);
        // frames() runs only the frames since the last step, so framesSoFar counts from the wave's
        // making.
        frames(step.framesSoFar - ran);
        ran = step.framesSoFar;
        EXPECT_NEAR(wave->radius, step.radius, 1.0e-3f);
        EXPECT_NEAR(wave->height, step.height, 1.0e-3f);
    }
    // It rides with her.
    boss->setPos(Vector3(-200.0f, 0.0f, 0.0f));
    frames(1);
    expectNear(*wave->getPos(), Vector3(-200.0f, 0.0f, 0.0f));
    TaskCharacter* player = placeStillPlayer(Vector3(-200.0f, 0.0f, 300.0f));
    // onHit is called directly with the player 300 out along +z from the wave's centre. The
    // expected throw is 3 along +z, away from her, and 4 up, with nothing on x.
    wave->onHit(player, 1, nullptr);
    expectNear(wave->hitRecord.hitBack, Vector3(0.0f, 4.0f, 3.0f));
}

TEST_F(BossOssel, TheSlashRidesAtItsOffsetAndCarriesItsTurnedHitBack)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    qe::math::QUATERNION facingX;
    // A 90 degree turn about y turns her +z facing into +x.
    facingX.rotationY(90.0f);
    boss->setQuat(facingX);
    TaskAttackFollowing* slash =
        boss->makeSlash(20.5f, Vector3(0.0f, 80.0f, 100.0f), 60.0f, 0.5f, 15.0f, 7.0f, 0.25f, true);
    ASSERT_NE(slash, nullptr);
    EXPECT_EQ(slash->hitRecord.damage, 20);
    EXPECT_EQ(slash->hitRecord.groupTarget, 34);
    EXPECT_TRUE(slash->hitRecord.down && slash->hitRecord.hitSerial);
    EXPECT_FALSE(slash->hitRecord.allowCancel);
    EXPECT_EQ(slash->hitRecord.activeWait, 0.25f);
    // (0, up, forward) turned to face +x.
    expectNear(slash->hitRecord.hitBack, Vector3(15.0f, 7.0f, 0.0f), 1.0e-3f);
    // The offset (0, 80, 100), turned with her, puts the slash at (100, 80, 0) from her at the
    // origin.
    expectNear(*slash->getPos(), Vector3(100.0f, 80.0f, 0.0f), 1.0e-3f);
    boss->setPos(Vector3(0.0f, 0.0f, 500.0f));
    frames(1);
    // After she moves 500 along z, the slash keeps the same turned offset from her.
    expectNear(*slash->getPos(), Vector3(100.0f, 80.0f, 500.0f), 1.0e-3f);
    // Its own knock-back powers are 0: a hit keeps the vector it was made with.
    TaskCharacter* player = placeStillPlayer(Vector3(300.0f, 0.0f, 900.0f));
    // A hit from far away leaves hitBack as it was made, rather than working out a new one from
    // the positions.
    slash->onHit(player, 1, nullptr);
    expectNear(slash->hitRecord.hitBack, Vector3(15.0f, 7.0f, 0.0f), 1.0e-3f);
}

TEST_F(BossOssel, TheTalismanFliesStraightWithATrailBackToItsStartAtMost300)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    // Yaw 90 from her facing +z: it flies towards +x.
    TaskAttackFuda* fuda = boss->makeFuda(9.9f, 2, 100.0f, 90.0f, 10.0f, 20.0f, 60.0f, 10.0f);
    ASSERT_NE(fuda, nullptr);
    EXPECT_EQ(fuda->hitRecord.damage, 9);
    EXPECT_EQ(fuda->hitRecord.groupTarget, 34);
    EXPECT_EQ(fuda->turnCollision, 0);
    EXPECT_EQ(fuda->drawCollision, 0) << "only the slash and the shock wave show their collision";
    EXPECT_EQ(fuda->spriteTiles.frameCount, 4u);
    EXPECT_TRUE(fuda->spriteTiles.loop);
    const Vector3 start(0.0f, 100.0f, 0.0f);
    expectNear(fuda->trailStart, start);
    struct Step {
        int framesSoFar;
        float travelled;
        float trail;
    };
    // At frame 5 the talisman is 50 out and the trail reaches back to its start. The trail grows
    // with it until 300 at frame 30. At frame 45 the talisman is 450 out but the trail stays 300
    // long, so its end no longer meets trailStart.
    const Step steps[] = {{0, 0.0f, 0.0f}, {5, 50.0f, 50.0f}, {30, 300.0f, 300.0f}, {45, 450.0f, 300.0f}};
    int ran = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.framesSoFar);
        frames(step.framesSoFar - ran);
        ran = step.framesSoFar;
        const Vector3 at = start + Vector3(step.travelled, 0.0f, 0.0f);
        expectNear(*fuda->getPos(), at, 1.0e-2f);
        const qe::render::effect::SpriteDirElem trail = fuda->trailSprite();
        expectNear(trail.start, at, 1.0e-2f);
        expectNear(trail.end, at - Vector3(step.trail, 0.0f, 0.0f), 1.0e-2f);
        EXPECT_EQ(trail.width, 60.0f);
        const qe::render::effect::SpriteDirElem card = fuda->cardSprite();
        // The card is 60 long along the flight, centred on the talisman's position.
        expectNear(card.start, at + Vector3(30.0f, 0.0f, 0.0f), 1.0e-2f);
        expectNear(card.end, at - Vector3(30.0f, 0.0f, 0.0f), 1.0e-2f);
        // Tile 2 of the 2 x 2 sheet: the lower left cell.
        EXPECT_NEAR(card.uvOffset[0], 0.0f, 1.0e-3f);
        EXPECT_NEAR(card.uvOffset[1], 0.5f, 1.0e-3f);
        EXPECT_NEAR(card.uvSize[0], 0.5f, 1.0e-3f);
    }
}

TEST_F(BossOssel, ATalismanWithASpriteOfAnotherKindIsAFailedCheckAndDrawsNothing)
{
    qe::system::Screen screen;
    TaskOssel* boss = spawn();
    TaskAttackFuda* fuda = boss->makeFuda(5.0f, 0, 50.0f, 0.0f, 1.0f, 10.0f, 40.0f, 5.0f);
    ASSERT_NE(fuda, nullptr);
    // A point-sprite handle is handed to the talisman, which draws direction sprites. The capture
    // is cleared after making it, so only the draw's checks are counted.
    fuda->spriteHandle = qe::screen::makeGraphHandle(7, qe::render::effect::EffectSpritePoint, 3, 1, {});
    capture_.clear();
    fuda->drawSprites();
    const std::vector<std::string> checks = failedChecks();
    ASSERT_EQ(checks.size(), 1u);
    // The check's text is matched exactly as the code writes it.
    EXPECT_NE(checks[0].find("スプライトタイプ不適合"), std::string::npos);
}

TEST_F(BossOssel, CushionsAndOrbsStartWhereTheirKindSaysWithTheirPlay)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 10.0f, 0.0f));
    placeStillPlayer(Vector3(0.0f, 10.0f, 1000.0f));
    // The checks below show the order of the two vectors. The first is speed, acceleration and top
    // speed (3, 0.5, 9). The second is turn rate, homing start and homing end (0.05, 0.1, 2).
    TaskZabuton* cushion =
        boss->makeHoming(8.7f, 0.0f, Vector3(3.0f, 0.5f, 9.0f), 0.25f, Vector3(0.05f, 0.1f, 2.0f), 30.0f, 4.0f, 0.02f);
    ASSERT_NE(cushion, nullptr);
    // A cushion carries play 116, the one number the orbs below never get.
    EXPECT_EQ(playOf(cushion->playHandle), 116);
    EXPECT_EQ(cushion->hitRecord.damage, 8);
    EXPECT_EQ(cushion->hitRecord.groupTarget, 34);
    EXPECT_FALSE(cushion->hitRecord.eraseByChara);
    EXPECT_EQ(cushion->drawCollision, 0);
    EXPECT_EQ(cushion->hitRecord.hitCountMax, 1);
    EXPECT_EQ(cushion->size, 60.0f);
    EXPECT_EQ(cushion->spinRate, 0.02f);
    EXPECT_EQ(cushion->spriteTiles.frameCount, 1u);
    EXPECT_EQ(cushion->image, 0);
    // With her at height 10, the cushion is expected at height 80 above the origin of x and z.
    expectNear(*cushion->getPos(), Vector3(0.0f, 80.0f, 0.0f));
    EXPECT_EQ(cushion->speed, 3.0f);
    EXPECT_EQ(cushion->accel, 0.5f);
    EXPECT_EQ(cushion->speedMax, 9.0f);
    EXPECT_EQ(cushion->accelWait, 0.25f);
    EXPECT_EQ(cushion->turnRate, 0.05f);
    EXPECT_EQ(cushion->homingStart, 0.1f);
    EXPECT_EQ(cushion->homingEnd, 2.0f);
    // Its target is the player placed just before it was made.
    EXPECT_EQ(cushion->target.get(), player_);

    // The orb's play and tile come from its variant: the play by the variant
    // modulo 3, the tile by the variant on a looping sheet of 3.
    struct Case {
        s32 variant;
        s32 play;
    };
    // 2147483647 = 3 × 715827882 + 1, so INT_MAX gives play 114, like variants 1 and 4; variant 3
    // wraps back to 113.
    const Case cases[] = {{0, 113}, {1, 114}, {2, 115}, {3, 113}, {4, 114}, {INT_MAX, 114}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        TaskZabuton* orb =
            boss->makeTirv(14.0f, 0.0f, Vector3(3.0f, 0.1f, 9.0f), 0.5f, Vector3(0.04f, 0.3f, 3.0f), 20.0f, 4.5f, c.variant);
        ASSERT_NE(orb, nullptr);
        EXPECT_EQ(playOf(orb->playHandle), c.play);
        EXPECT_EQ(orb->image, c.variant);
        EXPECT_EQ(orb->spriteTiles.frameCount, 3u);
        // The cell shown is the variant's place on the sheet of three.
        qe::render::effect::SpriteDirElem shown, expected;
        // The tile shown for the raw variant is compared with the tile for the variant modulo 3.
        // They are the same cell because the sheet of three loops.
        showTile(orb->spriteTiles, c.variant, shown);
        showTile(orb->spriteTiles, c.play - 113, expected);
        EXPECT_EQ(shown.uvOffset[0], expected.uvOffset[0]);
        EXPECT_EQ(shown.uvOffset[1], expected.uvOffset[1]);
        EXPECT_TRUE(orb->spriteTiles.loop);
        EXPECT_TRUE(orb->hitRecord.eraseByChara);
        EXPECT_EQ(orb->size, 140.0f);
        EXPECT_EQ(orb->spinRate, 0.015f);
        expectNear(*orb->getPos(), Vector3(0.0f, 160.0f, 0.0f));
    }
    // Besides the filtered load errors, making every cushion and orb fails no check.
    EXPECT_EQ(failedChecks(), std::vector<std::string>{});
}

TEST_F(BossOssel, ANegativeOrbVariantIsRefusedAndMakesNothing)
{
    TaskOssel* boss = spawn();
    placeStillPlayer(Vector3(0.0f, 0.0f, 800.0f));
    // Each negative variant, INT_MIN included, is refused with one failed check.
    for (s32 variant : {-1, -3, INT_MIN}) {
        SCOPED_TRACE(variant);
        capture_.clear();
        EXPECT_EQ(boss->makeTirv(10.0f, 0.0f, Vector3(1.0f, 0.0f, 5.0f), 0.0f, Vector3(0.1f, 0.0f, 1.0f), 20.0f, 3.0f,
                                 variant),
                  nullptr);
        const std::vector<std::string> checks = failedChecks();
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_NE(checks[0].find("variant over"), std::string::npos);
    }
    // No zabuton reached list 5, and no play root was started.
    EXPECT_TRUE(live<TaskZabuton>(5).empty());
    EXPECT_EQ(plays_.getRootCount(), 0u) << "no play started for a refused orb";
}

TEST_F(BossOssel, ACushionTurnsTowardsThePlayerByItsRateAndHalfATurnInAll)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    // The player behind her; the cushion stays where it is made (no speed).
    placeStillPlayer(Vector3(0.0f, 0.0f, -1000.0f));
    TaskZabuton* cushion =
        boss->makeHoming(5.0f, 0.0f, Vector3(0.0f, 0.0f, 0.0f), 0.0f, Vector3(0.1f, 0.0f, 100.0f), 20.0f, 100.0f, 0.0f);
    ASSERT_NE(cushion, nullptr);
    struct Step {
        int framesSoFar;
        float turned;  // radians, towards the player
    };
    // 0.1 per frame; the last step only as far as the player (no overshoot).
    const Step steps[] = {{1, 0.1f}, {10, 1.0f}, {31, 3.1f}, {32, kPi}, {40, kPi}};
    int ran = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.framesSoFar);
        frames(step.framesSoFar - ran);
        ran = step.framesSoFar;
        EXPECT_NEAR(std::fabs(yawOf(*cushion)), step.turned, 1.0e-3f);
    }
    // The whole budget is spent: a half turn of π was all it had.
    EXPECT_NEAR(cushion->turnBudget, 0.0f, 1.0e-4f);
    // Half a turn is all it has: the player behind it again is not followed.
    placeStillPlayer(Vector3(0.0f, 0.0f, 1000.0f));
    // With the player in front again, ten more frames leave the yaw at π.
    frames(10);
    EXPECT_NEAR(std::fabs(yawOf(*cushion)), kPi, 1.0e-3f);
}

TEST_F(BossOssel, ACushionKeepsHomingWhileThePlayerIsInTheAirAndStopsSoonAfterItLands)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        const char* what;
        int airFrames;  // then on the ground
        float turnedMin;
        float turnedMax;
    };
    // Homing window 0 .. 0.09 s: six frames of 0.1; a 1/12 s tail after the
    // last frame in the air is five frames at most.
    const Case cases[] = {
        {"on the ground", 0, 0.6f, 0.6f},
        {"in the air all along", 20, 2.0f, 2.0f},
        {"in the air for 11 frames", 11, 1.5f, 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The player starts on the ground only in the case with no frames in the air.
        TaskCharacter* player = placeStillPlayer(Vector3(0.0f, 0.0f, -1000.0f), c.airFrames == 0);
        TaskZabuton* cushion = boss->makeHoming(5.0f, 0.0f, Vector3(0.0f, 0.0f, 0.0f), 0.0f,
                                                Vector3(0.1f, 0.0f, 0.09f), 20.0f, 100.0f, 0.0f);
        ASSERT_NE(cushion, nullptr);
        for (int frame = 0; frame < 20; ++frame) {
            // landed switches to 1 at frame airFrames and stays 1 from then on.
            player->landed = frame >= c.airFrames ? 1 : 0;
            frames(1);
        }
        const float turned = std::fabs(yawOf(*cushion));
        EXPECT_GE(turned, c.turnedMin - 1.0e-3f);
        EXPECT_LE(turned, c.turnedMax + 1.0e-3f);
        // Each case kills its cushion and runs one frame, so the next case starts without it.
        cushion->kill();
        frames(1);
    }
}

TEST_F(BossOssel, AttacksMadeFromHostileNumbersStayFinite)
{
    TaskOssel* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
    placeStillPlayer(Vector3(0.0f, 0.0f, 0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Vector3 wild(nan, inf, -inf);
    // Every argument is NaN, infinite or an extreme integer. Each maker may return null, and the
    // loops below skip those.
    TaskAttackFuda* fuda = boss->makeFuda(nan, INT_MIN, inf, nan, inf, nan, -inf, nan);
    TaskZabuton* cushion = boss->makeHoming(inf, nan, wild, nan, wild, inf, nan, inf);
    TaskZabuton* orb = boss->makeTirv(-inf, inf, wild, inf, wild, nan, inf, INT_MAX);
    TaskShockWave* wave = boss->makeShock(nan, inf, nan, -inf, inf, nan, inf);
    TaskAttackFollowing* slash = boss->makeSlash(1.0e30f, wild, nan, inf, nan, inf, nan, false);
    // Held here: an attack whose life came to 0 ends at once.
    const std::vector<qe::task::Locater*> made{fuda, cushion, orb, wave, slash};
    for (qe::task::Locater* attack : made) {
        // Each pointer is held so it stays valid even if its attack ends in the frames below; each
        // is released after its check.
        if (attack) attack->addRef();
    }
    // A NaN damage becomes 0.
    EXPECT_EQ(fuda ? fuda->hitRecord.damage : 0, 0);
    frames(3);
    for (qe::task::Locater* attack : made) {
        if (!attack) continue;
        EXPECT_TRUE(isFinite(*attack->getPos()));
        attack->release();
    }
    // The vacuum was never enabled, and the player stands on her; the velocity must still be
    // finite.
    EXPECT_TRUE(isFinite(player_->velocity));
}

// ---------------------------------------------------------------- what ends with her

TEST_F(BossOssel, HerAttacksBarAndCushionPlaysEndWithHer)
{
    TaskOssel* boss = spawn();
    placeStillPlayer(Vector3(0.0f, 0.0f, 900.0f));
    // The cushion and the orb share these speed and homing vectors.
    const Vector3 speeds(1.0f, 0.0f, 5.0f);
    const Vector3 homing(0.05f, 0.0f, 3.0f);
    ASSERT_NE(boss->makeSlash(10.0f, Vector3(0.0f, 80.0f, 100.0f), 60.0f, 30.0f, 5.0f, 5.0f, 0.0f, false), nullptr);
    ASSERT_NE(boss->makeShock(10.0f, 300.0f, 5.0f, 200.0f, 30.0f, 5.0f, 5.0f), nullptr);
    ASSERT_NE(boss->makeFuda(10.0f, 1, 100.0f, 0.0f, 2.0f, 20.0f, 50.0f, 30.0f), nullptr);
    ASSERT_NE(boss->makeHoming(10.0f, 30.0f, speeds, 0.0f, homing, 20.0f, 30.0f, 0.01f), nullptr);
    ASSERT_NE(boss->makeTirv(10.0f, -30.0f, speeds, 0.0f, homing, 20.0f, 30.0f, 2), nullptr);
    frames(2);
    EXPECT_EQ(live<TaskAttackBase>(5).size(), 5u);
    // Two play roots run: the cushion's and the orb's. The slash, the shock wave and the talisman
    // start none.
    EXPECT_EQ(plays_.getRootCount(), 2u);
    boss->kill();
    frames(2);
    // Two frames after her kill, every one of the five attacks on list 5 has ended.
    EXPECT_TRUE(live<TaskAttackBase>(5).empty()) << "an attack outlived her";
    EXPECT_TRUE(live<TaskValueIndicator>(1).empty()) << "her bar outlived her";
    EXPECT_EQ(plays_.getRootCount(), 0u) << "a cushion's play outlived it";
}

TEST_F(BossOssel, HerSpritesAreOpenedAsDirectionSpritesAndClosedWhenSheIsReleased)
{
    qe::system::Screen screen;
    TaskOssel* boss = spawn();
    // No texture in this resource root: each is a failed check and a 0 handle.
    const std::vector<std::string> checks = capture_.failedChecks();
    // With no textures, spawning her fails exactly four loads, and every entry of spriteHandles
    // stays 0.
    ASSERT_EQ(checks.size(), 4u);
    for (const std::string& check : checks) EXPECT_NE(check.find("load error"), std::string::npos);
    for (qe::screen::GraphHandle handle : boss->spriteHandles) EXPECT_EQ(handle, 0);
    // Draws with no sprite draw nothing and fail nothing.
    TaskAttackFuda* fuda = boss->makeFuda(5.0f, 0, 50.0f, 0.0f, 1.0f, 10.0f, 40.0f, 5.0f);
    ASSERT_NE(fuda, nullptr);
    capture_.clear();
    fuda->drawSprites();
    EXPECT_TRUE(capture_.failedChecks().empty());

    // Handles she holds are closed with her.
    auto* texture = new qe::Object();
    for (qe::screen::GraphHandle& handle : boss->spriteHandles) {
        // All her handles are opened on one texture with one kind, so they share a single batch.
        handle = screen.openHandle({1, 0, 1.0f}, qe::render::effect::EffectSpriteDir, texture, 3, 2);
    }
    texture->release();
    capture_.clear();  // a stand-in for a texture, which the batch notes
    EXPECT_EQ(screen.batchCount(qe::render::effect::EffectSpriteDir), 1u);
    // Holding her keeps her object alive past kill, the frames and clearAll. Her handles close
    // only when the last reference goes on release.
    boss->addRef();
    boss->kill();
    frames(2);
    tasks_.clearAll();
    EXPECT_EQ(screen.batchCount(qe::render::effect::EffectSpriteDir), 1u) << "still open while she is held";
    boss->release();
    EXPECT_EQ(screen.batchCount(qe::render::effect::EffectSpriteDir), 0u);
}

// ---------------------------------------------------------------- the game's side

TEST_F(BossOssel, TheSpecificEntryOfKindSevenMakesHer)
{
    // Kind 7 must have a factory, and what that factory makes must be a TaskOssel.
    const BossFactory factory = getBossFactory(7);
    ASSERT_NE(factory, nullptr);
    TaskCharacter* made = factory();
    ASSERT_NE(dynamic_cast<TaskOssel*>(made), nullptr);
    // Pushed onto list 2, so the fixture's clearAll ends it.
    tasks_.push(made, 2);
}

TEST_F(BossOssel, ScriptClassRefusesHostileCallsWithoutHarm)
{
    TaskOssel* boss = spawn();
    placeStillPlayer(Vector3(0.0f, 0.0f, 700.0f));
    // Each r entry is one check; fails returns whatever the call throws, or null if it throws
    // nothing.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  local bad = \"Incorrect function argument\";\n"
        "  r.append(self.getDamageStack() == 0);\n"
        "  r.append(fails(@() self.setVaccumParam(0, 0, 50, 500, 1000)) == bad);\n"
        "  self.setVaccumParam(2.0, 0.0, 50.0, 500.0, 1000.0);\n"
        "  r.append(fails(@() self.setVaccumEnable(1)) == bad);\n"
        "  self.setVaccumEnable(true);\n"
        "  r.append(fails(@() self.makeShock(10.0, 0.0, 300.0, 5.0, 200.0, 1.0, 2.0, 3.0)) == bad);\n"
        "  r.append(self.makeShock(10.0, 0, 300.0, 5.0, 200.0, 1.0, 2.0, 3.0) == null);\n"
        "  r.append(fails(@() self.makeTirv(10.0, 0.0, Vec3(1.0, 0.0, 5.0), 0.0, Vec3(), 20.0, 3.0, 1.0)) == bad);\n"
        "  r.append(fails(@() self.makeTirv(10.0, 0.0, Vec3(), 0.0, Vec3(), 20.0, 3.0, -1)) == null);\n"
        "  self.makeTirv(10.0, 0.0, Vec3(1.0, 0.0, 5.0), 0.0, Vec3(0.1, 0.0, 1.0), 20.0, 3.0, 5);\n"
        "  r.append(fails(@() self.makeHoming(10.0, 0.0, RangeF(), 0.0, Vec3(), 20.0, 3.0, 0.0)) != null);\n"
        "  r.append(fails(@() self.makeHoming(10, 0.0, Vec3(), 0.0, Vec3(), 20.0, 3.0, 0.0)) == bad);\n"
        "  self.makeHoming(10.0, 0.0, Vec3(1.0, 0.0, 5.0), 0.0, Vec3(0.1, 0.0, 1.0), 20.0, 3.0, 0.0);\n"
        "  r.append(fails(@() self.makeFuda(10.0, 1.0, 100.0, 0.0, 5.0, 20.0, 50.0, 3.0)) == bad);\n"
        "  self.makeFuda(10.0, -7, 100.0, 0.0, 5.0, 20.0, 50.0, 3.0);\n"
        "  r.append(fails(@() self.makeSlash(10.0, Vec3(), 50.0, 1.0, 5.0, 5.0, 0.0, 1)) == bad);\n"
        "  r.append(fails(@() self.makeSlash(10.0, Vec3(), 50.0, 1.0, 5.0, 5.0, 0.0)) != null);\n"
        "  self.makeSlash(10.0, Vec3(0.0, 80.0, 100.0), 50.0, 1.0, 5.0, 5.0, 0.0, false);\n"
        "  self.clearDamageStack();\n"
        "  r.append(fails(@() TaskOssel.getDamageStack.call(TaskBossBase())) != null);\n"
        "  r.append(fails(@() TaskOssel.makeShock.call(Vec3(), 1.0, 0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)) != null);\n"
        "  r.append(self.getCharaGroup() == 16);\n"
        "  local made = TaskOssel();\n"
        "  r.append(made.getDamageStack() == 0);\n"
        "  made = null;\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // setResource runs the script, and the two frames let setupProc run.
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // Bit i is set when check i passed. With sixteen checks a full pass is 0xFFFF, and any clear
    // bit names the failing check.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    // These are the values from the accepted setVaccumEnable and setVaccumParam calls; the refused
    // calls left nothing behind.
    EXPECT_EQ(boss->vacuumEnabled, 1);
    EXPECT_EQ(boss->vacuumNearPower, 2.0f);
    EXPECT_EQ(boss->vacuumHeight, 50.0f);
    // The shock, the orb of variant 5, the cushion, the talisman and the slash.
    EXPECT_EQ(live<TaskShockWave>(5).size(), 1u);
    const std::vector<TaskZabuton*> cushions = live<TaskZabuton>(5);
    // The variant 5 orb and the cushion; the orb with variant -1 was refused.
    ASSERT_EQ(cushions.size(), 2u);
    EXPECT_EQ(live<TaskAttackFuda>(5).size(), 1u);
    EXPECT_EQ(live<TaskAttackFollowing>(5).size(), 1u);
    const std::vector<std::string> checks = failedChecks();
    ASSERT_EQ(checks.size(), 1u) << "the negative orb";
    EXPECT_NE(checks[0].find("variant over"), std::string::npos);
    // The TaskOssel made inside the script had a bar of its own, and it ended when the script let
    // go of it with made = null.
    EXPECT_EQ(live<TaskValueIndicator>(1).size(), 1u) << "one bar for the running boss; the made one's went with it";
}

}  // namespace
