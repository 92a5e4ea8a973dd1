// Large enemies and bosses in the collision world: sub-collisions on joints
// (placement, hits by part, pushing, release), the boss base (damage stack,
// life gauge, camera targets), and their script classes under hostile calls.
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskBoss.h"
#include "TaskCameraGame.h"
#include "missionFuncs.h"
#include "bossTestFixture.h"
#include "logLines.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"
#include "zidore.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;
using bosstest::expectNear;

// These are the joint ids the volumes attach to; -1 in the tests attaches a volume to the enemy's
// origin instead.
constexpr s32 kNeck = 1;
constexpr s32 kJaw = 2;

// Root (999) at the origin, the neck 100 above it, the jaw 200 ahead of the neck.
qe::module::Skeleton* makeSkeleton()
{
    bosstest::SkeletonBuilder beast;
    // The root id is only needed as the neck's parent; no volume uses it.
    qe::module::Joint* neck = beast.joint(kNeck, Vector3(0.0f, 100.0f, 0.0f), beast.joint(999, Vector3(0.0f, 0.0f, 0.0f)));
    beast.joint(kJaw, Vector3(0.0f, 0.0f, 200.0f), neck);
    // The finished skeleton is stored on an enemy in spawn().
    return beast.finish();
}

// A multi-collision enemy that notes which volume each applied hit touched.
template <class Base>
class Noting : public Base {
public:
    // The base hit runs first, so the damage is still applied. Then the touched volume's id is
    // noted; for the main capsule that id is kNoSubCollision.
    void applyHit(const HitRecord& record) override
    {
        Base::applyHit(record);
        touched.push_back(this->getSubCollisionId(record.hitCollision));
        points.push_back(record.hitPos);
    }
    // There is one entry per applied hit, in the same order as `points`.
    std::vector<s32> touched;
    std::vector<Vector3> points;
};

// Its group is the player's, outside the Zako and Boss bits that the attacks target, so it only
// takes part in pushing.
class Plain : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

class MultiCollision : public bosstest::RecordedBossFixture {
protected:

    // An enemy of class T at the position, facing yawDegrees, with the test skeleton.
    template <class T>
    T* spawn(const Vector3& at, float yawDegrees = 0.0f)
    {
        // The skeleton is attached before createCollision and before the first frame, so volumes
        // can find their joints from then on.
        auto* enemy = standStill(new T(), at, yawDegrees);
        enemy->skeleton = makeSkeleton();
        enemy->createCollision();
        tasks_.push(enemy, 2);
        return enemy;
    }

    // A sphere attack on enemies that takes every frame's hit.
    TaskAttackBase* attackAt(const Vector3& at, float radius = 20.0f)
    {
        auto* attack = new TaskAttackBase();
        attack->setCollisionSphere(radius);
        // Only small enemies and bosses are targets. needOwner 0 lets the attack hit without an
        // owner task.
        attack->hitRecord.groupTarget = TaskCharacter::GroupZako | TaskCharacter::GroupBoss;
        attack->hitRecord.damage = 10;
        attack->hitRecord.needOwner = 0;
        attack->hitRecord.hitSerial = 1;
        attack->setPos(at);
        pushAttack(attack);
        return attack;
    }

    // The volumes the world holds for the owner besides its own capsule.
    std::size_t volumesOf(const TaskCharacter& owner) const
    {
        // The main capsule is left out, so the result counts only the sub-volumes; 0 after a kill
        // means every one has left the world.
        const qe::collision::World* world = collision_->getWorld();
        std::size_t count = 0;
        for (qe::u32 i = 0; i < world->getDynamicObjectCount(); ++i) {
            const qe::collision::Object* object = world->getDynamicObject(i);
            if (object->owner == owner.getID() && object != owner.collision) ++count;
        }
        return count;
    }

    // Live tasks on the HUD list: the gauges.
    std::size_t liveGauges() const { return liveTasks(1); }

    static Vector3 positionOf(const TaskEnemyMultiCollision& enemy, s32 id)
    {
        // getSubCollision is dereferenced without a check, so this must only be asked for ids that
        // exist.
        return enemy.getSubCollision(id)->collision->getPosition();
    }
};

// ---------------------------------------------------------------- sub-collisions

