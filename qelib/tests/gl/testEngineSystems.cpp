// The program's start-up table, and the real engine started and ended from it:
// every system in its slot and order, the renderer and the input layer at their
// places, and the sound system with and without an audio device.
#include "dinputFake.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeEngineSystems.h"
#include "qeEffect.h"
#include "qeEffectRender.h"
#include "qeFont.h"
#include "qeGame.h"
#include "qeGamePad.h"
#include "qeInput.h"
#include "qeLight.h"
#include "qeMain.h"
#include "qeMemory.h"
#include "qePack.h"
#include "qePlay.h"
#include "qeRender.h"
#include "qeRenderParts.h"
#include "qeResource.h"
#include "qeScene.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTask.h"
#include "sysCollision.h"
#include "sysSound.h"
#include "testTempFolder.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using namespace qe;
using engine::SystemSlot;

// Log shared by every Observed system; each entry is "init" or "term", the system's name, and
// chainState() at that moment. SetUp clears it.
std::vector<std::string> g_log;

// Where the chain stands when a system starts or ends: renderer up (R) and
// input layer up (I).
std::string chainState()
{
    // For example, "--" before either is up, "R-" once the renderer is up but not the input layer,
    // and "RI" once both are.
    return std::string(render::getDevice() ? "R" : "-") + (input::hasKeyboard() ? "I" : "-");
}

// A system made before the start, as the game makes its subclasses: the
// engine must keep it and call it in its place in the order.
template <class T>
class Observed : public T {
public:
    explicit Observed(const char* name) : name_(name) {}
    // The entry is logged before the base start, so it records which layers were already up when
    // this system began.
    b32 init(const EngineInitParams* params) override
    {
        g_log.push_back(std::string("init ") + name_ + " " + chainState());
        starting_ = true;  // a start may end what an earlier start left
        const b32 started = T::init(params);
        starting_ = false;
        return started;
    }
    void term() override
    {
        // Ends called from inside a start are not logged, so the log holds only the ends the
        // engine calls at shutdown.
        if (!starting_) g_log.push_back(std::string("term ") + name_ + " " + chainState());
        T::term();
    }

private:
    const char* name_;
    bool starting_ = false;
};

struct ExpectedSlot {
    SystemSlot slot;
    std::optional<std::type_index> type;  // empty: the program has no such system yet
};

// Each slot with the exact dynamic class its registered entry must create.
const ExpectedSlot kProgramTable[] = {
    {SystemSlot::Memory, typeid(system::Memory)},
    {SystemSlot::Main, typeid(system::Main)},
    {SystemSlot::Pack, typeid(system::Pack)},
    {SystemSlot::Resource, typeid(system::Resource)},
    {SystemSlot::Light, typeid(system::Light)},
    {SystemSlot::Effect, typeid(system::Effect)},
    {SystemSlot::Font, typeid(system::Font)},
    {SystemSlot::Screen, typeid(system::Screen)},
    {SystemSlot::StringRender, typeid(system::StringRender)},
    {SystemSlot::Sound, typeid(system::Sound)},
    {SystemSlot::GamePad, typeid(system::GamePad)},
    {SystemSlot::Collision, typeid(system::Collision)},
    {SystemSlot::Task, typeid(system::Task)},
    {SystemSlot::Scene, typeid(system::Scene)},
    {SystemSlot::Game, typeid(system::Game)},
    {SystemSlot::Play, typeid(system::Play)},
};

class EngineSystems : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration runs before every test, so each test starts from the full table even after
        // another test replaced a slot.
        engine::registerEngineSystems();
        win::setCommandLine({"test"});
        // SDL's dummy audio driver gives the sound system a device without real audio hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dinput::fake::reset();
        params_ = defaultEngineInitParams();
        // A 640×480 window from the input fake serves as the frame window.
        params_.frameWindow = dinput::fake::addWindow(640, 480);
        params_.resourceRoot = root_.c_str();
        g_log.clear();
    }
    void TearDown() override
    {
        // termEngine runs even when the test already ended the engine, so ending twice must be
        // harmless. Init params, command line and audio driver are restored for the next test.
        termEngine();
        engineInitParams() = defaultEngineInitParams();
        win::setCommandLine({"test"});
        unsetenv("SDL_AUDIODRIVER");
    }

    // The build's own resource tree: the renderer's start loads its shaders
    // and default textures from it.
    std::string root_ = QE_RUNTIME_RESOURCE;
    EngineInitParams params_{};
};

