// Engine start and end against recording stub systems, the real core systems,
// the game clock and scene changes.
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qeMemory.h"
#include "qeScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace qetest {

using qe::engine::SystemSlot;

// Every stub system and recording layer appends "create", "init", "term" or "delete" plus its
// name, so tests compare the engine's whole call sequence against an expected list.
std::vector<std::string> g_log;
// When set to a step's name, that step's init or start returns false. SetUp clears it before each
// test.
std::string g_failingStep;  // the step whose start returns false

// The number of engine slots. It sizes the integer sequences below, so each slot index gets its
// own Stub type and singleton.
constexpr int kSlotCount = static_cast<int>(SystemSlot::Count);

// One distinct type per slot index, so each slot has its own Singleton instance. Its constructor,
// destructor, init and term log under the slot's name, which shows when the engine makes, starts,
// ends and deletes each system.
template <int N>
class Stub : public qe::system::SystemBase, public qe::Singleton<Stub<N>> {
public:
    // The slot's name as the engine reports it. These names match the entries of kStartOrder,
    // which the tests use to build the expected log.
    static std::string name() { return qe::engine::systemSlotName(static_cast<SystemSlot>(N)); }

    Stub() { g_log.push_back("create " + name()); }
    ~Stub() override { g_log.push_back("delete " + name()); }

    qe::b32 init(const qe::EngineInitParams* params) override
    {
        g_log.push_back("init " + name());
        // A null params records 0. The Sound stub later shows 5242880, proving the engine passes
        // the caller's parameters on to each system.
        seenBufferSize = params ? params->commandBufferSize : 0;
        // Only the slot named in g_failingStep fails its init.
        return name() != g_failingStep;
    }
    void term() override { g_log.push_back("term " + name()); }

    qe::u32 seenBufferSize = 0;
};

// What the game creates before the start (GameZo, EffectZo ...).
template <int N>
class GameOwn : public Stub<N> {};

// A layer that logs its start and end under its name.
class RecordingLayer : public qe::engine::Layer {
public:
    // Layers log init and term only, never create or delete, because the engine is only handed a
    // pointer to them.
    explicit RecordingLayer(std::string name) : name_(std::move(name)) {}
    qe::b32 start(const qe::EngineInitParams&) override
    {
        g_log.push_back("init " + name_);
        // The layer fails its start only when g_failingStep holds its name.
        return g_failingStep != name_;
    }
    void end() override { g_log.push_back("term " + name_); }

private:
    std::string name_;
};
// Globals, so they outlive every engine start. SetUp installs them by address.
RecordingLayer g_renderLayer("render");
RecordingLayer g_inputLayer("input");

// A fold over the sequence registers, for each slot N, a factory that makes Stub<N>.
template <int... N>
void registerStubs(std::integer_sequence<int, N...>)
{
    (qe::engine::registerSystemSlot(static_cast<SystemSlot>(N), qe::engine::makeSystemSlot<Stub<N>>()), ...);
}

// Each Stub<N> singleton in slot order; a slot whose stub does not exist gives null.
template <int... N>
std::array<qe::system::SystemBase*, kSlotCount> stubInstances(std::integer_sequence<int, N...>)
{
    return {Stub<N>::getInstance()...};
}

}  // namespace qetest

