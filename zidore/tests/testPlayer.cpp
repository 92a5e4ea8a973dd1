// The players: the button cache and the "TaskPlayer" script class, the main
// player's control step driven by keys fed to the game pad (running, turning,
// jumping and landing), its own action script (the combo chained by timing,
// skills and the spell paying their points), the same controls played from
// recorded input, the main player's heads-up display, and the player's
// global functions called from a mission script.
#include "SysCharacter.h"
#include "TaskCameraGame.h"
#include "TaskPlayerSefa.h"
#include "TaskPlayerScript.h"
#include "dinputFake.h"
#include "logLines.h"
#include "missionFuncs.h"
#include "missionFuncsDouble.h"
#include "missionFuncsPlayer.h"
#include "missionFunctionTable.h"
#include "playerTestSupport.h"
#include "qeEngine.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeInputReplay.h"
#include "qeMotion.h"
#include "qeTask.h"
#include "qeView.h"
#include "scriptDriverFixture.h"
#include "scriptTestRun.h"
#include "fullTaskHeap.h"

#include <cmath>

namespace {

using qe::f32;
using qe::s32;
using qe::math::Vector3;
using qe::system::GamePad;

constexpr f32 kFrame = 1.0f / 60.0f;

// Every motion the main player's table plays, twelve frames each.
qe::resource::MotionPack* playerMotions()
{
    auto* pack = new qe::resource::MotionPack();
    for (s32 number : {0, 1, 2, 4, 5, 20, 21, 22, 23, 24, 25, 26, 29, 40, 41, 42, 43, 44, 45, 50, 51, 52, 53, 54, 55,
                       70, 73, 75, 80, 81, 82, 83}) {
        auto* motion = new qe::module::Motion();
        motion->number = number;
        motion->allocate(0, 12, 0);
        pack->addMotion(motion, false);
        motion->release();
    }
    return pack;
}

// The highest a jump from the ground gets in the frames: up at 48 per frame,
// minus gravity 2, slowed by 0.95 a frame.
f32 jumpPeak(f32 ground, int frames)
{
    f32 speed = 48.0f;
    f32 height = ground;
    f32 peak = ground;
    for (int i = 0; i < frames; ++i) {
        speed = (speed - 2.0f) * 0.95f;
        height += speed;
        peak = std::max(peak, height);
    }
    return peak;
}

// The way the player faces: its rotation applied to +z.
Vector3 facing(TaskPlayerSefa* player)
{
    Vector3 forward(0.0f, 0.0f, 1.0f);
    qe::math::Matrix rotation;
    d3dx::D3DXMatrixRotationQuaternion(&rotation, player->getQuat());
    d3dx::D3DXVec3TransformNormal(&forward, &forward, &rotation);
    return forward;
}

class Players : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        missionDouble::clearGameValues();
        missionDouble::setGameValue("playerSkillRegen", 0.0f);
        missionDouble::setGameValue("hitCounterDamage", 1.0f);
        for (const char* bonus : {"skillBonus2x", "skillBonus3x", "skillBonus4x", "skillBonus5x"}) {
            missionDouble::setGameValue(bonus, 1000.0f);
        }
        ASSERT_TRUE(playertest::startFakePad(pad_));
        bindKey(0, dinput::DIK_X);  // jump
        bindKey(1, dinput::DIK_Z);  // combo
        bindKey(2, dinput::DIK_C);  // skill
        bindKey(3, dinput::DIK_B);  // spell
        bindKey(5, dinput::DIK_V);  // skill cursor
        bindKey(16, dinput::DIK_UP);
        bindKey(17, dinput::DIK_RIGHT);
        bindKey(18, dinput::DIK_DOWN);
        bindKey(19, dinput::DIK_LEFT);
        // The game's own action script, from its source.
        std::filesystem::create_directories(root_ / "game/chara/chara0000");
        const std::string bnt = compile("sefra", playertest::readSource(QE_SOURCE_DIR "/data/game/chara/chara0000/sefra.nut"));
        std::filesystem::rename(bnt, root_ / "game/chara/chara0000/sefra.bnt");
        startScriptSystem();
        tasks_.init(nullptr);
        capture_.clear();  // the fixture's root has no resident scripts
    }
    void TearDown() override
    {
        tasks_.clearAll();
        playertest::stopFakePad();
        ScriptDriverFixture::TearDown();
    }

    void bindKey(int control, int key) { playertest::bindKey(pad_, control, key); }

    // The main player, set up as on its first frame, standing on ground.
    TaskPlayerSefa* spawnPlayer()
    {
        auto* player = new TaskPlayerSefa();
        qe::resource::MotionPack* pack = playerMotions();
        player->setMotionPack(pack);
        pack->release();
        tasks_.push(player, 1);
        player->setup();
        player->gravityEnabled = 0;
        player->landed = 1;
        return player;
    }

    // One frame of input and the player's update.
    void frame(TaskPlayerSefa* player)
    {
        qe::input::update();
        player->update();
        pad_.update(GamePad::kAfterDraw);
    }
    void frames(TaskPlayerSefa* player, int count)
    {
        for (int i = 0; i < count; ++i) frame(player);
    }
    // The player's highest point over the frames.
    f32 highestOver(TaskPlayerSefa* player, int count)
    {
        f32 highest = player->getPos()->y;
        for (int i = 0; i < count; ++i) {
            frame(player);
            highest = std::max(highest, player->getPos()->y);
        }
        return highest;
    }
    // Frames until the condition holds (at most limit); the count, or -1.
    template <class Condition>
    int runUntil(TaskPlayerSefa* player, Condition&& condition, int limit = 120)
    {
        for (int i = 1; i <= limit; ++i) {
            frame(player);
            if (condition()) return i;
        }
        return -1;
    }
    // A key pressed for one frame, then let go.
    void tap(TaskPlayerSefa* player, int key)
    {
        dinput::feedKey(key, true);
        frame(player);
        dinput::feedKey(key, false);
    }

    // Plays recorded input (the lines after the replay's first line) from the
    // next frame on.
    void playRecorded(const std::string& lines)
    {
        const std::filesystem::path path = root_ / "recorded.txt";
        std::ofstream(path) << "DovaAction input replay 1\n" << lines;
        ASSERT_TRUE(qe::input::startReplay(path.string().c_str()));
    }
    // The action states of the frames, each change once.
    std::vector<s32> actionStatesOver(TaskPlayerSefa* player, int count)
    {
        std::vector<s32> states;
        for (int i = 0; i < count; ++i) {
            frame(player);
            if (states.empty() || states.back() != player->actionState) states.push_back(player->actionState);
        }
        return states;
    }

    qe::system::Task tasks_;
    SysCharacter characters_;
    GamePad pad_;
};

