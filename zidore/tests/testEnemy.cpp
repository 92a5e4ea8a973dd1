// Enemies: the order of their script hooks in a frame, the AI gate, the move
// switches, script errors, death, the action circle and player queries, the
// switch by distance, the death floor, camera targets and the script classes
// "TaskEnemy" and "TaskScriptEnemy" under hostile calls.
#include "GameZo.h"
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskCameraGame.h"
#include "TaskEnemy.h"
#include "TaskEnemyScript.h"
#include "logLines.h"
#include "objectTaskFixture.h"
#include "qeTask.h"
#include "scriptTestRun.h"

#include <cmath>
#include <limits>

namespace {

using qe::f32;
using qe::s32;
using qe::math::Vector3;

// Counts its deaths; answers the camera from a flag.
class ProbeEnemy : public TaskScriptEnemy {
public:
    // The override counts first and then calls the base, so the normal death path still runs, and
    // `deaths` shows how many times that path was entered.
    void onDeath() override
    {
        ++deaths;
        TaskScriptEnemy::onDeath();
    }
    // This replaces the default answer with the flag below, which the camera test clears to take a
    // boss out of the targets.
    qe::b32 isTargetable() override { return targetable; }

    int deaths = 0;
    qe::b32 targetable = true;
};

// The fixture holds its own task list, character system and game switches. Tests place enemies on
// list 2 and step them with frame(). The player is kept apart from the task lists and released by
// the destructor.
class Enemies : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        // Each test starts with its task lists set up again and an empty log capture, so log
        // counts and checks see only that test's output.
        tasks_.init(nullptr);
        capture_.clear();
    }
    void TearDown() override
    {
        // The tasks are cleared before the base TearDown runs, so the enemies, with their scripts
        // and collision, are removed while the base fixture's state is still in place.
        tasks_.clearAll();
        ObjectTaskFixture::TearDown();
    }

    // An enemy on task list 2 at a position, driven by the script.
    template <class T = TaskScriptEnemy>
    T* place(const Vector3& position, ResScript* script = nullptr)
    {
        // The enemy gets its position before it is pushed. Without a script, none of its hooks
        // run; the reload test relies on this when it sets up a bare enemy.
        auto* enemy = new T();
        enemy->setPos(position);
        if (script) enemy->setResource(script);
        // This is list 2, the list that countTasks(2) later checks is empty after a kill.
        tasks_.push(enemy, 2);
        return enemy;
    }

    // The main player, a plain character that stays off the task lists.
    TaskCharacter* makePlayer(const Vector3& position)
    {
        // Each call replaces player_ without releasing the old one. The circle test therefore
        // releases the player and clears player_ at the end of every case.
        player_ = new TaskCharacter();
        player_->setPos(position);
        characters_.setPlayer(player_);
        return player_;
    }

    // Loads a script; the probe helpers come after, as the load takes the
    // functions it defines out of the root table.
    ResScript* loadProbe(const std::string& name, const std::string& source)
    {
        ResScript* script = loadScript(name, source);
        // runScriptSource returns the script's error text, and every call here expects an empty
        // string, meaning the source ran without error.
        EXPECT_EQ(runScriptSource(kNoteHelpers), "");
        return script;
    }

    void frame()
    {
        // Update and render run as two steps, which is why "render" is always the last word of a
        // frame in the call traces.
        runFrame(tasks_);
        tasks_.renderTasks();
    }

    int errorReports() const
    {
        int reports = 0;
        // `rfind` with position 0 only matches at the start of the line, so this counts lines that
        // begin with "Error: " and ignores the phrase elsewhere.
        for (const std::string& line : capture_.lines()) reports += line.rfind("Error: ", 0) == 0 ? 1 : 0;
        return reports;
    }

    // The helpers reset ::calls and define note(), which appends the hook word with a space before
    // every word but the first. For example, "setup" then "thread" gives "setup thread".
    static constexpr const char* kNoteHelpers =
        "::calls <- \"\";\n"
        "function note(self, hook) { ::calls += (::calls == \"\" ? \"\" : \" \") + hook; }\n";

    // Enemies in these tests live on list 2 of this task system.
    qe::system::Task tasks_;
    // The character system holds the main player that the enemy queries and the camera-target
    // update read.
    SysCharacter characters_;
    // Its bossMove and zakoMove switches are read by isUpdateEnable.
    qe::system::GameZo game_;
    // This is owned by the fixture and released in the destructor. It stays null when no test made
    // a player.
    TaskCharacter* player_ = nullptr;

public:
    ~Enemies() override
    {
        // Tests that release the player themselves set player_ to null first, so it is not
        // released twice.
        if (player_) player_->release();
    }
};

// Every hook notes its own name. setupProc starts the "walk" thread with slot -1, and that thread
// notes "thread" and suspends once per resume. So "thread" shows right after "setup" and again
// after "update" in later frames.
const char* const kFrameProbe =
    "function setupProc(self) { note(self, \"setup\"); self.bootThread(\"walk\", -1); }\n"
    "function updateAI(self) { note(self, \"ai\"); }\n"
    "function updateMotionState(self) { note(self, \"motion\"); }\n"
    "function updateProc(self) { note(self, \"update\"); }\n"
    "function renderProc(self) { note(self, \"render\"); }\n"
    "function walk(self, slot) { while (true) { note(self, \"thread\"); suspend(); } }\n";

