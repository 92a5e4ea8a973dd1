/*
 * Keeps the 2D screen's batches: each batch pairs one texture with fixed draw settings, is keyed
 * by a 64-bit handle built from them, and is shared by reference count among everyone who opened
 * that handle. Between begin and end, draw calls copy sprite records into the batch's priority
 * lists. end hands each non-empty list to the effect renderer as one tag, deletes the records and
 * drops the frame's reference. begin adds that frame reference to every batch, and openHandle adds
 * it to a batch created mid-frame, so a batch closed during a frame lives until end.
 */
#include "qeScreen.h"

#include "qeCamera.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeView.h"

#include <algorithm>
#include <cmath>

namespace qe::screen {

using render::effect::EffectElementBase;
using render::effect::EffectParameter;

// Bits 0-3 pass, 4-7 blend operation, 8-11 element type, 18-19 the integer
// part of the colour scale, 20 depth test, 21 depth write, 32-63 the
// texture's identity.
GraphHandle makeGraphHandle(u32 textureId, s32 elementType, s32 pass, s32 blendOp, const BatchState& state)
{
    // Only the integer part of the scale, modulo 4, reaches the handle. For example, 2.7
    // contributes 2.
    const u64 scale = static_cast<u64>(static_cast<s64>(std::trunc(state.colorScale)) & 3);
    // Example: texture id 5, element type 2, pass 3, blend op 1, scale 1.0, depth test on and
    // depth write off give 0x0000000500140213.
    const u64 bits = (static_cast<u64>(pass) & 0xF) | (static_cast<u64>(blendOp) & 0xF) << 4 |
                     (static_cast<u64>(elementType) & 0xF) << 8 | scale << 18 |
                     static_cast<u64>(state.depthTest ? 1 : 0) << 20 |
                     static_cast<u64>(state.depthWrite ? 1 : 0) << 21 | static_cast<u64>(textureId) << 32;
    return static_cast<GraphHandle>(bits);
}

// Reads bits 8-11 back, so the result is always 0..15 and never negative.
s32 getHandleEffectType(GraphHandle handle) { return static_cast<s32>((static_cast<u64>(handle) >> 8) & 0xF); }

BatchParam::BatchParam(Object* textureObject, s32 pass, s32 blendOp, const BatchState& state)
{
    if (!QE_CHECK(textureObject != nullptr, "テクスチャは最低限必要")) return;
    // The batch keeps this reference until onFinalRelease. The caller keeps its own.
    textureObject->addRef();
    texture = textureObject;
    // A texture resource draws through the device texture it holds.
    auto* moduleTexture = dynamic_cast<module::Texture*>(textureObject);
    // A resource texture is held as given, but the parameter is set from the device texture it
    // wraps.
    if (auto* resourceTexture = dynamic_cast<resource::Texture*>(textureObject)) {
        moduleTexture = resourceTexture->getTexture();
    } else if (moduleTexture == nullptr) {
        QE_FAIL("resource::Textureかmodule::Textureでないと不正");
    }

    // The parameter is built even when no device texture is found. It is then left without a
    // texture by the check below.
    param = new EffectParameter;
    param->pass = pass;
    param->blendOp = blendOp;
    param->pointQuad = 1;
    // Bit 0 is depth test and bit 1 is depth write; the other flag bits are kept as they were.
    param->renderFlags = (param->renderFlags & ~3u) | (state.depthTest ? 1u : 0u) | (state.depthWrite ? 2u : 0u);
    // The scale is kept in steps of 1/64 in its low 8 bits. For example, 1.5 gives 96/64 = 1.5,
    // while 4.0 gives 256 & 0xFF = 0, which is black.
    const f32 s = static_cast<f32>(static_cast<s32>(std::trunc(state.colorScale * 64.0f)) & 0xFF) / 64.0f;
    param->color = ColorFloat(s, s, s, 1.0f);
    if (!QE_CHECK(moduleTexture != nullptr, "モジュールテクスチャが無い、不正")) return;
    param->setTexture(moduleTexture);
}

BatchParam::~BatchParam() { clearQueued(); }

// Queued records are deleted before the parameter and the texture are let go. The destructor also
// clears the queue for a batch destroyed another way.
void BatchParam::onFinalRelease()
{
    clearQueued();
    if (param) {
        param->release();
        param = nullptr;
    }
    if (texture) {
        texture->release();
        texture = nullptr;
    }
}

void BatchParam::queue(s32 priority, EffectElementBase* element)
{
    // Out-of-range priorities are pinned, not rejected. For example, priority 20 goes to list 15
    // and -8 goes to list 0.
    const s32 bounded = std::clamp(priority, kMinPriority, kMaxPriority);
    lists[bounded - kMinPriority].push_back(element);
}

void BatchParam::clearQueued()
{
    for (auto& list : lists) {
        // The lists own their records, which are allocated with new by the Screen draw calls.
        for (EffectElementBase* element : list) delete element;
        list.clear();
    }
}

Point2 toScreenPos(const task::Camera* camera, const math::Vector3& position)
{
    if (camera == nullptr) return {-1, -1};
    d3dx::D3DXVECTOR4 clip;
    // D3DX row-vector order: the view is applied first, then the projection.
    const math::Matrix viewProjection = camera->view * camera->projection;
    d3dx::D3DXVec3Transform(&clip, &position, &viewProjection);
    // A point at or behind the eye has no place on the screen; dividing by
    // its w would mirror it onto the screen (or divide by zero).
    if (!(clip.w > 0.0f)) return {-1, -1};
    // Maps clip -1..1 to 0..1, with y flipped so the top of the screen is 0. For example, NDC (0,
    // 0) gives (640, 360). Points off the screen are not clipped and give values outside 0..1280
    // or 0..720.
    const f32 x = clip.x / clip.w * 0.5f + 0.5f;
    const f32 y = clip.y / clip.w * -0.5f + 0.5f;
    return {static_cast<s32>(std::trunc(static_cast<f32>(kLogicalWidth) * x)),
            static_cast<s32>(std::trunc(static_cast<f32>(kLogicalHeight) * y))};
}

}  // namespace qe::screen

