// The frame's order of task phases and systems, script errors inside it, the
// frame-rate text and the start-up values of the game module.
#include "SquirrelObject.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qePrimitive.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "winCommandLine.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every recording task, system and hook appends its steps here as "name.phase", in the order the
// frame calls them; SetUp and each case clear it.
std::vector<std::string> g_log;

// The debug primitives recorded in the frame so far: the grid's lines show
// where the frame drew it.
std::string primitivesSoFar()
{
    // With no current command buffer the count is 0, giving " (0 primitives)"; with the debug grid
    // drawn it reads " (45 primitives)".
    const qe::render::CommandBuffer* buffer = qe::render::getCurrentCommandBuffer();
    return " (" + std::to_string(buffer ? buffer->primitives().size() : 0) + " primitives)";
}

// A task that logs each phase it is called for under its own name; postCollision is logged as
// "afterCollision".
class RecordingTask : public qe::task::TaskBase {
public:
    explicit RecordingTask(std::string name) : name_(std::move(name)) {}
    void preUpdate() override { note("preUpdate"); }
    void update() override
    {
        note("update");
        // The step is logged before the throw, so a failing update still appears in the log.
        if (throwInUpdate) throw SquirrelError("broken script");
    }
    void postUpdate() override { note("postUpdate"); }
    void postCollision() override { note("afterCollision"); }
    void lateUpdate() override { note("late"); }
    void render() override
    {
        g_log.push_back(name_ + ".render" + primitivesSoFar());
        // A second entry records whether the screen was open while the task rendered.
        if (const auto* screen = qe::system::Screen::getInstance())
            g_log.push_back(screen->isDrawing() ? "screen open" : "screen closed");
    }
    bool throwInUpdate = false;

private:
    void note(const char* what) { g_log.push_back(name_ + "." + what); }
    std::string name_;
};

// Systems of the test's table: one instance per letter.
template <char Letter>
class RecordingSystem : public qe::system::SystemBase {
public:
    // Set by the fixture for each letter. The table's getter returns it, so the frame reaches the
    // fixture's member objects.
    static RecordingSystem* instance;
    static qe::system::SystemBase* get() { return instance; }
    void update() override { note("update"); }
    void lateUpdate() override
    {
        note("late");
        // Logged first and then thrown, like the task's update.
        if (throwInLate) throw SquirrelError("late hook");
    }
    void render() override { g_log.push_back(std::string(1, Letter) + ".render" + primitivesSoFar()); }
    bool throwInLate = false;

private:
    void note(const char* what) { g_log.push_back(std::string(1, Letter) + "." + what); }
};
// Each letter has its own instance pointer, which stays null until SetUp binds it.
template <char Letter>
RecordingSystem<Letter>* RecordingSystem<Letter>::instance = nullptr;

// The late step of the table row that has no system.
void hookStep() { g_log.push_back("hook.late"); }

// The engine's collision system, noting its frame step.
class RecordingCollision : public qe::system::Collision {
public:
    // Overridden so that its place between the task's postUpdate and afterCollision shows in the
    // log.
    void update() override { g_log.push_back("collision.update"); }
};

class GameFrame : public ::testing::Test {
protected:
    // Runs before every test: it binds the three systems, pushes the recording task on list 2 and
    // clears any pause left by a previous test.
    void SetUp() override
    {
        g_log.clear();
        RecordingSystem<'A'>::instance = &a_;
        RecordingSystem<'B'>::instance = &b_;
        RecordingSystem<'C'>::instance = &c_;
        task_ = new RecordingTask("t");
        tasks_.push(task_, 2);
        qe::render::setNoWait(1);
        setGamePause(false);
    }
    void TearDown() override
    {
        // Tasks are cleared and command buffers destroyed, so each test starts without a free
        // buffer unless it calls provideBuffers.
        tasks_.clearAll();
        qe::render::CommandPump::instance().destroyBuffers();
        setGamePause(false);
    }
    // Free command buffers for the next frames.
    void provideBuffers() { ASSERT_TRUE(qe::render::CommandPump::instance().init(2, 65536, true)); }