// The note() defined for each case writes "?" instead of the hook word when self is not an
// instance of the case's script class. Any "?" in the trace therefore shows a hook called on the
// wrong class.
TEST_F(Enemies, ScriptHooksRunInFrameOrderWithTheEnemyAsItsOwnClass)
{
    struct Case {
        const char* className;
        qe::task::TaskBase* (*make)();
        const char* firstFrame;  // setup and the first update share the first frame
        const char* secondFrame;
    };
    // In the first frame, "thread" appears twice: once as the thread is started in setup, and once
    // at its usual place after update.
    const Case cases[] = {
        {"TaskScriptEnemy", [] { return static_cast<qe::task::TaskBase*>(new TaskScriptEnemy()); },
         "setup thread ai motion update thread render", "ai motion update thread render"},
        // The plain enemy has no script AI or motion-state hook.
        {"TaskEnemy", [] { return static_cast<qe::task::TaskBase*>(new TaskEnemy()); },
         "setup thread update thread render", "update thread render"},
    };
    ResScript* script = loadProbe("order", kFrameProbe);
    // The note() redefinition runs once per case with that case's class name and also resets
    // ::calls, so no words carry over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        ASSERT_EQ(runScriptSource(std::string("function note(self, hook) {\n"
                                              "  if (!(self instanceof ::") +
                                  c.className +
                                  ")) hook = \"?\";\n"
                                  "  ::calls += (::calls == \"\" ? \"\" : \" \") + hook;\n"
                                  "}\n::calls <- \"\";\n"),
                  "");
        qe::task::TaskBase* enemy = c.make();
        enemy->setResource(script);
        tasks_.push(enemy, 2);
        frame();
        EXPECT_EQ(globalString("calls"), c.firstFrame);
        // Only the second frame's words are kept for the steady-state check.
        ASSERT_EQ(runScriptSource("::calls = \"\";"), "");
        frame();
        EXPECT_EQ(globalString("calls"), c.secondFrame);
        enemy->kill();
        // The two frames after the kill let the enemy leave the list, so its hooks add nothing to
        // the next case's trace.
        frame();
        frame();
    }
    // None of the hooks may raise a failed check in the log.
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(Enemies, AReloadKeepsTheScriptAndItsCountsAndAScriptAttachedLaterCountsAtOnce)
{
    // The script is loaded but not given to the enemy yet.
    ResScript* script = loadProbe("reload", kFrameProbe);
    auto* enemy = place(Vector3(0.0f, 0.0f, 0.0f));
    frame();  // set up without a script: nothing ran
    EXPECT_EQ(globalString("calls"), "");
    // attachScript reports success through this out flag rather than a return value.
    qe::b32 attached = false;
    enemy->attachScript(attached, script);
    EXPECT_TRUE(attached);
    frame();
    // The hooks look their functions up at each call; the setup comes late.
    EXPECT_EQ(globalString("calls"), "ai motion setup thread update thread render");
    // The reference count is taken before the refresh, so the check shows that refreshScript(0, 0)
    // keeps the same script and neither adds nor drops a reference.
    const int references = script->getRefCount();
    enemy->refreshScript(0, 0);
    EXPECT_EQ(enemy->driver.getScript(), script);
    EXPECT_EQ(script->getRefCount(), references);
}

TEST_F(Enemies, TheAIGateHoldsForTheWaitTimeAndTheAIFlag)
{
    // All four cases reuse one script, each with a fresh enemy.
    ResScript* script = loadProbe("gate", kFrameProbe);
    struct Case {
        f32 wait;
        bool active;
        const char* calls;  // five frames after setup, "ai" and "motion" words only
    };
    // Worked through at 1/60 s per frame: 0.05 leaves about 0.033, then 0.017, then about 0, so
    // three frames print "m". AI first runs on the fourth frame.
    const Case cases[] = {
        // 0.05 s is three frames of 1/60 s; the frame that reaches 0 still waits.
        {0.05f, true, "m m m am am"},
        {0.0f, true, "am am am am am"},
        {-1.0f, true, "am am am am am"},
        {0.0f, false, "m m m m m"},
    };
    // Each case places a new enemy, so waits and flags from earlier cases do not carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        auto* enemy = place(Vector3(0.0f, 0.0f, 0.0f), script);
        frame();  // set up
        // The wait and the flag are set after the setup frame, so the five counted frames start
        // from exactly these values.
        enemy->waitTime = c.wait;
        enemy->activeAI = c.active ? 1 : 0;
        std::string calls;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(runScriptSource("::calls = \"\";"), "");
            frame();
            const std::string words = globalString("calls");
            // Each frame becomes one token: "a" if "ai" appears and "m" if "motion" does. None of
            // the other hook words contain either substring.
            calls += std::string(calls.empty() ? "" : " ") + (words.find("ai") != std::string::npos ? "a" : "") +
                     (words.find("motion") != std::string::npos ? "m" : "");
        }
        // With activeAI at 0, motion still runs every frame while AI never does, so the gate
        // covers only the AI hook.
        EXPECT_EQ(calls, c.calls);
        enemy->kill();
        frame();
        frame();
    }
}

