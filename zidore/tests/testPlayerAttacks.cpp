// The main player's companion spirit and its own attacks in the collision
// world: the spirit easing after its owner and switching its light, the cone
// laid along the player's facing, the special attack's pulling first hit and
// its shock wave, the makers called from scripts with hostile numbers, and
// the spirit's light switched from a mission script.
#include "SysCharacter.h"
#include "TaskAttackArea.h"
#include "TaskAttackPlayer.h"
#include "TaskEffectTexAnim.h"
#include "TaskLumet.h"
#include "TaskPlayerSefa.h"
#include "TaskPlayerScript.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "missionFuncsDouble.h"
#include "objectTaskFixture.h"
#include "playerTestSupport.h"
#include "qeCollision.h"
#include "qeGamePad.h"
#include "qePlay.h"
#include "qeTaskModel.h"
#include "scriptTestRun.h"

#include <cmath>
#include <filesystem>

namespace {

using qe::f32;
using qe::s32;
using qe::math::QUATERNION;
using qe::math::Vector3;
using qe::system::GamePad;

using Target = GroupTarget;

class PlayerAttacks : public ObjectTaskFixture {
protected:
    static constexpr s32 kInitialLife = 150;

    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        // Game values are cleared first so a value set by an earlier test cannot carry over; with
        // skill regen at 0, the points a test sets stay put from frame to frame.
        missionDouble::clearGameValues();
        missionDouble::setGameValue("playerReigeki", 12.7f);
        missionDouble::setGameValue("playerSkillRegen", 0.0f);
        // A failure here stops SetUp at once, so none of the bindings or systems below are set up.
        ASSERT_TRUE(playertest::startFakePad(pad_));
        // Controls 2 and 3 are the buttons the action-script test taps for the skill and the
        // spell; the spirit's ground button gets V, which the float test holds.
        bindKey(2, dinput::DIK_C);  // skill
        bindKey(3, dinput::DIK_B);  // spell
        bindKey(static_cast<int>(TaskLumet::kGroundButton), dinput::DIK_V);
        // The game's own action script, from its source.
        std::filesystem::create_directories(root_ / "game/chara/chara0000");
        // The directory has to exist before the rename, because std::filesystem::rename does not
        // create missing parent directories.
        const std::string source = playertest::readSource(QE_SOURCE_DIR "/data/game/chara/chara0000/sefra.nut");
        std::filesystem::rename(compile("sefra", source), root_ / "game/chara/chara0000/sefra.bnt");
        // The task and play systems start only after the compiled script is in place under the
        // fixture's root.
        tasks_.init(nullptr);
        ASSERT_TRUE(plays_.init(nullptr));
        // Messages logged during setup are dropped, so later checks of failedChecks() see only
        // what the test itself caused.
        capture_.clear();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: tasks go first, then the play system, the fake pad and
        // the base fixture.
        tasks_.clearAll();
        plays_.term();
        playertest::stopFakePad();
        ObjectTaskFixture::TearDown();
    }

    void bindKey(int control, int key) { playertest::bindKey(pad_, control, key); }
    // The key is down for exactly one frame; the release is fed after that frame, so the next
    // frame sees the key come up.
    void tap(int key)
    {
        dinput::feedKey(key, true);
        frame();
        dinput::feedKey(key, false);
    }

