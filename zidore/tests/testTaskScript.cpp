// Scripted tasks: the entry points at the task phases, coroutines woken by
// the update, the script view of TaskScriptBase and the bootThread answer.
#include "SquirrelBindCall.h"
#include "SquirrelBindClass.h"
#include "TaskScript.h"

#include "scriptDriverFixture.h"

#include <algorithm>

namespace {

// A bound class with hooks of its own: its scripts receive it as an instance.
class ProbeTask : public TaskScriptBase {
public:
    using TaskScriptBase::bootThread;
    void callSetupProc() override { runSetupHook(this); }
    void callUpdateProc() override { runUpdateHook(this); }
    void callTermProc() override { runTermHook(this); }
    void bootThread(qe::b32& out, const char* name, int slot) override { out = runBootThread(name, slot, this); }
    void callRenderProc() override { runRenderHook(this); }
};

class ScriptLocater : public TaskScriptT<qe::task::Locater, 4> {};

// A resource of another kind.
class NoteResource : public qe::resource::ResourceT<NoteResource> {
public:
    static constexpr const char* Extension = "not";
    static constexpr const char* TypeName = "NoteResource";
    static constexpr qe::u32 kVersion = 1;
    static constexpr qe::b32 kHeaderless = true;
};

int g_order = 0;
int g_drawnAt = -1;
int nextOrder() { return ++g_order; }
void recordDebugShape(const qe::math::Vector3&, qe::f32) { g_drawnAt = nextOrder(); }

class TaskScript : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        capture_.clear();  // this root has no resident scripts
        SQClassDef<ProbeTask>("ProbeTask")
            .func(static_cast<int (TaskScriptBase::*)(const char*, int)>(&TaskScriptBase::bootThread), "bootThread");
        SquirrelObject root = SquirrelVM::GetRootTable();
        RegisterGlobal(root, &nextOrder, "nextOrder");
    }

    void TearDown() override
    {
        tasks_.clearAll();
        ScriptDriverFixture::TearDown();
    }

    // The trace entries added since the last call.
    std::vector<std::string> takeTrace()
    {
        const SquirrelObject trace = global("trace");
        std::vector<std::string> entries;
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        for (SQInteger i = traceRead_; i < trace.Len(); ++i) {
            sq_pushobject(vm, trace.GetValue(i).GetObjectHandle());
            const SQChar* text = "";
            sq_getstring(vm, -1, &text);
            entries.emplace_back(text);
            sq_pop(vm, 1);
        }
        traceRead_ = trace.Len();
        return entries;
    }

    template <class T>
    T* makeTask(ResScript* script)
    {
        T* task = new T();
        if (script) {
            EXPECT_TRUE(task->setResource(script));
        }
        return task;
    }

    qe::system::Task tasks_;
    SQInteger traceRead_ = 0;
};

const char* const kTraceScript =
    "::trace <- [];\n"
    "function setupProc(self) {\n"
    "  ::trace.append(\"setupProc \" + typeof self);\n"
    "  if (typeof self == \"instance\") self.bootThread(\"co\", 0);\n"
    "}\n"
    "function updateProc(self) { ::trace.append(\"updateProc\"); }\n"
    "function renderProc(self) { ::trace.append(\"renderProc\"); }\n"
    "function termProc(self) { ::trace.append(\"termProc\"); }\n"
    "function co(self, slot) { while (true) { ::trace.append(\"co \" + slot + \" \" + typeof self); suspend(); } }\n";

TEST_F(TaskScript, EntryPointsRunAtTheirTaskPhases)
{
    ResScript* script = loadScript("trace", kTraceScript);
    auto* task = makeTask<ProbeTask>(script);
    task->addRef();  // kept to look at after the list let it go
    tasks_.push(task, 0);

    struct Phase {
        const char* step;
        std::vector<std::string> expected;
        std::size_t threadsAfter;
    };
    const Phase phases[] = {
        {"update", {"setupProc instance", "co 0 instance", "updateProc", "co 0 instance"}, 1},
        {"render", {"renderProc"}, 1},
        {"lateUpdate", {}, 1},
        {"update", {"updateProc", "co 0 instance"}, 1},
        {"kill", {"termProc"}, 1},
        {"update", {}, 1},  // dead: leaves the list; the coroutine lives until the last reference goes
    };
    for (const Phase& phase : phases) {
        const std::string step = phase.step;
        if (step == "update") tasks_.update();
        if (step == "render") tasks_.renderTasks();
        if (step == "lateUpdate") tasks_.lateUpdateTasks();
        if (step == "kill") {
            task->kill();
            tasks_.update();
        }
        EXPECT_EQ(phase.expected, takeTrace()) << step;
        EXPECT_EQ(phase.threadsAfter, system_->getThreadVMs().size()) << step;
    }
    EXPECT_EQ(0u, tasks_.countAllTasks());
    task->release();  // the final release lets go of the coroutines and the script
    EXPECT_TRUE(system_->getThreadVMs().empty());
    EXPECT_EQ(1, script->getRefCount());
}

