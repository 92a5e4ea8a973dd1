// The small enemies on the build's own content: every row of the type table
// that is a small enemy spawns its class with its script, behaves by its
// script against a player at set distances, dies, fades and is removed; the
// script classes' own methods, their argument checks and their refusal of
// instances of other classes.
#include "ResCharaLocation.h"
#include "SysCharacter.h"
#include "TaskBulletHima.h"
#include "TaskBulletLine.h"
#include "TaskCrowTackle.h"
#include "TaskZabuton.h"
#include "TaskZako.h"
#include "logLines.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeCollision.h"
#include "qeRandom.h"
#include "qeTask.h"
#include "scriptDriverFixture.h"
#include "scriptTestRun.h"
#include "sysCollision.h"
#include "testFloorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qe::s32;
using qe::math::Vector3;

constexpr int kFramesPerSecond = 60;

// The player as the enemies see it: a character of the player's group that
// stands still and cannot die.
class StandIn : public TaskCharacter {
public:
    s32 getCharaGroup() const override { return GroupPlayer; }
};

class SmallEnemies : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        // The build's characters under the fixture's resource root.
        for (const char* folder : {"game", "chara"}) {
            std::filesystem::create_directory_symlink(std::filesystem::path(QE_BUILT_RESOURCES) / folder,
                                                      root_ / folder);
        }
        startScriptSystem();
        collision_ = new qe::system::Collision();
        collision_->init(nullptr);
        tasks_.init(nullptr);
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        placeFloor();
        capture_.clear();
    }
    void TearDown() override
    {
        tasks_.clearAll();
        stopScriptSystem();
        delete collision_;
        ScriptDriverFixture::TearDown();
    }

    void placeFloor()
    {
        auto* floor = new TaskObjectBase();
        tasks_.push(floor, 4);
        qe::resource::ModelCollision* model = qetest::makeFloorModel(5000.0f);
        ASSERT_TRUE(floor->setCollisionModel(model, true));
        model->release();
    }

    StandIn* placePlayer(const Vector3& at)
    {
        auto* player = new StandIn();
        player->gravityEnabled = 0;
        player->invincible = 1;
        player->setPos(at);
        player->createCollision();
        tasks_.push(player, 2);
        characters_.setPlayer(player);
        return player;
    }

    // A character of the row as the character system spawns it, with the
    // row's motions and script; models need a render device, so the
    // character takes its collision without one.
    TaskCharacter* spawnRow(s32 row, const Vector3& at = Vector3(0.0f, 0.0f, 0.0f))
    {
        CharaLocationEntry entry;
        entry.type = row;
        entry.position = at;
        TaskCharacter* character = characters_.spawnFromLocation(entry);
        if (!character) return nullptr;
        const CharaTypeRow* type = getCharaTypeRow(row);
        if (auto* motions = qe::resource::loadFromRoot<qe::resource::MotionPack>(type->motionPack)) {
            character->setMotionPack(motions);
            motions->release();
        }
        if (type->script) {
            if (ResScript* script = qe::resource::loadFromRoot<ResScript>(type->script)) {
                qe::b32 attached = false;
                character->attachScript(attached, script);
                script->release();
            }
        }
        character->createCollision();
        return character;
    }

    void frame()
    {
        tasks_.update();
        tasks_.postUpdate();
        collision_->update();
        tasks_.afterCollision();
        tasks_.lateUpdateTasks();
        characters_.lateUpdate();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) frame();
    }

    // The enemy as an instance of its script class in the root slot `name`.
    template <class T>
    void expose(T* enemy, const char* name)
    {
        ResScript* script = loadScript(std::string("expose_") + name,
                                       std::string("function expose(self) { ::") + name + " <- self; }");
        ASSERT_NE(script, nullptr);
        callScriptFunction(*script->findClosure("expose"), enemy);
    }

    template <class T>
    std::vector<T*> attacksOf() const
    {
        std::vector<T*> found;
        for (const qe::system::Task::Node* node = tasks_.firstNode(TaskAttackBase::kTaskList); node;
             node = node->next) {
            auto* attack = node->removed ? nullptr : dynamic_cast<T*>(node->task);
            if (attack && attack->isAlive()) found.push_back(attack);
        }
        return found;
    }

    qe::system::Collision* collision_ = nullptr;
    qe::system::Task tasks_;
    SysCharacter characters_;
};

