// Script drivers: coroutine slots, their thread VMs and the recovery from
// script errors in coroutines, on the real VM with compiled scripts.
#include "ModScriptDriver.h"
#include "sysScriptError.h"

#include "scriptDriverFixture.h"

#include <algorithm>

namespace {

class ScriptDriver : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        capture_.clear();  // this root has no resident scripts
    }

    const std::vector<HSQUIRRELVM>& threadList() const { return system_->getThreadVMs(); }

    template <int N>
    static int liveSlots(const ModScriptDriver<N>& driver)
    {
        int live = 0;
        for (int slot = 0; slot < N; ++slot) live += driver.getThreadVM(slot) ? 1 : 0;
        return live;
    }

    // Fills every slot with a waiting coroutine; the next boot is refused.
    template <int N>
    void expectSlotsFillUp()
    {
        ResScript* script = loadScript("fill" + std::to_string(N), "function waits(self, slot) { while (true) suspend(); }");
        ModScriptDriver<N> driver;
        qe::b32 set = false;
        driver.setScript(set, script);
        for (int slot = 0; slot < N; ++slot) EXPECT_EQ(slot, driver.bootThread("waits", -1, this));
        EXPECT_EQ(-1, driver.bootThread("waits", -1, this)) << N;
        EXPECT_EQ(N, liveSlots(driver));
        EXPECT_EQ(static_cast<std::size_t>(N), threadList().size());
        driver.releaseAllThreads();
        EXPECT_TRUE(threadList().empty());
    }
};

TEST_F(ScriptDriver, EveryDriverSizeRefusesTheBootBeyondItsSlots)
{
    expectSlotsFillUp<4>();
    expectSlotsFillUp<8>();
}

