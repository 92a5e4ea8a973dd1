// Missions as a person at the keys meets them, without a window: wherever the
// player goes the game camera keeps it in view, and the demo stage's goal
// ends the missions that offer it, with the record saved, and leaves the
// others running.
#include "headlessMissionFixture.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "TaskCameraGame.h"
#include "TaskCharacter.h"
#include "qeScreen.h"
#include "qeView.h"
#include "recordSaverProcess.h"
#include "savedRecords.h"
#include "scriptTestRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace {

using qe::math::Vector3;

TaskCharacter* currentPlayer()
{
    const SysCharacter* characters = SysCharacter::getInstance();
    return characters ? characters->getPlayer() : nullptr;
}

class AtTheKeys : public HeadlessMissionFixture {
protected:
    // The mission started without autoplay, its player on the stage for a
    // moment; false when it never came.
    bool playerOnStage(int mission)
    {
        if (!startAt(mission, {})) return false;
        runUntil([&] { return missionIs(mission) && currentPlayer(); }, 900);
        if (!missionIs(mission) || !currentPlayer()) return false;
        runUntil([] { return false; }, 30);
        return true;
    }
};

// Every mission with a player: the player is put far across the field from
// where it started, out of any view that stays behind; the camera of view 0
// is the game camera, its look-at point has come along and the player is on
// the screen.
class PlayerInView : public AtTheKeys, public ::testing::WithParamInterface<int> {};

TEST_P(PlayerInView, TheGameCameraFollowsThePlayerAcrossTheField)
{
    const int mission = GetParam();
    ASSERT_TRUE(playerOnStage(mission)) << capture_.text();
    ASSERT_EQ("", runScriptSource("SetPlayerInvincible(true); SetPlayerPos(Vec3(-1200.0, 50.0, 1200.0));"));
    runUntil([] { return false; }, 120);

    const auto* camera = dynamic_cast<const TaskCameraGame*>(qe::render::getCurrentCamera());
    ASSERT_NE(nullptr, camera) << "view 0 is not the game camera";
    TaskCharacter* player = currentPlayer();
    ASSERT_NE(nullptr, player);
    const Vector3 pos = *player->getPos();
    // Near where it was sent (a boss's blow may have pushed it a little),
    // not back where the mission holds it.
    ASSERT_LT(std::hypot(pos.x + 1200.0f, pos.z - 1200.0f), 300.0f)
        << "the player is not where it was sent: " << pos.x << ", " << pos.z;
    EXPECT_LT(std::hypot(camera->target.x - pos.x, camera->target.z - pos.z), 100.0f)
        << "look-at " << camera->target.x << ", " << camera->target.z << "; player " << pos.x << ", " << pos.z;
    const qe::Point2 onScreen = qe::screen::toScreenPos(camera, pos + Vector3(0.0f, 100.0f, 0.0f));
    EXPECT_GT(onScreen.x, 128);
    EXPECT_LT(onScreen.x, 1280 - 128);
    EXPECT_GT(onScreen.y, 72);
    EXPECT_LT(onScreen.y, 720 - 72);
}

// Mission 13 is left out: it holds the player before its fairies every
// frame, so the player never stays where it is sent.
INSTANTIATE_TEST_SUITE_P(MissionsWithAPlayer, PlayerInView,
                         ::testing::Values(10, 14, 15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 91));

// The goal: the player is put above it and lands on the field inside its
// area. A mission that offers it ends there; another one goes on.
struct GoalCase {
    int mission;
    bool endsThere;  // the mission offers the goal to the person at the keys
};

void PrintTo(const GoalCase& c, std::ostream* out)
{
    *out << "mission " << c.mission << (c.endsThere ? ", ends at the goal" : ", goes on");
}

class StageGoal : public AtTheKeys, public ::testing::WithParamInterface<GoalCase> {};

TEST_P(StageGoal, ThePlayerOnTheGoalEndsTheMissionsThatOfferIt)
{
    const GoalCase c = GetParam();
    ASSERT_TRUE(playerOnStage(c.mission)) << capture_.text();
    ASSERT_EQ("", runScriptSource("SetPlayerPos(Vec3(0.0, 0.0, 1500.0));"));
    const int limit = 5 * 60;
    const int frames = runUntil([] { return missionIs(105); }, limit);

    EXPECT_EQ(1u, linesWith({"stage: goal area entered"}).size()) << capture_.text();
    char reached[48];
    std::snprintf(reached, sizeof reached, "ms%03d: goal reached, record saved", c.mission);
    if (!c.endsThere) {
        EXPECT_EQ(frames, limit) << "left for the title";
        EXPECT_TRUE(missionIs(c.mission));
        EXPECT_TRUE(linesWith({"goal reached"}).empty());
        return;
    }
    EXPECT_LT(frames, limit) << "not back at the title";
    EXPECT_EQ(linesWith({"goal reached"}), std::vector<std::string>{reached});
    // The mission's record is in the save file.
    EXPECT_EQ(1u, qetest::savedRecords(dataHome()).count(c.mission));
    EXPECT_FALSE(capture_.contains("Error:"));
}

