// Characters: the damage queue and its per-frame application, death, the
// motion table, and the character system's registries, location slots and
// spawning.
#include "GameZo.h"
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskBackground.h"
#include "TaskCharacter.h"
#include "TaskEnemy.h"
#include "TaskPlayerSefa.h"
#include "qeDebug.h"
#include "qeMotion.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "missionFuncs.h"
#include "missionFuncsCharacter.h"
#include "recordMissionDouble.h"
#include "testFloorModel.h"
#include "testTempFolder.h"
#include "gameLinks.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qe::s32;

// A TaskCharacter whose group is fixed by its constructor, so a test can reach the group-dependent
// paths (kill counting, scoring, killByGroup, the player lookup) without a real enemy or player
// class.
class TestCharacter : public TaskCharacter {
public:
    // Group 0 is the default for tests that do not care which group the character is in.
    explicit TestCharacter(s32 group = 0) : group_(group) {}
    s32 getCharaGroup() const override { return group_; }

private:
    s32 group_;
};

// Each test builds its own task, character, record and UI systems as members, and the tests read
// them directly, for example records_.current and ui_.getHitCounter().
class Characters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the record double, so the score bonus values that one test writes into its game
        // values do not reach the next test.
        recorddouble::reset();
        // The pause is a game-wide flag; SetUp and TearDown both clear it so the paused test
        // leaves no trace behind.
        setGamePause(false);
        tasks_.init(nullptr);
    }
    void TearDown() override
    {
        setGamePause(false);
        // Frees every task the test pushed, including characters made by spawn and by the location
        // code.
        tasks_.clearAll();
    }

    // A character on task list 2, set up as its first update would.
    TestCharacter* spawn(s32 group = 0)
    {
        auto* character = new TestCharacter(group);
        tasks_.push(character, 2);  // the list holds it
        // Setup gives the character the starting values the tests rely on, such as life 150 and a
        // damage floor of -300.
        character->setup();
        return character;
    }

    // Builds one queued hit. The reaction is what damageTime becomes when the hit lands, so 0.5 is
    // the damage time the cases expect by default; the owner matters only when needOwner is set.
    static HitRecord hit(s32 damage, TaskCharacter* owner = nullptr, bool needOwner = false, float reaction = 0.5f)
    {
        HitRecord record;
        record.damage = damage;
        record.owner.reset(owner);
        record.needOwner = needOwner;
        record.reactionTime = reaction;
        return record;
    }

    qe::diag::Capture capture_;
    qe::system::Task tasks_;
    SysCharacter characters_;
    SysRecord records_;
    SysUI ui_;
};

