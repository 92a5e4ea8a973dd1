/*
 * Lends pooled render targets and depth-stencil surfaces. Acquire reuses the oldest free match, or
 * else creates an item and puts it on the lent list. Release moves an item back to the free list.
 * Clear reports any items still lent and drops the free ones. Four global pools share this code.
 */
#include "qeRenderTargetPool.h"

#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeRenderDevice.h"

namespace qe::render {
namespace {

// What is still lent is reported and stays lent; the free items go.
template <class T>
u32 clearLists(PoolLists<T>& lists)
{
    if (lists.lentCount() != 0) {
        QE_FAIL("使用中のテクスチャが存在しています");
    }
    return lists.releaseFree();
}

}  // namespace

TexturePool genericTargetPool("Generic RenderTarget");
DepthStencilPool depthStencilPool("Depth Stencil");
TexturePool pointShadowPool("Shadowmap for PointLight (Dual Parapoloid)");
TexturePool pointShadowCubePool("Shadowmap for PointLight (CubeMap)");

module::Texture* TexturePool::acquire(u32 usage, s32 kind, u32 format, u32 width, u32 height)
{
    // Reuse needs width, height, kind, format and usage all to match; for a cube the height must
    // still match.
    module::Texture* texture = lists_.lendFree([&](const module::Texture* t) {
        return static_cast<u32>(t->getWidth()) == width && static_cast<u32>(t->getHeight()) == height &&
               t->getKind() == kind && static_cast<u32>(t->getFormat()) == format && t->getUsage() == usage;
    });
    if (texture) {
        return texture;
    }
    const auto d3dFormat = static_cast<d3d9::D3DFORMAT>(format);
    switch (kind) {
    case Kind2D:
        texture = module::Texture::create(width, height, 1, usage, d3dFormat, 0);
        break;
    case KindCube:
        // A cube is made with width as its edge length; height does not reach the creation.
        texture = module::Texture::createCube(width, 1, usage, d3dFormat);
        break;
    default:
        QE_FAIL("未対応のテクスチャタイプ(3D?)");
        break;
    }
    // An unsupported kind also reaches here with texture still null from the failed lookup, so it
    // returns null.
    if (!texture) {
        QE_FAIL("テクスチャ確保に失敗");
        return nullptr;
    }
    lists_.lendNew(texture);
    return texture;
}

bool TexturePool::release(module::Texture* texture)
{
    // Fails for a texture that is not on this pool's lent list, for example one given back twice.
    if (!lists_.giveBack(texture)) {
        QE_FAIL("テクスチャの返却に失敗:%p", static_cast<void*>(texture));
        return false;
    }
    return true;
}

u32 TexturePool::clear() { return clearLists(lists_); }

DepthStencil* DepthStencilPool::acquire(u32 width, u32 height)
{
    DepthStencil* surface = lists_.lendFree([&](const DepthStencil* s) {
        // Only D24S8 surfaces of the same size are reused.
        return s->width == width && s->height == height && s->format == d3d9::D3DFMT_D24S8;
    });
    if (surface) {
        return surface;
    }
    surface = DepthStencil::create(width, height);
    if (!surface) {
        QE_FAIL("テクスチャ確保に失敗");
        return nullptr;
    }
    lists_.lendNew(surface);
    return surface;
}

bool DepthStencilPool::release(DepthStencil* surface)
{
    if (!lists_.giveBack(surface)) {
        QE_FAIL("テクスチャの返却に失敗");
        return false;
    }
    return true;
}

u32 DepthStencilPool::clear() { return clearLists(lists_); }

PassView::PassView()
{
    // The default clip plane is y = 0 with normal +Y; clipEnable stays 0.
    const math::Vector3 origin(0.0f, 0.0f, 0.0f);
    const math::Vector3 normal(0.0f, 1.0f, 0.0f);
    d3dx::D3DXPlaneFromPointNormal(&clipPlane, &origin, &normal);
}

}  // namespace qe::render
