/*
 * Unit tests for the task system, the base task, its form description, weak references, the
 * Locater transform task and how tasks are taken from the task heap. Probe writes each virtual
 * call it receives as "name:call" into a vector owned by the test. Each test can then compare the
 * exact order of setup, phase calls, termination and destruction against an expected list. The
 * fixture drives one task system through push, kill, update and the separate phase walks, and
 * empties it in TearDown. Later tests build tasks without a system and release them by hand, or
 * run them against a Memory whose task heap counts every task.
 */
#include "qeForm.h"
#include "qeTask.h"

#include "qeDebug.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qe::task::TaskBase;
using TaskSystem = qe::system::Task;

// A task that records every call it receives into a shared log.
class Probe : public TaskBase {
public:
    // The log is not owned. It must outlive the probe, because the destructor still writes into
    // it.
    Probe(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    // Logging destruction shows exactly which update, or which clearAll, frees a task.
    ~Probe() override { note("destroyed"); }

    // Returning false here makes the system destroy the task inside that same update, before any
    // update call, as LifeCycleTable expects for "b".
    qe::b32 setup() override { note("setup"); return setupResult; }
    void preUpdate() override { note("preUpdate"); }
    // onUpdate runs after the entry is logged, so a test can act on the system from inside the
    // walk and still see this update recorded first.
    void update() override
    {
        note("update");
        if (onUpdate) onUpdate();
    }
    void postUpdate() override { note("postUpdate"); }
    void postCollision() override { note("postCollision"); }
    // Both overrides forward to the base after logging, so the base behaviour stays in place while
    // being observed.
    void lateUpdate() override { note("lateUpdate"); TaskBase::lateUpdate(); }
    void render() override { note("render"); }
    void terminate() override { note("terminate"); }
    void clearParent() override { note("clearParent"); TaskBase::clearParent(); }

    bool setupResult = true;
    // Empty by default; update checks it before calling.
    std::function<void()> onUpdate;

private:
    void note(const char* what) { log_->push_back(name_ + ":" + what); }
    std::vector<std::string>* log_;
    std::string name_;
};

// TearDown calls clearAll while log still exists. Members are destroyed in reverse order, so log
// goes before system.
class TaskSystemTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        system.clearAll();
    }
    TaskSystem system;
    std::vector<std::string> log;
};

TEST_F(TaskSystemTest, LifeCycleTable)
{
    auto* runner = new Probe(&log, "a");
    auto* failing = new Probe(&log, "b");
    failing->setupResult = false;
    auto* killedNew = new Probe(&log, "c");
    system.push(runner, 0);
    system.push(failing, 1);
    system.push(killedNew, 2);
    // Killed before any update: only clearParent is logged, with no terminate and no destruction
    // yet.
    killedNew->kill();
    EXPECT_EQ(log, std::vector<std::string>{"c:clearParent"});
    log.clear();

    qe::diag::Capture capture;
    system.update();
    // The first update sets up each pushed task in list order and updates it in the same walk. "b"
    // fails setup and is destroyed at once, and the killed "c" is neither set up nor freed yet.
    EXPECT_EQ(log, (std::vector<std::string>{"a:setup", "a:update", "b:setup", "b:destroyed"}));
    EXPECT_EQ(capture.warnings(),
              std::vector<std::string>{"タスクのセットアップに失敗したため、タスクを即座に破棄します"});
    // Never set up, so it is marked dead without a terminate call.
    EXPECT_EQ(killedNew->state, TaskBase::StateDead);  // no terminate without setup
    log.clear();

    runner->kill();
    runner->kill();  // second kill changes nothing
    EXPECT_EQ(log, std::vector<std::string>{"a:clearParent"});
    log.clear();
    // A set-up task that is killed needs two more updates: this one calls terminate, and the next
    // one destroys it.
    system.update();  // a terminates; c is removed
    EXPECT_EQ(log, (std::vector<std::string>{"a:terminate", "c:destroyed"}));
    log.clear();
    system.update();
    EXPECT_EQ(log, std::vector<std::string>{"a:destroyed"});
    EXPECT_EQ(system.countAllTasks(), 0u);
}

// quiet keeps only the render bit. After its setup, the update-type walks skip it, but lateUpdate
// still reaches it.
TEST_F(TaskSystemTest, PhaseWalksHonourFlagsAndState)
{
    auto* quiet = new Probe(&log, "q");
    quiet->flags = TaskBase::FlagRender;  // update disabled
    system.push(quiet, 3);
    system.update();
    log.clear();
    system.preUpdate();
    system.postUpdate();
    system.afterCollision();
    system.lateUpdateTasks();
    system.renderTasks();
    EXPECT_EQ(log, (std::vector<std::string>{"q:lateUpdate", "q:render"}));

    log.clear();
    // A task pushed without an update has not been set up, so the phase walks pass it by.
    auto* fresh = new Probe(&log, "n");  // state 0: no phase calls yet
    system.push(fresh, 3);
    system.lateUpdateTasks();
    EXPECT_EQ(log, std::vector<std::string>{"q:lateUpdate"});
}