TEST_F(Characters, DamageQueueAppliesTheLargestHitsOfTheFrame)
{
    // Each case starts from a fresh character at life 150. It lists the hits pushed in one frame
    // and the life and damage time expected after lateUpdate.
    struct Case {
        const char* what;
        std::vector<HitRecord> hits;
        bool ownerDead = false;
        bool protection = false;
        s32 expectedLife;
        float expectedDamageTime;
    };
    // One owner serves every case; its life and invincibility are rewritten at the start of each
    // case.
    TestCharacter* owner = spawn();
    // Traced from life 150: the first case keeps only the larger hit, 150 - 30 = 120; the owner
    // cases either drop the hit (150) or apply it (140); 150 - 1000 = -850 stops at -300, and so
    // does 150 - 2147483647.
    const Case cases[] = {
        {"10 and 30, one per frame: only 30", {hit(10), hit(30)}, false, false, 120, 0.5f},
        {"owner dead, owner needed: dropped", {hit(10, owner, true)}, true, false, 150, 0.0f},
        {"owner dead, owner not needed: applies", {hit(10, owner, false)}, true, false, 140, 0.5f},
        {"owner alive, owner needed: applies", {hit(10, owner, true)}, false, false, 140, 0.5f},
        {"reaction time 0 leaves the damage time", {hit(10, nullptr, false, 0.0f)}, false, false, 140, 0.0f},
        {"protection leaves the damage time", {hit(10)}, false, true, 140, 0.0f},
        {"life stops at its floor", {hit(1000)}, false, false, -300, 0.5f},
        {"a damage near the limit does not wrap", {hit(2147483647)}, false, false, -300, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCharacter* character = spawn();
        character->protection = c.protection;
        // A dead owner has life 0 and invincibility 0; a living one has life 150 and invincibility
        // 1.
        owner->invincible = c.ownerDead ? 0 : 1;
        owner->life = c.ownerDead ? 0 : 150;
        for (const HitRecord& record : c.hits) character->pushDamage(record);
        // The late update applies the frame's queue; with the default limit only the largest hit
        // lands.
        character->lateUpdate();
        EXPECT_EQ(character->life, c.expectedLife);
        EXPECT_FLOAT_EQ(character->damageTime, c.expectedDamageTime);
        // The frame's records stay readable until the post-update.
        character->postUpdate();
        // After the post-update the queue is empty, whatever the case did with its hits, including
        // dropped ones.
        EXPECT_EQ(character->getDamageCount(), 0);
    }
}

TEST_F(Characters, PausedGameAppliesOnceAndEmptiesTheQueue)
{
    TestCharacter* character = spawn();
    setGamePause(true);
    character->pushDamage(hit(10));
    character->pushDamage(hit(20));
    // While paused, the late update both applies and empties the queue. Only the larger hit lands
    // (150 - 20 = 130), and a second late update finds nothing left to apply.
    character->lateUpdate();
    EXPECT_EQ(character->life, 130);
    EXPECT_EQ(character->getDamageCount(), 0);
    character->lateUpdate();
    EXPECT_EQ(character->life, 130);
}

TEST_F(Characters, DeathWaitsForInvincibilityAndHappensOnce)
{
    TestCharacter* character = spawn(TaskCharacter::GroupZako);
    // With life 0 and invincibility on, the update leaves death unhandled. Once invincibility is
    // off, the next update handles it and, for a GroupZako character, adds one kill; a third
    // update adds no second kill.
    character->invincible = 1;
    character->life = 0;
    character->update();
    EXPECT_EQ(character->deathHandled, 0);
    EXPECT_TRUE(character->isCharaAlive());
    character->invincible = 0;
    character->update();
    EXPECT_EQ(character->deathHandled, 1);
    EXPECT_EQ(records_.current.killCount, 1);
    character->update();
    EXPECT_EQ(records_.current.killCount, 1);
}

TEST_F(Characters, PlayerHitsScoreAndCountHits)
{
    // No score bonus below a hundred hits: the points arrive as given.
    for (const char* bonus : {"scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x"}) {
        // The bonus names are keys into the record double's game values, which SetUp reset.
        recorddouble::state().gameValues[bonus] = 100.0f;
    }
    TestCharacter* player = spawn(TaskCharacter::GroupPlayer);
    // setPlayer makes this character the main player, so hits it owns count as player hits.
    characters_.setPlayer(player);
    TestCharacter* enemy = spawn(TaskCharacter::GroupZako);
    // Up to two hits a frame may land on the enemy; each frame below pushes only one.
    enemy->maxHitsPerFrame = 2;
    // One frame of the queue: applied in the late update, emptied after the next update.
    const auto frame = [enemy] {
        enemy->lateUpdate();
        enemy->postUpdate();
    };
    enemy->pushDamage(hit(3, player, true));
    frame();
    // A 3-damage player hit gives 1000 points and one counted hit.
    EXPECT_EQ(records_.current.score, 1000);
    EXPECT_EQ(ui_.getHitCounter().count, 1);
    enemy->pushDamage(hit(25, player, true));
    frame();
    // The 25-damage hit raises the score to 3500 and damageEnemy to 3 + 25 = 28. A player hit also
    // shows the enemy's minibar for 4 seconds.
    EXPECT_EQ(records_.current.score, 3500);
    EXPECT_EQ(records_.current.damageEnemy, 28);
    EXPECT_EQ(ui_.getHitCounter().count, 2);
    EXPECT_FLOAT_EQ(enemy->minibar.showTime, 4.0f);

    // Hits of another character neither score nor count.
    TestCharacter* other = spawn(TaskCharacter::GroupZako);
    enemy->pushDamage(hit(5, other, true));
    frame();
    EXPECT_EQ(records_.current.score, 3500);
    EXPECT_EQ(ui_.getHitCounter().count, 2);

    // The counter stops one below the largest count.
    const_cast<HitCounter&>(ui_.getHitCounter()).count = 2147483645;
    for (int i = 0; i < 2; ++i) {
        enemy->pushDamage(hit(1, player, true));
        frame();
    }
    EXPECT_EQ(ui_.getHitCounter().count, 2147483646);
}

TEST_F(Characters, LifeRatioAndSettersNeverDivideByZero)
{
    TestCharacter* character = spawn();
    character->setInitialLife(80);
    EXPECT_FLOAT_EQ(character->getLifeRatio(), 1.0f);
    character->setLife(20);
    // The ratio is life over initial life: 20 / 80 = 0.25.
    EXPECT_FLOAT_EQ(character->getLifeRatio(), 0.25f);
    character->setLife(1000);
    // setLife caps life at the initial life, 80, but lets -1000 go below the -300 floor that the
    // damage path keeps.
    EXPECT_EQ(character->life, 80);
    character->setLife(-1000);
    EXPECT_EQ(character->life, -1000);
    character->setInitialLife(0);
    // With an initial life of 0 the ratio reads 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ(character->getLifeRatio(), 0.0f);
}

// A motion pack of two motions (numbers 10 and 20) of four frames.
qe::resource::MotionPack* twoMotions()
{
    auto* pack = new qe::resource::MotionPack();
    for (s32 number : {10, 20}) {
        auto* motion = new qe::module::Motion();
        motion->number = number;
        motion->allocate(0, 4, 0);
        pack->addMotion(motion, false);
        // The local reference is dropped once the motion is added; the tests reach the motions
        // only through the pack, which the caller releases.
        motion->release();
    }
    return pack;
}

TEST_F(Characters, MotionStatesSwitchOnlyWhenAsked)
{
    TestCharacter* character = spawn();
    qe::resource::MotionPack* pack = twoMotions();
    character->setMotionPack(pack);
    // addMotionInfo returns the new row's index in motionTable, so the three calls give 0, 1 and
    // 2. Number 99 still gets a row even though the pack has no such motion.
    EXPECT_EQ(character->addMotionInfo(10, 0.0f, false), 0);
    EXPECT_EQ(character->addMotionInfoEx(20, 0.0f, true, true, -1), 1);
    EXPECT_EQ(character->addMotionInfo(99, 0.0f, false), 2);  // not in the pack

    // Switching to row 1 records row 0 as the previous state and flags the change for this frame.
    EXPECT_TRUE(character->setMotionState(1, false));
    EXPECT_EQ(character->motionStatePrev, 0u);
    EXPECT_EQ(character->motionChanged, 1);
    character->motionTime = 0.05f;
    // The same state without force keeps the motion where it is.
    EXPECT_FALSE(character->setMotionState(1, false));
    EXPECT_EQ(character->motionChanged, 0);
    EXPECT_FLOAT_EQ(character->motionTime, 0.05f);
    // Forcing the current state restarts it at time 0.
    EXPECT_TRUE(character->setMotionState(1, true));
    EXPECT_FLOAT_EQ(character->motionTime, 0.0f);
    // Outside the table or the pack: nothing changes.
    EXPECT_FALSE(character->setMotionState(2, false));
    EXPECT_FALSE(character->setMotionState(7, false));
    EXPECT_EQ(character->motionState, 1u);
    pack->release();
}

TEST_F(Characters, AnEndedMotionMovesOnAndRunsItsCallback)
{
    TestCharacter* character = spawn();
    qe::resource::MotionPack* pack = twoMotions();  // four frames at 60 per second
    character->setMotionPack(pack);
    character->addMotionInfo(10, 0.0f, false);
    character->addMotionInfoEx(20, 0.0f, false, true, -1);
    // The callback runs on the object given as callbackObject; it is what resets the action state
    // and invincibility set just below.
    character->motionTable[1].callbackObject = character;
    character->motionTable[1].callback = &TaskCharacter::endActionVulnerable;
    character->setActionState(5);
    character->invincible = 1;
    ASSERT_TRUE(character->setMotionState(1, false));

    // Frame 1 of 4: not yet at its end (frame count - 2).
    character->motionTime = 1.0f / 60.0f;
    character->updateMotionState();
    EXPECT_EQ(character->motionState, 1u);
    EXPECT_EQ(character->actionState, 5);
    // At 60 frames per second, 2/60 s is frame 2, the end of a four-frame motion. The state moves
    // to row 0 with row 1 as the previous one, and the callback sets the action state to 0
    // (previous 5) and invincibility to 0.
    character->motionTime = 2.0f / 60.0f;
    character->updateMotionState();
    EXPECT_EQ(character->motionState, 0u);
    EXPECT_EQ(character->motionStatePrev, 1u);
    EXPECT_EQ(character->actionState, 0);
    EXPECT_EQ(character->actionStatePrev, 5);
    EXPECT_EQ(character->invincible, 0);
    pack->release();
}

// ---------------------------------------------------------------- the character system

CharaLocationEntry entryOf(s32 type, bool unique = false, bool destroyed = false)
{
    CharaLocationEntry entry;
    entry.type = type;
    entry.unique = unique ? 1 : 0;
    entry.destroyed = destroyed ? 1 : 0;
    return entry;
}

// Read by the test's player finder. That lambda captures nothing, so the player it returns has to
// come through this global.
TaskCharacter* g_groupPlayer = nullptr;

TaskCharacter* makeTestGimmick() { return new TestCharacter(TaskCharacter::GroupGimmick); }
TaskCharacter* makeTestZako() { return new TestCharacter(TaskCharacter::GroupZako); }

// Stand-ins for the classes of rows 13 (a gimmick) and 9 (a small enemy)
// while they are installed; the rows' own factories come back afterwards.
class TestRowFactories {
public:
    // Because the factories are swapped by a scoped object, rows 13 and 9 get their own factories
    // back even when an ASSERT ends a test early.
    TestRowFactories()
    {
        setCharaTypeFactory(13, &makeTestGimmick);
        setCharaTypeFactory(9, &makeTestZako);
    }
    ~TestRowFactories()
    {
        setCharaTypeFactory(13, gimmick_);
        setCharaTypeFactory(9, zako_);
    }

private:
    // Default member initializers run before the constructor body, so these keep the factories
    // installed before the swap, and the destructor puts them back.
    CharaTypeFactory gimmick_ = getCharaTypeFactory(13);
    CharaTypeFactory zako_ = getCharaTypeFactory(9);
};

// Every row of the type table with its class and whether the game can make
// that class yet.
struct RowCase {
    s32 row;
    const char* className;
    bool spawns;
};
// One entry per row, in table order; the ASSERT in the test requires the count to equal
// kCharaTypeCount.
const RowCase kRowCases[] = {
    {0, "TaskYosei", true}, {1, "TaskCrowLand", true}, {2, "TaskCrowAir", true},
    {3, "TaskHima", true}, {4, "TaskGimmick", true}, {5, "TaskGimmick", true},
    {6, "TaskGimmick", true}, {7, "TaskKinoko", true}, {8, "TaskKinoko", true},
    {9, "TaskAmagaeru", true}, {10, "TaskYoseiW", true}, {11, "TaskTourou", true},
    {12, "TaskRoboArm", true}, {13, "TaskGimmick", true}, {14, "TaskAmagaeru", true},
    {15, "TaskHima", true}, {16, "TaskAmagaeru", true}, {17, "TaskTourou", true},
    {18, "TaskTourou", true}, {19, "TaskZakoBase", true}, {20, "TaskEnemyMultiCollision", true},
    {21, "TaskTourou", true}, {22, "TaskGimmick", true},
};

TEST_F(Characters, ARowSpawnsOnlyWhenItsClassIsInTheGame)
{
    auto* location = new ResCharaLocation();
    // Entry i has type i, so the location holds every row exactly once.
    for (const RowCase& c : kRowCases) location->entries.push_back(entryOf(c.row));
    ASSERT_EQ(location->entries.size(), static_cast<std::size_t>(kCharaTypeCount));
    // The slot takes a reference of its own, as the slot test shows, so the local one can be
    // released at once.
    characters_.setLocation(0, location);
    location->release();

    std::size_t spawning = 0;
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.row);
        EXPECT_STREQ(getCharaTypeRow(c.row)->className, c.className);
        EXPECT_EQ(getCharaTypeFactory(c.row) != nullptr, c.spawns);
        spawning += c.spawns ? 1 : 0;
    }
    // Every entry is tried and counted; each refused one is reported.
    EXPECT_EQ(characters_.locateCharacters(0), kCharaTypeCount);
    EXPECT_EQ(tasks_.countTasks(2), spawning);
    // With every row marked as spawning, refused is 0 and the loop over failed checks runs zero
    // times.
    const std::size_t refused = kCharaTypeCount - spawning;
    EXPECT_EQ(capture_.failedChecks().size(), refused);
    for (const std::string& check : capture_.failedChecks()) EXPECT_NE(check.find("タスク生成に失敗"), std::string::npos);
    // Indexes outside 0..kCharaTypeCount-1 have no factory.
    EXPECT_EQ(getCharaTypeFactory(-1), nullptr);
    EXPECT_EQ(getCharaTypeFactory(kCharaTypeCount), nullptr);
}