INSTANTIATE_TEST_SUITE_P(DemoStage, StageGoal,
                         ::testing::Values(GoalCase{10, true}, GoalCase{30, true}, GoalCase{16, false}),
                         [](const ::testing::TestParamInfo<GoalCase>& info) {
                             return "Mission" + std::to_string(info.param.mission);
                         });

// Mission 10 played to its goal while another game holds the record
// folder's lock: the goal's save is refused, and says so.
class GoalUnderAnotherGamesLock : public AtTheKeys {
protected:
    void SetUp() override
    {
        AtTheKeys::SetUp();
        // Started in the test's data folder.
        peer_ = std::make_unique<SaverProcess>(SaverProcess::holdingTheLock());
        ASSERT_TRUE(peer_->ready());
        ASSERT_TRUE(playerOnStage(10)) << capture_.text();
        ASSERT_EQ("", runScriptSource("SetPlayerPos(Vec3(0.0, 0.0, 1500.0));"));
        ASSERT_LT(runUntil([this] { return capture_.contains("goal reached"); }, 5 * 60), 5 * 60);
        // A save that was not made is never reported as made.
        EXPECT_EQ(linesWith({"goal reached"}), std::vector<std::string>{"ms010: goal reached, record not saved"});
        EXPECT_TRUE(qetest::savedRecords(dataHome()).empty());
    }
    void letGo()
    {
        peer_->go();
        EXPECT_EQ(peer_->exitStatus(), 0);
    }

    std::unique_ptr<SaverProcess> peer_;
};

// The refused save is not dropped: a later frame makes it once the lock is
// free, also while the game is paused.
TEST_F(GoalUnderAnotherGamesLock, TheSaveIsMadeByALaterFrameEvenWhilePaused)
{
    setGamePause(true);
    letGo();
    // Paused frames at the game's pace: the retries come every 250 ms.
    runUntil(
        [this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !qetest::savedRecords(dataHome()).empty();
        },
        500);
    EXPECT_TRUE(isGamePause());
    setGamePause(false);
    EXPECT_EQ(qetest::savedRecords(dataHome()).count(10), 1u);
    EXPECT_EQ(linesWith({"save.dat: saved"}),
              std::vector<std::string>{"save.dat: saved once the record folder's lock was free"});
}

// Still refused when the game ends: the end tries once more and names the
// record it could not save, in the log and on standard error.
TEST_F(GoalUnderAnotherGamesLock, ASaveStillRefusedWhenTheGameEndsIsNamed)
{
    shutdownGame();
    started_ = false;
    letGo();
    EXPECT_TRUE(qetest::savedRecords(dataHome()).empty());
    const auto warnings = capture_.warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "save.dat: not saved before the game ended (another process holds the record folder's "
                         "lock); the record of mission 10 is not on disk"),
              1)
        << capture_.text();
}

// Played by itself, a mission that offers the goal shows its steps and goes
// on without reaching it: the record it began is dropped, none is kept open
// for the missions after it.
class GoalNotReached : public AtTheKeys, public ::testing::WithParamInterface<int> {};

TEST_P(GoalNotReached, ADemoRunThatLeavesWithoutTheGoalKeepsNoRecord)
{
    const int mission = GetParam();
    ASSERT_TRUE(startAt(mission));
    runUntil([&] { return missionIs(mission); }, 900);
    const int limit = 60 * 60;
    EXPECT_LT(runUntil([] { return missionIs(2); }, limit), limit) << "the demo run did not go on";
    const SysRecord* records = SysRecord::getInstance();
    ASSERT_NE(nullptr, records);
    EXPECT_FALSE(records->isRecording());
    EXPECT_EQ(0u, records->getRecords().count(mission));
}

INSTANTIATE_TEST_SUITE_P(DemoStage, GoalNotReached, ::testing::Values(10, 30));

// Off the field's edge a player falls for ever: the missions that wait for
// the person at the keys notice the fall and go back to the title.
class FallOffTheField : public AtTheKeys, public ::testing::WithParamInterface<int> {};

TEST_P(FallOffTheField, APlayerWhoFallsOffTheFieldIsSentBackToTheTitle)
{
    const int mission = GetParam();
    ASSERT_TRUE(playerOnStage(mission)) << capture_.text();
    ASSERT_EQ("", runScriptSource("SetPlayerPos(Vec3(6000.0, -2500.0, 6000.0));"));
    const int limit = 5 * 60;
    EXPECT_LT(runUntil([] { return missionIs(105); }, limit), limit) << "still in the mission after the fall";
    char down[32];
    std::snprintf(down, sizeof down, "ms%03d: player down", mission);
    EXPECT_EQ(linesWith({"player down"}), std::vector<std::string>{down});
}

INSTANTIATE_TEST_SUITE_P(DemoStage, FallOffTheField, ::testing::Values(10, 14, 30));

}  // namespace
