// The sword-and-shield boss in the collision world: the raised shield, the
// damage rule that favours slashes, the shield model's motions, the tackle
// and the thrown ring, the sword trail, its death and its kill, and its
// script class under hostile calls.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskCameraGame.h"
#include "TaskFinishEffect.h"
#include "TaskTarren.h"
#include "missionFuncs.h"
#include "bossTestFixture.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"
#include "tarrenSkeleton.h"
#include "zidore.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;

constexpr int kAttackList = 5;

// The player as the boss sees it: notes every hit it takes, never dies.
class StandIn : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
    // Stores each hit instead of applying it, so no damage is ever taken; the tackle test reads
    // the knock-back and the down flag back from taken.
    void applyHit(const HitRecord& record) override { taken.push_back(record); }
    // Kept in arrival order, so front() is the first hit taken.
    std::vector<HitRecord> taken;
};

// Adds the shield resources to the recorded-boss fixture and keeps every resource it registers in
// held_, so TearDown can release each one.
class Tarren : public bosstest::RecordedBossFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first because the steps below build under root_.
        RecordedBossFixture::SetUp();
        // The build's shield motions; its model needs a render device, so a
        // model without meshes stands in under its path.
        std::filesystem::create_directories(root_ / "game/chara");
        // Links the built shield-motion directory under the test root, so the shield gets real
        // motions; the shield test relies on this when it asserts at least three of them.
        std::filesystem::create_directory_symlink(std::filesystem::path(QE_BUILT_RESOURCES) / "game/chara/tarr_EF",
                                                  root_ / "game/chara/tarr_EF");
        // The meshless model is registered under the shield's path before any boss is made, so
        // every spawned boss can find it.
        registered(new qe::resource::Model(), TaskTarren::kShieldModel);
        capture_.clear();
    }
    void TearDown() override
    {
        // Tasks are cleared before the resources are released, so no task outlives a resource it
        // may use.
        tasks_.clearAll();
        // Each resource registered through registered() is released once, in registration order.
        for (qe::resource::ResourceBase* resource : held_) resource->release();
        RecordedBossFixture::TearDown();
    }

    // Sets the resource's path to root_ plus the name, adds it to the resource system and records
    // it in held_. For example, "tarren.mdl" becomes root_/tarren.mdl. The same pointer is
    // returned for chaining.
    template <class R>
    R* registered(R* resource, const std::string& name)
    {
        resource->setPath(root_.string() + "/" + name);
        qe::system::Resource::getInstance()->add(resource);
        held_.push_back(resource);
        return resource;
    }

    // The boss at the origin facing +Z, as the character factory makes it.
    TaskTarren* spawn(const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        auto* boss = standStill(new TaskTarren(), at);
        boss->activeAI = 0;
        // The collision is made before the push, so the boss takes part in hits from its first
        // frame.
        boss->createCollision();
        tasks_.push(boss, kAttackList);
        return boss;
    }

    StandIn* placePlayer(const Vector3& at)
    {
        auto* player = new StandIn();
        player->gravityEnabled = 0;
        player->setPos(at);
        player->createCollision();
        tasks_.push(player, 2);
        characters_.setPlayer(player);
        return player;
    }

    // Builds a hit of the given type and damage through the fixture helper. The owner is null
    // unless from is given, so only the scoring test's hits have an owner.
    static HitRecord hit(s32 damage, s32 attackType, TaskCharacter* from = nullptr)
    {
        HitRecord record = bosstest::hitOf(attackType, damage);
        record.owner.reset(from);
        return record;
    }

    // Every resource registered during a test, released in TearDown.
    std::vector<qe::resource::ResourceBase*> held_;
};

// ---------------------------------------------------------------- the shield and the damage rule