// The spawner pushes only while it is the single task, so the three extra tasks are added once.
// The tasks pushed to the list being walked (4) and to a later list (5) are set up and updated in
// the same walk, and the one in list 0 is not.
TEST_F(TaskSystemTest, TasksAppendedDuringTheWalkAreReachedOnlyAhead)
{
    auto* spawner = new Probe(&log, "s");
    spawner->onUpdate = [&] {
        if (system.countAllTasks() == 1) {
            system.push(new Probe(&log, "same"), 4);   // the list being walked
            system.push(new Probe(&log, "later"), 5);  // not walked yet
            system.push(new Probe(&log, "done"), 0);   // already walked
        }
    };
    system.push(spawner, 4);
    system.update();
    EXPECT_EQ(log, (std::vector<std::string>{"s:setup", "s:update", "same:setup", "same:update", "later:setup",
                                             "later:update"}));
}

TEST_F(TaskSystemTest, ClearAllFromInsideAWalkFreesNothingTheWalkHolds)
{
    auto* first = new Probe(&log, "x");
    auto* second = new Probe(&log, "y");
    system.push(first, 0);
    system.push(second, 0);
    system.update();
    // Set only after the first update, so clearAll runs while both tasks are already set up and
    // list 0 is being walked.
    first->onUpdate = [&] { system.clearAll(); };
    log.clear();
    system.update();
    // x is destroyed only after its own update returned; y's node was still
    // walked safely (and skipped as removed).
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "x:destroyed");
    EXPECT_EQ(system.countAllTasks(), 0u);
    // clearAll leaves list 0 empty once the walk has finished.
    EXPECT_EQ(system.firstNode(0), nullptr);
}

// Null is dropped without a report. Indices 8 and -1 each give one failed check and leave the
// caller's reference untouched; index 7 is accepted elsewhere in this document.
TEST_F(TaskSystemTest, PushRefusesBadListIndexAndIgnoresNull)
{
    qe::diag::Capture capture;
    system.push(nullptr, 2);
    auto* outside = new Probe(&log, "o");
    system.push(outside, 8);
    system.push(outside, -1);
    EXPECT_EQ(system.countAllTasks(), 0u);
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"インデックスが範囲外", "インデックスが範囲外"}));
    outside->release();  // the refused push left the reference with the caller
}

TEST_F(TaskSystemTest, FindTaskOfTypeSkipsKilledTasks)
{
    struct Marker : TaskBase {};
    auto* killed = new Marker;
    auto* alive = new Marker;
    system.push(new Probe(&log, "p"), 0);
    system.push(killed, 1);
    system.push(alive, 6);
    // The killed Marker in list 1 comes before the live one in list 6, so the search must pass
    // over it.
    killed->kill();
    EXPECT_EQ(system.findTaskOfType<Marker>(), alive);
    // A freshly pushed task has flags 3, which is the update bit (mask 1) and the render bit (mask
    // 2) from the task form, both set.
    EXPECT_EQ(system.findTaskOfType<Probe>()->flags, 3u);
}

TEST_F(TaskSystemTest, ClearAllReportsATaskBornDuringTermination)
{
    auto* parent = new Probe(&log, "p");
    system.push(parent, 0);
    // Updates set up parent, and then spawner, so clearAll has a set-up task whose terminate is
    // called.
    system.update();
    struct Spawner : TaskBase {
        TaskSystem* system;
        void terminate() override { system->push(new TaskBase, 7); }
    };
    auto* spawner = new Spawner;
    spawner->system = &system;
    system.push(spawner, 1);
    system.update();

    qe::diag::Capture capture;
    // Terminating spawner pushes a new task into list 7 while clearAll runs, so one failed check
    // is reported and that task is left over.
    system.clearAll();
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"タスクが消せない異常"});
    EXPECT_EQ(system.countAllTasks(), 1u);
    // killAll, then two updates: terminate, then destruction of the leftover task.
    system.killAll();
    system.update();
    system.update();
}