TEST_F(TaskScript, TheTemplatesOwnHooksHandTheTaskOverAsAUserPointer)
{
    ResScript* script = loadScript("trace", kTraceScript);
    tasks_.push(makeTask<TaskScriptBase>(script), 0);
    tasks_.update();
    EXPECT_EQ((std::vector<std::string>{"setupProc userdata", "updateProc"}), takeTrace());
}

// A script error in one task's update or render is printed and ends that
// task's step; the later task of the same walk still runs.
TEST_F(TaskScript, AScriptErrorEndsOnlyItsOwnTasksStep)
{
    ResScript* failing = loadScript("failing", "::trace <- [];\n"
                                               "function updateProc(self) { throw \"update broke\"; }\n"
                                               "function renderProc(self) { throw \"render broke\"; }\n");
    ResScript* healthy = loadScript("healthy", "function updateProc(self) { ::trace.append(\"update\"); }\n"
                                               "function renderProc(self) { ::trace.append(\"render\"); }\n");
    tasks_.push(makeTask<TaskScriptBase>(failing), 0);
    tasks_.push(makeTask<TaskScriptBase>(healthy), 0);
    ASSERT_NO_THROW(tasks_.update());
    ASSERT_NO_THROW(tasks_.renderTasks());
    EXPECT_EQ((std::vector<std::string>{"update", "render"}), takeTrace());
    EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed"));
}

// Tasks that fail alike every frame report once; a later, different error
// of the same task is reported too.
TEST_F(TaskScript, EachDistinctScriptErrorOfATaskClassIsReportedOnce)
{
    struct Troubled : TaskScriptBase {
        int updates = 0;
        void callUpdateProc() override
        {
            ++updates;
            throw SquirrelError(updates <= 3 ? "first trouble" : "second trouble");
        }
    };
    auto* first = makeTask<Troubled>(nullptr);
    tasks_.push(first, 0);
    tasks_.push(makeTask<Troubled>(nullptr), 0);
    for (int frame = 0; frame < 6; ++frame) tasks_.update();
    const auto lines = capture_.lines();
    for (const char* error : {"Error: first trouble\n", "Error: second trouble\n"}) {
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), std::string(error))) << error;
    }
}

TEST_F(TaskScript, ScriptsRunBeforeTheBasesOwnWork)
{
    ResScript* script = loadScript("locater", "::renderedAt <- -1;\n"
                                              "function renderProc(self) { ::renderedAt = nextOrder(); }\n");
    auto* locater = makeTask<ScriptLocater>(script);
    tasks_.push(locater, 0);
    tasks_.update();
    qe::task::Locater::debugShapeHook = &recordDebugShape;
    qe::render::setCurrentLocater(locater);
    g_drawnAt = -1;
    tasks_.renderTasks();
    qe::render::setCurrentLocater(nullptr);
    qe::task::Locater::debugShapeHook = nullptr;
    EXPECT_GT(globalInt("renderedAt"), 0);
    EXPECT_GT(g_drawnAt, globalInt("renderedAt"));
}

TEST_F(TaskScript, BootThreadAnswersWhetherTheCoroutineStarted)
{
    ResScript* script = loadScript("boot", "function setupProc(self) {\n"
                                           "  ::answers <- [self.bootThread(\"waits\", 0), self.bootThread(\"waits\", 3),\n"
                                           "               self.bootThread(\"waits\", 3), self.bootThread(\"missing\", 4),\n"
                                           "               self.bootThread(\"returns\", 5), self.bootThread(\"waits\", 8),\n"
                                           "               self.bootThread(\"waits\", -1)];\n"
                                           "}\n"
                                           "function waits(self, slot) { while (true) suspend(); }\n"
                                           "function returns(self, slot) {}\n");
    tasks_.push(makeTask<ProbeTask>(script), 0);
    tasks_.update();
    // Started in slot 0, in slot 3; refused: a live slot, no such function,
    // ended at once, past the last slot; started in the lowest free slot.
    const int expected[] = {1, 1, 0, 0, 0, 0, 1};
    const SquirrelObject answers = global("answers");
    ASSERT_EQ(static_cast<SQInteger>(std::size(expected)), answers.Len());
    for (SQInteger i = 0; i < answers.Len(); ++i) EXPECT_EQ(expected[i], answers.GetValue(i).ToInteger()) << i;
    EXPECT_EQ(3u, system_->getThreadVMs().size());
}

