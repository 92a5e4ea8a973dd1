/*
 * Runs short-lived screen signs frame by frame. The base update ends the task when its life time
 * has run out, projects a weakly held anchor (or one of its joints) to screen and advances
 * elapsed, and getAlpha derives the fade from elapsed. TaskBalloon adds its reveal speed to its
 * copied BalloonParam before the base update. Its render writes the followed screen position and
 * the fade alpha into that param and hands it to SysUI::drawBalloon. lateUpdate drops the anchor
 * once it has died, so later frames stop following it.
 */
#include "TaskBalloon.h"

#include "SysUI.h"
#include "qeStringRender.h"
#include "qeTaskModel.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

using namespace qe;

void TaskBalloonBase::update()
{
    // kill() does not end this call: the anchor is still followed and elapsed still grows in this
    // same frame.
    if (lifeTime != 0.0f && elapsed >= lifeTime) kill();
    task::Locater* anchor = anchor_.get();
    // With followTime 0 the sign follows every frame. Otherwise it follows only while elapsed is
    // below followTime, then stays where it was last placed.
    if (anchor && anchor->isAlive() && (followTime == 0.0f || followTime > elapsed)) followAnchor(*anchor);
    // elapsed grows after the checks, so the first frame sees 0.
    elapsed += getDeltaTime();
}

void TaskBalloonBase::followAnchor(task::Locater& anchor)
{
    math::Matrix world;
    anchor.computeWorldMatrix(world);
    if (anchorJoint != -1) {
        auto* model = dynamic_cast<task::Model*>(&anchor);
        // The joint's matrix is combined with the anchor's world matrix. The point is then read
        // from the translation row, _41 to _43.
        if (const module::Joint* joint = model ? model->findJoint(anchorJoint) : nullptr) world = joint->matrix * world;
    }
    const math::Vector3 point(world._41 + anchorOffset[0], world._42 + anchorOffset[1], world._43 + anchorOffset[2]);
    const Point2 screen = screen::toScreenPos(render::getCurrentCamera(), point);
    // The offset is added in 64 bits before the sum is clamped to a pixel.
    screenX = hud::clampPixel(s64(screen.x) + screenOffsetX);
    screenY = hud::clampPixel(s64(screen.y) + screenOffsetY);
}

void TaskBalloonBase::lateUpdate()
{
    TaskBase::lateUpdate();  // drops a parent that is no longer alive
    if (anchor_.get() && !anchor_.get()->isAlive()) anchor_.reset();
}

f32 TaskBalloonBase::getAlpha() const
{
    // A fade time of 0 gives an infinite ratio: at once fully in (or out).
    const f32 in = elapsed / fadeInTime;
    // Example: lifeTime 2, fadeOutTime 0.5 and elapsed 1.8 give (2 - 1.8) / 0.5 = 0.4. That is
    // less than the fade-in ratio, so alpha is 0.4. A 0 / 0 ratio (elapsed 0 with a fade time of
    // 0) is NaN, which gives 0.
    const f32 alpha = lifeTime != 0.0f ? std::min(in, (lifeTime - elapsed) / fadeOutTime) : in;
    return std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
}

TaskBalloon::TaskBalloon(const char* text, const char* title, const BalloonParam& param, f32 lifeTime, f32 fadeIn,
                         f32 fadeOut, f32 expandSpeed, s32 face)
    : text(text ? text : ""), title(title ? title : ""), expandSpeed(expandSpeed), param(param), face(face)
{
    this->lifeTime = lifeTime;
    fadeInTime = fadeIn;
    fadeOutTime = fadeOut;
    screenX = param.pos.x;
    screenY = param.pos.y;
    // A positive reveal speed turns "show all" (negative) into a reveal that starts from 0
    // characters.
    if (expandSpeed > kEpsilon && this->param.progressString < 0.0f) this->param.progressString = 0.0f;
}

void TaskBalloon::update()
{
    param.progressString += expandSpeed;  // once per frame, not scaled by time
    TaskBalloonBase::update();
}

void TaskBalloon::render()
{
    SysUI* ui = SysUI::getInstance();
    if (ui == nullptr) return;
    const f32 alpha = getAlpha();
    // The followed position replaces the param's own position every frame.
    param.pos = {screenX, screenY};
    param.colorFont.a = alpha;
    // The frame and the message are both drawn with colorFrame, so this alpha fades both.
    param.colorFrame.a = alpha;
    // An empty title is passed as null, so drawBalloon reserves no room for it.
    ui->drawBalloon(param, text.c_str(), title.empty() ? nullptr : title.c_str(), face);
}

b32 TaskBalloon::isExpanding() const
{
    if (param.progressString < 0.0f) return false;
    s32 characters = 0;
    // Counts the characters that decodeUtf8 yields before it returns a negative value. With "abc"
    // and a progress of 2.5, the balloon is still expanding.
    for (const char* position = text.c_str(); decodeUtf8(position) >= 0;) ++characters;
    return param.progressString < static_cast<f32>(characters);
}
