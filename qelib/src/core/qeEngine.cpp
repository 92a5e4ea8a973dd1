/*
 * Keeps one process-wide table of system slots, plus the render and input layers, and drives them
 * through start and end. Registration calls write into the lazily built state. initEngine first
 * checks that every slot and layer was dealt with, then walks the slots in enum order, starting
 * the render layer right after Resource and the input layer right after StringRender. termEngine
 * walks the same order backwards and ends each layer before the system it follows. Each end undoes
 * only what its start recorded, so termEngine is sound after a start that failed partway.
 */
#include "qeEngine.h"
#include "qeStartupTimes.h"

#include "qeDebug.h"
#include "qeGame.h"
#include "qeMain.h"
#include "qeMemory.h"
#include "qeScene.h"
#include "qeUtillity.h"

#include <array>
#include <utility>

namespace qe {
namespace {

using engine::SystemSlot;
using engine::SystemSlotEntry;

// Both arrays below hold one element per enum value before Count, so the enum and the names table
// in systemSlotName must grow together.
constexpr int kSlotCount = static_cast<int>(SystemSlot::Count);

struct LayerState : engine::InstalledLayer {
    bool started = false;  // start was called in this run: end must follow
};

// Slots that fillCoreSlots leaves alone start as empty entries, neither filled nor omitted, so
// checkRegistrations counts them as unregistered.
struct EngineState {
    std::array<SystemSlotEntry, kSlotCount> slots{};
    // Set just before a system's init runs, so term still follows when init itself returned false.
    std::array<bool, kSlotCount> initCalled{};
    LayerState render;
    LayerState input;
    EngineInitParams params = defaultEngineInitParams();

    EngineState() { fillCoreSlots(); }

