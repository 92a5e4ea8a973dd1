// Shared by the boss tests: the systems a boss stands on, frames in the
// game's order, live tasks by class, skeletons built joint by joint, hit
// records and vector comparisons.
#pragma once

#include "EffectZo.h"
#include "GameZo.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskAttack.h"
#include "TaskPlayerSefa.h"
#include "fullTaskHeap.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "objectTaskFixture.h"
#include "playerTestSupport.h"
#include "qePlay.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "skeletonBuilder.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bosstest {

using qe::s32;
using qe::math::Vector3;
using qetest::FullTaskHeap;

// A hit as a collision would deliver it, without an owner and without the
// reaction pause; `touched` is the volume it struck.
inline HitRecord hitOf(s32 attackType, s32 damage, const void* touched = nullptr)
{
    HitRecord record;
    record.attackType = attackType;
    record.damage = damage;
    record.needOwner = 0;
    record.reactionTime = 0.0f;
    record.hitCollision = touched;
    return record;
}

inline void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 0.01f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A boss's world: the script system and collision world with the tasks,
// characters, records, UI, game and effects systems, the mission functions
// registered and the game running (not paused).
class BossFixture : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        setGamePause(false);
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();
    }
    void TearDown() override
    {
        characters_.setPlayer(nullptr);
        tasks_.clearAll();
        ObjectTaskFixture::TearDown();
    }

    // A boss held where it is put, facing yawDegrees: no gravity, no leaning
    // to the ground, no turning its gaze.
    template <class Boss>
    static Boss* standStill(Boss* boss, const Vector3& at, float yawDegrees = 0.0f)
    {
        boss->gravityEnabled = 0;
        boss->traceAttitude = 0;
        boss->gaze = 0;
        boss->setPos(at);
        qe::math::QUATERNION turn;
        turn.rotationY(yawDegrees);
        boss->setQuat(turn);
        return boss;
    }

    // A character of the player's group standing at the position, the main
    // player from now on.
    GroupTarget* placePlayer(const Vector3& at)
    {
        GroupTarget* player = pushGroupTarget(tasks_, TaskCharacter::GroupPlayer, at);
        characters_.setPlayer(player);
        return player;
    }

    void frame()
    {
        runFrame(tasks_);
        game_.lateUpdate();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }
    void framesFor(float seconds) { frames(static_cast<int>(std::lround(seconds * 60.0f))); }

    // Where the main player's slash (a combo swing, or the rolling slash)
    // starts its hit play when it strikes from the position, facing +Z.
    std::vector<Vector3> hitPlaysOfSlash(bool rolling, const Vector3& from)
    {
        qe::system::Play plays;
        plays.init(nullptr);
        auto* hitPlay = new qe::resource::Play();
        hitPlay->totalLength = 6000;
        // The combo swing's play is number 1 too.
        EXPECT_TRUE(plays.registerPlay(TaskRollingSlash::kPartHitPlay, hitPlay));
        auto* player = new TaskPlayerSefa();
        player->setPos(from);
        characters_.setPlayer(player);
        if (rolling) {
            player->makeRollingSlash(10);
        } else {
            player->makeSlash(10);
        }
        framesFor(0.5f);
        std::vector<Vector3> starts;
        for (qe::PlayHandle handle = 1; handle < 64; ++handle) {
            qe::play::TaskPlayRoot* root = plays.findRoot(handle);
            if (root && root->getPlay() == hitPlay) starts.push_back(*root->getPos());
        }
        hitPlay->release();
        killAllAttacks();
        plays.clearAll();
        frames(2);
        characters_.setPlayer(nullptr);
        player->release();
        plays.term();
        return starts;
    }

    // The live tasks of class T on a list.
    template <class T>
    std::vector<T*> live(int list) const
    {
        std::vector<T*> found;
        for (const qe::system::Task::Node* node = tasks_.firstNode(list); node; node = node->next) {
            if (node->removed || !node->task->isAlive()) continue;
            if (auto* task = dynamic_cast<T*>(node->task)) found.push_back(task);
        }
        return found;
    }
    std::size_t liveTasks(int list) const { return live<qe::task::TaskBase>(list).size(); }
    template <class T>
    std::vector<T*> attacks() const
    {
        return live<T>(TaskAttackBase::kTaskList);
    }
    // The one live attack of class T; a failure when there is not exactly one.
    template <class T>
    T* onlyAttack() const
    {
        const std::vector<T*> found = attacks<T>();
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found.front();
    }

    qe::diag::Capture capture_;
    qe::system::Task tasks_;
    SysCharacter characters_;
    SysRecord records_;
    SysUI ui_;
    qe::system::GameZo game_;
    EffectZo effects_;
};

// The boss fixture for the tests that link the record functions' stand-in:
// its records start empty.
class RecordedBossFixture : public BossFixture {
protected:
    void SetUp() override
    {
        recorddouble::reset();
        BossFixture::SetUp();
    }
};

}  // namespace bosstest
