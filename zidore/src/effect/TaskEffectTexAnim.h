// TaskLightEffectBase: a point light with a clock, taking no part in lighting
// unless its creator switches it on. TaskEffectTexAnim: one point sprite
// played from the cells of a resident slot's tiled texture, optionally
// growing, fading and spinning: the hit flashes of bullets and attacks. It
// ends itself when a non-looping animation has run past its last cell.
#pragma once

#include "qeEffectElement.h"
#include "qeLight.h"

class TaskLightEffectBase : public qe::task::LightPoint {
public:
    TaskLightEffectBase() { enabled = 0; }
    void update() override { elapsed += getDeltaTime(); }

    float elapsed = 0.0f;  // seconds since the first update
};

class TaskEffectTexAnim : public TaskLightEffectBase {
public:
    enum SizeMode : qe::s32 { SizeConstant = 0, SizeScaled = 1, SizeAdded = 2 };

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;

    void setFollowTarget(qe::task::Locater* followed) { followTarget.reset(followed); }

    qe::b32 playByTime = 1;
    qe::WeakRef<qe::task::Locater> followTarget;
    qe::math::Vector3 followOffset{0.0f, 0.0f, 0.0f};
    qe::s32 effectSlot = 3;
    float baseSize = 100.0f;
    qe::ColorFloat color{1.0f, 1.0f, 1.0f, 1.0f};
    float frameTime = 1.0f;  // frames of 1/60 s per cell
    qe::s32 sizeMode = SizeConstant;
    float initialScale = 1.0f;
    float sizeRate = 0.0f;
    float alphaRate = 0.0f;
    float spinRate = 0.0f;
    qe::s32 fixedFrame = 0;
    qe::render::effect::SpritePointElement sprite;
    float scale = 1.0f;

private:
    // Writes the cell of this update; true when a non-looping animation ran
    // past its last cell.
    bool updateCell(const qe::render::ModTiledTexAnim* anim);
};
