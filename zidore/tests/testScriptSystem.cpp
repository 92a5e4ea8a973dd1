// The script system's start-up and phases: the registration order, the
// resident scripts of the build and their entry points, script errors of
// the resident script, and the release of every script object at the end.
#include "SquirrelBindCall.h"
#include "TaskScript.h"
#include "qeMemory.h"

#include "scriptDriverFixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Adds to ScriptDriverFixture a start with the build's own resident scripts, and readers for the
// state the actorSystem script keeps in its global table.
class ScriptSystem : public ScriptDriverFixture {
protected:
    // A root with the build's own resident scripts.
    void useBuiltResidentScripts()
    {
        // The files are copied before start-up, which looks for globals and actorSystem in the
        // root's script directory.
        for (const char* name : {"globals.bnt", "actorSystem.bnt"}) {
            std::filesystem::copy_file(std::filesystem::path(QE_BUILT_RESOURCES) / "script" / name,
                                       root_ / "script" / name);
        }
    }

    // Reads one integer field of the actorSystem table, where the built script counts its calls.
    static SQInteger counter(const char* name) { return global("actorSystem").GetValue(name).ToInteger(); }

    static std::string lastEntry()
    {
        const SquirrelObject last = global("actorSystem").GetValue("last");
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_pushobject(vm, last.GetObjectHandle());
        // text starts empty, so a value sq_getstring cannot read gives an empty result.
        const SQChar* text = "";
        sq_getstring(vm, -1, &text);
        std::string result = text;
        // The pushed value is popped so the stack is as before.
        sq_pop(vm, 1);
        return result;
    }
};

// Every value type and task class a script can see, in the order the start-up
// registers them.
const char* const kRegistrationOrder[] = {
    "b32", "S64", "Point", "Size", "RangeF", "Vec2", "Vec3", "Vec4", "Quat", "Mat", "Color", "ColorFloat",
    "Material", "TexSet", "MaterialParam", "TexScroll", "ParamWater", "SpriteTile", "AttackCollision",
    "AttackPlain", "AttackSlash", "AttackForward", "AttackBomb", "ParamGlare", "ParamTonemap",
    "ParamRandumParticle", "GraphParam", "GraphString", "BalloonParam", "StageRecord",
    "TaskScriptBase", "TaskObjectBase", "TaskEvent", "TaskCharacter", "TaskEnemy", "TaskScriptEnemy", "TaskRuk",
    "TaskTarren", "TaskTavila", "TaskAttackBase", "TaskAttackFollowing", "TaskBulletBase", "TaskAttackFound",
    "TaskZakoBase", "TaskCrowLand", "TaskCrowAir", "TaskHima", "TaskKinoko", "TaskAmagaeru", "TaskEffectLocater",
    "TaskPlayer", "TaskPlayerDova", "TaskBackground", "TaskValueIndicator", "TaskHUDScreen", "TaskValueHUD",
    "TaskEnemyMultiCollision", "TaskGama", "TaskGaldor", "TaskOssel", "TaskMerrow", "TaskGimmick", "TaskRoboArm",
    "TaskPirra", "TaskBossBase", "TaskBossMultiCollision",
};

TEST_F(ScriptSystem, RegistrationsRunInTheFixedOrderAndCreateTheirClasses)
{
    startScriptSystem();
    const auto registrations = scriptTypeRegistrations();
    ASSERT_FALSE(registrations.empty());
    // next marks where the search resumes, so names may be skipped but never matched out of order;
    // after Vec2 at index 5, the following registration is searched from index 6.
    const char* const* next = std::begin(kRegistrationOrder);
    for (const ScriptTypeRegistration& registration : registrations) {
        const char* const* found = std::find_if(next, std::end(kRegistrationOrder), [&](const char* name) {
            return std::strcmp(name, registration.scriptName) == 0;
        });
        ASSERT_NE(std::end(kRegistrationOrder), found) << registration.scriptName << " out of order or unknown";
        next = found + 1;
        // Each registered name must also be a class in the root table.
        EXPECT_EQ(OT_CLASS, global(registration.scriptName).GetType()) << registration.scriptName;
    }
}