TEST_F(MultiCollision, EachVolumeFollowsItsJointThroughTheEnemysTurnAndTheJointsMove)
{
    // Facing +X: the enemy's +Z becomes the world's +X.
    auto* enemy = spawn<TaskEnemyMultiCollision>(Vector3(1000.0f, 0.0f, 0.0f), 90.0f);
    // Worked through at yaw 90, where local +Z becomes world +X: the neck is at (1000, 100, 0). A
    // local -80 along z gives x 920. The jaw is 200 ahead of the neck, so with 50 more it gives x
    // 1250.
    struct Case {
        s32 id;
        s32 joint;
        Vector3 localOffset;
        Vector3 worldOffset;
        Vector3 expected;
        Vector3 afterNeckRise;  // the neck 50 higher
    };
    // The world offset in case 4 is added after the turn, so it stays straight up.
    const Case cases[] = {
        {0, kNeck, {0, 0, 0}, {0, 0, 0}, {1000, 100, 0}, {1000, 150, 0}},
        {1, kNeck, {0, 0, -80}, {0, 0, 0}, {920, 100, 0}, {920, 150, 0}},  // the same joint: moves with the first
        {2, kJaw, {0, 0, 50}, {0, 0, 0}, {1250, 100, 0}, {1250, 150, 0}},   // a child joint follows its parent
        {3, -1, {0, 0, 100}, {0, 0, 0}, {1100, 0, 0}, {1100, 0, 0}},        // the origin
        {4, kNeck, {0, 0, 0}, {0, 100, 0}, {1000, 200, 0}, {1000, 250, 0}}, // world offset, not turned
    };
    for (const Case& c : cases) {
        // All five are made before any frame, so one frame places them all together.
        ASSERT_TRUE(enemy->makeSubCollisionBox(c.id, Vector3(10, 10, 10), c.joint, c.localOffset, c.worldOffset, false));
    }
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        expectNear(positionOf(*enemy, c.id), c.expected);
    }
    // Raising the neck's own translation moves both volumes on the neck and the jaw volume below
    // it. The volume on the origin does not move.
    enemy->findJoint(kNeck)->transform.translation = Vector3(0.0f, 150.0f, 0.0f);
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        expectNear(positionOf(*enemy, c.id), c.afterNeckRise);
    }
}

TEST_F(MultiCollision, OnlyAVolumeWithSyncRotationTurnsWithTheEnemy)
{
    auto* enemy = spawn<TaskEnemyMultiCollision>(Vector3(0.0f, 0.0f, 0.0f), 90.0f);
    ASSERT_TRUE(enemy->makeSubCollisionCapsule(0, 20.0f, 60.0f, kNeck, Vector3(), Vector3(), true));
    ASSERT_TRUE(enemy->makeSubCollisionCapsule(1, 20.0f, 60.0f, kNeck, Vector3(), Vector3(), false));
    frame();
    // A yaw of 90° about Y has |y| = sin 45° = √0.5. The sign is ignored because q and -q give the
    // same rotation.
    const qe::math::QUATERNION turned = enemy->getSubCollision(0)->collision->getRotation();
    const qe::math::QUATERNION upright = enemy->getSubCollision(1)->collision->getRotation();
    EXPECT_NEAR(std::fabs(turned.y), std::sqrt(0.5f), 1e-4f);
    // The volume without sync rotation keeps the identity, |w| = 1.
    EXPECT_NEAR(std::fabs(upright.w), 1.0f, 1e-6f);
}

TEST_F(MultiCollision, AHitOnEachPartReportsItsIdAtThatPartAndTheMainCapsuleReportsNone)
{
    auto* enemy = spawn<Noting<TaskEnemyMultiCollision>>(Vector3(0.0f, 0.0f, 0.0f));
    // At yaw 0, the jaw sits at (0, 100, 200): 100 up to the neck and then 200 ahead.
    ASSERT_TRUE(enemy->makeSubCollisionBox(3, Vector3(30, 30, 30), kJaw, Vector3(), Vector3(), false));
    // This capsule hangs on the enemy's origin, 300 behind it.
    ASSERT_TRUE(enemy->makeSubCollisionCapsule(7, 30.0f, 40.0f, -1, Vector3(0, 0, -300), Vector3(), false));
    frame();
    struct Case {
        Vector3 at;
        s32 id;
    };
    // The last case hits the body 70 up, where no sub-volume lies, so the main capsule is expected
    // to take it.
    const Case cases[] = {{{0, 100, 200}, 3}, {{0, 0, -300}, 7}, {{0, 70, 0}, TaskEnemyMultiCollision::kNoSubCollision}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        enemy->touched.clear();
        enemy->points.clear();
        attackAt(c.at);
        frames(2);
        // Exactly one hit is applied per case, so one attack never reports two volumes.
        ASSERT_EQ(enemy->touched.size(), 1u);
        EXPECT_EQ(enemy->touched[0], c.id);
        // The hit point lies on the touched part, where its hit effect plays.
        EXPECT_LT((enemy->points[0] - c.at).length(), 60.0f);
        // The attack is removed, and a frame passes before the next case, so each case has only
        // its own attack.
        tasks_.killList(TaskAttackBase::kTaskList);
        frame();
    }
}

