// Attacks in the collision world with live characters: the hit path (made,
// aged, moved, collided, cancelled, copied into the victim's queue, ended),
// issued attacks, following attacks, bullets, and the attack script classes.
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskAttackArea.h"
#include "TaskAttackIssue.h"
#include "TaskAttackIssueScript.h"
#include "TaskBullet.h"
#include "TaskBulletVobbi.h"
#include "TaskBackground.h"
#include "TaskEffectTexAnim.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "logLines.h"
#include "objectTaskFixture.h"
#include "playerTestSupport.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"
#include "sysCollision.h"
#include "testFloorModel.h"
#include "zidore.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <limits>

namespace {

using qe::s32;
using qe::math::Vector3;

using Target = GroupTarget;

// Counts what an attack is told.
class ProbeAttack : public TaskAttackBase {
public:
    // The flag tells a character hit from a cancel by another attack, so the tests can count each
    // kind apart.
    void onHit(qe::task::Locater*, qe::b32 isCharacter, const Vector3*) override
    {
        ++(isCharacter ? characterHits : cancelHits);
    }
    int characterHits = 0;
    int cancelHits = 0;
};

// Runs attacks against live characters. SetUp starts the scripts and the collision world through
// the base, then the task system. It then registers the mission functions on the VM the base has
// just started.
class Attacks : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        // The mission functions act on the shared recorddouble state; resetting it keeps one
        // test's values out of the next.
        recorddouble::reset();
        setGamePause(false);
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();  // the fixture's root has no resident scripts
    }
    void TearDown() override
    {
        // The tasks go first, while the VM and the collision world they use still exist.
        tasks_.clearAll();
        ObjectTaskFixture::TearDown();
    }

    // A character standing at the position (its capsule from 30 to 110 above it).
    Target* spawn(s32 group, const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        return pushGroupTarget(tasks_, group, at);
    }

    // One frame in the game's phase order.
    void frame() { runFrame(tasks_); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

    // The attack class is a parameter so tests can also count stage hits. needOwner is set only
    // when an owner is given. The damage of 10 takes a target's 150 life to 140 per hit.
    template <class T = ProbeAttack>
    T* sphereAttack(s32 group, const Vector3& at, float radius = 50.0f, TaskCharacter* owner = nullptr)
    {
        auto* attack = new T();
        attack->setCollisionSphere(radius);
        attack->hitRecord.groupTarget = group;
        attack->hitRecord.damage = 10;
        attack->hitRecord.needOwner = owner != nullptr;
        attack->hitRecord.owner.reset(owner);
        attack->setPos(at);
        pushAttack(attack);
        return attack;
    }

    // Only the size is set: all three extents equal the radius, and every other field keeps its
    // default.
    static AttackCollision sphere(float radius)
    {
        AttackCollision c;
        c.size = Vector3(radius, radius, radius);
        return c;
    }

    std::size_t listCount(int list) const { return tasks_.countTasks(list); }

    // This fixture's own capture of failed checks and warnings, cleared in SetUp after the script
    // system has started.
    qe::diag::Capture capture_;
    qe::system::Task tasks_;
    SysCharacter characters_;
    SysRecord records_;
    SysUI ui_;
};

// ---------------------------------------------------------------- the hit path

TEST_F(Attacks, DefaultPlainAttackHitsThePlayerOnceForOneDamageAndEndsWithinASecond)
{
    Target* enemy = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 500.0f));
    Target* player = spawn(TaskCharacter::GroupPlayer);
    // One frame runs the new characters before any attack is made.
    frame();
    const AttackPlain plain;
    TaskAttackFound* attack = createPlainAttack(plain, sphere(100.0f), enemy);
    ASSERT_NE(nullptr, attack);
    // Y 70 is inside the player's capsule, 30 to 110 above its feet at the origin. The enemy at z
    // 500 lies outside the 100 radius.
    attack->setPos(Vector3(0.0f, 70.0f, 0.0f));
    // A weak reference reads null once the attack is freed, so the test can see it go.
    const qe::WeakRef<TaskAttackFound> held(attack);
    frames(60);
    // The default record takes 1 off the player's 150 and does not hit again in the 60 frames.
    EXPECT_EQ(player->life, 149);
    EXPECT_EQ(enemy->life, 150);
    EXPECT_EQ(held.get(), nullptr) << "a 1.0 s attack outlived its second";
    // By frame 60 the attack has also been removed from its list.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
}

TEST_F(Attacks, DefaultForwardAttackStartsAboveTheFeetAndFliesFiveUnitsAFrame)
{
    Target* enemy = spawn(TaskCharacter::GroupZako, Vector3(100.0f, 0.0f, 0.0f));
    qe::math::QUATERNION turn;
    turn.rotationY(90.0f);  // facing +X
    enemy->setQuat(turn);
    enemy->traceAttitude = 0;
    frame();
    TaskAttackDirection* shot = launchForwardAttack(AttackForward(), enemy, sphere(10.0f));
    ASSERT_NE(nullptr, shot);
    // The shot starts at the enemy's x of 100, 50 above its feet at 0.
    EXPECT_NEAR(shot->getPos()->y, 50.0f, 1e-4f);
    EXPECT_NEAR(shot->getPos()->x, 100.0f, 1e-4f);
    frames(3);
    // Three frames of 5 along +X give 100 + 15, with z unchanged.
    EXPECT_NEAR(shot->getPos()->x, 115.0f, 1e-3f);
    EXPECT_NEAR(shot->getPos()->z, 0.0f, 1e-3f);
}

TEST_F(Attacks, HitRulesDecideWhoIsHit)
{
    // Each case spawns a target of its group and a far bystander. It then fires one 10-damage
    // sphere at the player's group for three frames and expects 150 - 10 × hits.
    struct Case {
        const char* what;
        s32 targetGroup;
        bool ownerIsTarget;
        bool damageSelf;
        bool invincible;
        bool lifeTime0;
        float activeWait;
        int expectedHits;
    };
    const Case cases[] = {
        {"group shares a bit", TaskCharacter::GroupPlayer, false, false, false, false, 0.0f, 1},
        {"group shares no bit", TaskCharacter::GroupZako, false, false, false, false, 0.0f, 0},
        {"the owner is spared", TaskCharacter::GroupPlayer, true, false, false, false, 0.0f, 0},
        {"the owner with damageSelf", TaskCharacter::GroupPlayer, true, true, false, false, 0.0f, 1},
        {"an invincible target", TaskCharacter::GroupPlayer, false, false, true, false, 0.0f, 0},
        {"lifeTime 0 ends before hitting", TaskCharacter::GroupPlayer, false, false, false, true, 0.0f, 0},
        {"activeWait longer than the life", TaskCharacter::GroupPlayer, false, false, false, false, 100.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Target* target = spawn(c.targetGroup);
        target->invincible = c.invincible;
        // The bystander, of group 0 and 5000 away, owns the attack whenever the target does not.
        // This way needOwner always finds a live owner that stays out of reach.
        Target* bystander = spawn(0, Vector3(5000.0f, 0.0f, 0.0f));
        frame();
        ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f,
                                           c.ownerIsTarget ? target : bystander);
        attack->hitRecord.damageSelf = c.damageSelf;
        attack->hitRecord.activeWait = c.activeWait;
        if (c.lifeTime0) attack->hitRecord.lifeTime = 0.0f;
        // The attack is kept alive after a hit but limited to one hit, so three frames give at
        // most 10 damage.
        attack->hitRecord.eraseByChara = false;
        attack->hitRecord.hitLimit = true;
        frames(3);
        EXPECT_EQ(target->life, 150 - 10 * c.expectedHits);
        // Everything is killed and given two frames to be removed before the next case spawns.
        tasks_.killAll();
        frames(2);
    }
}