namespace {

using namespace qetest;
using qe::engine::SystemSlot;

// Slot indices of the systems the game makes itself, used as template arguments for GameOwn.
constexpr int kEffect = static_cast<int>(SystemSlot::Effect);
constexpr int kSound = static_cast<int>(SystemSlot::Sound);
constexpr int kGamePad = static_cast<int>(SystemSlot::GamePad);
constexpr int kGame = static_cast<int>(SystemSlot::Game);
constexpr int kPlay = static_cast<int>(SystemSlot::Play);

// The start-up chain and its end, as the engine must run them.
const std::vector<std::string> kStartOrder = {
    "Memory", "Main", "Pack", "Resource", "render", "Light", "Effect", "Font", "Screen",
    "StringRender", "input", "Sound", "GamePad", "Collision", "Task", "Scene", "Game", "Play",
};
// The exact reverse of kStartOrder.
const std::vector<std::string> kEndOrder = {
    "Play", "Game", "Scene", "Task", "Collision", "GamePad", "Sound", "input", "StringRender",
    "Screen", "Font", "Effect", "Light", "render", "Resource", "Pack", "Main", "Memory",
};
// Systems the game creates before the start. The engine does not make them, so their log has no
// "create" line, yet termEngine still deletes them.
const std::vector<std::string> kGameOwned = {"Effect", "Sound", "GamePad", "Game", "Play"};

bool isLayer(const std::string& step) { return step == "render" || step == "input"; }
bool isGameOwned(const std::string& step)
{
    return std::find(kGameOwned.begin(), kGameOwned.end(), step) != kGameOwned.end();
}
// A name's index in kStartOrder. A name not in it gives kStartOrder.size(), which places it after
// every step.
std::size_t positionOf(const std::string& step)
{
    return std::find(kStartOrder.begin(), kStartOrder.end(), step) - kStartOrder.begin();
}

// Several values differ from the defaults (for example a buffer size of 5242880 against 2097152),
// so sameParams can tell whether the engine wrote the global copy.
qe::EngineInitParams gameParams()
{
    qe::EngineInitParams params{};
    params.renderWindow = 0x1234;
    params.frameWindow = 0x5678;
    params.commandBufferCount = 2;
    params.commandBufferSize = 5242880;
    params.commandWait = 1;
    params.shaderModel = 3;
    params.backBufferWidth = 1920;
    params.backBufferHeight = 1080;
    params.vsync = 1;
    params.resourceRoot = "./resource/";
    params.packNames[0] = "./resource/rpack01.dat";
    return params;
}

bool sameParams(const qe::EngineInitParams& a, const qe::EngineInitParams& b)
{
    return a.renderWindow == b.renderWindow && a.frameWindow == b.frameWindow && a.fullScreen == b.fullScreen &&
           a.adapter == b.adapter && a.commandBufferCount == b.commandBufferCount &&
           a.commandBufferSize == b.commandBufferSize && a.commandWait == b.commandWait &&
           a.shaderModel == b.shaderModel && a.shadow == b.shadow && a.backBufferWidth == b.backBufferWidth &&
           a.backBufferHeight == b.backBufferHeight && a.vsync == b.vsync && a.resourceRoot == b.resourceRoot &&
           std::equal(std::begin(a.packNames), std::end(a.packNames), std::begin(b.packNames));
}

// Fills every slot with a recording stub; afterwards the registrations go
// back to the program-start state.
class StartUpChain : public ::testing::Test {
protected:
    // Every slot gets a recording stub and both layers are installed. Only then are the failing
    // step and the log cleared, so each test starts from an empty log.
    void SetUp() override
    {
        registerStubs(std::make_integer_sequence<int, kSlotCount>());
        qe::engine::installRenderLayer(&g_renderLayer);
        qe::engine::installInputLayer(&g_inputLayer);
        g_failingStep.clear();
        g_log.clear();
    }
    // termEngine runs first, so anything a test left running is ended and deleted. The
    // registrations and the global parameter copy then return to the program-start state for the
    // next test.
    void TearDown() override
    {
        qe::termEngine();
        qe::engine::resetSystemRegistrations();
        qe::engineInitParams() = qe::defaultEngineInitParams();
    }

    static std::array<qe::system::SystemBase*, kSlotCount> instances()
    {
        return stubInstances(std::make_integer_sequence<int, kSlotCount>());
    }