TEST_F(ScriptDriver, BootFollowsTheSlotRules)
{
    ResScript* script = loadScript("slots", "::order <- [];\n"
                                             "function waits(self, slot) { ::order.append(slot); while (true) suspend(); }\n"
                                             "function returns(self, slot) { ::order.append(100 + slot); }\n");
    ModScriptDriver<4> driver;
    EXPECT_EQ(-1, driver.bootThread("waits", -1, this));  // no script yet
    qe::b32 set = false;
    driver.setScript(set, script);
    ASSERT_TRUE(set);

    struct Step {
        const char* name;
        int slot;
        int expected;
        int liveAfter;
    };
    const Step steps[] = {
        {"waits", 2, 2, 1},     // a free slot by index
        {"waits", -1, 0, 2},    // the lowest free slot
        {"waits", 2, -1, 2},    // a live slot
        {"waits", 4, -1, 2},    // past the last slot
        {"missing", 1, -1, 2},  // no such function: the slot stays free
        {"returns", 1, -1, 2},  // ran to its end: the slot is free again
        {"waits", -1, 1, 3},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.expected, driver.bootThread(step.name, step.slot, this)) << step.name << " " << step.slot;
        EXPECT_EQ(step.liveAfter, liveSlots(driver)) << step.name << " " << step.slot;
        EXPECT_EQ(static_cast<std::size_t>(step.liveAfter), threadList().size()) << step.name << " " << step.slot;
    }
    EXPECT_STREQ("", driver.getThreadName(3));
    EXPECT_STREQ("waits", driver.getThreadName(1));
    // Each thread VM of a live slot is listed once.
    for (int slot : {0, 1, 2}) {
        EXPECT_EQ(1, std::count(threadList().begin(), threadList().end(), driver.getThreadVM(slot)));
    }
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(ScriptDriver, FinishedCoroutinesFreeTheirSlotsAndLeaveTheList)
{
    // Slot s suspends s + 1 times, then ends.
    ResScript* script = loadScript("ends", "::ended <- [];\n"
                                           "function counts(self, slot) {\n"
                                           "  for (local i = 0; i <= slot; ++i) suspend();\n"
                                           "  ::ended.append(slot);\n"
                                           "}\n");
    ModScriptDriver<4> driver;
    qe::b32 set = false;
    driver.setScript(set, script);
    for (int slot = 0; slot < 3; ++slot) ASSERT_EQ(slot, driver.bootThread("counts", slot, this));
    const int liveAfterFrame[] = {2, 1, 0, 0};
    for (int frame = 0; frame < 4; ++frame) {
        driver.wakeupThreads(this);
        EXPECT_EQ(liveAfterFrame[frame], liveSlots(driver)) << "frame " << frame;
        EXPECT_EQ(static_cast<std::size_t>(liveAfterFrame[frame]), threadList().size()) << "frame " << frame;
    }
    EXPECT_EQ(3, global("ended").Len());
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(ScriptDriver, OnlyFailuresInARowGiveAFailingCoroutineUpWhileTheOthersGoOn)
{
    // Slot 1 fails at its third resumption every time it is started: it
    // succeeds in between and keeps its slot. Slot 3 fails at its first
    // resumption every time: three failures in a row end it.
    ResScript* script = loadScript("flaky", "::runs <- [0, 0, 0, 0];\n"
                                            "::starts <- [0, 0, 0, 0];\n"
                                            "function steady(self, slot) {\n"
                                            "  ::starts[slot] += 1;\n"
                                            "  while (true) { ::runs[slot] += 1; suspend(); }\n"
                                            "}\n"
                                            "function flaky(self, slot) {\n"
                                            "  ::starts[slot] += 1;\n"
                                            "  for (local i = 0; ; ++i) {\n"
                                            "    if (i == 2) throw \"flaky failed\";\n"
                                            "    ::runs[slot] += 1;\n"
                                            "    suspend();\n"
                                            "  }\n"
                                            "}\n"
                                            "function sour(self, slot) {\n"
                                            "  ::starts[slot] += 1;\n"
                                            "  suspend();\n"
                                            "  throw \"sour failed\";\n"
                                            "}\n");
    ModScriptDriver<4> driver;
    qe::b32 set = false;
    driver.setScript(set, script);
    ASSERT_EQ(0, driver.bootThread("steady", 0, this));
    ASSERT_EQ(1, driver.bootThread("flaky", 1, this));
    ASSERT_EQ(2, driver.bootThread("steady", 2, this));
    ASSERT_EQ(3, driver.bootThread("sour", 3, this));

    constexpr int Frames = 20;
    const auto frame = [&] {
        driver.wakeupThreads(this);
        system_->lateUpdate();  // the frame ends
    };
    frame();
    frame();  // slot 1 fails and starts again, which is its run of this frame
    EXPECT_EQ(2, global("starts").GetValue(SQInteger(1)).ToInteger());
    EXPECT_EQ(3, global("runs").GetValue(SQInteger(1)).ToInteger());
    for (int n = 2; n < Frames; ++n) frame();

    const SquirrelObject runs = global("runs");
    const SquirrelObject starts = global("starts");
    // The steady coroutines ran once per frame, plus their first run.
    EXPECT_EQ(Frames + 1, runs.GetValue(SQInteger(0)).ToInteger());
    EXPECT_EQ(Frames + 1, runs.GetValue(SQInteger(2)).ToInteger());
    EXPECT_EQ(1, starts.GetValue(SQInteger(0)).ToInteger());
    // The flaky one failed in every second frame and was started again each
    // time: one run per frame, its slot still live.
    EXPECT_EQ(Frames / 2 + 1, starts.GetValue(SQInteger(1)).ToInteger());
    EXPECT_EQ(Frames + 1, runs.GetValue(SQInteger(1)).ToInteger());
    EXPECT_STREQ("flaky", driver.getThreadName(1));
    // The sour one: its boot and a restart after each of its first
    // failures; at the last failure its slot ended.
    EXPECT_EQ(ScriptDriverBase::kFailureLimit, starts.GetValue(SQInteger(3)).ToInteger());
    EXPECT_EQ(nullptr, driver.getThreadVM(3));
    EXPECT_STREQ("", driver.getThreadName(3));
    EXPECT_EQ(3u, threadList().size());
    const auto lines = capture_.lines();
    const auto linesWith = [&lines](const char* text) {
        return std::count_if(lines.begin(), lines.end(),
                             [text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(1, linesWith("Script coroutine \"sour\" stopped after 3 failures"));
    EXPECT_EQ(0, linesWith("Script coroutine \"flaky\" stopped"));
    // Each distinct failure went to the log once, none to a box; the
    // repeats were counted.
    EXPECT_EQ(1, linesWith("Error: Thread Wakeup Error (coroutine \"flaky\")"));
    EXPECT_EQ(1, linesWith("Error: Thread Wakeup Error (coroutine \"sour\")"));
    EXPECT_TRUE(capture_.boxes().empty());
    qe::diag::summariseRepeats();
    const auto summary = capture_.lines();
    const std::string flakyRepeats = "Repeated " + std::to_string(Frames / 2 - 1) + " more times: script ";
    EXPECT_EQ(1, std::count_if(summary.begin(), summary.end(), [&](const std::string& line) {
                  return line.starts_with(flakyRepeats) && line.ends_with("(coroutine \"flaky\")\n");
              }));
    driver.releaseAllThreads();
}

TEST_F(ScriptDriver, ACoroutineBootedAgainEveryFrameLogsOnceAndAsksNothing)
{
    // As a mission's "updateProc" that boots a broken coroutine every frame:
    // the boot, its restart and the wake-up's start all fail in one frame.
    ResScript* script = loadScript("reboots", "function broken(self, slot) { throw \"no start\"; }\n");
    ModScriptDriver<8> driver;
    qe::b32 set = false;
    driver.setScript(set, script);
    constexpr int Frames = 10;
    for (int frame = 0; frame < Frames; ++frame) {
        EXPECT_EQ(-1, driver.bootThread("broken", 0, this));
        driver.wakeupThreads(this);
        system_->lateUpdate();
    }
    const auto linesWith = [this](const char* text) {
        const auto lines = capture_.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // The driver's line and the VM's report with the call stack, once each;
    // the repeats are summed up at the summary.
    EXPECT_EQ(1, linesWith("Error: SquirrelFunction<> call failed (coroutine \"broken\")"));
    EXPECT_EQ(1, linesWith("AN ERROR HAS OCCURED [no start]"));
    EXPECT_TRUE(capture_.boxes().empty());
    EXPECT_TRUE(capture_.failedChecks().empty());
    // The summary counts the VM's report, the driver's line and the slot
    // giving up, each repeated every frame.
    qe::diag::summariseRepeats();
    EXPECT_EQ(3, linesWith("Repeated "));
    // After the summary the error is new again.
    EXPECT_EQ(-1, driver.bootThread("broken", 0, this));
    EXPECT_EQ(2, linesWith("AN ERROR HAS OCCURED [no start]"));

    // In a debugger session every failure is reported and asks the recovery question.
    capture_.clear();
    overrideScriptDebugSession(1);
    EXPECT_EQ(-1, driver.bootThread("broken", 0, this));
    overrideScriptDebugSession(-1);
    EXPECT_EQ(2, linesWith("AN ERROR HAS OCCURED [no start]"));
    std::vector<std::string> questions;
    for (const qe::diag::Capture::Box& box : capture_.boxes()) {
        if (box.kind == qe::MessageKind::Confirm) questions.push_back(box.text);
    }
    const std::string question = "Runtime Script Error:(SquirrelFunction<> call failed)\n修正して継続しますか？";
    EXPECT_EQ((std::vector<std::string>{question, question}), questions);
}

TEST_F(ScriptDriver, ACoroutineThatFailsBeforeItsFirstSuspensionIsStartedAtMostOncePerFrame)
{
    ResScript* script = loadScript("broken", "::starts <- 0;\n"
                                             "function broken(self, slot) { ::starts += 1; throw \"no start\"; }\n");
    ModScriptDriver<4> driver;
    qe::b32 set = false;
    driver.setScript(set, script);
    // The boot and its one restart fail: the boot fails, and the slot holds
    // no coroutine; the next wake-up tries once more, which is the last failure.
    EXPECT_EQ(-1, driver.bootThread("broken", 2, this));
    EXPECT_EQ(2, globalInt("starts"));
    EXPECT_EQ(nullptr, driver.getThreadVM(2));
    for (int frame = 0; frame < 5; ++frame) driver.wakeupThreads(this);
    EXPECT_EQ(ScriptDriverBase::kFailureLimit, globalInt("starts"));
    EXPECT_EQ(nullptr, driver.getThreadVM(2));
    EXPECT_STREQ("", driver.getThreadName(2));
    EXPECT_TRUE(threadList().empty());
    EXPECT_TRUE(capture_.contains("Script coroutine \"broken\" stopped after 3 failures"));
    // The slot is usable afterwards; an outside boot counts afresh.
    EXPECT_EQ(-1, driver.bootThread("broken", 2, this));
    EXPECT_EQ(ScriptDriverBase::kFailureLimit + 2, globalInt("starts"));
    // An outside boot over a waiting restart replaces it.
    ResScript* other = loadScript("waiting", "function waits(self, slot) { while (true) suspend(); }\n");
    driver.setScript(set, other);
    EXPECT_EQ(2, driver.bootThread("waits", 2, this));
    driver.wakeupThreads(this);
    EXPECT_STREQ("waits", driver.getThreadName(2));
    EXPECT_EQ(1u, threadList().size());
    driver.releaseAllThreads();
}

TEST_F(ScriptDriver, SlotIndicesOutOfRangeAreFailedChecks)
{
    ModScriptDriver<4> driver;
    EXPECT_EQ(nullptr, driver.getThreadVM(4));
    driver.releaseThreadSlot(-1);
    EXPECT_EQ((std::vector<std::string>{"コルーチンスロットオーバー", "コルーチンスロットオーバー"}),
              capture_.failedChecks());
}

TEST_F(ScriptDriver, EntryPointsWaitForSetupAndSetupRunsOnce)
{
    struct Case {
        const char* source;
        std::vector<std::string> expected;  // after update, setup, update, setup, update
    };
    const Case cases[] = {
        {"::seen <- [];\n"
         "function updateProc(self) { ::seen.append(\"update\"); }\n",
         {"update", "update", "update"}},
        {"::seen <- [];\n"
         "function setupProc(self) { ::seen.append(\"setup\"); }\n"
         "function updateProc(self) { ::seen.append(\"update\"); }\n",
         {"setup", "update", "update"}},
    };
    int index = 0;
    for (const Case& test : cases) {
        ResScript* script = loadScript("entry" + std::to_string(index++), test.source);
        ModScriptDriver<4> driver;
        qe::b32 set = false;
        driver.setScript(set, script);
        driver.callUpdateProc(this);  // before setup: runs only when the script has no "setupProc"
        driver.callSetupProc(this);
        driver.callUpdateProc(this);
        driver.callSetupProc(this);
        driver.callUpdateProc(this);
        const SquirrelObject seen = global("seen");
        std::vector<std::string> names;
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        for (SQInteger i = 0; i < seen.Len(); ++i) {
            sq_pushobject(vm, seen.GetValue(i).GetObjectHandle());
            const SQChar* text = "";
            sq_getstring(vm, -1, &text);
            names.emplace_back(text);
            sq_pop(vm, 1);
        }
        EXPECT_EQ(test.expected, names) << test.source;
    }
}

TEST_F(ScriptDriver, AnEntryPointErrorLeavesTheCall)
{
    ResScript* script = loadScript("throws", "function updateProc(self) { throw \"bad update\"; }\n");
    ModScriptDriver<4> driver;
    qe::b32 set = false;
    driver.setScript(set, script);
    const SQInteger top = sq_gettop(SquirrelVM::GetVMPtr());
    EXPECT_THROW(driver.callUpdateProc(this), SquirrelError);
    EXPECT_EQ(top, sq_gettop(SquirrelVM::GetVMPtr()));
}

}  // namespace