TEST_F(MultiCollision, VolumesPushOthersAwayButAreNotPushedAndTheEnemyIsNotHeldBack)
{
    auto* enemy = spawn<TaskEnemyMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    // The box hangs on the origin, 300 ahead and 80 up. The other character starts 30 inside it
    // along z.
    ASSERT_TRUE(enemy->makeSubCollisionBox(0, Vector3(80, 80, 80), -1, Vector3(0, 80, 300), Vector3(), false));
    auto* other = new Plain();
    other->gravityEnabled = 0;
    other->setPos(Vector3(0.0f, 0.0f, 330.0f));
    other->createCollision();
    tasks_.push(other, 2);
    // Ten frames give the push time to move the other character out.
    frames(10);
    expectNear(positionOf(*enemy, 0), Vector3(0, 80, 300));
    // The enemy itself stays at the origin, so the contact does not hold it back.
    expectNear(*enemy->getPos(), Vector3(0, 0, 0));
    const Vector3 away = *other->getPos() - Vector3(0.0f, 0.0f, 300.0f);
    // The distance is measured on the ground plane from the box's centre.
    EXPECT_GT(std::fabs(away.x) + std::fabs(away.z), 115.0f) << "the other character is still inside the volume";
}

TEST_F(MultiCollision, RefusedMakesLeaveNothingAndTheKillTakesEveryVolumeOutOfTheWorld)
{
    auto* enemy = spawn<TaskEnemyMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 zero;
    ASSERT_TRUE(enemy->makeSubCollisionBox(0, Vector3(10, 10, 10), kNeck, zero, zero, false));
    ASSERT_TRUE(enemy->makeSubCollisionCapsule(1, 10.0f, 10.0f, kJaw, zero, zero, false));
    const qe::collision::Object* first = enemy->getSubCollision(0)->collision;
    struct Refused {
        const char* what;
        bool made;
    };
    // Each make is called here, in order, right after the two that succeed.
    const Refused refused[] = {
        {"negative id", enemy->makeSubCollisionBox(-1, Vector3(10, 10, 10), kNeck, zero, zero, false)},
        {"id in use", enemy->makeSubCollisionBox(0, Vector3(50, 50, 50), kNeck, zero, zero, false)},
        {"no size", enemy->makeSubCollisionCapsule(6, 0.0f, 10.0f, kNeck, zero, zero, false)},
    };
    for (const Refused& r : refused) EXPECT_FALSE(r.made) << r.what;
    // The failed make with an id already in use leaves the first volume's collision object
    // unchanged.
    EXPECT_EQ(enemy->getSubCollision(0)->collision, first);
    EXPECT_EQ(volumesOf(*enemy), 2u);
    // Releasing an id that was never made returns false.
    EXPECT_FALSE(enemy->releaseSubCollision(9));
    EXPECT_TRUE(enemy->releaseSubCollision(1));
    EXPECT_FALSE(enemy->isExistSubCollision(1));
    EXPECT_EQ(volumesOf(*enemy), 1u);
    // The main capsule maps to no sub-volume id.
    EXPECT_EQ(enemy->getSubCollisionId(enemy->collision), TaskEnemyMultiCollision::kNoSubCollision);

    // The flags land in this order: the first argument sets pushable and the second sets
    // pushesOthers.
    enemy->setActiveAllSubCollision(true, false);
    EXPECT_TRUE(enemy->getSubCollision(0)->collision->pushable);
    EXPECT_FALSE(enemy->getSubCollision(0)->collision->pushesOthers);

    enemy->kill();
    // The kill removes the volumes at once, with no frame needed.
    EXPECT_FALSE(enemy->isExistSubCollision(0));
    EXPECT_EQ(volumesOf(*enemy), 0u);
}

