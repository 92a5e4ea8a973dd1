// The script side of characters: the class each scripted task is handed to
// its script as, the order its hooks run in, and the "TaskCharacter" method
// list on a live character.
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "TaskCharacterScript.h"
#include "qeTask.h"
#include "scriptDriverFixture.h"
#include "scriptTestRun.h"
#include "zidore.h"

namespace {

using qe::s32;

// A character class with no hooks of its own: its scripts see it as a
// TaskCharacter.
class PlainEnemy : public TaskCharacter {
public:
    // Only the group is overridden, so its scripts see it as a TaskCharacter.
    s32 getCharaGroup() const override { return GroupZako; }
};

// The script system starts before the task system; TearDown clears the tasks before the base
// fixture shuts the scripts down.
class CharacterScript : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        tasks_.init(nullptr);
    }
    void TearDown() override
    {
        tasks_.clearAll();
        ScriptDriverFixture::TearDown();
    }

    qe::system::Task tasks_;
    SysCharacter characters_;
};

// Root helpers of the probe: "className:hook" words in call order.
const char* const kNoteHelpers =
    "::calls <- \"\";\n"
    "function nameOf(self) {\n"
    "    if (typeof self != \"instance\") return typeof self;\n"
    "    if (self instanceof ::TaskCharacter) return \"TaskCharacter\";\n"
    "    if (self instanceof ::TaskObjectBase) return \"TaskObjectBase\";\n"
    "    return \"other\";\n"
    "}\n"
    "function note(self, hook) { ::calls += (::calls == \"\" ? \"\" : \" \") + nameOf(self) + \":\" + hook; }\n";

// Every hook and the walk thread only append "class:hook" to the root string. walk suspends after
// each note, so it notes once each time it is resumed.
const char* const kHookProbe =
    "function setupProc(self) { note(self, \"setup\"); }\n"
    "function updateProc(self) { note(self, \"update\"); }\n"
    "function renderProc(self) { note(self, \"render\"); }\n"
    "function termProc(self) { note(self, \"term\"); }\n"
    "function walk(self, slot) { while (true) { note(self, \"thread\"); suspend(); } }\n";

template <class T>
qe::task::TaskBase* make()
{
    // Reached through a function pointer, so each case can make its own class.
    return new T();
}

// The coroutine starts from native code: the object level's script methods
// are not part of this test.
template <class T>
void bootWalk(qe::task::TaskBase* task)
{
    // started reports whether the thread began; the EXPECT requires it to have begun.
    qe::b32 started = false;
    static_cast<T*>(task)->bootThread(started, "walk", -1);
    EXPECT_TRUE(started);
}

TEST_F(CharacterScript, EachClassIsPushedAsItsNearestBoundClassInHookOrder)
{
    struct Case {
        const char* what;
        qe::task::TaskBase* (*make)();
        void (*boot)(qe::task::TaskBase*);
        const char* name;  // what its scripts see
    };
    const Case cases[] = {
        {"TaskCharacter", &make<TaskCharacter>, &bootWalk<TaskCharacter>, "TaskCharacter"},
        {"a character class without hooks", &make<PlainEnemy>, &bootWalk<PlainEnemy>, "TaskCharacter"},
        {"TaskObjectBase", &make<TaskObjectBase>, &bootWalk<TaskObjectBase>, "TaskObjectBase"},
        {"TaskScriptBase", &make<TaskScriptBase>, &bootWalk<TaskScriptBase>, "userdata"},
    };
    // After the load, which takes the functions it defines out of the root table.
    ResScript* script = loadScript("hooks", kHookProbe);
    // The helpers run after the load, so note and nameOf stay in the root table for the hooks to
    // call.
    ASSERT_EQ(runScriptSource(kNoteHelpers), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_.clear();
        // Clears the notes, so each case starts from an empty string.
        ASSERT_EQ(runScriptSource("::calls <- \"\";"), "");
        qe::task::TaskBase* task = c.make();
        ASSERT_TRUE(task->setResource(script));
        task->setup();
        // The thread's first run happens here, at boot; the update runs its hook and then resumes
        // the thread, which gives the expected setup, thread, update, thread, render, term.
        c.boot(task);
        task->update();
        task->render();
        task->terminate();
        std::string expected;
        for (const char* hook : {"setup", "thread", "update", "thread", "render", "term"}) {
            expected += (expected.empty() ? "" : " ") + std::string(c.name) + ":" + hook;
        }
        // TaskScriptBase is pushed as userdata, which nameOf reports through typeof.
        EXPECT_EQ(globalString("calls"), expected);
        EXPECT_TRUE(capture_.failedChecks().empty());
        task->release();
    }
}

TEST_F(CharacterScript, MainWaitsForTheSetupWhileANamedFunctionDoesNot)
{
    ResScript* script = loadScript("calls", "function setupProc(self) { note(self, \"setup\"); }\n"
                                            "function main(self) { note(self, \"main\"); }\n"
                                            "function dead(self) { note(self, \"dead\"); }\n");
    ASSERT_EQ(runScriptSource(kNoteHelpers), "");
    auto* character = new TaskCharacter();
    ASSERT_TRUE(character->setResource(script));
    // callMain before setup runs nothing, while the named function called directly runs at once;
    // after setup each callMain runs main, twice here.
    character->callMain();
    callScriptFunction(*script->findClosure("dead"), character);
    character->setup();
    character->callMain();
    character->callMain();
    EXPECT_EQ(globalString("calls"), "TaskCharacter:dead TaskCharacter:setup TaskCharacter:main TaskCharacter:main");
    character->release();
}