// ---------------------------------------------------------------- the rows

struct RowClass {
    s32 row;
    const char* scriptName;
    bool (*isClass)(TaskCharacter*);
};

template <class T>
bool isExactly(TaskCharacter* character)
{
    return character && typeid(*character) == typeid(T);
}

const RowClass kRows[] = {
    {1, "TaskCrowLand", &isExactly<TaskCrowLand>}, {2, "TaskCrowAir", &isExactly<TaskCrowAir>},
    {3, "TaskHima", &isExactly<TaskHima>},         {7, "TaskKinoko", &isExactly<TaskKinoko>},
    {8, "TaskKinoko", &isExactly<TaskKinoko>},     {9, "TaskAmagaeru", &isExactly<TaskAmagaeru>},
    {14, "TaskAmagaeru", &isExactly<TaskAmagaeru>}, {15, "TaskHima", &isExactly<TaskHima>},
    {16, "TaskAmagaeru", &isExactly<TaskAmagaeru>}, {19, "TaskZakoBase", &isExactly<TaskZakoBase>},
};

TEST_F(SmallEnemies, EachRowSpawnsItsClassWithItsScriptAndNoFault)
{
    for (const RowClass& c : kRows) {
        SCOPED_TRACE(c.row);
        capture_.clear();
        TaskCharacter* enemy = spawnRow(c.row);
        ASSERT_TRUE(c.isClass(enemy));
        EXPECT_EQ(enemy->getCharaGroup(), TaskCharacter::GroupZako);
        auto* zako = static_cast<TaskZakoBase*>(enemy);
        EXPECT_EQ(zako->finishFade, 1);
        frame();
        EXPECT_TRUE(capture_.contains(std::string("zako: spawned ") + c.scriptName)) << capture_.text();
        EXPECT_EQ(zako->motionTable.size(), 4u);
        EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();
        EXPECT_FALSE(capture_.contains("Error")) << capture_.text();
    }
}

// ---------------------------------------------------------------- behaviour

const char* stateName(s32 state)
{
    static const char* const names[] = {"idle", "notice", "approach", "attack", "recover", "death"};
    if (state == -1) return "end";
    return state >= 0 && state < 6 ? names[state] : "?";
}

// The enemy's action states while the player stands at a distance for four
// seconds, then while it dies from one heavy hit; each change once, and
// "removed" when its script has taken it off the task list.
std::string behaviourAt(SmallEnemies& fixture, TaskCharacter* enemy, const std::function<void()>& frame)
{
    qe::WeakRef<TaskCharacter> held(enemy);
    std::string seen = stateName(enemy->actionState);
    s32 last = enemy->actionState;
    const auto note = [&] {
        if (TaskCharacter* alive = held.get(); alive && alive->actionState != last) {
            last = alive->actionState;
            seen += std::string(" ") + stateName(last);
        }
    };
    for (int i = 0; i < 4 * kFramesPerSecond; ++i) {
        frame();
        note();
    }
    HitRecord blow;
    blow.damage = 1000;
    enemy->applyHit(blow);
    seen += " |";
    for (int i = 0; i < 3 * kFramesPerSecond && held.get(); ++i) {
        frame();
        note();
    }
    if (!held.get()) seen += " removed";
    (void)fixture;
    return seen;
}

struct BehaviourCase {
    s32 row;
    float distance;
    float height;  // of the enemy
    const char* states;
};