TEST_F(Enemies, WithTheBossSwitchOffABossOnlyRenders)
{
    ResScript* script = loadProbe("boss", kFrameProbe);
    auto* boss = place(Vector3(0.0f, 0.0f, 0.0f), script);
    // The group field is set before the first frame, so the setup frame already runs with the boss
    // group.
    boss->charaGroup = TaskCharacter::GroupBoss;
    frame();
    // The switch is turned off after setup, so the next two frames show its effect on an enemy
    // that is already running.
    game_.bossMove = 0;
    ASSERT_EQ(runScriptSource("::calls = \"\";"), "");
    frame();
    frame();
    // Even the "walk" thread is not resumed while the boss switch is off; only rendering goes on.
    EXPECT_EQ(globalString("calls"), "render render");
    // The small-enemy switch leaves bosses alone.
    game_.bossMove = 1;
    game_.zakoMove = 0;
    ASSERT_EQ(runScriptSource("::calls = \"\";"), "");
    frame();
    EXPECT_EQ(globalString("calls"), "ai motion update thread render");
}

// isUpdateEnable is read directly, with no frame, for every mix of group bits and switches.
TEST_F(Enemies, TheMoveSwitchesReadTheGroupAsBits)
{
    auto* enemy = place(Vector3(0.0f, 0.0f, 0.0f));
    constexpr s32 kBoss = TaskCharacter::GroupBoss;
    constexpr s32 kZako = TaskCharacter::GroupZako;
    constexpr s32 kGimmick = TaskCharacter::GroupGimmick;
    struct Case {
        s32 group;
        bool bossMove;
        bool zakoMove;
        bool updates;
    };
    const Case cases[] = {
        {kBoss | kGimmick, false, true, false},  // a boss that is also a gimmick stops with the bosses
        {kBoss | kGimmick, true, false, true},
        {kZako | kGimmick, true, false, false},  // so does a small enemy with the small enemies
        {kZako | kGimmick, false, true, true},
        {kBoss | kZako, false, true, false},     // the boss bit decides first
        {kBoss | kZako, true, false, true},
        {kGimmick, false, false, true},          // neither bit: no switch holds it
    };
    for (const Case& c : cases) {
        // The message names the group and both switches, so a failing case can be found in the
        // output.
        SCOPED_TRACE(::testing::Message() << "group " << c.group << " boss " << c.bossMove << " zako " << c.zakoMove);
        enemy->charaGroup = c.group;
        game_.bossMove = c.bossMove ? 1 : 0;
        game_.zakoMove = c.zakoMove ? 1 : 0;
        // A false switch for a bit the group has stops the update; the boss bit is tested before
        // the small-enemy bit.
        EXPECT_EQ(enemy->isUpdateEnable() != 0, c.updates);
    }
}

// Enemy A's updateAI throws on its first two frames, and enemy B is always healthy.
TEST_F(Enemies, AFailingUpdateAISkipsThatEnemyOnlyAndIsReportedOnce)
{
    ResScript* failing = loadProbe(
        "failing", "::failures <- 2;\n"
                   "function updateAI(self) { if (::failures > 0) { ::failures -= 1; throw \"broken\"; } }\n"
                   "function updateMotionState(self) { note(self, \"A.motion\"); }\n"
                   "function updateProc(self) { note(self, \"A.update\"); }\n");
    // Loading runs the note helpers again, which resets ::calls; the first frame's trace starts
    // empty.
    ResScript* healthy = loadProbe("healthy", "function updateAI(self) { note(self, \"B.ai\"); }\n"
                                               "function updateProc(self) { note(self, \"B.update\"); }\n");
    place(Vector3(0.0f, 0.0f, 0.0f), failing);
    place(Vector3(100.0f, 0.0f, 0.0f), healthy);
    // The capture is cleared after loading, so errorReports() counts only what the frames logged.
    capture_.clear();
    frame();
    // When A's AI throws, its motion and update are skipped for that frame, while B still runs
    // both hooks.
    EXPECT_EQ(globalString("calls"), "B.ai B.update");
    frame();
    ASSERT_EQ(runScriptSource("::calls = \"\";"), "");
    // ::failures reaches 0 after the second frame, so on the third frame A runs its hooks again.
    frame();
    EXPECT_EQ(globalString("calls"), "A.motion A.update B.ai B.update");
    // Two throws give one "Error: " line, so the repeat is not reported again.
    EXPECT_EQ(errorReports(), 1);
}