TEST_F(Attacks, AnErasingAttackHitsEveryoneItTouchesInItsFrameAndEnds)
{
    // All three stand within the 100 radius, each 30 from the sphere's centre in X or Z.
    Target* a = spawn(TaskCharacter::GroupPlayer, Vector3(-30.0f, 0.0f, 0.0f));
    Target* b = spawn(TaskCharacter::GroupPlayer, Vector3(30.0f, 0.0f, 0.0f));
    Target* c = spawn(TaskCharacter::GroupPlayer, Vector3(0.0f, 0.0f, 30.0f));
    frame();
    ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 100.0f);
    const qe::WeakRef<ProbeAttack> held(attack);
    frame();
    // Each lost 10 in the one frame. The default eraseByChara then ends the attack, which stays
    // readable until it is removed.
    EXPECT_EQ(a->life, 140);
    EXPECT_EQ(b->life, 140);
    EXPECT_EQ(c->life, 140);
    ASSERT_NE(nullptr, held.get());
    // hitCount counts the three characters met in that frame.
    EXPECT_EQ(held.get()->hitCount, 3);
    EXPECT_FALSE(held.get()->isAlive());
    frames(2);  // terminated, then removed
    EXPECT_EQ(nullptr, held.get());
}

TEST_F(Attacks, CancelPairsEndByTheirTargets)
{
    struct Case {
        const char* what;
        s32 groupA, cancelA;
        bool allowA;
        s32 groupB, cancelB;
        bool allowB;
        bool aEnds, bEnds;
    };
    // An attack ends when the other's cancelTarget shares a bit with its group and it allows
    // cancelling. In the one-way case, 2 & 2 ends B but 0 & 8 spares A. With allowB false neither
    // ends. With groups that do not match, 16 & 2 and 32 & 8 are both 0.
    const Case cases[] = {
        {"each cancels the other", 8, 2, true, 2, 8, true, true, true},
        {"one-way cancel", 8, 2, true, 2, 0, true, false, true},
        {"the cancelled one forbids it", 8, 2, true, 2, 0, false, false, false},
        {"groups do not match", 8, 16, true, 2, 32, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // They sit 500 up, away from everything else. Their centres are 40 apart, within the two
        // 50 radii.
        ProbeAttack* a = sphereAttack(c.groupA, Vector3(0.0f, 500.0f, 0.0f));
        ProbeAttack* b = sphereAttack(c.groupB, Vector3(40.0f, 500.0f, 0.0f));
        a->hitRecord.cancelTarget = c.cancelA;
        a->hitRecord.allowCancel = c.allowA;
        b->hitRecord.cancelTarget = c.cancelB;
        b->hitRecord.allowCancel = c.allowB;
        frame();
        EXPECT_EQ(!a->isAlive(), c.aEnds);
        EXPECT_EQ(!b->isAlive(), c.bEnds);
        // Each cancelled attack made its canceller hear of it once.
        EXPECT_EQ(a->cancelHits, c.bEnds ? 1 : 0);
        EXPECT_EQ(b->cancelHits, c.aEnds ? 1 : 0);
        tasks_.killAll();
        frames(2);
    }
}

// Counts the stage contacts an attack is told of.
class StageProbeAttack : public ProbeAttack {
public:
    void onHitBackground(const Vector3*, qe::task::TaskBase*) override { ++stageHits; }
    int stageHits = 0;
};

TEST_F(Attacks, OverlappingAttacksMeetOnlyWhatTheyActOnAndStillHitEveryTarget)
{
    // The dispatcher's manifold count shows which pairs of collisions the world brought together.
    const btDispatcher& dispatcher = *qe::system::Collision::currentWorld()->getBulletWorld()->getDispatcher();
    Target* target = spawn(TaskCharacter::GroupPlayer);
    frame();
    // 49 spheres 10 apart over the target: each overlaps every other.
    std::vector<ProbeAttack*> crowd;
    // i % 7 - 3 and i / 7 - 3 run from -3 to 3. This puts the centres on a 7 by 7 grid from -30 to
    // 30 in X and Z, all at the target's height of 70.
    for (int i = 0; i < 49; ++i) {
        ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer,
                                           Vector3(float(i % 7 - 3) * 10.0f, 70.0f, float(i / 7 - 3) * 10.0f), 30.0f);
        // With no damage the target outlives 49 hits; hitSerial and no erasing keep every attack
        // alive.
        attack->hitRecord.damage = 0;
        attack->hitRecord.hitSerial = true;
        attack->hitRecord.eraseByChara = false;
        crowd.push_back(attack);
    }
    frame();
    for (ProbeAttack* attack : crowd) {
        EXPECT_EQ(attack->characterHits, 1);
        for (qe::u32 i = 0; i < attack->collision->getContactCount(); ++i) {
            // findAttackOfCollision finds an attack by its collision; null here means the contact
            // is the target and not another attack.
            ASSERT_EQ(findAttackOfCollision(attack->collision->getContact(i)->other), nullptr)
                << "two attacks that cannot cancel each other met";
        }
    }
    // One manifold per attack, with the target: none between the attacks.
    EXPECT_EQ(dispatcher.getNumManifolds(), 49);

    // An attack that cancels them still meets them all.
    ProbeAttack* canceller = sphereAttack(TaskCharacter::GroupZako, Vector3(0.0f, 70.0f, 0.0f), 30.0f);
    // The canceller of the Zako group aims at the player group the crowd carries, so one frame
    // cancels all 49.
    canceller->hitRecord.cancelTarget = TaskCharacter::GroupPlayer;
    frame();
    // The canceller hears of each of the 49 cancellations once.
    EXPECT_EQ(canceller->cancelHits, 49);
    for (ProbeAttack* attack : crowd) EXPECT_FALSE(attack->isAlive());
    tasks_.killAll();
    frames(2);

    // The stage's geometry meets only the attacks that react to it; a
    // character's own mesh is hit by every attack as before.
    qe::resource::ModelCollision* floorModel = qetest::makeFloorModel(500.0f);
    auto* stage = new TaskBackground();
    stage->setCollisionModel(floorModel, true);
    // The stage's collision is filtered as stage geometry against everything.
    stage->getCollision()->setFilter(qe::collision::FilterStage, qe::collision::FilterAll);
    tasks_.push(stage, 1);
    Target* meshBody = spawn(TaskCharacter::GroupPlayer, Vector3(2000.0f, 0.0f, 0.0f));
    // The same floor mesh serves as the collision of a character far off at x 2000.
    meshBody->setCollisionModel(floorModel, false);
    // The test's reference is dropped once both holders have the model.
    floorModel->release();
    frame();
    // Group 0 hits no character. Of the two attacks near the floor at y 10, only hitBackground
    // differs.
    auto* reacting = sphereAttack<StageProbeAttack>(0, Vector3(0.0f, 10.0f, 0.0f), 30.0f);
    reacting->hitRecord.hitBackground = true;
    auto* passing = sphereAttack<StageProbeAttack>(0, Vector3(100.0f, 10.0f, 0.0f), 30.0f);
    passing->hitRecord.hitBackground = false;
    // This one sits at the mesh character's place and aims at its group, without hitBackground.
    ProbeAttack* striking = sphereAttack(TaskCharacter::GroupPlayer, Vector3(2000.0f, 70.0f, 0.0f), 30.0f);
    striking->hitRecord.hitBackground = false;
    frame();
    // Only the attack that reacts to the stage was told of the floor contact.
    EXPECT_GT(reacting->stageHits, 0);
    EXPECT_EQ(passing->collision->getContactCount(), 0u);
    EXPECT_EQ(striking->characterHits, 1);
}

