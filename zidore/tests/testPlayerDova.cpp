// The second player: its three script functions called in their order and
// only while they apply, the skill pool and the move ratio, the body effect
// that a new one replaces, the HUD tasks that end with the player, the
// script class with wrong arguments, and the two global functions that make
// the player and its effect from a mission script.
#include "SysCharacter.h"
#include "TaskAttack.h"
#include "TaskHUD.h"
#include "TaskPlayerDovaScript.h"
#include "TaskPlayerSefa.h"
#include "dinputFake.h"
#include "logLines.h"
#include "missionFuncs.h"
#include "missionFuncsDouble.h"
#include "missionFuncsPlayer.h"
#include "missionFunctionTable.h"
#include "objectTaskFixture.h"
#include "qeEngine.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeModel.h"
#include "qePlay.h"
#include "scriptTestRun.h"

#include <cmath>

namespace {

using qe::f32;
using qe::s32;
using qe::u32;
using qe::math::Vector3;
using qe::system::GamePad;

// Every script function notes its call in ::calls.
const char* const kLoggingScript =
    "::calls <- [];\n"
    "function action(self) { ::calls.append(\"action\"); }\n"
    "function motion(self) { ::calls.append(\"motion\"); }\n"
    "function dead(self) { ::calls.append(\"dead\"); }\n";

// SecondPlayer sets up each test with game values, fake DirectInput with a 640×480 window, a pad
// with the right arrow bound, the task and play systems with play kPlay registered, and the
// mission functions. Unlike the other fixture, its frame() drives one player directly instead of
// the whole task list.
class SecondPlayer : public ObjectTaskFixture {
protected:
    // The play number registered in SetUp; the mission test passes the same number, 7, as a
    // literal.
    static constexpr s32 kPlay = 7;

    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        missionDouble::clearGameValues();
        // A cap of 5 units shows up as a skill counter maximum of 5000, which is 1000 points to a
        // unit.
        missionDouble::setGameValue("dovaSkillPointMax", 5.0f);
        // Regen is 0, so skill points change only when a test changes them.
        missionDouble::setGameValue("dovaSkillRegen", 0.0f);
        for (const char* bonus : {"skillBonus2x", "skillBonus3x", "skillBonus4x", "skillBonus5x"}) {
            missionDouble::setGameValue(bonus, 1000.0f);
        }
        // The fake is reset before the window is added so nothing from an earlier test remains;
        // the window is handed to input init as both its frame and its render window.
        dinput::fake::reset();
        dinput::fake::useFakeControllers(true);
        const dinput::HWND window = dinput::fake::addWindow(640, 480);
        qe::EngineInitParams params = {};
        params.frameWindow = window;
        params.renderWindow = window;
        ASSERT_TRUE(qe::input::init(&params));
        pad_.init(nullptr);
        // Control 17 is bound to the right arrow, the key the movement tests hold down.
        bindKey(17, dinput::DIK_RIGHT);
        tasks_.init(nullptr);
        ASSERT_TRUE(plays_.init(nullptr));
        auto* sequence = new qe::resource::Play();
        sequence->totalLength = 6000;
        ASSERT_TRUE(plays_.registerPlay(kPlay, sequence));
        sequence->release();
        // The mission functions are registered for every test, so each script can call them.
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();
    }
    void TearDown() override
    {
        tasks_.clearAll();
        plays_.term();
        qe::input::term();
        dinput::fake::reset();
        ObjectTaskFixture::TearDown();
    }

    void bindKey(int control, int key)
    {
        GamePad::Binding binding;
        binding.kind = GamePad::KeyboardKey;
        binding.index = key;
        pad_.setBinding(0, control, binding);
    }

