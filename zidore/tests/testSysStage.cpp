// The stage system: one task per element on the element's task line, the
// rebuild and the clear, the late-update clean-up, the write-back into the
// environment, tasks killed and freed by other code, and the end of the
// stage tasks at a mission change. Elements here make a small task of the
// test's own, so the stage system is seen apart from the element tasks.
#include "ResStageEnv.h"
#include "StageElements.h"
#include "SysStage.h"
#include "TaskStage.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "qeTask.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using qe::s32;
using qe::u32;
using qe::task::TaskBase;

class StageTestTask : public TaskBase {
public:
    s32 marker = -1;
};

// An element of a real type whose task is a StageTestTask carrying the
// element's marker; a failing one makes none.
template <class Base>
class TestElement : public Base {
public:
    explicit TestElement(s32 marker, bool fails = false) : marker_(marker), fails_(fails) {}

    TaskBase* createCustomTask() override { return fails_ ? nullptr : new StageTestTask(); }
    void copyToTask(TaskBase& task) override { static_cast<StageTestTask&>(task).marker = marker_; }

protected:
    TaskBase* newTask() override { return nullptr; }

private:
    s32 marker_;
    bool fails_;
};

constexpr u32 kPointLight = 2;  // task line 4
constexpr u32 kEvent = 12;      // task line 3
constexpr u32 kPlayLocator = 14;  // task line 6

class StageSystem : public ::testing::Test {
protected:
    void SetUp() override { stage_.init(nullptr); }

    void TearDown() override
    {
        stage_.term();
        tasks_.clearAll();
        env_->release();
    }

    template <class Base>
    void add(u32 type, s32 marker, bool fails = false)
    {
        auto* element = new TestElement<Base>(marker, fails);
        ASSERT_TRUE(env_->addElement(type, element));
        element->release();
    }

    // The markers of the live tasks of a list, in list order.
    std::vector<s32> markersOnLine(int line) const
    {
        std::vector<s32> markers;
        for (const auto* node = tasks_.firstNode(line); node; node = node->next) {
            const auto* task = dynamic_cast<const StageTestTask*>(node->task);
            if (!node->removed && task && task->isAlive()) markers.push_back(task->marker);
        }
        return markers;
    }

    static std::vector<s32> markersOf(const std::vector<TaskBase*>& tasks)
    {
        std::vector<s32> markers;
        for (const TaskBase* task : tasks) markers.push_back(static_cast<const StageTestTask*>(task)->marker);
        return markers;
    }

    // The stage with one element of three types, two point lights.
    void dressStage()
    {
        add<ResStageEnv::ElementLightPoint>(kPointLight, 1);
        add<ResStageEnv::ElementLightPoint>(kPointLight, 2);
        add<ResStageEnv::ElementEventTask>(kEvent, 3);
        add<ResStageEnv::ElementPlayLocator>(kPlayLocator, 4);
        stage_.setEnvironment(env_);
    }

    // Frames of the task system until killed tasks are freed.
    void runTaskFrames(int frames = 3)
    {
        for (int frame = 0; frame < frames; ++frame) {
            tasks_.update();
            stage_.lateUpdate();
        }
    }

    qe::system::Task tasks_;
    SysStage stage_;
    ResStageEnv* env_ = new ResStageEnv();
    qe::diag::Capture capture_;
};