    // The game's own subclasses, made before the start as the game does.
    static std::array<qe::system::SystemBase*, kSlotCount> createGameOwned()
    {
        // These are not deleted here: termEngine deletes them, as the expected end logs show.
        // Clearing the log drops their "create" lines, so the expected start log begins with the
        // engine's own steps.
        new GameOwn<kEffect>();
        new GameOwn<kSound>();
        new GameOwn<kGamePad>();
        new GameOwn<kGame>();
        new GameOwn<kPlay>();
        g_log.clear();
        return instances();
    }
};

TEST_F(StartUpChain, StartsInTheFixedOrderAndEndsInExactReverse)
{
    const auto before = createGameOwned();
    const qe::EngineInitParams params = gameParams();
    qe::diag::Capture capture;
    ASSERT_TRUE(qe::initEngine(params));

    std::vector<std::string> expected;
    for (const std::string& step : kStartOrder) {
        // Systems the engine makes log "create" then "init"; layers and game-owned systems log
        // only "init".
        if (!isLayer(step) && !isGameOwned(step)) expected.push_back("create " + step);
        expected.push_back("init " + step);
    }
    EXPECT_EQ(g_log, expected);

    const auto after = instances();
    // After the start every slot holds an instance, and a game-owned system keeps the very
    // instance the game made.
    for (int i = 0; i < kSlotCount; ++i) {
        ASSERT_NE(after[i], nullptr);
        if (before[i]) {
            EXPECT_EQ(after[i], before[i]) << "the game's own system stays in use";
        }
    }
    EXPECT_EQ(Stub<kSound>::getInstance()->seenBufferSize, 5242880u);
    EXPECT_TRUE(sameParams(qe::engineInitParams(), params));
    EXPECT_TRUE(capture.contains("<------------------------------------>ライブラリ初期化時間計測:"));

    g_log.clear();
    qe::termEngine();
    expected.clear();
    for (const std::string& step : kEndOrder) {
        expected.push_back("term " + step);
        // Layers are ended but never deleted.
        if (!isLayer(step)) expected.push_back("delete " + step);
    }
    EXPECT_EQ(g_log, expected);
    for (auto* system : instances()) EXPECT_EQ(system, nullptr);
    // After the end the global copy equals a value-initialised EngineInitParams, not the engine
    // defaults.
    EXPECT_TRUE(sameParams(qe::engineInitParams(), qe::EngineInitParams{}));
}

TEST_F(StartUpChain, AFailingStepStopsTheStartAndTermEndsWhatWasMade)
{
    // Each round makes a different step fail. The game-owned systems are made again each round
    // because the previous termEngine deleted them.
    for (std::size_t failing = 0; failing < kStartOrder.size(); ++failing) {
        SCOPED_TRACE("failing step " + kStartOrder[failing]);
        const auto before = createGameOwned();
        g_failingStep = kStartOrder[failing];
        // The global copy is reset so the check below sees only what this failed start wrote.
        qe::engineInitParams() = qe::defaultEngineInitParams();
        EXPECT_FALSE(qe::initEngine(gameParams()));

        std::vector<std::string> expected;
        // The log runs up to and including the failing step, then stops.
        for (std::size_t i = 0; i <= failing; ++i) {
            const std::string& step = kStartOrder[i];
            if (!isLayer(step) && !isGameOwned(step)) expected.push_back("create " + step);
            expected.push_back("init " + step);
        }
        EXPECT_EQ(g_log, expected);
        // Later systems were neither made nor started; the game's own stay.
        const auto after = instances();
        for (int i = 0; i < kSlotCount; ++i) {
            const std::string name = qe::engine::systemSlotName(static_cast<SystemSlot>(i));
            // Slots whose steps come after the failure still hold what they held before: null, or
            // the game's own instance.
            if (positionOf(name) > failing) {
                EXPECT_EQ(after[i], before[i]) << name;
            }
        }
        // The global copy is written only by a start that succeeded.
        EXPECT_TRUE(sameParams(qe::engineInitParams(), qe::defaultEngineInitParams()));

        g_log.clear();
        qe::termEngine();
        expected.clear();
        for (const std::string& step : kEndOrder) {
            // The failing step counts as started, so it gets a "term" even though its init
            // returned false. Game-owned systems are deleted even when their step never ran.
            const bool started = positionOf(step) <= failing;
            if (started) expected.push_back("term " + step);
            if (!isLayer(step) && (started || isGameOwned(step))) expected.push_back("delete " + step);
        }
        EXPECT_EQ(g_log, expected);
        for (auto* system : instances()) EXPECT_EQ(system, nullptr);
        g_log.clear();
    }
}

TEST_F(StartUpChain, OmittedSlotsAreSkipped)
{
    // An omitted slot is skipped entirely: nothing is made, started, ended or deleted for it.
    qe::engine::registerSystemSlot(SystemSlot::Pack, qe::engine::omittedSystemSlot());
    qe::engine::registerSystemSlot(SystemSlot::Task, qe::engine::omittedSystemSlot());
    // A null input layer leaves that layer out of the chain.
    qe::engine::installInputLayer(nullptr);
    ASSERT_TRUE(qe::initEngine(gameParams()));
    // The check is by substring, so no log line may mention the omitted names at all.
    for (const char* absent : {"Pack", "Task", "input"}) {
        EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                                [&](const std::string& line) { return line.find(absent) != std::string::npos; }),
                  0)
            << absent;
    }
    EXPECT_EQ(Stub<static_cast<int>(SystemSlot::Pack)>::getInstance(), nullptr);
}