// clang-format off
const BehaviourCase kBehaviour[] = {
    // The frog hops closer and spits from 350; beyond 700 it only wanders.
    {9, 250.0f, 0.0f, "idle notice attack recover notice attack recover notice | death removed"},
    {9, 550.0f, 0.0f, "idle notice approach attack recover notice attack recover | death removed"},
    {9, 2000.0f, 0.0f, "idle | death removed"},
    // The tsuchinoko crawls in and slams.
    {14, 150.0f, 0.0f, "idle notice attack recover notice attack | death removed"},
    {14, 450.0f, 0.0f, "idle notice approach attack recover notice attack | death removed"},
    // The near frog leaps in and lashes its tongue.
    {16, 400.0f, 0.0f, "idle notice approach attack recover notice attack recover | death removed"},
    // The mushrooms wait hidden until the player is within 320.
    {7, 500.0f, 0.0f, "idle | death removed"},
    {7, 250.0f, 0.0f, "idle notice approach attack end recover notice attack end recover | death removed"},
    {8, 250.0f, 0.0f, "idle notice approach attack end recover notice attack end recover | death removed"},
    // The sunflowers stay rooted: they aim until the player is in reach.
    {3, 700.0f, 0.0f, "idle notice approach | death removed"},
    {3, 400.0f, 0.0f, "idle notice attack recover notice attack recover | death removed"},
    {15, 500.0f, 0.0f, "idle notice attack recover notice attack recover | death removed"},
    // The crows: the walker pecks; the flier dives, rises above the player
    // again and flies in once more. Neither sees a player far off.
    {1, 400.0f, 0.0f, "idle notice approach attack end recover notice attack end recover | death removed"},
    {1, 2000.0f, 0.0f, "idle | death removed"},
    {2, 600.0f, 150.0f, "idle notice approach attack end recover notice approach | death removed"},
    {2, 2000.0f, 150.0f, "idle | death removed"},
    // The vine whips what comes within its length.
    {19, 200.0f, 0.0f, "idle notice attack end recover notice attack end recover notice | death removed"},
    {19, 400.0f, 0.0f, "idle notice approach | death removed"},
};
// clang-format on

TEST_F(SmallEnemies, BehaviourAgainstThePlayerAtSetDistancesFromASeededRun)
{
    for (const BehaviourCase& c : kBehaviour) {
        SCOPED_TRACE(std::to_string(c.row) + " at " + std::to_string(c.distance));
        qe::srand(15);
        StandIn* player = placePlayer(Vector3(0.0f, 0.0f, c.distance));
        TaskCharacter* enemy = spawnRow(c.row, Vector3(0.0f, c.height, 0.0f));
        ASSERT_NE(enemy, nullptr);
        EXPECT_EQ(behaviourAt(*this, enemy, [this] { frame(); }), c.states);
        player->kill();
        killAllAttacks();
        frames(2);
        EXPECT_FALSE(capture_.contains("Error")) << capture_.text();
    }
}

// ---------------------------------------------------------------- methods

// A small enemy of the class, standing at the origin with its home there,
// made as a script makes it (no row, no model, no script).
template <class T>
T* standing(qe::system::Task& tasks)
{
    auto* enemy = new T();
    enemy->gravityEnabled = 0;
    tasks.push(enemy, 2);
    return enemy;
}