TEST_F(StageSystem, EveryElementBecomesOneTaskOnItsElementsLine)
{
    dressStage();
    EXPECT_EQ(4, stage_.createElementTasks());
    EXPECT_TRUE(stage_.isChanged());
    EXPECT_EQ((std::vector<s32>{1, 2}), markersOnLine(4));
    EXPECT_EQ((std::vector<s32>{3}), markersOnLine(3));
    EXPECT_EQ((std::vector<s32>{4}), markersOnLine(6));
    EXPECT_EQ((std::vector<s32>{1, 2}), markersOf(stage_.getElementTasks(kPointLight)));
    EXPECT_EQ((std::vector<s32>{3}), markersOf(stage_.getElementTasks(kEvent)));
    EXPECT_EQ(4, stage_.countElementTasks());
    EXPECT_TRUE(capture_.failedChecks().empty());

    // A second build ends the first set: only the new tasks stay alive.
    const std::vector<TaskBase*> first = stage_.getElementTasks(kPointLight);
    EXPECT_EQ(4, stage_.createElementTasks());
    for (const TaskBase* task : first) EXPECT_EQ(TaskBase::StateKillRequested, task->state);
    runTaskFrames();
    EXPECT_EQ((std::vector<s32>{1, 2}), markersOnLine(4));
    EXPECT_EQ(4, stage_.countElementTasks());

    // Without an environment the stage is emptied and nothing is made.
    stage_.setEnvironment(nullptr);
    EXPECT_EQ(0, stage_.createElementTasks());
    runTaskFrames();
    EXPECT_EQ(0, stage_.countElementTasks());
    EXPECT_EQ(0u, tasks_.countAllTasks());
}

TEST_F(StageSystem, AnElementWithoutTaskIsReportedAndCountedAndTheRestIsBuilt)
{
    add<ResStageEnv::ElementLightPoint>(kPointLight, 1);
    add<ResStageEnv::ElementLightPoint>(kPointLight, 2, true);
    add<ResStageEnv::ElementEventTask>(kEvent, 3);
    stage_.setEnvironment(env_);
    EXPECT_EQ(3, stage_.createElementTasks());
    EXPECT_EQ(std::vector<std::string>{"エレメントからのタスク生成に失敗"}, capture_.failedChecks());
    EXPECT_EQ((std::vector<s32>{1}), markersOnLine(4));
    EXPECT_EQ((std::vector<s32>{3}), markersOnLine(3));

    // An element handed in under another type makes nothing.
    auto* event = new TestElement<ResStageEnv::ElementEventTask>(9);
    EXPECT_EQ(nullptr, stage_.createElementTask(kPointLight, event));
    EXPECT_EQ(nullptr, stage_.createElementTask(ResStageEnv::kTypeCount, event));
    EXPECT_EQ(2, stage_.countElementTasks());
    event->release();
}

// A task killed and freed by other code: the stage forgets it at its late
// update (a change for that frame only), and clear, count and store never
// touch the freed task.
TEST_F(StageSystem, TasksKilledElsewhereLeaveNoDanglingEntry)
{
    dressStage();
    stage_.createElementTasks();
    stage_.lateUpdate();
    EXPECT_FALSE(stage_.isChanged());

    stage_.getElementTasks(kPointLight)[0]->kill();
    stage_.getElementTasks(kEvent)[0]->kill();
    // Freed by the task system before the stage's late update runs.
    for (int frame = 0; frame < 3; ++frame) tasks_.update();
    EXPECT_EQ(2u, tasks_.countAllTasks());
    EXPECT_EQ(2, stage_.countElementTasks());

    stage_.storeTasksToEnv();
    EXPECT_EQ(1u, env_->getElements(kPointLight).size());
    EXPECT_EQ(0u, env_->getElements(kEvent).size());
    EXPECT_EQ(1u, env_->getElements(kPlayLocator).size());

    stage_.lateUpdate();
    EXPECT_TRUE(stage_.isChanged());
    stage_.lateUpdate();
    EXPECT_FALSE(stage_.isChanged());

    stage_.clearElementTasks();
    runTaskFrames();
    EXPECT_EQ(0u, tasks_.countAllTasks());
    EXPECT_EQ(0, stage_.countElementTasks());
}

TEST_F(StageSystem, MissionChangeEndsEveryStageTask)
{
    dressStage();
    stage_.createElementTasks();
    const std::vector<TaskBase*> lights = stage_.getElementTasks(kPointLight);
    clearMissionObjects();
    for (const TaskBase* task : lights) EXPECT_FALSE(task->isAlive());
    for (u32 type = 0; type < ResStageEnv::kTypeCount; ++type) EXPECT_TRUE(stage_.getElementTasks(type).empty());
    runTaskFrames();
    EXPECT_EQ(0u, tasks_.countAllTasks());
}

