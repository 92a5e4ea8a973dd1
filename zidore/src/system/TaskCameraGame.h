// The camera of play: an orbit camera whose look-at point eases toward a goal
// that the main player sets every frame, whose distance can adjust itself so
// that a list of targets stays in view, which the pad can steer in a debug
// mode, and which can shake.
#pragma once

#include "qeCamera.h"
#include "qeObject.h"

#include <cstddef>
#include <vector>

namespace qe::render { struct Frustum; }

class TaskCameraGame : public qe::task::CameraRotation {
public:
    // Every rate is given per frame of this length.
    static constexpr qe::f32 kRateFrameTime = 1.0f / 60.0f;

    TaskCameraGame();
    ~TaskCameraGame() override;

    void update() override;
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void buildViewProjection() override;

    // Appends the task unless it is already a target; false then (or for null).
    qe::b32 addTarget(qe::task::Locater* task);
    void clearTargets() { targets.clear(); }
    std::size_t getTargetCount() const { return targets.size(); }
    qe::task::Locater* getTarget(std::size_t index) const;

    // Drops every target whose task has died or been destroyed.
    void pruneTargets();
    void updateAutoDistance();
    // How far the eye must move back along its view axis (at least best) so
    // that the target, grown by its margin, lies inside the four side planes
    // of the view-space frustum.
    qe::f32 requiredTargetOffset(qe::task::Locater& target, const qe::render::Frustum& frustum, qe::f32 best) const;

    // The shake: starts it from the four values (duration, range, frequency,
    // flag), answers whether it runs, stops it, changes only its range.
    void startShake(qe::f32 duration, qe::f32 range, qe::f32 frequency, qe::b32 flag);
    bool isShaking() const { return shakeTimer >= 0.0f && shakeDuration >= shakeTimer; }
    void stopShake() { shakeTimer = -1.0f; }

    qe::math::Vector3 followGoal{0.0f, 0.0f, 0.0f};
    qe::f32 followRate = 0.3f;
    qe::f32 followRateY = 0.075f;
    qe::b32 padControl = 0;
    qe::b32 autoDistance = 0;
    qe::f32 minDistance = 1200.0f;
    qe::f32 maxDistance = 2400.0f;
    qe::f32 zoomInSpeed = 0.06f;
    qe::f32 zoomOutSpeed = 0.06f;
    // Weak handles: a target destroyed between two frames reads as null.
    std::vector<qe::WeakRef<qe::task::Locater>> targets;
    qe::f32 targetMarginMax = 500.0f;
    qe::f32 shakeDuration = 1.0f;
    qe::f32 shakeRange = 20.0f;
    qe::f32 shakeFrequency = 1.0f;
    qe::b32 shakeFlag = 0;
    qe::f32 shakeTimer = -1.0f;
    qe::math::Vector3 shakeOffset{0.0f, 0.0f, 0.0f};

private:
    // Frames of 1/60 s in this frame's time step.
    qe::f32 frameCount() const { return getDeltaTime() / kRateFrameTime; }
    void steerWithPad(qe::f32 frames);
    void followGoalPoint(qe::f32 frames);
};

// The fraction of the remaining way covered in the given number of frames
// when each frame covers rate of it: 1 - (1 - rate)^frames. A rate outside
// 0..1 (or NaN) counts as the nearest of 0 and 1.
qe::f32 easeFraction(qe::f32 rate, qe::f32 frames);