TEST_F(CharacterScript, AFailingUpdateEndsThatCharactersStepOnly)
{
    ResScript* failing = loadScript("failing", "function updateProc(self) { throw \"broken\"; }\n");
    ResScript* counting = loadScript("counting", "::updates <- 0;\nfunction updateProc(self) { ::updates += 1; }\n");
    auto* broken = new TaskCharacter();
    auto* healthy = new TaskCharacter();
    broken->setResource(failing);
    healthy->setResource(counting);
    tasks_.push(broken, 2);
    // Both characters share list 2, so each of the three task updates runs both.
    tasks_.push(healthy, 2);
    capture_.clear();
    for (int frame = 0; frame < 3; ++frame) tasks_.update();
    // The healthy hook runs every frame even though the other character's hook throws.
    EXPECT_EQ(globalInt("updates"), 3);
    // The broken one still runs its own steps, and says so once.
    EXPECT_EQ(broken->actionTime, healthy->actionTime);
    std::size_t reports = 0;
    // rfind from position 0 matches only at the start of a line, so this counts lines that begin
    // with "Error: ": one over three frames.
    for (const std::string& line : capture_.lines()) reports += line.rfind("Error: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 1u);
}

TEST_F(CharacterScript, MethodListOnALiveCharacter)
{
    auto* character = new TaskCharacter();
    // y 7 is set before setup; the target set by the script is checked against it below.
    character->setPos(qe::math::Vector3(0.0f, 7.0f, 0.0f));
    // Traced: setLife(1000) gives 150 while the initial life is 150; after setInitialLife(80) the
    // ratio is 80/80 and then 20/80; a repeated setActionState(3) makes the previous state 3;
    // setLife(1.5) and enemy() on a character that is not an enemy both throw.
    ResScript* script = loadScript(
        "methods",
        "function setupProc(self) {\n"
        "  local r = [];\n"
        "  r.append(self.getLife() == 150 && self.getLifeMin() == -300 && self.getMoveSpeed() == 2.0);\n"
        "  r.append(self.getAttenuation() == 0.95 && self.getGravity() == -2.0 && self.getTargetMargin() == 5.0);\n"
        "  r.append(self.getTraceAttitudeSpeed() == 0.3 && self.getDropType() == -1 && self.isGaze());\n"
        "  r.append(self.isActiveAI() && self.isAutoDrop() && self.isEnableDamageHitback() && self.isTraceAttitude());\n"
        "  r.append(!self.isGoingToTarget());\n"
        "  self.setLife(1000); r.append(self.getLife() == 150);\n"
        "  self.setInitialLife(80); r.append(self.getLifeRatio() == 1.0);\n"
        "  self.setLife(20); r.append(self.getLifeRatio() == 0.25);\n"
        "  r.append(self.addMotionInfo(0, 0.1, false) == 0 && self.addMotionInfoEx(1, 0.1, false, true, 0) == 1);\n"
        "  self.setActionState(3); self.setActionState(3); r.append(self.getActionStatePrev() == 3);\n"
        "  self.setCollisionPriority(2147483647); r.append(self.getCollisionPriority() == 2147483647);\n"
        "  self.setGoingToTarget(true); r.append(!self.beginForward(1.0) && !self.isForward());\n"
        "  self.setGoingToTarget(false); r.append(self.beginForward(1.0) && self.isForward());\n"
        "  self.setGazeAngle(90.0); r.append(fabs(self.getGazeAngle() - 90.0) < 0.001);\n"
        "  self.setTargetPos(Vec3(1.0, 2.0, 3.0), false);\n"
        "  r.append(self.getDropType() == -1 && self.dropItem(-1, Vec3(0.0, 0.0, 0.0)) == 0);\n"
        "  self.setDropType(1); r.append(self.dropItem(-1, Vec3(0.0, 0.0, 0.0)) == -1);\n"
        "  r.append(self.castToCharacter() != self.chara() && self.chara().getLife() == 20);\n"
        "  local refused = false;\n"
        "  try { self.setLife(1.5); } catch (e) { refused = true; }\n"
        "  r.append(refused);\n"
        "  local enemyRefused = false;\n"
        "  try { self.enemy().getLife(); } catch (e) { enemyRefused = true; }\n"
        "  r.append(enemyRefused);\n"
        "  self.setCameraAdjust(true); self.setCameraAdjust(false); r.append(true);\n"
        "  ::passed <- 0;\n"
        "  foreach (i, ok in r) if (ok) ::passed = ::passed | (1 << i);\n"
        "}\n");
    ASSERT_TRUE(character->setResource(script));
    character->setup();
    // One bit per check of the script, all 20 set: a character that is no
    // enemy has no enemy to call.
    EXPECT_EQ(globalInt("passed"), (1 << 20) - 1);
    // The script passed y 2 with false, yet the target keeps 7, the character's own height.
    EXPECT_FLOAT_EQ(character->targetPos.y, 7.0f);
    character->release();
}

}  // namespace