TEST_F(ScriptSystem, TheResidentScriptFollowsTheSystemPhases)
{
    useBuiltResidentScripts();
    startScriptSystem();
    // With both resident scripts present, start-up records no failed check.
    EXPECT_TRUE(capture_.failedChecks().empty());
    ASSERT_NE(nullptr, system_->getGlobalsScript());
    ASSERT_NE(nullptr, system_->getResidentDriver().getScript());
    EXPECT_EQ(1, system_->getResidentDriver().getScript()->getRefCount());  // the driver's own reference
    EXPECT_TRUE(system_->getResidentDriver().isInitialized());
    // Start-up has already run setupProc once.
    EXPECT_EQ("setupProc", lastEntry());
    EXPECT_EQ(1, counter("setupCount"));

    struct Phase {
        void (SysScript::*operation)();
        const char* entry;
        const char* counterName;
    };
    const Phase phases[] = {
        {&SysScript::update, "updateProc", "gameFrames"},
        {&SysScript::lateUpdate, "main", "frames"},
        {&SysScript::render, "renderProc", "drawnFrames"},
    };
    // Each frame runs update, lateUpdate and render, whose entries are updateProc, main and
    // renderProc, so after frame 2 every counter is 2.
    for (int frame = 1; frame <= 2; ++frame) {
        for (const Phase& phase : phases) {
            (system_->*phase.operation)();
            EXPECT_EQ(phase.entry, lastEntry());
            EXPECT_EQ(frame, counter(phase.counterName)) << phase.entry;
        }
    }
    // A paused frame: late update and render only.
    system_->lateUpdate();
    EXPECT_EQ(2, counter("gameFrames"));
    EXPECT_EQ(3, counter("frames"));

    // The resident coroutine lives in the system's driver and its thread VM
    // in the list until the end.
    EXPECT_EQ(0, system_->getResidentDriver().bootThread("threadTicker", -1, system_));
    EXPECT_EQ(1, counter("ticks"));
    EXPECT_EQ(1u, system_->getThreadVMs().size());

    // After term, the globals script, the driver's script, the thread VMs and the VM itself are
    // all gone.
    system_->term();
    // Three frames match the three lateUpdate calls: two frames plus the paused one.
    EXPECT_TRUE(capture_.contains("actorSystem: ended after 3 frames"));
    EXPECT_TRUE(system_->getThreadVMs().empty());
    EXPECT_EQ(nullptr, system_->getGlobalsScript());
    EXPECT_EQ(nullptr, system_->getResidentDriver().getScript());
    EXPECT_EQ(nullptr, SquirrelVM::GetVMPtr());
    EXPECT_TRUE(capture_.failedChecks().empty());
    delete system_;
    system_ = nullptr;
}

TEST_F(ScriptSystem, ResidentScriptErrorsAreCaughtByEachOperation)
{
    // Each phase entry raises the counter and then throws, so the counter proves the script ran
    // before failing.
    compile("globals", "::thrown <- 0;\n");
    compile("actorSystem", "function setupProc(system) {}\n"
                           "function updateProc(system) { ::thrown += 1; throw \"update failed\"; }\n"
                           "function main(system) { ::thrown += 1; throw \"main failed\"; }\n"
                           "function renderProc(system) { ::thrown += 1; throw \"render failed\"; }\n"
                           "function termProc(system) { print(\"term ran\\n\"); throw \"term failed\"; }\n");
    startScriptSystem();
    const std::pair<void (SysScript::*)(), const char*> operations[] = {
        {&SysScript::update, "update failed"},
        {&SysScript::lateUpdate, "main failed"},
        {&SysScript::render, "render failed"},
    };
    SQInteger thrown = 0;
    // Each operation must return normally, with the error reported both by the VM and by the
    // failed call.
    for (const auto& [operation, message] : operations) {
        capture_.clear();
        EXPECT_NO_THROW((system_->*operation)()) << message;
        // Pre-increment makes the expected count go 1, 2, 3 across the three operations.
        EXPECT_EQ(++thrown, globalInt("thrown"));
        EXPECT_TRUE(capture_.contains(message)) << message;  // the VM's own report
        EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed")) << message;
    }
    capture_.clear();
    // termProc prints and then throws, yet term still finishes and closes the VM.
    EXPECT_NO_THROW(system_->term());
    EXPECT_TRUE(capture_.contains("term ran"));
    EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed"));
    EXPECT_EQ(nullptr, SquirrelVM::GetVMPtr());
}