TEST_F(StartUpChain, UnregisteredSlotsAndLayersAreFailedChecksAndNothingStarts)
{
    qe::engine::resetSystemRegistrations();
    registerStubs(std::make_integer_sequence<int, kSlotCount>());
    // An empty registration leaves the slot unregistered.
    qe::engine::registerSystemSlot(SystemSlot::Pack, {});
    qe::engine::registerSystemSlot(SystemSlot::Play, {});
    qe::diag::Capture capture;
    // The earlier reset also removed the installed layers, so render and input count as
    // unregistered as well.
    EXPECT_FALSE(qe::initEngine(gameParams()));
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{
                                          "エンジンシステムが登録されていません:Pack",
                                          "エンジンシステムが登録されていません:Play",
                                          "エンジンシステムが登録されていません:render",
                                          "エンジンシステムが登録されていません:input",
                                      }));
    // All the checks happen before anything is made or started, so a single missing registration
    // leaves the log empty.
    EXPECT_TRUE(g_log.empty());

    // Once everything is registered or omitted, the start goes ahead.
    qe::engine::omitUnregisteredSystems();
    // After omitUnregisteredSystems, Pack and Play are omitted and the layers are skipped, so the
    // start succeeds.
    EXPECT_TRUE(qe::initEngine(gameParams()));
    EXPECT_EQ(Stub<static_cast<int>(SystemSlot::Pack)>::getInstance(), nullptr);
    EXPECT_NE(Stub<static_cast<int>(SystemSlot::Game)>::getInstance(), nullptr);
}

