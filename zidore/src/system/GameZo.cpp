/*
 * Extends the engine's Game system with slow motion, weak references to the free and game cameras,
 * a hook that updates camera targets, the screen fade, and a store of minibar textures. It also
 * owns the loading-screen renderer, which it hands to the render thread through
 * LoadingCallbackGate. init creates that renderer only once. term unhooks it and waits for the
 * render thread before deleting it. While a loading screen runs, beginLoadingScreen and
 * endLoadingScreen switch the render thread's special drawing on and off.
 */
#include "GameZo.h"

#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeMain.h"
#include "qeRender.h"
#include "winTime.h"

#include <thread>

namespace qe::system {

namespace {

// Set by setCameraTargetUpdate and called each lateUpdate when a game camera exists.
void (*g_cameraTargetUpdate)(TaskCameraGame& camera) = nullptr;

}  // namespace

GameZo::~GameZo() { term(); }

// The gate gets its target before it is registered as the callback, so the render thread finds the
// renderer from its first call.
b32 GameZo::init(const EngineInitParams* params)
{
    SystemBase::init(params);
    if (!loading_) {
        loading_ = new render::LoadingRenderer;
        loading_->loadTextures();
        render::LoadingCallbackGate::instance().attach(loading_);
        render::setTinyRenderCallback(&render::LoadingCallbackGate::instance());
    }
    fade.openHandle();
    return 1;
}

// On a detach timeout this returns early and skips closing the screen handles and releasing the
// minibar textures.
void GameZo::term()
{
    fade.closeHandle();
    if (loading_) {
        render::setEnableTinyRender(0);
        render::setTinyRenderCallback(nullptr);
        // The render thread may be inside the callback right now.
        if (!render::LoadingCallbackGate::instance().detach(kLoadingWaitTimeoutMs)) {
            QE_FAIL("ロード画面の描画が終わらない");
            return;  // leaking beats freeing what the render thread still runs
        }
        delete loading_;
        loading_ = nullptr;
    }
    closeScreenHandles();
    for (resource::Texture* texture : minibarTextures_) texture->release();
    minibarTextures_.clear();
}

resource::Texture* GameZo::getMinibarTexture()
{
    resource::Texture* texture = resource::loadFromRoot<resource::Texture>("hud/minibar.dds");
    if (!texture) return nullptr;
    // insert reports true only the first time; the stored pointer then keeps the load's reference.
    if (minibarTextures_.insert(texture).second) return texture;  // the store keeps this reference
    // Already stored: the store's reference stays, the request's goes.
    QE_CHECK(texture->getRefCount() >= 1, "参照カウントはシステムが保持している分で1以上のはず");
    texture->release();
    return texture;
}

void GameZo::closeScreenHandles()
{
    if (Screen* screen = Screen::getInstance()) {
        for (s64 handle : screenHandles) screen->closeHandle(handle);
    }
    screenHandles.clear();
}

// The timer counts down by unscaled frame time, or 1/60 s without a Main instance. For example,
// 0.5 s at 1/60 s per frame runs at scale 0.3 for 30 frames, and the frame that reaches the
// epsilon puts the scale back to 1.
void GameZo::update()
{
    if (slowMotionTime > kSlowMotionEpsilon) {
        const Main* main = Main::getInstance();
        slowMotionTime -= main ? main->frameTime : 1.0f / 60.0f;
        timeScale = slowMotionScale;
        if (!(slowMotionTime > kSlowMotionEpsilon)) timeScale = 1.0f;
    }
    Game::update();
}

void GameZo::lateUpdate()
{
    // A WeakRef whose task is no longer alive is reset, so the getters return null afterwards.
    if (freeCamera_ && !freeCamera_.get()->isAlive()) freeCamera_.reset();
    if (gameCamera_ && !gameCamera_.get()->isAlive()) gameCamera_.reset();
    if (TaskCameraGame* camera = getGameCamera()) {
        if (g_cameraTargetUpdate) g_cameraTargetUpdate(*camera);
    }
    fade.step(getScaledFrameTime());
    Game::lateUpdate();  // play clock and late-update count
}

void GameZo::render() { fade.draw(); }

void GameZo::shakeCamera(const f32 values[4])
{
    // Duration, range and frequency are passed through unchanged; a nonzero fourth value sets the
    // flag.
    if (TaskCameraGame* camera = getGameCamera()) camera->startShake(values[0], values[1], values[2], values[3] != 0.0f);
}

void GameZo::stopCameraShake()
{
    if (TaskCameraGame* camera = getGameCamera()) camera->stopShake();
}

bool GameZo::isCameraShaking() const
{
    const TaskCameraGame* camera = getGameCamera();
    return camera && camera->isShaking();
}

void GameZo::setCameraShakeRange(f32 range)
{
    if (TaskCameraGame* camera = getGameCamera()) camera->shakeRange = range;
}

void GameZo::beginLoadingScreen()
{
    if (!loading_) return;
    loading_->begin();
    render::setEnableTinyRender(1);
}

void GameZo::endLoadingScreen()
{
    // If the end was already requested, this returns at once without waiting.
    if (!loading_ || !loading_->requestEnd()) return;
    // The render thread clears the switch once the cover is full again. A
    // stopped render thread never does: give up after the timeout.
    const win::DWORD start = win::timeGetTime();
    const auto& pump = render::CommandPump::instance();
    while (render::isRenderThreadRunning() && pump.specialDraw.load(std::memory_order_acquire) != 0) {
        // Subtracting unsigned DWORD values keeps the elapsed time correct even when timeGetTime
        // wraps around.
        if (win::timeGetTime() - start >= kLoadingWaitTimeoutMs) break;
        win::Sleep(1);
    }
    // The switch is turned off here too, in case the wait timed out or the render thread stopped.
    render::setEnableTinyRender(0);
}

void GameZo::setLoadingColor(const f32 rgba[4])
{
    if (loading_) loading_->setCoverColor(rgba);
}

void GameZo::setCameraTargetUpdate(void (*update)(TaskCameraGame& camera)) { g_cameraTargetUpdate = update; }

void GameZo::setColorSets(const ColorFloat& colour)
{
    for (ColorFloat& factor : lightColourFactors) factor = colour;
}

void GameZo::setGlobalColor(f32 value)
{
    for (f32& factor : colourFactors) factor = value;
}

}  // namespace qe::system

void setGameCameraAdjust(qe::task::Locater* character, bool on)
{
    const qe::system::GameZo* game = qe::system::GameZo::getInstance();
    TaskCameraGame* camera = game ? game->getGameCamera() : nullptr;
    if (!camera) return;
    // Off clears every target, not only this character.
    camera->autoDistance = on ? 1 : 0;
    if (on) {
        camera->addTarget(character);
    } else {
        camera->clearTargets();
    }
}
