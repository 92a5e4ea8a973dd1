// Fairies: their tuning from game values, the decision between strolling,
// resting, volleys and tackles by the player's distance, the hit that breaks
// off any action, the tackle trail's window and the heal drop's chance by the
// player's health.
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskYosei.h"
#include "missionFuncsDouble.h"
#include "objectTaskFixture.h"
#include "qeMotion.h"
#include "qeRandom.h"
#include "qeTask.h"

#include <cmath>
#include <filesystem>
#include <map>

namespace {

using qe::math::Vector3;

class Fairies : public ObjectTaskFixture {
protected:
    void SetUp() override
    {
        ObjectTaskFixture::SetUp();
        tasks_.init(nullptr);
        missionDouble::setGameValue("yoseiLife", 30.0f);
        missionDouble::setGameValue("yoseiShot", 5.0f);
        missionDouble::setGameValue("yoseiTackle", 8.0f);
        missionDouble::setGameValue("yoseiWLife", 12.9f);
        missionDouble::setGameValue("yoseiWShot", 8.0f);
        missionDouble::setGameValue("yoseiWTackle", 12.0f);
    }
    void TearDown() override
    {
        tasks_.clearAll();
        missionDouble::clearGameValues();
        ObjectTaskFixture::TearDown();
    }

    template <class T = TaskYosei>
    T* place(const Vector3& position)
    {
        auto* fairy = new T();
        fairy->setPos(position);
        fairy->actionPos = position;
        fairy->targetPos = position;
        tasks_.push(fairy, 2);
        return fairy;
    }

    TaskCharacter* makePlayer(const Vector3& position)
    {
        player_ = new TaskCharacter();
        player_->setPos(position);
        characters_.setPlayer(player_);
        return player_;
    }