TEST_F(TaskScript, ScriptsCreateTaskScriptBaseTasks)
{
    ResScript* script = loadScript("made", "local made = TaskScriptBase();\n"
                                           "::sameID <- made.getID() == made.getID();\n"
                                           "::otherID <- made.getID() != TaskScriptBase().getID();\n"
                                           "::delta <- made.getDeltaTime();\n"
                                           "::noScript <- made.bootThread(\"x\", 0);\n");
    ASSERT_NE(nullptr, script);
    EXPECT_TRUE(global("sameID").GetObjectHandle()._unVal.nInteger);
    EXPECT_TRUE(global("otherID").GetObjectHandle()._unVal.nInteger);
    EXPECT_EQ(OT_FLOAT, global("delta").GetType());
    EXPECT_EQ(0, globalInt("noScript"));
}

TEST_F(TaskScript, ScriptAttachmentAndSetupOrder)
{
    ResScript* onlyUpdate = loadScript("onlyUpdate", "::trace <- [];\n"
                                                     "function updateProc(self) { ::trace.append(\"update\"); }\n");
    ResScript* withSetup = loadScript("withSetup", "function setupProc(self) { ::trace.append(\"setup2\"); }\n"
                                                   "function updateProc(self) { ::trace.append(\"update2\"); }\n");
    // Only "updateProc": runs from the first update; the setup still succeeds.
    auto* first = makeTask<TaskScriptBase>(onlyUpdate);
    EXPECT_TRUE(first->setup());
    first->update();
    EXPECT_EQ((std::vector<std::string>{"update"}), takeTrace());
    // A script with "setupProc" given after the first one ran no setup: it
    // runs at the next update, before "updateProc".
    qe::b32 attached = false;
    first->attachScript(attached, withSetup);
    first->update();
    EXPECT_EQ((std::vector<std::string>{"setup2", "update2"}), takeTrace());
    // Once initialised, a new script's "setupProc" never runs.
    auto* second = makeTask<TaskScriptBase>(withSetup);
    second->setup();
    second->attachScript(attached, withSetup);
    second->update();
    EXPECT_EQ((std::vector<std::string>{"setup2", "update2"}), takeTrace());
    first->release();
    second->release();
}

TEST_F(TaskScript, ResourcesOfAnotherKindAreIgnoredAndReloadRequestsTheScriptByItsPath)
{
    ResScript* script = loadScript("keep", "function updateProc(self) {}\n");
    auto* task = new TaskScriptBase();
    auto* note = new NoteResource();
    EXPECT_FALSE(task->setResource(note));
    EXPECT_FALSE(task->setResource(nullptr));
    EXPECT_EQ(nullptr, task->driver.getScript());
    EXPECT_EQ(1, note->getRefCount());
    note->release();
    EXPECT_TRUE(task->setResource(script));
    const int references = script->getRefCount();
    task->refreshScript(0, 0);
    EXPECT_EQ(script, task->driver.getScript());
    EXPECT_EQ(references, script->getRefCount());
    // The form shows the script picker and the reload button after the task's flags.
    qe::gui::FormInfo* form = task->createFormInfo();
    ASSERT_NE(nullptr, form);
    ASSERT_EQ(4u, form->elements.size());
    EXPECT_STREQ("タスクスクリプト", form->elements[2]->label);
    EXPECT_STREQ("スクリプトリロード", form->elements[3]->label);
    auto* picker = dynamic_cast<qe::gui::ElemResLoad*>(form->elements[2]);
    ASSERT_NE(nullptr, picker);
    EXPECT_EQ(script->getPath().c_str(), picker->currentPath());  // the task's own script
    EXPECT_STREQ("bnt", picker->extension());
    delete form;
    // A script no longer registered under its path: the reload loads the
    // path anew and the task takes the new script.
    resources_->remove(script);
    task->refreshScript(0, 0);
    ResScript* reloaded = task->driver.getScript();
    ASSERT_NE(nullptr, reloaded);
    EXPECT_NE(script, reloaded);
    EXPECT_EQ(references - 1, script->getRefCount());
    EXPECT_EQ(1, reloaded->getRefCount());
    task->release();
}

}  // namespace
