// Short-lived 2D signs over the 3D scene: the base that places, follows,
// fades and ends them, and the speech balloon that reveals its text.
#pragma once

#include "TaskBalloonParam.h"
#include "qeObject.h"
#include "qeTask.h"
#include "qeTypes.h"

#include <string>

class TaskBalloonBase : public qe::task::TaskBase {
public:
    TaskBalloonBase() = default;

    void update() override;
    void lateUpdate() override;

    // The fade: in over the fade-in time, out over the last fade-out time
    // (not with a life time of 0), clamped to 0..1.
    qe::f32 getAlpha() const;
    // Follow `anchor` (null: stop following); held weakly.
    void setAnchor(qe::task::Locater* anchor) { anchor_.reset(anchor); }
    qe::task::Locater* getAnchor() const { return anchor_.get(); }

    qe::f32 elapsed = 0.0f;
    qe::f32 lifeTime = 1.0f;  // 0 = no end
    qe::f32 fadeInTime = 0.1f;
    qe::f32 fadeOutTime = 0.1f;
    qe::s32 screenX = -1000;  // off screen until placed
    qe::s32 screenY = -1000;
    qe::f32 anchorOffset[3] = {0.0f, 0.0f, 0.0f};
    qe::s32 screenOffsetX = 0;
    qe::s32 screenOffsetY = 0;
    qe::s32 anchorJoint = -1;  // -1 = the anchor's position
    qe::f32 followTime = 0.0f;  // 0 = always

private:
    void followAnchor(qe::task::Locater& anchor);

    qe::WeakRef<qe::task::Locater> anchor_;
};

class TaskBalloon : public TaskBalloonBase {
public:
    static constexpr qe::f32 kEpsilon = 1.1920929e-7f;

    TaskBalloon(const char* text, const char* title, const BalloonParam& param, qe::f32 lifeTime, qe::f32 fadeIn,
                qe::f32 fadeOut, qe::f32 expandSpeed, qe::s32 face);

    void update() override;
    void render() override;

    // True while the revealed count (not negative) is below the text's
    // length in characters.
    qe::b32 isExpanding() const;

    std::string text;
    std::string title;  // empty = none
    qe::f32 expandSpeed = 0.0f;  // characters revealed per frame
    BalloonParam param;
    qe::s32 face = -1;
};