TEST_F(EngineSystems, TableFillsEverySlotWithItsClassAndInstallsBothLayers)
{
    for (const ExpectedSlot& expected : kProgramTable) {
        const char* name = engine::systemSlotName(expected.slot);
        SCOPED_TRACE(name);
        const engine::SystemSlotEntry entry = engine::systemSlot(expected.slot);
        if (!expected.type) {
            EXPECT_TRUE(entry.omitted);
            EXPECT_FALSE(entry.filled());
            continue;
        }
        ASSERT_TRUE(entry.filled());
        // No instance may exist before create, so filling a slot does not make its system.
        ASSERT_EQ(entry.getInstance(), nullptr);
        entry.create();
        ASSERT_NE(entry.getInstance(), nullptr);
        // typeid of the dereferenced instance gives its dynamic class, so a subclass in the slot
        // would fail the comparison.
        EXPECT_EQ(std::type_index(typeid(*entry.getInstance())), *expected.type);
        entry.destroy();
        EXPECT_EQ(entry.getInstance(), nullptr);
    }
    // Both layers must be installed and the frame renderers must have no missing piece.
    EXPECT_EQ(engine::renderLayer().layer, &render::engineLayer());
    EXPECT_EQ(engine::inputLayer().layer, &input::engineLayer());
    EXPECT_EQ(render::frameRenderers().missingPiece(), nullptr);
}

TEST_F(EngineSystems, RealStartRunsEverySystemInTheFixedOrderAndEndsInReverse)
{
    // Made before the start, the way the game makes its own subclasses.
    auto* memory = new Observed<system::Memory>("Memory");
    auto* main = new Observed<system::Main>("Main");
    auto* pack = new Observed<system::Pack>("Pack");
    auto* resource = new Observed<system::Resource>("Resource");
    auto* light = new Observed<system::Light>("Light");
    auto* sound = new Observed<system::Sound>("Sound");
    auto* gamePad = new Observed<system::GamePad>("GamePad");
    auto* task = new Observed<system::Task>("Task");
    auto* scene = new Observed<system::Scene>("Scene");
    auto* game = new Observed<system::Game>("Game");

    diag::Capture capture;
    // The engine must adopt these instances rather than make new ones, as the getInstance checks
    // confirm. Systems not wrapped here, such as Effect, Font, Screen and StringRender, still
    // start but leave no log entry.
    ASSERT_TRUE(initEngine(params_));
    // The renderer starts right after Resource, the input layer right after
    // StringRender's place (before Sound).
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "init Memory --", "init Main --", "init Pack --", "init Resource --", "init Light R-",
                         "init Sound RI", "init GamePad RI", "init Task RI", "init Scene RI", "init Game RI"}));
    EXPECT_EQ(system::Memory::getInstance(), memory);
    EXPECT_EQ(system::Main::getInstance(), main);
    EXPECT_EQ(system::Pack::getInstance(), pack);
    EXPECT_EQ(system::Resource::getInstance(), resource);
    EXPECT_EQ(system::Light::getInstance(), light);
    EXPECT_EQ(system::Sound::getInstance(), sound);
    EXPECT_EQ(system::GamePad::getInstance(), gamePad);
    EXPECT_EQ(system::Task::getInstance(), task);
    EXPECT_EQ(system::Scene::getInstance(), scene);
    EXPECT_EQ(system::Game::getInstance(), game);
    EXPECT_NE(sound->getEngine(), nullptr);
    EXPECT_TRUE(gamePad->initialized);
    // The renderer's start made the effect renderer, and the frame draw hands it the effect tags.
    ASSERT_NE(render::effect::EffectRenderer::getInstance(), nullptr);
    EXPECT_TRUE(render::effect::EffectRenderer::getInstance()->getShader().isLoaded());
    EXPECT_EQ(render::frameRenderers().effects, &render::effect::effectTagRenderer());

    g_log.clear();
    // Ends run in exactly the reverse order, and each still sees the layers that were up at its
    // start.
    termEngine();
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "term Game RI", "term Scene RI", "term Task RI", "term GamePad RI", "term Sound RI",
                         "term Light R-", "term Resource --", "term Pack --", "term Main --", "term Memory --"}));
    EXPECT_EQ(system::Memory::getInstance(), nullptr);
    EXPECT_EQ(system::Sound::getInstance(), nullptr);
    EXPECT_EQ(system::Task::getInstance(), nullptr);
    EXPECT_EQ(render::getDevice(), nullptr);
    EXPECT_EQ(render::effect::EffectRenderer::getInstance(), nullptr);
    EXPECT_FALSE(input::hasKeyboard());
}

