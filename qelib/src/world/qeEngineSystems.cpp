/*
 * Fills each engine system slot in turn and installs the frame renderers, the filter kinds and the
 * render and input layers at fixed points between the slot registrations.
 */
#include "qeEngineSystems.h"

#include "qeEngine.h"
#include "qeEffect.h"
#include "qeEffectRender.h"
#include "qeFilterKinds.h"
#include "qeFilterSystem.h"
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
#include "qeRenderMesh.h"
#include "qeResource.h"
#include "qeScene.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "sysCollision.h"
#include "qeTask.h"
#include "sysSound.h"

namespace qe::engine {

// In the start order. The slots still marked omitted belong to systems this
// program does not have yet.
void registerEngineSystems()
{
    // Memory, Main, Pack and Resource are registered before any renderer or layer is installed.
    registerSystemSlot(SystemSlot::Memory, makeSystemSlot<system::Memory>());
    registerSystemSlot(SystemSlot::Main, makeSystemSlot<system::Main>());
    registerSystemSlot(SystemSlot::Pack, makeSystemSlot<system::Pack>());
    registerSystemSlot(SystemSlot::Resource, makeSystemSlot<system::Resource>());
    // The frame renderers, post-filter kinds and engine render layer go in after Resource and
    // before Light and the other render-side systems.
    installFrameRenderers();
    render::post::installFilterKinds();
    installRenderLayer(&render::engineLayer());
    registerSystemSlot(SystemSlot::Light, makeSystemSlot<system::Light>());
    registerSystemSlot(SystemSlot::Effect, makeSystemSlot<system::Effect>());
    registerSystemSlot(SystemSlot::Font, makeSystemSlot<system::Font>());
    registerSystemSlot(SystemSlot::Screen, makeSystemSlot<system::Screen>());
    registerSystemSlot(SystemSlot::StringRender, makeSystemSlot<system::StringRender>());
    // The engine input layer is installed before Sound and GamePad.
    installInputLayer(&input::engineLayer());
    registerSystemSlot(SystemSlot::Sound, makeSystemSlot<system::Sound>());
    registerSystemSlot(SystemSlot::GamePad, makeSystemSlot<system::GamePad>());
    // Collision is registered ahead of Task, Scene, Game and Play, which come last in that order.
    registerSystemSlot(SystemSlot::Collision, makeSystemSlot<system::Collision>());
    registerSystemSlot(SystemSlot::Task, makeSystemSlot<system::Task>());
    registerSystemSlot(SystemSlot::Scene, makeSystemSlot<system::Scene>());
    registerSystemSlot(SystemSlot::Game, makeSystemSlot<system::Game>());
    registerSystemSlot(SystemSlot::Play, makeSystemSlot<system::Play>());
}

}  // namespace qe::engine
