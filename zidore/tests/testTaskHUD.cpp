// The HUD tasks: the gauge's fill, trace and texture rows, the fixed life
// bar, the value HUD, the graph-handle slots and the HUD scripts of the
// build's content, on the surfaceless device; the score line of the
// ranking table.
#include "hudFixture.h"

#include "SquirrelBindArgs.h"
#include "TaskHUD.h"
#include "missionFuncsRecord.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "testTempFolder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using qe::render::effect::Sprite2DElem;

// Exercises the HUD tasks, both directly and through their Squirrel scripts, and then the ranking
// table's _drawScoreLine. A task is made in one of three ways: pushHUDTask with a content script,
// attachSource with a script compiled in the test, or built on the stack and driven through update
// and drawElement. Drawing is read back through the fixture's queued, glyphs and countQueued at a
// priority. Open graph handles are followed through the screen's Effect2DSprite batch count.
// Script errors come back as the text that runScriptSource returns, empty on success.
class HudTasks : public HudFixture {
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        scripts = new SysScript;
        scripts->init(nullptr);
        // Anything reported while the script system starts is cleared, so each test's check counts
        // start at zero.
        capture.clear();
    }
    void TearDown() override
    {
        tasks->clearAll();  // the tasks hold their scripts
        scripts->term();
        delete scripts;
        HudFixture::TearDown();
    }

    // A script of the source attached to the task (compiled as the tools do).
    void attachSource(TaskScriptBase& task, const std::string& source)
    {
        // counter gives each compiled script its own path in the temp folder.
        const std::string path = folder.path() + "/hud" + std::to_string(counter++) + ".bnt";
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        // Compiling leaves the closure on the VM stack; the saved top lets sq_settop drop it once
        // it has been written.
        const SQInteger top = sq_gettop(vm);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm, source.c_str(), SQInteger(source.size()), "hud", SQTrue)));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The callback writes the closure's bytes to the open file and returns how many were
        // written.
        sq_writeclosure(
            vm,
            [](SQUserPointer f, SQUserPointer data, SQInteger size) -> SQInteger {
                return SQInteger(std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(f)));
            },
            file);
        std::fclose(file);
        sq_settop(vm, top);
        ResScript* script = ResScript::loadFromPath(path.c_str());
        ASSERT_NE(script, nullptr);
        qe::b32 attached = false;
        task.attachScript(attached, script);
        // The loader's reference is released once the script is attached; the task's hold keeps it
        // alive until TearDown clears the tasks.
        script->release();
    }

    std::size_t countChecks(const std::string& text) const
    {
        std::size_t count = 0;
        // A failed check line that contains the text counts once, however often the text appears
        // in it.
        for (const std::string& line : capture.failedChecks()) count += line.find(text) != std::string::npos;
        return count;
    }

    SysScript* scripts = nullptr;
    qetest::TempFolder folder;
    int counter = 0;
};

// ---------------------------------------------------------------- the gauge