    // Positions: update A2 B1; late B1 hook2 A3 C4; render C1 A2, B after the text.
    std::vector<GameSystemEntry> table_ = {
        {"A", &RecordingSystem<'A'>::get, nullptr, nullptr, 2, 3, 2},
        {"B", &RecordingSystem<'B'>::get, nullptr, nullptr, 1, 1, kRenderAfterFps},
        {"C", &RecordingSystem<'C'>::get, nullptr, nullptr, 0, 4, 1},
        {"hook", nullptr, nullptr, nullptr, 0, 2, 0, &hookStep},
    };
    qe::system::Task tasks_;
    RecordingTask* task_ = nullptr;
    RecordingSystem<'A'> a_;
    RecordingSystem<'B'> b_;
    RecordingSystem<'C'> c_;
    RecordingCollision collision_;
};

// First in this program: the warning is printed once per process.
TEST_F(GameFrame, FrameThatCannotBeginWarnsOncePerRun)
{
    qe::diag::Capture capture;
    // No buffers are provided, so neither frame can begin. The warning must appear once across the
    // two frames, and renderBeginWarned stays set for the rest of the process.
    stepFrameWith(table_, 16);
    stepFrameWith(table_, 16);
    const auto warnings = capture.warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "描画の開始に失敗"), 1);
    EXPECT_TRUE(renderBeginWarned());
}

TEST_F(GameFrame, PhasesRunInTheFrameOrder)
{
    // The debug grid: 21 + 21 lines and the three axes.
    const std::string none = " (0 primitives)", grid = " (45 primitives)";
    const std::vector<std::string> updates = {"t.preUpdate", "t.update", "t.postUpdate", "collision.update",
                                              "t.afterCollision", "B.update", "A.update"};
    const std::vector<std::string> lates = {"B.late", "hook.late", "A.late", "C.late"};
    struct Case {
        const char* name;
        bool paused;
        bool buffers;
        bool grid;
    };
    const Case cases[] = {
        {"running", false, true, false},
        {"debug grid", false, true, true},
        {"paused", true, true, true},
        {"no free command buffer", false, false, true},
    };
    stepFrameWith(table_, 16);  // sets the task up
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        // Without buffers the frame still runs the updates and late steps but renders nothing.
        if (c.buffers) provideBuffers();
        // Pausing drops the whole update list, collision included, while late steps and rendering
        // go on.
        setGamePause(c.paused);
        qe::render::setDrawGrid(c.grid);
        stepFrameWith(table_, 16);
        std::vector<std::string> expected;
        if (!c.paused) expected.insert(expected.end(), updates.begin(), updates.end());
        expected.insert(expected.end(), lates.begin(), lates.end());
        // The task renders before the grid is queued, so it always sees 0 primitives; the systems
        // render after it and see the grid when it is on.
        const std::string systems = c.grid ? grid : none;
        if (c.buffers) {
            expected.insert(expected.end(),
                            {"t.render" + none, "C.render" + systems, "A.render" + systems, "B.render" + systems});
        }
        EXPECT_EQ(g_log, expected);
        // Destroyed after each case, so the next case starts without buffers and the no-buffer
        // case really has none.
        qe::render::CommandPump::instance().destroyBuffers();
    }
    // Turns the grid back off for later tests.
    qe::render::setDrawGrid(0);
}

// Tasks queue their 2D drawing while the screen is open; the frame closes it
// before the buffer is handed over, and the next frame opens it again.
TEST_F(GameFrame, ScreenIsOpenWhileTasksRenderAndClosedAfterTheFrame)
{
    qe::diag::Capture capture;
    qe::system::Screen screen;
    // Two frames: the second must open the screen again after the first one closed it.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        g_log.clear();
        provideBuffers();
        stepFrameWith(table_, 16);
        // The task's render logged "screen open", so the screen was open at that point; "screen
        // closed" must never appear, and after the frame the screen must be closed.
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), "screen open"), g_log.end());
        EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "screen closed"), g_log.end());
        EXPECT_FALSE(screen.isDrawing());
        qe::render::CommandPump::instance().destroyBuffers();
    }
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST_F(GameFrame, ScriptErrorsArePrintedAndTheFrameGoesOn)
{
    qe::diag::Capture capture;
    task_->throwInUpdate = true;
    b_.throwInLate = true;
    provideBuffers();
    stepFrameWith(table_, 16);
    // Each script error is printed with an "Error: " prefix, one from a task's update and one from
    // a system's late step.
    EXPECT_TRUE(capture.contains("Error: broken script"));
    EXPECT_TRUE(capture.contains("Error: late hook"));
    // After the task's error: the other task phases, every system and the drawing.
    for (const char* step : {"t.postUpdate", "collision.update", "A.update", "hook.late", "A.late", "C.late",
                             "C.render (0 primitives)", "B.render (0 primitives)"}) {
        // The render entries expect 0 primitives, so the debug grid must be off here.
        EXPECT_NE(std::find(g_log.begin(), g_log.end(), step), g_log.end()) << step;
    }
}