    qe::system::Task tasks_;
    SysCharacter characters_;
    TaskCharacter* player_ = nullptr;

public:
    ~Fairies() override
    {
        if (player_) player_->release();
    }
};

TEST_F(Fairies, TuningComesFromTheirOwnGameValuesTruncated)
{
    TaskYosei* strong = place(Vector3(0.0f, 0.0f, 0.0f));
    TaskYoseiW* weak = place<TaskYoseiW>(Vector3(100.0f, 0.0f, 0.0f));
    EXPECT_EQ(30, strong->life);
    EXPECT_EQ(30, strong->initialLife);
    EXPECT_EQ(12, weak->life);
    EXPECT_EQ(12, weak->initialLife);
    EXPECT_EQ(5, strong->getShotDamage());
    EXPECT_EQ(8, strong->getTackleDamage());
    EXPECT_EQ(8, weak->getShotDamage());
    EXPECT_EQ(12, weak->getTackleDamage());
    // A new fairy walks, so that its first arrival sends it to decide.
    EXPECT_EQ(TaskZakoLegacy::StateStroll, strong->actionState);
    EXPECT_EQ(1, strong->goingToTarget);
    EXPECT_EQ(TaskCharacter::GroupZako, strong->getCharaGroup());
}

// Share of each next state over many decisions at a distance from the player.
std::map<qe::s32, int> decisions(TaskYosei& fairy, qe::s32 previous, int runs)
{
    std::map<qe::s32, int> seen;
    for (int i = 0; i < runs; ++i) {
        fairy.actionState = TaskZakoLegacy::StateDecide;
        fairy.actionStatePrev = previous;
        fairy.goingToTarget = 0;
        fairy.stepAI();
        ++seen[fairy.actionState];
    }
    return seen;
}

TEST_F(Fairies, TheDecisionFollowsThePlayersDistance)
{
    struct Case {
        float distance;
        qe::s32 previous;
        qe::s32 state;      // the state expected most, or only
        double shareLow;    // its share of the decisions
        double shareHigh;
    };
    const Case cases[] = {
        {700.0f, TaskZakoLegacy::StateDecide, TaskZakoLegacy::StateStroll, 1.0, 1.0},
        {700.0f, TaskZakoLegacy::StateStroll, TaskZakoLegacy::StateRest, 1.0, 1.0},
        {400.0f, TaskZakoLegacy::StateDecide, TaskZakoLegacy::StateShoot, 0.85, 0.92},
        {200.0f, TaskZakoLegacy::StateDecide, TaskZakoLegacy::StateTackle, 0.50, 0.61},
    };
    qe::srand(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        makePlayer(Vector3(0.0f, 0.0f, c.distance));
        TaskYosei* fairy = place(Vector3(0.0f, 0.0f, 0.0f));
        const int runs = 3000;
        std::map<qe::s32, int> seen = decisions(*fairy, c.previous, runs);
        const double share = static_cast<double>(seen[c.state]) / runs;
        EXPECT_GE(share, c.shareLow);
        EXPECT_LE(share, c.shareHigh);
        player_->release();
        player_ = nullptr;
    }
}

TEST_F(Fairies, RestsLastBetweenPointEightAndTwoAndAHalfSeconds)
{
    makePlayer(Vector3(0.0f, 0.0f, 700.0f));
    TaskYosei* fairy = place(Vector3(0.0f, 0.0f, 0.0f));
    qe::srand(11);
    float shortest = 10.0f;
    float longest = 0.0f;
    for (const auto& [state, count] : decisions(*fairy, TaskZakoLegacy::StateStroll, 1)) EXPECT_EQ(TaskZakoLegacy::StateRest, state);
    for (int i = 0; i < 2000; ++i) {
        decisions(*fairy, TaskZakoLegacy::StateStroll, 1);
        shortest = std::min(shortest, fairy->idleTime);
        longest = std::max(longest, fairy->idleTime);
    }
    EXPECT_GE(shortest, 0.8f);
    EXPECT_LT(shortest, 0.85f);
    EXPECT_LE(longest, 2.5f);
    EXPECT_GT(longest, 2.45f);
}

TEST_F(Fairies, ANearPlayerMakesAVolleyingFairyBackOffToItsKeepDistance)
{
    makePlayer(Vector3(0.0f, 0.0f, 200.0f));
    TaskYosei* fairy = place(Vector3(0.0f, 0.0f, 0.0f));
    qe::srand(3);
    for (int i = 0; i < 200; ++i) {
        decisions(*fairy, TaskZakoLegacy::StateDecide, 1);
        if (fairy->actionState != TaskZakoLegacy::StateShoot) continue;
        // 500 from the player, behind the fairy.
        EXPECT_NEAR(-300.0f, fairy->targetPos.z, 0.01f);
        EXPECT_EQ(1, fairy->goingToTarget);
        EXPECT_EQ(1, fairy->gaze);
        return;
    }
    ADD_FAILURE() << "no volley in 200 decisions";
}

TEST_F(Fairies, AHitBreaksOffATackleAndTheFairyDecidesAgain)
{
    makePlayer(Vector3(0.0f, 0.0f, 200.0f));
    TaskYosei* fairy = place(Vector3(0.0f, 0.0f, 0.0f));
    fairy->actionState = TaskZakoLegacy::StateTackle;
    fairy->actionTime = 0.7f;
    fairy->damageTime = 0.5f;
    fairy->pushDamage(HitRecord{});
    fairy->stepAI();
    // Decided again at once: the old tackle's time is gone, and so is its trail.
    EXPECT_EQ(TaskZakoLegacy::StateDecide, fairy->actionStatePrev);
    EXPECT_FLOAT_EQ(0.0f, fairy->actionTime);
    EXPECT_EQ(0, fairy->trail.enabled);
    // A reaction still running without a new hit leaves the tackle alone.
    fairy->actionState = TaskZakoLegacy::StateTackle;
    fairy->actionTime = 0.7f;
    fairy->damageQueue.clear();
    fairy->stepAI();
    EXPECT_EQ(TaskZakoLegacy::StateTackle, fairy->actionState);
}

TEST_F(Fairies, TheTackleTrailRecordsOnlyInItsWindow)
{
    makePlayer(Vector3(0.0f, 0.0f, 200.0f));
    TaskYosei* fairy = place(Vector3(0.0f, 0.0f, 0.0f));
    struct Case {
        qe::s32 state;
        float time;
        qe::b32 enabled;
    };
    const Case cases[] = {
        {TaskZakoLegacy::StateTackle, 0.45f, 0}, {TaskZakoLegacy::StateTackle, 0.55f, 1},
        {TaskZakoLegacy::StateTackle, 0.79f, 1}, {TaskZakoLegacy::StateTackle, 0.85f, 0},
        {TaskZakoLegacy::StateShoot, 0.6f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        fairy->actionState = c.state;
        fairy->actionTime = c.time;
        fairy->stepAI();
        EXPECT_EQ(c.enabled, fairy->trail.enabled);
    }
}

TEST_F(Fairies, TheHealChanceGrowsWhenThePlayerIsInTrouble)
{
    struct Case {
        qe::s32 life;
        qe::s32 chance;
    };
    const Case cases[] = {{31, 1}, {30, 20}, {5, 20}, {100, 1}};
    TaskCharacter* player = makePlayer(Vector3(0.0f, 0.0f, 0.0f));
    player->setInitialLife(100);
    for (const Case& c : cases) {
        player->life = c.life;
        EXPECT_EQ(c.chance, TaskZakoLegacy::healChanceFor(player)) << c.life;
    }
    EXPECT_EQ(50, TaskZakoLegacy::healChanceFor(nullptr));
}

TEST_F(Fairies, TheHealRollUsesTheGamesGeneratorOverItsWholeRange)
{
    struct Case {
        qe::s32 chance;
        double low;
        double high;
    };
    const Case cases[] = {{1, 0.005, 0.015}, {20, 0.18, 0.22}, {50, 0.47, 0.53}, {0, 0.0, 0.0}};
    for (const Case& c : cases) {
        qe::srand(5);
        int drops = 0;
        const int runs = 20000;
        for (int i = 0; i < runs; ++i) drops += TaskZakoLegacy::rollsHeal(c.chance) ? 1 : 0;
        const double share = static_cast<double>(drops) / runs;
        EXPECT_GE(share, c.low) << c.chance;
        EXPECT_LE(share, c.high) << c.chance;
    }
}

// What the fairy's motion table asks of a pack: which motions loop, and how
// long the ones that end an action must last.
struct FairyMotion {
    qe::s32 number;
    bool loops;
    float shortest;  // seconds
    float longest;
};

const FairyMotion kFairyMotions[] = {
    {0, true, 0.5f, 2.0f},    // hovering, deciding and resting
    {1, true, 0.3f, 2.0f},    // strolling
    {20, false, 0.2f, 0.6f},  // hit: short, so the fairy acts again soon
    {21, false, 0.2f, 0.6f},
    {30, false, 0.8f, 2.5f},  // death: long enough to fade before removal
    {50, false, 0.2f, 0.6f},  // aiming, then held (51), then lowered (52)
    {51, true, 0.2f, 2.0f},
    {52, false, 0.2f, 0.6f},
    // The tackle hits half a second in and trails until 0.8 s: its motion,
    // which ends the state, must outlast both.
    {56, false, 0.85f, 1.5f},
};

TEST_F(Fairies, TheirMotionPacksHoldWhatTheTableAsksAndMoveTheTrailJoint)
{
    std::filesystem::create_directory_symlink(std::filesystem::path(QE_BUILT_RESOURCES) / "game", root_ / "game");
    for (const qe::s32 row : {0, 10}) {
        const CharaTypeRow* type = getCharaTypeRow(row);
        ASSERT_NE(type, nullptr);
        SCOPED_TRACE(type->motionPack);
        auto* pack = qe::resource::loadFromRoot<qe::resource::MotionPack>(type->motionPack);
        ASSERT_NE(pack, nullptr);
        for (const FairyMotion& expected : kFairyMotions) {
            SCOPED_TRACE(expected.number);
            const qe::s32 index = pack->findMotionIndex(expected.number);
            ASSERT_GE(index, 0);
            const qe::module::Motion* motion = pack->getMotion(static_cast<qe::u32>(index));
            EXPECT_EQ(expected.loops, motion->loop != 0);
            const float seconds = static_cast<float>(motion->getFrameCount()) / motion->frameRate;
            EXPECT_GE(seconds, expected.shortest);
            EXPECT_LE(seconds, expected.longest);
            // The trail's joint is in the skeleton, and it moves.
            const qe::s32 track = motion->findTrack(TaskYosei::kTrailJoint);
            ASSERT_GE(track, 0);
            qe::math::Transform first;
            qe::math::Transform last;
            ASSERT_TRUE(motion->getKey(static_cast<qe::u32>(track), 0, first));
            ASSERT_TRUE(motion->getKey(static_cast<qe::u32>(track), motion->getFrameCount() - 1, last));
            // The tackle leans the chest forward, about the x axis.
            if (expected.number == 56) EXPECT_GT(std::abs(last.rotation.x - first.rotation.x), 0.2f);
        }
        pack->release();
    }
}

TEST_F(Fairies, TheirRowsSpawnThem)
{
    TaskCharacter* strong = getCharaTypeFactory(0)();
    TaskCharacter* weak = getCharaTypeFactory(10)();
    EXPECT_NE(nullptr, dynamic_cast<TaskYosei*>(strong));
    EXPECT_NE(nullptr, dynamic_cast<TaskYoseiW*>(weak));
    strong->release();
    weak->release();
}

}  // namespace