TEST_F(MultiCollision, AVolumeOnAJointTheSkeletonLacksHangsOnTheEnemyWithOneReportAndTheScriptGoesOn)
{
    // Facing +X: the offset ahead of the enemy lies along the world's +X.
    auto* enemy = spawn<TaskEnemyMultiCollision>(Vector3(1000.0f, 0.0f, 0.0f), 90.0f);
    // Joint 42 is not in the skeleton. At yaw 90, the local 100 ahead becomes world +X, and the
    // world offset adds 50 up, which gives (1100, 50, 0).
    ASSERT_TRUE(enemy->makeSubCollisionBox(0, Vector3(10, 10, 10), 42, Vector3(0, 0, 100), Vector3(0, 50, 0), false));
    frames(3);
    expectNear(positionOf(*enemy, 0), Vector3(1100.0f, 50.0f, 0.0f));
    enemy->setPos(Vector3(0.0f, 0.0f, 0.0f));
    frame();
    // The volume follows the enemy's move to the origin, so it hangs on the enemy itself.
    expectNear(positionOf(*enemy, 0), Vector3(100.0f, 50.0f, 0.0f));
    EXPECT_EQ(volumesOf(*enemy), 1u);

    // A boss's setup goes on past such a volume and is told it was made.
    auto* boss = spawn<TaskBossMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    // ::steps is 1 if the make reports success, plus 2 if setup goes on past it. The expected 3
    // shows both.
    ResScript* script =
        loadScript("lacking", "function setupProc(self) {\n"
                              "  ::steps <- 0;\n"
                              "  if (self.makeSubCollisionCapsule(1, 20.0, 40.0, 77, Vec3(), Vec3(), true)) ::steps += 1;\n"
                              "  ::steps += 2;\n"
                              "}\n");
    ASSERT_TRUE(boss->setResource(script));
    frames(3);
    EXPECT_EQ(globalInt("steps"), 3);
    EXPECT_TRUE(boss->isExistSubCollision(1));
    std::vector<std::string> reports = capture_.warnings();
    // Only the warnings that mention a missing joint are kept.
    std::erase_if(reports, [](const std::string& line) { return line.find("no joint") == std::string::npos; });
    // There is one warning per volume, across six frames in all.
    ASSERT_EQ(reports.size(), 2u) << "one report per volume, none per frame";
    EXPECT_NE(reports[0].find("no joint 42"), std::string::npos);
    EXPECT_NE(reports[1].find("no joint 77"), std::string::npos);
    EXPECT_TRUE(capture_.failedChecks().empty());
}

// ---------------------------------------------------------------- the boss base

HitRecord hitOf(s32 damage)
{
    // needOwner 0 lets the hit count without an owner, and reactionTime 0 adds no reaction.
    HitRecord record;
    record.damage = damage;
    record.needOwner = 0;
    record.reactionTime = 0.0f;
    return record;
}