// The classes the rows make and the player's class sit above the character
// system: it reaches them only through what the boot registered. Without
// that, no row spawns and no player is found, and nothing breaks.
TEST_F(Characters, RowsAndThePlayerComeOnlyThroughTheRegisteredLinks)
{
    TestCharacter* player = spawn(TaskCharacter::GroupPlayer);
    // The finder returns whatever the global holds, so the test decides which character is found.
    const PlayerFinder findGroupPlayer = [](const qe::system::Task&) -> TaskCharacter* { return g_groupPlayer; };
    g_groupPlayer = player;

    // With the links removed and no finder, row 0 has no factory, the spawn returns null and the
    // refresh finds no player, and none of these calls fails.
    removeGameLinks();
    registerPlayerFinder(nullptr);
    EXPECT_EQ(getCharaTypeFactory(0), nullptr);
    EXPECT_EQ(characters_.spawnFromLocation(entryOf(0)), nullptr);
    characters_.refreshPlayer(true);
    EXPECT_EQ(characters_.getPlayer(), nullptr);

    installGameLinks();
    registerPlayerFinder(findGroupPlayer);
    // With the links back, row 0 spawns again and the refresh takes the player from the registered
    // finder.
    EXPECT_NE(characters_.spawnFromLocation(entryOf(0)), nullptr);
    characters_.refreshPlayer(true);
    EXPECT_EQ(characters_.getPlayer(), player);
    // Clears the global before the fixture frees the player it points at.
    g_groupPlayer = nullptr;
    installGameLinks();
}