TEST_F(Enemies, DeathRunsOnceAndNeverForTheInvincible)
{
    // The script counts its AI calls in ::ais.
    ResScript* script = loadProbe("dying", "::ais <- 0;\nfunction updateAI(self) { ::ais += 1; }\n");
    auto* mortal = place<ProbeEnemy>(Vector3(0.0f, 0.0f, 0.0f), script);
    // The invincible enemy has no script and only shows whether the death path is entered.
    auto* invincible = place<ProbeEnemy>(Vector3(100.0f, 0.0f, 0.0f));
    mortal->life = 0;
    invincible->life = 0;
    invincible->invincible = 1;
    // life stays 0 on all three frames, yet onDeath must run only once.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(mortal->deaths, 1);
    EXPECT_EQ(invincible->deaths, 0);
    // A dead enemy goes on thinking until its script removes it.
    EXPECT_EQ(globalInt("ais"), 3);
    // After its one death, the mortal enemy is still alive as a task.
    EXPECT_TRUE(mortal->isAlive());
}

// Every expected value is worked out by hand for an action circle of radius 400 at the origin,
// with a search range of 800.
TEST_F(Enemies, ActionCircleAndPlayerQueriesMatchHandComputedValues)
{
    auto* enemy = new TaskScriptEnemy();
    // The enemy is never pushed to a task list, so every query below runs outside of any frame.
    enemy->actionPos = Vector3(0.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        Vector3 enemyAt;
        bool withPlayer;
        Vector3 playerAt;
        bool inAction;
        bool inSearch;
        f32 playerDistance;
        f32 targetDist;
        f32 localAngle;
        f32 circleAhead;  // checkCircleDistance(0)
    };
    // The checkCircleDistance values fit this reading: the distance along the line of sight to the
    // point nearest the centre, plus the half chord sqrt(400² - d²), with the half chord 0 when
    // the line misses. "Off centre" gives 0 + sqrt(160000 - 10000) = 387.298. "Behind the circle"
    // gives 500 + 0.
    const Case cases[] = {
        {"centre, player ahead", {0, 0, 0}, true, {0, 0, 600}, true, true, 600, 600, 0, 400},
        {"off centre", {100, 0, 0}, true, {100, 0, 1000}, true, false, 1000, 1000, 0, 387.29834f},
        // Looking along the edge: the edge is where the enemy stands.
        {"on the edge", {400, 0, 0}, true, {400, 0, -500}, false, true, 500, 500, 180, 0},
        {"outside, sight misses", {1000, 0, 0}, true, {1000, 0, 1000}, false, false, 1000, 1000, 0, 0},
        {"outside, behind the circle", {1000, 0, -500}, true, {1000, 0, 1000}, false, false, 1500, 1500, 0, 500},
        {"player to the side", {0, 0, 0}, true, {300, 0, 0}, true, true, 300, 300, 90, 400},
        // Without a player the line of sight is +Z: 398.87 - 40 to the edge.
        {"no player", {30, 0, 40}, false, {0, 0, 0}, true, false, 50, 10000, 0, 358.87341f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enemy->setPos(c.enemyAt);
        if (c.withPlayer) {
            makePlayer(c.playerAt);
        } else {
            // The player is unset rather than left over from the previous case.
            characters_.setPlayer(nullptr);
        }
        EXPECT_EQ(enemy->isInActionRange(), c.inAction);
        EXPECT_EQ(enemy->isInPlayerSearchRange(), c.inSearch);
        EXPECT_NEAR(enemy->getPlayerDistance(), c.playerDistance, 1e-3f);
        EXPECT_NEAR(enemy->getTargetDist(), c.targetDist, 1e-3f);
        // The absolute value is taken, so the check does not fix which side counts as negative.
        EXPECT_NEAR(std::fabs(enemy->getLocalAnglePlayer()), c.localAngle, 1e-3f);
        const f32 edge = enemy->checkCircleDistance(0.0f);
        // NaN is checked separately, because EXPECT_NEAR alone would not pin it down with a clear
        // message.
        EXPECT_FALSE(std::isnan(edge));
        EXPECT_NEAR(edge, c.circleAhead, 1e-2f);
        // After the release, player_ is set to null, so the fixture's destructor does not release
        // the same player again.
        if (player_) player_->release();
        player_ = nullptr;
        characters_.setPlayer(nullptr);
    }
    // The enemy was never pushed, so it is released by hand.
    enemy->release();
}

TEST_F(Enemies, TargetsAlongThePlayerLineKeepTheirHeightRule)
{
    auto* enemy = new TaskScriptEnemy();
    // The enemy stands 40 below the player and 200 behind it along z.
    enemy->setPos(Vector3(0.0f, 10.0f, 0.0f));
    makePlayer(Vector3(0.0f, 50.0f, 200.0f));
    struct Case {
        const char* what;
        void (*aim)(TaskScriptEnemy&);
        Vector3 target;
        qe::b32 yValid;
    };
    // With the last flag false, the target takes the enemy's own y of 10 and marks y as not valid.
    // With it true, the target takes the point's y, for example 10 + 0.5 × 40 = 30.
    const Case cases[] = {
        {"half way, own height", [](TaskScriptEnemy& e) { e.setTargetPlayerLine(0.5f, false); }, {0, 10, 100}, 0},
        {"half way, with height", [](TaskScriptEnemy& e) { e.setTargetPlayerLine(0.5f, true); }, {0, 30, 100}, 1},
        {"the player", [](TaskScriptEnemy& e) { e.setTargetPlayerPos(false); }, {0, 10, 200}, 0},
        // |d| = sqrt(40^2 + 200^2); 1 - 20/|d| of the way.
        {"20 short", [](TaskScriptEnemy& e) { e.setTargetPlayerBefore(20.0f, true); },
         {0, 50 - 40 * 20 / 203.96078f, 200 - 200 * 20 / 203.96078f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four aim calls act on the same enemy, and each one fully replaces the previous
        // target.
        c.aim(*enemy);
        EXPECT_NEAR(enemy->targetPos.x, c.target.x, 1e-3f);
        EXPECT_NEAR(enemy->targetPos.y, c.target.y, 1e-3f);
        EXPECT_NEAR(enemy->targetPos.z, c.target.z, 1e-3f);
        EXPECT_EQ(enemy->targetYValid, c.yValid);
    }
    // Standing on the player there is no line: the enemy stays where it is.
    enemy->setPos(Vector3(0.0f, 50.0f, 200.0f));
    enemy->setTargetPlayerBefore(20.0f, true);
    // The direction here has zero length, and the checks show that no NaN reaches the target from
    // it.
    EXPECT_FALSE(std::isnan(enemy->targetPos.x));
    EXPECT_NEAR(enemy->targetPos.z, 200.0f, 1e-3f);
    // This enemy was never pushed, so the test releases it.
    enemy->release();
}

// A walk whose margin is 0 or less, started on the target itself: there is
// no way to go, so the enemy has arrived and stays, its motion finite.
TEST_F(Enemies, AWalkStartedOnItsTargetArrivesWhateverTheMargin)
{
    // At setup, the target is set to the enemy's own position, and the margin is read from
    // ::margin, which each case sets.
    ResScript* script = loadScript("onTarget", "function setupProc(self) {\n"
                                               "  self.setTargetPos(self.getPos(), true);\n"
                                               "  self.setTargetMargin(::margin);\n"
                                               "  self.setGoingToTarget(true);\n"
                                               "}\n");
    for (const char* margin : {"0.0", "-5.0"}) {
        SCOPED_TRACE(margin);
        // The global is set before the enemy is placed, so the setup frame reads the margin for
        // this case.
        ASSERT_EQ(runScriptSource(std::string("::margin <- ") + margin + ";"), "");
        const Vector3 start(40.0f, 0.0f, -70.0f);
        auto* enemy = place(start, script);
        // Gravity is off, so the only force that could move the enemy would be the walk itself.
        enemy->gravityEnabled = 0;
        enemy->moveSpeed = 3.0f;
        frame();
        // Two frames cover the setup frame and one frame of walking.
        frame();
        EXPECT_EQ(enemy->goingToTarget, 0);
        EXPECT_EQ(*enemy->getPos(), start);
        // The exact equality checks mean the position and velocity do not even pick up tiny values
        // from dividing by a zero distance.
        EXPECT_EQ(enemy->velocity, Vector3(0.0f, 0.0f, 0.0f));
        enemy->kill();
        // One frame after the kill is enough here, because the next case only needs its own new
        // enemy and reads no call trace.
        frame();
    }
}

TEST_F(Enemies, AttackerQuadrantsAndAITimerFrames)
{
    // This enemy is never pushed, so rotation and timers are set and read directly.
    auto* enemy = new TaskEnemy();
    struct Quadrant {
        f32 yawDegrees;  // the enemy's facing
        Vector3 direction;
        qe::s32 quadrant;
    };
    // The quadrant follows the larger axis of the direction in the enemy's own frame: 0 is ahead,
    // 1 behind, 2 is +X and 3 is -X. (1, 0, -1.1) is mostly behind, so it gives 1. At yaw 90,
    // world +X is ahead (0) and world +Z lands on local -X (3).
    const Quadrant quadrants[] = {
        {0.0f, {0, 0, 1}, 0},  {0.0f, {0, 0, -1}, 1},  {0.0f, {1, 0, 0}, 2}, {0.0f, {-1, 0, 0}, 3},
        {0.0f, {1, 0, -1.1f}, 1}, {90.0f, {1, 0, 0}, 0}, {90.0f, {0, 0, 1}, 3},
    };
    for (const Quadrant& q : quadrants) {
        SCOPED_TRACE(testing::Message() << q.yawDegrees << " " << q.direction.x << "," << q.direction.z);
        // The identity quaternion is set first, so each case's rotateY starts from facing +Z
        // instead of adding to the previous turn.
        enemy->setQuat(qe::math::QUATERNION(0.0f, 0.0f, 0.0f, 1.0f));
        enemy->rotateY(q.yawDegrees, true);
        EXPECT_EQ(enemy->getAttackerQuadrant(q.direction), q.quadrant);
    }
    struct Timer {
        f32 seconds;
        qe::s32 frames;
    };
    // Whole frames of 1/60 s; a fraction of 0.95 or more counts as one more.
    for (const Timer& t : {Timer{0.0f, 0}, Timer{0.04f, 2}, Timer{0.0495f, 3}, Timer{0.1f, 6}}) {
        // Two timers are made, and the frame count reads the first one.
        enemy->resetAITimers(2);
        enemy->aiTimers[0] = t.seconds;
        EXPECT_EQ(enemy->getAITimerFrames(), t.frames) << t.seconds;
    }
    enemy->zeroAITimer();
    // A zeroed timer advanced once holds one frame's time, which reads as 1 frame.
    enemy->advanceAITimer();
    EXPECT_EQ(enemy->getAITimerFrames(), 1);
    enemy->aiTimers.clear();
    // With no timers left, the count is 0, and advancing does nothing.
    EXPECT_EQ(enemy->getAITimerFrames(), 0);
    enemy->advanceAITimer();  // nothing to advance
    enemy->release();
}

TEST_F(Enemies, FarEnemiesSwitchOffAndBackOnWithTheirCollision)
{
    // The player at the origin is what the switch-off distance is measured from.
    makePlayer(Vector3(0.0f, 0.0f, 0.0f));
    auto* enemy = place(Vector3(3500.0f, 0.0f, 0.0f));
    // The enemy gets a collision capsule, so the checks can watch it leave and rejoin the world.
    enemy->createCollision();
    enemy->gravityEnabled = 0;
    qe::collision::World* world = collision_->getWorld();
    frame();
    // This count includes the enemy's capsule while it is switched on, and the later steps compare
    // against it.
    const qe::u32 registered = world->getDynamicObjectCount();
    ASSERT_GE(registered, 1u);
    struct Step {
        f32 x;
        bool on;
    };
    // 3500 itself is still on, while 3500.1 is off, so the limit includes its edge. Coming back to
    // 3500 switches the enemy and its collision on again.
    for (const Step& step : {Step{3500.0f, true}, Step{3500.1f, false}, Step{3600.0f, false}, Step{3500.0f, true}}) {
        SCOPED_TRACE(step.x);
        enemy->setPosForce(Vector3(step.x, 0.0f, 0.0f));
        frame();
        EXPECT_EQ(enemy->activated != 0, step.on);
        EXPECT_EQ(enemy->isUpdateEnable() != 0, step.on);
        EXPECT_EQ(enemy->isRenderEnable() != 0, step.on);
        // While switched off, the enemy's capsule is not among the world's dynamic objects, so the
        // count drops by exactly one.
        EXPECT_EQ(world->getDynamicObjectCount(), step.on ? registered : registered - 1);
    }
    // Killed while off: its collision is not taken out twice.
    enemy->setPosForce(Vector3(5000.0f, 0.0f, 0.0f));
    frame();
    enemy->kill();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(tasks_.countTasks(2), 0u);
    // The count stays one below, so the kill does not take out a capsule that was already out of
    // the world.
    EXPECT_EQ(world->getDynamicObjectCount(), registered - 1);
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(Enemies, TheDeathFloorOfItsLocationKillsWithoutTheDeathPath)
{
    // One location entry with unique 1 is enough to attach both enemies at index 0. The floor lies
    // at y -100.
    auto* location = new ResCharaLocation();
    location->entries.resize(1);
    location->entries[0].unique = 1;
    location->deathFloor = 1;
    location->deathFloorY = -100.0f;
    // One enemy stands 1 above the floor and the other 1 below it.
    auto* above = place<ProbeEnemy>(Vector3(0.0f, -99.0f, 0.0f));
    auto* below = place<ProbeEnemy>(Vector3(100.0f, -101.0f, 0.0f));
    for (ProbeEnemy* enemy : {above, below}) {
        enemy->setLocation(location, 0);
        // Gravity is off, so the enemy above does not fall through the floor during the frame.
        enemy->gravityEnabled = 0;
    }
    // The test gives up its own reference here. below->getLocation() is still read afterwards, so
    // the enemies' hold on the location keeps it in place.
    location->release();
    frame();
    EXPECT_TRUE(above->isAlive());
    EXPECT_FALSE(below->isAlive());
    // The floor kill skips onDeath, so deaths stays 0.
    EXPECT_EQ(below->deaths, 0);
    // The entry's destroyed mark is not set by a floor kill.
    EXPECT_EQ(below->getLocation()->entries[0].destroyed, 0);
    // The logged line includes the floor height printed with six decimals.
    EXPECT_TRUE(capture_.contains("死亡床チェックにより死亡 基準y(-100.000000)"));
}

// Asked every frame: one report, the repeats counted and summed up.
TEST_F(Enemies, TheTargetableDefaultReportsOnceAndSaysTrue)
{
    // Any repeats pending from earlier tests are summed up and then cleared, so the count below
    // starts at zero.
    qe::diag::summariseRepeats();
    capture_.clear();
    auto* first = new TaskScriptEnemy();
    auto* second = new TaskScriptEnemy();
    auto* plain = new TaskEnemy();
    // Three rounds over three enemies make nine calls into the same default.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(first->isTargetable());
        EXPECT_TRUE(second->isTargetable());
        EXPECT_TRUE(plain->isTargetable());
    }
    // Exactly one failed check is logged, with the text quoted, and one message box, not one for
    // each call.
    EXPECT_EQ(capture_.failedChecks(), std::vector<std::string>{"この関数は必ずオーバライドしてくれ"});
    EXPECT_EQ(capture_.boxes().size(), 1u);
    capture_.clear();
    qe::diag::summariseRepeats();
    // 9 calls minus the 1 reported leaves 8 repeats. All three enemies, of both classes, share one
    // repeat entry, which points into TaskCharacter.cpp.
    EXPECT_TRUE(capture_.contains("Repeated 8 more times: TaskCharacter.cpp("));
    // None of the three was pushed, so each is released here. The script enemies are released
    // through their TaskEnemy base.
    for (TaskEnemy* enemy : {static_cast<TaskEnemy*>(first), static_cast<TaskEnemy*>(second), plain}) {
        enemy->release();
    }
}

TEST_F(Enemies, BossGroupEnemiesJoinTheCameraWhileTargetable)
{
    // The camera is never pushed; only updateCameraTargets changes its targets.
    auto* camera = new TaskCameraGame();
    auto* boss = place<ProbeEnemy>(Vector3(0.0f, 0.0f, 0.0f));
    auto* small = place<ProbeEnemy>(Vector3(100.0f, 0.0f, 0.0f));
    boss->charaGroup = TaskCharacter::GroupBoss;
    frame();
    characters_.updateCameraTargets(*camera);
    // The second update does not add the boss again, so the target count stays 1.
    characters_.updateCameraTargets(*camera);
    ASSERT_EQ(camera->getTargetCount(), 1u);
    EXPECT_EQ(camera->getTarget(0), boss);
    // A small enemy made a target by a script stays while it answers true.
    camera->addTarget(small);
    // Once the boss answers false, the next update removes it, while the small enemy added by hand
    // stays.
    boss->targetable = false;
    characters_.updateCameraTargets(*camera);
    ASSERT_EQ(camera->getTargetCount(), 1u);
    EXPECT_EQ(camera->getTarget(0), small);
    camera->release();
}

TEST_F(Enemies, EnemyMethodsThroughTheScriptClasses)
{
    makePlayer(Vector3(0.0f, 0.0f, 300.0f));
    // Each r.append records one check, and the 13 results become bits of ::passed.
    ResScript* script = loadProbe(
        "methods",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  r.append(self.getActionRange() == 400.0 && self.getSearchInRange() == 800.0);\n"
        "  r.append(self.getTargettingTime() == 3.0 && self.getCharaGroup() == 8 && !self.isInterraption());\n"
        "  r.append(!self.isFinishFade());\n"
        "  local p = self.getActionPos(); r.append(p.x == 10.0 && p.z == 0.0);\n"
        "  local refused = 0;\n"
        "  try { self.setActionRange(500); } catch (e) { refused += 1; }\n"
        "  try { self.setInterraption(1); } catch (e) { refused += 1; }\n"
        "  try { self.checkCircleDistance(0); } catch (e) { refused += 1; }\n"
        "  try { self.setActionPos(Vec4(1.0, 2.0, 3.0, 4.0)); } catch (e) { refused += 1; }\n"
        "  try { self.setTargetPlayerLine(0.5); } catch (e) { refused += 1; }\n"
        "  r.append(refused == 5 && self.getActionRange() == 400.0);\n"
        "  self.setActionRange(500.0, 1); r.append(self.getActionRange() == 500.0);\n"
        "  self.setCharaGroup(16); r.append(self.getCharaGroup() == 16);\n"
        "  r.append(self.getTargetDist() > 299.0 && self.getPlayerPos().z == 300.0);\n"
        "  self.setGoingToTarget(true); r.append(!self.setStroll(90.0, 0.5));\n"
        "  self.setGoingToTarget(false); r.append(self.setStroll(90.0, 0.5));\n"
        "  r.append(self.enemy().getActionRange() == 500.0);\n"
        "  r.append(self.bootThread(\"walk\", 0) == 1 && self.bootThread(\"nothing\", 3) == 0);\n"
        "  self.setFinishFade(true); r.append(self.isFinishFade());\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "}\n"
        "function walk(self, slot) { while (true) suspend(); }\n");
    // The action position defaults to where the enemy was placed, which is why check 4 expects x
    // 10 and z 0.
    place(Vector3(10.0f, 0.0f, 0.0f), script);
    frame();
    // (1 << 13) - 1 = 8191 means all 13 checks passed. A failing check clears its bit, so the
    // number shows which one failed.
    EXPECT_EQ(globalInt("passed"), (1 << 13) - 1);
}

// Ranges, rates, ratios, angles and offsets that are not finite, on every
// frame: each call is refused, what it would set keeps its value, and each
// function warns once.
TEST_F(Enemies, NumbersThatAreNotFiniteLeaveTheEnemysSettingsAsTheyWere)
{
    makePlayer(Vector3(0.0f, 0.0f, 300.0f));
    // Every updateProc call passes NaN or infinity to one setter or motion start after another, on
    // all three frames.
    ResScript* script = loadScript("wild", "function updateProc(self) {\n"
                                           "  local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                                           "  self.setActionRange(nan); self.setSearchInRange(inf);\n"
                                           "  self.setFinishFadeRate(nan);\n"
                                           "  self.setTargetPlayerLine(inf, true);\n"
                                           "  self.setTargetPlayerBefore(nan, true);\n"
                                           "  ::strolled <- self.setStroll(nan, 0.5) ? 1 : 0;\n"
                                           "  self.setTargetMargin(-inf);\n"
                                           "  ::forward <- self.beginForward(inf) ? 1 : 0;\n"
                                           "  self.setMotionTransRate(nan); self.setGazeAngle(inf);\n"
                                           "  self.setCollisionOffset(Vec3(0.0, nan, 0.0));\n"
                                           "}\n");
    const Vector3 start(10.0f, 0.0f, 0.0f);
    auto* enemy = place(start, script);
    enemy->gravityEnabled = 0;
    // These settings are snapshotted before and after, so any value a refused call changed would
    // show up.
    const auto settings = [](const TaskScriptEnemy& e) {
        return std::vector<f32>{e.actionRange, e.searchInRange, e.finishFadeRate, e.targetMargin,
                                e.forwardTime, e.moveScale,     e.gazeAngle,      e.collisionOffset.y};
    };
    const std::vector<f32> before = settings(*enemy);
    // The calls are repeated on three frames to check that the warning is not repeated.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(settings(*enemy), before);
    // With both target setters refused, targetPos stays finite.
    EXPECT_TRUE(std::isfinite(enemy->targetPos.x) && std::isfinite(enemy->targetPos.y) &&
                std::isfinite(enemy->targetPos.z));
    EXPECT_EQ(globalInt("strolled"), 0);
    EXPECT_EQ(globalInt("forward"), 0);
    // The refused forward start and stroll leave the enemy where it was placed; gravity is off, so
    // y cannot drift either.
    EXPECT_EQ(enemy->getPos()->x, start.x);
    EXPECT_EQ(enemy->getPos()->y, start.y);
    // The list holds one warning per function name and no duplicates, across 11 functions × 3
    // frames.
    EXPECT_EQ(qetest::notFiniteWarnings(capture_),
              (std::vector<std::string>{"setActionRange", "setSearchInRange", "setFinishFadeRate",
                                        "setTargetPlayerLine", "setTargetPlayerBefore", "setStroll",
                                        "setTargetMargin", "beginForward", "setMotionTransRate", "setGazeAngle",
                                        "setCollisionOffset"}));
}

// Every bound method of both classes called with wrong kinds, NaN, extreme
// values and on an enemy that has gone: errors for the script, no crash.
TEST_F(Enemies, HostileCallsOnEveryEnemyMethodAreRefusedOrHarmless)
{
    makePlayer(Vector3(0.0f, 0.0f, 0.0f));
    // poke() calls every function member of the script enemy class except kill and the
    // constructor, with each of 13 argument sets. It counts the calls and the thrown errors and
    // returns [calls, errors].
    ResScript* script = loadProbe(
        "hostile",
        "function setupProc(self) {\n"
        "::kept <- self;\n"
        "::poke <- function(target) {\n"
        "  local nan = 0.0 / 0.0; local inf = 1.0e38 * 1.0e38;\n"
        "  local argSets = [[], [nan], [inf], [-inf, nan], [1], [null], [\"x\"], [nan, true], [1.0e38, false],\n"
        "                   [Vec3(nan, inf, -inf)], [true, true], [-2147483648], [\"walk\", 2147483647]];\n"
        "  local names = [];\n"
        "  foreach (name, member in ::TaskScriptEnemy) if (typeof member == \"function\" && name != \"kill\" &&\n"
        "      name != \"constructor\") names.append(name);\n"
        "  local errors = 0, calls = 0;\n"
        "  foreach (name in names) foreach (args in argSets) {\n"
        "    local call = [target]; call.extend(args);\n"
        "    calls += 1;\n"
        "    try { target[name].acall(call); } catch (e) { errors += 1; }\n"
        "  }\n"
        "  return [calls, errors];\n"
        "}\n"
        "}\n");
    auto* enemy = place(Vector3(100.0f, 0.0f, 0.0f), script);
    // The setup frame stores the enemy's script instance in ::kept.
    frame();
    capture_.clear();
    // Getting any call count back means poke ran through every name and argument set without
    // aborting the script.
    ASSERT_EQ(runScriptSource("::live <- poke(::kept)[0];"), "");
    EXPECT_GT(globalInt("live"), 0);  // ran to its end
    enemy->kill();
    // The three frames let the killed enemy leave list 2 while ::kept still refers to its script
    // instance.
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(tasks_.countTasks(2), 0u);
    // The enemy has gone: every call through the kept instance is refused.
    ASSERT_EQ(runScriptSource("local r = poke(::kept); ::deadAllRefused <- r[0] == r[1] ? 1 : 0;"), "");
    EXPECT_EQ(globalInt("deadAllRefused"), 1);
    // Script-made enemies that never ran, of both classes.
    ASSERT_EQ(runScriptSource("::fresh <- poke(TaskScriptEnemy())[0] + poke(TaskEnemy())[0];"), "");
    EXPECT_GT(globalInt("fresh"), 0);
}

}  // namespace