// The boss takes one hit per frame, and lifeMin sets how much life it can lose.
TEST_F(MultiCollision, TheDamageStackSumsAppliedHitsInFull)
{
    struct Case {
        const char* what;
        std::vector<std::vector<s32>> framesOfHits;
        s32 lifeAboveFloor;
        s32 expectedStack;
        s32 expectedLoss;
    };
    // Case 2 stacks 10, because only one of the three hits in the frame is processed. Case 3
    // stacks the full 50 but loses only the 30 above lifeMin.
    const Case cases[] = {
        {"three frames of one hit", {{10}, {10}, {10}}, 1000, 30, 30},
        {"one frame of three hits", {{10, 10, 10}}, 1000, 10, 10},
        {"a hit past the life floor", {{50}}, 30, 50, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* boss = spawn<TaskBossBase>(Vector3(0.0f, 0.0f, 0.0f));
        boss->maxHitsPerFrame = 1;
        boss->lifeMin = boss->life - c.lifeAboveFloor;
        const s32 before = boss->life;
        for (const auto& hits : c.framesOfHits) {
            for (s32 damage : hits) boss->pushDamage(hitOf(damage));
            boss->processDamageQueue();
            // Hits left in the queue are dropped here, so case 2's two extra hits never reach a
            // later frame.
            boss->damageQueue.clear();
        }
        EXPECT_EQ(boss->getDamageStack(), c.expectedStack);
        EXPECT_EQ(before - boss->life, c.expectedLoss);
        boss->clearDamageStack();
        EXPECT_EQ(boss->getDamageStack(), 0);
        // Each case's boss is killed, and the next case spawns a new one.
        boss->kill();
    }
}

TEST_F(MultiCollision, TheLifeGaugeIsMadeOnceFollowsTheLifeAndDiesWithTheBoss)
{
    auto* boss = spawn<TaskBossMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    boss->charaGroup = TaskCharacter::GroupZako;
    // The multi-collision boss reports the boss group whatever its group field holds.
    EXPECT_EQ(boss->getCharaGroup(), TaskCharacter::GroupBoss);
    boss->initLifeBar();
    // A second initLifeBar call makes no second gauge.
    boss->initLifeBar();
    EXPECT_EQ(liveGauges(), 1u);
    TaskValueIndicator* gauge = boss->getLifeIndicator();
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->batchType, TaskValueIndicator::kBossGaugeEntry);

    boss->life = 0;
    // A boss at life 0 is still alive two frames later, and so is its gauge.
    frames(2);
    EXPECT_TRUE(gauge->isAlive());
    EXPECT_EQ(gauge->value, 0.0f) << "a boss at life 0 shows an empty gauge";

    // A gauge killed by something else is forgotten, and a new one can be made.
    gauge->kill();
    frame();
    // After the frame, the boss no longer holds the gauge that something else killed.
    EXPECT_EQ(boss->getLifeIndicator(), nullptr);
    boss->initLifeBar();
    gauge = boss->getLifeIndicator();
    ASSERT_NE(gauge, nullptr);

    ASSERT_TRUE(boss->makeSubCollisionBox(0, Vector3(10, 10, 10), kNeck, Vector3(), Vector3(), false));
    // The kill takes the gauge, the volumes and the boss's link to the gauge at once.
    boss->kill();
    EXPECT_FALSE(gauge->isAlive()) << "the gauge outlived its boss's kill";
    EXPECT_EQ(volumesOf(*boss), 0u);
    EXPECT_EQ(boss->getLifeIndicator(), nullptr);
}

TEST_F(MultiCollision, ALiveBossBecomesACameraTargetAndLeavesItWhenItDies)
{
    auto* camera = new TaskCameraGame();
    // The camera is on list 0 and set as the game's camera, so the frames themselves update its
    // targets.
    tasks_.push(camera, 0);
    game_.setGameCamera(camera);
    auto* boss = spawn<TaskBossBase>(Vector3(0.0f, 0.0f, 0.0f));
    auto* small = spawn<TaskEnemyMultiCollision>(Vector3(500.0f, 0.0f, 0.0f));
    frames(2);
    // Only the boss becomes a target; the small multi-collision enemy does not.
    ASSERT_EQ(camera->getTargetCount(), 1u) << "only the boss is a target";
    EXPECT_EQ(camera->getTarget(0), boss);
    boss->kill();
    frames(3);
    // The dead boss is only gone from the targets after pruneTargets.
    camera->pruneTargets();
    EXPECT_EQ(camera->getTargetCount(), 0u);
    EXPECT_TRUE(small->isAlive());
}

// ---------------------------------------------------------------- script classes