TEST_F(HudTasks, GaugeFillShowsTheSpanFromItsEdgeToTheRightEnd)
{
    TaskValueIndicator* gauge = pushHUDTask<TaskValueIndicator>("HUD/sefa_indicator.bnt");
    ASSERT_NE(gauge, nullptr);
    gameFrame();  // the script lays the gauge out
    EXPECT_FLOAT_EQ(gauge->x, 0.0125f);
    EXPECT_FLOAT_EQ(gauge->w, 0.34f);
    EXPECT_FLOAT_EQ(gauge->uvScale[1], 0.25f);
    EXPECT_EQ(gauge->batchType, TaskValueIndicator::kPlayerGaugeEntry);

    struct Case {
        float value, u;
    };
    // Fill u runs from 0.8 at value 0 through 0.5 at 0.5 to 0.2 at 1. The drawn span goes from u
    // to the right end, so at 0.5 the position is 0.0125 + 0.5 × 0.34 = 0.1825 and the width is
    // 0.17.
    for (const Case& c : {Case{0.0f, 0.8f}, Case{0.5f, 0.5f}, Case{1.0f, 0.2f}}) {
        gauge->setValue(c.value);
        // The trace is set equal to the value, so only the fill moves.
        gauge->traced = c.value;
        gameFrame();
        const Sprite2DElem fill = gauge->drawElement(TaskValueIndicator::Value);
        EXPECT_NEAR(fill.uvOffset[0], c.u, 1e-6) << c.value;
        EXPECT_NEAR(fill.uvSize[0], 1.0f - c.u, 1e-6);
        EXPECT_FLOAT_EQ(fill.uvOffset[1], 0.25f);  // row 1
        EXPECT_FLOAT_EQ(fill.uvSize[1], 0.25f);
        EXPECT_NEAR(fill.position[0], 0.0125f + c.u * 0.34f, 1e-6);
        EXPECT_NEAR(fill.size[0], (1.0f - c.u) * 0.34f, 1e-6);
        EXPECT_FLOAT_EQ(fill.size[1], gauge->h);
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(HudTasks, GaugeRowsTraceAndClamps)
{
    TaskValueIndicator gauge;
    // Rows 0.125 high start at 0.25: the front at 0.25, the value and the trace sharing the next
    // row at 0.375, and the back at 0.5.
    gauge.setUVParamY(0.25f, 0.125f);
    struct Row {
        int element;
        float v;
    };
    for (const Row& row : {Row{TaskValueIndicator::Front, 0.25f}, Row{TaskValueIndicator::Value, 0.375f},
                           Row{TaskValueIndicator::Traced, 0.375f}, Row{TaskValueIndicator::Back, 0.5f}}) {
        const Sprite2DElem drawn = gauge.drawElement(row.element);
        EXPECT_FLOAT_EQ(drawn.uvOffset[1], row.v) << row.element;
        EXPECT_FLOAT_EQ(drawn.uvSize[1], 0.125f);
    }
    EXPECT_FLOAT_EQ(gauge.drawElement(TaskValueIndicator::Traced).color.r, 0.5f);
    EXPECT_FLOAT_EQ(gauge.drawElement(TaskValueIndicator::Value).color.r, 1.0f);

    // setValue clamps into 0 to 1 and stores NaN as 0.
    for (const auto& [in, stored] : {std::pair{1.7f, 1.0f}, std::pair{-3.0f, 0.0f},
                                     std::pair{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        gauge.setValue(in);
        EXPECT_EQ(gauge.value, stored) << in;
    }

    // From 1.0 down to 0.5 at 0.0008 a 60 Hz frame: 625 frames.
    gauge.setValue(0.5f);
    // One update moves the trace 0.0008 toward the value, from 1.0 to 0.9992.
    gauge.traced = 1.0f;
    gauge.update();
    EXPECT_NEAR(gauge.traced, 0.9992f, 1e-6);
    for (int frame = 1; frame < 625; ++frame) gauge.update();
    EXPECT_NEAR(gauge.traced, 0.5f, 0.001f);
    // Once it reaches the value, the trace stays within one step of it.
    for (int frame = 0; frame < 10; ++frame) {
        gauge.update();
        EXPECT_NEAR(gauge.traced, 0.5f, 0.0008f);
    }
}

TEST_F(HudTasks, FillSpanRefusesALeftEdgeRightOfTheRightEdge)
{
    TaskValueIndicator gauge;
    struct Case {
        float left, right, storedLeft, storedRight;
        bool refused;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases run in order on one gauge. Edges out of range clamp to 0 and 1, and a refused span
    // keeps the span from the case before it, 0 and 1.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f, false},
        {-0.5f, 2.0f, 0.0f, 1.0f, false},
        {0.9f, 0.1f, 0.0f, 1.0f, true},  // the span before stays
        {nan, 0.5f, 0.0f, 1.0f, true},
        {0.3f, 0.7f, 0.3f, 0.7f, false},
    };
    for (const Case& c : cases) {
        // Checks are cleared for each case, so every refusal is counted on its own.
        capture.clear();
        gauge.setValueLeftRight(c.left, c.right);
        EXPECT_EQ(gauge.left, c.storedLeft) << c.left << " " << c.right;
        EXPECT_EQ(gauge.right, c.storedRight);
        EXPECT_EQ(countChecks("left must be less than right"), c.refused ? 1u : 0u);
    }
}

TEST_F(HudTasks, LifeBarFadesInAndFlashesWhenItRises)
{
    TaskHUDLifeBarVobbi bar;
    ASSERT_TRUE(bar.setup());
    EXPECT_FLOAT_EQ(bar.w, 0.42f);
    EXPECT_FLOAT_EQ(bar.elements[TaskHUDLifeBar::TracedFill].color.r, 0.6f);
    // The bar fades in over 181 updates: after 180 its first element is still below full alpha,
    // and one more update makes it full.
    for (int frame = 0; frame < 180; ++frame) bar.update();
    EXPECT_LT(bar.elements[0].color.a, 1.0f);
    bar.update();
    EXPECT_GE(bar.elements[0].color.a, 1.0f);

    // A rise from 0.4 to 0.5 lights the current fill with red 2.5 for exactly kFlashFrames of the
    // next 40 updates. After that the fill is 0.5 of the 0.414 full width.
    bar.targetRatio = 0.4f;
    bar.update();
    bar.targetRatio = 0.5f;
    int lit = 0;
    for (int frame = 0; frame < 40; ++frame) {
        bar.update();
        if (bar.elements[TaskHUDLifeBar::CurrentFill].color.r == 2.5f) ++lit;
    }
    EXPECT_EQ(lit, TaskHUDLifeBar::kFlashFrames);
    EXPECT_NEAR(bar.elements[TaskHUDLifeBar::CurrentFill].size[0], 0.414f * 0.5f, 1e-6);
}

// ---------------------------------------------------------------- scripts

TEST_F(HudTasks, ValueHudAnswersItsValuesAndNeverDividesByZero)
{
    // A new TaskValueHUD holds 100 of 100 with trace speed 1. initValue sets the value and the
    // trace together, so both ratios are 0.5. setValue(20) alone makes the ratio 2 while the
    // traced ratio stays 0.5. A maximum of 0 gives ratios of 0.
    EXPECT_EQ(runScriptSource(
                  "function check(ok, what) { if (!ok) throw what; }\n"
                  "local hud = TaskValueHUD();\n"
                  "check(hud.getValue() == 100.0 && hud.getValueTraced() == 100.0, \"values\");\n"
                  "check(hud.getValueMax() == 100.0 && hud.getTraceSpeed() == 1.0, \"maximum, speed\");\n"
                  "check(hud.getValueRatio() == 1.0 && hud.getValueRatioTraced() == 1.0, \"ratios\");\n"
                  "hud.initValue(5.0, 10.0);\n"
                  "check(hud.getValueRatio() == 0.5 && hud.getValueRatioTraced() == 0.5, \"half\");\n"
                  "hud.setValue(20.0);\n"
                  "check(hud.getValueRatio() == 2.0 && hud.getValueRatioTraced() == 0.5, \"no clamp\");\n"
                  "hud.setValueMax(0.0);\n"
                  "check(hud.getValueRatio() == 0.0 && hud.getValueRatioTraced() == 0.0, \"empty gauge\");\n"),
              "");
}

TEST_F(HudTasks, HostileArgumentsAreRefusedWithoutTouchingASlot)
{
    const std::size_t batches = screen->batchCount(qe::render::effect::Effect2DSprite);
    // Each of the four bad indices, including one past 32 bits, fails makeGraphHandle,
    // getGraphHandle and drawGraph with an index check, which gives 4 × 3 = 12.
    EXPECT_EQ(runScriptSource(
                  "function check(ok, what) { if (!ok) throw what; }\n"
                  "::screenTask <- TaskHUDScreen();\n"
                  "foreach (index in [-1, 4, 0x100000000, -0x7fffffffffffffff]) {\n"
                  "  check(!screenTask.makeGraphHandle(index, \"HUD/A_indicator.dds\", false), \"make\");\n"
                  "  screenTask.getGraphHandle(index);\n"
                  "  check(!screenTask.drawGraph(index, 0, GraphParam()), \"draw\");\n"
                  "}\n"),
              "");
    EXPECT_EQ(countChecks("index over"), 12u);
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    // The script's instance is taken from the root table so its handle slots can be read directly.
    sq_pushobject(vm, SquirrelVM::GetRootTable().GetValue("screenTask").GetObjectHandle());
    TaskHUDScreen* task = GetInstance<TaskHUDScreen>(vm, -1);
    sq_pop(vm, 1);
    for (const qe::screen::GraphHandle handle : task->handles) EXPECT_EQ(handle, 0);
    EXPECT_EQ(task->getGraphHandle(4), 0);

    // Slot 0 is made twice but only one handle may remain, so once the next frame ends the batch
    // count is up by exactly one.
    EXPECT_EQ(runScriptSource("check(screenTask.makeGraphHandle(0, \"HUD/A_indicator.dds\", false), \"first\");\n"
                              "check(screenTask.makeGraphHandle(0, \"HUD/A_indicator.dds\", true), \"again\");\n"),
              "");
    // Opened twice on one slot: one handle stays open (a closed batch goes
    // when the frame that holds it ends).
    nextFrame();
    EXPECT_NE(task->handles[0], 0);
    EXPECT_EQ(screen->batchCount(qe::render::effect::Effect2DSprite), batches + 1);
    // Priority 100 is clamped, so the sprite is queued at kMaxPriority.
    EXPECT_EQ(runScriptSource("check(screenTask.drawGraph(0, 100, GraphParam()), \"priority clamped\");\n"), "");
    EXPECT_EQ(queued(task->handles[0], qe::screen::kMaxPriority).size(), 1u);

    // Arguments of the wrong type are refused by the binding, and batch types 46 and -1 raise
    // script errors.
    EXPECT_EQ(runScriptSource("screenTask.drawGraph(0, 0, Vec3());"), "Incorrect function argument");
    EXPECT_EQ(runScriptSource("screenTask.makeGraphHandle(\"0\", \"x\", true);"), "Incorrect function argument");
    EXPECT_NE(runScriptSource("TaskValueIndicator().setBatchType(46);"), "");
    EXPECT_NE(runScriptSource("TaskValueIndicator().setBatchType(-1);"), "");

    // The script instance goes: its handle is closed.
    EXPECT_EQ(runScriptSource("::screenTask <- null;"), "");
    nextFrame();
    EXPECT_EQ(screen->batchCount(qe::render::effect::Effect2DSprite), batches);
}

TEST_F(HudTasks, AMissingHudTextureIsReportedOnceAndNothingIsDrawn)
{
    TaskHUDScreen* hud = pushHUDTask<TaskHUDScreen>("HUD/no_such_script.bnt");
    ASSERT_NE(hud, nullptr);
    // setupProc asks for a missing texture, and renderProc draws the empty slot every frame.
    attachSource(*hud,
                 "function setupProc(self) { self.makeGraphHandle(0, \"HUD/no_such_texture.dds\", false); }\n"
                 "function renderProc(self) { self.drawGraph(0, 0, GraphParam()); }\n");
    capture.clear();
    for (int frame = 0; frame < 10; ++frame) gameFrame();
    EXPECT_EQ(hud->handles[0], 0);
    // Across ten frames the slot stays 0, the first message is reported once, the second is never
    // reported, and nothing else is reported.
    EXPECT_EQ(countChecks("ハンドル生成に失敗"), 1u) << capture.text();
    EXPECT_EQ(countChecks("エフェクトタイプ不適合"), 0u);
    EXPECT_EQ(capture.failedChecks().size(), 1u) << capture.text();
}

TEST_F(HudTasks, SkillCounterShowsItsOrbsAndTheExtendSignal)
{
    TaskValueHUD* skills = pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt");
    ASSERT_NE(skills, nullptr);
    skills->initValue(3999.0f, 5000.0f);  // three whole units of five
    gameFrame();
    ASSERT_NE(skills->handles[0], 0);
    const std::vector<QueuedSprite> orbs = queued(skills->handles[0], 2);
    ASSERT_EQ(orbs.size(), 5u);
    for (std::size_t i = 0; i < orbs.size(); ++i) {
        EXPECT_FLOAT_EQ(orbs[i].u, i < 3 ? 0.0f : 0.25f) << i;  // lit, then empty
        // Orbs start at x 24 and are spaced 34 pixels apart; the first three are lit because 3999
        // is not rounded up.
        EXPECT_EQ(orbs[i].x, 24 + 34 * int(i));
    }
    EXPECT_EQ(countQueued(skills->handles[1]), 0u);

    // The second slot draws only while the extend-signal thread runs: one ring at priority 3 with
    // u 0.75, gone within 45 frames.
    EXPECT_EQ(static_cast<TaskScriptBase*>(skills)->bootThread("threadExtendSignal", -1), 1);
    gameFrame();
    const std::vector<QueuedSprite> ring = queued(skills->handles[1], 3);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_FLOAT_EQ(ring[0].u, 0.75f);
    for (int frame = 0; frame < 45; ++frame) gameFrame();
    EXPECT_EQ(countQueued(skills->handles[1]), 0u);  // the signal has ended
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(HudTasks, SpellCounterAndTheGaugeScriptsOfTheContent)
{
    TaskValueHUD* spells = pushHUDTask<TaskValueHUD>("HUD/sefa_spellCounter.bnt");
    TaskValueIndicator* boss = pushHUDTask<TaskValueIndicator>("HUD/boss_indicator.bnt");
    ASSERT_NE(spells, nullptr);
    ASSERT_NE(boss, nullptr);
    spells->initValue(125.0f, 4000.0f);
    gameFrame();
    EXPECT_EQ(queued(spells->handles[0], 2).size(), 4u);  // a diamond per 1000 points
    const std::vector<QueuedSprite> digits = queued(spells->handles[1], 2);
    // 125 shown in tenths is 125 / 10 = 12, so two digit glyphs: 1 at u 0.25 and 2 at u 0.5.
    ASSERT_EQ(digits.size(), 2u);  // "12": tenths of the points
    EXPECT_FLOAT_EQ(digits[0].u, 0.25f);
    EXPECT_FLOAT_EQ(digits[1].u, 0.5f);
    EXPECT_FLOAT_EQ(boss->y, 0.885f);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(HudTasks, ClosingTheTaskClosesExactlyItsHandles)
{
    const std::size_t batches = screen->batchCount(qe::render::effect::Effect2DSprite);
    TaskValueHUD* skills = pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt");
    ASSERT_NE(skills, nullptr);
    gameFrame();
    // The skill counter's script opens two graph handles, each adding one sprite batch.
    EXPECT_EQ(screen->batchCount(qe::render::effect::Effect2DSprite), batches + 2);
    skills->kill();
    gameFrame();
    // Both of the task's batches are gone only after the second frame that follows kill.
    gameFrame();
    EXPECT_EQ(screen->batchCount(qe::render::effect::Effect2DSprite), batches);
}

// ---------------------------------------------------------------- the score line

TEST_F(HudTasks, ScoreLineWithoutARecordShowsDashesAndZeros)
{
    StageRecord none;
    // Glyphs are read at priority 2, matching the fifth argument.
    globalFunc::_drawScoreLine("1st", false, none, script::Point{100, 200}, 2, 1.0f, -1, script::S64{});
    const std::vector<QueuedSprite> drawn = glyphs(2);
    // "1st" (3), eight "-" names, nine zeros, 3 x 2 date dashes and two
    // "/", "-----" (5).
    ASSERT_EQ(drawn.size(), 3u + 8u + 9u + 8u + 5u);
    // Name dashes start 40 right of the anchor at x 140, 18 pixels apart. The score is aligned on
    // its units digit at 450, so the ninth digit from the right sits 8 × 18 = 144 further left, at
    // 306, and is 30 pixels tall.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(drawn[3 + i].x, 140 + 18 * i);
    EXPECT_EQ(drawn[3 + 8].x, 450);  // the units digit of the score
    EXPECT_EQ(drawn[3 + 8 + 8].x, 450 - 18 * 8);
    EXPECT_EQ(drawn[3 + 8 + 8].h, 30);

    StageRecord record;
    record.score = 1234567890;
    record.difficulty = 5;
    record.endTime = 0;
    record.setNameCount(2);
    record.setName(0, 'A');
    record.setName(1, 'B');
    nextFrame();
    // Against the empty line, the eight dash names become the two set characters and the five-dash
    // field becomes four glyphs, while the date still takes eight glyphs with endTime 0.
    globalFunc::_drawScoreLine("2nd", true, record, script::Point{0, 0}, 2, 1.0f, 9, script::S64{});
    // Two name characters, nine digits (the tenth is not shown), "Hard".
    EXPECT_EQ(glyphs(2).size(), 3u + 2u + 9u + 8u + 4u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