namespace qe::system {

using render::effect::EffectTypeCount;
using screen::BatchParam;
using screen::GraphHandle;

Screen::Screen() = default;
Screen::~Screen() { term(); }

void Screen::term()
{
    for (BatchMap& batches : batches_) {
        if (batches.empty()) continue;
        // Any batch still open at term is reported and then destroyed. It is released down to one
        // reference, then the last one is released.
        QE_FAIL("開放漏れがある");
        for (auto& [handle, batch] : batches) {
            while (batch->getRefCount() > 1) batch->release();
            batch->release();
        }
        batches.clear();
    }
    drawing_ = 0;
    initialized = 0;
}

GraphHandle Screen::openHandle(const screen::BatchState& state, s32 elementType, Object* texture, s32 pass,
                               s32 blendOp)
{
    // Zero is the "no handle" value. closeHandle and findBatch find nothing for it.
    if (texture == nullptr) return 0;
    if (!QE_CHECK(elementType >= 0 && elementType < EffectTypeCount, "エフェクトタイプが不正")) return 0;
    const GraphHandle handle = screen::makeGraphHandle(texture->getID(), elementType, pass, blendOp, state);
    BatchMap& batches = batches_[elementType];
    const auto found = batches.find(handle);
    // The same texture and settings always give the same handle, so every opener shares one batch
    // and each open adds one reference.
    if (found != batches.end()) {
        found->second->addRef();
        return handle;
    }
    auto* batch = new BatchParam(texture, pass, blendOp, state);
    // begin already gave the existing batches their frame reference. This gives a new batch one
    // too, so end's release does not take the opener's.
    if (drawing_) batch->addRef();  // the frame's reference
    batches.emplace(handle, batch);
    return handle;
}

GraphHandle Screen::openHandleFromFile(const char* path, s32 elementType, s32 pass, s32 blendOp,
                                       const screen::BatchState& state)
{
    // A null texture from loading gives 0 and opens nothing.
    module::Texture* texture = render::effect::loadTextureFromRoot(path);
    if (texture == nullptr) return 0;
    const GraphHandle handle = openHandle(state, elementType, texture, pass, blendOp);
    // This runs even when openHandle returned 0, so a failed open leaves no texture reference
    // behind.
    texture->release();  // the batch keeps its own
    return handle;
}

s32 Screen::closeHandle(GraphHandle handle)
{
    const s32 type = screen::getHandleEffectType(handle);
    BatchParam* batch = findBatch(handle);
    if (batch == nullptr) {
        QE_FAIL("クローズ対象のハンドルが見つからない");
        return -1;
    }
    BatchMap& batches = batches_[type];
    // The returned count includes the frame reference while drawing. Closing the last opener
    // mid-frame therefore returns 1, and the batch survives to end with its queued sprites.
    const s32 left = batch->getRefCount() - 1;
    // The map entry goes before the release that may destroy the batch.
    if (left == 0) batches.erase(handle);
    batch->release();
    return left;
}

void Screen::begin()
{
    if (drawing_) QE_FAIL("既にスクリーン描画が開始している");
    // Without a current camera, the aspect from the previous frame is kept.
    if (const task::Camera* camera = render::getCurrentCamera()) aspect_ = camera->aspect;
    for (BatchMap& batches : batches_)
        for (auto& entry : batches) entry.second->addRef();
    drawing_ = 1;
}

void Screen::end()
{
    if (!QE_CHECK(drawing_, "スクリーン描画が開始していない")) return;
    for (s32 type = 0; type < EffectTypeCount; ++type) {
        // Records are deleted only after emitBatches has passed them to the effect tags.
        emitBatches(type);
        for (auto& entry : batches_[type]) entry.second->clearQueued();
        releaseFrameReferences(batches_[type]);
    }
    drawing_ = 0;
}

void Screen::emitBatches(s32 elementType)
{
    // Priority is the outer loop, so every batch's lowest-priority list is requested before any
    // batch's next list. Within one priority, batches follow handle order.
    for (s32 list = 0; list < screen::kPriorityCount; ++list) {
        for (auto& [handle, batch] : batches_[elementType]) {
            const auto& queued = batch->lists[list];
            if (queued.empty() || batch->param == nullptr) continue;
            render::effect::TagEffect* tag = render::effect::requestEffectTag(*batch->param, elementType);
            // When no tag is granted, the list is skipped, and its records are deleted at end
            // without being drawn.
            if (tag == nullptr) continue;
            for (const auto* element : queued) render::effect::addEffectInstance(tag, element);
        }
    }
}

void Screen::releaseFrameReferences(BatchMap& batches)
{
    for (auto it = batches.begin(); it != batches.end();) {
        BatchParam* batch = it->second;
        // The batch held only by this frame, because every opener has closed it, leaves the map.
        // The iterator is moved on before the release can destroy the batch.
        const bool last = batch->getRefCount() == 1;
        it = last ? batches.erase(it) : std::next(it);
        batch->release();
    }
}

BatchParam* Screen::batchForQueue(GraphHandle handle, s32 elementType) const
{
    if (!QE_CHECK(drawing_, "スクリーン描画が開始していない")) return nullptr;
    // A handle opened for one element type cannot queue records of another, because its bits 8-11
    // must match the draw call's type.
    if (!QE_CHECK(screen::getHandleEffectType(handle) == elementType, "エフェクトタイプ不適合")) return nullptr;
    const auto found = batches_[elementType].find(handle);
    return found == batches_[elementType].end() ? nullptr : found->second;
}

b32 Screen::drawGraph(GraphHandle handle, s32 priority, const screen::GraphParam& param)
{
    BatchParam* batch = batchForQueue(handle, render::effect::Effect2DSprite);
    if (batch == nullptr) return false;
    // Positions and sizes become fractions of the logical 1280 x 720 screen.
    const f32 w = static_cast<f32>(width_);
    const f32 h = static_cast<f32>(height_);
    auto* element = new render::effect::Sprite2DElem;
    element->color = param.color;
    element->uvOffset[0] = param.uvOffset[0];
    element->uvOffset[1] = param.uvOffset[1];
    element->uvSize[0] = param.uvSize[0];
    element->uvSize[1] = param.uvSize[1];
    element->rotation = param.rotation;
    element->rotCenter[0] = param.rotCenter[0];
    element->rotCenter[1] = param.rotCenter[1];
    element->reserved = 0.0f;
    element->position[0] = static_cast<f32>(param.pos.x) / w;
    element->position[1] = static_cast<f32>(param.pos.y) / h;
    element->size[0] = static_cast<f32>(param.size.w) / w;
    element->size[1] = static_cast<f32>(param.size.h) / h;
    if (aspect_ != designAspect_ && aspect_ > 0.0f) {
        // Keep the design's proportions on a screen of another shape: the
        // layout scales about the screen's centre, positions as sizes, so
        // sprites laid side by side (the glyphs of a line) stay side by side.
        const f32 k = designAspect_ / aspect_;
        // Example on a 4:3 screen: k = 1.778 / 1.333 = 1.333, so x 0.5 stays 0.5, x 0 becomes
        // -0.167 and a width of 0.1 becomes 0.133. y is left unchanged.
        element->position[0] = k * element->position[0] - (k - 1.0f) * 0.5f;
        element->size[0] *= k;
    }
    batch->queue(priority, element);
    return true;
}

b32 Screen::drawSpritePoint(GraphHandle handle, const render::effect::SpritePointElement& element)
{
    BatchParam* batch = batchForQueue(handle, render::effect::EffectSpritePoint);
    if (batch == nullptr) return false;
    // Point and directional sprites take no priority. They go to priority 0, which is list 8, as
    // copies owned by the batch.
    batch->queue(0, new render::effect::SpritePointElement(element));
    return true;
}

b32 Screen::drawSpriteDir(GraphHandle handle, const render::effect::SpriteDirElem& element)
{
    BatchParam* batch = batchForQueue(handle, render::effect::EffectSpriteDir);
    if (batch == nullptr) return false;
    batch->queue(0, new render::effect::SpriteDirElem(element));
    return true;
}

BatchParam* Screen::findBatch(GraphHandle handle) const
{
    const s32 type = screen::getHandleEffectType(handle);
    // A handle whose type bits name no effect type finds nothing. The bits cannot be negative.
    if (type >= EffectTypeCount) return nullptr;
    const auto found = batches_[type].find(handle);
    return found == batches_[type].end() ? nullptr : found->second;
}

std::size_t Screen::batchCount(s32 elementType) const
{
    return elementType >= 0 && elementType < EffectTypeCount ? batches_[elementType].size() : 0;
}

}  // namespace qe::system
