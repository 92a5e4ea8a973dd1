// A number that pops up over a character and rises while it fades out.
#pragma once

#include "SysUI.h"
#include "TaskBalloon.h"

class TaskDigitSign : public TaskBalloonBase {
public:
    TaskDigitSign(qe::s32 value, qe::f32 lifeTime, qe::f32 fadeOutTime, qe::f32 rise, const DigitLayout& layout);

    void render() override;

    qe::s32 value = 0;
    qe::f32 rise = 0.0f;  // pixels risen over the fade-out
    DigitLayout layout;
};