// The block bytes of the first element of the type.
template <class Element>
std::string blockOf(const ResStageEnv& env, u32 type)
{
    const auto& element = static_cast<const Element&>(*env.getElements(type).at(0));
    return std::string(reinterpret_cast<const char*>(&element.block), sizeof(element.block));
}

// The stage tool's save: the live tasks written back after an edit, saved
// and read again, give the same blocks, with the edit in them and without
// the element whose task was removed.
TEST_F(StageSystem, TasksStoredAfterAnEditSaveAndReloadAsTheSameBlocks)
{
    installStageElementTasks();
    qetest::TempFolder folder;
    qe::system::Resource resources;
    ASSERT_TRUE(resources.initWithRoot(folder.path().c_str()));
    auto* lamp = static_cast<ResStageEnv::ElementLightPoint*>(newStageElement(kPointLight));
    lamp->block.position = qe::math::Vector3(10.0f, 20.0f, 30.0f);
    lamp->block.attenuationQuadratic = 0.25f;
    auto* locator = static_cast<ResStageEnv::ElementPlayLocator*>(newStageElement(kPlayLocator));
    locator->block.playNumber = 7;
    constexpr u32 kTonemap = 9, kWind = 16;
    for (auto [type, element] : {std::pair<u32, ResStageEnv::ElementBase*>{kPointLight, lamp},
                                 {kPlayLocator, locator},
                                 {kTonemap, newStageElement(kTonemap)},
                                 {kWind, newStageElement(kWind)}}) {
        env_->addElement(type, element);
        element->release();
    }
    stage_.setEnvironment(env_);
    ASSERT_EQ(4, stage_.createElementTasks());
    ASSERT_EQ(4, stage_.countElementTasks());

    // The edit, and a task removed by other code.
    auto* light = dynamic_cast<qe::task::LightPoint*>(stage_.getElementTasks(kPointLight).at(0));
    ASSERT_NE(nullptr, light);
    light->colour = qe::ColorFloat(0.25f, 0.5f, 0.75f, 1.0f);
    stage_.getElementTasks(kWind).at(0)->kill();
    stage_.storeTasksToEnv();
    EXPECT_EQ(0u, env_->getElements(kWind).size());
    ASSERT_EQ(1u, env_->getElements(kPointLight).size());
    const auto& stored = static_cast<const ResStageEnv::ElementLightPoint&>(*env_->getElements(kPointLight)[0]);
    EXPECT_EQ(0.5f, stored.block.color.g);
    EXPECT_EQ(0.25f, stored.block.attenuationQuadratic);

    const std::string path = folder / "edited.sge";
    ASSERT_TRUE(env_->saveFile(path.c_str()));
    auto* reloaded = new ResStageEnv();
    ASSERT_TRUE(reloaded->loadFile(path.c_str()));
    for (u32 type = 0; type < ResStageEnv::kTypeCount; ++type) {
        ASSERT_EQ(env_->getElements(type).size(), reloaded->getElements(type).size()) << type;
    }
    EXPECT_EQ(blockOf<ResStageEnv::ElementLightPoint>(*env_, kPointLight),
              blockOf<ResStageEnv::ElementLightPoint>(*reloaded, kPointLight));
    EXPECT_EQ(blockOf<ResStageEnv::ElementPlayLocator>(*env_, kPlayLocator),
              blockOf<ResStageEnv::ElementPlayLocator>(*reloaded, kPlayLocator));
    EXPECT_EQ(blockOf<ResStageEnv::ElementTonemap>(*env_, kTonemap), blockOf<ResStageEnv::ElementTonemap>(*reloaded, kTonemap));
    EXPECT_EQ(7u, static_cast<const ResStageEnv::ElementPlayLocator&>(*reloaded->getElements(kPlayLocator)[0])
                      .block.playNumber);
    reloaded->release();
}

}  // namespace