TEST_F(SmallEnemies, ProcMovingPicksAWanderingTargetOnlyWhileNotWalking)
{
    auto* kinoko = standing<TaskKinoko>(tasks_);
    expose(kinoko, "kinoko");
    kinoko->actionRange = 400.0f;
    kinoko->actionPos = Vector3(0.0f, 30.0f, 100.0f);  // straight ahead, above
    qe::srand(15);
    // Inside the circle: half the range away at its own height, within 30
    // degrees of the direction to the action point.
    ASSERT_EQ("", runScriptSource("::kinoko.procMoving(60.0, 0.5, false);"));
    EXPECT_TRUE(kinoko->goingToTarget);
    EXPECT_EQ(kinoko->targetYValid, 0);
    EXPECT_FLOAT_EQ(kinoko->targetPos.y, 0.0f);
    EXPECT_NEAR(kinoko->targetPos.length(), 200.0f, 0.01f);
    EXPECT_LE(std::fabs(std::atan2(kinoko->targetPos.x, kinoko->targetPos.z)), 0.5236f);
    // While walking nothing changes.
    const Vector3 first = kinoko->targetPos;
    ASSERT_EQ("", runScriptSource("::kinoko.procMoving(60.0, 0.5, false);"));
    EXPECT_EQ(kinoko->targetPos, first);
    // No spread: straight at the action point.
    kinoko->goingToTarget = 0;
    ASSERT_EQ("", runScriptSource("::kinoko.procMoving(0.0, 1.0, false);"));
    EXPECT_NEAR(kinoko->targetPos.x, 0.0f, 0.001f);
    EXPECT_NEAR(kinoko->targetPos.z, 400.0f, 0.01f);
    // Exactly on the action point: a random direction, still range x ratio away.
    kinoko->goingToTarget = 0;
    kinoko->actionPos = Vector3(0.0f, 0.0f, 0.0f);
    ASSERT_EQ("", runScriptSource("::kinoko.procMoving(60.0, 0.25, false);"));
    EXPECT_NEAR(kinoko->targetPos.length(), 100.0f, 0.01f);
    // Outside the circle: a point inside it round the action point, at the
    // action point's height with useY, the enemy's own without.
    for (const bool useY : {false, true}) {
        SCOPED_TRACE(useY);
        kinoko->goingToTarget = 0;
        kinoko->targetYValid = 1;
        kinoko->actionPos = Vector3(2000.0f, 80.0f, 0.0f);
        ASSERT_EQ("", runScriptSource(std::string("::kinoko.procMoving(60.0, 0.5, ") + (useY ? "true" : "false") +
                                      ");"));
        const Vector3 offset = kinoko->targetPos - kinoko->actionPos;
        EXPECT_LE(Vector3(offset.x, 0.0f, offset.z).length(), 400.0f);
        EXPECT_FLOAT_EQ(kinoko->targetPos.y, useY ? 80.0f : 0.0f);
        EXPECT_EQ(kinoko->targetYValid, useY ? 1 : 0);
    }
    // An integer where a float is declared is refused; nothing changes.
    kinoko->goingToTarget = 0;
    const Vector3 before = kinoko->targetPos;
    EXPECT_EQ("Incorrect function argument", runScriptSource("::kinoko.procMoving(60, 0.5, false);"));
    EXPECT_EQ(kinoko->targetPos, before);
    EXPECT_EQ(kinoko->goingToTarget, 0);
}

TEST_F(SmallEnemies, TackleFollowsTheEnemyAndEndsTheFrameAfterItsStateIsMinusOne)
{
    placePlayer(Vector3(0.0f, 0.0f, 3000.0f));
    auto* crow = standing<TaskCrowLand>(tasks_);
    crow->activeAI = 0;  // its own script would move on from -1 at once
    crow->gaze = 0;
    expose(crow, "crow");
    EXPECT_EQ("Incorrect function argument", runScriptSource("::crow.makeTackle(40.0, 6.9, 5.0, 40.0, 30.0);"));
    EXPECT_TRUE(attacksOf<TaskCrowTackle>().empty());
    ASSERT_EQ("", runScriptSource("::crow.makeTackle(40.0, 6.9, 5.0, 40.0, 30.0, 123.0);"));
    ASSERT_EQ(attacksOf<TaskCrowTackle>().size(), 1u);
    TaskCrowTackle* tackle = attacksOf<TaskCrowTackle>()[0];
    EXPECT_EQ(tackle->hitRecord.damage, 6);
    EXPECT_EQ(tackle->hitRecord.groupTarget, TaskCharacter::GroupPlayer);
    EXPECT_FALSE(tackle->hitRecord.eraseByChara);
    EXPECT_EQ(tackle->getOwner(), crow);
    frames(2);
    crow->setPos(Vector3(100.0f, 0.0f, 0.0f));
    frame();
    // Rides the crow at (0, 30, 40) in its frame.
    EXPECT_NEAR(tackle->getPos()->x, 100.0f, 0.01f);
    EXPECT_NEAR(tackle->getPos()->y, 30.0f, 0.01f);
    EXPECT_NEAR(tackle->getPos()->z, 40.0f, 0.01f);
    crow->setActionState(TaskCrowTackle::kEndState);
    frame();
    EXPECT_TRUE(attacksOf<TaskCrowTackle>().empty());
}