// ---------------------------------------------------------------- the button cache and the script class

TEST_F(Players, CachedPressesExpireAfterTheirHoldTimeAndClearOnce)
{
    TaskPlayerSefa* player = spawnPlayer();
    player->setControllableSelf(false);  // the cache only, no actions
    player->setControllableSelf(true);
    player->actionState = 9;  // busy: presses stay in the cache
    dinput::feedKey(dinput::DIK_C, true);
    frame(player);
    dinput::feedKey(dinput::DIK_C, false);
    // The skill entry holds 0.3 s: pressed this frame and 17 more.
    int held = 1;
    while (player->getButtonCache(TaskPlayerSefa::EntrySkill) && held < 40) {
        frame(player);
        ++held;
    }
    EXPECT_NEAR(held, 19, 1);

    // Forced presses: 0 s is gone by the next update, a longer one stays.
    player->setButtonCacheForce(TaskPlayerSefa::EntrySpell, 0.0f);
    frame(player);
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntrySpell));
    player->setButtonCacheForce(TaskPlayerSefa::EntrySpell, 0.2f);
    frame(player);
    EXPECT_TRUE(player->getButtonCache(TaskPlayerSefa::EntrySpell));
    // Switching the player's own control off drops every press; on again restores none.
    player->setControllableSelf(false);
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntrySpell));
    player->setControllableSelf(true);
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntrySpell));

    // Indexes outside the cache touch nothing.
    capture_.clear();
    EXPECT_FALSE(player->getButtonCache(4));
    player->setButtonCacheForce(-1, 1.0f);
    player->clearButtonCache(99);
    EXPECT_EQ(capture_.failedChecks(), (std::vector<std::string>{"index over", "index over", "index over"}));
}

TEST_F(Players, ScriptMadePlayerAnswersTheBaseDefaultsAndRefusesWrongArguments)
{
    struct Case {
        const char* expression;
        const char* expected;  // the result as text, or the error
    };
    const Case cases[] = {
        {"p.getButtonCache(0)", "false"},
        {"p.getJumpPower()", "48"},
        {"p.isControllableFinal()", "true"},
        {"p.getSkillCount()", "0"},
        {"p.isJumpUnlimited()", "false"},
        {"p.useSpellPoint()", "false"},
        {"p.makeSpFirst(Vec3(), 1.0, 1.0, 1.0, 1.0, 1.0) instanceof TaskAttackBase", "true"},
        {"p.isAscend()", "false"},  // at rest the vertical speed equals the border
        {"p.getMoveSpeed()", "0"},  // the steered speed, not the setting
        {"p.getButtonCache(1)", "false"},  // outside a cache of one: refused
        {"p.setJumpPower(1)", "Incorrect function argument"},
        {"p.getButtonCache(0.0)", "Incorrect function argument"},
        {"p.issueSlash(AttackForward(), AttackCollision())", "Incorrect function argument"},
        {"\"checkCircleDistance\" in p", "false"},  // the enemies' part of the issue list
        {"p.drawCopied(0.0, 0.0, 0.0, Vec3())", "Incorrect function argument"},
        {"typeof p.beginTrail(7, 0.0, 1.0)", "null"},
    };
    ASSERT_EQ(runScriptSource("::p <- TaskPlayer(); p.setMoveSpeed(5.0);"), "");
    for (const Case& c : cases) {
        const std::string error = runScriptSource(std::string("::result <- \"\" + (") + c.expression + ");");
        EXPECT_EQ(error.empty() ? globalString("result") : error, c.expected) << c.expression;
    }
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{"index over"});
    EXPECT_EQ(runScriptSource("::p = null;"), "");
}

// ---------------------------------------------------------------- controls