TEST_F(Tarren, TheRaisedShieldCountsCloseHitsAndKeepsTheLife)
{
    // guardGain is what getGuardDamage reads after the one hit; lifeLoss and stackGain are the
    // drops in life and the rise in the damage stack.
    struct Case {
        const char* what;
        bool guard;
        Vector3 player;
        s32 damage;
        s32 attackType;
        s32 guardGain;
        s32 lifeLoss;
        s32 stackGain;
    };
    // The guard counts a hit only when the player is under 300 from the boss on the ground plane.
    // A player 299 along X counts and one exactly 300 away does not. A player 900 above but 299
    // along Z still counts. At 212/212 the distance is sqrt(212²+212²) ≈ 299.8, so it counts.
    // While guarded, life and stack never move; with the guard down the 50-point slash takes the
    // full 50 from both.
    const Case cases[] = {
        {"guard, player 299 away", true, {299, 0, 0}, 50, 1, 50, 0, 0},
        {"guard, 299 away on the ground plane, far above", true, {0, 900, 299}, 30, 3, 30, 0, 0},
        {"guard, player 300 away", true, {300, 0, 0}, 50, 1, 0, 0, 0},
        {"guard, diagonal 212/212 (299.8)", true, {212, 0, 212}, 7, 2, 7, 0, 0},
        {"guard down, the same blow hurts", false, {100, 0, 0}, 50, 1, 0, 50, 50},
    };
    // Each case builds a fresh player and boss and kills both at the end, so no guard damage or
    // life carries over. The frame lets the kills take effect before the next case places its
    // player.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn* player = placePlayer(c.player);
        TaskTarren* boss = spawn();
        boss->guardEnable(c.guard);
        EXPECT_EQ(boss->isGuardEnable(), c.guard);
        const s32 life = boss->life;
        boss->applyHit(hit(c.damage, c.attackType));
        EXPECT_EQ(boss->getGuardDamage(), c.guardGain);
        EXPECT_EQ(life - boss->life, c.lifeLoss);
        EXPECT_EQ(boss->getDamageStack(), c.stackGain);
        // clearGuardDamage must bring the counter back to 0 whatever the case added.
        boss->clearGuardDamage();
        EXPECT_EQ(boss->getGuardDamage(), 0);
        boss->kill();
        player->kill();
        frame();
    }
}

TEST_F(Tarren, WithTheTaskHeapFullHeGoesOnWithoutShieldAttacksOrBurst)
{
    TaskTarren* boss = nullptr;
    {
        // With the heap this full, the boss can be spawned but his shield, the tackle, the ring
        // and the death burst have no room. Every call below must go on without failing.
        const bosstest::FullTaskHeap full(1);  // room for him, none for his shield
        boss = spawn();
        frame();
        boss->makeTackle(90.0f, 20.0f, 12.0f, 0.0f, 80.0f, 0.5f, 1.0f, 14.0f);
        boss->makeNono(20.0f, 3.0f, 0.0f, 100.0f, 0.0f, 5.0f, 0.0f, 10.0f);
        // onDeath is called directly while the heap is still full, so the burst it makes is the
        // one refused.
        boss->onDeath();
        frames(3);  // what the heap refused ends
    }
    // Once the heap is freed he is still alive, and none of the refused tasks appeared later.
    EXPECT_TRUE(boss->isAlive());
    EXPECT_EQ(boss->getShield(), nullptr);
    EXPECT_TRUE(attacks<TaskAttackBase>().empty());
    EXPECT_TRUE(live<TaskRukFinish>(TaskTarren::kFinishTaskList).empty());
}

