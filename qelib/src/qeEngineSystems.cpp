/*
 * Fills the engine's system slots and its renderer and input hooks in start order. It also wires
 * the effect renderer into the renderer's start and end and into the frame's tag drawing. Each
 * slot gets a factory for its class, and the renderer and input layer get start and end functions
 * instead of slots. registerEngineSystems must run once before initEngine.
 */
#include "qeEngineSystems.h"

#include "qeEngine.h"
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
#include "qeRenderMesh.h"
#include "qeRenderPass.h"
#include "qeResource.h"
#include "qeScene.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "sysCollision.h"
#include "qeTask.h"
#include "sysSound.h"

namespace qe::engine {
namespace {

// A null parameter block answers 0 without calling render::init, so the renderer's start fails
// instead of reading through a null pointer.
b32 startRenderer(const EngineInitParams* params) { return params ? render::init(*params) : 0; }

// The parameters are not used; creation depends only on the effect renderer's own singleton.
b32 createEffectRenderer(const EngineInitParams&) { return render::effect::EffectRenderer::create(); }

// Draws nothing when no effect renderer exists, for example before its creation hook ran or after
// its destruction. The tag is taken to be a TagEffect without a check.
void drawEffectTag(render::TagBase* tag, const render::PassView& context)
{
    if (auto* renderer = render::effect::EffectRenderer::getInstance())
        renderer->drawTag(*static_cast<render::effect::TagEffect*>(tag), context);
}

// Effect tags (sprites, the screen's 2D batches, strings) drawn in the frame's
// pass lists; the renderer's start and end create and delete the effect renderer.
void installEffectRenderer()
{
    // Reads the current hook sets, changes only the effect fields and writes them back, so hooks
    // installed earlier (such as the mesh renderer's) survive.
    render::RendererHooks hooks = render::getRendererHooks();
    hooks.initEffectRenderer = createEffectRenderer;
    hooks.termEffectRenderer = render::effect::EffectRenderer::destroy;
    render::setRendererHooks(hooks);
    render::FrameDrawHooks frame = render::getFrameDrawHooks();
    frame.drawEffectTag = drawEffectTag;
    render::setFrameDrawHooks(frame);
}

}  // namespace

// In the start order. The slots still marked omitted belong to systems this
// program does not have yet.
void registerEngineSystems()
{
    // Memory and Main come first among the slots, ahead of the pack and resource systems that
    // follow.
    registerSystemSlot(SystemSlot::Memory, makeSystemSlot<system::Memory>());
    registerSystemSlot(SystemSlot::Main, makeSystemSlot<system::Main>());
    registerSystemSlot(SystemSlot::Pack, makeSystemSlot<system::Pack>());
    registerSystemSlot(SystemSlot::Resource, makeSystemSlot<system::Resource>());
    // The mesh and effect hooks are set before render::init and render::term become the renderer's
    // start and end. These three calls take no slot; they sit between the resource and light
    // slots.
    render::installMeshRenderer();
    installEffectRenderer();
    installRenderHooks(&startRenderer, &render::term);
    registerSystemSlot(SystemSlot::Light, makeSystemSlot<system::Light>());
    registerSystemSlot(SystemSlot::Effect, makeSystemSlot<system::Effect>());
    registerSystemSlot(SystemSlot::Font, makeSystemSlot<system::Font>());
    registerSystemSlot(SystemSlot::Screen, makeSystemSlot<system::Screen>());
    registerSystemSlot(SystemSlot::StringRender, makeSystemSlot<system::StringRender>());
    // Input is also started through hooks, not a slot, placed between string rendering and sound.
    installInputHooks(&input::init, &input::term);
    registerSystemSlot(SystemSlot::Sound, makeSystemSlot<system::Sound>());
    registerSystemSlot(SystemSlot::GamePad, makeSystemSlot<system::GamePad>());
    registerSystemSlot(SystemSlot::Collision, makeSystemSlot<system::Collision>());
    registerSystemSlot(SystemSlot::Task, makeSystemSlot<system::Task>());
    registerSystemSlot(SystemSlot::Scene, makeSystemSlot<system::Scene>());
    registerSystemSlot(SystemSlot::Game, makeSystemSlot<system::Game>());
    registerSystemSlot(SystemSlot::Play, makeSystemSlot<system::Play>());
}

}  // namespace qe::engine