TEST_F(EngineSystems, SoundStartWithAndWithoutAnAudioDevice)
{
    struct Case {
        const char* what;
        const char* driver;  // SDL's audio driver; one that does not exist: no device
        bool noSoundSwitch;
        bool started;
        bool engine;
        std::vector<std::string> failedChecks;
    };
    // Three cases: the dummy driver that works, and a driver name that does not exist. That
    // missing driver is tried once plainly and once with the -NoSound switch, where the start
    // succeeds without a sound engine.
    const Case cases[] = {
        {"a device", "dummy", false, true, true, {}},
        {"no device", "qe-no-such-driver", false, false, false, {"XAudio2: マスタボイス作成に失敗"}},
        {"no device, NoSound", "qe-no-such-driver", true, true, false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Driver and command line are set per case before initEngine, so each start sees its own.
        setenv("SDL_AUDIODRIVER", test.driver, 1);
        win::setCommandLine(test.noSoundSwitch ? std::vector<std::string>{"test", "-NoSound"}
                                               : std::vector<std::string>{"test"});
        diag::Capture capture;
        EXPECT_EQ(initEngine(params_), test.started);
        std::vector<std::string> soundChecks;
        // Only failed checks mentioning XAudio2 are compared, so reports from other systems cannot
        // change a case's result.
        for (const std::string& check : capture.failedChecks()) {
            if (check.find("XAudio2") != std::string::npos) soundChecks.push_back(check);
        }
        EXPECT_EQ(soundChecks, test.failedChecks);
        system::Sound* sound = system::Sound::getInstance();
        // The Sound instance exists in every case: it is made before its start is tried, even when
        // that start fails.
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->getEngine() != nullptr, test.engine);
        // A failed sound start stops the chain: the systems after it are not made.
        EXPECT_EQ(system::GamePad::getInstance() != nullptr, test.started);
        EXPECT_EQ(system::Game::getInstance() != nullptr, test.started);
        // Each case ends the engine so the next one starts from nothing.
        termEngine();
        EXPECT_EQ(system::Sound::getInstance(), nullptr);
        EXPECT_EQ(render::getDevice(), nullptr);
    }
}

TEST_F(EngineSystems, AnUnregisteredSlotOrLayerStopsTheStartBeforeAnythingIsMade)
{
    // The registered Sound entry is saved and replaced by an empty one, then put back at the end.
    const engine::SystemSlotEntry sound = engine::systemSlot(SystemSlot::Sound);
    engine::registerSystemSlot(SystemSlot::Sound, {});
    diag::Capture capture;
    // The start must fail, naming the slot, before even Memory, the first system started, is made.
    EXPECT_FALSE(initEngine(params_));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"エンジンシステムが登録されていません:Sound"});
    EXPECT_EQ(system::Memory::getInstance(), nullptr);
    engine::registerSystemSlot(SystemSlot::Sound, sound);
}

TEST_F(EngineSystems, AMissingRendererPieceStopsTheStartByNameBeforeAnythingIsMade)
{
    using Pieces = render::FrameRenderers;
    // Each case names a frame-renderer piece and gives a function that clears it in a copy of the
    // complete set.
    const struct {
        const char* name;
        void (*remove)(Pieces&);
    } cases[] = {
        {"MeshSource", [](Pieces& p) { p.meshSource = nullptr; }},
        {"MeshRenderer", [](Pieces& p) { p.meshes = nullptr; }},
        {"CaptureRenderer", [](Pieces& p) { p.captures = nullptr; }},
        {"ShadowRenderer", [](Pieces& p) { p.shadows = nullptr; }},
        {"DeferredRenderer", [](Pieces& p) { p.deferred = nullptr; }},
        {"EffectTagRenderer", [](Pieces& p) { p.effects = nullptr; }},
        {"FilterRenderer", [](Pieces& p) { p.filters = nullptr; }},
    };
    // The complete set is kept so it can be restored after the loop.
    const Pieces complete = render::frameRenderers();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Pieces lacking = complete;
        test.remove(lacking);
        render::setFrameRenderers(lacking);
        diag::Capture capture;
        // Each start must fail with a report naming the missing piece, and make neither Memory nor
        // the device.
        EXPECT_FALSE(initEngine(params_));
        EXPECT_EQ(capture.failedChecks(),
                  std::vector<std::string>{std::string("描画部品が登録されていません:") + test.name});
        EXPECT_EQ(system::Memory::getInstance(), nullptr);
        EXPECT_EQ(render::getDevice(), nullptr);
        // Ending after the failed start leaves the engine ready for the next case.
        termEngine();
    }
    render::setFrameRenderers(complete);
}

}  // namespace