// A walk left by an exception still ends: tasks that die afterwards leave
// their lists, and clearing the task system finishes.
TEST_F(GameFrame, TaskWalkLeftByScriptErrorKeepsRemovingTasks)
{
    auto* victim = new RecordingTask("v");
    // Pushed on the same list as task_, after it.
    tasks_.push(victim, 2);
    task_->throwInUpdate = true;
    stepFrameWith(table_, 16);
    task_->throwInUpdate = false;
    // Killed after the interrupted walk; the three clean frames that follow must unlink it.
    victim->kill();
    for (int frame = 0; frame < 3; ++frame) stepFrameWith(table_, 16);
    const qe::system::Task::Node* first = tasks_.firstNode(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->task, task_);
    EXPECT_EQ(first->next, nullptr);  // the dead task's node is unlinked
}

TEST(GameSystemTable, PhasesFollowTheGamesOrder)
{
    const auto& table = gameSystemTable();
    // Picks the rows whose given phase column lies in [from, to), sorts them by that column and
    // returns their names; stable_sort keeps table order among equal positions.
    auto names = [&](int GameSystemEntry::*phase, int from, int to) {
        std::vector<const GameSystemEntry*> rows;
        for (const GameSystemEntry& entry : table) {
            if (entry.*phase >= from && entry.*phase < to) rows.push_back(&entry);
        }
        std::stable_sort(rows.begin(), rows.end(), [&](auto* l, auto* r) { return l->*phase < r->*phase; });
        std::vector<std::string> out;
        for (auto* row : rows) out.push_back(row->name);
        return out;
    };
    using V = std::vector<std::string>;
    // An upper bound of 1 << 30 takes every positive position; rows with 0 in a column have no
    // step in that phase, as C's update and the hook's render show in the frame test.
    EXPECT_EQ(names(&GameSystemEntry::update, 1, 1 << 30),
              (V{"GameZo", "SysCharacter", "SysItem", "Scene", "SysScript", "SysUI", "SysRecord"}));
    EXPECT_EQ(names(&GameSystemEntry::late, 1, 1 << 30),
              (V{"Scene", "GameZo", "SysCharacter", "SysItem", "SysStage", "missionGlobals", "SysScript", "SysUI", "SoundZo",
                 "taskLate", "EffectZo", "recordFiles"}));
    // Render rows are split at kRenderAfterFps into those drawn before the frame-rate text and
    // those after it, where GameZo is the only one.
    EXPECT_EQ(names(&GameSystemEntry::render, 1, kRenderAfterFps),
              (V{"Scene", "SysCharacter", "SysItem", "SysScript", "SysUI", "SysRecord"}));
    EXPECT_EQ(names(&GameSystemEntry::render, kRenderAfterFps, 1 << 30), (V{"GameZo"}));
    V created;
    // The created list keeps table order, not any phase order.
    for (const GameSystemEntry& entry : table) {
        if (entry.create) created.push_back(entry.name);
    }
    EXPECT_EQ(created, (V{"SysScript", "SysStage", "SysCharacter", "SysItem", "SysUI", "SysRecord"}));
}