    // The player with the script (none for an empty source) on task list 1,
    // set up, standing on ground without gravity.
    TaskPlayerDova* spawnPlayer(const std::string& source = "")
    {
        // Only a non-empty source is compiled and moved to TaskPlayerDova::kScriptPath; with an
        // empty one, no script file is written.
        if (!source.empty()) {
            std::filesystem::create_directories(root_ / "chara/Dovarina");
            std::filesystem::rename(compile("dova", source), root_ / TaskPlayerDova::kScriptPath);
        }
        auto* player = new TaskPlayerDova();
        tasks_.push(player, 1);
        // setup() runs after the push; gravity and landed are set after it.
        player->setup();
        player->gravityEnabled = 0;
        player->landed = 1;
        capture_.clear();  // the HUD scripts are not in the fixture's root
        return player;
    }

    void frame(TaskPlayerDova* player)
    {
        qe::input::update();
        // Only this player's update and lateUpdate run, in that order; HUD tasks that were killed
        // elsewhere are forgotten in lateUpdate.
        player->update();
        player->lateUpdate();
        pad_.update(GamePad::kAfterDraw);
    }

    // The calls noted since the last look, joined by spaces.
    std::string takeCalls()
    {
        // Builds ::text from ::calls and then empties ::calls, so the next look sees only newer
        // calls. For example, ["action", "motion"] becomes "action motion".
        EXPECT_EQ(runScriptSource("::text <- \"\"; foreach (i, call in ::calls) ::text += (i ? \" \" : \"\") + call;"
                                  "::calls.clear();"),
                  "");
        return globalString("text");
    }

    // Tasks of the list that still run.
    int liveTasks(int list) const
    {
        int count = 0;
        for (const auto* node = tasks_.firstNode(list); node; node = node->next) {
            // A node counts only if it is not marked removed and its task is alive; the bool adds
            // 0 or 1.
            count += !node->removed && node->task->isAlive();
        }
        return count;
    }

    bool playing(qe::PlayHandle handle) const
    {
        const qe::play::TaskPlayRoot* root = plays_.findRoot(handle);
        // A handle with no root, or a root that is no longer alive, counts as not playing.
        return root && root->isAlive();
    }

    qe::system::Task tasks_;
    qe::system::Play plays_;
    SysCharacter characters_;
    GamePad pad_;
};

// ---------------------------------------------------------------- script functions