    void frame()
    {
        // Input is read first so that the tasks see this frame's keys; the pad is updated after
        // the tasks, with kAfterDraw.
        qe::input::update();
        runFrame(tasks_);
        pad_.update(GamePad::kAfterDraw);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

    // The main player at the origin facing the angle (degrees about Y).
    TaskPlayerSefa* spawnPlayer(f32 facing = 0.0f)
    {
        auto* player = new TaskPlayerSefa();
        // With gravity off and landed set, the player stays at its height with no ground under it.
        player->gravityEnabled = 0;
        player->landed = 1;
        QUATERNION turn;
        turn.rotationY(facing);
        player->setQuat(turn);
        // The attitude target gets the same yaw as the quaternion.
        player->setTraceAttitudeTargetYAngle(facing);
        tasks_.push(player, 1);
        // One frame runs before refreshPlayer(true) is called on the character system.
        frame();
        characters_.refreshPlayer(true);
        return player;
    }
    Target* spawn(s32 group, const Vector3& at)
    {
        return pushGroupTarget(tasks_, group, at);
    }
    TaskLumet* spawnSpirit(qe::task::Model* owner, const Vector3& at)
    {
        auto* spirit = new TaskLumet();
        spirit->setOwner(owner);
        spirit->setPos(at);
        // The spirit goes on its own task list, TaskLumet::kTaskList, and not on list 1 like the
        // player and the models.
        tasks_.push(spirit, TaskLumet::kTaskList);
        return spirit;
    }
    qe::task::Model* spawnModel(const Vector3& at)
    {
        auto* model = new qe::task::Model();
        model->setPos(at);
        tasks_.push(model, 1);
        return model;
    }
    // A flat block whose top is at the height, under the origin.
    void addGround(f32 top)
    {
        auto* block = new qe::collision::Object();
        // The box is given by half-extents: the centre sits 10 below the top. For example,
        // addGround(-300) puts the centre at -310, so the top surface is at -300.
        ASSERT_TRUE(block->setBox(Vector3(500.0f, 10.0f, 500.0f)));
        block->warpPosition(Vector3(0.0f, top - 10.0f, 0.0f));
        ASSERT_TRUE(collision_->getWorld()->registerBGObject(block));
        block->release();  // the world holds it
    }
    template <class T>
    std::vector<T*> tasksOf(int list) const
    {
        std::vector<T*> found;
        // Walks one task list and keeps only tasks of type T that are still alive; killed tasks
        // still waiting to be removed are skipped.
        for (const auto* node = tasks_.firstNode(list); node; node = node->next) {
            if (auto* task = dynamic_cast<T*>(node->task); task && task->isAlive()) found.push_back(task);
        }
        return found;
    }
    template <class T>
    T* onlyAttack()
    {
        const std::vector<T*> attacks = tasksOf<T>(TaskAttackBase::kTaskList);
        // Returns nullptr both when there is no attack and when there are several, so a non-null
        // check also proves there is exactly one.
        return attacks.size() == 1 ? attacks.front() : nullptr;
    }
    // A play of the number that runs for a long while.
    void registerPlay(s32 number)
    {
        auto* play = new qe::resource::Play();
        // A totalLength of 6000 keeps the play from ending within any test; registerPlay takes its
        // own hold, so the local reference is released.
        play->totalLength = 6000;
        ASSERT_TRUE(plays_.registerPlay(number, play));
        play->release();
    }

    qe::diag::Capture capture_;
    qe::system::Task tasks_;
    qe::system::Play plays_;
    SysCharacter characters_;
    GamePad pad_;
};

// The distance in the XZ plane; height is ignored.
f32 horizontalDistance(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// ---------------------------------------------------------------- the companion spirit

TEST_F(PlayerAttacks, SpiritKeepsItsDistanceAndEasesTowardItsOwner)
{
    struct Case {
        f32 away;          // horizontal distance from the owner
        f32 expectedStep;  // horizontal move in one 1/60 s
    };
    // The spirit stays put within 60 of its owner and otherwise covers 0.15 of the distance beyond
    // 60 each frame. For example, 160 away gives (160 - 60) * 0.15 = 15, and 1060 away gives 1000
    // * 0.15 = 150.
    const Case cases[] = {{59.0f, 0.0f}, {60.0f, 0.0f}, {160.0f, 15.0f}, {1060.0f, 150.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.away);
        qe::task::Model* owner = spawnModel(Vector3(0.0f, 0.0f, 0.0f));
        TaskLumet* spirit = spawnSpirit(owner, Vector3(c.away, 200.0f, 0.0f));
        frame();
        EXPECT_NEAR(horizontalDistance(*spirit->getPos(), Vector3(c.away, 0.0f, 0.0f)), c.expectedStep, 1e-3f);
        EXPECT_LT(spirit->getPos()->x, c.away + 1e-3f) << "it moved away from its owner";
        // With no ground under it, the spirit's height is its owner's height plus 200. The owner
        // is at 0 here, so 200 is already the resting height.
        EXPECT_FLOAT_EQ(spirit->getPos()->y, 200.0f);  // already at its height
        owner->kill();
        // One frame is enough for the spirit to die after its owner is killed.
        frame();
        EXPECT_FALSE(spirit->isAlive()) << "the spirit outlived its owner";
    }
}

TEST_F(PlayerAttacks, SpiritFloatsAboveTheGroundBelowItsOwnerWhileTheButtonIsHeld)
{
    addGround(-300.0f);
    struct Case {
        const char* what;
        f32 ownerY;
        bool held;
        f32 expectedY;
    };
    // Ground top is at -300. With the button held, the spirit rests 200 above the ground (-100).
    // When the button is free, it rests 200 above its owner. From an owner height of 150 the
    // ground is 450 below, out of the ray's reach, so the spirit uses owner + 200 = 350.
    const Case cases[] = {
        {"over a ledge, button held", 0.0f, true, -100.0f},
        {"over a ledge, button free", 0.0f, false, 200.0f},
        {"ground out of the ray's reach", 150.0f, true, 350.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qe::task::Model* owner = spawnModel(Vector3(0.0f, c.ownerY, 0.0f));
        TaskLumet* spirit = spawnSpirit(owner, Vector3(0.0f, 500.0f, 0.0f));
        dinput::feedKey(dinput::DIK_V, c.held);
        frame();
        // Each 1/60 s covers 0.15 of the remaining way.
        EXPECT_NEAR(spirit->getPos()->y, 500.0f + (c.expectedY - 500.0f) * 0.15f, 1e-2f);
        // After 121 frames in all, the gap left is 0.85^121 of the starting gap, well inside 0.5.
        frames(120);
        EXPECT_NEAR(spirit->getPos()->y, c.expectedY, 0.5f);
        // The key is released and the owner killed so the next case starts with no spirit and the
        // button up.
        dinput::feedKey(dinput::DIK_V, false);
        owner->kill();
        frame();
    }
}

TEST_F(PlayerAttacks, SpiritLightIsNewEachTimeItIsSwitchedOnAndDiesWithTheSpirit)
{
    qe::task::Model* owner = spawnModel(Vector3(0.0f, 0.0f, 0.0f));
    TaskLumet* spirit = spawnSpirit(owner, Vector3(0.0f, 200.0f, 0.0f));
    // Ten frames in, the spirit already has live particles but no light, because lightEnabled has
    // not been set.
    frames(10);
    EXPECT_EQ(spirit->getLight(), nullptr);
    EXPECT_GT(spirit->particles.liveCount(), 0u);

    // Weak references read null once a light is gone, so the old lights can be compared without
    // holding them alive.
    std::vector<qe::WeakRef<qe::task::LightPoint>> lights;
    for (int round = 0; round < 3; ++round) {
        spirit->lightEnabled = 1;
        frame();
        qe::task::LightPoint* light = spirit->getLight();
        ASSERT_NE(light, nullptr);
        EXPECT_TRUE(light->isAlive());
        // Every switch-on must create a new light task; none of the earlier ones may come back.
        for (const auto& old : lights) EXPECT_NE(old.get(), light) << "an old light came back";
        EXPECT_EQ(light->colour.b, 0.9f);
        EXPECT_EQ(light->attenuationQuadratic, 0.00000425f);
        EXPECT_EQ(light->priority, 1u);
        EXPECT_EQ(light->shadowEnabled, 1u);
        const Vector3 middle = spirit->particles.averagePosition();
        // The light is placed exactly at the average position of the spirit's particles.
        EXPECT_EQ(*light->getPos(), middle);
        lights.emplace_back(light);
        spirit->lightEnabled = 0;
        frame();
        EXPECT_EQ(spirit->getLight(), nullptr);
        // After one frame with lightEnabled cleared, the old light is either gone or no longer
        // alive.
        EXPECT_TRUE(lights.back().get() == nullptr || !lights.back().get()->isAlive());
    }
    // No light task is left alive on the spirit's task list after three on/off rounds.
    EXPECT_EQ(tasksOf<qe::task::LightPoint>(TaskLumet::kTaskList).size(), 0u);

    spirit->lightEnabled = 1;
    frame();
    ASSERT_NE(spirit->getLight(), nullptr);
    owner->kill();
    // Two frames give the spirit time to die with its owner and then take its lit light with it.
    frames(2);
    EXPECT_EQ(tasksOf<qe::task::LightPoint>(TaskLumet::kTaskList).size(), 0u) << "the light outlived its spirit";
    EXPECT_EQ(tasksOf<TaskLumet>(TaskLumet::kTaskList).size(), 0u);
}

// ---------------------------------------------------------------- the cone

TEST_F(PlayerAttacks, ConeGrowsByItsFactorsAndTheRadiusWaits)
{
    TaskPlayerSefa* player = spawnPlayer();
    // The first two arguments are the starting length and radius (100 and 20); the next four are
    // the growth factors and added amounts the comment below traces (1.5 and 10 for the length, 2
    // and 1 for the radius). 0.05 is the radius delay, and the last argument is the lifetime.
    player->makeAttackCone(100.0f, 20.0f, 1.5f, 10.0f, 2.0f, 1.0f, 0.05f, 1.0f);
    auto* cone = onlyAttack<TaskAttackCone>();
    ASSERT_NE(cone, nullptr);
    struct Step {
        f32 length;
        f32 radius;
    };
    // Frame by frame: length * 1.5 + 10; the radius (* 2 + 1) only from
    // 0.05 s on, which the attack's clock reaches in its third frame.
    const Step steps[] = {{160.0f, 20.0f}, {250.0f, 20.0f}, {385.0f, 41.0f}, {587.5f, 83.0f}};
    for (const Step& step : steps) {
        // The values before the frame are kept, so the test can check that lastLength and
        // lastRadius take them over during the frame.
        const f32 length = cone->length;
        const f32 radius = cone->radius;
        frame();
        EXPECT_FLOAT_EQ(cone->lastLength, length);
        EXPECT_FLOAT_EQ(cone->lastRadius, radius);
        EXPECT_FLOAT_EQ(cone->length, step.length);
        EXPECT_FLOAT_EQ(cone->radius, step.radius);
    }
    EXPECT_EQ(cone->hitRecord.attackType, 3);
    EXPECT_EQ(cone->hitRecord.damage, 12);
    EXPECT_EQ(cone->hitRecord.groupTarget, 56);
}

TEST_F(PlayerAttacks, ConeLiesAlongTheFacingAndHitsInFrontOnly)
{
    for (const f32 facing : {0.0f, 90.0f, 225.0f}) {
        SCOPED_TRACE(facing);
        TaskPlayerSefa* player = spawnPlayer(facing);
        QUATERNION turn;
        turn.rotationY(facing);
        const Vector3 ahead = rotateVector(Vector3(0.0f, 0.0f, 1.0f), turn);
        const Vector3 side = rotateVector(Vector3(1.0f, 0.0f, 0.0f), turn);
        // The far end of a 200-long beam (it reaches 400 ahead); an upright
        // cylinder in the middle of the beam would not reach it.
        Target* front = spawn(TaskCharacter::GroupZako, ahead * 350.0f);
        Target* behind = spawn(TaskCharacter::GroupZako, ahead * -350.0f);
        // The side target, 200 to the side, is far outside the cone's radius of 40 and must not be
        // hit.
        Target* beside = spawn(TaskCharacter::GroupBoss, side * 200.0f);
        frame();
        player->makeAttackCone(200.0f, 40.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f);
        TaskAttackCone* cone = onlyAttack<TaskAttackCone>();
        ASSERT_NE(cone, nullptr);
        frame();
        ASSERT_NE(cone->collision, nullptr);
        // The collision's local Y axis must lie along the facing; fabs accepts either direction
        // along it.
        const Vector3 axis = rotateVector(Vector3(0.0f, 1.0f, 0.0f), cone->collision->getRotation());
        EXPECT_NEAR(std::fabs(Vector3::Dot(axis, ahead)), 1.0f, 1e-4f);
        // The collision's centre is 50 above the player and 200 along the facing.
        const Vector3 centre = *player->getPos() + Vector3(0.0f, 50.0f, 0.0f) + ahead * 200.0f;
        EXPECT_NEAR((cone->collision->getPosition() - centre).length(), 0.0f, 1e-2f);
        // 40 frames outlast the 0.5 s lifetime (30 frames). Each target is checked for exactly one
        // hit of 12, with none behind or beside.
        frames(40);
        EXPECT_EQ(front->life, kInitialLife - 12);
        EXPECT_EQ(behind->life, kInitialLife);
        EXPECT_EQ(beside->life, kInitialLife);
        EXPECT_EQ(tasksOf<TaskAttackCone>(TaskAttackBase::kTaskList).size(), 0u) << "the cone outlived its life";
        // All tasks are cleared, and a frame runs, so the next facing starts with an empty world.
        tasks_.clearAll();
        frame();
    }
}

TEST_F(PlayerAttacks, ConeHitFlashesOnTheStruckAndItsPlayTakesTheConesPlace)
{
    // The cone's play is registered here so that the cone can start a play root.
    registerPlay(TaskAttackCone::kPlay);
    TaskPlayerSefa* player = spawnPlayer(90.0f);
    player->setPos(Vector3(100.0f, 0.0f, -40.0f));
    Target* front = spawn(TaskCharacter::GroupZako, Vector3(300.0f, 0.0f, -40.0f));
    frame();
    player->makeAttackCone(200.0f, 40.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f);
    TaskAttackCone* cone = onlyAttack<TaskAttackCone>();
    ASSERT_NE(cone, nullptr);
    frame();
    ASSERT_EQ(plays_.getRootCount(), 1u);
    qe::play::TaskPlayRoot* root = plays_.findRoot(1);
    ASSERT_NE(root, nullptr);
    // The play root is at the player's position raised by 50, and its quaternion's y matches the
    // cone's.
    EXPECT_EQ(*root->getPos(), Vector3(100.0f, 50.0f, -40.0f));
    EXPECT_EQ(root->getQuat()->y, cone->getQuat()->y);
    frames(2);
    // Flashes are looked for on task list 4. There are four of them, in effect slots 8 to 11 in
    // list order, and each one follows the struck target.
    const std::vector<TaskEffectTexAnim*> flashes = tasksOf<TaskEffectTexAnim>(4);
    ASSERT_EQ(flashes.size(), 4u);
    for (s32 i = 0; i < 4; ++i) {
        EXPECT_EQ(flashes[i]->effectSlot, 8 + i);
        EXPECT_EQ(flashes[i]->followTarget.get(), front);
    }
}

TEST_F(PlayerAttacks, ConeWithoutItsPlayStillHitsAndDrawsNothing)
{
    TaskPlayerSefa* player = spawnPlayer();
    Target* front = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 300.0f));
    frame();
    player->makeAttackCone(200.0f, 40.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f);
    frames(40);
    // With no play registered for the cone, no root is created and the hit still lands. No check
    // fails, so the missing play reports nothing.
    EXPECT_EQ(plays_.getRootCount(), 0u);
    EXPECT_EQ(front->life, kInitialLife - 12);
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();
}

// ---------------------------------------------------------------- the special attack

TEST_F(PlayerAttacks, SpecialFirstHitPullsEnemiesInFrontWithoutDamage)
{
    struct Case {
        const char* what;
        s32 group;
        bool hitBack;  // the target accepts being pulled
        bool pulled;
    };
    // Being pulled needs both damageHitback on the target and a small-enemy or boss group. A
    // gimmick is not pulled even when it accepts hitback.
    const Case cases[] = {
        {"small enemy", TaskCharacter::GroupZako, true, true},
        {"boss", TaskCharacter::GroupBoss, true, true},
        {"enemy that stands its ground", TaskCharacter::GroupZako, false, false},
        {"gimmick", TaskCharacter::GroupGimmick, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskPlayerSefa* player = spawnPlayer();
        Target* struck = spawn(c.group, Vector3(0.0f, 0.0f, 140.0f));
        Target* behind = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, -140.0f));
        struck->damageHitback = c.hitBack ? 1 : 0;
        frame();
        // The first argument is the centre of the hit and 80 its radius: the struck target at z
        // 140 lies 40 from the centre, and the target behind is far outside.
        TaskAttackBase* first = player->makeSpFirst(Vector3(0.0f, 70.0f, 100.0f), 80.0f, 0.3f, 0.4f, 0.0f, 0.3f);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->hitRecord.reactionTime, 0.4f);
        frame();
        frame();
        // Two frames after the first hit, the struck target has lost no life whether it was pulled
        // or not.
        EXPECT_EQ(struck->life, kInitialLife);
        // A pulled target records the player as its hitback source; the target behind never gets
        // one.
        EXPECT_EQ(struck->hitBack.source.get() == player, c.pulled);
        EXPECT_EQ(behind->hitBack.source.get(), nullptr);
        frames(40);
        const f32 z = struck->getPos()->z;
        if (c.pulled) {
            // 25 in front of the player, with what 0.42 s at 0.15 a frame leaves.
            EXPECT_GT(z, 25.0f);
            EXPECT_LT(z, 28.0f);
        } else {
            EXPECT_FLOAT_EQ(z, 140.0f);
        }
        EXPECT_FLOAT_EQ(behind->getPos()->z, -140.0f);
        tasks_.clearAll();
        frame();
    }
}

