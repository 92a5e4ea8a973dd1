/*
 * Wraps one Direct3D 9 texture whose reference it takes over, and reads its kind, size, format,
 * usage, pool and mip count once when it is built. Textures with render-target or depth-stencil
 * usage are added to the renderer's target registry on construction and removed in onFinalRelease,
 * which also drops the Direct3D reference. create and createCube pick a pool and make the device
 * texture before wrapping it. saveToFile encodes the texture in memory and writes it with the
 * extension of the chosen format.
 */
#include "qeModTexture.h"

#include "d3dx9.h"
#include "qeDebug.h"
#include "qeFile.h"
#include "qeRender.h"

namespace qe::module {

using namespace d3d9;

namespace {

// The same test is used to register and to unregister, so each target texture is registered
// exactly once and removed exactly once.
constexpr DWORD kTargetUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL;

// Extensions by D3DX image file format.
const char* const kImageExtensions[] = {".bmp", ".jpg", ".tga", ".png", ".dds", ".ppm", ".dib", ".hdr", ".pfm"};
// Nine formats, so valid indices run from 0 to 8.
constexpr s32 kImageFormatCount = s32(sizeof kImageExtensions / sizeof kImageExtensions[0]);

}  // namespace

Texture::Texture(IDirect3DBaseTexture9* texture) : texture_(texture)
{
    // A null or unknown texture leaves every description field at its default.
    if (!texture_) {
        QE_FAIL("D3Dテクスチャは必ずセットされていなければならない");
        return;
    }
    switch (texture_->GetType()) {
    case D3DRTYPE_TEXTURE: kind_ = Kind2D; break;
    case D3DRTYPE_VOLUMETEXTURE: kind_ = KindVolume; break;
    case D3DRTYPE_CUBETEXTURE: kind_ = KindCube; break;
    default:
        QE_FAIL("テクスチャタイプが不正です");
        return;
    }
    // Only volume textures have a depth; for 2D and cube textures depth_ stays 0, and the size is
    // that of mip level 0.
    if (kind_ == KindVolume) {
        D3DVOLUME_DESC desc = {};
        static_cast<IDirect3DVolumeTexture9*>(texture_)->GetLevelDesc(0, &desc);
        format_ = desc.Format;
        usage_ = desc.Usage;
        pool_ = desc.Pool;
        width_ = s32(desc.Width);
        height_ = s32(desc.Height);
        depth_ = s32(desc.Depth);
    } else {
        D3DSURFACE_DESC desc = {};
        if (kind_ == Kind2D) static_cast<IDirect3DTexture9*>(texture_)->GetLevelDesc(0, &desc);
        else static_cast<IDirect3DCubeTexture9*>(texture_)->GetLevelDesc(0, &desc);
        format_ = desc.Format;
        usage_ = desc.Usage;
        pool_ = desc.Pool;
        width_ = s32(desc.Width);
        height_ = s32(desc.Height);
    }
    levelCount_ = s32(texture_->GetLevelCount());
    if (usage_ & kTargetUsage) render::registerRenderTarget(this);
}

// The Direct3D reference is dropped in onFinalRelease, not here.
Texture::~Texture() = default;

void Texture::onFinalRelease()
{
    // The null check makes a second final release do nothing.
    if (!texture_) return;
    if (usage_ & kTargetUsage) render::unregisterRenderTarget(this);
    texture_->Release();
    texture_ = nullptr;
}

IDirect3DBaseTexture9* Texture::getTexture() const
{
    if (!texture_) QE_FAIL("D3Dテクスチャは必ずセットされていなければならない");
    return texture_;
}

Texture* Texture::create(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format, b32 systemMemory)
{
    IDirect3DDevice9* device = render::getDevice();
    if (!device) return nullptr;
    D3DPOOL pool = D3DPOOL_MANAGED;
    // System memory wins over every other choice; render-target, depth-stencil and dynamic
    // textures must otherwise live in D3DPOOL_DEFAULT, and everything else is managed. For
    // example, usage RENDERTARGET with systemMemory 0 gives DEFAULT.
    if (systemMemory) pool = D3DPOOL_SYSTEMMEM;
    else if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) pool = D3DPOOL_DEFAULT;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr)) || !texture)
        return nullptr;
    // The wrapper takes over the reference that CreateTexture returned.
    auto* wrapper = new Texture(texture);
    if (wrapper->getKind() != Kind2D) QE_FAIL("テクスチャタイプの不一致");
    return wrapper;
}

Texture* Texture::createCube(u32 edge, u32 levels, u32 usage, D3DFORMAT format)
{
    IDirect3DDevice9* device = render::getDevice();
    if (!device) return nullptr;
    IDirect3DCubeTexture9* texture = nullptr;
    // Cube textures are always made in the default pool.
    if (FAILED(device->CreateCubeTexture(edge, levels, usage, format, D3DPOOL_DEFAULT, &texture, nullptr)) || !texture)
        return nullptr;
    auto* wrapper = new Texture(texture);
    if (wrapper->getKind() != KindCube) QE_FAIL("テクスチャタイプの不一致");
    return wrapper;
}

b32 Texture::saveToFile(const std::string& path, s32 imageFormat) const
{
    if (!texture_) return 0;
    // Callers pass D3DX image formats; anything else would index past the table.
    if (imageFormat < 0 || imageFormat >= kImageFormatCount) return 0;
    d3dx::ID3DXBuffer* image = nullptr;
    if (FAILED(d3dx::D3DXSaveTextureToFileInMemory(&image, d3dx::D3DXIMAGE_FILEFORMAT(imageFormat), texture_, nullptr)) ||
        !image)
        return 0;
    // The whole image is encoded first; the file is written beside and
    // renamed, so a failed save leaves what stood at the path.
    const std::string file = path + kImageExtensions[imageFormat];
    // The lambda keeps only the buffer pointer, which stays valid until the Release below; a
    // failed write still releases it. With path "shot" and format 3, the file is "shot.png".
    const b32 saved = writeFileSafely(file, [image](StreamBase& stream) {
        return stream.write(image->GetBufferPointer(), image->GetBufferSize());
    });
    image->Release();
    return saved;
}

}  // namespace qe::module
