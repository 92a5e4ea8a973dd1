// The texture resource: ".dds" files made into device textures.
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePack.h"
#include "qeFile.h"
#include "qeRenderDevice.h"

#include <memory>
#include <vector>

namespace qe::resource {

namespace {

const RegisterType<Texture> registerTexture;

// The device texture of an image in memory, by kind; null when the device
// refuses it.
d3d9::IDirect3DBaseTexture9* createDeviceTexture(const std::vector<u8>& bytes, s32 kind)
{
    // Uses the shared render device and picks the D3DX creator for the kind. Any other kind leaves
    // the result as E_FAIL, so null is returned.
    d3d9::IDirect3DDevice9* device = render::RenderDevice::device;
    const d3d9::UINT size = d3d9::UINT(bytes.size());
    d3d9::HRESULT result = d3d9::E_FAIL;
    d3d9::IDirect3DBaseTexture9* created = nullptr;
    if (kind == module::Texture::Kind2D) {
        d3d9::IDirect3DTexture9* texture = nullptr;
        result = d3dx::D3DXCreateTextureFromFileInMemory(device, bytes.data(), size, &texture);
        created = texture;
    } else if (kind == module::Texture::KindVolume) {
        d3d9::IDirect3DVolumeTexture9* texture = nullptr;
        result = d3dx::D3DXCreateVolumeTextureFromFileInMemory(device, bytes.data(), size, &texture);
        created = texture;
    } else if (kind == module::Texture::KindCube) {
        d3d9::IDirect3DCubeTexture9* texture = nullptr;
        result = d3dx::D3DXCreateCubeTextureFromFileInMemory(device, bytes.data(), size, &texture);
        created = texture;
    }
    return d3d9::SUCCEEDED(result) ? created : nullptr;
}

// The whole stream; false when it cannot be read in full.
bool readAll(StreamBase& stream, std::vector<u8>& bytes)
{
    const u64 size = stream.getRemaining();
    // Sizes above 0xFFFFFFFF are refused because the buffer size is passed to D3DX as a UINT.
    if (size > 0xFFFFFFFFull) {
        QE_FAIL("サイズが大きすぎ");
        return false;
    }
    bytes.resize(size_t(size));
    // An empty stream yields an empty buffer without a read.
    if (size && !stream.readExact(bytes.data(), size)) return false;
    // Bytes left unread are reported, but the answer stays true.
    if (!stream.isEOF()) {
        QE_FAIL("最後まで読まれているはず");
    }
    return true;
}

}  // namespace

Texture::~Texture() { onFinalRelease(); }

void Texture::onFinalRelease()
{
    // Releases the held device texture once and nulls the pointer, so a second call does nothing.
    if (texture_) {
        texture_->release();
        texture_ = nullptr;
    }
}

void Texture::setTexture(module::Texture* texture)
{
    // The old texture is released. The new one is stored without an addRef, taking over the
    // caller's reference.
    if (texture_) texture_->release();
    texture_ = texture;
}

// The file buffer is a vector, so every early answer frees it.
b32 Texture::load(StreamBase& stream, const u8* header)
{
    if (header) {
        // A header is reported but not refused.
        QE_FAIL("ダイレクトロードリソースなのでヘッダはないはず");
    }
    std::vector<u8> bytes;
    if (!readAll(stream, bytes)) return false;
    d3dx::D3DXIMAGE_INFO info{};
    if (d3d9::FAILED(d3dx::D3DXGetImageInfoFromFileInMemory(bytes.data(), d3d9::UINT(bytes.size()), &info))) return false;
    // Only 2D and cube images are accepted here. Any other resource type, such as a volume, is
    // refused.
    s32 kind = module::Texture::Kind2D;
    if (info.ResourceType == d3d9::D3DRTYPE_CUBETEXTURE) {
        kind = module::Texture::KindCube;
    } else if (info.ResourceType != d3d9::D3DRTYPE_TEXTURE) {
        QE_FAIL("未対応のテクスチャタイプ");
        return false;  // no holder can exist without a device texture
    }
    d3d9::IDirect3DBaseTexture9* created = createDeviceTexture(bytes, kind);
    if (!created) return false;
    auto* holder = new module::Texture(created);
    // A stream name containing "_lm.dds" sets lightMap to -2. Every other name sets it to 0.
    holder->lightMap = stream.getName().find("_lm.dds") != std::string::npos ? -2.0f : 0.0f;
    setTexture(holder);
    return true;
}

Texture* Texture::createFromFile(const char* path, s32 kind)
{
    // A null path is treated as an empty name.
    const std::string name = path ? path : "";
    debugPrintf("■■ テクスチャロード要求 (%s) ■■\n", name.c_str());
    std::unique_ptr<StreamBase> stream = openStream(name.c_str(), eStreamRead);
    if (!stream) return nullptr;
    std::vector<u8> bytes;
    const bool read = readAll(*stream, bytes);
    // The stream is closed as soon as it has been read, before the device texture is made.
    stream.reset();
    // Kinds outside Kind2D..KindCube are refused, even after the file has been read.
    if (kind < module::Texture::Kind2D || kind > module::Texture::KindCube) {
        QE_FAIL("テクスチャタイプが不正です");
        return nullptr;
    }
    d3d9::IDirect3DBaseTexture9* created = read ? createDeviceTexture(bytes, kind) : nullptr;
    if (!created) {
        QE_WARNING("テクスチャ生成に失敗");
        return nullptr;
    }
    auto* holder = new module::Texture(created);
    if (holder->getKind() != kind) {
        // A kind mismatch is only reported. The texture is still returned.
        QE_FAIL("テクスチャタイプの不一致");
    }
    auto* texture = new Texture();
    texture->setTexture(holder);
    texture->setPath(name);
    debugPrintf("■■ テクスチャロード完了 (%s) ■■\n", name.c_str());
    return texture;
}

Texture* Texture::createFromFileRelative(const char* path, s32 kind)
{
    const system::Resource* resources = system::Resource::getInstance();
    // Without a resource instance, the path is used as given.
    std::string full = resources ? resources->getRootPath() : std::string();
    full += path ? path : "";
    return createFromFile(full.c_str(), kind);
}

}  // namespace qe::resource