TEST_F(SmallEnemies, StreakKeepsItsStartAndEndsAtOnce)
{
    auto* crow = standing<TaskCrowAir>(tasks_);
    expose(crow, "crow");
    EXPECT_EQ(crow->effectLineWidth, 30.0f);
    EXPECT_EQ(crow->effectLineHeight, 50.0f);
    crow->setPos(Vector3(10.0f, 200.0f, 20.0f));
    ASSERT_EQ("", runScriptSource("::crow.beginEffectLine(25.0, 40.0);"));
    crow->setPos(Vector3(310.0f, 200.0f, 20.0f));
    EXPECT_EQ(crow->effectLineOn, 1);
    EXPECT_EQ(crow->effectLineStart, Vector3(10.0f, 200.0f, 20.0f));
    EXPECT_EQ(crow->effectLineWidth, 25.0f);
    EXPECT_EQ(crow->effectLineHeight, 40.0f);
    ASSERT_EQ("", runScriptSource("::crow.endEffectLine();"));
    EXPECT_EQ(crow->effectLineOn, 0);
    EXPECT_EQ(crow->effectLineStart, Vector3(10.0f, 200.0f, 20.0f));
    ASSERT_EQ("", runScriptSource("::crow.beginEffectLine(25.0, 40.0);"));
    EXPECT_EQ(crow->effectLineStart, Vector3(310.0f, 200.0f, 20.0f));
}

TEST_F(SmallEnemies, GroupIsAlwaysTheSmallEnemiesAndHitsPushWhenAsked)
{
    auto* frog = standing<TaskAmagaeru>(tasks_);
    expose(frog, "frog");
    EXPECT_EQ("", runScriptSource("::frog.setCharaGroup(16); if (::frog.getCharaGroup() != 8) throw \"group\";"
                                  "if (!::frog.isFinishFade()) throw \"fade\";"));
    EXPECT_EQ(frog->showActionRange, 1);
    EXPECT_EQ(frog->showTargetPos, 1);
    HitRecord hit;
    hit.damage = 1;
    hit.hitBack = Vector3(0.0f, 20.0f, 0.0f);
    for (const bool pushed : {true, false}) {
        SCOPED_TRACE(pushed);
        frog->damageHitback = pushed ? 1 : 0;
        frog->velocity = Vector3(0.0f, 0.0f, 0.0f);
        frog->applyHit(hit);
        EXPECT_FLOAT_EQ(frog->velocity.y, pushed ? 20.0f : 0.0f);
    }
}

TEST_F(SmallEnemies, SunflowerShotsCarryTheirArguments)
{
    placePlayer(Vector3(0.0f, 0.0f, 3000.0f));
    auto* hima = standing<TaskHima>(tasks_);
    expose(hima, "hima");
    // Two legs: straight ahead for a second, then turned 90 degrees.
    EXPECT_EQ("Incorrect function argument",
              runScriptSource("::hima.makeBullet(0.0, 90.0, 10.0, 5.0, 1.0, 20.0, 2.0, 10.0);"));
    ASSERT_EQ("", runScriptSource("::hima.makeBullet(0.0, 90.0, 10.0, 5.0, 1.0, 20.0, 6, 12.9);"));
    ASSERT_EQ(attacksOf<TaskBulletHima>().size(), 1u);
    TaskBulletHima* shot = attacksOf<TaskBulletHima>()[0];
    EXPECT_EQ(shot->hitRecord.damage, 12);
    EXPECT_EQ(shot->tile & 3, 2);
    EXPECT_FLOAT_EQ(shot->hitRecord.lifeTime, 2.5f);
    EXPECT_FALSE(shot->hitRecord.down);
    EXPECT_NEAR(shot->getPos()->y, 60.0f, 0.001f);
    frame();
    EXPECT_NEAR(shot->velocity.z, 10.0f, 0.001f);
    frames(kFramesPerSecond + 1);
    EXPECT_NEAR(shot->velocity.z, 0.0f, 0.001f);
    EXPECT_NEAR(std::fabs(shot->velocity.x), 5.0f, 0.001f);
    frames(kFramesPerSecond * 3 / 2);
    EXPECT_TRUE(attacksOf<TaskBulletHima>().empty());

    // The knock-back shot pushes along its first leg and knocks down.
    ASSERT_EQ("", runScriptSource("::hima.makeBulletS(0.0, 0.0, 10.0, 5.0, 1.0, 20.0, 1, -0.5);"));
    TaskBulletHima* pushing = attacksOf<TaskBulletHima>().at(0);
    EXPECT_EQ(pushing->hitRecord.damage, 0);
    EXPECT_TRUE(pushing->hitRecord.down);
    EXPECT_NEAR(pushing->hitRecord.hitBack.z, 30.0f, 0.001f);
    EXPECT_NEAR(pushing->hitRecord.hitBack.y, 25.0f, 0.001f);

    // The line shot waits, then speeds up by its factor every frame.
    ASSERT_EQ("", runScriptSource("::hima.makeBullet2(0.0, 4.0, 2.0, 18.0, 30.0, 0.5, 8.0);"));
    TaskBulletLine* line = attacksOf<TaskBulletLine>().at(0);
    EXPECT_EQ(line->effectSlot, 30);
    EXPECT_NEAR(line->getPos()->z, 30.0f, 0.001f);
    const Vector3 start = *line->getPos();
    frames(kFramesPerSecond / 4);
    EXPECT_EQ(*line->getPos(), start);
    frames(kFramesPerSecond / 2);
    EXPECT_GT(line->speed, 4.0f * 1000.0f);

    // The homing cushion.
    EXPECT_EQ("Incorrect function argument",
              runScriptSource("::hima.makeHoming(8.0, 0.0, 4.0, 0.3, Vec3(0.05, 0.2, 1.5), 30.0, 3.0, 0.02);"));
    ASSERT_EQ("", runScriptSource("::hima.makeHoming(8.7, 0.0, Vec3(4.0, 0.2, 10.0), 0.3, Vec3(0.05, 0.2, 1.5),"
                                  " 30.0, 3.0, 0.02);"));
    ASSERT_EQ(attacksOf<TaskZabuton>().size(), 1u);
    TaskZabuton* cushion = attacksOf<TaskZabuton>()[0];
    EXPECT_EQ(cushion->hitRecord.damage, 8);
    EXPECT_TRUE(cushion->hitRecord.eraseByChara);
    EXPECT_TRUE(cushion->hitRecord.down);
    EXPECT_EQ(cushion->speed, 4.0f);
    EXPECT_EQ(cushion->speedMax, 10.0f);
    EXPECT_EQ(cushion->size, 60.0f);
    EXPECT_EQ(cushion->target.get(), characters_.getPlayer());
    EXPECT_NEAR(cushion->hitRecord.hitBack.z, 20.0f, 0.001f);
}

