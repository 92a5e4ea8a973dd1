// The gallery's effect scenes: a particle burst, ribbon trails and the
// game's resident effect slots.
#include "effectScenes.h"

#include "EffectZo.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeEffect.h"
#include "qeEffectRender.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

namespace gallery {

using namespace qe;

namespace {

// Builds a one-off effect parameter with the pass, blend operation and texture, and asks the
// effect system for a tag of that element kind. The parameter record is released once the tag has
// been requested; only the tag is returned.
render::effect::TagEffect* effectTag(s32 elementType, s32 pass, s32 blendOp, module::Texture* texture)
{
    auto* param = new render::effect::EffectParameter;
    param->pass = pass;
    param->blendOp = blendOp;
    param->setTexture(texture);
    render::effect::TagEffect* tag = render::effect::requestEffectTag(*param, elementType);
    param->release();
    return tag;
}

}  // namespace

// A burst over the floor: additive sparks as point sprites, additive
// streaks as directional sprites along their flight, translucent smoke
// puffs behind them.
void sceneParticleBurst(render::CommandBuffer& buffer)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    const math::Vector3 origin(0.0f, 90.0f, 0.0f);
    TagEffect* smoke = effectTag(EffectSpritePoint, 2, 1, content().disc);
    for (int i = 0; i < 12; ++i) {
        SpritePointElement puff;
        // 0.5236 is about a twelfth of a full turn, so the twelve puffs go once round an ellipse
        // 70 wide and 45 high, set 40 behind the burst.
        const f32 angle = f32(i) * 0.5236f;
        puff.position = origin + math::Vector3(std::cos(angle) * 70.0f, std::sin(angle) * 45.0f, -40.0f);
        puff.size = 90.0f;
        puff.color = ColorFloat(0.9f, 0.5f, 1.0f, 0.8f);
        addEffectInstance(smoke, &puff);
    }
    TagEffect* sparks = effectTag(EffectSpritePoint, 3, 2, content().disc);
    TagEffect* streaks = effectTag(EffectSpriteDir, 3, 2, content().disc);
    // Directions on a rough sphere, spread by the golden angle.
    for (int i = 0; i < 48; ++i) {
        // Heights run evenly from 1 - 1/48 ≈ 0.979 at i = 0 down to about -0.979 at i = 47, and
        // ring is the circle radius at that height, so each direction has unit length.
        const f32 up = 1.0f - 2.0f * (f32(i) + 0.5f) / 48.0f;
        const f32 ring = std::sqrt(1.0f - up * up);
        const f32 turn = f32(i) * 2.39996f;
        const math::Vector3 direction(ring * std::cos(turn), up, ring * std::sin(turn));
        SpritePointElement spark;
        spark.position = origin + direction * 110.0f;
        spark.size = 22.0f;
        // The green channel follows ring, so sparks near the equator are brighter yellow (1.0) and
        // sparks near the poles are redder (about 0.64).
        spark.color = ColorFloat(1.0f, 0.6f + 0.4f * ring, 0.2f, 1.0f);
        addEffectInstance(sparks, &spark);
        // Only even directions get a streak, giving 24 streaks that run from 30 to 95 units out,
        // inside the 110-unit shell of sparks.
        if (i % 2) continue;
        SpriteDirElem streak;
        streak.start = origin + direction * 30.0f;
        streak.end = origin + direction * 95.0f;
        streak.width = 10.0f;
        streak.color = ColorFloat(0.4f, 0.7f, 1.0f, 1.0f);
        addEffectInstance(streaks, &streak);
    }
    pushSunAndSky(buffer);
}

// Two ribbons: an additive spiral rising and widening as it brightens, and
// a translucent wave in front of it.
void sceneRibbonTrail(render::CommandBuffer& buffer)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 180.0f, 420.0f), math::Vector3(0.0f, 90.0f, 0.0f));
    drawFloor();
    TagEffect* spiral = effectTag(EffectQuad, 3, 2, nullptr);
    constexpr int Segments = 64;
    for (int i = 0; i < Segments; ++i) {
        // t runs from 0 on the first segment to exactly 1 on the last, and drives angle, height,
        // width, colour and alpha together.
        const f32 t = f32(i) / f32(Segments - 1);
        // Twelve radians is just under two turns, over a rise from 10 to 190 units.
        const f32 angle = t * 12.0f;
        const math::Vector3 centre(std::cos(angle) * 110.0f, 10.0f + t * 180.0f, std::sin(angle) * 110.0f);
        QuadElement segment;
        segment.pointA = centre - math::Vector3(0.0f, 6.0f + 10.0f * t, 0.0f);
        segment.pointB = centre + math::Vector3(0.0f, 6.0f + 10.0f * t, 0.0f);
        // Alpha equals t, so the spiral starts fully transparent at the floor and becomes opaque
        // at its top.
        segment.color = ColorFloat(0.2f + 0.8f * t, 0.5f, 1.0f - 0.7f * t, t);
        addEffectInstance(spiral, &segment);
    }
    TagEffect* band = effectTag(EffectQuad, 2, 1, content().white);
    for (int i = 0; i < 24; ++i) {
        // Twenty-four points 20 apart span x from -230 to 230, on a sine wave 25 high round y =
        // 40, at z = 120 in front of the spiral.
        const f32 x = -230.0f + 20.0f * f32(i);
        const f32 y = 40.0f + 25.0f * std::sin(f32(i) * 0.45f);
        QuadElement segment;
        segment.pointA = math::Vector3(x, y - 18.0f, 120.0f);
        segment.pointB = math::Vector3(x, y + 18.0f, 120.0f);
        segment.color = ColorFloat(0.2f, 0.9f, 0.8f, 0.6f);
        addEffectInstance(band, &segment);
    }
    pushSunAndSky(buffer);
}