TEST_F(PlayerAttacks, SpecialFinishWavesOutToItsLimitAndStrikesOnce)
{
    TaskPlayerSefa* player = spawnPlayer();
    Target* near = spawn(TaskCharacter::GroupZako, Vector3(150.0f, 0.0f, 0.0f));
    Target* far = spawn(TaskCharacter::GroupBoss, Vector3(0.0f, 0.0f, -330.0f));
    frame();
    // The damage 40.9 lands as 40.
    player->makeSpFinish(250.0f, 30.0f, 120.0f, 12.0f, 40.9f, 0.8f, 99.0f, 99.0f);
    auto* wave = onlyAttack<TaskShockWave>();
    ASSERT_NE(wave, nullptr);
    // The wave does not follow its owner and stays where it was made.
    EXPECT_FALSE(wave->followOwner);
    frame();
    // One frame in, the radius is 31 and the height 13; 30 frames later they are 250 and 120 and
    // hold there.
    EXPECT_FLOAT_EQ(wave->radius, 31.0f);
    EXPECT_FLOAT_EQ(wave->height, 13.0f);
    frames(30);
    EXPECT_FLOAT_EQ(wave->radius, 250.0f);
    EXPECT_FLOAT_EQ(wave->height, 120.0f);
    // The near target, 150 away, lies inside the final radius and is struck exactly once, although
    // it stays inside the wave for 30 frames. The far one, 330 away, stays outside it.
    EXPECT_EQ(near->life, kInitialLife - 40);
    EXPECT_EQ(far->life, kInitialLife);
    frames(30);
    // The wave has ended 60 frames after it was made.
    EXPECT_EQ(tasksOf<TaskShockWave>(TaskAttackBase::kTaskList).size(), 0u);
}