TEST(EngineCore, RealCoreSystemsStartAndEnd)
{
    // A program of the core alone: only its own systems fill their slots.
    qe::engine::resetSystemRegistrations();
    // After the reset no test stub is registered; the core's own systems fill their slots and
    // every other slot is omitted.
    qe::engine::omitUnregisteredSystems();
    qe::diag::Capture capture;
    ASSERT_TRUE(qe::initEngine(gameParams()));
    auto* memory = qe::system::Memory::getInstance();
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(memory->taskHeap, nullptr);
    ASSERT_NE(qe::system::Main::getInstance(), nullptr);
    // The real main system runs at a 1/60 s frame.
    EXPECT_EQ(qe::system::Main::getInstance()->frameTime, 1.0f / 60.0f);
    ASSERT_NE(qe::system::Scene::getInstance(), nullptr);
    ASSERT_NE(qe::system::Game::getInstance(), nullptr);
    EXPECT_TRUE(capture.contains("allocator initialized(Script)"));

    // This block is never given back to the heap, so the task-heap check at termEngine reports one
    // unfreed block of 24 bytes.
    void* leaked = memory->taskHeap->alloc(24);
    ASSERT_NE(leaked, nullptr);
    qe::termEngine();
    EXPECT_TRUE(capture.contains("--------- Dummy Allocator check (Task) --------------\n"));
    EXPECT_EQ(capture.failedChecks(),
              std::vector<std::string>{"Leak Detected, (1) block is unfreed, Size (24) bytes"});
    std::free(leaked);
    EXPECT_EQ(qe::system::Memory::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Main::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Scene::getInstance(), nullptr);
    EXPECT_EQ(qe::system::Game::getInstance(), nullptr);

    // A second end, with nothing started, must not fail.
    qe::termEngine();  // nothing left to end
    // The parameters and registrations go back to the program-start state for later tests.
    qe::engineInitParams() = qe::defaultEngineInitParams();
    qe::engine::resetSystemRegistrations();
}

TEST(EngineCore, GlobalCopyStartsWithTheEngineDefaults)
{
    // Every test that starts the engine restores the global copy afterwards, so here it still
    // equals these defaults.
    const qe::EngineInitParams defaults = qe::defaultEngineInitParams();
    EXPECT_EQ(defaults.renderWindow, 0u);
    EXPECT_EQ(defaults.fullScreen, 0u);
    EXPECT_EQ(defaults.commandBufferCount, 3u);
    EXPECT_EQ(defaults.commandBufferSize, 2097152u);
    EXPECT_EQ(defaults.commandWait, 1u);
    EXPECT_EQ(defaults.shaderModel, 2u);
    EXPECT_EQ(defaults.shadow, 0u);
    EXPECT_EQ(defaults.backBufferWidth, 1280u);
    EXPECT_EQ(defaults.backBufferHeight, 720u);
    EXPECT_EQ(defaults.vsync, 1u);
    EXPECT_EQ(defaults.resourceRoot, nullptr);
    EXPECT_EQ(defaults.packNames[0], nullptr);
    EXPECT_TRUE(sameParams(qe::engineInitParams(), defaults));
}

TEST(GameClock, ScaledTimeNanosecondsAndHours)
{
    qe::system::Main main;
    qe::system::Game game;
    game.update();
    // Each update adds one frame of 1/60 s, counted as 16666667 whole nanoseconds.
    EXPECT_EQ(game.totalNanoseconds, 16666667u);
    game.update();
    EXPECT_EQ(game.totalNanoseconds, 2u * 16666667u);
    EXPECT_EQ(game.updateCount, 2u);

    // 216168 calls leave hours at 0; the next call, the 216169th, turns it to 1, and hourSeconds
    // restarts near 0.0125.
    for (int call = 1; call < 216169; ++call) game.lateUpdate();
    EXPECT_EQ(game.hours, 0u);
    game.lateUpdate();
    EXPECT_EQ(game.hours, 1u);
    EXPECT_EQ(game.lateUpdateCount, 216169u);
    EXPECT_NEAR(game.hourSeconds, 0.0125f, 0.001f);

    // A zero scale stops both clocks, while the update and late-update counts still rise by one
    // each.
    game.timeScale = 0.0f;
    const qe::f32 hourSeconds = game.hourSeconds;
    game.update();
    game.lateUpdate();
    EXPECT_EQ(game.totalNanoseconds, 2u * 16666667u);
    EXPECT_EQ(game.hourSeconds, hourSeconds);
    EXPECT_EQ(game.updateCount, 3u);
    EXPECT_EQ(game.lateUpdateCount, 216170u);

    // A negative scale runs the clock backward, never below its start.
    game.timeScale = -1.0f;
    // A scale of -1 takes one frame off: 33333334 becomes 16666667 nanoseconds.
    game.update();
    EXPECT_EQ(game.totalNanoseconds, 16666667u);
    game.lateUpdate();
    EXPECT_FLOAT_EQ(game.hourSeconds, hourSeconds - 1.0f / 60.0f);
    // At -2 the step of 33333334 would go below zero, so the total stops at 0. The count still
    // rises, to 5.
    game.timeScale = -2.0f;
    game.update();
    EXPECT_EQ(game.totalNanoseconds, 0u);
    EXPECT_EQ(game.updateCount, 5u);
}

}  // namespace