TEST_F(ScriptSystem, MissingResidentScriptsAreReportedAndTheStartUpGoesOn)
{
    // Only globals is compiled, so actorSystem is missing.
    compile("globals", "::loadedGlobals <- true;\n");
    resources_ = new qe::system::Resource();
    resources_->initWithRoot((root_.string() + "/").c_str());
    system_ = new SysScript();
    EXPECT_TRUE(system_->init(nullptr));
    // The missing resident script gives exactly one failed check, yet init returns true and the
    // globals script is loaded.
    EXPECT_EQ(std::vector<std::string>{"常駐スクリプトのロードに失敗"}, capture_.failedChecks());
    EXPECT_NE(nullptr, system_->getGlobalsScript());
    EXPECT_EQ(nullptr, system_->getResidentDriver().getScript());
    // The phases run without a resident script and must not fail.
    system_->update();
    system_->lateUpdate();
    system_->render();
    // The failure did not skip class registration.
    EXPECT_EQ(OT_CLASS, global("TaskScriptBase").GetType());
}

TEST_F(ScriptSystem, TerminateReleasesEveryScriptObject)
{
    useBuiltResidentScripts();
    // Memory exposes the heap counts checked at the end.
    qe::system::Memory memory;
    memory.init(nullptr);
    qe::system::Task tasks;
    startScriptSystem();
    // Live coroutines in the resident driver and in a task, a task owned by a
    // script instance held in a global, and one pushed by native code.
    ASSERT_EQ(0, system_->getResidentDriver().bootThread("threadTicker", -1, system_));
    // co keeps self and slot in a local array and suspends forever, so its coroutine is still
    // alive at shutdown.
    ResScript* script = loadScript("owned", "::owned <- TaskScriptBase();\n"
                                            "function co(self, slot) { local keep = [self, slot]; while (true) suspend(); }\n");
    auto* task = new TaskScriptBase();
    task->setResource(script);
    qe::b32 started = false;
    task->bootThread(started, "co", 2);
    ASSERT_TRUE(started);
    tasks.push(task, 3);
    tasks.update();
    // The script-owned task runs the script too; its coroutine is alive when
    // the VM closes and releases the task.
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    sq_pushobject(vm, global("owned").GetObjectHandle());
    const char* error = nullptr;
    // Gets the native task behind the script instance held in ::owned; the pop restores the stack.
    TaskScriptBase* owned = instanceTarget<TaskScriptBase>(vm, -1, error);
    sq_pop(vm, 1);
    ASSERT_NE(nullptr, owned);
    owned->setResource(script);
    owned->bootThread(started, "co", 0);
    ASSERT_TRUE(started);
    // There are three thread VMs: the resident driver's, the pushed task's and the owned task's.
    EXPECT_EQ(3u, system_->getThreadVMs().size());
    EXPECT_GT(memory.taskHeap->getCount(), 0u);

    // The game's shutdown order: the tasks first, then the script system.
    tasks.clearAll();
    EXPECT_EQ(2u, system_->getThreadVMs().size());
    stopScriptSystem();
    EXPECT_TRUE(capture_.failedChecks().empty());
    // Both heaps at zero show that every script allocation and the script-owned task were freed
    // when the VM closed.
    EXPECT_EQ(0u, memory.scriptHeap->getCount());
    EXPECT_EQ(0u, memory.taskHeap->getCount());
    memory.term();
}

}  // namespace
