// The frame draw: one finished command buffer turned into draw calls on the
// render thread, in the frame's fixed order; the pass lists with their blend
// and sort rules, instance culling and the frame's copy targets.
#pragma once

#include "d3d9Types.h"
#include "qeRenderTag.h"
#include "qeRenderTargetPool.h"

#include <vector>

namespace qe {
namespace module { class Texture; }

namespace render {

class CommandBuffer;
struct View;

// The steps of the frame that belong to other renderers (captures, shadow
// maps, deferred shading, effects, post filters). A step without its hook
// does nothing.
struct FrameDrawHooks {
    void (*drawRenderToCube)(RenderToCube* request, CommandBuffer* buffer, View* view) = nullptr;
    void (*drawRenderToTexture)(RenderToTexture2D* request, CommandBuffer* buffer, View* view) = nullptr;
    void (*drawShadows)(CommandBuffer* buffer, View* view) = nullptr;
    void (*releasePointShadowMaps)() = nullptr;
    // The deferred opaque pass; false: draw pass 0 forward.
    bool (*drawDeferredOpaque)(CommandBuffer* buffer, PassView& context, View* view) = nullptr;
    void (*drawEffectTag)(TagBase* tag, const PassView& context) = nullptr;
    // Post filters: begin (called every frame) decides whether the frame
    // needs them and answers whether the chain became active.
    bool (*filterBegin)(CommandBuffer* buffer) = nullptr;
    void (*runFilterStage)(CommandBuffer* buffer, s32 stage, View* view) = nullptr;
    void (*applyToneMap)() = nullptr;
    void (*applyAntiAliasing)() = nullptr;
    void (*filterEnd)() = nullptr;
    bool (*isFilterChainActive)() = nullptr;
    // Ambient occlusion of pass 0 from the depth copy (and the G-buffer's
    // normals when given); the texture to apply per light, or null.
    module::Texture* (*applyAmbientOcclusion)(module::Texture* normal, View* view, module::Texture* depth) = nullptr;
    // The post filters' gaussian blur of source into destination (same
    // size), with the filter render states saved around it.
    void (*gaussBlur)(module::Texture* source, module::Texture* destination, f32 dispersion) = nullptr;
};
void setFrameDrawHooks(const FrameDrawHooks& hooks);
const FrameDrawHooks& getFrameDrawHooks();

void drawFrame(CommandBuffer* buffer, View* view);

void drawPassList(PassView& context, const std::vector<TagBase*>& list);
void sortPassList(const View& view, std::vector<TagBase*>& list);
// a before b: smaller key, then (equal keys) greater depth.
bool comparePassTags(const TagBase* a, const TagBase* b);
void drawOpaquePass(CommandBuffer* buffer, PassView& context, View* view, bool makeDepthCopy);

void prepareCopyRenderTarget();
void prepareCopyDepthBuffer();
b32 copyRenderTarget();
// Reports "CopyRenderTarget==NULL" when there is none this frame.
module::Texture* getCopyRenderTarget();
module::Texture* getCopyDepthBuffer();
void releaseCopyRenderTarget();
void releaseCopyDepthBuffer();

b32 getRenderTargetFormat(d3d9::D3DFORMAT& format);
b32 getRenderTargetSize(s32& width, s32& height);
module::Texture* acquireReservedTarget(d3d9::D3DFORMAT format, u32 width, u32 height);
void returnRenderTarget(module::Texture* texture);
void dumpTexturePools();

}  // namespace render
}  // namespace qe