TEST(TaskForm, TaskFormHasTheTwoFlagRows)
{
    auto* task = new TaskBase;
    // The form is a separate object deleted by the test. The task itself is never pushed, so the
    // test releases it at the end.
    qe::gui::FormInfo* form = task->createFormInfo();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->elements.size(), 2u);
    const auto* update = dynamic_cast<qe::gui::ElemBoolBit*>(form->elements[0]);
    const auto* render = dynamic_cast<qe::gui::ElemBoolBit*>(form->elements[1]);
    ASSERT_TRUE(update && render);
    EXPECT_STREQ(update->label, "更新");
    EXPECT_STREQ(render->label, "描画");
    // Both rows edit task->flags directly; each row reads and writes only its own mask bit.
    EXPECT_EQ(update->value, &task->flags);
    EXPECT_EQ(update->mask, 1u);
    EXPECT_EQ(render->mask, 2u);
    EXPECT_EQ(update->readOnly, 0u);
    EXPECT_EQ(form->owner.get(), task);
    qe::gui::FormSubject* target = form->livenessTarget.get();
    // livenessCheck is a member-function pointer called on livenessTarget; it answers true until
    // the task is killed.
    const qe::gui::LivenessCheck check = form->livenessCheck;
    ASSERT_EQ(target, task);
    EXPECT_TRUE((target->*check)());
    task->kill();
    EXPECT_FALSE((target->*check)());
    form->elements.push_back(nullptr);  // a null entry is skipped on delete
    delete form;
    task->release();
}

TEST(TaskForm, OwnerLinksLearnThatTheTaskWasReleased)
{
    // A task released while still alive (never killed): its isAlive may not
    // be asked any more, the links must tell.
    auto* task = new TaskBase;
    qe::gui::FormInfo* form = task->createFormInfo();
    ASSERT_NE(form, nullptr);
    const qe::gui::ObjectRef kept = form->owner;  // a holder's copy outlives the description
    delete form;
    EXPECT_EQ(kept.get(), task);
    task->release();
    // After the release the link still records that it referred to something, but get answers
    // null.
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept.get(), nullptr);
}

TEST(WeakRef, AnswersNullOnceTheObjectIsGone)
{
    auto* task = new TaskBase;
    // Both the weak reference and its copy see the release, since neither holds the task alive.
    qe::WeakRef<TaskBase> weak(task);
    qe::WeakRef<TaskBase> copy = weak;
    EXPECT_EQ(weak.get(), task);
    task->release();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
}

}  // namespace

namespace {

using qe::math::Matrix;
using qe::math::QUATERNION;
using qe::math::Vector3;
using qe::task::Locater;

struct CullingCase {
    Vector3 scale;
    float expected;
};

TEST(Locater, CullingRadiusFollowsTheLargestScale)
{
    // The radius is 50 times the largest scale component: 3 gives 150 and 1 gives 50. For (-1, -2,
    // 0) the largest component is 0, giving 0, so negative components are not taken by size.
    const CullingCase cases[] = {
        {{2.0f, 0.5f, 3.0f}, 150.0f},
        {{-1.0f, -2.0f, 0.0f}, 0.0f},
        {{1.0f, 1.0f, 1.0f}, 50.0f},
    };
    for (const CullingCase& c : cases) {
        auto* locater = new Locater;
        locater->setScale(c.scale);
        // cullingRadius is recomputed in lateUpdate, not when the scale is set.
        locater->lateUpdate();
        EXPECT_FLOAT_EQ(locater->cullingRadius, c.expected);
        locater->release();
    }
}

// middle is a plain TaskBase. The world matrix and the parent search pass over it and use only
// Locater ancestors.
TEST(Locater, WorldMatrixComposesThroughLocaterAncestorsOnly)
{
    auto* grandparent = new Locater;
    auto* middle = new TaskBase;
    auto* child = new Locater;
    middle->parent = grandparent;
    child->parent = middle;
    grandparent->setPos(Vector3(10.0f, 0.0f, 0.0f));
    QUATERNION quarterTurn;
    quarterTurn.rotationY(90.0f);
    grandparent->setQuat(quarterTurn);
    child->setPos(Vector3(0.0f, 0.0f, 5.0f));

    Matrix world;
    child->computeWorldMatrix(world);
    // (0,0,5) turned a quarter about Y gives (5,0,0), then moved by (10,0,0).
    EXPECT_NEAR(world._41, 15.0f, 1e-4f);
    EXPECT_NEAR(world._42, 0.0f, 1e-4f);
    EXPECT_NEAR(world._43, 0.0f, 1e-4f);
    // false searches past the plain task to the grandparent. With true, the search answers null
    // once the middle task in the chain has been killed.
    EXPECT_EQ(child->findParentLocater(false), grandparent);
    middle->kill();
    EXPECT_EQ(child->findParentLocater(true), nullptr);

    child->release();
    middle->release();
    grandparent->release();
}

TEST(Locater, LateUpdateNormalisesRotationAndDropsDeadParent)
{
    auto* parent = new Locater;
    auto* child = new Locater;
    child->parent = parent;
    // A quaternion of length 2; lateUpdate is expected to bring w to 1.
    child->setQuat(QUATERNION(0.0f, 0.0f, 0.0f, 2.0f));
    parent->kill();
    // The parent was killed first, so lateUpdate clears the link instead of following it.
    child->lateUpdate();
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_FLOAT_EQ(child->getQuat()->w, 1.0f);
    child->release();
    parent->release();
}

TEST(Locater, FormHasSevenRowsAndResetKeepsPose)
{
    auto* locater = new Locater;
    locater->setPos(Vector3(1.0f, 2.0f, 3.0f));
    locater->setQuat(QUATERNION(0.0f, 1.0f, 0.0f, 0.0f));
    qe::gui::FormInfo* form = locater->createFormInfo();
    ASSERT_EQ(form->elements.size(), 7u);
    const char* labels[] = {"更新", "描画", "スケール", "位置", "半径", "姿勢をリセット", "カリング形状表示"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(form->elements[i]->label, labels[i]);
    }
    auto* reset = dynamic_cast<qe::gui::ElemClassCallBack*>(form->elements[5]);
    ASSERT_NE(reset, nullptr);
    // The reset row clears the rotation back to identity (w 1, y 0) and leaves the position, here
    // z 3, as it was.
    reset->call();
    EXPECT_EQ(locater->getQuat()->w, 1.0f);
    EXPECT_EQ(locater->getQuat()->y, 0.0f);
    EXPECT_EQ(locater->getPos()->z, 3.0f);
    // The position row edits translation in place, through a pointer to its first component.
    EXPECT_EQ(dynamic_cast<qe::gui::ElemVector3*>(form->elements[3])->value, &locater->transform.translation.x);
    delete form;
    locater->release();
}

}  // namespace