TEST_F(Characters, AFilledInFactoryMakesTheRowSpawnWithItsRowDefaults)
{
    const auto makeArm = []() -> TaskCharacter* { return new TestCharacter(TaskCharacter::GroupGimmick); };
    // Saved so that row 12's own factory can be restored at the end.
    const CharaTypeFactory gameArm = getCharaTypeFactory(12);
    setCharaTypeFactory(12, makeArm);
    // kCharaTypeCount is one past the table, so the store is ignored and the read below still
    // gives null.
    setCharaTypeFactory(kCharaTypeCount, makeArm);  // outside the table: left alone
    EXPECT_EQ(getCharaTypeFactory(kCharaTypeCount), nullptr);
    TaskCharacter* arm = characters_.spawnFromLocation(entryOf(12));
    // Cleared at once, so the second spawn of row 12 shows that a row without a factory gives
    // null.
    setCharaTypeFactory(12, nullptr);
    ASSERT_NE(arm, nullptr);
    // The row's defaults are applied over what the factory made: for row 12, invincibility on and
    // gravity off.
    EXPECT_EQ(arm->invincible, 1);
    EXPECT_EQ(arm->gravityEnabled, 0);
    EXPECT_EQ(tasks_.countTasks(2), 1u);
    EXPECT_EQ(characters_.spawnFromLocation(entryOf(12)), nullptr);
    EXPECT_TRUE(capture_.failedChecks().empty());
    setCharaTypeFactory(12, gameArm);
}

TEST_F(Characters, AnEnemyActsInTheCircleItsLocationEntryGives)
{
    // Row 0 is made by the game's own factory here, so the result can be cast to TaskEnemy.
    CharaLocationEntry entry = entryOf(0);  // a fairy
    entry.position = qe::math::Vector3(120.0f, 0.0f, -40.0f);
    entry.actionRange = 321.0f;
    auto* fairy = dynamic_cast<TaskEnemy*>(characters_.spawnFromLocation(entry));
    ASSERT_NE(fairy, nullptr);
    // The action circle is centred on the entry's position (x 120, z -40) with the entry's range,
    // 321.
    EXPECT_EQ(fairy->actionRange, 321.0f);
    EXPECT_EQ(fairy->actionPos.x, 120.0f);
    EXPECT_EQ(fairy->actionPos.z, -40.0f);
}