TEST_F(MultiCollision, ScriptClassesRefuseHostileCallsWithoutHarm)
{
    auto* boss = spawn<TaskBossMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    ResScript* script = loadScript(
        "hostile",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  local fails = function(call) { try { call(); } catch (e) { return e; } return null; };\n"
        "  r.append(self.makeSubCollisionCapsule(0, 20.0, 40.0, 1, Vec3(), Vec3(), true));\n"
        "  r.append(!self.makeSubCollisionCapsule(0, 20.0, 40.0, 1, Vec3(), Vec3(), true));\n"
        "  r.append(!self.makeSubCollisionBox(-1, Vec3(1.0, 1.0, 1.0), 1, Vec3(), Vec3(), false));\n"
        "  r.append(!self.makeSubCollisionBox(-2147483648, Vec3(1.0, 1.0, 1.0), -1, Vec3(), Vec3(), false));\n"
        "  r.append(fails(@() self.makeSubCollisionCapsule(1, 10, 40.0, 1, Vec3(), Vec3(), true)) != null);\n"
        "  r.append(fails(@() self.makeSubCollisionBox(1, 3.0, 1, Vec3(), Vec3(), false)) != null);\n"
        "  r.append(fails(@() self.makeSubCollisionBox(1, Vec3(), 1, Vec3(), Vec3())) != null);\n"
        "  r.append(fails(@() self.releaseSubCollision(\"0\")) != null);\n"
        "  r.append(!self.makeSubCollisionCapsule(2, -5.0, 1.0e30, 1, Vec3(), Vec3(), true));\n"
        "  r.append(self.isExistSubCollision(0) && !self.isExistSubCollision(1) && !self.isExistSubCollision(-1));\n"
        "  self.setActiveAllSubCollision(false, true);\n"
        "  r.append(!self.releaseSubCollision(-5) && self.releaseSubCollision(0) && !self.isExistSubCollision(0));\n"
        "  self.initLifeBar(); self.initLifeBar();\n"
        "  self.setCharaGroup(8); r.append(self.getCharaGroup() == 16 && self.getDamageStack() == 0);\n"
        "  self.killLifebar(); self.setEnableLifeBar(false);\n"
        "  r.append(TaskBossMultiCollision().makeSubCollisionBox(5, Vec3(5.0, 5.0, 5.0), 1, Vec3(), Vec3(), false));\n"
        "  local made = TaskBossMultiCollision();\n"
        "  r.append(made.makeSubCollisionBox(4, Vec3(5.0, 5.0, 5.0), -1, Vec3(), Vec3(), false));\n"
        "  made.initLifeBar();\n"
        "  made = null;\n"
        "  local plain = TaskEnemyMultiCollision();\n"
        "  r.append(fails(@() TaskBossBase.initLifeBar.call(plain)) != null);\n"
        "  r.append(fails(@() TaskEnemyMultiCollision.makeSubCollisionBox.call(TaskBossBase(), 0, Vec3(1.0, 1.0, 1.0), -1, Vec3(), Vec3(), false)) != null);\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "  ::count <- r.len();\n"
        "}\n");
    // setResource reports whether the script was attached, and the test stops if it was not.
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // The expected mask comes from ::count, so it always covers every check the script appended.
    EXPECT_EQ(globalInt("passed"), (1 << globalInt("count")) - 1);
    EXPECT_EQ(liveGauges(), 1u) << "one gauge for the running boss; the made one's went with it";
    // The only volume made is released by the script, and all the others were refused.
    EXPECT_EQ(volumesOf(*boss), 0u);
    boss->kill();
    // Killing the boss removes its gauge at once.
    EXPECT_EQ(liveGauges(), 0u);
}

// Sizes and offsets that are not finite make no volume, and each maker warns
// once; a finite volume is still made after them.
TEST_F(MultiCollision, VolumesWithNumbersThatAreNotFiniteAreRefused)
{
    // The boss starts with no volumes.
    auto* boss = spawn<TaskBossMultiCollision>(Vector3(0.0f, 0.0f, 0.0f));
    ResScript* script = loadScript(
        "wild",
        "function setupProc(self) {\n"
        "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
        "  ::made <- [];\n"
        "  for (local i = 0; i < 2; i++) {\n"
        "    ::made.append(self.makeSubCollisionCapsule(i, 20.0, 40.0, 1, Vec3(0.0, nan, 0.0), Vec3(), true));\n"
        "    ::made.append(self.makeSubCollisionCapsule(i, nan, 40.0, 1, Vec3(), Vec3(), true));\n"
        "    ::made.append(self.makeSubCollisionBox(i, Vec3(1.0, 1.0, 1.0), 1, Vec3(), Vec3(inf, 0.0, 0.0), false));\n"
        "  }\n"
        "  ::made.append(self.makeSubCollisionBox(5, Vec3(1.0, 1.0, 1.0), 1, Vec3(), Vec3(), false));\n"
        "}\n");
    ASSERT_TRUE(boss->setResource(script));
    frames(2);
    // Each made flag becomes "1" or "0", in the order of the calls. The global list is then
    // cleared.
    EXPECT_EQ(runScriptSource("::text <- \"\"; foreach (m in ::made) ::text += m ? \"1\" : \"0\"; ::made = null;"), "");
    // The six calls with NaN or infinity are all refused, and the finite box made after them
    // succeeds.
    EXPECT_EQ(globalString("text"), "0000001");
    EXPECT_EQ(volumesOf(*boss), 1u);
    EXPECT_EQ(qetest::notFiniteWarnings(capture_),
              (std::vector<std::string>{"makeSubCollisionCapsule", "makeSubCollisionBox"}));
    boss->kill();
}

}  // namespace