// The game's 46 resident effect slots, each drawn through its own slot with
// the element kind of its type: point sprites, direction sprites, ribbons
// and screen sprites; atlases show their middle frame.
void sceneEffectSlots(render::CommandBuffer&)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 0.0f, 560.0f), math::Vector3(0.0f, 0.0f, 0.0f));
    EffectZo effects;
    effects.init(nullptr);
    constexpr int Columns = 8;
    for (int slot = 0; slot < EffectZo::kSlotCount; ++slot) {
        const ResidentEffectSlot& resident = effects.slots[slot];
        // Slots fill an 8-column grid 60 units apart, e.g. slot 13 sits in column 5, row 1, at
        // (90, 90); the 46 slots take six rows, from y = 150 down to -150.
        const f32 x = -210.0f + 60.0f * f32(slot % Columns);
        const f32 y = 150.0f - 60.0f * f32(slot / Columns);
        f32 uvSize[2] = {1.0f, 1.0f};
        f32 uvOffset[2] = {0.0f, 0.0f};
        // Atlased slots sample one cell: the UV size is the cell size and the offset is that of
        // the middle frame; the finished flag is not used.
        if (resident.tileAnimation) {
            uvSize[0] = resident.tileAnimation->cellWidth;
            uvSize[1] = resident.tileAnimation->cellHeight;
            s32 finished = 0;
            resident.tileAnimation->getUv(resident.tileAnimation->frameCount / 2, uvOffset, finished);
        }
        switch (resident.effectType) {
        case EffectSpritePoint: {
            SpritePointElement point;
            point.position = math::Vector3(x, y, 0.0f);
            point.size = 56.0f;
            std::copy(uvSize, uvSize + 2, point.uvSize);
            std::copy(uvOffset, uvOffset + 2, point.uvOffset);
            effects.drawInSlot(slot, &point);
            break;
        }
        case EffectSpriteDir: {
            SpriteDirElem bolt;
            bolt.start = math::Vector3(x - 24.0f, y - 16.0f, 0.0f);
            bolt.end = math::Vector3(x + 24.0f, y + 16.0f, 0.0f);
            bolt.width = 24.0f;
            effects.drawInSlot(slot, &bolt);
            break;
        }
        case EffectQuad:
            // Two vertical edges 48 apart make the one quad the ribbon stretches between.
            for (int edge = 0; edge < 2; ++edge) {
                QuadElement segment;
                segment.pointA = math::Vector3(x - 24.0f + 48.0f * f32(edge), y - 18.0f, 0.0f);
                segment.pointB = math::Vector3(x - 24.0f + 48.0f * f32(edge), y + 18.0f, 0.0f);
                effects.drawInSlot(slot, &segment);
            }
            break;
        default: {
            // The screen sprite covers the cell's place on the screen.
            math::Vector3 topLeft(x - 25.0f, y + 25.0f, 0.0f);
            math::Vector3 bottomRight(x + 25.0f, y - 25.0f, 0.0f);
            const task::Camera* camera = render::getCurrentCamera();
            // D3DX multiplies row vectors, so view times projection takes a world point straight
            // to clip space, and TransformCoord divides by w into -1..1.
            const math::Matrix viewProjection = camera->view * camera->projection;
            d3dx::D3DXVec3TransformCoord(&topLeft, &topLeft, &viewProjection);
            d3dx::D3DXVec3TransformCoord(&bottomRight, &bottomRight, &viewProjection);
            Sprite2DElem sprite;
            // Device coordinates are remapped to 0..1 with y flipped, e.g. an x of -0.2 becomes
            // 0.4 and a y of 0.3 becomes 0.35.
            sprite.position[0] = topLeft.x * 0.5f + 0.5f;
            sprite.position[1] = 0.5f - topLeft.y * 0.5f;
            // Sizes are the corner differences halved, matching the same 0..1 scale as the
            // position.
            sprite.size[0] = (bottomRight.x - topLeft.x) * 0.5f;
            sprite.size[1] = (topLeft.y - bottomRight.y) * 0.5f;
            effects.drawInSlot(slot, &sprite);
            break;
        }
        }
    }
    // The tags keep their textures; the slots go with the system.
    effects.clearTags();
    // term runs only after clearTags, which keeps the order the existing note gives.
    effects.term();
}

}  // namespace gallery
