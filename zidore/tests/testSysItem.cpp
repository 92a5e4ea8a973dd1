// Items: the item system's ids, map and type table, the items' wait, drift,
// collection and end, and the drops of defeated characters. There is no
// player class yet: a plain character stands in as the main player.
#include "SysCharacter.h"
#include "SysItem.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskCharacter.h"
#include "TaskItem.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeTask.h"
#include "recordMissionDouble.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qe::s32;
using qe::math::Vector3;

class StandInPlayer : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorddouble::reset();
        recorddouble::state().gameValues["healSmall"] = 25.0f;
        recorddouble::state().gameValues["healLarge"] = 1000.0f;
        setGamePause(false);
        tasks_.init(nullptr);
        items_.init(nullptr);
    }
    void TearDown() override
    {
        items_.term();
        tasks_.clearAll();
    }

    // One frame of the task system: state walk (setup), update, late update.
    void frame()
    {
        tasks_.update();
        tasks_.lateUpdateTasks();
    }

    StandInPlayer* makePlayer(const Vector3& position)
    {
        auto* player = new StandInPlayer;
        player->gravityEnabled = 0;  // stays where the test puts it
        player->setPosForce(position);
        tasks_.push(player, 2);
        characters_.setPlayer(player);
        return player;
    }

    TaskHealSmall* item(s32 id) const { return dynamic_cast<TaskHealSmall*>(items_.findItem(id)); }

    std::vector<std::string> failedChecks() const { return capture_.failedChecks(); }

    qe::diag::Capture capture_;
    qe::system::Task tasks_;
    SysCharacter characters_;
    SysRecord records_;
    SysUI ui_;
    SysItem items_;
};

TEST_F(Items, TypeTableAnswersNamesAndRefusesTypesOutsideIt)
{
    EXPECT_STREQ(SysItem::getTypeName(0), "ヒール(小)");
    EXPECT_STREQ(SysItem::getTypeName(1), "ヒール(大)");
    EXPECT_STREQ(SysItem::getTypeName(2), "技ポイント拡張");
    EXPECT_EQ(SysItem::getModelPath(1), nullptr);  // no type has resident resources
    EXPECT_TRUE(failedChecks().empty());

    for (const s32 type : {-1, 3, INT32_MIN, INT32_MAX}) {
        capture_.clear();
        EXPECT_STREQ(SysItem::getTypeName(type), "") << type;
        EXPECT_EQ(SysItem::getModelPath(type), nullptr);
        EXPECT_EQ(SysItem::getMotionPackPath(type), nullptr);
        EXPECT_EQ(SysItem::getScriptPath(type), nullptr);
        EXPECT_EQ(SysItem::createItemTask(type), nullptr);
        EXPECT_EQ(items_.createItem(type, Vector3(0, 0, 0)), 0);
        EXPECT_EQ(failedChecks().size(), 6u) << type;
        for (const std::string& line : failedChecks()) EXPECT_NE(line.find("typeが不適"), std::string::npos);
    }
    // A refused type spends no id.
    EXPECT_EQ(items_.createItem(0, Vector3(0, 0, 0)), 1);
}