TEST_F(Attacks, HitTableAnswersByIndexAndReportsOutOfRange)
{
    Target* a = spawn(TaskCharacter::GroupPlayer, Vector3(-30.0f, 0.0f, 0.0f));
    Target* b = spawn(TaskCharacter::GroupPlayer, Vector3(30.0f, 0.0f, 0.0f));
    frame();
    ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 100.0f);
    attack->hitRecord.eraseByChara = false;
    attack->hitRecord.hitSerial = true;  // without the limit: a hit every frame
    attack->hitRecord.hitLimit = true;
    // Before any hit, index 0 is past the end. It answers null and raises both the index check and
    // the irregular-case check.
    EXPECT_EQ(nullptr, attack->getHitCharacter(0));
    EXPECT_EQ(capture_.failedChecks(), (std::vector<std::string>{"index over", "irregular case"}));
    frames(3);
    // Over the three frames each character is hit once, as hitLimit allows.
    ASSERT_EQ(attack->getHitCharacterCount(), 2);
    const std::set<TaskCharacter*> hit{attack->getHitCharacter(0), attack->getHitCharacter(1)};
    EXPECT_EQ(hit, (std::set<TaskCharacter*>{a, b}));
    capture_.clear();
    // Index 2 raises both checks and -1 raises only the irregular case, three in all.
    EXPECT_EQ(nullptr, attack->getHitCharacter(2));
    EXPECT_EQ(nullptr, attack->getHitCharacter(-1));
    EXPECT_EQ(capture_.failedChecks().size(), 3u);  // over, irregular; irregular
    EXPECT_EQ(a->life, 140);  // hitLimit with hitCountMax 1: once
}

TEST_F(Attacks, ASecondCollisionCallKeepsTheFirstAndBadSizesMakeNone)
{
    Target* player = spawn(TaskCharacter::GroupPlayer);
    frame();
    auto* attack = new ProbeAttack();
    attack->setCollisionSphere(50.0f);
    attack->setCollisionCylinder(5.0f, 5.0f);
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{"コリジョンの多重生成はできません"});
    EXPECT_FLOAT_EQ(attack->collisionRadius, 50.0f);
    attack->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    attack->hitRecord.damage = 10;
    attack->hitRecord.needOwner = false;
    attack->setPos(Vector3(0.0f, 160.0f, 0.0f));  // reached by the sphere, not by the cylinder
    pushAttack(attack);
    frame();
    // The single hit of 10 shows that the first shape was kept: the sphere, reaching down to 110.
    EXPECT_EQ(player->life, 140);

    capture_.clear();
    const float bad[] = {-5.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float size : bad) {
        SCOPED_TRACE(size);
        auto* broken = new ProbeAttack();
        broken->setCollisionSphere(size);
        // Negative, zero, NaN and infinite radii leave the collision without a shape.
        EXPECT_EQ(nullptr, broken->collision->getShape());
        broken->hitRecord.needOwner = false;
        pushAttack(broken);
    }
    frames(2);
    // Refused before the collision world, which would report each one.
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{});
}

TEST_F(Attacks, OwnersAndVictimsFreedMidAttackAreNeverReadAgain)
{
    Target* owner = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 900.0f));
    Target* victim = spawn(TaskCharacter::GroupPlayer);
    frame();
    // Both attacks sit on the victim. They are owned by a Zako at z 900, out of reach.
    ProbeAttack* needs = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f, owner);
    ProbeAttack* free = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f, owner);
    free->hitRecord.needOwner = false;
    free->hitRecord.eraseByChara = false;
    free->hitRecord.hitLimit = true;
    // The second of waiting keeps this attack from hitting before its owner goes, as activeWait
    // delays hits in the rules table.
    needs->hitRecord.activeWait = 1.0f;
    frame();
    // The owner and the victim go in the middle of the attacks' lives.
    owner->kill();
    frame();
    // With the owner gone, the attack that needs it ends in the next frame. The free one loses its
    // owner but lives on.
    EXPECT_FALSE(needs->isAlive());
    EXPECT_TRUE(free->isAlive());
    EXPECT_EQ(nullptr, free->getOwner());
    // The free attack hit the victim in the frame before the owner was killed.
    ASSERT_EQ(free->getHitCharacterCount(), 1);
    victim->kill();
    frames(2);
    // The hit count stays, but the freed victim now reads as null.
    EXPECT_EQ(nullptr, free->getHitCharacter(0));
    // A mission change ends every attack, owned or not, and the characters.
    clearMissionObjects();
    frames(2);
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    EXPECT_EQ(tasks_.countAllTasks(), 0u);
}

// ---------------------------------------------------------------- issued attacks

TEST_F(Attacks, IssuedRecordsOfTheWrongKindAreRefused)
{
    Target* enemy = spawn(TaskCharacter::GroupZako);
    frame();
    AttackForward forward;
    AttackPlain asPlain;
    static_cast<AttackDescription&>(asPlain) = forward;  // a forward head in a plain record
    // The record's head does not match the plain kind, so it is refused with one check and no task
    // is made.
    EXPECT_EQ(nullptr, createPlainAttack(asPlain, sphere(10.0f), enemy));
    EXPECT_EQ(capture_.failedChecks().size(), 1u);
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
}

TEST_F(Attacks, OwnerlessIssuesNeedNeedOwnerCleared)
{
    Target* player = spawn(TaskCharacter::GroupPlayer);
    frame();
    // Without needOwner cleared, an ownerless issue fails with a message naming the field, and
    // nothing is issued.
    EXPECT_NE(std::string::npos,
              runScriptSource("IssuePlain(AttackPlain(), AttackCollision());").find("set needOwner = false"));
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    EXPECT_EQ("", runScriptSource("local p = AttackPlain(); p.needOwner = false; p.pos = Vec3(0, 70, 0);\n"
                                  "::shot <- IssuePlain(p, AttackCollision());\n"
                                  "::activeBefore <- ::shot.isActive();\n"));
    // After the frame, the player has lost the default damage of 1 and the script sees the shot as
    // inactive.
    frame();
    EXPECT_EQ(player->life, 149);
    EXPECT_EQ("", runScriptSource("if (!::activeBefore || ::shot.isActive()) throw \"isActive\";\n"
                                  "if (::shot.getHitCharacterCount() != 0) throw \"count\";"));
}

TEST_F(Attacks, ForwardAccelerationAndBombArcFollowTheirRecords)
{
    Target* enemy = spawn(TaskCharacter::GroupZako);
    frame();
    AttackForward forward;
    forward.accel = 1.0f;
    forward.speedLimit = 8.0f;
    // The enemy at the origin has no turn, so the shot flies along +Z.
    TaskAttackDirection* shot = launchForwardAttack(forward, enemy, sphere(10.0f));
    std::vector<float> steps;
    float last = shot->getPos()->z;
    for (int i = 0; i < 5; ++i) {
        frame();
        steps.push_back(shot->getPos()->z - last);
        last = shot->getPos()->z;
    }
    // The speed starts at 5 and gains 1 before each move. The steps are 6 and 7, then the limit of
    // 8 from then on.
    const std::vector<float> expected{6.0f, 7.0f, 8.0f, 8.0f, 8.0f};
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], expected[i], 1e-3f) << i;

    AttackBomb bomb;
    bomb.rotX = 90.0f;  // straight up at 10, gravity 1
    // Five seconds outlast the twelve frames read.
    bomb.lifeTime = 5.0f;
    TaskAttackBomb* thrown = launchBombAttack(bomb, enemy, sphere(10.0f));
    std::vector<float> heights;
    // Twelve frames pass the top: n = 9 and n = 10 both give 95, and n = 12 gives 92.
    for (int i = 0; i < 12; ++i) {
        frame();
        heights.push_back(thrown->getPos()->y);
    }
    // y(n) = 50 + sum over k = 1..n of (10 - k): rises for 9 frames, then falls.
    for (int n = 1; n <= 12; ++n) EXPECT_NEAR(heights[n - 1], 50.0f + 10.0f * n - n * (n + 1) / 2.0f, 1e-3f) << n;
}