// ---------------------------------------------------------------- from scripts

// The action script's skill and spell, started by their buttons.
TEST_F(PlayerAttacks, ActionScriptThrowsTheConeAndCastsTheSpecialAttack)
{
    TaskPlayerSefa* player = spawnPlayer();
    Target* ahead = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 300.0f));
    frame();
    // Cursor 2 and plenty of skill points let the skill button start the cone; the tap itself runs
    // the frame in which action state 10 is entered.
    player->skillCursor = 2;
    player->skillPoints = 1000;
    tap(dinput::DIK_C);
    EXPECT_EQ(player->actionState, 10);
    EXPECT_NE(onlyAttack<TaskAttackCone>(), nullptr);
    frames(60);
    EXPECT_EQ(ahead->life, kInitialLife - 12);
    EXPECT_EQ(player->actionState, 0);

    // The spell: the first hit draws the enemy in, the wave then strikes it.
    Target* near = spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 180.0f));
    frame();
    player->spellPoints = 1000;
    tap(dinput::DIK_B);
    EXPECT_EQ(player->actionState, 11);
    EXPECT_NE(onlyAttack<TaskAttackSpFirst>(), nullptr);
    // Returns the first frame (1 to 60) on which a shock wave exists, or -1 if none appears, which
    // then fails the check below.
    const int waveFrame = [&] {
        for (int i = 1; i <= 60; ++i) {
            frame();
            if (!tasksOf<TaskShockWave>(TaskAttackBase::kTaskList).empty()) return i;
        }
        return -1;
    }();
    EXPECT_GT(waveFrame, 20);
    // The target at z 180 has been drawn within 60 of the player, and has lost no life, by the
    // time the wave appears.
    EXPECT_LT(near->getPos()->z, 60.0f) << "not drawn in before the wave";
    EXPECT_EQ(near->life, kInitialLife);
    frames(60);
    EXPECT_EQ(near->life, kInitialLife - 80);
    EXPECT_EQ(player->actionState, 0);
    // The spell spends all 1000 spell points.
    EXPECT_EQ(player->spellPoints, 0u);
}