TEST_F(SmallEnemies, AMethodOfOneClassOnAnotherClassesInstanceIsAScriptError)
{
    auto* kinoko = standing<TaskKinoko>(tasks_);
    auto* hima = standing<TaskHima>(tasks_);
    expose(kinoko, "kinoko");
    expose(hima, "hima");
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"TaskHima.makeBullet.call(::kinoko, 0.0, 0.0, 1.0, 1.0, 1.0, 10.0, 0, 5.0);", "Invalid Instance Type"},
        {"TaskCrowAir.procReturn.call(::hima);", "Invalid Instance Type"},
        {"TaskKinoko.procMoving.call(::hima, 60.0, 0.5, false);", "Invalid Instance Type"},
        {"TaskAmagaeru.makeShock.call(::hima, 2.0, 300.0, 100.0, 0.5, 2.0, 10.0, 5.0, 20.0);",
         "Invalid Instance Type"},
        {"TaskHima.makeBullet.call(TaskScriptEnemy(), 0.0, 0.0, 1.0, 1.0, 1.0, 10.0, 0, 5.0);",
         "Invalid Instance Type"},
        // The shared base's own methods run on any small enemy.
        {"TaskZakoBase.endEffectLine.call(::kinoko);", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.error, runScriptSource(c.call));
    }
    frame();
    EXPECT_EQ(tasks_.countTasks(TaskAttackBase::kTaskList), 0u);
    EXPECT_EQ(kinoko->goingToTarget, 0);
    // A call on an enemy that is gone is an error, not a crash.
    kinoko->kill();
    frames(2);
    tasks_.clearAll();
    EXPECT_NE("", runScriptSource("::kinoko.procMoving(60.0, 0.5, false);"));
    EXPECT_NE("", runScriptSource("::hima.makeBullet(0.0, 0.0, 1.0, 1.0, 1.0, 10.0, 0, 5.0);"));
}