TEST_F(Attacks, GrowthSubAttacksAndReportsOncePerAttack)
{
    // The enemy far off at z 900 owns these attacks; only the player at the origin stands in
    // reach.
    Target* enemy = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 900.0f));
    Target* player = spawn(TaskCharacter::GroupPlayer);
    frame();
    AttackPlain plain;
    AttackCollision growing = sphere(10.0f);
    growing.updateSize = true;
    growing.sizeAdd = Vector3(1.0f, 0.0f, 0.0f);
    growing.sizeMax = Vector3(13.0f, 1000.0f, 1000.0f);
    plain.eraseByChara = false;
    plain.hitSerial = true;
    TaskAttackFound* grower = createPlainAttack(plain, growing, enemy);
    // Placed 5000 up, the grower hits nothing while it grows.
    grower->setPos(Vector3(0.0f, 5000.0f, 0.0f));
    std::vector<float> radii;
    for (int i = 0; i < 5; ++i) {
        frame();
        radii.push_back(grower->collisionRadius);
    }
    // The first read is still 10. Growth of 1 a frame shows one frame later and stops at the
    // maximum of 13.
    EXPECT_EQ(radii, (std::vector<float>{10.0f, 11.0f, 12.0f, 13.0f, 13.0f}));

    // A hit issues the sub-attack at the hit point; the first attack ends.
    AttackPlain carrier;
    TaskAttackFound* first = createPlainAttack(carrier, sphere(50.0f), enemy);
    first->setPos(Vector3(0.0f, 70.0f, 0.0f));
    AttackPlain sub;
    sub.damage = 5;
    // The sub-attack does 5 damage with a sphere of 30.
    first->setSubAttack(sub, sphere(30.0f));
    const qe::WeakRef<TaskAttackFound> held(first);
    const std::size_t before = listCount(TaskAttackBase::kTaskList);
    frame();
    EXPECT_FALSE(held.get() && held.get()->isAlive());
    // The first attack is dead but not yet removed, so the list holds one more: the sub-attack.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), before + 1) << "the sub-attack joined the list";
    // Only the carrier's default damage of 1 reached the player.
    EXPECT_EQ(player->life, 149);

    // An unknown collision type and sprite format report once for the whole life.
    capture_.clear();
    AttackCollision odd = sphere(10.0f);
    odd.type = 7;
    plain.spriteHandle = 0x0f00;  // format 15
    // Half a second is 30 frames, longer than the 10 run here. updateSize makes every frame
    // revisit the odd collision type.
    plain.lifeTime = 0.5f;
    TaskAttackFound* broken = createPlainAttack(plain, odd, enemy);
    broken->collisionDesc.updateSize = true;
    for (int i = 0; i < 10; ++i) {
        frame();
        broken->render();
    }
    const std::vector<std::string> checks = capture_.failedChecks();
    EXPECT_EQ(std::count(checks.begin(), checks.end(), "未検証のコリジョンタイプ"), 1);
    EXPECT_EQ(std::count(checks.begin(), checks.end(), "未対応のスプライトフォーマット"), 1);
}

// ---------------------------------------------------------------- following attacks

