// The game's game system: the game clock with slow motion, the cameras of the
// game, the screen fade, the loading screen, the move switches of the enemy
// groups and the colour factors of the lights.
#pragma once

#include "LoadingRenderer.h"
#include "ScreenFade.h"
#include "TaskCameraGame.h"
#include "qeCamera.h"
#include "qeGame.h"
#include "qeObject.h"

#include <set>

namespace qe::resource { class Texture; }

namespace qe::system {

class GameZo : public Game {
public:
    static constexpr f32 kSlowMotionEpsilon = 1.1920929e-7f;
    // How long the main thread waits for the render thread to finish the
    // loading screen's fade (or to leave its callback) before giving up.
    static constexpr u32 kLoadingWaitTimeoutMs = 2000;

    GameZo() = default;
    ~GameZo() override;

    static GameZo* getInstance() { return static_cast<GameZo*>(Game::getInstance()); }

    b32 init(const EngineInitParams* params) override;
    void term() override;
    void update() override;
    void lateUpdate() override;
    void render() override;

    // Loading screen (main thread).
    void beginLoadingScreen();
    // Requests the end and waits until the render thread has faded the
    // cover in and switched the loading screen off (at most the timeout).
    void endLoadingScreen();
    void setLoadingColor(const f32 rgba[4]);
    render::LoadingRenderer* getLoadingRenderer() const { return loading_; }

    void setFreeCamera(task::CameraFree* camera) { freeCamera_.reset(camera); }
    task::CameraFree* getFreeCamera() const { return freeCamera_.get(); }
    void setGameCamera(TaskCameraGame* camera) { gameCamera_.reset(camera); }
    TaskCameraGame* getGameCamera() const { return gameCamera_.get(); }

    // The game camera's shake; nothing (false) without a game camera.
    // The values: duration in seconds, range, frequency, flag.
    void shakeCamera(const f32 values[4]);
    void stopCameraShake();
    bool isCameraShaking() const;
    void setCameraShakeRange(f32 range);

    // The shared texture of the characters' mini life bars, "hud/minibar.dds";
    // the store keeps the one reference, the caller none. Null when it
    // cannot be loaded.
    resource::Texture* getMinibarTexture();
    // Closes every screen handle of the map.
    void closeScreenHandles();

    // Who keeps the game camera's targets in step with the characters at each
    // late update (the boot registers the character system's, the shutdown
    // clears it); null: nobody.
    static void setCameraTargetUpdate(void (*update)(TaskCameraGame& camera));

    void setColorSets(const ColorFloat& colour);
    void setGlobalColor(f32 value);

    ScreenFade fade;
    f32 slowMotionTime = 0.0f;
    f32 slowMotionScale = 0.3f;
    f32 colourFactors[3] = {1.0f, 1.0f, 1.0f};
    b32 zakoMove = 1;
    b32 bossMove = 1;
    ColorFloat lightColourFactors[4];
    std::set<s64> screenHandles;  // screen::GraphHandle values

private:
    WeakRef<task::CameraFree> freeCamera_;
    WeakRef<TaskCameraGame> gameCamera_;
    render::LoadingRenderer* loading_ = nullptr;
    std::set<resource::Texture*> minibarTextures_;
};

}  // namespace qe::system

// The character method "setCameraAdjust": on switches the game camera's
// automatic distance on and adds the character to its targets; off switches
// it off and empties the whole target list. Nothing without a game camera.
void setGameCameraAdjust(qe::task::Locater* character, bool on);
