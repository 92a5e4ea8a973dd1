// Attacks in the collision world with live characters: the hit path (made,
// aged, moved, collided, cancelled, copied into the victim's queue, ended),
// issued attacks, following attacks, bullets, and the attack script classes.
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskAttackIssue.h"
#include "TaskBullet.h"
#include "TaskEffectTexAnim.h"
#include "missionFuncs.h"
#include "objectTaskFixture.h"
#include "qeModel.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "scriptTestRun.h"
#include "zidore.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <limits>

namespace {

using qe::s32;
using qe::math::Vector3;

class Target : public TaskCharacter {
public:
    explicit Target(s32 group) : group_(group) {}
    s32 getCharaGroup() const override { return group_; }

private:
    s32 group_;
};

// Counts what an attack is told.
class ProbeAttack : public TaskAttackBase {
public:
    void onHit(qe::task::Locater*, qe::b32 isCharacter, const Vector3*) override
    {
        ++(isCharacter ? characterHits : cancelHits);
    }
    int characterHits = 0;
    int cancelHits = 0;
};

class Attacks : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        recorddouble::reset();
        setGamePause(false);
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();  // the fixture's root has no resident scripts
    }
    void TearDown() override
    {
        tasks_.clearAll();
        ObjectTaskFixture::TearDown();
    }

    // A character standing at the position (its capsule from 30 to 110 above it).
    Target* spawn(s32 group, const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        auto* character = new Target(group);
        character->gravityEnabled = 0;
        character->setPos(at);
        character->createCollision();
        tasks_.push(character, 2);
        return character;
    }

    // One frame in the game's phase order.
    void frame() { runFrame(tasks_); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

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

    static AttackCollision sphere(float radius)
    {
        AttackCollision c;
        c.size = Vector3(radius, radius, radius);
        return c;
    }

    std::size_t listCount(int list) const { return tasks_.countTasks(list); }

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
    frame();
    const AttackPlain plain;
    TaskAttackFound* attack = createPlainAttack(plain, sphere(100.0f), enemy);
    ASSERT_NE(nullptr, attack);
    attack->setPos(Vector3(0.0f, 70.0f, 0.0f));
    const qe::WeakRef<TaskAttackFound> held(attack);
    frames(60);
    EXPECT_EQ(player->life, 149);
    EXPECT_EQ(enemy->life, 150);
    EXPECT_EQ(held.get(), nullptr) << "a 1.0 s attack outlived its second";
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
    EXPECT_NEAR(shot->getPos()->y, 50.0f, 1e-4f);
    EXPECT_NEAR(shot->getPos()->x, 100.0f, 1e-4f);
    frames(3);
    EXPECT_NEAR(shot->getPos()->x, 115.0f, 1e-3f);
    EXPECT_NEAR(shot->getPos()->z, 0.0f, 1e-3f);
}

TEST_F(Attacks, HitRulesDecideWhoIsHit)
{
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
        Target* bystander = spawn(0, Vector3(5000.0f, 0.0f, 0.0f));
        frame();
        ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f,
                                           c.ownerIsTarget ? target : bystander);
        attack->hitRecord.damageSelf = c.damageSelf;
        attack->hitRecord.activeWait = c.activeWait;
        if (c.lifeTime0) attack->hitRecord.lifeTime = 0.0f;
        attack->hitRecord.eraseByChara = false;
        attack->hitRecord.hitLimit = true;
        frames(3);
        EXPECT_EQ(target->life, 150 - 10 * c.expectedHits);
        tasks_.killAll();
        frames(2);
    }
}

