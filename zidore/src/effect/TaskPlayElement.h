// The game's play elements: the tasks a play sequence makes for its jobs of
// the types "Billboard", "Sprite2D", "LightPoint" and "SEPlayer", and the
// textured base that the billboard, the sprite, the trails and the ring share.
#pragma once

#include "qeEffect.h"
#include "qeLight.h"
#include "qeModel.h"
#include "qePlayJob.h"
#include "qeScreen.h"

#include <vector>

// A play element that draws with one texture given by its job.
class TaskPlayTextureBase : public qe::play::TaskLocater {
public:
    ~TaskPlayTextureBase() override;

    static void listResourceKinds(std::vector<qe::play::JobTypeInfoAdapter::ResourceKind>& out);

    // A texture resource goes to setTexture; any other resource is refused.
    qe::b32 setResource(qe::resource::ResourceBase* resource) override;
    // Releases the texture; the parent link stays.
    void clearParent() override;
    // Holds the new texture, releases the previous one; true when one is held.
    virtual qe::b32 setTexture(qe::resource::Texture* newTexture);

    qe::resource::Texture* texture = nullptr;  // one reference held

protected:
    // The device texture of the held texture (null without one).
    qe::module::Texture* deviceTexture() const;
    // setTexture of this base, then the device texture handed to the
    // parameter that draws it (which holds its own reference).
    qe::b32 setTextureDrawnBy(qe::render::effect::EffectParameter* parameter, qe::resource::Texture* newTexture);
    // A parameter as the ribbons and billboards make it: pass 3, blend 2,
    // depth test, white, no texture.
    static qe::render::effect::EffectParameter* makeEffectParameter(qe::b32 tagOption);
    static void releaseObject(auto*& object)
    {
        if (object) object->release();
        object = nullptr;
    }
};

class TaskPlayBillboard : public TaskPlayTextureBase {
public:
    static constexpr const char* JobTypeName = "Billboard";

    TaskPlayBillboard();
    ~TaskPlayBillboard() override;

    qe::b32 setup() override;
    void update() override;
    void render() override;
    void clearParent() override;
    qe::b32 setTexture(qe::resource::Texture* newTexture) override;

    qe::render::ModTiledTexAnim* cellAnim = nullptr;             // owned
    qe::render::effect::EffectParameter* effectParameter = nullptr;  // owned
    qe::f32 frame = 0.0f;
    qe::f32 frameDelta = 0.0f;
    qe::f32 color[3] = {1.0f, 1.0f, 1.0f};
    qe::f32 alpha = 1.0f;
    qe::f32 size = 200.0f;
    qe::u32 blendMode = 2;
    qe::b32 randomRotation = 0;
    qe::f32 rotation = 0.0f;  // radians

private:
    void releaseOwned();
};

class TaskPlaySprite2D : public TaskPlayTextureBase {
public:
    static constexpr const char* JobTypeName = "Sprite2D";

    ~TaskPlaySprite2D() override;

    void render() override;
    void clearParent() override;
    qe::b32 setTexture(qe::resource::Texture* newTexture) override;

    // Own position plus the parents': a parent sprite's screen position, or
    // another Locater's world translation in whole pixels.
    qe::Point2 getScreenPos();

    qe::screen::GraphHandle graphHandle = 0;
    qe::s32 blendOp = 1;
    qe::s32 layer = 1;
    qe::screen::GraphParam graph = initialGraph();
    qe::f32 rotationDegrees = 0.0f;

private:
    static qe::screen::GraphParam initialGraph();
    void closeGraphHandle();
    // The play system's debug display: the sprite framed where it is drawn,
    // and its whole texture in a panel at the right edge of the screen with
    // the sprite's part of it marked.
    void drawTexturePanel(const qe::Point2& screenPos) const;
};

class TaskPlayLightPoint : public qe::task::LightPoint {
public:
    static constexpr const char* JobTypeName = "LightPoint";
    static void listResourceKinds(std::vector<qe::play::JobTypeInfoAdapter::ResourceKind>&) {}

    TaskPlayLightPoint();

    void update() override;
    void drawDebug() override { Locater::drawDebug(); }
    qe::ColorFloat getColor() const override;
    // The light's shadow switch and the render setting "ManyShadow".
    bool isShadowEnabled() const override;

    // minimum + (noise(speed x time + phase) + 0.5) x (maximum - minimum).
    static qe::f32 sampleNoise(const qe::f32 (&noise)[4], qe::f32 time);

    qe::f32 intensity = 1.0f;
    qe::f32 noiseFactor = 1.0f;
    qe::b32 isSyncEmitterAveragePos = 0;
    qe::f32 emitterAveragePosScale = 1.0f;
    qe::math::Vector3 basePos;
    qe::f32 noiseTime = 0.0f;
    qe::b32 intensityNoiseEnable = 0;
    qe::b32 yPositionNoiseEnable = 0;
    qe::f32 intensityNoise[4] = {1.0f, 0.5f, 1.0f, 0.0f};     // speed, minimum, maximum, phase
    qe::f32 yPositionNoise[4] = {1.0f, -25.0f, 25.0f, 0.0f};

private:
    qe::math::Vector3 computeOffset() const;
};

// Plays sound effects at its keys; nothing per frame.
class TaskPlaySE : public qe::play::TaskLocater {
public:
    static constexpr const char* JobTypeName = "SEPlayer";

    // Through the game's sound system; nothing without one.
    static void playSoundEffect(qe::u32 number, qe::f32 volume, qe::s32 loop);
};