TEST_F(SecondPlayer, ActionAndMotionRunEachFrameUntilDeathHandsOverToDead)
{
    TaskPlayerDova* player = spawnPlayer(kLoggingScript);
    frame(player);
    // While controllable, action runs before motion in every frame.
    EXPECT_EQ(takeCalls(), "action motion");

    // Not controllable: no action; the motion still runs.
    player->setControllable(false);
    frame(player);
    EXPECT_EQ(takeCalls(), "motion");
    player->setControllable(true);

    // Life gone: "dead" once, then only "motion"; the stick moves it no more.
    player->life = 0;
    // The frame in which life reaches 0 calls dead instead of action, and motion still follows it.
    frame(player);
    EXPECT_EQ(takeCalls(), "dead motion");
    // The right arrow is held and velocity zeroed, so any stick movement would show in velocity.x.
    dinput::feedKey(dinput::DIK_RIGHT, true);
    player->velocity = Vector3(0.0f, 0.0f, 0.0f);
    frame(player);
    EXPECT_EQ(takeCalls(), "motion");
    EXPECT_EQ(player->velocity.x, 0.0f);
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(SecondPlayer, WithoutDeadItsDeathDoesNothingElse)
{
    TaskPlayerDova* player = spawnPlayer("::calls <- [];\n"
                                         "function action(self) { ::calls.append(\"action\"); }\n");
    player->minibar.showTime = 5.0f;  // a character's own death would cut it to 1 s
    player->life = 0;
    frame(player);
    frame(player);
    // Without a dead function, the character's own death handling is not run, so showTime stays
    // above 4.
    EXPECT_GT(player->minibar.showTime, 4.0f);
    EXPECT_EQ(player->actionState, 0);
    // After the death, not even action is called.
    ASSERT_EQ(runScriptSource("::n <- ::calls.len();"), "");  // no action after the death either
    EXPECT_EQ(globalInt("n"), 0);
    EXPECT_FALSE(capture_.contains("Error:"));
}

// A hit that knocks down pushes the player and leaves its control step running.
TEST_F(SecondPlayer, AKnockDownHitPushesButDoesNotStopTheControlStep)
{
    TaskPlayerDova* player = spawnPlayer(kLoggingScript);
    HitRecord hit;
    hit.down = true;
    hit.hitBack = Vector3(0.0f, 10.0f, 0.0f);
    // A knockdown hit with an upward hitback of 10 lifts the player above 5 in the next frame,
    // while action and motion keep running.
    player->pushDamage(hit);
    frame(player);
    EXPECT_EQ(takeCalls(), "action motion");
    EXPECT_GT(player->velocity.y, 5.0f);
}

// ---------------------------------------------------------------- skill pool and move ratio

TEST_F(SecondPlayer, SkillPointsAreSpentInWholeUnitsAndNeverWrap)
{
    TaskPlayerDova* player = spawnPlayer();
    struct Case {
        u32 points;
        qe::s64 units;
        bool spent;
        u32 left;
    };
    // Each unit costs 1000 points: 2500 - 2 * 1000 = 500 are left. A refused spend leaves the
    // points as they were. Zero units succeed and cost nothing. Negative counts fail. Counts whose
    // cost does not fit in 32 bits fail instead of wrapping to a small cost.
    const Case cases[] = {
        {100, 1, false, 100},
        {2500, 2, true, 500},
        {500, 1, false, 500},
        {1999, 2, false, 1999},
        {700, 0, true, 700},
        {5000, -1, false, 5000},
        {5000, -2147483647LL - 1, false, 5000},
        {5000, 4294968, false, 5000},      // its cost wraps 32 bits to 704
        {5000, 4294967297LL, false, 5000},  // 2^32 + 1 units
    };
    for (const Case& c : cases) {
        player->skillPoints = c.points;
        EXPECT_EQ(player->useSkillPoint(c.units), c.spent) << c.points << " " << c.units;
        EXPECT_EQ(player->skillPoints, c.left) << c.points << " " << c.units;
    }
}

TEST_F(SecondPlayer, PointsRefillEachFrameToTheUnitCapAndTheCounterFollows)
{
    missionDouble::setGameValue("dovaSkillPointMax", 3.9f);
    missionDouble::setGameValue("dovaSkillRegen", 300.0f);
    TaskPlayerDova* player = spawnPlayer();
    // A cap of 3.9 units is truncated to 3, and the counter's maximum is 3 * 1000 = 3000.
    EXPECT_EQ(player->skillPointMax, 3);
    ASSERT_NE(player->getSkillCounter(), nullptr);
    EXPECT_EQ(player->getSkillCounter()->valueMax, 3000.0f);
    player->skillPoints = 2900;
    frame(player);
    // 2900 + 300 would be 3200, but the total stops at the 3000 cap.
    EXPECT_EQ(player->skillPoints, 3000u);
    EXPECT_EQ(player->getSkillCounter()->value, 3000.0f);
    missionDouble::setGameValue("dovaSkillRegen", -5000.0f);
    frame(player);
    // A regen of -5000 floors the unsigned points at 0 instead of wrapping.
    EXPECT_EQ(player->skillPoints, 0u);
    // A cap below zero units holds no points at all.
    player->skillPointMax = -4;
    missionDouble::setGameValue("dovaSkillRegen", 300.0f);
    frame(player);
    EXPECT_EQ(player->skillPoints, 0u);
}

TEST_F(SecondPlayer, TheMoveRatioScalesWhatTheStickAdds)
{
    TaskPlayerDova* player = spawnPlayer();
    // Attitude tracing is off in every case here.
    player->traceAttitude = 0;
    dinput::feedKey(dinput::DIK_RIGHT, true);
    // Starts the player at rest at the origin with the right arrow held, runs one frame and
    // returns how far it moved along x.
    const auto gain = [&](f32 ratio, bool onGround) {
        player->setMoveRatio(ratio);
        player->landed = onGround ? 1 : 0;
        player->setPosForce(Vector3(0.0f, 0.0f, 0.0f));
        player->velocity = Vector3(0.0f, 0.0f, 0.0f);
        frame(player);
        return player->getPos()->x;
    };
    const f32 full = gain(1.0f, true);
    ASSERT_GT(full, 0.0f);
    struct Case {
        f32 ratio;
        bool onGround;
        f32 share;
    };
    // The ratio scales the move directly, so a negative ratio moves the player backwards. In the
    // air, a ratio of 1 gives half of the ground move.
    for (const Case& c : {Case{0.5f, true, 0.5f}, Case{0.0f, true, 0.0f}, Case{-1.0f, true, -1.0f},
                          Case{1.0f, false, 0.5f}}) {
        EXPECT_NEAR(gain(c.ratio, c.onGround), full * c.share, 1e-3f) << c.ratio << " " << c.onGround;
    }
}

// ---------------------------------------------------------------- body effect and HUD tasks

TEST_F(SecondPlayer, ANewBodyEffectStopsTheOldAndJointsAreChecked)
{
    TaskPlayerDova* player = spawnPlayer();
    // A joint of -1 attaches the effect to the player itself: the root's parent is the player.
    const qe::PlayHandle first = player->setPlayerEffect(kPlay, -1);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(playing(first));
    EXPECT_EQ(plays_.findRoot(first)->parent, player);
    // A second effect ends the first and becomes the one the player holds in playerEffect.
    const qe::PlayHandle second = player->setPlayerEffect(kPlay, -1);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_FALSE(playing(first));
    EXPECT_TRUE(playing(second));
    EXPECT_EQ(player->playerEffect, second);

    // A play that does not exist, or a joint the model lacks: nothing plays.
    EXPECT_EQ(player->setPlayerEffect(99, -1), 0u);
    EXPECT_FALSE(playing(second));
    // A joint the player lacks returns 0 and fails exactly one check; no play root is left.
    EXPECT_EQ(player->setPlayerEffect(kPlay, 3), 0u);
    EXPECT_EQ(capture_.failedChecks().size(), 1u);
    EXPECT_EQ(player->playerEffect, 0u);
    EXPECT_EQ(plays_.getRootCount(), 0u);

    // Once the skeleton has a joint numbered 3, the same call plays.
    player->skeleton = new qe::module::Skeleton();
    auto* joint = new qe::module::Joint();
    joint->number = 3;
    player->skeleton->addJoint(joint, true);
    const qe::PlayHandle onJoint = player->setPlayerEffect(kPlay, 3);
    EXPECT_TRUE(playing(onJoint));

    // Play number -1 stops the current effect and returns 0.
    EXPECT_EQ(player->setPlayerEffect(-1, 0), 0u);
    EXPECT_FALSE(playing(onJoint));
    EXPECT_EQ(player->playerEffect, 0u);

    // Killing the player stops its effect.
    const qe::PlayHandle last = player->setPlayerEffect(kPlay, -1);
    player->kill();
    EXPECT_FALSE(playing(last));
}

TEST_F(SecondPlayer, ThePlayersHUDTasksEndWithItHoweverItGoes)
{
    struct Case {
        const char* how;
        bool killFirst;
    };
    for (const Case& c : {Case{"killed", true}, Case{"released", false}}) {
        SCOPED_TRACE(c.how);
        // This player is never pushed or set up, yet it already has both of its HUD tasks alive on
        // list 1.
        auto* player = new TaskPlayerDova();
        const qe::WeakRef<TaskValueHUD> counter(player->getSkillCounter());
        const qe::WeakRef<TaskValueIndicator> gauge(player->getLifeGauge());
        ASSERT_TRUE(counter.get() && gauge.get());
        EXPECT_TRUE(counter.get()->isAlive() && gauge.get()->isAlive());
        EXPECT_EQ(liveTasks(1), 2);
        // The counter starts at 100 with a maximum of 5000 (5 units × 1000).
        EXPECT_EQ(counter.get()->value, 100.0f);
        EXPECT_EQ(counter.get()->valueMax, 5000.0f);
        const qe::PlayHandle effect = player->setPlayerEffect(kPlay, -1);
        if (c.killFirst) player->kill();
        // Whether the player is killed before its last reference is released or not, its HUD tasks
        // and its effect end.
        player->release();
        EXPECT_TRUE(!counter.get() || !counter.get()->isAlive());
        EXPECT_TRUE(!gauge.get() || !gauge.get()->isAlive());
        EXPECT_FALSE(playing(effect));
    }

    // A HUD task ended by someone else is forgotten at the player's late update.
    TaskPlayerDova* player = spawnPlayer();
    // The counter is killed from outside; the late update in the next frame clears the player's
    // pointer to it and leaves the life gauge.
    player->getSkillCounter()->kill();
    frame(player);
    EXPECT_EQ(player->getSkillCounter(), nullptr);
    EXPECT_NE(player->getLifeGauge(), nullptr);
}

// ---------------------------------------------------------------- attacks

TEST_F(SecondPlayer, TackleAndSlashFollowThePlayerWithTheirRecords)
{
    TaskPlayerDova* player = spawnPlayer();
    // Arguments as they appear in the checks below: offset, radius, play number, damage (20.9
    // lands as 20), lifetime, radial hitback flag, hitback power and upward hitback.
    player->makeTackle(Vector3(0.0f, 70.0f, 60.0f), 70.0f, 2, 20.9f, 0.3f, true, 25.0f, 12.0f);
    player->makeTackle(Vector3(0.0f, 70.0f, 60.0f), 70.0f, 2, 20.0f, 0.3f, false, 25.0f, 12.0f);
    player->makeSlash(33);
    std::vector<TaskComboSlash*> attacks;
    for (const auto* node = tasks_.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
        if (auto* attack = dynamic_cast<TaskComboSlash*>(node->task)) attacks.push_back(attack);
    }
    // The attacks are read in list order, which the indices below take to be the order in which
    // they were made.
    ASSERT_EQ(attacks.size(), 3u);
    const TaskComboSlash& thrown = *attacks[0];
    EXPECT_EQ(thrown.hitRecord.damage, 20);
    // With radial hitback, hitSerial, eraseByChara and allowCancel are all off; without it,
    // hitSerial and eraseByChara are on.
    EXPECT_TRUE(thrown.radialHitBack);
    EXPECT_EQ(thrown.comboHitBackPower, 25.0f);
    EXPECT_EQ(thrown.comboHitBackUp, 12.0f);
    EXPECT_FALSE(thrown.hitRecord.hitSerial);
    EXPECT_FALSE(thrown.hitRecord.eraseByChara);
    EXPECT_FALSE(thrown.hitRecord.allowCancel);
    EXPECT_EQ(thrown.hitRecord.groupTarget, 56);
    EXPECT_EQ(thrown.getOwner(), player);
    EXPECT_EQ(thrown.playNumber, 2);
    const TaskComboSlash& plain = *attacks[1];
    EXPECT_FALSE(plain.radialHitBack);
    EXPECT_TRUE(plain.hitRecord.hitSerial && plain.hitRecord.eraseByChara);
    const TaskComboSlash& slash = *attacks[2];
    // makeSlash sets only the damage; play 5050, the forward offset of 80 and the 0.1 s hit stop
    // are fixed.
    EXPECT_EQ(slash.playNumber, 5050);
    EXPECT_EQ(slash.hitRecord.damage, 33);
    EXPECT_EQ(slash.offset.z, 80.0f);
    EXPECT_FLOAT_EQ(slash.hitRecord.hitStopTime, 0.1f);

    // The script decides when to jump: no ground test.
    player->landed = 0;
    player->jump();
    EXPECT_TRUE(player->isJump());
    EXPECT_EQ(player->velocity.y, player->getJumpPower());
}

// ---------------------------------------------------------------- script class

TEST_F(SecondPlayer, TheScriptClassRefusesWrongArgumentsAndOtherClassesInstances)
{
    struct Case {
        const char* expression;
        const char* expected;  // the result as text, or the error
    };
    const Case cases[] = {
        {"p.useSkillPoint(1)", "false"},
        {"p.useSkillPoint(0)", "true"},
        {"p.useSkillPoint(-1)", "false"},
        {"p.useSkillPoint(4294967296)", "false"},  // 2^32 units, not 0
        {"p.useSkillPoint(1.0)", "Incorrect function argument"},
        {"p.useSkillPoint()", "Incorrect function argument"},
        {"p.setMoveRatio(1)", "Incorrect function argument"},
        {"typeof p.setMoveRatio(-2.5)", "null"},
        {"p.makeTackle(Vec3(), 50.0, 2, 10.0, 0.2, true, 1.0)", "Incorrect function argument"},
        {"p.makeTackle(Vec3(), 50.0, 2, 10, 0.2, true, 1.0, 1.0)", "Incorrect function argument"},
        {"p.makeTackle(1.0, 50.0, 2, 10.0, 0.2, true, 1.0, 1.0)", "Incorrect function argument"},
        {"typeof p.makeTackle(Vec3(), -50.0, -9, 1e30, -1.0, true, 1e30, -1e30)", "null"},
        {"p.getMoveSpeed()", "0"},
        {"p.getButtonCache(3)", "false"},
        {"p.getButtonCache(4)", "false"},  // outside the four entries: refused
        {"p.jump() == null && p.isJump() && p.getVelocity().y == p.getJumpPower()", "true"},
        {"TaskPlayerDova.useSkillPoint.call(TaskPlayer(), 1)", "Invalid Instance Type"},
        {"TaskPlayerDova.useSkillPoint.call(TaskCharacter(), 1)", "Invalid Instance Type"},
    };
    // Making a TaskPlayerDova from the script brings its two HUD tasks onto list 1.
    ASSERT_EQ(runScriptSource("::p <- TaskPlayerDova();"), "");
    EXPECT_EQ(liveTasks(1), 2);  // its two HUD tasks
    for (const Case& c : cases) {
        // Adding the expression to an empty string turns the result into text; if the script
        // fails, its error text is compared instead.
        const std::string error = runScriptSource(std::string("::result <- \"\" + (") + c.expression + ");");
        EXPECT_EQ(error.empty() ? globalString("result") : error, c.expected) << c.expression;
    }
    // The only failed check in the whole run is "index over", from the refused getButtonCache(4).
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{"index over"});
    // Of the three makeTackle calls, only the one whose arguments all have the right types makes
    // an attack, even with its extreme numbers.
    EXPECT_EQ(liveTasks(TaskAttackBase::kTaskList), 1);  // only the tackle that was well formed
    // A kill before the last reference goes ends the HUD tasks at once.
    ASSERT_EQ(runScriptSource("::p.kill(); ::p = null;"), "");
    EXPECT_EQ(liveTasks(1), 0);
}

