/*
 * Lends filters pooled render targets that carry a debug name, takes them back, and finds the
 * filter system's shader system for code that holds no Filter pointer.
 */
#include "qeFilterTargets.h"

#include "qeFilterSystem.h"
#include "qeModTexture.h"
#include "qeRenderPass.h"
#include "qeRenderTargetPool.h"

namespace qe::render::post {

module::Texture* takeFilterTarget(d3d9::D3DFORMAT format, s32 width, s32 height, const char* name)
{
    // A zero or negative size gives null without asking the pool.
    if (width <= 0 || height <= 0) return nullptr;
    module::Texture* target = genericTargetPool.acquire(d3d9::D3DUSAGE_RENDERTARGET, TexturePool::Kind2D,
                                                        u32(format), u32(width), u32(height));
    // The name is set only when the pool supplied a target.
    if (target) target->setName(name);
    return target;
}

void giveBackFilterTarget(module::Texture*& target)
{
    returnRenderTarget(target);
    target = nullptr;
}

ShaderSystem* filterShaderSystem()
{
    // Null when no Filter singleton exists.
    const system::Filter* filters = system::Filter::getInstance();
    return filters ? filters->getShaderSystem() : nullptr;
}

}  // namespace qe::render::post
