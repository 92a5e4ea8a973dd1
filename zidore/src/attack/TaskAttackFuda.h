// TaskAttackFuda: the talisman, a card that flies straight along its facing
// with a trail that stretches back towards where it was thrown. Both are
// drawn as direction sprites from the same tiled sheet.
#pragma once

#include "TaskZabuton.h"

class TaskAttackFuda : public TaskAttackAccel {
public:
    // The trail never reaches further back than this.
    static constexpr float kTrailMax = 300.0f;

    TaskAttackFuda();

    void render() override;
    // The trail, then the card, through the screen; nothing without a card sprite.
    void drawSprites();

    // The card's sprite (0 draws nothing), its tile grid and colour.
    qe::screen::GraphHandle spriteHandle = 0;
    qe::render::UtilTiledUv spriteTiles{2, 2, 4, 0.0f, 0};
    qe::ColorFloat spriteColor{1.0f, 1.0f, 1.0f, 1.0f};

    qe::math::Vector3 trailStart{0.0f, 0.0f, 0.0f};
    float length = 10.0f;  // of the card
    float width = 10.0f;   // of the card and its trail
    qe::s32 image = 0;     // the tile drawn
    qe::screen::GraphHandle trailHandle = 0;

    // The two sprites this frame would draw: the trail behind the card, then
    // the card centred on its position.
    qe::render::effect::SpriteDirElem trailSprite();
    qe::render::effect::SpriteDirElem cardSprite();

private:
    void tileOf(qe::render::effect::SpriteDirElem& sprite) const;
};
