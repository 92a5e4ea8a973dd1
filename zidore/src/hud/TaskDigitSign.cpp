/*
 * Draws a number that rises while it fades out. Render finds how far through the fade-out the sign
 * is and lifts a copy of the layout by that fraction of rise. It then draws the value with the
 * base's alpha.
 */
#include "TaskDigitSign.h"

#include <algorithm>
#include <cmath>

using namespace qe;

TaskDigitSign::TaskDigitSign(s32 value, f32 lifeTime, f32 fadeOutTime, f32 rise, const DigitLayout& layout)
    : value(value), rise(rise), layout(layout)
{
    this->lifeTime = lifeTime;
    this->fadeOutTime = fadeOutTime;
    fadeInTime = 0.1f;
}

void TaskDigitSign::render()
{
    // Example: lifeTime 1, fadeOutTime 0.25 and elapsed 0.9 give 0.6. A rise of 20 then lifts the
    // number 12 pixels. A fade-out time of 0 can give NaN, which counts as 0.
    const f32 fade = (elapsed - (lifeTime - fadeOutTime)) / fadeOutTime;
    const f32 risen = std::isnan(fade) ? 0.0f : std::clamp(fade, 0.0f, 1.0f);
    DigitLayout shown = layout;
    shown.x = screenX;
    shown.y = hud::clampPixel(s64(screenY) - hud::truncToInt(rise * risen));
    shown.color.a = getAlpha();
    // The value widened as a signed number, as the sign always has.
    drawDigitsWithFont(shown, static_cast<u64>(static_cast<s64>(value)), 0);
}
