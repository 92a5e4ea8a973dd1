// The frame draw: one finished command buffer turned into draw calls on the
// render thread, in the frame's fixed order, through the frame's renderers
// (qeRenderParts.h); the pass lists with their blend and sort rules, instance
// culling and the frame's copy targets.
#pragma once

#include "d3d9Types.h"
#include "qeRenderTag.h"
#include "qeRenderTargetPool.h"

#include <vector>

namespace qe::module { class Texture; }

namespace qe::render {

class CommandBuffer;
struct View;

// Draws nothing (after one report naming it) while a renderer is missing.
void drawFrame(CommandBuffer* buffer, View* view);

void drawPassList(PassView& context, const std::vector<TagBase*>& list);
// The tags' depths for the view, then the buffer's list in drawing order.
void sortPassList(const View& view, CommandBuffer& buffer, int pass);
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

}  // namespace qe::render