TEST_F(Tarren, SlashesHurtInFullAndStackOnceOtherHitsHurtHalfAndStackDouble)
{
    struct Case {
        s32 damage;
        s32 attackType;
        s32 lifeLoss;
        s32 stackGain;
    };
    // A type-1 slash loses the damage in full and stacks it once: 40 gives 40 and 40. Types 2 and
    // 0 lose half, rounded down, and stack double: 51 gives 25 and 102, 99 gives 49 and 198, 1
    // gives 0 and 2. Type 3 at 40 gives 20 and 80, but at 100 it loses the full 100 and stacks
    // 100.
    const Case cases[] = {
        {40, 1, 40, 40},   {40, 3, 20, 80},  {50, 2, 25, 100}, {51, 2, 25, 102},
        {99, 2, 49, 198},  {100, 3, 100, 100}, {100, 1, 100, 100}, {1, 0, 0, 2},
    };
    placePlayer(Vector3(100.0f, 0.0f, 0.0f));
    TaskTarren* boss = spawn();
    // A life of 10000 keeps every case well above the life floor.
    boss->setInitialLife(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.damage << " of type " << c.attackType);
        // The stack is cleared before each case, so getDamageStack reads that case's gain alone.
        boss->clearDamageStack();
        const s32 life = boss->life;
        boss->applyHit(hit(c.damage, c.attackType));
        EXPECT_EQ(life - boss->life, c.lifeLoss);
        EXPECT_EQ(boss->getDamageStack(), c.stackGain);
    }
    // The life floor holds, the stack counts in full.
    boss->clearDamageStack();
    // With 10 life and a floor of 0, an 80-point slash leaves life at 0, not -70, while the stack
    // still records all 80.
    boss->life = 10;
    boss->lifeMin = 0;
    boss->applyHit(hit(80, 1));
    EXPECT_EQ(boss->life, 0);
    EXPECT_EQ(boss->getDamageStack(), 80);
    // setDamageStack stores a negative value as given.
    boss->setDamageStack(-7);
    EXPECT_EQ(boss->getDamageStack(), -7);
}