// Numbers that are not finite from its script: the move ratio keeps its value,
// the tackle's count as 0 (it rides the player and throws nobody into NaN),
// and each function warns once.
TEST_F(SecondPlayer, NumbersThatAreNotFiniteKeepTheRatioAndCountAsZeroInTheTackle)
{
    TaskPlayerDova* player =
        spawnPlayer("function action(self) {\n"
                    "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                    "  self.setMoveRatio(nan);\n"
                    "  self.makeTackle(Vec3(nan, 70.0, inf), nan, 2, 10.0, inf, true, nan, -inf);\n"
                    "}\n");
    player->setMoveRatio(0.5f);
    // action runs once in each of the three frames, so three tackles are made.
    for (int i = 0; i < 3; ++i) frame(player);
    EXPECT_EQ(player->moveRatio, 0.5f);
    std::vector<TaskComboSlash*> tackles;
    for (const auto* node = tasks_.firstNode(TaskAttackBase::kTaskList); node; node = node->next) {
        if (auto* attack = dynamic_cast<TaskComboSlash*>(node->task)) tackles.push_back(attack);
    }
    ASSERT_EQ(tackles.size(), 3u);
    for (const TaskComboSlash* tackle : tackles) {
        // Non-finite offset parts become 0 while the finite 70 is kept; the power, the upward
        // hitback and the lifetime also become 0.
        EXPECT_EQ(tackle->offset, Vector3(0.0f, 70.0f, 0.0f));
        EXPECT_EQ(tackle->comboHitBackPower, 0.0f);
        EXPECT_EQ(tackle->comboHitBackUp, 0.0f);
        EXPECT_EQ(tackle->hitRecord.lifeTime, 0.0f);
    }
    // Each function warns only once, although it gets non-finite numbers in all three frames.
    EXPECT_EQ(qetest::notFiniteWarnings(capture_), (std::vector<std::string>{"setMoveRatio", "makeTackle"}));
}

