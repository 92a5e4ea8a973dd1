/*
 * Gives each element class its copy into draw memory through one template, and the centers used
 * for depth ordering. UtilTiledUv's cell arithmetic turns a frame number, or a time, into the UV
 * offset of a sprite-sheet cell.
 */
#include "qeEffectElement.h"

#include "qeCommandBuffer.h"

#include <cmath>
#include <new>

namespace qe::render {
namespace effect {

template <class T>
EffectElementBase* EffectElementBase::copyInto(const T& element, CommandBuffer* buffer)
{
    if (buffer == nullptr) return nullptr;
    void* memory = buffer->allocate(sizeof(T));
    // sizeof(T) and the copy constructor come from the static type that each copyTo passes, so
    // every class copies its own full layout.
    return memory ? new (memory) T(element) : nullptr;
}

EffectElementBase* SpritePointElement::copyTo(CommandBuffer* buffer) const { return copyInto(*this, buffer); }
EffectElementBase* SpriteDirElem::copyTo(CommandBuffer* buffer) const { return copyInto(*this, buffer); }
EffectElementBase* Sprite2DElem::copyTo(CommandBuffer* buffer) const { return copyInto(*this, buffer); }
EffectElementBase* QuadElement::copyTo(CommandBuffer* buffer) const { return copyInto(*this, buffer); }

math::Vector3 SpriteDirElem::getCenter() const { return (start + end) * 0.5f; }
math::Vector3 QuadElement::getCenter() const { return (pointA + pointB) * 0.5f; }

}  // namespace effect

UtilTiledUv::UtilTiledUv(u32 columnCount, u32 rowCount, u32 frames, f32 cellGap, b32 looping)
{
    setup(columnCount, rowCount, frames, cellGap, looping);
}

void UtilTiledUv::setup(u32 columnCount, u32 rowCount, u32 frames, f32 cellGap, b32 looping)
{
    gap = cellGap;
    setDivision(columnCount, rowCount);
    // Zero frames becomes one, so getUv's modulo and its last-frame index stay defined.
    frameCount = frames > 0 ? frames : 1;
    loop = looping;
}

void UtilTiledUv::setDivision(u32 columnCount, u32 rowCount)
{
    // A count of 0 or 1 becomes 1, so 1/columns and getUv's divisions never meet zero.
    columns = columnCount < 2 ? 1 : columnCount;
    rows = rowCount < 2 ? 1 : rowCount;
    updateCellSize();
}

void UtilTiledUv::setGap(f32 cellGap)
{
    gap = cellGap;
    updateCellSize();
}

void UtilTiledUv::updateCellSize()
{
    // The gap is taken off each cell: 4 columns with a gap of 0.01 give a width of 0.24.
    cellWidth = 1.0f / static_cast<f32>(columns) - gap;
    cellHeight = 1.0f / static_cast<f32>(rows) - gap;
}

void UtilTiledUv::getUv(u32 frame, f32 uv[2], s32& finished) const
{
    // On a 4 by 4 sheet with 16 frames and no gap, frame 6 is row 1, column 2, so uv is (0.5,
    // 0.25); without looping, frame 20 is clamped to 15 and finished is 1.
    finished = 0;
    if (loop) {
        frame %= frameCount;
    } else if (frame >= frameCount) {
        frame = frameCount - 1;
        finished = 1;
    }
    // More frames than cells start over at the first row rather than
    // reading below the texture.
    const u32 row = (frame / columns) % rows;
    uv[0] = cellWidth * static_cast<f32>(frame % columns) + gap;
    uv[1] = gap + cellHeight * static_cast<f32>(row);
}

void UtilTiledUv::getUvAtTime(f32 time, f32 frameDuration, f32 uv[2], s32& finished) const
{
    // Truncation picks the frame in progress: 0.6 s at 0.25 s per frame is 2.4, so frame 2.
    const double frames = std::trunc(static_cast<double>(time) / static_cast<double>(frameDuration));
    // Out-of-range quotients (zero duration, huge times) give frame 0 rather
    // than an undefined conversion.
    const s64 whole = std::isfinite(frames) && std::fabs(frames) < 9.0e18 ? static_cast<s64>(frames) : 0;
    getUv(static_cast<u32>(whole), uv, finished);
}

}  // namespace qe::render