TEST_F(Attacks, AnErasingAttackHitsEveryoneItTouchesInItsFrameAndEnds)
{
    Target* a = spawn(TaskCharacter::GroupPlayer, Vector3(-30.0f, 0.0f, 0.0f));
    Target* b = spawn(TaskCharacter::GroupPlayer, Vector3(30.0f, 0.0f, 0.0f));
    Target* c = spawn(TaskCharacter::GroupPlayer, Vector3(0.0f, 0.0f, 30.0f));
    frame();
    ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 100.0f);
    const qe::WeakRef<ProbeAttack> held(attack);
    frame();
    EXPECT_EQ(a->life, 140);
    EXPECT_EQ(b->life, 140);
    EXPECT_EQ(c->life, 140);
    ASSERT_NE(nullptr, held.get());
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
    const Case cases[] = {
        {"each cancels the other", 8, 2, true, 2, 8, true, true, true},
        {"one-way cancel", 8, 2, true, 2, 0, true, false, true},
        {"the cancelled one forbids it", 8, 2, true, 2, 0, false, false, false},
        {"groups do not match", 8, 16, true, 2, 32, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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

TEST_F(Attacks, HitTableAnswersByIndexAndReportsOutOfRange)
{
    Target* a = spawn(TaskCharacter::GroupPlayer, Vector3(-30.0f, 0.0f, 0.0f));
    Target* b = spawn(TaskCharacter::GroupPlayer, Vector3(30.0f, 0.0f, 0.0f));
    frame();
    ProbeAttack* attack = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 100.0f);
    attack->hitRecord.eraseByChara = false;
    attack->hitRecord.hitSerial = true;  // without the limit: a hit every frame
    attack->hitRecord.hitLimit = true;
    EXPECT_EQ(nullptr, attack->getHitCharacter(0));
    EXPECT_EQ(capture_.failedChecks(), (std::vector<std::string>{"index over", "irregular case"}));
    frames(3);
    ASSERT_EQ(attack->getHitCharacterCount(), 2);
    const std::set<TaskCharacter*> hit{attack->getHitCharacter(0), attack->getHitCharacter(1)};
    EXPECT_EQ(hit, (std::set<TaskCharacter*>{a, b}));
    capture_.clear();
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
    EXPECT_EQ(player->life, 140);

    capture_.clear();
    const float bad[] = {-5.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float size : bad) {
        SCOPED_TRACE(size);
        auto* broken = new ProbeAttack();
        broken->setCollisionSphere(size);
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
    ProbeAttack* needs = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f, owner);
    ProbeAttack* free = sphereAttack(TaskCharacter::GroupPlayer, Vector3(0.0f, 70.0f, 0.0f), 50.0f, owner);
    free->hitRecord.needOwner = false;
    free->hitRecord.eraseByChara = false;
    free->hitRecord.hitLimit = true;
    needs->hitRecord.activeWait = 1.0f;
    frame();
    // The owner and the victim go in the middle of the attacks' lives.
    owner->kill();
    frame();
    EXPECT_FALSE(needs->isAlive());
    EXPECT_TRUE(free->isAlive());
    EXPECT_EQ(nullptr, free->getOwner());
    ASSERT_EQ(free->getHitCharacterCount(), 1);
    victim->kill();
    frames(2);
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
    EXPECT_EQ(nullptr, createPlainAttack(asPlain, sphere(10.0f), enemy));
    EXPECT_EQ(capture_.failedChecks().size(), 1u);
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
}

TEST_F(Attacks, OwnerlessIssuesNeedNeedOwnerCleared)
{
    Target* player = spawn(TaskCharacter::GroupPlayer);
    frame();
    EXPECT_NE(std::string::npos,
              runScriptSource("IssuePlain(AttackPlain(), AttackCollision());").find("set needOwner = false"));
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    EXPECT_EQ("", runScriptSource("local p = AttackPlain(); p.needOwner = false; p.pos = Vec3(0, 70, 0);\n"
                                  "::shot <- IssuePlain(p, AttackCollision());\n"
                                  "::activeBefore <- ::shot.isActive();\n"));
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
    TaskAttackDirection* shot = launchForwardAttack(forward, enemy, sphere(10.0f));
    std::vector<float> steps;
    float last = shot->getPos()->z;
    for (int i = 0; i < 5; ++i) {
        frame();
        steps.push_back(shot->getPos()->z - last);
        last = shot->getPos()->z;
    }
    const std::vector<float> expected{6.0f, 7.0f, 8.0f, 8.0f, 8.0f};
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], expected[i], 1e-3f) << i;

    AttackBomb bomb;
    bomb.rotX = 90.0f;  // straight up at 10, gravity 1
    bomb.lifeTime = 5.0f;
    TaskAttackBomb* thrown = launchBombAttack(bomb, enemy, sphere(10.0f));
    std::vector<float> heights;
    for (int i = 0; i < 12; ++i) {
        frame();
        heights.push_back(thrown->getPos()->y);
    }
    // y(n) = 50 + sum over k = 1..n of (10 - k): rises for 9 frames, then falls.
    for (int n = 1; n <= 12; ++n) EXPECT_NEAR(heights[n - 1], 50.0f + 10.0f * n - n * (n + 1) / 2.0f, 1e-3f) << n;
}