TEST_F(Characters, LocateSpawnsEveryRowInTheTableAndSkipsDestroyedUniques)
{
    // Rows 13 and 9 make TestCharacters for the scope of this test.
    const TestRowFactories factories;
    auto* location = new ResCharaLocation();
    // Of the six entries, row 4 is unique and destroyed and is skipped; -1, 23 and 1000 lie
    // outside the table; only rows 13 and 9 spawn. The five entries not skipped count as tried.
    location->entries = {entryOf(13), entryOf(4, true, true), entryOf(9, true), entryOf(-1), entryOf(23),
                         entryOf(1000)};
    location->entries[0].yAngle = 1.5707964f;
    characters_.setLocation(0, location);
    location->release();

    EXPECT_EQ(characters_.locateCharacters(0), 5);
    EXPECT_TRUE(capture_.contains("-----> destroyed unique object skipping (壷A)"));
    EXPECT_EQ(capture_.failedChecks().size(), 6u);  // three refused rows, each also a failed spawn
    EXPECT_EQ(tasks_.countTasks(2), 2u);
    // Spawned tasks are set up only at their first update, and only set-up characters are counted.
    EXPECT_EQ(characters_.countLocatedCharacters(0), 0);  // nothing set up yet

    std::vector<TaskCharacter*> spawned;
    // Walks list 2 in push order, so spawned[0] is row 13 and spawned[1] is row 9, as the group
    // checks confirm.
    for (const qe::system::Task::Node* node = tasks_.firstNode(2); node; node = node->next) {
        auto* character = dynamic_cast<TaskCharacter*>(node->task);
        character->setup();
        spawned.push_back(character);
    }
    ASSERT_EQ(spawned.size(), 2u);
    // Facing pi/2 about Y: the target attitude is 90 degrees too.
    const qe::math::Vector3 ahead = spawned[0]->calcBulletVec(0.0f, 0.0f);
    // Facing pi/2, the forward direction becomes +x; 0.70710677 is sin(pi/4), half of that turn.
    EXPECT_NEAR(ahead.x, 1.0f, 1e-5f);
    EXPECT_NEAR(spawned[0]->traceTarget.y, 0.70710677f, 1e-5f);
    EXPECT_EQ(spawned[0]->getCharaGroup(), TaskCharacter::GroupGimmick);
    EXPECT_EQ(spawned[1]->getCharaGroup(), TaskCharacter::GroupZako);
    EXPECT_EQ(characters_.countLocatedCharacters(0), 1);

    // The unique one's death marks its entry; it does not come again.
    spawned[1]->life = 0;
    spawned[1]->update();
    EXPECT_EQ(characters_.getLocation(0)->entries[2].destroyed, 1);
    EXPECT_TRUE(capture_.contains("***** unique object was destroyd (アマガエル)"));
    // resetDestroyedFlags returns 6, the number of entries, even though only entries 1 and 2 were
    // flagged.
    EXPECT_EQ(characters_.getLocation(0)->resetDestroyedFlags(), 6);
}

TEST_F(Characters, MissionGlobalsLoadCountResetAndKill)
{
    const TestRowFactories factories;
    // A temporary root, so the mission functions load real files by name.
    qetest::TempFolder folder;
    qe::system::Resource resources;
    resources.initWithRoot(folder.path().c_str());
    auto* written = new ResCharaLocation();
    written->entries = {entryOf(13, true), entryOf(13), entryOf(9, true)};
    ASSERT_TRUE(written->saveFile((folder / "area.clt").c_str()));
    // Two copies: area.clt goes into a slot, and other.clt is loaded loose to show that the reset
    // also reaches locations held outside the slots.
    ASSERT_TRUE(written->saveFile((folder / "other.clt").c_str()));
    written->release();
    ResCharaLocation* loose = qe::resource::loadFromRoot<ResCharaLocation>("other.clt");
    ASSERT_NE(loose, nullptr);
    loose->entries[0].destroyed = 1;

    // A missing file fails and leaves slot 1 empty, so its count is 0.
    EXPECT_FALSE(globalFunc::LoadCharacterLocation(1, "missing.clt"));
    EXPECT_EQ(globalFunc::CountResourceCharacter(1), 0);
    ASSERT_TRUE(globalFunc::LoadCharacterLocation(1, "area.clt"));
    EXPECT_EQ(globalFunc::CountResourceCharacter(1), 2);
    ResCharaLocation* location = characters_.getLocation(1);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->getRefCount(), 1);  // the slot's own
    for (CharaLocationEntry& entry : location->entries) entry.destroyed = 1;
    // Every loaded location is reset, held in a slot or not.
    globalFunc::ResetUniqueCharacter();
    for (const CharaLocationEntry& entry : location->entries) EXPECT_EQ(entry.destroyed, 0);
    EXPECT_EQ(loose->entries[0].destroyed, 0);
    loose->release();

    // All three entries spawn; after their setup, two of them are counted.
    EXPECT_EQ(globalFunc::LocateCharacter(1), 3);
    for (const qe::system::Task::Node* node = tasks_.firstNode(2); node; node = node->next) node->task->setup();
    EXPECT_EQ(globalFunc::CountLocateCharacter(1), 2);
    // Row 9 makes the one zako, and the two row-13 entries make the two gimmicks.
    EXPECT_EQ(globalFunc::KillZako(), 1);
    EXPECT_EQ(globalFunc::KillGimmick(), 2);
    // Releasing drops the slot's reference and empties the slot.
    globalFunc::ReleaseCharacterLocation(1);
    EXPECT_EQ(characters_.getLocation(1), nullptr);

    EXPECT_FALSE(globalFunc::IsInEnemySpell());
    globalFunc::SetInEnemySpell(true);
    EXPECT_TRUE(globalFunc::IsInEnemySpell());
    EXPECT_EQ(globalFunc::NullChara().object, nullptr);
}