#include "qeAllocater.h"
#include "qeMemory.h"

namespace {

TEST(TaskMemory, TasksComeFromTheTaskHeap)
{
    qe::system::Memory memory;
    // With memory initialised, each new task is counted on the task heap until its last release.
    ASSERT_TRUE(memory.init(nullptr));
    {
        auto* task = new TaskBase;
        EXPECT_EQ(memory.taskHeap->getCount(), 1u);
        task->release();
        EXPECT_EQ(memory.taskHeap->getCount(), 0u);
    }
    qe::diag::Capture capture;
    // No failed check on term shows that every task was given back.
    memory.term();
    EXPECT_TRUE(capture.failedChecks().empty());
}

// At the Task heap's limit a new task is refused: its creator still gets an
// object to go on with, but the task never runs and leaves in the next
// walks; the heap never goes past its limit, and one report says so until
// the heap has room again.
TEST(TaskMemory, TasksPastTheHeapsLimitAreRefusedWithOneReport)
{
    qe::system::Memory memory;
    ASSERT_TRUE(memory.init(nullptr));
    qe::system::Task system;
    std::vector<std::string> log;
    qe::diag::Capture capture;
    const qe::u32 limit = memory.taskHeap->getCountLimit();
    // Fills the heap exactly to its limit, all in list 1, so one killList can empty it again.
    for (qe::u32 i = 0; i < limit; ++i) system.push(new TaskBase, 1);
    EXPECT_TRUE(capture.failedChecks().empty());

    std::vector<Probe*> refused;
    for (int i = 0; i < 3; ++i) {
        refused.push_back(new Probe(&log, "late" + std::to_string(i)));
        ASSERT_NE(nullptr, refused.back());
        // A refused task still has an object to use. It is marked refused, and once pushed it is
        // already not alive.
        EXPECT_TRUE(TaskBase::isRefused(refused.back()));
        system.push(refused.back(), 5);
        EXPECT_FALSE(refused.back()->isAlive());
    }
    EXPECT_EQ(limit, memory.taskHeap->getCount());
    // Three refusals in a row give a single report.
    EXPECT_EQ(std::vector<std::string>{"確保上限数を超えました Task"}, capture.failedChecks());
    system.update();
    system.update();
    // Killed before their setup: never set up, updated or terminated.
    EXPECT_EQ((std::vector<std::string>{"late0:clearParent", "late1:clearParent", "late2:clearParent",
                                        "late0:destroyed", "late1:destroyed", "late2:destroyed"}),
              log);

    // Room again, then full again: a new report.
    system.killList(1);
    // Two updates: terminate, then destruction of every task in list 1, which brings the count to
    // 0.
    system.update();
    system.update();
    EXPECT_EQ(0u, memory.taskHeap->getCount());
    auto* fits = new TaskBase;
    EXPECT_FALSE(TaskBase::isRefused(fits));
    system.push(fits, 1);
    // fits plus limit + 1 more makes limit + 2 pushes, so two are refused. Because the heap had
    // room in between, one new report arrives, bringing the total to 2.
    for (qe::u32 i = 1; i < limit + 2; ++i) system.push(new TaskBase, 1);
    EXPECT_EQ(2u, capture.failedChecks().size());
    system.clearAll();
    memory.term();
}

}  // namespace