TEST_F(Attacks, FollowingAttacksRideTheirOwnerOrItsJoint)
{
    // The owner stands at x 100 with no turn, so an offset of 50 in Z stays along +Z.
    Target* owner = spawn(TaskCharacter::GroupZako, Vector3(100.0f, 0.0f, 0.0f));
    frame();
    auto* slash = new TaskAttackFollowing();
    slash->setCollisionSphere(10.0f);
    slash->offset = Vector3(0.0f, 0.0f, 50.0f);
    slash->joint = 7;  // the owner has no skeleton: its own frame
    slash->hitRecord.owner.reset(owner);
    pushAttack(slash);
    // With no skeleton, the slash takes the owner's own frame plus 50 along Z.
    frame();
    EXPECT_NEAR(slash->getPos()->x, 100.0f, 1e-4f);
    EXPECT_NEAR(slash->getPos()->z, 50.0f, 1e-4f);
    owner->setPos(Vector3(200.0f, 0.0f, 0.0f));
    frame();
    EXPECT_NEAR(slash->getPos()->x, 200.0f, 1e-4f);
    owner->kill();
    frame();
    EXPECT_FALSE(slash->isAlive()) << "needOwner ends it with its owner";

    auto* rolling = new TaskRollingSlash();
    // The radius goes 100, 110, 120 over the first three frames.
    rolling->radiusAdd = 0.1f;
    rolling->hitRecord.needOwner = false;
    pushAttack(rolling);
    std::vector<float> radii;
    for (int i = 0; i < 3; ++i) {
        frame();
        radii.push_back(rolling->collisionRadius);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(radii[i], 100.0f + 10.0f * i, 1e-3f) << i;
    // A combo slash lasts 16 frames at 60 a second.
    EXPECT_NEAR(TaskComboSlash(0).hitRecord.lifeTime * 60.0f, 16.0f, 1e-4f);

    // An issued slash follows while its syncTime lasts; with 0 it stays
    // where nobody placed it: the origin.
    auto* slasher = new TaskAttackIssue<Target>(TaskCharacter::GroupZako);
    slasher->gravityEnabled = 0;
    // The slasher stands at x 300, away from the origin where a new attack starts.
    slasher->setPos(Vector3(300.0f, 0.0f, 0.0f));
    tasks_.push(slasher, 2);
    frame();
    AttackSlash still;
    still.syncTime = 0.0f;
    TaskAttackFound* stays = slasher->issueSlash(still, sphere(10.0f));
    // The default slash record keeps the attack with its issuer over these frames.
    TaskAttackFound* follows = slasher->issueSlash(AttackSlash(), sphere(10.0f));
    frames(2);
    EXPECT_NEAR(stays->getPos()->x, 0.0f, 1e-4f);
    // The following slash has moved to its issuer at x 300.
    EXPECT_NEAR(follows->getPos()->x, 300.0f, 1e-4f);
}

TEST_F(Attacks, TacklesThrowThePlayerAwayFromTheOwnersBodyAndOthersFromTheBlow)
{
    struct Case {
        const char* what;
        s32 group;
        float expectedPushZ;  // the owner stands at the origin, the blow at z 200
    };
    // The victim stands between the charging body and the blow's centre: the
    // player flies on, away from the body; anyone else by the base rule.
    const Case cases[] = {{"the player", TaskCharacter::GroupPlayer, 30.0f},
                          {"a small enemy", TaskCharacter::GroupZako, -30.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The owner at the origin is the charging body. The blow is centred 200 ahead along +Z,
        // and its 80 radius reaches the victim at z 150.
        Target* owner = spawn(TaskCharacter::GroupBoss);
        Target* victim = spawn(c.group, Vector3(0.0f, 0.0f, 150.0f));
        frame();
        auto* tackle = new TaskTackle();
        tackle->setCollisionSphere(80.0f);
        tackle->offset = Vector3(0.0f, 0.0f, 200.0f);
        tackle->hitBackPower = 30.0f;
        tackle->hitBackUp = 12.0f;
        tackle->hitRecord.groupTarget = c.group;
        tackle->hitRecord.damage = 5;
        tackle->hitRecord.owner.reset(owner);
        pushAttack(tackle);
        frame();
        // 150 - 5 means one hit.
        ASSERT_EQ(victim->life, 145);
        // The push keeps the hitBackUp of 12 and has nothing across. Its z is never longer than
        // the power of 30, and its sign shows which rule applied.
        EXPECT_NEAR(tackle->hitRecord.hitBack.x, 0.0f, 1e-3f);
        EXPECT_NEAR(tackle->hitRecord.hitBack.y, 12.0f, 1e-4f);
        EXPECT_GT(tackle->hitRecord.hitBack.z * c.expectedPushZ, 0.0f);
        EXPECT_LE(std::fabs(tackle->hitRecord.hitBack.z), 30.0f + 1e-3f);
        tasks_.killAll();
        frames(2);
    }
}

// ---------------------------------------------------------------- bullets

TEST_F(Attacks, BulletsFadeSparkAndKeepTheirSpeedLimits)
{
    auto* bullet = new TaskBulletBase();
    bullet->setCollisionSphere(10.0f);
    // A one-second bullet with no owner, high up, moving 2 a frame along Z.
    bullet->hitRecord.lifeTime = 1.0f;
    bullet->hitRecord.needOwner = false;
    bullet->setVelocity(Vector3(0.0f, 0.0f, 2.0f));
    bullet->setPos(Vector3(0.0f, 3000.0f, 0.0f));
    pushAttack(bullet);
    std::vector<float> fades;
    frame();
    // The first frame already moves it 2.
    EXPECT_NEAR(bullet->getPos()->z, 2.0f, 1e-4f);
    fades.push_back(bullet->fade);
    for (int i = 1; i < 60; ++i) {
        frame();
        if (bullet->isAlive()) fades.push_back(bullet->fade);
    }
    // The fade is read before each frame's ageing: 1 until 0.75 s, then linear.
    for (std::size_t i = 0; i < fades.size(); ++i) {
        // At i = 45 the remaining quarter second gives 1. At i = 54, 0.1 / 0.25 gives 0.4.
        const float remaining = 1.0f - static_cast<float>(i) / 60.0f;
        EXPECT_NEAR(fades[i], std::min(1.0f, remaining / 0.25f), 1e-4f) << i;
    }
    // Fades are read only while it lives, at least 59 of the 60 frames.
    EXPECT_GE(fades.size(), 59u);

    Target* player = spawn(TaskCharacter::GroupPlayer);
    frame();
    auto* shot = new TaskBulletBase();
    shot->setCollisionSphere(20.0f);
    shot->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    shot->hitRecord.damage = 3;
    shot->hitRecord.needOwner = false;
    shot->setPos(Vector3(0.0f, 70.0f, 0.0f));
    pushAttack(shot);
    // Counting list 4 before the hit isolates the one spark the hit adds.
    const std::size_t effectsBefore = listCount(4);
    frame();
    // 150 - 3 means one hit.
    EXPECT_EQ(player->life, 147);
    ASSERT_EQ(listCount(4), effectsBefore + 1) << "one spark";

    auto* generic = new TaskBulletGeneric();
    generic->setCollisionSphere(5.0f);
    generic->hitRecord.needOwner = false;
    generic->setPos(Vector3(0.0f, 3000.0f, 0.0f));
    generic->speed = 5.0f;
    generic->accel = -1.0f;
    generic->speedMin = 2.0f;
    generic->gravity = -0.5f;
    generic->hitRecord.activeWait = 0.0f;
    pushAttack(generic);
    frame();  // elapsed is still 0 in the first update: no move yet
    std::vector<float> xs, ys;
    for (int i = 0; i < 5; ++i) {
        frame();
        xs.push_back(generic->getPos()->x);
        ys.push_back(generic->getPos()->y);
    }
    // Speeds 5, 4, 3, 2, 2; fall speeds -0.5, -1, -1.5 ...
    const float expectedX[] = {5.0f, 9.0f, 12.0f, 14.0f, 16.0f};
    // The positions are running sums: x 5, 9, 12, 14, 16, and falls of 0.5, 1.5, 3, 5, 7.5 below
    // 3000.
    const float expectedY[] = {2999.5f, 2998.5f, 2997.0f, 2995.0f, 2992.5f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(xs[i], expectedX[i], 1e-3f) << i;
        EXPECT_NEAR(ys[i], expectedY[i], 1e-3f) << i;
    }
}

// ---------------------------------------------------------------- script classes

TEST_F(Attacks, ScriptMadeAttacksHoldStateOnly)
{
    EXPECT_EQ("", runScriptSource("local b = TaskBulletBase();\n"
                                  "if (b.getHitCharacterCount() != 0 || !b.isActive()) throw \"fresh\";\n"
                                  "b.setCollisionSphere(10.0);\n"
                                  "b.setVelocity(Vec3(1, 2, 3)); b.setEffectColor(ColorFloat(1, 0, 0, 1));\n"
                                  "local f = TaskAttackFound(); f.setSubAttack(AttackPlain(), AttackCollision());\n"
                                  "local s = TaskAttackFollowing(); s.setCollisionCylinder(5.0, 5.0);\n"));
    // Script-made attacks are never pushed, so the attack list stays empty.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    // Setting a velocity on a found attack raises a script error.
    EXPECT_NE("", runScriptSource("TaskAttackFound().setVelocity(Vec3(0, 0, 0));"));
}

// ---------------------------------------------------------------- the ice boss's bullets

TEST_F(Attacks, VobbiStreakRunsAlongTheFlightFromWhereTheFrameStarted)
{
    auto* shot = new TaskBulletVobbi();
    shot->setCollisionSphere(3.0f);
    shot->hitRecord.needOwner = false;
    shot->setVelocity(Vector3(3.0f, 0.0f, 4.0f));  // d = (0.6, 0, 0.8)
    shot->setPos(Vector3(10.0f, 3000.0f, 0.0f));
    pushAttack(shot);
    frame();
    // The streak ends lie 30 along d on either side of x 10, the position before the move. That
    // gives x of 10 - 18 and 10 + 18, and z of -24 and 24. The move itself takes x to 13.
    EXPECT_NEAR(shot->streak.start.x, 10.0f - 18.0f, 1e-4f);
    EXPECT_NEAR(shot->streak.start.z, -24.0f, 1e-4f);
    EXPECT_NEAR(shot->streak.end.x, 28.0f, 1e-4f);
    EXPECT_NEAR(shot->streak.end.z, 24.0f, 1e-4f);
    EXPECT_NEAR(shot->streak.width, 50.0f, 0.0f);
    EXPECT_NEAR(shot->getPos()->x, 13.0f, 1e-4f);
    EXPECT_FLOAT_EQ(shot->hitRecord.lifeTime, 1.5f);
    EXPECT_FLOAT_EQ(shot->effectColor.a, 2.0f);
}

TEST_F(Attacks, RollingBulletTurnsEachFrameOfItsFirstSecondThenRollsStraight)
{
    auto* ball = new TaskRollingBullet();
    // With no owner needed, it runs alone for its three seconds.
    ball->hitRecord.needOwner = false;
    ball->hitRecord.lifeTime = 3.0f;
    ball->setPos(Vector3(0.0f, 3000.0f, 0.0f));
    pushAttack(ball);
    // A rolling bullet's radius is already 70 before any frame.
    EXPECT_FLOAT_EQ(ball->collisionRadius, 70.0f);
    // Rolls 25 a frame along (sin a, 0, cos a), a turning by -1.5 degrees first.
    const float expectedX[] = {-0.654424f, -1.962823f, -3.924300f};
    // In frame one, a = -1.5 degrees, so 25 sin a ≈ -0.654 and 25 cos a ≈ 24.991. Each later frame
    // adds the next step with a turned 1.5 degrees more.
    const float expectedZ[] = {24.991433f, 49.957171f, 74.880105f};
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_NEAR(ball->getPos()->x, expectedX[i], 1e-3f) << i;
        EXPECT_NEAR(ball->getPos()->z, expectedZ[i], 1e-3f) << i;
    }
    // Seventy frames in all; about sixty turns of 1.5 degrees make the 90.
    frames(67);
    // A quarter turn in its first second: it rolls along -X from then on.
    EXPECT_NEAR(ball->angle, -1.5707964f, 0.027f);
    const float turned = ball->angle;
    const Vector3 before = *ball->getPos();
    frame();
    // After the first second the angle stays put.
    EXPECT_FLOAT_EQ(ball->angle, turned);
    EXPECT_NEAR(ball->getPos()->x - before.x, 25.0f * std::sin(turned), 1e-3f);
    EXPECT_NEAR(ball->sprite.position.x, before.x, 1e-4f) << "the sprite takes the position before the move";
}

TEST_F(Attacks, IcicleSlidesOutEasingThenTurnsAndFlies)
{
    auto* icicle = new TaskIcicleFall();
    icicle->hitRecord.needOwner = false;
    icicle->hitRecord.lifeTime = 4.0f;
    icicle->setDirection(Vector3(2.0f, 0.0f, 0.0f));
    icicle->setPos(Vector3(0.0f, 3000.0f, 0.0f));
    pushAttack(icicle);
    // Steps of (300 - travelled) x 0.2: 60, 48, 38.4.
    const float expectedX[] = {60.0f, 108.0f, 146.4f};
    // From x 0 along +X: 60, then 60 + 48, then 108 + 38.4.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_NEAR(icicle->getPos()->x, expectedX[i], 1e-3f) << i;
    }
    // Forty more frames, 43 in all, bring the launch.
    frames(40);
    ASSERT_TRUE(icicle->launched);
    // Facing +X turned by 100 degrees: yaw 190 degrees.
    EXPECT_NEAR(icicle->direction.x, -0.17364818f, 1e-5f);
    EXPECT_NEAR(icicle->direction.z, -0.98480775f, 1e-5f);
    // Once launched, it flies 10 a frame along its direction.
    const Vector3 before = *icicle->getPos();
    frame();
    EXPECT_NEAR(icicle->getPos()->x - before.x, -1.7364818f, 1e-3f);
    EXPECT_NEAR(icicle->getPos()->z - before.z, -9.8480775f, 1e-3f);
    // The streak spans 65 along the direction, as its Z extent shows.
    EXPECT_NEAR(icicle->streak.end.z - icicle->streak.start.z, -65.0f * 0.98480775f, 1e-3f);

    capture_.clear();
    // A zero direction cannot be normalised, so it is refused with a check.
    icicle->setDirection(Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{"方向が定まらない"});
    EXPECT_NEAR(icicle->direction.x, -0.17364818f, 1e-5f) << "the old direction stays";
}