TEST_F(Players, StickAndDirectionKeysGiveACameraRelativeMove)
{
    TaskPlayerSefa* player = spawnPlayer();
    struct Case {
        std::vector<int> keys;
        Vector3 move;  // per unit of move speed; no camera looks along -z
    };
    const f32 diagonal = std::sqrt(0.5f);
    const Case cases[] = {
        {{}, {0.0f, 0.0f, 0.0f}},
        {{dinput::DIK_UP}, {0.0f, 0.0f, -1.0f}},
        {{dinput::DIK_DOWN}, {0.0f, 0.0f, 1.0f}},
        {{dinput::DIK_LEFT}, {-1.0f, 0.0f, 0.0f}},
        {{dinput::DIK_RIGHT}, {1.0f, 0.0f, 0.0f}},
        {{dinput::DIK_LEFT, dinput::DIK_RIGHT}, {0.0f, 0.0f, 0.0f}},
        {{dinput::DIK_UP, dinput::DIK_LEFT}, {-diagonal, 0.0f, -diagonal}},  // normalised when longer than 1
    };
    for (const Case& c : cases) {
        for (int key : c.keys) dinput::feedKey(key, true);
        qe::input::update();
        const Vector3 move = player->computeMoveInput() / player->moveSpeed;
        EXPECT_NEAR(move.x, c.move.x, 1e-6f) << c.keys.size();
        EXPECT_NEAR(move.y, 0.0f, 1e-6f);
        EXPECT_NEAR(move.z, c.move.z, 1e-6f) << c.keys.size();
        for (int key : c.keys) dinput::feedKey(key, false);
    }
}

TEST_F(Players, RunningTurnsTowardTheMoveAndStopsWithTheKey)
{
    TaskPlayerSefa* player = spawnPlayer();
    dinput::feedKey(dinput::DIK_RIGHT, true);
    frames(player, 20);
    EXPECT_NEAR(player->getMoveSpeed(), 2.8f, 1e-5f);
    EXPECT_GT(player->getPos()->x, 100.0f);
    EXPECT_EQ(player->motionState, 1u);  // run
    // Facing +x: a quarter turn about Y, reached a little every frame.
    EXPECT_GT(facing(player).x, 0.99f);

    dinput::feedKey(dinput::DIK_RIGHT, false);
    frame(player);
    EXPECT_EQ(player->getMoveSpeed(), 0.0f);
    EXPECT_EQ(player->motionState, 0u);  // stand

    // The game's control switch off: no move, whatever the keys.
    player->setControllable(false);
    dinput::feedKey(dinput::DIK_LEFT, true);
    frames(player, 3);
    EXPECT_EQ(player->getMoveSpeed(), 0.0f);
}

TEST_F(Players, JumpRisesByItsPowerAndLandsIntoStandOrRun)
{
    TaskPlayerSefa* player = spawnPlayer();
    player->gravityEnabled = 1;
    const f32 ground = player->getPos()->y;
    tap(player, dinput::DIK_X);
    EXPECT_TRUE(player->isJump());
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntryJump));  // used once
    player->landed = 0;
    EXPECT_NEAR(highestOver(player, 25), jumpPeak(ground, 25), 0.5f);
    EXPECT_EQ(player->motionState, 10u);  // falling
    // A press in the air is no jump.
    tap(player, dinput::DIK_X);
    EXPECT_LT(player->velocity.y, 0.0f);
    frames(player, 10);  // the press runs out before the player lands

    // Landing still: the landing motion, then standing.
    player->landed = 1;
    player->gravityEnabled = 0;
    player->velocity = Vector3(0.0f, 0.0f, 0.0f);
    frame(player);
    EXPECT_FALSE(player->isJump());
    EXPECT_EQ(player->getAirTime(), 0.0f);
    EXPECT_EQ(player->motionState, 11u);
    EXPECT_GT(runUntil(player, [&] { return player->motionState == 0u; }, 30), 5);

    // Landing with the stick held: straight into the run.
    player->landed = 0;
    player->jumping = 1;
    frame(player);
    ASSERT_EQ(player->motionState, 10u);
    player->landed = 1;
    dinput::feedKey(dinput::DIK_LEFT, true);
    frame(player);
    EXPECT_EQ(player->motionState, 1u);
}

// ---------------------------------------------------------------- actions

TEST_F(Players, ComboChainsInsideTheWindowAndStartsAgainAfterIt)
{
    TaskPlayerSefa* player = spawnPlayer();
    tap(player, dinput::DIK_Z);
    EXPECT_EQ(player->actionState, 2);
    EXPECT_EQ(player->motionState, 12u);
    EXPECT_TRUE(player->trails[0].trail.enabled);
    EXPECT_EQ(player->getComboState(), 2);
    // The swing's hit: the player's slash in front of it.
    frames(player, 8);
    const TaskComboSlash* slash = tasks_.findTaskOfType<TaskComboSlash>();
    ASSERT_NE(slash, nullptr);
    EXPECT_EQ(slash->hitRecord.damage, 20);
    EXPECT_EQ(slash->hitRecord.groupTarget, 56);
    EXPECT_EQ(slash->getOwner(), player);
    EXPECT_EQ(slash->offset.z, 80.0f);
    // Each swing's window opens with its hit: a press there chains the next swing.
    for (s32 action : {3, 4}) {
        SCOPED_TRACE(action);
        if (action == 4) frames(player, 8);
        tap(player, dinput::DIK_Z);
        EXPECT_GT(runUntil(player, [&] { return player->actionState == action; }, 40), 0);
        EXPECT_EQ(player->getComboState(), action);
        EXPECT_EQ(player->motionState, static_cast<qe::u32>(10 + action));
    }
    // The third swing ends the combo.
    EXPECT_GT(runUntil(player, [&] { return player->actionState == 0; }, 60), 0);
    EXPECT_EQ(player->getComboState(), 2);

    // A press after a swing's window closed: no second swing, a new combo from the first.
    tap(player, dinput::DIK_Z);
    const int ended = runUntil(player, [&] { return player->actionState != 2; }, 60);
    EXPECT_GT(ended, 20);
    EXPECT_EQ(player->actionState, 0);
    tap(player, dinput::DIK_Z);
    EXPECT_EQ(player->actionState, 2);
    EXPECT_EQ(player->motionState, 12u);
}

