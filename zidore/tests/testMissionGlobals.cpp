// The resident mission scripts: game values and the difficulty from the
// game-values script, the global script's entry points and its coroutines.
#include "SquirrelBindCall.h"
#include "globalScriptDriver.h"
#include "missionFixture.h"

#include <algorithm>

namespace {

// The script defaults to difficulty 1. Its table holds a float, an integer and a string, so one
// script reaches each conversion path. getValue answers 0.0 for any name missing from the table,
// so getValue("hitCounterHold") gives 3.5 and getValue("x") gives 0.0.
const char* const GameValues = "::difficulty <- 1;\n"
                               "::values <- { hitCounterHold = 3.5, uiScoreX = 1040, broken = \"text\" };\n"
                               "function getValue(name) { return (name in ::values) ? ::values[name] : 0.0; }\n"
                               "function getDifficulty() { return ::difficulty; }\n"
                               "function setDifficulty(n) { ::difficulty = n; }\n";

// Fixture that writes the scripts a test needs before booting, and counts failed checks by their
// exact text.
class MissionGlobals : public MissionFixture {
protected:
    // An empty string leaves that script unwritten, so bootWith("") boots with no global script.
    // The capture is cleared after boot, so later assertions see only what the test itself caused
    // and not boot-time output.
    void bootWith(const std::string& globalScript, const std::string& gameValues = GameValues)
    {
        if (!globalScript.empty()) writeMission("mission", globalScript);
        if (!gameValues.empty()) writeMission("gameValues", gameValues);
        boot();
        capture_.clear();
    }

    // Counts failed checks recorded since the last clear whose text equals the argument exactly. A
    // message with any extra text around it is not counted.
    int failedChecks(const std::string& text) const
    {
        const auto checks = capture_.failedChecks();
        return static_cast<int>(std::count(checks.begin(), checks.end(), text));
    }
};

// Each case reads one name through all four readers. The float readers return the script's number
// as it is. The integer reader drops the fraction, so 3.5 becomes 3 and the integer 1040 stays
// 1040.
TEST_F(MissionGlobals, GameValuesComeFromTheScriptAsFloatsAndTruncatedIntegers)
{
    bootWith("");
    struct Case {
        const char* name;
        float value;
        int integer;
    };
    const Case cases[] = {
        {"hitCounterHold", 3.5f, 3},
        {"uiScoreX", 1040.0f, 1040},  // an integer result converts
        {"unknownName", 0.0f, 0},     // the script's answer for names it does not know
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, getGameValue(c.name)) << c.name;
        EXPECT_EQ(c.value, getGameValueFloat(c.name)) << c.name;
        EXPECT_EQ(c.integer, getGameValueInt(c.name)) << c.name;
        EXPECT_EQ(c.value, readGameValue(c.name)) << c.name;
    }
    // Unknown names are not failures: none of the twelve reads recorded a failed check.
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(MissionGlobals, AValueThatIsNoNumberIsAScriptErrorForScriptsAndZeroOnceReportedForNativeCode)
{
    bootWith("");
    // For scripts, the type error escapes as a SquirrelError carrying the binding's own message.
    try {
        getGameValue("broken");
        ADD_FAILURE() << "no script error";
    } catch (const SquirrelError& error) {
        EXPECT_STREQ("sq_get*() failed (type error)", error.desc());
    }
    // Cleared so that only the native reads below are counted.
    capture_.clear();
    // Three reads of the broken value give zero each time but log only one line. The other two are
    // held as repeats.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(0.0f, readGameValue("broken"));
    const auto lines = capture_.lines();
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("Game value \"broken\" cannot be read") != std::string::npos;
              }));
    capture_.clear();
    // Cleared first, so the summary is the only new text: three reads give one logged line plus
    // "Repeated 2 more times".
    qe::diag::summariseRepeats();
    EXPECT_TRUE(capture_.contains("Repeated 2 more times: Game value \"broken\" cannot be read")) << capture_.text();
}

TEST_F(MissionGlobals, DifficultyGoesThroughTheScript)
{
    bootWith("");
    // 1 is the script's starting value. The setter below writes the script global itself, which
    // globalInt then reads back as 2.
    EXPECT_EQ(1, getDifficulty());
    setDifficulty(2);
    EXPECT_EQ(2, getDifficulty());
    EXPECT_EQ(2, globalInt("difficulty"));
}

TEST_F(MissionGlobals, WithoutTheScriptOrItsFunctionsEveryQuestionAnswersZeroAndReportsOncePerSite)
{
    // No game-values script: the boot's check, then one report for all questions.
    writeMission("mission", "function updateProc(self) {}\n");
    // Booted directly rather than through bootWith, so the capture is not cleared and the boot's
    // own failed check stays countable.
    boot();
    EXPECT_EQ(1, failedChecks("ゲームバリューのロードに失敗"));
    // From here, three frames of three questions make nine calls, and they add up to a single "not
    // exists" report.
    capture_.clear();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(0.0f, getGameValue("hitCounterHold"));
        EXPECT_EQ(0, getDifficulty());
        setDifficulty(2);
    }
    EXPECT_EQ(1, failedChecks("game value script is not exists"));
}