TEST_F(Attacks, IceBlockGrowsOverTheBossIsThrownAndASlashSendsItBackAtTheBoss)
{
    // The player, 1500 along +Z, is made the characters' player for the ice to aim at.
    Target* boss = spawn(TaskCharacter::GroupBoss);
    Target* player = spawn(TaskCharacter::GroupPlayer, Vector3(0.0f, 0.0f, 1500.0f));
    characters_.setPlayer(player);
    frame();
    auto* ice = new TaskVobbiIceThrow();
    ice->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    ice->hitRecord.damage = 7;
    ice->hitRecord.lifeTime = 3.0f;
    ice->hitRecord.owner.reset(boss);
    ice->setPos(Vector3(0.0f, 300.0f, 0.0f));
    pushAttack(ice);
    frame();
    // Held above its owner while it grows.
    boss->setPos(Vector3(40.0f, 0.0f, 0.0f));
    frame();
    EXPECT_NEAR(ice->getPos()->x, 40.0f, 1e-4f);
    // After two frames the growth stands at 2 × 1.4 / 60.
    EXPECT_NEAR(ice->grow, 2.0f * 1.4f / 60.0f, 1e-5f);
    int waited = 2;
    // waited counts the frames run, starting from the two already done, up to 120.
    while (!ice->thrown && waited < 120) {
        frame();
        ++waited;
    }
    ASSERT_TRUE(ice->thrown);
    EXPECT_NEAR(waited, 85, 1) << "thrown when its 1.4 s wait is over";
    // It is thrown at 50 a frame, nearly all of it along +Z toward the player.
    EXPECT_NEAR(ice->velocity.length(), 50.0f, 0.5f);
    EXPECT_GT(ice->velocity.z, 49.0f);

    // The player's slash cancels it: back at the boss, as the player's attack.
    auto* slash = sphereAttack<ProbeAttack>(0, *ice->getPos(), 80.0f, player);
    // Cancelling tests the slash's cancelTarget against the ice's groupTarget, the player's group.
    // The slash's own group of 0 hits nobody.
    slash->hitRecord.cancelTarget = TaskCharacter::GroupPlayer;
    frame();
    ASSERT_TRUE(ice->reflected);
    EXPECT_EQ(ice->getOwner(), player);
    EXPECT_EQ(ice->hitRecord.attackType, 24);
    EXPECT_NEAR(ice->hitRecord.lifeTime - ice->hitRecord.elapsed, 1.0f, 0.02f);
    // The velocity points from the ice toward the boss's middle, 70 up, at the same speed of 50.
    const Vector3 atBoss = (*boss->getPos() + Vector3(0.0f, 70.0f, 0.0f) - *ice->getPos()).makeNormalize() * 50.0f;
    EXPECT_NEAR((ice->velocity - atBoss).length(), 0.0f, 1e-3f) << "it flies back at the boss";
    frames(12);
    // 150 - 7: the block's damage, now borne by the boss.
    EXPECT_EQ(boss->life, 143) << "the block it threw hits the boss";
    EXPECT_EQ(player->life, 150);
}