TEST_F(Players, SkillsAndTheSpellPayTheirPointsAndALostPressIsCleared)
{
    TaskPlayerSefa* player = spawnPlayer();
    struct Case {
        const char* what;
        qe::u32 cursor;
        qe::u32 points;
        s32 action;        // after the press: the skill's action state, 0 when it did not start
        qe::u32 left;
    };
    const Case cases[] = {
        {"stinger without a unit", 1, 999, 0, 999},
        {"stinger", 4, 1000, 9, 0},
        {"rolling slash one point short", 0, 1999, 0, 1999},
        {"rolling slash", 3, 2000, 8, 0},
        {"cone", 2, 1500, 10, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->actionState = 0;
        player->skillCursor = c.cursor;
        player->skillPoints = c.points;
        tap(player, dinput::DIK_C);
        EXPECT_EQ(player->actionState, c.action);
        EXPECT_EQ(player->skillPoints, c.left);
        EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntrySkill));  // used or lost, never repeated
        frames(player, 60);
        EXPECT_EQ(player->actionState, 0);
    }

    // The spell waits in the cache for its points; the script spends them.
    player->spellPoints = 999;
    tap(player, dinput::DIK_B);
    EXPECT_EQ(player->actionState, 0);
    EXPECT_TRUE(player->getButtonCache(TaskPlayerSefa::EntrySpell));
    player->addSpellPoint(1);
    frame(player);
    EXPECT_EQ(player->actionState, 11);
    EXPECT_EQ(player->spellPoints, 0u);
    EXPECT_TRUE(player->isInvincible());
    frames(player, 80);
    EXPECT_EQ(player->actionState, 0);
    EXPECT_FALSE(player->isInvincible());

    // Skill, spell and combo in one frame: only the skill rule runs.
    player->skillCursor = 1;
    player->skillPoints = 1000;
    player->spellPoints = 1000;
    for (int key : {dinput::DIK_C, dinput::DIK_B, dinput::DIK_Z}) dinput::feedKey(key, true);
    frame(player);
    EXPECT_EQ(player->actionState, 9);
    EXPECT_TRUE(player->getButtonCache(TaskPlayerSefa::EntrySpell));
    EXPECT_TRUE(player->getButtonCache(TaskPlayerSefa::EntryCombo));
}

TEST_F(Players, PointsComboAndTrailsKeepTheirBounds)
{
    TaskPlayerSefa* player = spawnPlayer();
    struct Case {
        s32 add;
        qe::u32 spell;
    };
    for (const Case& c : {Case{-5000, 0}, Case{5000, 1000}, Case{-2147483647 - 1, 0}, Case{2147483647, 1000}}) {
        player->addSpellPoint(c.add);
        EXPECT_EQ(player->spellPoints, c.spell) << c.add;
    }
    for (const auto& [set, got] : {std::pair{9, 7}, {-1, 2}, {5, 5}}) {
        player->setComboState(set);
        EXPECT_EQ(player->getComboState(), got) << set;
    }

    // Skill points refill every frame up to the units' cap, never below 0.
    missionDouble::setGameValue("playerSkillRegen", 300.0f);
    player->skillPoints = 1900;
    frame(player);
    EXPECT_EQ(player->skillPoints, 2000u);
    player->setSkillUnitCount(1);
    EXPECT_EQ(player->skillPoints, 2000u);  // clipped at the next refill only
    frame(player);
    EXPECT_EQ(player->skillPoints, 1000u);
    missionDouble::setGameValue("playerSkillRegen", -5000.0f);
    frame(player);
    EXPECT_EQ(player->skillPoints, 0u);
    capture_.clear();
    player->setSkillUnitCount(-3);
    EXPECT_EQ(player->getSkillUnitCount(), 1);
    EXPECT_EQ(capture_.failedChecks().size(), 1u);

    // A trail on after its delay and off at delay + duration; indexes 0..2 only.
    player->beginTrail(1, 0.2f, 0.5f);
    EXPECT_FALSE(player->trails[1].trail.enabled);
    int on = -1;
    int off = -1;
    for (int i = 1; i <= 60; ++i) {
        frame(player);
        if (on < 0 && player->trails[1].trail.enabled) on = i;
        if (on > 0 && off < 0 && !player->trails[1].trail.enabled) off = i;
    }
    EXPECT_EQ(on, 13);   // 0.2 s
    EXPECT_EQ(off, 43);  // 0.7 s
    player->beginTrail(1, 0.0f, 0.5f);
    EXPECT_TRUE(player->trails[1].trail.enabled);
    player->endTrail(1);
    EXPECT_FALSE(player->trails[1].trail.enabled);
    capture_.clear();
    player->beginTrail(3, 0.0f, 1.0f);
    player->endTrail(-1);
    EXPECT_EQ(capture_.failedChecks(), (std::vector<std::string>{"index over", "index over"}));
}