TEST_F(Characters, TheLightTestGivesPlacedCharactersAFollowLight)
{
    const TestRowFactories factories;
    // Each pass spawns one row-13 character; list 3 gains a follow light only while the test flag
    // is on.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        globalFunc::_setLightTest(on);
        EXPECT_EQ(characters_.isFollowLightEnabled(), on);
        const std::size_t before = tasks_.countTasks(3);
        TaskCharacter* character = characters_.spawnFromLocation(entryOf(13));
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(tasks_.countTasks(3), before + (on ? 1 : 0));
    }
    ASSERT_NE(tasks_.firstNode(3), nullptr);
    // The only light was made in the first pass, with the first character on list 2, and it
    // follows that character.
    const auto* light = dynamic_cast<const LightFollow*>(tasks_.firstNode(3)->task);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getTarget(), dynamic_cast<TaskCharacter*>(tasks_.firstNode(2)->task));
}

TaskCharacter* makeTestBoss() { return new TestCharacter(TaskCharacter::GroupBoss); }

TEST_F(Characters, SpecificCharactersAreBossesKeptInFourSlots)
{
    const qe::math::Vector3 pos(10.0f, 20.0f, 30.0f);
    // Without boss classes every kind is refused, an unknown one reported as such.
    BossFactory factories[kBossKindCount];
    for (s32 kind = 0; kind < kBossKindCount; ++kind) {
        factories[kind] = getBossFactory(kind);
        setBossFactory(kind, nullptr);
    }
    // The loop runs from -1 to kBossKindCount, one past each end, so both unknown kinds are tried;
    // each attempt gives exactly one report.
    for (s32 kind = -1; kind <= kBossKindCount; ++kind) {
        SCOPED_TRACE(kind);
        capture_.clear();
        EXPECT_EQ(globalFunc::EntryCharacterSpecific(0, pos, kind).object, nullptr);
        ASSERT_EQ(capture_.failedChecks().size(), 1u);
        const bool known = kind >= 0 && kind < kBossKindCount;
        EXPECT_NE(capture_.failedChecks()[0].find(known ? "タスク生成に失敗" : "未知のキャラクタ種別"), std::string::npos);
    }
    EXPECT_EQ(tasks_.countTasks(5), 0u);
    EXPECT_FALSE(globalFunc::IsExistCharacterSpecific(0));

    // From here kind 9 makes a TestCharacter of GroupBoss.
    setBossFactory(9, &makeTestBoss);
    capture_.clear();
    struct Case {
        s32 slot;
        bool kept;
        bool reported;
    };
    // Slot -1 spawns without storing the boss and without a report. Slot 2 spawns and keeps it.
    // Slot 4 is outside 0..3 and is reported, yet the boss is still made.
    for (const Case& c : {Case{-1, false, false}, Case{2, true, false}, Case{4, false, true}}) {
        SCOPED_TRACE(c.slot);
        capture_.clear();
        qe::Object* boss = globalFunc::EntryCharacterSpecific(c.slot, pos, 9).object;
        ASSERT_NE(boss, nullptr);
        EXPECT_EQ(capture_.failedChecks().size(), c.reported ? 1u : 0u);
        EXPECT_EQ(*static_cast<TaskCharacter*>(boss)->getPos(), pos);
        if (c.kept) {
            EXPECT_EQ(globalFunc::GetCharacterSpecific(c.slot).object, boss);
        }
    }
    for (s32 kind = 0; kind < kBossKindCount; ++kind) setBossFactory(kind, factories[kind]);
    // All three bosses sit on list 5, but only slot 2 holds one.
    EXPECT_EQ(tasks_.countTasks(5), 3u);
    for (s32 slot = 0; slot < 4; ++slot) EXPECT_EQ(globalFunc::IsExistCharacterSpecific(slot), slot == 2);

    auto* kept = static_cast<TaskCharacter*>(globalFunc::GetCharacterSpecific(2).object);
    // Clearing a slot kills its boss and empties the slot; clearing it again reports nothing.
    globalFunc::ClearCharacterSpecific(2);
    EXPECT_FALSE(kept->TaskBase::isAlive());
    EXPECT_FALSE(globalFunc::IsExistCharacterSpecific(2));
    EXPECT_EQ(globalFunc::GetCharacterSpecific(2).object, nullptr);
    capture_.clear();
    globalFunc::ClearCharacterSpecific(2);  // an empty slot stays empty
    EXPECT_TRUE(capture_.failedChecks().empty());

    // Slots outside 0..3 read, store and kill nothing.
    for (s32 slot : {-1, 4, -2147483647}) {
        SCOPED_TRACE(slot);
        capture_.clear();
        EXPECT_FALSE(globalFunc::IsExistCharacterSpecific(slot));
        EXPECT_EQ(globalFunc::GetCharacterSpecific(slot).object, nullptr);
        globalFunc::ClearCharacterSpecific(slot);
        EXPECT_EQ(capture_.failedChecks().size(), 3u);
        EXPECT_NE(capture_.failedChecks()[0].find("slot over"), std::string::npos);
    }
}