TEST_F(PlayerAttacks, MakersCalledWithHostileNumbersStaySafeAndEnd)
{
    TaskPlayerSefa* player = spawnPlayer();
    spawn(TaskCharacter::GroupZako, Vector3(0.0f, 0.0f, 150.0f));
    frame();
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    // The script keeps a reference to the player in ::p; inf and nan are built in the script from
    // 1e39 and inf - inf.
    ASSERT_EQ(runScriptSource("::p <- GetPlayer(); ::inf <- 1e39; ::nan <- inf - inf;"), "");
    const char* const calls[] = {
        "p.makeAttackCone(nan, inf, -2.0, 1e30, -3.0, nan, inf, nan)",
        "p.makeAttackCone(-100.0, -5.0, 0.0, -50.0, 1e30, 1e30, -1.0, 0.5)",
        "p.makeAttackCone(1e30, 1e30, 1e30, 1e30, 1e30, 1e30, 0.0, 0.3)",
        "p.makeSpFirst(Vec3(nan, inf, -inf), nan, inf, nan, inf, nan)",
        "p.makeSpFirst(Vec3(), -50.0, 0.2, -1.0, 1e30, -1e30)",
        "p.makeSpFinish(inf, nan, -inf, 1e30, nan, inf, nan, nan)",
        "p.makeSpFinish(1e30, 1e30, 1e30, 1e30, 3e9, 0.4, 0.0, 0.0)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // Each call with non-finite, huge or negative numbers must return no error, and three
        // frames then run with whatever attack it made.
        EXPECT_EQ(runScriptSource(std::string(call) + ";"), "");
        frames(3);
    }
    for (const char* wrong : {"p.makeAttackCone(1.0)", "p.makeSpFirst(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)",
                              "p.makeSpFinish(\"far\", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)"}) {
        // Wrong argument counts or types must come back as a script error.
        EXPECT_NE(runScriptSource(std::string(wrong) + ";"), "") << wrong;
    }
    frames(60);
    // After 60 more frames every attack has ended, and the player is still alive.
    EXPECT_EQ(tasksOf<TaskAttackBase>(TaskAttackBase::kTaskList).size(), 0u);
    EXPECT_TRUE(player->isAlive());
    // Dropping ::p releases the script's reference to the player before TearDown.
    EXPECT_EQ(runScriptSource("::p = null;"), "");
}