// ---------------------------------------------------------------- global functions

TEST_F(SecondPlayer, MissionScriptReplacesTheMainPlayerAndSetsItsEffect)
{
    // The main player has no body effect.
    ASSERT_EQ(runScriptSource("::main <- PushTaskPlayer(Vec3(0.0, 0.0, 0.0));"
                              "::onMain <- SetPlayerEffect(7, -1);"),
              "");
    // SetPlayerEffect on the main player returns 0.
    EXPECT_EQ(globalInt("onMain"), 0);
    auto* mainPlayer = tasks_.findTaskOfType<TaskPlayerSefa>();
    ASSERT_NE(mainPlayer, nullptr);
    const qe::WeakRef<TaskPlayerSefa> heldMain(mainPlayer);

    ASSERT_EQ(runScriptSource("::dova <- PushTaskDova(Vec3(10.0, 20.0, 30.0));"
                              "::again <- PushTaskDova(Vec3(40.0, 0.0, 0.0));"
                              "::kind <- IsExistPlayer() + \" \" + (dova instanceof TaskCharacter);"),
              "");
    // PushTaskDova makes the second player the character system's player, and the main player is
    // no longer alive.
    auto* dova = dynamic_cast<TaskPlayerDova*>(characters_.getPlayer());
    ASSERT_NE(dova, nullptr);
    EXPECT_FALSE(heldMain.get() && heldMain.get()->isAlive());
    // The second PushTaskDova reuses the player made by the first and moves it to x 40.
    EXPECT_EQ(dova->getPos()->x, 40.0f);  // the second call moved the one it made
    EXPECT_EQ(globalString("kind"), "true true");
    EXPECT_EQ(getPlayerType(dova), 1);

    ASSERT_EQ(runScriptSource("::h <- [SetPlayerEffect(7, -1), SetPlayerEffect(7, -1), SetPlayerEffect(7, 12),"
                              "         SetPlayerEffect(-1, 0)];"
                              "::effects <- h[0] + \" \" + h[1] + \" \" + h[2] + \" \" + h[3];"),
              "");
    const std::string effects = globalString("effects");
    // The first handle is non-zero, and the last two are 0: joint 12 does not exist, and play -1
    // stops the effect. Afterwards no play root is left.
    EXPECT_NE(effects.substr(0, 2), "0 ") << effects;
    EXPECT_EQ(effects.substr(effects.size() - 4), " 0 0") << effects;  // no joint 12, then stopped
    EXPECT_EQ(plays_.getRootCount(), 0u);
    // The script's globals are dropped so it keeps no reference to either player after the test.
    EXPECT_EQ(runScriptSource("::main = null; ::dova = null; ::again = null;"), "");
}

}  // namespace
