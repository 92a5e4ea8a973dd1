// Engine start and end: the start-up parameter block, its global copy, and
// the fixed order in which the engine systems are created, started and ended.
#pragma once

#include "qeTypes.h"
#include "winTypes.h"

namespace qe {

namespace system { class SystemBase; }

struct EngineInitParams {
    win::HWND renderWindow;   // required when fullScreen is 0
    win::HWND frameWindow;    // input devices bind to it
    u32 fullScreen;
    u32 adapter;
    u32 commandBufferCount;   // at least 2
    u32 commandBufferSize;    // bytes of each command buffer
    u32 commandWait;
    u32 shaderModel;          // 3 or 2
    u32 shadow;
    u32 backBufferWidth;
    u32 backBufferHeight;
    u32 vsync;
    const char* resourceRoot;
    const char* packNames[4];  // null = none
};

// The engine's defaults, held by the global copy at program start.
EngineInitParams defaultEngineInitParams();

// The engine's global copy of the block. The game stores its block here
// before initEngine; initEngine overwrites it once every system started;
// termEngine clears it to zeros once every system has ended. Renderers read
// windows and sizes from it, the render thread too.
EngineInitParams& engineInitParams();

// Creates every engine system the game has not created itself and starts
// them in the fixed order; false when one failed (those after it are left
// alone, those before it stay started until termEngine).
b32 initEngine(const EngineInitParams& params);
// Ends the systems in the reverse order; also after a failed start.
void termEngine();

namespace engine {

// Positions of the engine systems in the start-up order.
enum class SystemSlot : int {
    Memory, Main, Pack, Resource, Light, Effect, Font, Screen, StringRender,
    Sound, GamePad, Collision, Task, Scene, Game, Play,
    Count
};

const char* systemSlotName(SystemSlot slot);

// How the engine reaches one system: its Singleton instance, creating the
// engine's own class, deleting it through its Singleton base. A slot is either
// filled, or marked omitted (this program has no such system: the start skips
// it), or unregistered, which makes initEngine fail with a failed check.
struct SystemSlotEntry {
    system::SystemBase* (*getInstance)() = nullptr;
    void (*create)() = nullptr;
    void (*destroy)() = nullptr;
    bool omitted = false;

    bool filled() const { return getInstance != nullptr; }
    bool registered() const { return filled() || omitted; }
};

template <class T>
SystemSlotEntry makeSystemSlot()
{
    SystemSlotEntry entry;
    entry.getInstance = []() -> system::SystemBase* { return T::getInstance(); };
    entry.create = [] { new T(); };
    entry.destroy = [] { delete T::getInstance(); };
    return entry;
}

// The entry of a system this program does not have.
SystemSlotEntry omittedSystemSlot();

// Programs fill the slots through qe::engine::registerEngineSystems
// (qeEngineSystems.h); tests register their own. Memory, Main, Scene and Game
// are filled from the start.
void registerSystemSlot(SystemSlot slot, const SystemSlotEntry& entry);
SystemSlotEntry systemSlot(SystemSlot slot);

// The renderer and the input devices: started between the systems, ended in
// the reverse order.
class Layer {
public:
    virtual ~Layer() = default;
    // Asked before anything starts: false (after reporting by name what it
    // lacks) keeps the engine from starting.
    virtual bool complete() const { return true; }
    virtual b32 start(const EngineInitParams& params) = 0;
    virtual void end() = 0;
};

// Installing null says the program has no such layer; never installing one
// makes initEngine fail like an unregistered slot.
void installRenderLayer(Layer* layer);  // started right after Resource
void installInputLayer(Layer* layer);   // started right after StringRender

struct InstalledLayer {
    Layer* layer = nullptr;
    bool installed = false;
};
InstalledLayer renderLayer();
InstalledLayer inputLayer();

// For programs that start only part of the engine (tools, tests): every slot
// and layer nothing was registered for becomes omitted.
void omitUnregisteredSystems();

// Back to the program-start registrations: only the core slots filled.
void resetSystemRegistrations();

}  // namespace engine
}  // namespace qe
