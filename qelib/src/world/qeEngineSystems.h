// The program's start-up table: which class fills each of the engine's
// sixteen system slots, the renderer's and input layer's start and end, and
// the pieces the frame's renderers are put together from.
//
// Every program that starts the engine calls registerEngineSystems once,
// before it creates its own system subclasses and before qe::initEngine.
// Nothing registers itself: a slot left unregistered makes initEngine fail
// with a failed check instead of silently running without that system.
//
// Adding a system: write one line in registerEngineSystems, at its slot's
// place, replacing the slot's omittedSystemSlot():
//     registerSystemSlot(SystemSlot::Collision, makeSystemSlot<system::Collision>());
// and add the module's library to the qe_engine component.
#pragma once

namespace qe::engine {

void registerEngineSystems();

// The frame's renderers of this engine (meshes and materials, the mesh
// renderer, captures, shadows, deferred shading, effects, post filters), and
// the frame draw; registerEngineSystems does this too. For programs that
// draw frames without starting the engine (tools, tests).
void installFrameRenderers();

}  // namespace qe::engine