TEST_F(Players, KnockDownBlocksControlUntilTheGetUpEnds)
{
    TaskPlayerSefa* player = spawnPlayer();
    HitRecord hit;
    hit.down = true;
    hit.hitBack = Vector3(0.0f, 5.0f, 0.0f);
    player->pushDamage(hit);
    player->setButtonCacheForce(TaskPlayerSefa::EntryCombo, 5.0f);
    frame(player);
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntryCombo));
    EXPECT_EQ(player->actionState, 13);
    EXPECT_EQ(player->motionState, 32u);
    EXPECT_FLOAT_EQ(player->velocity.y, 5.0f * 0.95f);
    player->damageQueue.clear();
    // Knocked down to its end, then getting up; presses meanwhile are dropped.
    dinput::feedKey(dinput::DIK_Z, true);
    EXPECT_GT(runUntil(player, [&] { return player->motionState == 8u; }, 60), 0);
    dinput::feedKey(dinput::DIK_Z, false);
    EXPECT_EQ(player->actionState, 13);
    EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntryCombo));
    EXPECT_GT(runUntil(player, [&] { return player->actionState == 0; }, 60), 0);
    tap(player, dinput::DIK_Z);
    EXPECT_EQ(player->actionState, 2);
}

// Revived after a death, the player gets up with its life back and dies no
// second time; its next death is handled again.
TEST_F(Players, ARevivedPlayerDiesOnceAndItsNextDeathIsHandled)
{
    TaskPlayerSefa* player = spawnPlayer();
    player->setLife(0);
    frame(player);
    ASSERT_TRUE(player->deathHandled);
    EXPECT_EQ(player->actionState, TaskPlayerSefa::ActionDead);

    player->setRevive();
    EXPECT_EQ(player->life, player->initialLife);
    EXPECT_FALSE(player->deathHandled);
    frame(player);
    EXPECT_FALSE(player->deathHandled) << "the death ran again after the revive";
    EXPECT_EQ(player->actionState, TaskPlayerSefa::ActionDown);
    EXPECT_EQ(player->motionState, 8u);  // getting up
    EXPECT_GT(runUntil(player, [&] { return player->actionState == TaskPlayerSefa::ActionFree; }, 60), 0);
    EXPECT_FALSE(player->deathHandled) << "the next death would go unhandled";

    player->setLife(0);
    frame(player);
    EXPECT_TRUE(player->deathHandled);
    EXPECT_EQ(player->actionState, TaskPlayerSefa::ActionDead);
}

TEST_F(Players, DamageReactionTurnsToTheSideTheHitCameFrom)
{
    TaskPlayerSefa* player = spawnPlayer();  // at the origin, facing +z
    struct Case {
        const char* from;
        Vector3 hitBack;    // the push the hit gives
        Vector3 attackPos;  // used when the push is too short to show a side
        qe::u32 motion;
    };
    const Case cases[] = {
        {"front", {0.0f, 0.0f, -5.0f}, {}, 2},
        {"back", {0.0f, 0.0f, 5.0f}, {}, 3},
        {"right", {-5.0f, 0.0f, 0.0f}, {}, 4},
        {"left", {5.0f, 0.0f, 0.0f}, {}, 5},
        {"behind, no push", {}, {0.0f, 0.0f, -100.0f}, 3},
        {"left, no push", {}, {-100.0f, 0.0f, 10.0f}, 5},
    };
    for (const Case& c : cases) {
        player->setPosForce(Vector3(0.0f, 0.0f, 0.0f));
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        player->setMotionState(0, true);
        HitRecord hit;
        hit.hitBack = c.hitBack;
        hit.attackPos = c.attackPos;
        player->pushDamage(hit);
        player->damageTime = 0.5f;
        frame(player);
        EXPECT_EQ(player->motionState, c.motion) << c.from;
        player->damageQueue.clear();
    }
}

// ---------------------------------------------------------------- recorded input

TEST_F(Players, ARecordedRunTurnsStopsJumpsAndLands)
{
    TaskPlayerSefa* player = spawnPlayer();
    playRecorded("20 key RIGHT\n"
                 "1\n"
                 "1 key X\n");
    frames(player, 20);
    EXPECT_EQ(player->motionState, 1u);  // run
    EXPECT_GT(player->getPos()->x, 100.0f);
    EXPECT_GT(facing(player).x, 0.99f);
    frame(player);
    EXPECT_EQ(player->getMoveSpeed(), 0.0f);
    EXPECT_EQ(player->motionState, 0u);  // stand

    player->gravityEnabled = 1;
    const f32 ground = player->getPos()->y;
    frame(player);
    EXPECT_TRUE(player->isJump());
    player->landed = 0;
    EXPECT_NEAR(highestOver(player, 25), jumpPeak(ground, 25), 0.5f);  // the replay has ended: nothing held
    EXPECT_EQ(player->motionState, 10u);  // falling

    // Landing with the stick held runs on; landing still plays the landing.
    struct Case {
        const char* held;
        qe::u32 motion;
    };
    for (const Case& c : {Case{"1 key LEFT\n", 1u}, Case{"1\n", 11u}}) {
        player->gravityEnabled = 0;
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        player->landed = 0;
        player->jumping = 1;
        frame(player);
        ASSERT_EQ(player->motionState, 10u);
        player->landed = 1;
        playRecorded(c.held);
        frame(player);
        EXPECT_EQ(player->motionState, c.motion) << c.held;
    }
}