TEST_F(Tarren, ThePlayersHitsCountAndScoreGuardedOrNot)
{
    // No score bonus below a hundred hits: the points arrive as given.
    for (const char* bonus : {"scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x"}) {
        recorddouble::state().gameValues[bonus] = 100.0f;
    }
    StandIn* player = placePlayer(Vector3(100.0f, 0.0f, 0.0f));
    TaskTarren* boss = spawn();
    boss->setInitialLife(10000);
    struct Case {
        s32 damage;
        bool guard;
        s32 points;
    };
    // The points follow the damage at the same rate, 100 per point: 12 scores 1200 and 30 scores
    // 3000 even with the guard raised. 5 scores 1000, not 500.
    const Case cases[] = {{5, false, 1000}, {12, false, 1200}, {30, true, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        boss->guardEnable(c.guard);
        // The score and the hit counter are read before each hit, so each case checks only its own
        // change.
        const qe::s64 before = records_.current.score;
        const s32 hits = ui_.getHitCounter().count;
        boss->applyHit(hit(c.damage, 1, player));
        EXPECT_EQ(records_.current.score - before, c.points);
        EXPECT_EQ(ui_.getHitCounter().count, hits + 1);
    }
    // Another's hit neither scores nor counts.
    StandIn* other = placePlayer(Vector3(0.0f, 0.0f, 900.0f));
    characters_.setPlayer(player);
    const qe::s64 before = records_.current.score;
    boss->applyHit(hit(30, 1, other));
    EXPECT_EQ(records_.current.score, before);
}

// ---------------------------------------------------------------- the shield model

TEST_F(Tarren, TheShieldPlaysTheMotionTheScriptPicksAndFollowsTheBoss)
{
    // Spawned away from the origin, so the shield's following of the boss shows in its position.
    TaskTarren* boss = spawn(Vector3(100.0f, 0.0f, 50.0f));
    TaskObjectBase* shield = boss->getShield();
    ASSERT_NE(shield, nullptr);
    ASSERT_NE(shield->getMotionPack(), nullptr);
    const qe::u32 motions = shield->getMotionPack()->getMotionCount();
    // The cases below use indices 1 and 2, so the pack needs at least three motions.
    ASSERT_GE(motions, 3u);
    EXPECT_TRUE(shield->playing) << "the shield starts its first motion";
    EXPECT_EQ(shield->motionIndex, 0u);
    frame();
    // After one frame the shield sits at the boss's position.
    expectNear(*shield->getPos(), Vector3(100.0f, 0.0f, 50.0f));

    struct Case {
        const char* what;
        bool playing;
        s32 index;
        bool blends;
        qe::u32 nowIndex;
    };
    // Each case starts from motionIndex 2 with no blend. A playing shield blends into the new
    // index over 0.05. A still shield switches motionIndex at once. Index 7 lies outside the pack:
    // it is stored for getEffectMotionIndex, but motionIndex stays 2 and nothing blends.
    const Case cases[] = {
        {"playing: blends into the motion", true, 1, true, 1},
        {"still: starts it at once", false, 2, false, 2},
        {"outside the pack: stored, nothing plays", true, 7, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shield->playing = c.playing ? 1 : 0;
        shield->lerp.blending = 0;
        shield->motionIndex = 2;
        boss->playEffectMotion(c.index);
        EXPECT_EQ(boss->getEffectMotionIndex(), c.index);
        EXPECT_EQ(shield->lerp.blending != 0, c.blends);
        if (c.blends) {
            EXPECT_EQ(shield->lerp.toIndex, qe::u32(c.index));
            EXPECT_FLOAT_EQ(shield->lerp.toTime, 0.05f);
            EXPECT_FLOAT_EQ(shield->lerp.duration, 0.05f);
        } else {
            EXPECT_EQ(shield->motionIndex, c.nowIndex);
        }
    }

    // Gone: the boss forgets it, and a new index is not stored.
    shield->kill();
    // The frame lets the kill take effect, after which the boss no longer returns the shield.
    frame();
    EXPECT_EQ(boss->getShield(), nullptr);
    boss->playEffectMotion(2);
    // Still 7, the index stored by the last case before the shield went.
    EXPECT_EQ(boss->getEffectMotionIndex(), 7);
}

// ---------------------------------------------------------------- the makers

TEST_F(Tarren, TheTackleKnocksThePlayerAwayFromTheBoss)
{
    struct Case {
        const char* what;
        float yawDegrees;
        Vector3 player;
        float down;
        Vector3 direction;  // of the knock-back on the ground plane
    };
    // In each case the player stands 150 ahead along the boss's facing, so the knock-back points
    // along that facing, away from the boss.
    const Case cases[] = {
        {"ahead", 0.0f, {0, 0, 150}, 1.0f, {0, 0, 1}},
        {"turned to +X, player there", 90.0f, {150, 0, 0}, 0.0f, {1, 0, 0}},
        {"turned to -X, player there", -90.0f, {-150, 0, 0}, 0.5f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn* player = placePlayer(c.player);
        TaskTarren* boss = spawn();
        qe::math::QUATERNION turn;
        turn.rotationY(c.yawDegrees);
        boss->setQuat(turn);
        frame();
        // The last argument, 14.9, becomes damage 14 in the hit record. The down argument is
        // compared with zero to set the down flag. The third argument, 12, matches the upward part
        // of the knock-back checked below.
        boss->makeTackle(90.0f, 20.0f, 12.0f, 0.0f, 80.0f, 0.5f, c.down, 14.9f);
        const auto tackles = attacks<TaskTackle>();
        ASSERT_EQ(tackles.size(), 1u);
        const HitRecord& made = tackles.front()->hitRecord;
        EXPECT_EQ(made.damage, 14);
        EXPECT_EQ(made.groupTarget, TaskCharacter::GroupPlayer);
        EXPECT_EQ(made.owner.get(), boss);
        EXPECT_FALSE(made.eraseByChara);
        EXPECT_FALSE(made.allowCancel);
        // Three frames let the tackle reach the player and register the hit.
        frames(3);
        ASSERT_FALSE(player->taken.empty());
        const HitRecord& taken = player->taken.front();
        EXPECT_EQ(taken.down, c.down != 0.0f);
        EXPECT_NEAR(taken.hitBack.y, 12.0f, 0.01f);
        // Only the ground-plane direction is compared. The length check ensures there is a
        // direction before it is normalised to a unit vector.
        const Vector3 flat(taken.hitBack.x, 0.0f, taken.hitBack.z);
        EXPECT_GT(flat.length(), 1.0f);
        const Vector3 unit = flat / flat.length();
        EXPECT_NEAR(unit.x, c.direction.x, 0.05f);
        EXPECT_NEAR(unit.z, c.direction.z, 0.05f);
        boss->kill();
        player->kill();
        // Attacks are cleared so the next case finds exactly one tackle.
        killAllAttacks();
        frame();
    }
}

TEST_F(Tarren, TheRingIsThrownFromAheadAndFliesAlongItsAngle)
{
    struct Case {
        const char* what;
        float yawDegrees;
        float spawnAngle;
        float moveAngle;
        Vector3 start;
        Vector3 velocity;
    };
    // The ring starts 100 from the boss at height 60, with spawnAngle taken from the boss's
    // facing, and flies at 5 per frame along moveAngle from that facing. Turned 90° with moveAngle
    // -90, the sum is 0, so it still flies along +Z from (100, 60, 0).
    const Case cases[] = {
        {"straight ahead", 0.0f, 0.0f, 0.0f, {0, 60, 100}, {0, 0, 5}},
        {"spawned to the side, thrown ahead", 0.0f, 90.0f, 0.0f, {100, 60, 0}, {0, 0, 5}},
        {"the boss turned", 90.0f, 0.0f, -90.0f, {100, 60, 0}, {0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskTarren* boss = spawn(Vector3(0.0f, 0.0f, 0.0f));
        qe::math::QUATERNION turn;
        turn.rotationY(c.yawDegrees);
        boss->setQuat(turn);
        // 10.9 becomes damage 10. The second and first arguments match the lifetime of 3 and the
        // radius of 20 checked below.
        boss->makeNono(20.0f, 3.0f, c.spawnAngle, 100.0f, c.moveAngle, 5.0f, 123.0f, 10.9f);
        const auto rings = attacks<TaskBulletNono>();
        ASSERT_EQ(rings.size(), 1u);
        TaskBulletNono* ring = rings.front();
        expectNear(*ring->getPos(), c.start);
        expectNear(ring->velocity, c.velocity);
        EXPECT_EQ(ring->hitRecord.damage, 10);
        EXPECT_EQ(ring->hitRecord.attackType, 2);
        EXPECT_EQ(ring->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
        EXPECT_FLOAT_EQ(ring->hitRecord.lifeTime, 3.0f);
        EXPECT_FLOAT_EQ(ring->collisionRadius, 20.0f);
        boss->kill();
        killAllAttacks();
        frame();
    }
}

// ---------------------------------------------------------------- trail, death, kill

TEST_F(Tarren, TheTrailFollowsTheSwordJointOfEveryModelTheBossGets)
{
    TaskTarren* boss = spawn();
    // Toggling the trail before the boss has a model must not fail.
    boss->setEnableTrail(0, true);  // no model yet: nothing to take a pose from
    boss->setEnableTrail(0, false);
    auto* model = registered(new qe::resource::Model(), "tarren.mdl");
    qe::module::Skeleton* skeleton = makeTarrenSkeleton();
    model->setSkeleton(skeleton);
    skeleton->release();  // the model keeps its own
    ASSERT_TRUE(boss->setModel(model));
    EXPECT_EQ(boss->trail.getOwner(), boss);
    EXPECT_FLOAT_EQ(boss->trail.bladeVector.z, TaskTarren::kBladeLength);
    // The trail's owner, blade length and sub-step of 1/360 (about 0.00278) are set when setModel
    // succeeds.
    EXPECT_FLOAT_EQ(boss->trail.subStepTime, 1.0f / 360.0f);

    boss->setEnableTrail(3, true);
    // Two frames with the trail on leave at least one segment.
    frames(2);
    EXPECT_FALSE(boss->trail.getSegments().empty());
    boss->clearTrail(7);
    EXPECT_TRUE(boss->trail.getSegments().empty());
    EXPECT_TRUE(boss->trail.enabled) << "clearing leaves the switch";
    // The drift is the facing times 5.
    frame();
    // Facing +Z with no turn, the drift is (0, 0, 1) × 5.
    expectNear(boss->trail.driftPerFrame, Vector3(0.0f, 0.0f, 5.0f));
}

TEST_F(Tarren, ItsDeathLeavesTheBurstThatFollowsIt)
{
    TaskTarren* boss = spawn(Vector3(10.0f, 0.0f, 20.0f));
    // At zero life, one frame makes exactly one burst on the finish list.
    boss->life = 0;
    frame();
    ASSERT_EQ(live<TaskRukFinish>(TaskTarren::kFinishTaskList).size(), 1u);
    // The list is walked to the first TaskRukFinish; the size check above ensures one exists, so
    // node is not null here.
    const qe::system::Task::Node* node = tasks_.firstNode(TaskTarren::kFinishTaskList);
    while (node && !dynamic_cast<TaskRukFinish*>(node->task)) node = node->next;
    auto* burst = static_cast<TaskRukFinish*>(node->task);
    EXPECT_EQ(burst->getTarget(), boss);
    expectNear(burst->targetOffset, Vector3(0.0f, 80.0f, 0.0f));
    // The offset is 80 up, so the boss at (10, 0, 20) places the burst at (10, 80, 20).
    expectNear(*burst->getPos(), Vector3(10.0f, 80.0f, 20.0f));
    frame();
    EXPECT_TRUE(boss->isAlive()) << "its script ends the fight";
}

TEST_F(Tarren, KillingItTakesItsShieldGaugeAndOwnCameraTargetOnly)
{
    auto* camera = new TaskCameraGame();
    tasks_.push(camera, 0);
    game_.setGameCamera(camera);
    StandIn* player = placePlayer(Vector3(0.0f, 0.0f, -500.0f));
    camera->addTarget(player);  // a target a mission added
    TaskTarren* boss = spawn();
    TaskBossBase* other = new TaskBossBase();
    tasks_.push(other, kAttackList);
    camera->addTarget(other);
    // autoDistance is on while the camera has targets, and is checked again after the kill.
    EXPECT_TRUE(camera->autoDistance);
    frame();
    TaskValueIndicator* gauge = boss->getLifeIndicator();
    TaskObjectBase* shield = boss->getShield();
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(shield, nullptr);

    // The kill ends the gauge and the shield at once and takes only this boss from the camera's
    // targets; the player and the other boss keep their order.
    boss->kill();
    EXPECT_FALSE(gauge->isAlive());
    EXPECT_FALSE(shield->isAlive());
    ASSERT_EQ(camera->getTargetCount(), 2u);
    EXPECT_EQ(camera->getTarget(0), player);
    EXPECT_EQ(camera->getTarget(1), other);
    EXPECT_TRUE(camera->autoDistance) << "the other targets still need the distance";

    // The last target's boss switches the adjustment off.
    camera->clearTargets();
    // A boss added with the camera empty is again its only target, so killing it leaves zero
    // targets and turns autoDistance off.
    TaskTarren* last = spawn();
    last->kill();
    EXPECT_EQ(camera->getTargetCount(), 0u);
    EXPECT_FALSE(camera->autoDistance);
}

TEST_F(Tarren, ABossThatNeverRanTakesItsGaugeAndShieldWithItWhenReleased)
{
    // The boss is never pushed onto a list; after one frame it still has both a gauge and a
    // shield.
    auto* boss = new TaskTarren();
    frame();
    TaskValueIndicator* gauge = boss->getLifeIndicator();
    TaskObjectBase* shield = boss->getShield();
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(shield, nullptr);
    // Release ends both, just as kill does.
    boss->release();
    EXPECT_FALSE(gauge->isAlive());
    EXPECT_FALSE(shield->isAlive());
    boss = spawn();
    boss->killLifebar();
    EXPECT_EQ(boss->getLifeIndicator(), nullptr);
    // A second call, with the indicator already gone, must not fail.
    boss->killLifebar();
}

// ---------------------------------------------------------------- the script class

TEST_F(Tarren, TheScriptClassDrivesTheBossAndRefusesHostileCalls)
{
    placePlayer(Vector3(100.0f, 0.0f, 0.0f));
    TaskTarren* boss = spawn();
    // Each appended result is one check. The loop sets bit i of passed for each true entry, so
    // with the 18 checks here all pass only when passed is 2^18 - 1 = 262143. The calls probe
    // wrong argument types (float for int, int for bool or float, a string), missing arguments, a
    // negative index and the methods called on other classes. The last three make calls pass
    // extreme values, which must not fail.
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  self.guardEnable(true); r.append(self.isGuardEnable());\n"
        "  self.setDamageStack(42); r.append(self.getDamageStack() == 42);\n"
        "  self.clearDamageStack(); r.append(self.getDamageStack() == 0 && self.getGuardDamage() == 0);\n"
        "  self.clearGuardDamage(); self.guardEnable(false);\n"
        "  self.setEnableTrail(3, true); self.setEnableTrail(0, false); self.clearTrail(7);\n"
        "  r.append(self.playEffectMotion(1) == null && self.getEffectMotionIndex() == 1);\n"
        "  r.append(fails(@() self.playEffectMotion(-1)) != null && self.getEffectMotionIndex() == 1);\n"
        "  r.append(fails(@() self.playEffectMotion(1.0)) != null);\n"
        "  r.append(fails(@() self.setEnableTrail(0.0, true)) != null);\n"
        "  r.append(fails(@() self.setEnableTrail(0, 1)) != null);\n"
        "  r.append(fails(@() self.clearTrail()) != null);\n"
        "  r.append(fails(@() self.guardEnable(1)) != null);\n"
        "  r.append(fails(@() self.setDamageStack(1.5)) != null);\n"
        "  r.append(fails(@() self.makeTackle(90.0, 20.0, 12.0, 0.0, 80.0, 0.5, 1.0, 10)) != null);\n"
        "  r.append(fails(@() self.makeTackle(90.0, 20.0, 12.0, 0.0, 80.0, 0.5, 1.0)) != null);\n"
        "  r.append(fails(@() self.makeNono(20.0, 3.0, 0.0, 100.0, 0.0, 5.0, 123, 10.0)) != null);\n"
        "  r.append(fails(@() self.makeNono(\"20\", 3.0, 0.0, 100.0, 0.0, 5.0, 1.0, 10.0)) != null);\n"
        "  self.makeTackle(1.0e30, -1.0e30, 0.0, -5.0, 1.0e38, -1.0, 0.0, 1.0e30);\n"
        "  self.makeNono(-5.0, 3.0, 1.0e38, 1.0e38, -1.0e38, 1.0e38, 0.0, -1.0e30);\n"
        "  self.makeNono(20.0, 3.0, 0.0, 100.0, 0.0, 5.0, 123.0, 10.0);\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16);\n"
        "  self.setEnableLifeBar(false);\n"
        "  r.append(fails(@() TaskTarren.guardEnable.call(TaskBossBase(), true)) != null);\n"
        "  r.append(fails(@() TaskTarren.getGuardDamage.call(TaskScriptEnemy())) != null);\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // The script's setupProc runs once the resource is set; two frames let it finish and let the
    // attacks it made take their first steps.
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    EXPECT_NE(boss->getLifeIndicator(), nullptr) << "the life bar stays shown";
    EXPECT_EQ(attacks<TaskTackle>().size(), 0u) << "a tackle of negative life ends at once";
    // Both rings are made, the extreme one and the normal one, while the tackle with negative life
    // is already gone.
    EXPECT_EQ(attacks<TaskBulletNono>().size(), 2u);
    // The extreme values must still leave every attack at a finite position on the ground plane.
    for (TaskAttackBase* attack : attacks<TaskAttackBase>()) {
        EXPECT_TRUE(std::isfinite(attack->getPos()->x) && std::isfinite(attack->getPos()->z));
    }
}

}  // namespace
