// The screen system: 2D drawing through batches named by graph handles.
// Callers open a handle on a texture with fixed settings, queue sprites on
// it with priorities between begin and end of a frame; end turns every
// non-empty batch into one effect tag per priority.
#pragma once

#include "qeEffect.h"
#include "qeMath.h"
#include "qeObject.h"
#include "qeScreenParam.h"
#include "qeSingleton.h"
#include "qeTypes.h"

#include <map>
#include <vector>

namespace qe::task { class Camera; }

namespace qe::screen {

using GraphHandle = s64;

constexpr s32 kLogicalWidth = 1280;
constexpr s32 kLogicalHeight = 720;
constexpr s32 kMinPriority = -8;
constexpr s32 kMaxPriority = 7;
constexpr s32 kPriorityCount = kMaxPriority - kMinPriority + 1;

struct BatchState {
    b32 depthTest = 1;
    b32 depthWrite = 0;
    f32 colorScale = 1.0f;  // steps of 1/64 within 0..255/64
};

// The handle of (texture identity, settings); see the bit layout in the
// source. The texture identity is the object's serial id.
GraphHandle makeGraphHandle(u32 textureId, s32 elementType, s32 pass, s32 blendOp, const BatchState& state);
s32 getHandleEffectType(GraphHandle handle);

class BatchParam : public Object {
public:
    // Holds `texture` (a module texture) and builds the batch's parameter.
    BatchParam(Object* texture, s32 pass, s32 blendOp, const BatchState& state);
    ~BatchParam() override;
    void onFinalRelease() override;

    void queue(s32 priority, render::effect::EffectElementBase* element);
    void clearQueued();

    b32 resourceTexture = 0;
    Object* texture = nullptr;                         // one reference held
    render::effect::EffectParameter* param = nullptr;  // one reference held
    std::vector<render::effect::EffectElementBase*> lists[kPriorityCount];  // owned
};

// Logical pixels of a world position seen by `camera`; (-1, -1) without a
// camera or for a point not in front of it.
Point2 toScreenPos(const task::Camera* camera, const math::Vector3& position);

}  // namespace qe::screen

namespace qe::system {

class Screen : public SystemBase, public Singleton<Screen> {
public:
    Screen();
    ~Screen();

    void term() override;

    screen::GraphHandle openHandle(const screen::BatchState& state, s32 elementType, Object* texture, s32 pass,
                                   s32 blendOp);
    screen::GraphHandle openHandleFromFile(const char* path, s32 elementType, s32 pass, s32 blendOp,
                                           const screen::BatchState& state);
    s32 closeHandle(screen::GraphHandle handle);

    void begin();
    void end();

    b32 drawGraph(screen::GraphHandle handle, s32 priority, const screen::GraphParam& param);
    b32 drawSpritePoint(screen::GraphHandle handle, const render::effect::SpritePointElement& element);
    b32 drawSpriteDir(screen::GraphHandle handle, const render::effect::SpriteDirElem& element);

    b32 isDrawing() const { return drawing_; }
    f32 getAspect() const { return aspect_; }
    // The batch of a handle, null when none is open.
    screen::BatchParam* findBatch(screen::GraphHandle handle) const;
    std::size_t batchCount(s32 elementType) const;

private:
    using BatchMap = std::map<screen::GraphHandle, screen::BatchParam*>;

    // The batch for a queue call of `elementType`, or null (reported).
    screen::BatchParam* batchForQueue(screen::GraphHandle handle, s32 elementType) const;
    void emitBatches(s32 elementType);
    void releaseFrameReferences(BatchMap& batches);

    BatchMap batches_[render::effect::EffectTypeCount];
    const s32 width_ = screen::kLogicalWidth;
    const s32 height_ = screen::kLogicalHeight;
    const f32 designAspect_ = 1280.0f / 720.0f;
    f32 aspect_ = 1280.0f / 720.0f;
    b32 drawing_ = 0;
};

}  // namespace qe::system