TEST_F(Items, IdsCountFromOneAndAreNeverReused)
{
    const s32 first = items_.createItem(0, Vector3(0, 0, 0));
    const s32 second = items_.createItem(1, Vector3(10, 0, 0));
    const s32 third = items_.createItem(2, Vector3(20, 0, 0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);
    EXPECT_EQ(tasks_.countTasks(SysItem::kItemList), 3u);
    ASSERT_NE(item(second), nullptr);
    EXPECT_NE(dynamic_cast<TaskHealLarge*>(item(second)), nullptr);
    EXPECT_NE(dynamic_cast<TaskSkillExtend*>(item(third)), nullptr);
    EXPECT_EQ(item(third)->getPos()->x, 20.0f);

    items_.clearItems();
    EXPECT_EQ(items_.itemCount(), 0u);
    for (const s32 id : {first, second, third}) EXPECT_EQ(items_.findItem(id), nullptr);
    for (int i = 0; i < 3; ++i) frame();  // killed, then removed
    EXPECT_EQ(tasks_.countTasks(SysItem::kItemList), 0u);
    EXPECT_EQ(items_.createItem(0, Vector3(0, 0, 0)), 4);
    EXPECT_TRUE(failedChecks().empty()) << capture_.text();
}

TEST_F(Items, AnItemThatEndsByItselfLeavesTheMapAtOnce)
{
    const s32 kept = items_.createItem(0, Vector3(0, 0, 0));
    const s32 ending = items_.createItem(0, Vector3(0, 0, 0));
    frame();  // set up
    item(ending)->lifeEnd = 0.05f;
    frame();
    frame();
    frame();
    frame();
    EXPECT_EQ(items_.findItem(ending), nullptr);
    EXPECT_EQ(items_.itemCount(), 1u);
    EXPECT_NE(items_.findItem(kept), nullptr);
    items_.clearItems();  // touches only the item still there
    EXPECT_EQ(items_.itemCount(), 0u);
    EXPECT_TRUE(failedChecks().empty()) << capture_.text();
}

TEST_F(Items, TheMapHoldsNoItemThatWent)
{
    const s32 id = items_.createItem(2, Vector3(0, 0, 0));
    tasks_.clearAll();  // the task is released without being killed
    EXPECT_EQ(items_.findItem(id), nullptr);
    items_.clearItems();
    EXPECT_EQ(items_.itemCount(), 0u);
    EXPECT_TRUE(failedChecks().empty()) << capture_.text();
}

TEST_F(Items, WithoutAPlayerAnItemWaitsAndEndsAfterItsLife)
{
    const s32 id = items_.createItem(0, Vector3(5, 0, 0));
    frame();
    ASSERT_NE(item(id), nullptr);
    EXPECT_EQ(item(id)->getTarget(), nullptr);
    EXPECT_EQ(item(id)->healParticles.getCapacity(), 50);
    EXPECT_EQ(item(id)->healAmount, 25);  // the game value
    int frames = 1;
    while (items_.findItem(id) && frames < 2000) {
        frame();
        ++frames;
        if (TaskHealSmall* waiting = item(id)) {
            EXPECT_EQ(waiting->getPos()->x, 5.0f);
        }
    }
    // 12 seconds at 60 frames a second.
    EXPECT_NEAR(frames, 12 * 60, 2);
}

TEST_F(Items, ANearPlayerDrawsTheItemAndCollectsIt)
{
    // A player 200 units away is never approached; at 150 the item drifts
    // 30 % of the way to the point 80 above the player per frame.
    StandInPlayer* player = makePlayer(Vector3(0, -80, 200));
    player->setInitialLife(100);
    player->life = 90;
    const s32 id = items_.createItem(0, Vector3(0, 0, 0));
    for (int i = 0; i < 60; ++i) frame();  // past the arm delay
    EXPECT_EQ(item(id)->getPos()->z, 0.0f);

    player->setPosForce(Vector3(0, -80, 150));
    frame();
    EXPECT_NEAR(item(id)->getPos()->z, 45.0f, 1e-3);
    for (int i = 0; i < 20 && !item(id)->picked; ++i) frame();
    EXPECT_EQ(item(id)->picked, 1);
    EXPECT_EQ(player->life, 100);  // healed by 25, capped at the maximum
    EXPECT_NEAR(item(id)->lifeEnd - item(id)->age, 0.8f, 1e-4);
    EXPECT_EQ(ui_.signCount(), 1u);  // the green number

    // Collected once: the life stays where the next hit leaves it.
    player->life = 50;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(player->life, 50);
}

TEST_F(Items, TheLargeHealAndTheSkillExtendDoTheirOwnThing)
{
    StandInPlayer* player = makePlayer(Vector3(0, -80, 0));
    player->setInitialLife(2000);
    player->life = 10;
    items_.createItem(1, Vector3(0, 0, 0));
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(player->life, 1010);

    const s32 orbs = records_.current.skillOrbCount;
    const s32 extend = items_.createItem(2, Vector3(0, 0, 0));
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(item(extend)->picked, 1);
    EXPECT_EQ(records_.current.skillOrbCount, orbs + 1);
    EXPECT_EQ(player->life, 1010);
    EXPECT_TRUE(failedChecks().empty()) << capture_.text();
}

TEST_F(Items, APlayerThatDiesIsDroppedAndTheItemStays)
{
    StandInPlayer* player = makePlayer(Vector3(0, -80, 100));
    const s32 id = items_.createItem(0, Vector3(0, 0, 0));
    frame();
    EXPECT_EQ(item(id)->getTarget(), player);
    player->kill();
    frame();
    EXPECT_EQ(item(id)->getTarget(), nullptr);
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(item(id)->getPos()->z, 0.0f);
}

TEST_F(Items, DefeatedCharactersDropTheirLocationsType)
{
    struct Case {
        s32 dropType;
        bool drops;
    };
    for (const Case& c : {Case{1, true}, Case{-1, false}, Case{7, false}}) {
        capture_.clear();
        const std::size_t before = items_.itemCount();
        auto* character = new StandInPlayer;
        tasks_.push(character, 2);
        character->setPosForce(Vector3(10, 20, 30));
        character->dropType = c.dropType;
        character->setup();
        character->life = 0;
        character->update();  // dies and drops
        EXPECT_EQ(items_.itemCount(), before + (c.drops ? 1 : 0)) << c.dropType;
        if (c.drops) {
            TaskHealSmall* dropped = item(static_cast<s32>(before) + 1);
            ASSERT_NE(dynamic_cast<TaskHealLarge*>(dropped), nullptr);
            EXPECT_EQ(dropped->getPos()->y, 70.0f);  // 50 above the character
        }
        // A type the table does not hold is reported, once.
        EXPECT_EQ(failedChecks().size(), c.dropType == 7 ? 1u : 0u) << capture_.text();
    }
}

}  // namespace