TEST_F(MissionGlobals, AGameValueScriptWithoutGettersReportsTheGetterOnce)
{
    // The game-values script exists but defines neither getter. The reads answer zero, and the
    // missing getter is reported once over all six calls.
    bootWith("function updateProc(self) {}\n", "::unrelated <- 1;\n");
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(0.0f, readGameValue("hitCounterHold"));
        EXPECT_EQ(0, getDifficulty());
    }
    EXPECT_EQ(1, failedChecks("game value getter is not exists"));
}

TEST_F(MissionGlobals, BootGlobalThreadFollowsTheSlotRulesAndAnswersTheTruth)
{
    bootWith("::log <- [];\n"
             "function waits(self, slot) { ::log.append(\"waits \" + slot); while (true) suspend(); }\n"
             "function endsAtOnce(self, slot) { ::log.append(\"ends \" + slot); }\n"
             "function failsAtOnce(self, slot) { throw \"cannot start\"; }\n");
    // Any-slot boots take the lowest free slot, here 0. Slot 1 is then taken explicitly.
    EXPECT_EQ(0, bootGlobalThreadAnySlot("waits"));
    EXPECT_EQ(1, bootGlobalThread("waits", 1));
    struct Step {
        const char* name;
        int slot;
        int expected;
    };
    // Applied in order, so each step sees the slots left by the ones before it. endsAtOnce returns
    // -1 yet leaves slot 5 free, which is why the last step gets 5.
    const Step steps[] = {
        {"waits", -1, 2},        // the first free slot after 0 and 1
        {"waits", 1, -1},        // a busy slot
        {"waits", 8, -1},        // past the last slot
        {"missing", 5, -1},      // the script has no such function
        {"endsAtOnce", 5, -1},   // ran to its end: the slot is free again
        {"failsAtOnce", 6, -1},  // could not start: a failure, not a slot
        {"waits", 5, 5},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.expected, bootGlobalThread(step.name, step.slot)) << step.name << " " << step.slot;
    }
    // The thread that failed to start left no VM in its slot.
    EXPECT_EQ(nullptr, globalScriptDriver().getThreadVM(6));
    // The free slots are handed out lowest first: 3, 4, 6, 7. Together with 0, 1, 2 and 5 that
    // fills slots 0 to 7.
    for (int slot : {3, 4, 6, 7}) ASSERT_EQ(slot, bootGlobalThreadAnySlot("waits"));
    EXPECT_EQ(-1, bootGlobalThreadAnySlot("waits"));  // all eight busy
    // A null function name fails like an unknown one.
    EXPECT_EQ(-1, bootGlobalThread(nullptr, 0));
}

TEST_F(MissionGlobals, WithoutAGlobalScriptNothingBootsAndTheFrameGoesOn)
{
    // With an empty global script, no mission file is written. Booting a thread fails, the frame
    // update still runs, and no mission is pending.
    bootWith("", GameValues);
    EXPECT_EQ(-1, bootGlobalThread("threadLevelUp", -1));
    updateMissionGlobals();
    EXPECT_EQ(-1, getPendingMission());
}

TEST_F(MissionGlobals, TheGlobalScriptRunsEveryFrameAlsoWhilePausedAndItsErrorsEndOnlyTheirCall)
{
    // The game-values script gets its own setupProc and termProc here, so the test can show which
    // of the two scripts the scene's end reaches.
    bootWith("::log <- [];\n::tickCount <- 0;\n"
             "function setupProc(self) { ::log.append(\"setup\"); }\n"
             "function updateProc(self) { ::log.append(\"update\"); throw \"update failed\"; }\n"
             "function termProc(self) { ::log.append(\"term\"); }\n"
             "function ticks(self, slot) { while (true) { ::tickCount += 1; suspend(); } }\n",
             std::string(GameValues) + "function setupProc(self) {}\nfunction termProc(self) { ::gameValuesEnded <- true; }\n");
    // The coroutine runs once when booted, which counts tickCount as 1.
    ASSERT_EQ(0, bootGlobalThreadAnySlot("ticks"));
    // Three frames, two of them paused. updateProc runs in each one, and setupProc runs only
    // before the first.
    frame();
    setGamePause(true);
    frame();
    frame();
    setGamePause(false);
    EXPECT_EQ((std::vector<std::string>{"setup", "update", "update", "update"}), logOf());
    EXPECT_EQ(1 + 3, globalInt("tickCount"));  // its first run, then once per frame
    // Three failures, one report of them.
    const auto lines = capture_.lines();
    // updateProc threw in all three frames, yet its error line appears once.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line == "Error: SquirrelFunction<> call failed\n";
              }));
    // Ending the scene runs the global script's termProc as the last log entry.
    endMissionScene();
    EXPECT_EQ("term", logOf().back());
    // The game-values script has a "setupProc" that never ran: no "termProc".
    EXPECT_TRUE(global("gameValuesEnded").IsNull());
    // Loaded again, the global script is set up again.
    loadMissionGlobals();
    frame();
    EXPECT_EQ((std::vector<std::string>{"setup", "update"}), logOf());
}

}  // namespace