namespace qetest {

// Scene starts, updates, final releases and the change callback are appended here in the order
// they happen.
std::vector<std::string> g_sceneLog;

class SceneA : public qe::scene::SceneBase {
public:
    qe::b32 start() override
    {
        g_sceneLog.push_back("start A");
        // The scene system ignores start's result: SceneA is still updated after returning false.
        return false;  // not looked at
    }
    void update() override { g_sceneLog.push_back("update A"); }
    // Logged when the scene's last reference is released, which is how the tests see a scene end.
    void onFinalRelease() override { g_sceneLog.push_back("end A"); }
};

// SceneB has no update of its own; the tests never update it.
class SceneB : public qe::scene::SceneBase {
public:
    qe::b32 start() override
    {
        g_sceneLog.push_back("start B");
        return true;
    }
    void onFinalRelease() override { g_sceneLog.push_back("end B"); }
};

}  // namespace qetest

namespace {

TEST(SceneSystem, ChangeSceneEndsStartsAndLogs)
{
    g_sceneLog.clear();
    qe::system::Scene scenes;
    qe::diag::Capture capture;

    // Starting the first scene logs one line with the scene's class name and no ending line.
    scenes.changeScene(new SceneA());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"シーン開始：class qetest::SceneA\n"});
    scenes.update();
    scenes.lateUpdate();  // SceneA has none of its own
    scenes.render();

    capture.clear();
    // The callback runs after the old scene has ended and before the new one starts, as the
    // expected scene log shows.
    scenes.changeScene(new SceneB(), [] { g_sceneLog.push_back("between"); });
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"シーン終了：class qetest::SceneA\n",
                                                         "シーン開始：class qetest::SceneB\n"}));

    capture.clear();
    // A null scene ends the current one and leaves no current scene.
    scenes.changeScene(nullptr);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"シーン終了：class qetest::SceneB\n"});
    EXPECT_EQ(scenes.getCurrentScene(), nullptr);
    scenes.update();  // no scene: nothing to call

    EXPECT_EQ(g_sceneLog,
              (std::vector<std::string>{"start A", "update A", "end A", "between", "start B", "end B"}));
    // A full run of starts, ends and the empty update raises no failed check.
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST(SceneSystem, TermEndsTheCurrentSceneOnce)
{
    g_sceneLog.clear();
    qe::system::Scene scenes;
    scenes.changeScene(new SceneA());
    // term ends the current scene and clears it; a second term finds nothing and logs nothing.
    scenes.term();
    EXPECT_EQ(g_sceneLog, (std::vector<std::string>{"start A", "end A"}));
    EXPECT_EQ(scenes.getCurrentScene(), nullptr);
    scenes.term();
    EXPECT_EQ(g_sceneLog.size(), 2u);
}

// The scene system drops its own reference on a change, but the scene ends only when the caller's
// extra reference goes too.
TEST(SceneSystem, ASceneHeldElsewhereEndsWithItsLastReference)
{
    g_sceneLog.clear();
    qe::system::Scene scenes;
    auto* scene = new SceneA();
    // The count now includes the caller's reference, so the change to null below does not end the
    // scene.
    scene->addRef();  // the caller keeps one of its own
    scenes.changeScene(scene);
    scenes.changeScene(nullptr);
    EXPECT_EQ(g_sceneLog, std::vector<std::string>{"start A"});
    scene->release();
    EXPECT_EQ(g_sceneLog, (std::vector<std::string>{"start A", "end A"}));
}

}  // namespace
