// The play element of the job type "RingPrimitive": a flat or conical ring
// of two bands that spins, scales and scrolls its texture.
#pragma once

#include "TaskPlayElement.h"

class TaskPrimitiveRing : public TaskPlayTextureBase {
public:
    static constexpr const char* JobTypeName = "RingPrimitive";
    // Segments drawn around the ring.
    static constexpr qe::u32 kMinDivCount = 3;
    static constexpr qe::u32 kMaxDivCount = 1024;

    TaskPrimitiveRing();
    ~TaskPrimitiveRing() override;

    void onFinalRelease() override;
    void update() override;
    void render() override;
    qe::b32 setTexture(qe::resource::Texture* newTexture) override;

    // The segments drawn for divCount: at least 3, at most 1024 (warned once).
    qe::u32 drawnDivCount();
    // The ring's matrix: the world matrix, turned to face the camera with keepFront.
    qe::math::Matrix ringMatrix();

    qe::u32 divCount = 16;
    qe::f32 radiusRing[2] = {200.0f, 300.0f};  // inner, outer
    qe::f32 centerRatio = 0.5f;
    qe::f32 angleBeginWith[2] = {0.0f, 180.0f};  // degrees: start, width
    qe::f32 spinAngle = 0.0f;                    // degrees
    qe::f32 rotationSpeed = 0.0f;                // degrees per 1/60 s
    qe::f32 innerScale = 1.0f;
    qe::f32 outerScale = 1.0f;
    qe::f32 scaleDelta = 1.0f;  // scale factor per 1/60 s
    qe::f32 height[2] = {0.0f, 0.0f};  // bottom, top
    qe::f32 color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    qe::b32 keepFront = 0;
    qe::f32 uvScrollOffset[2] = {0.0f, 0.0f};
    qe::f32 uvScroll[2] = {0.0f, 0.0f};  // per 1/60 s
    qe::render::effect::EffectParameter* effectParameter = nullptr;  // owned

private:
    bool warnedDivCount_ = false;
};