TEST_F(SmallEnemies, HostileSizesAndValuesMakeNoShapeThatTheWorldCannotHold)
{
    placePlayer(Vector3(0.0f, 0.0f, 3000.0f));
    auto* hima = standing<TaskHima>(tasks_);
    expose(hima, "hima");
    for (const char* call : {"::hima.makeTackle(-5.0, 1.0, 1.0, 0.0, 0.0, 0.0);",
                             "::hima.makeBullet(0.0, 0.0, 1.0, 1.0, 1.0, -20.0, -7, 1e30);",
                             "::hima.makeBullet2(0.0, 1.0, 1e30, 0.0, 0.0, 0.0, 1.0);",
                             "::hima.makeHoming(1.0, 0.0, Vec3(1.0, 1.0, 1.0), 0.0, Vec3(1.0, 0.0, 1.0), -3.0, 1.0, 0.0);",
                             "::hima.procMoving(1e30, -1e30, true);"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ("", runScriptSource(call));
        frames(3);
    }
    frames(4 * kFramesPerSecond);
    EXPECT_EQ(tasks_.countTasks(TaskAttackBase::kTaskList), 0u);
}

// Makers called with numbers that are not finite, again and again: those
// numbers count as 0, so every attack stands and moves somewhere, and each
// maker warns once; a walk angle that is not finite starts no walk.
TEST_F(SmallEnemies, NumbersThatAreNotFiniteCountAsZeroInEveryMaker)
{
    placePlayer(Vector3(0.0f, 0.0f, 3000.0f));
    auto* hima = standing<TaskHima>(tasks_);
    expose(hima, "hima");
    ASSERT_EQ("", runScriptSource("local nan = 0.0 / 0.0; local inf = 1.0e30 * 1.0e30;\n"
                                  "for (local i = 0; i < 2; i++) {\n"
                                  "  ::hima.makeTackle(nan, 1.0, 1.0, inf, nan, 0.0);\n"
                                  "  ::hima.makeBullet(nan, inf, nan, 1.0, 1.0, 20.0, 1, 1.0);\n"
                                  "  ::hima.makeBulletS(inf, 0.0, 1.0, nan, 1.0, 20.0, 1, 1.0);\n"
                                  "  ::hima.makeBullet2(nan, 1.0, 1.0, 20.0, inf, 0.0, 1.0);\n"
                                  "  ::hima.makeHoming(1.0, nan, Vec3(1.0, nan, 5.0), 0.0, Vec3(inf, 0.0, 1.0),\n"
                                  "                    20.0, 1.0, 0.0);\n"
                                  "  ::hima.procMoving(nan, 0.5, false);\n"
                                  "  ::hima.beginEffectLine(inf, 50.0);\n"
                                  "}\n"));
    frames(3);
    const auto finite = [](const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    const std::vector<TaskAttackBase*> made = attacksOf<TaskAttackBase>();
    EXPECT_EQ(made.size(), 10u);
    for (TaskAttackBase* attack : made) {
        EXPECT_TRUE(finite(*attack->getPos())) << attack->getTypeName();
        EXPECT_TRUE(finite(attack->hitRecord.hitBack)) << attack->getTypeName();
    }
    EXPECT_EQ(hima->goingToTarget, 0);
    EXPECT_EQ(hima->effectLineOn, 0);
    EXPECT_EQ(qetest::notFiniteWarnings(capture_),
              (std::vector<std::string>{"makeTackle", "makeBullet", "makeBulletS", "makeBullet2", "makeHoming",
                                        "procMoving", "beginEffectLine"}));
}

TEST_F(SmallEnemies, TheFlyingCrowsNegativeCapsuleNeverReachesTheCollisionWorld)
{
    TaskCharacter* crow = spawnRow(2, Vector3(0.0f, 150.0f, 0.0f));
    ASSERT_NE(crow, nullptr);
    ASSERT_NE(crow->collision, nullptr);
    const qe::collision::Shape* shape = crow->collision->getShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(crow->collision->getShapeKind(), qe::collision::ShapeSphere);
    EXPECT_FLOAT_EQ(shape->getExtent(1), TaskCrowAir::kCapsuleRadius);
    // Unlike the character capsule it keeps the object's own offset.
    EXPECT_EQ(crow->collisionOffset, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();
    frames(2);
    EXPECT_TRUE(capture_.failedChecks().empty()) << capture_.text();
}

}  // namespace