TEST_F(Attacks, GrowthSubAttacksAndReportsOncePerAttack)
{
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
    grower->setPos(Vector3(0.0f, 5000.0f, 0.0f));
    std::vector<float> radii;
    for (int i = 0; i < 5; ++i) {
        frame();
        radii.push_back(grower->collisionRadius);
    }
    EXPECT_EQ(radii, (std::vector<float>{10.0f, 11.0f, 12.0f, 13.0f, 13.0f}));

    // A hit issues the sub-attack at the hit point; the first attack ends.
    AttackPlain carrier;
    TaskAttackFound* first = createPlainAttack(carrier, sphere(50.0f), enemy);
    first->setPos(Vector3(0.0f, 70.0f, 0.0f));
    AttackPlain sub;
    sub.damage = 5;
    first->setSubAttack(sub, sphere(30.0f));
    const qe::WeakRef<TaskAttackFound> held(first);
    const std::size_t before = listCount(TaskAttackBase::kTaskList);
    frame();
    EXPECT_FALSE(held.get() && held.get()->isAlive());
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), before + 1) << "the sub-attack joined the list";
    EXPECT_EQ(player->life, 149);

    // An unknown collision type and sprite format report once for the whole life.
    capture_.clear();
    AttackCollision odd = sphere(10.0f);
    odd.type = 7;
    plain.spriteHandle = 0x0f00;  // format 15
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
    Target* owner = spawn(TaskCharacter::GroupZako, Vector3(100.0f, 0.0f, 0.0f));
    frame();
    auto* slash = new TaskAttackFollowing();
    slash->setCollisionSphere(10.0f);
    slash->offset = Vector3(0.0f, 0.0f, 50.0f);
    slash->joint = 7;  // the owner has no skeleton: its own frame
    slash->hitRecord.owner.reset(owner);
    pushAttack(slash);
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
    rolling->radiusAdd = 0.1f;
    rolling->hitRecord.needOwner = false;
    pushAttack(rolling);
    std::vector<float> radii;
    for (int i = 0; i < 3; ++i) {
        frame();
        radii.push_back(rolling->collisionRadius);
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(radii[i], 100.0f + 10.0f * i, 1e-3f) << i;
    EXPECT_NEAR(TaskComboSlash(0).hitRecord.lifeTime * 60.0f, 16.0f, 1e-4f);

    // An issued slash follows while its syncTime lasts; with 0 it stays
    // where nobody placed it: the origin.
    auto* slasher = new TaskAttackIssue<Target>(TaskCharacter::GroupZako);
    slasher->gravityEnabled = 0;
    slasher->setPos(Vector3(300.0f, 0.0f, 0.0f));
    tasks_.push(slasher, 2);
    frame();
    AttackSlash still;
    still.syncTime = 0.0f;
    TaskAttackFound* stays = slasher->issueSlash(still, sphere(10.0f));
    TaskAttackFound* follows = slasher->issueSlash(AttackSlash(), sphere(10.0f));
    frames(2);
    EXPECT_NEAR(stays->getPos()->x, 0.0f, 1e-4f);
    EXPECT_NEAR(follows->getPos()->x, 300.0f, 1e-4f);
}

// ---------------------------------------------------------------- bullets

TEST_F(Attacks, BulletsFadeSparkAndKeepTheirSpeedLimits)
{
    auto* bullet = new TaskBulletBase();
    bullet->setCollisionSphere(10.0f);
    bullet->hitRecord.lifeTime = 1.0f;
    bullet->hitRecord.needOwner = false;
    bullet->setVelocity(Vector3(0.0f, 0.0f, 2.0f));
    bullet->setPos(Vector3(0.0f, 3000.0f, 0.0f));
    pushAttack(bullet);
    std::vector<float> fades;
    frame();
    EXPECT_NEAR(bullet->getPos()->z, 2.0f, 1e-4f);
    fades.push_back(bullet->fade);
    for (int i = 1; i < 60; ++i) {
        frame();
        if (bullet->isAlive()) fades.push_back(bullet->fade);
    }
    // The fade is read before each frame's ageing: 1 until 0.75 s, then linear.
    for (std::size_t i = 0; i < fades.size(); ++i) {
        const float remaining = 1.0f - static_cast<float>(i) / 60.0f;
        EXPECT_NEAR(fades[i], std::min(1.0f, remaining / 0.25f), 1e-4f) << i;
    }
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
    const std::size_t effectsBefore = listCount(4);
    frame();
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
    EXPECT_EQ(listCount(TaskAttackBase::kTaskList), 0u);
    EXPECT_NE("", runScriptSource("TaskAttackFound().setVelocity(Vec3(0, 0, 0));"));
}

}  // namespace