TEST(FrameRateText, LayoutTable)
{
    struct Case {
        int dispFps, height, elapsed;
        float average;
        bool shown;
        int charHeight, x;
        const char* text;
        qe::Color colour;
    };
    const qe::Color green(0x20, 0xFF, 0x20, 0xFF), yellow(0xFF, 0xFF, 0x20, 0xFF), red(0xFF, 0x20, 0x20, 0xFF);
    // The second figure fits 1000 divided by the elapsed milliseconds, truncated and held to at
    // most 60: 19 ms gives 52, 25 ms gives 40, and 16 ms gives 60 rather than 62. The first figure
    // is one over the average frame time, or 60 while none is known. Green goes with 60/60, yellow
    // with 52 or a 30 average, red with 40.
    const Case cases[] = {
        {0, 720, 16, 1.0f / 60.0f, false, 0, 0, "", green},
        {1, 720, 16, 1.0f / 60.0f, true, 18, 1190, "FPS:(60/60)", green},
        {1, 1080, 16, 1.0f / 60.0f, true, 12, 1220, "FPS:(60/60)", green},
        {1, 720, 0, 1.0f / 60.0f, true, 18, 1190, "FPS:(60/60)", green},     // 0 ms counts as 1
        {1, 720, 19, 1.0f / 60.0f, true, 18, 1190, "FPS:(60/52)", yellow},
        {1, 720, 25, 1.0f / 60.0f, true, 18, 1190, "FPS:(60/40)", red},
        {1, 720, 16, 1.0f / 30.0f, true, 18, 1190, "FPS:(30/60)", yellow},
        {1, 720, 16, 0.0f, true, 18, 1190, "FPS:(60/60)", green},             // no frame time yet
        {1, 0, 16, 1.0f / 60.0f, true, 18, 1190, "FPS:(60/60)", green},       // no zero division
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " elapsed " + std::to_string(c.elapsed));
        RenderSettings settings;
        settings.DispFPS = c.dispFps;
        settings.ResolutionH = c.height;
        // In these rows the size and position depend only on the height: 720 gives 18 and x 1190,
        // 1080 gives 12 and x 1220, and a height of 0 gives the same as 720.
        const FpsDisplay display = layoutFps(settings, c.elapsed, c.average);
        EXPECT_EQ(display.shown, c.shown);
        // When the text is hidden, the other fields are not checked.
        if (!c.shown) continue;
        EXPECT_EQ(display.charHeight, c.charHeight);
        EXPECT_EQ(display.x, c.x);
        EXPECT_EQ(display.text, c.text);
        // Colours are compared by their packed value.
        EXPECT_EQ(display.colour.value(), c.colour.value());
    }
}

TEST(GameSettings, ResolutionAndVolumeBounds)
{
    struct Res {
        int w, h, outW, outH;
    };
    // Sizes from 320 by 240 up to 7680 by 4320 are kept. Anything outside that range, such as 319
    // wide, 0 high, 8000 wide or negative, becomes 1280 by 720.
    for (const Res& r : {Res{1920, 1080, 1920, 1080}, Res{320, 240, 320, 240}, Res{7680, 4320, 7680, 4320},
                         Res{319, 240, 1280, 720}, Res{640, 0, 1280, 720}, Res{8000, 720, 1280, 720},
                         Res{-1, -1, 1280, 720}}) {
        RenderSettings settings;
        settings.ResolutionW = r.w;
        settings.ResolutionH = r.h;
        // The return value reports whether the settings were changed.
        EXPECT_EQ(sanitizeResolution(settings), r.outW != r.w || r.outH != r.h);
        EXPECT_EQ(settings.ResolutionW, r.outW);
        EXPECT_EQ(settings.ResolutionH, r.outH);
    }
    // Volume is held to 0 through 100. INT_MIN is written as -2147483647 - 1 because 2147483648
    // does not fit an int before negation.
    for (auto [in, out] : {std::pair{-1, 0}, {0, 0}, {55, 55}, {100, 100}, {250, 100}, {-2147483647 - 1, 0}}) {
        EXPECT_EQ(clampVolumePercent(in), out) << in;
    }
}

TEST(GameSettings, TitleCodeFollowsTheZidoreSwitch)
{
    struct Case {
        std::vector<std::string> arguments;
        int code;
    };
    // Only a switch with a dash or slash prefix, matched here in both lower and upper case, turns
    // code 3 into 70; a bare word or another switch leaves 3.
    const Case cases[] = {
        {{"DovaAction"}, 3},           {{"DovaAction", "-zidore"}, 70}, {{"DovaAction", "/ZIDORE"}, 70},
        {{"DovaAction", "zidore"}, 3}, {{"DovaAction", "-light"}, 3},
    };
    for (const Case& c : cases) {
        win::setCommandLine(c.arguments);
        EXPECT_EQ(titleCodeFromCommandLine(), c.code) << c.arguments.back();
    }
    // Restores a plain command line for later tests.
    win::setCommandLine({"test"});
}

}  // namespace