TEST_F(Attacks, FrogMakersFillTheirAttacksAsTheFrogAsks)
{
    Target* frog = spawn(TaskCharacter::GroupZako, Vector3(100.0f, 0.0f, 0.0f));
    qe::math::QUATERNION east;
    east.rotationY(90.0f);  // facing +X
    frog->setQuat(east);
    frog->traceAttitude = 0;
    frame();

    // The water starts 40 ahead of the frog along +X and 50 up. Its direction is (cos 30°, sin
    // 30°) in X and Y.
    TaskWaterGun* water = AmagaeruAttacks::makeWater(*frog, 20.0f, 8.0f, 2.0f, 30.0f, -0.5f, 7.9f, 40.0f);
    TaskWaterGun* water2 = AmagaeruAttacks::makeWater2(*frog, 20.0f, 8.0f, 2.0f, 0.0f, 0.0f, 3.0f, 0.0f);
    ASSERT_NE(nullptr, water);
    ASSERT_NE(nullptr, water2);
    EXPECT_EQ(water->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
    EXPECT_EQ(water->getOwner(), frog);
    EXPECT_EQ(water->hitRecord.damage, 7);
    EXPECT_TRUE(water->drawCollision);
    EXPECT_NEAR(water->getPos()->x, 140.0f, 1e-3f);
    EXPECT_NEAR(water->getPos()->y, 50.0f, 1e-3f);
    EXPECT_NEAR(water->direction.x, 0.8660254f, 1e-5f);  // 30 degrees up from +X
    EXPECT_NEAR(water->direction.y, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(water->speedMax, 200.0f);
    EXPECT_FLOAT_EQ(water->gravity, -0.5f);
    EXPECT_EQ(water->impactPlayNumber, 71);
    EXPECT_EQ(water2->impactPlayNumber, 52);
    EXPECT_EQ(water->hitPlayNumber, -1);

    // The wave starts 20 ahead of the frog, then takes the frog's transform once frames run.
    TaskShockWave* shock = AmagaeruAttacks::makeShock(*frog, 10.0f, 300.0f, 50.0f, 0.0f, 5.0f, 6.0f, 4.0f, 9.5f);
    ASSERT_NE(nullptr, shock);
    EXPECT_NEAR(shock->getPos()->x, 120.0f, 1e-3f) << "20 ahead of the frog";
    EXPECT_TRUE(shock->cylinder && shock->followOwner);
    const HitRecord& wave = shock->hitRecord;
    EXPECT_EQ(wave.damage, 9);
    EXPECT_TRUE(wave.hitSerial && wave.down && wave.hitLimit);
    EXPECT_FALSE(wave.eraseByChara || wave.allowCancel);

    TaskLaserCollision* beam = AmagaeruAttacks::makeAttack(*frog, 100.0f, 30.0f, 1.0f, 2.0f, 25.0f, 3.0f, 6.0f);
    TaskLaserCollision* beam2 = AmagaeruAttacks::makeAttack2(*frog, 100.0f, 30.0f, 1.0f, 2.0f, 25.0f, 3.0f, 6.0f);
    // makeAttack2 differs from makeAttack in knocking down.
    EXPECT_FALSE(beam->hitRecord.down);
    EXPECT_TRUE(beam2->hitRecord.down);
    EXPECT_FALSE(beam->hitRecord.allowCancel);
    EXPECT_EQ(beam->sidePush, Vector3(0.0f, 3.0f, 6.0f));
    // Five attacks: two waters, the wave and two beams.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 5u);

    // Per frame: the wave's shape has the size of the frame before, growing
    // by 10 up to 300; the beam lengthens by 30 up to 100 and lies 45 up,
    // 25 ahead of the frog, its cylinder centred a length ahead.
    std::vector<float> waveRadii, beamCentres;
    for (int i = 0; i < 32; ++i) {
        frame();
        waveRadii.push_back(shock->collisionRadius);
        beamCentres.push_back(beam->collision->getPosition().x);
    }
    // The radius is 1 + 10 × n for frame index n, capped at 300: 291 at n = 29 and 300 from n =
    // 30.
    EXPECT_FLOAT_EQ(waveRadii[0], 1.0f);
    EXPECT_FLOAT_EQ(waveRadii[1], 11.0f);
    EXPECT_FLOAT_EQ(waveRadii[29], 291.0f);
    EXPECT_FLOAT_EQ(waveRadii[31], 300.0f);
    EXPECT_NEAR(shock->getPos()->x, 100.0f, 1e-3f) << "it takes the frog's transform";
    // Each centre is 125 (the frog's 100 plus 25 ahead) plus the length of the frame before: 1,
    // 31, 61, 91, then the cap of 100.
    const float expectedCentres[] = {126.0f, 156.0f, 186.0f, 216.0f, 225.0f, 225.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(beamCentres[i], expectedCentres[i], 1e-3f) << i;
    EXPECT_NEAR(beam->getPos()->y, 45.0f, 1e-3f);
}

TEST_F(Attacks, BeamsPushToTheSideTheyStruckAndWavesPushOutward)
{
    struct Case {
        const char* what;
        float targetX;
        float expectedPushX;
    };
    // A beam along +Z from the origin; the target stands to its left or right.
    const Case cases[] = {{"struck on the +X side", 70.0f, 20.0f}, {"struck on the -X side", -70.0f, -20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target stands 70 to one side of the beam, 300 along it.
        Target* player = spawn(TaskCharacter::GroupPlayer, Vector3(c.targetX, 0.0f, 300.0f));
        frame();
        auto* beam = new TaskLaserCollision();
        beam->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
        beam->hitRecord.needOwner = false;
        beam->hitRecord.damage = 4;
        beam->followOwner = 0;
        beam->length = 500.0f;
        beam->setCollisionCylinder(beam->radius, beam->length);
        // Only the X of sidePush takes the side's sign; Y pushes up.
        beam->sidePush = Vector3(20.0f, 5.0f, 0.0f);
        beam->setPos(Vector3(0.0f, 70.0f, 0.0f));
        pushAttack(beam);
        frame();
        // 150 - 4 means one hit.
        ASSERT_EQ(player->life, 146);
        EXPECT_NEAR(beam->hitRecord.hitBack.x, c.expectedPushX, 1e-4f);
        EXPECT_NEAR(beam->hitRecord.hitBack.y, 5.0f, 1e-4f);
        tasks_.killAll();
        frames(2);
    }

    spawn(TaskCharacter::GroupPlayer, Vector3(0.0f, 0.0f, -60.0f));
    frame();
    auto* wave = new TaskShockWave(0, 0);  // a box
    wave->hitRecord.groupTarget = TaskCharacter::GroupPlayer;
    wave->hitRecord.needOwner = false;
    wave->hitBackSide = 6.0f;
    wave->hitBackUp = 4.0f;
    wave->setPos(Vector3(0.0f, 70.0f, 0.0f));
    pushAttack(wave);
    frame();
    ASSERT_EQ(wave->hitCount, 1);
    // The player at z -60 is pushed -6 in Z, outward from the wave's centre.
    EXPECT_NEAR(wave->hitRecord.hitBack.z, -6.0f, 1e-4f);
    EXPECT_NEAR(wave->hitRecord.hitBack.y, 4.0f, 1e-4f);
    EXPECT_NEAR(wave->collisionRadius, std::sqrt(3.0f) * 100.0f, 1e-2f) << "a box of its size";
}

// ---------------------------------------------------------------- lifetimes from scripts

class Issuer : public TaskAttackIssue<Target> {
public:
    Issuer() : TaskAttackIssue<Target>(TaskCharacter::GroupZako) {}
};

}  // namespace

// The script name of the task class, the same name defineIssuerForScripts defines.
template <>
struct TaskClassName<Issuer> {
    static constexpr const char* value = "AttackIssuer";
};

namespace {

// The issuer that scripts reach. Each test sets it after pushing the issuer and clears it at its
// end.
Issuer* g_issuer = nullptr;
TaskRef<Issuer> handOutIssuer() { return {g_issuer}; }

// The issuer's script class and the global "issuer" that hands out g_issuer.
void defineIssuerForScripts()
{
    {
        // The definition sits in its own block, so it is finished before the global is registered.
        SQClassDef<Issuer> def("AttackIssuer");
        bindAttackIssueMethods(def);
    }
    SquirrelObject root = SquirrelVM::GetRootTable();
    RegisterGlobal(root, &handOutIssuer, "issuer");
}

// Runs script source in its update: a script acting in the middle of a frame.
class ScriptInFrame : public qe::task::TaskBase {
public:
    // Runs the source once, in the update phase of the next frame, and keeps the result.
    void update() override
    {
        if (!source.empty()) result = runScriptSource(source);
        source.clear();
    }
    std::string source;
    std::string result;
};

TEST_F(Attacks, AttacksIssuedAndKilledFromScriptsNeverReachFreedTasks)
{
    defineIssuerForScripts();
    auto* runner = new ScriptInFrame();
    tasks_.push(runner, 0);
    auto* owner = new Issuer();
    owner->gravityEnabled = 0;
    owner->setPos(Vector3(0.0f, 0.0f, 900.0f));
    owner->createCollision();
    tasks_.push(owner, 2);
    // From here, issuer() in scripts answers this task.
    g_issuer = owner;
    Target* gimmick = spawn(TaskCharacter::GroupGimmick);
    frame();

    // The issue list on a character's script class: owner, class, kind checks.
    EXPECT_EQ("", runScriptSource("local c = AttackCollision(); c.size = Vec3(60, 60, 60);\n"
                                  "::slash <- issuer().issueSlash(AttackSlash(), c);\n"
                                  "local f = AttackForward(); f.needOwner = false; f.speed = 0.0;\n"
                                  "f.groupTarget = 32; f.hitLimit = true; f.eraseByChara = false;\n"
                                  "f.lifeTime = 10.0; f.center = Vec3(0, 70, -900);\n"
                                  "::shot <- issuer().issueForward(f, c);\n"
                                  "::bomb <- issuer().issueBomb(AttackBomb(), c);\n"
                                  "if (!(::slash instanceof TaskAttackFound)) throw \"class\";\n"));
    // f.center of (0, 70, -900), taken from the issuer at z 900, puts the shot at the gimmick's
    // middle. The slash, the shot and the bomb make three attacks.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 3u);
    // A forward record passed to issueSlash is refused with the VM's argument error and issues
    // nothing.
    EXPECT_EQ("Incorrect function argument",
              runScriptSource("issuer().issueSlash(AttackForward(), AttackCollision());"));
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 3u);
    frame();
    // 150 - 1: the shot's default damage.
    EXPECT_EQ(gimmick->life, 150 - 1);
    EXPECT_EQ("", runScriptSource("if (::shot.getHitCharacterCount() != 1) throw \"count\";\n"
                                  "::victim <- ::shot.getHitCharacter(0);"));

    // A script kills the owner and the victim in the middle of a frame:
    // the owner's attacks end in the same frame, the free shot lives on.
    runner->source = "KillZako(); KillGimmick();";
    // KillZako takes the issuer and KillGimmick takes the gimmick, both from inside the frame's
    // update.
    frame();
    EXPECT_EQ("", runner->result);
    EXPECT_EQ("", runScriptSource("if (::slash.isActive() || ::bomb.isActive()) throw \"owned\";\n"
                                  "if (!::shot.isActive()) throw \"free\";"));
    frames(3);  // terminated, removed and freed
    g_issuer = nullptr;
    // Only the free shot is left on the attack list.
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 1u);
    // List 2 is empty, since the issuer and the gimmick were freed.
    EXPECT_EQ(listCount(2), 0u);
    // Instances of freed tasks raise script errors and touch nothing.
    EXPECT_NE("", runScriptSource("::slash.isActive();"));
    EXPECT_NE("", runScriptSource("::victim.getLife();"));
    EXPECT_NE("", runScriptSource("::shot.getHitCharacter(0).getLife();"));
    // The free shot still answers.
    EXPECT_EQ("", runScriptSource("if (!::shot.isActive()) throw \"free\";"));

    // The mission's end kills what is left; its instance then goes dead too.
    clearMissionObjects();
    frames(3);
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    EXPECT_NE("", runScriptSource("::shot.isActive();"));
    // Dropping the globals lets the script release its instances before the fixture tears down.
    EXPECT_EQ("", runScriptSource("::slash <- null; ::shot <- null; ::bomb <- null; ::victim <- null;"));
}

// Records with numbers that are not finite, issued by the mission and by a
// character, again and again: those numbers count as 0, so every attack
// stands and grows somewhere and pushes nobody into NaN, and each issue
// warns once.
TEST_F(Attacks, IssuedNumbersThatAreNotFiniteCountAsZeroWithOneWarningPerIssue)
{
    defineIssuerForScripts();
    auto* owner = new Issuer();
    owner->gravityEnabled = 0;
    owner->setPos(Vector3(0.0f, 0.0f, 900.0f));
    owner->createCollision();
    tasks_.push(owner, 2);
    g_issuer = owner;
    frame();
    ASSERT_EQ("", runScriptSource("local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                                  "local c = AttackCollision(); c.size = Vec3(nan, 60, inf);\n"
                                  "c.localOffset = Vec3(0, nan, 0); c.worldOffset = Vec3(-inf, 0, 0);\n"
                                  "c.updateSize = true; c.sizeAdd = Vec3(inf, 0, 0); c.sizeMax = Vec3(nan, 10, 10);\n"
                                  "local p = AttackPlain(); p.needOwner = false; p.lifeTime = 5.0;\n"
                                  "p.pos = Vec3(nan, 70, 0); p.hitBack = Vec3(inf, nan, 0);\n"
                                  "local f = AttackForward(); f.needOwner = false; f.lifeTime = 5.0;\n"
                                  "f.center = Vec3(0, inf, 0); f.speed = nan; f.hitBack = Vec3(0, -inf, 0);\n"
                                  "local s = AttackSlash(); s.lifeTime = 5.0; s.hitBack = Vec3(nan, 0, 0);\n"
                                  "local b = AttackBomb(); b.lifeTime = 5.0; b.center = Vec3(nan, 0, 0);\n"
                                  "b.gravity = inf; b.speed = nan;\n"
                                  "for (local i = 0; i < 3; i++) {\n"
                                  "  IssuePlain(p, c); IssueForward(f, c);\n"
                                  "  issuer().issueSlash(s, c); issuer().issueForward(f, c);\n"
                                  "  issuer().issueBomb(b, c);\n"
                                  "  issuer().issueSlash(AttackSlash(), AttackCollision()).setSubAttack(p, c);\n"
                                  "}\n"));
    // Three rounds of six issues make the 18 attacks read below.
    frames(3);
    const std::vector<TaskAttackFound*> attacks = [&] {
        std::vector<TaskAttackFound*> found;
        const qe::system::Task::Node* node = tasks_.firstNode(TaskAttackBase::kTaskList);
        for (; node; node = node->next) {
            if (auto* attack = dynamic_cast<TaskAttackFound*>(node->task)) found.push_back(attack);
        }
        return found;
    }();
    ASSERT_EQ(attacks.size(), 18u);
    const auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    for (TaskAttackFound* attack : attacks) {
        EXPECT_TRUE(finite(*attack->getPos()));
        EXPECT_TRUE(finite(attack->hitBackPower));
        EXPECT_TRUE(finite(attack->collisionDesc.size));
        EXPECT_TRUE(finite(attack->collisionDesc.localOffset) && finite(attack->collisionDesc.worldOffset));
        // A sub-attack's record is checked too when one was set.
        EXPECT_TRUE(attack->subAttack == nullptr || finite(attack->subAttack->plain.hitBack));
    }
    // A size that is not finite leaves an attack's collision as it is.
    const std::string shot = "local p = AttackPlain(); p.needOwner = false; local c = AttackCollision();\n"
                             "::shot <- IssuePlain(p, c);\n";
    // The collision is left as it was, and each call warns instead of failing a check.
    ASSERT_EQ("", runScriptSource(shot + "::shot.setCollisionSphere(0.0 / 0.0);\n"
                                         "::shot.setCollisionCylinder(10.0, 1.0e30 * 1.0e30); ::shot = null;"));
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{});
    EXPECT_EQ(qetest::notFiniteWarnings(capture_),
              (std::vector<std::string>{"IssuePlain", "IssueForward", "issueSlash", "issueForward", "issueBomb",
                                        "setSubAttack", "setCollisionSphere", "setCollisionCylinder"}));
    // The issuer is not left reachable for later tests.
    g_issuer = nullptr;
}

}  // namespace