TEST_F(Characters, LocationSlotsOutsideZeroToSevenTouchNothing)
{
    auto* location = new ResCharaLocation();
    // Each of the five calls with a bad slot reports once and stores, releases or spawns nothing.
    for (s32 slot : {-1, 8, 100, -2147483647}) {
        SCOPED_TRACE(slot);
        capture_.clear();
        characters_.setLocation(slot, location);
        EXPECT_EQ(characters_.getLocation(slot), nullptr);
        characters_.releaseLocation(slot);
        EXPECT_EQ(characters_.locateCharacters(slot), 0);
        EXPECT_EQ(characters_.countLocatedCharacters(slot), 0);
        EXPECT_EQ(capture_.failedChecks().size(), 5u);
        EXPECT_NE(capture_.failedChecks()[0].find("index over"), std::string::npos);
    }
    // The refused stores took no reference, so the count is still the test's own 1.
    EXPECT_EQ(location->getRefCount(), 1);
    // A valid slot holds one reference of its own until releaseLocation drops it.
    characters_.setLocation(7, location);
    EXPECT_EQ(characters_.getLocation(7), location);
    EXPECT_EQ(location->getRefCount(), 2);
    characters_.releaseLocation(7);
    EXPECT_EQ(location->getRefCount(), 1);
    location->release();
}

TEST_F(Characters, KillByGroupCountsTheDyingToo)
{
    TestCharacter* zakoA = spawn(TaskCharacter::GroupZako);
    TestCharacter* zakoB = spawn(TaskCharacter::GroupZako);
    TestCharacter* gimmick = spawn(TaskCharacter::GroupGimmick);
    // zakoB is killed but is still on the list when killByGroup runs.
    zakoB->kill();
    // The argument 8 selects both zako and not the gimmick, and the already-killed zakoB is
    // counted too.
    EXPECT_EQ(characters_.killByGroup(8), 2);
    EXPECT_FALSE(zakoA->TaskBase::isAlive());
    EXPECT_TRUE(gimmick->TaskBase::isAlive());
    EXPECT_EQ(characters_.killByGroup(16), 0);
    // 58 selects all three; the two killed zako are counted again.
    EXPECT_EQ(characters_.killByGroup(58), 3);
}

TEST_F(Characters, RegistriesAndThePlayerForgetTasksThatWent)
{
    // It is never pushed on a list: setup alone registers it.
    auto* character = new TestCharacter(TaskCharacter::GroupPlayer);
    character->setup();
    characters_.setPlayer(character);
    // An event area follows the main player when its script asks for it.
    auto* event = new TaskEvent();
    // The event takes the current main player as its target.
    event->scriptSetTargetPlayer();
    EXPECT_EQ(event->getTarget(), character);
    EXPECT_TRUE(characters_.isRegisteredCharacter(character));
    characters_.registerCharacter(character);
    // Registering an already registered character gives one failed check.
    EXPECT_EQ(capture_.failedChecks().size(), 1u);  // a duplicate
    // The address is kept as a plain pointer so the registry can be asked about it after the
    // object is freed, without dereferencing it.
    const void* address = character;
    // Releasing without terminate must still clear the player, the event's target and the registry
    // entry.
    character->release();  // gone without its terminate
    EXPECT_EQ(characters_.getPlayer(), nullptr);
    EXPECT_EQ(event->getTarget(), nullptr);
    // With no main player left, asking for the player gives the event no target.
    event->scriptSetTargetPlayer();
    EXPECT_EQ(event->getTarget(), nullptr);
    event->release();
    EXPECT_EQ(characters_.getCharacterCount(), 0);
    EXPECT_FALSE(characters_.isRegisteredCharacter(static_cast<const TaskCharacter*>(address)));

    // A new character, wherever it lands, registers afresh.
    auto* next = new TestCharacter();
    next->setup();
    // Registering the new character adds no report.
    EXPECT_EQ(capture_.failedChecks().size(), 1u);
    EXPECT_EQ(characters_.getCharacterCount(), 1);
    next->terminate();
    EXPECT_EQ(characters_.getCharacterCount(), 0);
    // A second terminate is warned about once, and the count stays 0.
    next->terminate();
    EXPECT_EQ(capture_.warnings().size(), 1u);
    next->release();
}

TEST_F(Characters, NoCharacterIsTakenForThePlayerWithoutAPlayerClass)
{
    // Without a registered player class, refreshPlayer does not take this GroupPlayer character as
    // the player.
    spawn(TaskCharacter::GroupPlayer);
    characters_.refreshPlayer(true);
    EXPECT_EQ(characters_.getPlayer(), nullptr);

    // A player handed over stays while it lives and is dropped once it is killed.
    TestCharacter* player = spawn(TaskCharacter::GroupPlayer);
    characters_.setPlayer(player);
    characters_.refreshPlayer(true);
    EXPECT_EQ(characters_.getPlayer(), player);
    player->kill();
    // The system's late update drops a player that has been killed.
    characters_.lateUpdate();
    EXPECT_EQ(characters_.getPlayer(), nullptr);
}