    void fillCoreSlots()
    {
        slots[static_cast<int>(SystemSlot::Memory)] = engine::makeSystemSlot<system::Memory>();
        slots[static_cast<int>(SystemSlot::Main)] = engine::makeSystemSlot<system::Main>();
        slots[static_cast<int>(SystemSlot::Scene)] = engine::makeSystemSlot<system::Scene>();
        slots[static_cast<int>(SystemSlot::Game)] = engine::makeSystemSlot<system::Game>();
    }
};

// Built on first use, so a registration made before initEngine already finds the core slots
// filled.
EngineState& state()
{
    static EngineState instance;
    return instance;
}

// started is set before start runs, so a layer whose start fails still gets its end. A layer
// installed as null counts as a successful start.
b32 startLayer(LayerState& layer, const EngineInitParams& params)
{
    layer.started = true;
    return layer.layer ? layer.layer->start(params) : true;
}

// Clearing started means a second termEngine does not end the layer twice.
void endLayer(LayerState& layer)
{
    if (layer.started && layer.layer) {
        layer.layer->end();
    }
    layer.started = false;
}

// Creates the engine's own class unless the game made its subclass already,
// then starts it.
b32 startSystem(int index, const EngineInitParams& params)
{
    EngineState& s = state();
    const SystemSlotEntry& slot = s.slots[index];
    if (!slot.filled()) {
        return true;
    }
    // An instance that already exists is kept; only when there is none is the engine's own class
    // created. If create still leaves getInstance null, the start fails.
    if (!slot.getInstance()) {
        slot.create();
    }
    system::SystemBase* system = slot.getInstance();
    if (!system) {
        return false;
    }
    s.initCalled[index] = true;
    return system->init(&params);
}

// Ends a system that exists. Only a system that was started is terminated; a
// game subclass that the start never reached is just deleted.
void endSystem(int index)
{
    EngineState& s = state();
    const SystemSlotEntry& slot = s.slots[index];
    if (slot.filled()) {
        if (system::SystemBase* system = slot.getInstance()) {
            if (s.initCalled[index]) {
                system->term();
            }
            slot.destroy();
        }
    }
    // Cleared for every slot, filled or not, so a later start begins from a clean record.
    s.initCalled[index] = false;
}

// Every slot and layer must be filled or marked omitted before the start, and
// every layer must have what it needs: a program that forgot one would run
// without that system and never notice.
bool checkRegistrations()
{
    const EngineState& s = state();
    bool complete = true;
    for (int index = 0; index < kSlotCount; ++index) {
        if (!s.slots[index].registered()) {
            // The loop keeps going after a miss, so every missing slot is reported in one run.
            QE_FAIL("エンジンシステムが登録されていません:%s", engine::systemSlotName(static_cast<SystemSlot>(index)));
            complete = false;
        }
    }
    const std::pair<const LayerState*, const char*> layers[] = {{&s.render, "render"}, {&s.input, "input"}};
    for (const auto& [entry, name] : layers) {
        if (!entry->installed) {
            QE_FAIL("エンジンシステムが登録されていません:%s", name);
            complete = false;
        } else if (entry->layer && !entry->layer->complete()) {
            complete = false;
        }
    }
    return complete;
}

}  // namespace

// Fields not set below (windows, fullScreen, resourceRoot, packNames) stay zero or null from the
// value-initialization; 2 * 1024 * 1024 makes each command buffer 2097152 bytes.
EngineInitParams defaultEngineInitParams()
{
    EngineInitParams params{};
    params.adapter = 0;
    params.commandBufferCount = 3;
    params.commandBufferSize = 2 * 1024 * 1024;
    params.commandWait = 1;
    params.shaderModel = 2;
    params.shadow = 0;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    params.vsync = 1;
    return params;
}

EngineInitParams& engineInitParams() { return state().params; }

b32 initEngine(const EngineInitParams& params)
{
    // The elapsed time is printed in seconds with two decimals: 1500000 microseconds prints 1.50.
    Timer timer;
    EngineState& s = state();
    // With any registration missing, nothing is created or started.
    if (!checkRegistrations()) {
        return false;
    }
    // An early false leaves the systems and layers before it started; the caller still needs
    // termEngine.
    for (int index = 0; index < kSlotCount; ++index) {
        if (!startSystem(index, params)) {
            return false;
        }
        const auto slot = static_cast<SystemSlot>(index);
        startup::mark(engine::systemSlotName(slot));
        // A layer starts after its slot's system, and a failure there also stops every later slot.
        if (slot == SystemSlot::Resource) {
            if (!startLayer(s.render, params)) return false;
            startup::mark("Render");
        }
        if (slot == SystemSlot::StringRender) {
            if (!startLayer(s.input, params)) return false;
            startup::mark("Input");
        }
    }
    // The global copy takes the caller's block only after every start succeeded; on failure it
    // keeps whatever the game stored there.
    s.params = params;
    const s64 microseconds = timer.getMicroseconds();
    debugPrintf("<------------------------------------>ライブラリ初期化時間計測:%2.2f\n",
                static_cast<double>(static_cast<f32>(microseconds) / 1000000.0f));
    return true;
}

void termEngine()
{
    EngineState& s = state();
    for (int index = kSlotCount - 1; index >= 0; --index) {
        const auto slot = static_cast<SystemSlot>(index);
        // The input layer ends before the StringRender system, mirroring its start after it.
        if (slot == SystemSlot::StringRender) {
            endLayer(s.input);
        }
        if (slot == SystemSlot::Resource) {
            endLayer(s.render);
        }
        endSystem(index);
    }
    // Only now: the render thread reads the window and the back-buffer size
    // from the block until the renderer's end has stopped it.
    s.params = EngineInitParams{};
}

namespace engine {

const char* systemSlotName(SystemSlot slot)
{
    // The order must match SystemSlot exactly, since the enum value indexes this table.
    static constexpr const char* names[kSlotCount] = {
        "Memory", "Main", "Pack", "Resource", "Light", "Effect", "Font", "Screen", "StringRender",
        "Sound", "GamePad", "Collision", "Task", "Scene", "Game", "Play",
    };
    const int index = static_cast<int>(slot);
    return index >= 0 && index < kSlotCount ? names[index] : "";
}

void registerSystemSlot(SystemSlot slot, const SystemSlotEntry& entry)
{
    const int index = static_cast<int>(slot);
    // An out-of-range slot is reported and the call does nothing.
    if (!QE_CHECK(index >= 0 && index < kSlotCount, "インデックスが範囲外")) {
        return;
    }
    // Overwrites whatever the slot held, including a core slot or an omitted mark.
    state().slots[index] = entry;
}

SystemSlotEntry systemSlot(SystemSlot slot)
{
    const int index = static_cast<int>(slot);
    // An out-of-range slot yields an empty entry, which reads as unregistered.
    return index >= 0 && index < kSlotCount ? state().slots[index] : SystemSlotEntry{};
}

SystemSlotEntry omittedSystemSlot()
{
    // With no function pointers, filled() is false, so startSystem skips the slot while
    // registered() is true.
    SystemSlotEntry entry;
    entry.omitted = true;
    return entry;
}

namespace {

void install(LayerState& entry, Layer* layer)
{
    entry.layer = layer;
    // installed is set even for a null layer, which is how a program declares it has none.
    entry.installed = true;
}

}  // namespace

void installRenderLayer(Layer* layer) { install(state().render, layer); }
void installInputLayer(Layer* layer) { install(state().input, layer); }

// The copy drops the started flag, which stays private to this file.
InstalledLayer renderLayer() { return state().render; }
InstalledLayer inputLayer() { return state().input; }

void resetSystemRegistrations()
{
    EngineState& s = state();
    // Clearing first turns every non-core slot back to unregistered before the core slots are
    // refilled.
    s.slots = {};
    s.fillCoreSlots();
    // Layers are dropped without their end being called.
    s.render = LayerState{};
    s.input = LayerState{};
}

void omitUnregisteredSystems()
{
    EngineState& s = state();
    // Slots and layers already registered or installed are kept as they are.
    for (SystemSlotEntry& slot : s.slots) {
        if (!slot.registered()) {
            slot = omittedSystemSlot();
        }
    }
    for (LayerState* layer : {&s.render, &s.input}) {
        if (!layer->installed) {
            install(*layer, nullptr);
        }
    }
}

}  // namespace engine
}  // namespace qe
