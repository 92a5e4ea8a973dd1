// Effect elements: the small value objects every effect draw is made of
// (point sprites, directional sprites, 2D screen sprites, ribbon segments),
// and the sprite-sheet cell animation that picks their UV rectangles.
#pragma once

#include "qeMath.h"
#include "qeObject.h"
#include "qeTypes.h"

namespace qe::render {

class CommandBuffer;

namespace effect {

enum EffectType : s32 {
    EffectSpritePoint = 0,
    EffectSpriteDir = 1,
    Effect2DSprite = 2,
    EffectQuad = 3,
    EffectTypeCount = 4,
};

class EffectElementBase {
public:
    virtual ~EffectElementBase() = default;
    // Kept for derived elements; does nothing in every engine element.
    virtual void onHook(u32) {}
    // Where the element is, for the depth ordering of its instance.
    virtual math::Vector3 getCenter() const = 0;
    virtual s32 getEffectType() const = 0;
    // A copy of the same class in the buffer's draw memory; null when the
    // memory is exhausted (reported by the buffer).
    virtual EffectElementBase* copyTo(CommandBuffer* buffer) const = 0;

protected:
    EffectElementBase() = default;
    EffectElementBase(const EffectElementBase&) = default;
    EffectElementBase& operator=(const EffectElementBase&) = default;

    // Places a copy of `element` in draw memory.
    template <class T>
    static EffectElementBase* copyInto(const T& element, CommandBuffer* buffer);
};

struct SpriteBaseElem : EffectElementBase {
    ColorFloat color;
    f32 uvOffset[2] = {0.0f, 0.0f};
    f32 uvSize[2] = {1.0f, 1.0f};
};

struct SpritePointElement : SpriteBaseElem {
    math::Vector3 getCenter() const override { return position; }
    // Final: every point sprite, particles included, is drawn from a copy of
    // these fields, which lets PointSpriteInstances copy without a call.
    s32 getEffectType() const final { return EffectSpritePoint; }
    EffectElementBase* copyTo(CommandBuffer* buffer) const final;

    math::Vector3 position{0.0f, 0.0f, 0.0f};
    f32 size = 1.0f;
    f32 rotation = 0.0f;  // radians; only honoured when drawn as quads
};

struct SpriteDirElem : SpriteBaseElem {
    math::Vector3 getCenter() const override;
    s32 getEffectType() const override { return EffectSpriteDir; }
    EffectElementBase* copyTo(CommandBuffer* buffer) const override;

    math::Vector3 start{0.0f, 0.0f, 0.0f};
    math::Vector3 end{0.0f, 0.0f, 0.0f};
    f32 width = 20.0f;
    b32 faceCamera = 1;
    math::Vector3 facing{0.0f, 1.0f, 0.0f};  // used when faceCamera is 0
};

struct Sprite2DElem : SpriteBaseElem {
    math::Vector3 getCenter() const override { return math::kVector3Zero; }
    s32 getEffectType() const override { return Effect2DSprite; }
    EffectElementBase* copyTo(CommandBuffer* buffer) const override;

    f32 position[2] = {0.0f, 0.0f};  // top-left corner, screen fractions
    f32 size[2] = {100.0f, 100.0f};  // screen fractions; callers always set it
    f32 reserved = 0.0f;
    f32 rotation = 0.0f;
    f32 rotCenter[2] = {0.5f, 0.5f};  // fractions of the size
};

struct QuadElement : EffectElementBase {
    math::Vector3 getCenter() const override;
    s32 getEffectType() const override { return EffectQuad; }
    EffectElementBase* copyTo(CommandBuffer* buffer) const override;

    ColorFloat color;
    math::Vector3 pointA{0.0f, 0.0f, 0.0f};
    math::Vector3 pointB{0.0f, 100.0f, 0.0f};
    b32 ownUv = 0;
    b32 cut = 0;  // interrupts the ribbon
    f32 uvA[2] = {0.0f, 1.0f};
    f32 uvB[2] = {0.0f, 0.0f};
};

}  // namespace effect

// The state of a sprite-sheet animation over equal cells.
struct UtilTiledUv {
    UtilTiledUv() = default;
    UtilTiledUv(u32 columns, u32 rows, u32 frames, f32 gap, b32 loop);

    void setup(u32 columns, u32 rows, u32 frames, f32 gap, b32 loop);
    void setDivision(u32 columns, u32 rows);
    void setGap(f32 gap);
    // UV offset of frame n's cell; finished is 1 when a non-looping
    // animation is at or past its last frame.
    void getUv(u32 frame, f32 uv[2], s32& finished) const;
    void getUvAtTime(f32 time, f32 frameDuration, f32 uv[2], s32& finished) const;

    u32 columns = 4;
    u32 rows = 4;
    u32 frameCount = 16;
    f32 gap = 0.0f;
    b32 loop = 0;
    f32 cellWidth = 0.25f;
    f32 cellHeight = 0.25f;

private:
    void updateCellSize();
};

class ModTiledTexAnim : public Object, public UtilTiledUv {
public:
    using UtilTiledUv::UtilTiledUv;
};

}  // namespace qe::render