TEST_F(Players, ARecordedComboChainsOnlyInsideEachSwingsWindow)
{
    struct Case {
        const char* what;
        const char* recorded;
        std::vector<s32> actions;  // each change of the action state
        std::size_t slashes;       // the swings' hits
    };
    // A swing winds up for 6 frames, then its window stays open for 18.
    const Case cases[] = {
        {"three presses in rhythm", "1 key Z\n15\n1 key Z\n23\n1 key Z\n", {2, 3, 4, 0}, 3},
        {"the second press after the window", "1 key Z\n30\n1 key Z\n", {2, 0, 2, 0}, 2},
        {"a press held down is one press", "12 key Z\n", {2, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskPlayerSefa* player = spawnPlayer();
        playRecorded(c.recorded);
        EXPECT_EQ(actionStatesOver(player, 120), c.actions);
        EXPECT_EQ(tasks_.countTasks(5), c.slashes);
        EXPECT_EQ(player->getComboState(), 2);
        tasks_.clearAll();
    }
}

TEST_F(Players, RecordedSkillAndSpellPressesPayTheirPointsOrAreLost)
{
    TaskPlayerSefa* player = spawnPlayer();
    struct Case {
        const char* what;
        const char* recorded;
        qe::u32 cursor;
        qe::u32 skill;
        qe::u32 spell;
        s32 action;  // after the first frame
        qe::u32 skillLeft;
        qe::u32 spellLeft;
        bool spellCached;
    };
    const Case cases[] = {
        {"stinger without a unit: the press is lost", "1 key C\n", 1, 999, 0, 0, 999, 0, false},
        {"rolling slash", "1 key C\n", 3, 2000, 0, 8, 0, 0, false},
        {"rolling slash one point short", "1 key C\n", 0, 1999, 0, 0, 1999, 0, false},
        {"cone", "1 key C\n", 2, 1500, 0, 10, 500, 0, false},
        {"spell without its points waits", "1 key B\n", 1, 0, 999, 0, 0, 999, true},
        {"spell: the script spends the points", "1 key B\n", 1, 0, 1000, 11, 0, 0, false},
        {"skill, spell and combo at once: the skill", "1 key C key B key Z\n", 1, 1000, 1000, 9, 0, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->skillCursor = c.cursor;
        player->skillPoints = c.skill;
        player->spellPoints = c.spell;
        playRecorded(c.recorded);
        frame(player);
        EXPECT_EQ(player->actionState, c.action);
        EXPECT_EQ(player->skillPoints, c.skillLeft);
        EXPECT_EQ(player->spellPoints, c.spellLeft);
        EXPECT_FALSE(player->getButtonCache(TaskPlayerSefa::EntrySkill));  // used or lost, never repeated
        EXPECT_EQ(player->getButtonCache(TaskPlayerSefa::EntrySpell), c.spellCached);
        EXPECT_GT(runUntil(player, [&] { return player->actionState == 0; }, 240), 0);
        player->clearAllButtonCache();
    }
}

// ---------------------------------------------------------------- the main player's heads-up display

TEST_F(Players, TheMainPlayerMakesFeedsShowsAndKillsItsHUD)
{
    // A skill counter script that tells which slot its extend signal ran in.
    std::filesystem::create_directories(root_ / "HUD");
    std::filesystem::rename(compile("counter", "function threadExtendSignal(self, slot) { ::extendSlot <- slot; }"),
                            root_ / "HUD/sefa_skillCounter.bnt");
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    EXPECT_EQ(runScriptSource("::none <- \"\" + _extendSkillPoint();"), "");
    EXPECT_EQ(globalString("none"), "false");  // no main player

    TaskPlayerSefa* player = spawnPlayer();
    characters_.refreshPlayer(true);
    TaskValueIndicator* gauge = player->lifeGauge.get();
    TaskValueHUD* skills = player->skillCounter.get();
    TaskValueHUD* spells = player->spellCounter.get();
    ASSERT_NE(gauge, nullptr);
    ASSERT_NE(skills, nullptr);
    ASSERT_NE(spells, nullptr);
    EXPECT_EQ(tasks_.countTasks(1), 4u);  // the player and its three
    EXPECT_EQ(gauge->batchType, 35);
    EXPECT_EQ(skills->value, 100.0f);
    EXPECT_EQ(skills->traced, 100.0f);
    EXPECT_EQ(skills->valueMax, 2000.0f);
    EXPECT_EQ(spells->value, 1000.0f);
    EXPECT_EQ(spells->valueMax, 1000.0f);

    // Every frame: the points as they were before the refill, and the life.
    missionDouble::setGameValue("playerSkillRegen", 10.0f);
    player->skillPoints = 1500;
    player->spellPoints = 300;
    player->setLife(75);
    frame(player);
    EXPECT_EQ(skills->value, 1500.0f);
    EXPECT_EQ(player->skillPoints, 1510u);
    EXPECT_EQ(spells->value, 300.0f);
    EXPECT_FLOAT_EQ(gauge->value, 0.5f);
    player->setSkillUnitCount(3);
    EXPECT_EQ(skills->valueMax, 3000.0f);

    // The mission functions reach the counter of the current main player.
    EXPECT_EQ(runScriptSource("SetPlayerSkillCounterRender(false);"), "");
    EXPECT_FALSE(skills->isRenderEnable());
    EXPECT_EQ(runScriptSource("SetPlayerSkillCounterRender(true); ::extended <- \"\" + _extendSkillPoint();"), "");
    EXPECT_TRUE(skills->isRenderEnable());
    EXPECT_EQ(globalString("extended"), "true");
    skills->update();
    EXPECT_EQ(globalInt("extendSlot"), 1);

    // A HUD task that ends is forgotten; the player's end kills the others.
    spells->kill();
    player->lateUpdate();
    EXPECT_FALSE(player->spellCounter);
    EXPECT_EQ(player->skillCounter.get(), skills);
    player->kill();
    EXPECT_FALSE(gauge->isAlive());
    EXPECT_FALSE(skills->isAlive());
    EXPECT_FALSE(player->lifeGauge);
    EXPECT_FALSE(player->skillCounter);
    tasks_.clearAll();
    EXPECT_EQ(tasks_.countTasks(1), 0u);
}

// A character of a group, alive or not.
using Target = GroupTarget;

TEST_F(Players, HitsRefillSpellPointsByTheTargetsKindAndFate)
{
    missionDouble::setGameValue("spellRegenZakoHit", 10.9f);
    missionDouble::setGameValue("spellRegenZakoDead", 100.0f);
    missionDouble::setGameValue("spellRegenBossHit", 20.0f);
    missionDouble::setGameValue("spellRegenBossDead", 300.0f);
    TaskPlayerSefa* player = spawnPlayer();
    struct Case {
        s32 group;
        s32 life;
        qe::u32 gained;
    };
    const Case cases[] = {
        {TaskCharacter::GroupZako, 5, 10},  // truncated
        {TaskCharacter::GroupZako, 0, 100},
        {TaskCharacter::GroupBoss, 5, 20},
        {TaskCharacter::GroupBoss, -3, 300},
        {TaskCharacter::GroupGimmick, 0, 0},
    };
    for (const Case& c : cases) {
        auto* target = new Target(c.group);
        target->life = c.life;
        player->spellPoints = 0;
        HitRecord record;
        record.owner.reset(player);
        player->onAttackHit(target, record);
        EXPECT_EQ(player->spellPoints, c.gained) << c.group << " " << c.life;
        target->release();
    }
}

// ---------------------------------------------------------------- the player's global functions

TEST_F(Players, MissionScriptCreatesFindsAndSteersThePlayer)
{
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    // Without a player every function is harmless.
    EXPECT_EQ(runScriptSource("::none <- [IsExistPlayer(), IsPlayerLand(), GetPlayerPos().x];"
                              "SetPlayerPos(Vec3(1.0, 2.0, 3.0)); SetPlayerControl(false);"
                              "AddPlayerVelocity(Vec3(1.0, 1.0, 1.0)); SetPlayerAngleY(90.0);"
                              "::noneText <- none[0] + \" \" + none[1] + \" \" + none[2];"),
              "");
    EXPECT_EQ(globalString("noneText"), "false false 0");

    EXPECT_EQ(runScriptSource("::made <- PushTaskPlayer(Vec3(10.0, 20.0, 30.0));"
                              "::again <- PushTaskPlayer(Vec3(40.0, 50.0, 60.0));"),
              "");
    TaskPlayer* player = tasks_.findTaskOfType<TaskPlayer>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(characters_.getPlayer(), player);
    EXPECT_EQ(player->getPos()->x, 40.0f);  // the second call moved the first player
    EXPECT_EQ(runScriptSource("::p <- GetPlayer(); p.setButtonCacheForce(1, 0.5);"
                              "SetPlayerControl(false);"
                              "SetPlayerVelocity(Vec3(1.0, 2.0, 3.0)); AddPlayerVelocity(Vec3(1.0, 1.0, 1.0));"
                              "SetPlayerInvincible(true);"
                              "::text <- IsExistPlayer() + \" \" + p.getButtonCache(1) + \" \" + p.isControllable()"
                              "  + \" \" + GetPlayerPos().y + \" \" + (GetPlayerChara() instanceof TaskCharacter)"
                              "  + \" \" + (made instanceof TaskCharacter);"),
              "");
    EXPECT_EQ(globalString("text"), "true false false 50 true true");
    EXPECT_EQ(player->velocity.z, 4.0f);
    EXPECT_TRUE(player->isInvincible());
    EXPECT_EQ(runScriptSource("::onIt <- IsOnPlayerBackground(TaskBackground());"), "");

    player->kill();
    characters_.refreshPlayer(false);
    EXPECT_EQ(runScriptSource("::gone <- IsExistPlayer() + \" \" + (GetPlayer() instanceof TaskPlayer);"), "");
    EXPECT_EQ(globalString("gone"), "false true");
    EXPECT_EQ(runScriptSource("::p = null; ::made = null; ::again = null;"), "");
}

TEST_F(Players, WithTheTaskHeapFullNoPlayerIsMadeAndTheScriptGoesOn)
{
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    {
        const qetest::FullTaskHeap full;
        EXPECT_EQ(pushTaskPlayer(0, Vector3(0.0f, 0.0f, 0.0f)), nullptr);  // the main player
        EXPECT_EQ(pushTaskPlayer(1, Vector3(0.0f, 0.0f, 0.0f)), nullptr);  // the second player
        EXPECT_EQ(runScriptSource("PushTaskPlayer(Vec3(0.0, 0.0, 0.0)); ::after <- \"\" + IsExistPlayer();"), "");
    }
    EXPECT_EQ(tasks_.findTaskOfType<TaskPlayer>(), nullptr);
    EXPECT_EQ(globalString("after"), "false");
    EXPECT_EQ(runScriptSource("::after = null;"), "");
}

// Numbers that are not finite, from the mission's globals and from the
// player's own methods, called again and again: the player keeps its place,
// its velocity and its tuning, stays in view, and each function warns once.
TEST_F(Players, NumbersThatAreNotFiniteLeaveThePlayerAsItWasWithOneWarningPerFunction)
{
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    TaskPlayerSefa* player = spawnPlayer();
    characters_.setPlayer(player);
    const Vector3 start(100.0f, 0.0f, 200.0f);
    ASSERT_EQ(runScriptSource("::p <- GetPlayer(); ::nan <- 0.0 / 0.0; ::inf <- 1.0e30 * 1.0e30;"), "");
    struct Case {
        const char* call;
        f32 (*read)(TaskPlayerSefa&);  // the value the call must leave alone
    };
    const auto x = [](TaskPlayerSefa& p) { return p.getPos()->x; };
    const auto vy = [](TaskPlayerSefa& p) { return p.velocity.y; };
    const Case cases[] = {
        {"SetPlayerPos(Vec3(nan, 0.0, 0.0))", x},
        {"SetPlayerPos(Vec3(0.0, -inf, 0.0))", x},
        {"SetPlayerVelocity(Vec3(0.0, nan, 0.0))", vy},
        {"AddPlayerVelocity(Vec3(0.0, inf, 0.0))", vy},
        {"SetPlayerAngleY(nan)", [](TaskPlayerSefa& p) { return p.traceTarget.y; }},
        {"p.setPos(Vec3(inf, 0.0, 0.0))", x},
        {"p.setPosForce(Vec3(nan, nan, nan))", x},
        {"p.addPos(Vec3(-inf, 0.0, 0.0))", x},
        {"p.setVelocity(Vec3(0.0, inf, 0.0))", vy},
        {"p.addVelocity(Vec3(0.0, nan, 0.0))", vy},
        {"p.setMoveSpeed(nan)", [](TaskPlayerSefa& p) { return p.moveSpeed; }},
        {"p.setGravity(-inf)", [](TaskPlayerSefa& p) { return p.gravity; }},
        {"p.setAttenuation(nan)", [](TaskPlayerSefa& p) { return p.attenuation; }},
        {"p.setTraceAttitudeSpeed(inf)", [](TaskPlayerSefa& p) { return p.traceSpeed; }},
        {"p.setJumpPower(nan)", [](TaskPlayerSefa& p) { return p.jumpPower; }},
        {"p.setFloatingTimer(inf)", [](TaskPlayerSefa& p) { return p.floatingTimer; }},
        {"p.setAscendBorder(nan)", [](TaskPlayerSefa& p) { return p.ascendBorder; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        player->setPosForce(start);
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        const f32 before = c.read(*player);
        // As a script would every frame.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(runScriptSource(c.call), "");
            frame(player);
        }
        EXPECT_EQ(c.read(*player), before);
        EXPECT_EQ(*player->getPos(), start);
        EXPECT_TRUE(playertest::inViewOf(*player, start));
    }
    const std::vector<std::string> warned{
        "SetPlayerPos", "SetPlayerVelocity", "AddPlayerVelocity", "SetPlayerAngleY", "setPos", "setPosForce",
        "addPos", "setVelocity", "addVelocity", "setMoveSpeed", "setGravity", "setAttenuation",
        "setTraceAttitudeSpeed", "setJumpPower", "setFloatingTimer", "setAscendBorder"};
    EXPECT_EQ(qetest::notFiniteWarnings(capture_), warned);
    // The repeats are counted and summed up (at a mission's end and at exit),
    // after which the warning is new again: two of each call, five of
    // SetPlayerPos (two cases).
    capture_.clear();
    qe::diag::summariseRepeats();
    std::map<std::string, unsigned> repeats;
    for (const std::string& function : warned) repeats[function] = 2;
    repeats["SetPlayerPos"] = 5;
    EXPECT_EQ(qetest::notFiniteRepeats(capture_), repeats);
    EXPECT_EQ(runScriptSource("SetPlayerPos(Vec3(nan, 0.0, 0.0));"), "");
    EXPECT_EQ(qetest::notFiniteWarnings(capture_), std::vector<std::string>{"SetPlayerPos"});
    EXPECT_EQ(runScriptSource("::p = null;"), "");

    // Placed by the mission where no place is: it stands at the origin, in view.
    capture_.clear();
    EXPECT_EQ(runScriptSource("PushTaskPlayer(Vec3(0.0, nan, inf));"), "");
    EXPECT_EQ(*player->getPos(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(playertest::inViewOf(*player, Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(qetest::notFiniteWarnings(capture_), std::vector<std::string>{"PushTaskPlayer"});
}

// The game camera in use looks where the main player says, and scripts ease
// the player's look offset.
TEST_F(Players, TheGameCameraFollowsThePlayersGoalAndScriptsEaseItsOffset)
{
    registerMissionFunctions(SquirrelVM::GetVMPtr());
    EXPECT_EQ(runScriptSource("PushTaskPlayer(Vec3(100.0, 0.0, 200.0)); PushTaskGameCamera();"), "");
    auto* player = dynamic_cast<TaskPlayerSefa*>(tasks_.findTaskOfType<TaskPlayer>());
    auto* camera = tasks_.findTaskOfType<TaskCameraGame>();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(qe::render::getCurrentCamera(), camera);
    player->gravityEnabled = 0;

    frame(player);
    EXPECT_EQ(camera->followGoal.x, 100.0f);
    EXPECT_EQ(camera->followGoal.y, 75.0f);  // the look offset's default height
    EXPECT_EQ(camera->followGoal.z, 200.0f);

    EXPECT_EQ(runScriptSource("SetCameraOffset(Vec3(0.0, 175.0, 40.0), 0.5);"), "");
    EXPECT_EQ(player->cameraGazeOffset.y, 125.0f);
    EXPECT_EQ(player->cameraGazeOffset.z, 20.0f);
    frame(player);
    EXPECT_EQ(camera->followGoal.y, 125.0f);
    EXPECT_EQ(camera->followGoal.z, 220.0f);
}

}  // namespace
