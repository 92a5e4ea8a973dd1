// The program's start-up table: which class fills each of the engine's
// sixteen system slots, and the renderer's and input layer's start and end.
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

}  // namespace qe::engine