// The real main player character, as the mission functions make it; its
// defaults (2 skill units, level 4) stay where it takes nothing.
TEST_F(Characters, TheMainPlayerTakesSkillUnitsAndLevelFromTheRecords)
{
    struct Case {
        const char* what;
        s32 mode;
        s32 savedOrbs, savedLevel, orbs, level;
        bool recording, isMain;
        s32 skillUnits, playerLevel;
    };
    // Level comes out as 4 plus the saved and running levels, capped at 6: 4 + 1 + 0 = 5, and 4 +
    // 1 + 3 = 8 becomes 6. Without a running record, or for a character that is not the main
    // player, both defaults stay.
    const Case cases[] = {
        {"saved and running summed", SysRecord::kNormalMode, 4, 1, 2, 0, true, true, 5, 5},
        {"level capped at 6", SysRecord::kNormalMode, 0, 1, 1, 3, true, true, 3, 6},
        {"Ex mode adds two units", SysRecord::kExMode, 3, 0, 0, 0, true, true, 6, 4},
        {"no record running", SysRecord::kNormalMode, 4, 1, 2, 0, false, true, 2, 4},
        {"not the main player", SysRecord::kNormalMode, 4, 1, 2, 0, true, false, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stopping, setting the mode and clearing give each case a fresh start. Stage 1 is ended
        // and kept as the saved record, and stage 2 stays running unless the case stops it.
        records_.stopRecord();
        records_.setExMode(c.mode);
        records_.clearRecords();
        records_.beginStageRecord(1);
        records_.current.skillOrbCount = c.savedOrbs;
        records_.current.level = c.savedLevel;
        records_.endRecord(true);
        records_.beginStageRecord(2);
        records_.current.skillOrbCount = c.orbs;
        records_.current.level = c.level;
        if (!c.recording) records_.stopRecord();

        auto* player = new TaskPlayerSefa();
        // List 1 holds the players; TearDown frees them.
        tasks_.push(player, 1);
        characters_.setPlayer(c.isMain ? player : nullptr);
        player->applyRecordToPlayer();
        EXPECT_EQ(player->getSkillUnitCount(), c.skillUnits);
        EXPECT_EQ(player->level, c.playerLevel);
    }
    // A main player of another class takes nothing, and nothing breaks.
    TestCharacter* other = spawn(TaskCharacter::GroupPlayer);
    characters_.setPlayer(other);
    // Nothing is checked here except that the call returns for a class that is not the main player
    // class.
    other->applyRecordToPlayer();
}

TEST_F(Characters, TheStandingObjectIsTheFloorThatHoldsTheCharacterUp)
{
    qe::system::Collision collisions;
    collisions.init(nullptr);
    auto* floor = new TaskObjectBase();
    tasks_.push(floor, 4);
    // A floor model of size 500 becomes the floor's collision.
    qe::resource::ModelCollision* floorModel = qetest::makeFloorModel(500.0f);
    ASSERT_TRUE(floor->setCollisionModel(floorModel, true));
    floorModel->release();

    // Held here, off the task lists, so that only the floor goes through them.
    auto* character = new TestCharacter();
    // Before createCollision the character has no collision object, so nothing can hold it up.
    EXPECT_EQ(getStandingObject(*character), nullptr);  // no collision object
    character->createCollision();
    const auto standAt = [&](float y) {
        character->setPos(qe::math::Vector3(0.0f, y, 0.0f));
        // The character's post-update and then the collision update both run before the query.
        character->postUpdate();
        collisions.update();
        return getStandingObject(*character);
    };
    // The capsule's foot 5 units into the floor, then far above it.
    EXPECT_EQ(standAt(-5.0f), floor);
    EXPECT_EQ(standAt(500.0f), nullptr);
    // A floor object that its task did not register, then one whose task has
    // gone (before the next collision update), holds up no task.
    standAt(-5.0f);
    const qe::u32 owner = floor->collision->owner;
    // A different owner id makes the lookup fail to match the floor's task; restoring the id makes
    // it match again.
    floor->collision->owner = owner + 1;
    EXPECT_EQ(getStandingObject(*character), nullptr);
    floor->collision->owner = owner;
    EXPECT_EQ(getStandingObject(*character), floor);
    floor->kill();
    tasks_.update();  // terminated
    tasks_.update();  // off the list and freed
    EXPECT_EQ(tasks_.countTasks(4), 0u);
    // No collision update has run since the floor was freed, so the old contact must not lead back
    // to it.
    EXPECT_EQ(getStandingObject(*character), nullptr);
    character->release();
}

TEST_F(Characters, FollowLightsTakeTheThreeTintsInTurn)
{
    // Resets the shared turn so the first light takes the first tint, whatever earlier tests made.
    LightFollow::resetColourTurn();
    // The three tints repeat, so the fourth light takes the first red again.
    const float reds[] = {0.9f, 0.4f, 0.6f, 0.9f};
    for (float red : reds) {
        auto* light = new LightFollow();
        tasks_.push(light, 3);
        light->setup();
        EXPECT_FLOAT_EQ(light->colour.r, red);
        EXPECT_FLOAT_EQ(light->attenuationQuadratic, 0.00001f);
        // Each light gets a frequency between 0.5 and 1.5 and the same quadratic attenuation.
        EXPECT_GE(light->frequency, 0.5f);
        EXPECT_LE(light->frequency, 1.5f);
    }
}

TEST_F(Characters, FollowLightEndsWithItsCharacter)
{
    TestCharacter* character = spawn();
    auto* light = new LightFollow();
    light->setTarget(character);
    tasks_.push(light, 3);
    light->setup();
    light->update();
    EXPECT_TRUE(light->TaskBase::isAlive());
    EXPECT_NEAR(light->getPos()->z, 50.0f, 1e-3f);
    character->kill();
    tasks_.update();  // the character leaves the lists and is freed
    light->update();
    // Once its character is freed, the light's next update kills the light and clears its target.
    EXPECT_FALSE(light->TaskBase::isAlive());
    EXPECT_EQ(light->getTarget(), nullptr);
}

}  // namespace