TEST_F(PlayerAttacks, MissionScriptSwitchesTheSpiritThatComesWithThePlayer)
{
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    // With no player and no spirit, the call still returns no error.
    EXPECT_EQ(runScriptSource("SetEnableLumetLight(true);"), "") << "harmless without a spirit";
    EXPECT_EQ(runScriptSource("PushTaskPlayer(Vec3(300.0, 0.0, 0.0));"), "");
    auto* spirit = tasks_.findTaskOfType<TaskLumet>();
    auto* player = tasks_.findTaskOfType<TaskPlayer>();
    ASSERT_NE(spirit, nullptr);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(spirit->getOwner(), player);
    // This expected position holds only if the spirit was placed before the player was moved to x
    // 300.
    EXPECT_EQ(*spirit->getPos(), Vector3(-200.0f, 200.0f, 200.0f)) << "placed before the player was moved";
    EXPECT_EQ(runScriptSource("PushTaskPlayer(Vec3(0.0, 0.0, 0.0));"), "");
    // Pushing the player a second time does not add a second spirit.
    EXPECT_EQ(tasksOf<TaskLumet>(TaskLumet::kTaskList).size(), 1u) << "the same player keeps its one spirit";

    struct Step {
        const char* call;
        bool lit;
    };
    const Step steps[] = {{"SetEnableLumetLight(true);", true}, {"SetEnableLumetLight(false);", false},
                          {"SetEnableLumetLight(true);", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(runScriptSource(step.call), "");
        frame();
        // After each call and one frame, both the flag and the light task follow the value passed.
        EXPECT_EQ(spirit->lightEnabled != 0, step.lit);
        EXPECT_EQ(spirit->getLight() != nullptr, step.lit);
    }
    // Only a bool is accepted; the integer 1 is refused with an argument error.
    EXPECT_EQ(runScriptSource("SetEnableLumetLight(1);"), "Incorrect function argument");
}

}  // namespace
