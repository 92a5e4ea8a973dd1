/*
 * Draws the talisman after the accelerating attack's own render: a trail sprite behind the card,
 * then the card sprite. tileOf fills both from the same tile grid, colour and width.
 */
#include "TaskAttackFuda.h"

#include "qeDebugOutput.h"

#include <algorithm>

using qe::math::Vector3;
using qe::render::effect::SpriteDirElem;

TaskAttackFuda::TaskAttackFuda()
{
    turnCollision = 1;
    speed = 1.0f;
    speedMax = 1000.0f;
}

void TaskAttackFuda::tileOf(SpriteDirElem& sprite) const
{
    showTile(spriteTiles, image, sprite);
    sprite.color = spriteColor;
    sprite.width = width;
}

SpriteDirElem TaskAttackFuda::trailSprite()
{
    const Vector3 at = *getPos();
    const Vector3 forward = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat());
    // The trail runs from the card back against its facing, as long as the distance to trailStart
    // but no longer than kTrailMax: a card 500 away gives a trail of 300.
    const float back = std::min((at - trailStart).length(), kTrailMax);
    SpriteDirElem sprite;
    sprite.start = at;
    sprite.end = at - forward * back;
    tileOf(sprite);
    return sprite;
}

SpriteDirElem TaskAttackFuda::cardSprite()
{
    const Vector3 half = rotateVector(Vector3(0.0f, 0.0f, 1.0f), *getQuat()) * (length * 0.5f);
    SpriteDirElem sprite;
    sprite.start = *getPos() + half;
    sprite.end = *getPos() - half;
    tileOf(sprite);
    return sprite;
}

void TaskAttackFuda::render()
{
    TaskAttackAccel::render();
    drawSprites();
}

void TaskAttackFuda::drawSprites()
{
    qe::system::Screen* screen = qe::system::Screen::getInstance();
    if (!screen || !spriteHandle) return;
    // Only a direction-sprite handle is drawn; a handle of another kind is reported and nothing is
    // drawn.
    if (qe::screen::getHandleEffectType(spriteHandle) != qe::render::effect::EffectSpriteDir) {
        QE_FAIL("スプライトタイプ不適合");
        return;
    }
    if (trailHandle) screen->drawSpriteDir(trailHandle, trailSprite());
    screen->drawSpriteDir(spriteHandle, cardSprite());
}
