// Records of the layer: textures, surfaces, buffers, declarations, formats.
#include "d3d9Internal.h"
#include "d3d9Trace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace d3d9 {

namespace {
constexpr GLenum kDxt1 = 0x83F1;
constexpr GLenum kDxt3 = 0x83F2;
constexpr GLenum kDxt5 = 0x83F3;
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Memory layouts follow Direct3D: A8R8G8B8 is B, G, R, A in memory.
const detail::FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", 32, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, true},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", 32, 0, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false, false, true},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", 32, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}, false, false, true},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", 32, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false, false, true},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", 16, 0, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, false, false, true},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", 16, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, false, false, true},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", 16, 0, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, false, false, true},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", 16, 0, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false, false, true},
    {D3DFMT_A8, "D3DFMT_A8", 8, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, false, false, false},
    {D3DFMT_L8, "D3DFMT_L8", 8, 0, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, false, false, false},
    {D3DFMT_A8L8, "D3DFMT_A8L8", 16, 0, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false, false, false},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", 32, 0, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}, false, false, true},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", 32, 0, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {R, G, B, A}, false, false, true},
    {D3DFMT_G16R16, "D3DFMT_G16R16", 32, 0, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}, false, false, true},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", 64, 0, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}, false, false, true},
    {D3DFMT_R16F, "D3DFMT_R16F", 16, 0, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}, false, false, true},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", 32, 0, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}, false, false, true},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", 64, 0, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}, false, false, true},
    {D3DFMT_R32F, "D3DFMT_R32F", 32, 0, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, false, false, true},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", 64, 0, GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}, false, false, true},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", 128, 0, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}, false, false, true},
    {D3DFMT_DXT1, "D3DFMT_DXT1", 0, 8, kDxt1, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT2, "D3DFMT_DXT2", 0, 16, kDxt3, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT3, "D3DFMT_DXT3", 0, 16, kDxt3, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT4, "D3DFMT_DXT4", 0, 16, kDxt5, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_DXT5, "D3DFMT_DXT5", 0, 16, kDxt5, 0, 0, {R, G, B, A}, false, false, false},
    {D3DFMT_D24S8, "D3DFMT_D24S8", 32, 0, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, R}, true, true, true},
    {D3DFMT_D24X8, "D3DFMT_D24X8", 32, 0, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, R}, true, true, true},
    {D3DFMT_D16, "D3DFMT_D16", 16, 0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, R, R, R}, true, false, true},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", 16, 0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, R, R, R}, true, false, true},
    {D3DFMT_D32, "D3DFMT_D32", 32, 0, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {R, R, R, R}, true, false, true},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", 32, 0, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, {R, R, R, R}, true, false, true},
    {D3DFMT_INTZ, "INTZ", 32, 0, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, R}, true, true, true},
    {D3DFMT_RAWZ, "RAWZ", 32, 0, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, R}, true, true, true},
    {D3DFMT_DF24, "DF24", 32, 0, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {R, R, R, R}, true, false, true},
    {D3DFMT_DF16, "DF16", 16, 0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, R, R, R}, true, false, true},
};
}  // namespace

namespace detail {

const FormatInfo* findFormat(D3DFORMAT format)
{
    // A linear scan over about forty rows, which returns the first match.
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) return &info;
    }
    return nullptr;
}

Store::~Store()
{
    // Deletion goes through the device's queue, because the last reference can be dropped on a
    // thread that does not hold the GL context.
    if (gl != 0 && core != nullptr) core->queueDeleteTexture(gl);
}

GLenum Store::target() const
{
    switch (type) {
    case D3DRTYPE_CUBETEXTURE: return GL_TEXTURE_CUBE_MAP;
    case D3DRTYPE_VOLUMETEXTURE: return GL_TEXTURE_3D;
    default: return GL_TEXTURE_2D;
    }
}

// Each level halves with a floor of 1. For a width of 100, level 3 is 12, and level 7 would be 0,
// so it becomes 1.
UINT Store::levelWidth(UINT level) const { return std::max(1u, width >> level); }
UINT Store::levelHeight(UINT level) const { return std::max(1u, height >> level); }
UINT Store::levelDepth(UINT level) const { return std::max(1u, depth >> level); }

UINT Store::pitch(UINT level) const
{
    // Compressed rows are rows of 4×4 blocks. A 10-pixel-wide DXT1 level has (10 + 3) / 4 = 3
    // blocks of 8 bytes, so its pitch is 24; an uncompressed 32-bit level of width 10 has a pitch
    // of 40.
    if (info->blockBytes != 0) return std::max(1u, (levelWidth(level) + 3) / 4) * info->blockBytes;
    return levelWidth(level) * info->bitsPerPixel / 8;
}

UINT Store::rowCount(UINT level) const
{
    if (info->blockBytes != 0) return std::max(1u, (levelHeight(level) + 3) / 4);
    return levelHeight(level);
}

// Computed in size_t so that large volume levels do not wrap in UINT arithmetic.
size_t Store::levelBytes(UINT level) const { return size_t(pitch(level)) * rowCount(level) * levelDepth(level); }

void Store::allocateCpu()
{
    // Every face and level is zero-filled. Allocation failure throws std::bad_alloc, and makeStore
    // turns that into null.
    cpu.resize(size_t(faces) * levels);
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < levels; ++level) data(face, level).assign(levelBytes(level), 0);
    }
}

void Store::fillSurfaceDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    desc->Format = format;
    // Reports the surface type even when the store belongs to a texture, since the description is
    // of one level's surface.
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = levelWidth(level);
    desc->Height = levelHeight(level);
}

// Counts halvings of the largest side down to 1: 256×64×1 gives 9 levels, and 1×1×1 gives 1.
UINT fullMipCount(UINT width, UINT height, UINT depth)
{
    UINT count = 1;
    UINT largest = std::max({width, height, depth});
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

std::unique_ptr<Store> makeStore(const std::shared_ptr<DeviceCore>& core, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
                                 UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, bool cpuCopy)
{
    auto store = std::make_unique<Store>();
    store->core = core;
    store->type = type;
    store->info = findFormat(format);
    store->format = format;
    store->usage = usage;
    store->pool = pool;
    store->width = width;
    store->height = height;
    store->depth = depth;
    const UINT full = fullMipCount(width, height, depth);
    // 0, or more levels than the chain holds, means the full chain; automatic mipmap generation
    // always gets every level.
    store->levels = (levels == 0 || levels > full) ? full : levels;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) store->levels = full;
    store->faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
    if (cpuCopy) {
        try {
            store->allocateCpu();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Marks the zeroed CPU copy as newer than the GL texture, which does not exist yet.
        store->dirty = true;
    }
    return store;
}

BufferStore::~BufferStore()
{
    if (gl != 0 && core != nullptr) core->queueDeleteBuffer(gl);
}

}  // namespace detail

const char* formatName(D3DFORMAT format)
{
    const detail::FormatInfo* info = detail::findFormat(format);
    return info ? info->name : "D3DFMT_UNKNOWN";
}

UINT bytesPerPixel(D3DFORMAT format)
{
    const detail::FormatInfo* info = detail::findFormat(format);
    // Compressed formats have bitsPerPixel 0, so they report 0 bytes per pixel, as do unknown
    // formats.
    return info ? info->bitsPerPixel / 8 : 0;
}

// A relaxed increment is enough, because no other memory depends on it. Release uses acq_rel so
// the thread that reaches zero sees every other thread's writes before the delete.
ULONG IUnknown::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG IUnknown::Release()
{
    const ULONG left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device) : device_(device) {}

IDirect3DResource9::~IDirect3DResource9() = default;

// The caller gets a new reference to the device.
HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device)
{
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    if (device_) device_->AddRef();
    return D3D_OK;
}

DWORD IDirect3DResource9::SetPriority(DWORD priority)
{
    // The priority is only stored; the previous value is returned, as Direct3D's SetPriority does.
    const DWORD old = priority_;
    priority_ = priority;
    return old;
}

// --- textures -------------------------------------------------------------

IDirect3DBaseTexture9::IDirect3DBaseTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store)
    : IDirect3DResource9(device), store_(std::move(store))
{
    const UINT count = store_->faces * store_->levels;
    // The trailing () zero-fills the array, and surfaces are created lazily by surfaceOf, one per
    // face and level.
    surfaces_.reset(new IDirect3DSurface9*[count]());
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9()
{
    const UINT count = store_->faces * store_->levels;
    // The surfaces are deleted directly rather than released, because their reference counts
    // forward to this texture, which is already being destroyed.
    for (UINT i = 0; i < count; ++i) delete surfaces_[i];
}

IDirect3DSurface9* IDirect3DBaseTexture9::surfaceOf(UINT face, UINT level)
{
    // Holding the store's lock keeps two threads from both creating a surface for the same slot.
    // The lock is recursive, so a thread that holds a Lock can still call this.
    std::lock_guard lock(store_->lockMutex);
    IDirect3DSurface9*& slot = surfaces_[face * store_->levels + level];
    if (!slot) slot = new IDirect3DSurface9(device_, this, store_.get(), face, level);
    return slot;
}

DWORD IDirect3DBaseTexture9::GetLevelCount() const { return store_->levels; }
// SetLOD ignores its argument and reports 0; the filter type for automatic generation is accepted
// and ignored.
DWORD IDirect3DBaseTexture9::SetLOD(DWORD) { return 0; }
HRESULT IDirect3DBaseTexture9::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) { return D3D_OK; }

void IDirect3DBaseTexture9::GenerateMipSubLevels()
{
    trace::record("GenerateMipSubLevels()");
    // Single-level and block-compressed textures are left as they are.
    if (store_->levels < 2 || store_->info->blockBytes != 0) return;
    detail::DeviceCore& core = *store_->core;
    // The lambda captures by reference, which holds only while runWithGl waits for the job. If the
    // CPU copy exists, gpuNewer makes the next LockRect read the generated levels back.
    core.runWithGl([&] {
        const GLuint name = core.realise(*store_);
        core.bindScratchTexture(store_->target(), name);
        glGenerateMipmap(store_->target());
        if (store_->hasCpu()) store_->gpuNewer = true;
    });
}

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store)
    : IDirect3DBaseTexture9(device, std::move(store))
{
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= store_->levels) return D3DERR_INVALIDCALL;
    store_->fillSurfaceDesc(level, desc);
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= store_->levels) return D3DERR_INVALIDCALL;
    *surface = surfaceOf(0, level);
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= store_->levels) return D3DERR_INVALIDCALL;
    return surfaceOf(0, level)->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    if (level >= store_->levels) return D3DERR_INVALIDCALL;
    return surfaceOf(0, level)->UnlockRect();
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store)
    : IDirect3DBaseTexture9(device, std::move(store))
{
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= store_->levels) return D3DERR_INVALIDCALL;
    store_->fillSurfaceDesc(level, desc);
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    // A cube has six faces, 0 to 5; a higher face value is refused.
    if (!surface || face > 5 || level >= store_->levels) return D3DERR_INVALIDCALL;
    *surface = surfaceOf(face, level);
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags)
{
    if (face > 5 || level >= store_->levels) return D3DERR_INVALIDCALL;
    return surfaceOf(face, level)->LockRect(locked, rect, flags);
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (face > 5 || level >= store_->levels) return D3DERR_INVALIDCALL;
    return surfaceOf(face, level)->UnlockRect();
}

IDirect3DVolumeTexture9::IDirect3DVolumeTexture9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> store)
    : IDirect3DBaseTexture9(device, std::move(store))
{
}

HRESULT IDirect3DVolumeTexture9::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= store_->levels) return D3DERR_INVALIDCALL;
    desc->Format = store_->format;
    desc->Type = D3DRTYPE_VOLUME;
    desc->Usage = store_->usage;
    desc->Pool = store_->pool;
    desc->Width = store_->levelWidth(level);
    desc->Height = store_->levelHeight(level);
    desc->Depth = store_->levelDepth(level);
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD)
{
    // Only whole levels can be locked: a non-null box is refused. The lock stays held after
    // return, until UnlockBox.
    if (!locked || level >= store_->levels || !store_->hasCpu() || box) return D3DERR_INVALIDCALL;
    store_->lockMutex.lock();
    locked->RowPitch = INT(store_->pitch(level));
    // One slice holds rowCount rows, so a 16×16×4 level of 32-bit texels has a 64-byte row pitch
    // and a 1024-byte slice pitch.
    locked->SlicePitch = INT(store_->pitch(level) * store_->rowCount(level));
    locked->pBits = store_->data(0, level).data();
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level)
{
    // An unlock from a thread that does not hold the lock is refused rather than releasing another
    // thread's lock.
    if (level >= store_->levels || !store_->hasCpu() || !store_->lockMutex.heldByThisThread())
        return D3DERR_INVALIDCALL;
    store_->dirty = true;
    store_->lockMutex.unlock();
    return D3D_OK;
}

// --- surfaces -------------------------------------------------------------

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, std::unique_ptr<detail::Store> own)
    : IDirect3DResource9(device), own_(std::move(own)), store_(own_.get())
{
}

// A level of a texture. It shares the container's store and does not own it; own_ stays empty.
IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, IDirect3DBaseTexture9* container, detail::Store* store,
                                     UINT face, UINT level)
    : IDirect3DResource9(device), container_(container), store_(store), face_(face), level_(level)
{
}

IDirect3DSurface9::~IDirect3DSurface9() = default;

// A texture's surfaces share the container's count, so a surface handed to the caller keeps its
// texture alive. Standalone surfaces count themselves.
ULONG IDirect3DSurface9::AddRef() { return container_ ? container_->AddRef() : IUnknown::AddRef(); }
ULONG IDirect3DSurface9::Release() { return container_ ? container_->Release() : IUnknown::Release(); }

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    store_->fillSurfaceDesc(level_, desc);
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // Only stores with a CPU copy can be locked; GPU-only resources return D3DERR_INVALIDCALL.
    if (!locked || !store_->hasCpu()) return D3DERR_INVALIDCALL;
    if (store_->gpuNewer.load()) {
        // Mip levels made on the GPU: bring the copy up to date before reading.
        detail::DeviceCore& core = *store_->core;
        // The whole store is read back under the store's lock, not just this level, because
        // gpuNewer covers every face and level at once.
        core.runWithGl([&] {
            std::lock_guard pixels(store_->lockMutex);
            for (UINT face = 0; face < store_->faces; ++face) {
                for (UINT level = 0; level < store_->levels; ++level)
                    core.readBack(*store_, face, level, store_->data(face, level));
            }
            store_->gpuNewer = false;
        });
    }
    // Taken after the read-back and held beyond the return, until UnlockRect.
    store_->lockMutex.lock();
    const UINT pitch = store_->pitch(level_);
    BYTE* bits = store_->data(face_, level_).data();
    if (rect) {
        const bool compressed = store_->info->blockBytes != 0;
        // For compressed formats the offset snaps to a block. In DXT5, a rect starting at (10, 10)
        // begins at block column 2 (32 bytes in) and block row 2. The offset is applied only after
        // the rect is checked.
        const UINT x = compressed ? UINT(rect->left) / 4 * store_->info->blockBytes
                                  : UINT(rect->left) * store_->info->bitsPerPixel / 8;
        const UINT y = compressed ? UINT(rect->top) / 4 : UINT(rect->top);
        // The rect must lie inside the level and must not be empty. On failure the lock is
        // released here, since no UnlockRect will follow.
        if (rect->left < 0 || rect->top < 0 || UINT(rect->right) > store_->levelWidth(level_) ||
            UINT(rect->bottom) > store_->levelHeight(level_) || rect->left >= rect->right ||
            rect->top >= rect->bottom) {
            store_->lockMutex.unlock();
            return D3DERR_INVALIDCALL;
        }
        bits += size_t(y) * pitch + x;
    }
    locked->Pitch = INT(pitch);
    locked->pBits = bits;
    (void)flags;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (!store_->hasCpu() || !store_->lockMutex.heldByThisThread()) return D3DERR_INVALIDCALL;
    // Marks the CPU copy newer, so the GL texture gets the written pixels.
    store_->dirty = true;
    store_->lockMutex.unlock();
    return D3D_OK;
}

// --- buffers --------------------------------------------------------------

namespace {
// A lock remembers its range and flags; the unlock adds the range to the
// bytes the next upload sends. A size of 0 locks to the end.
HRESULT lockBuffer(detail::BufferStore& store, UINT offset, UINT size, void** data, DWORD flags)
{
    // Lengths are checked by subtraction so that offset + size cannot overflow. In a 100-byte
    // buffer, offset 96 with size 8 is refused because 8 > 4. An offset equal to the length is
    // allowed and gives an empty range.
    if (!data || offset > store.cpu.size()) return D3DERR_INVALIDCALL;
    if (size != 0 && size > store.cpu.size() - offset) return D3DERR_INVALIDCALL;
    store.lockMutex.lock();
    store.lockBegin = offset;
    store.lockEnd = size == 0 ? store.cpu.size() : size_t(offset) + size;
    store.lockFlags = flags;
    *data = store.cpu.data() + offset;
    return D3D_OK;
}

HRESULT unlockBuffer(detail::BufferStore& store)
{
    if (!store.lockMutex.heldByThisThread()) return D3DERR_INVALIDCALL;
    // Read-only and empty locks leave the dirty state and the version alone.
    if (!(store.lockFlags & D3DLOCK_READONLY) && store.lockEnd > store.lockBegin) {
        const bool first = store.dirtyEnd == 0;
        // Ranges written since the last upload merge into one span: locks of [0,16) and then
        // [64,80) leave [0,80) to send.
        store.dirtyBegin = first ? store.lockBegin : std::min(store.dirtyBegin, store.lockBegin);
        store.dirtyEnd = std::max(store.dirtyEnd, store.lockEnd);
        if (store.lockFlags & D3DLOCK_DISCARD) store.discard = true;
        // Stays true only while every writing lock since the last upload carried
        // D3DLOCK_NOOVERWRITE; the first lock after an upload starts it from its own flag alone.
        store.noOverwrite = (first || store.noOverwrite) && (store.lockFlags & D3DLOCK_NOOVERWRITE);
        store.dirty = true;
        store.version.fetch_add(1);
    }
    // Cleared so that a stale flag cannot affect the next lock's bookkeeping.
    store.lockFlags = 0;
    store.lockMutex.unlock();
    return D3D_OK;
}

std::unique_ptr<detail::BufferStore> makeBuffer(IDirect3DDevice9* device, UINT length, DWORD usage, D3DPOOL pool)
{
    auto store = std::make_unique<detail::BufferStore>();
    store->core = device->sharedCore();
    // The CPU copy is zero-filled; BufferStore starts dirty, so the GL buffer gets its contents at
    // first use.
    store->cpu.assign(length, 0);
    store->usage = usage;
    store->pool = pool;
    return store;
}
}  // namespace

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf,
                                               D3DPOOL pool)
    : IDirect3DResource9(device), store_(makeBuffer(device, length, usage, pool)), fvf_(fvf)
{
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9() = default;

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return lockBuffer(*store_, offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock() { return unlockBuffer(*store_); }

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    // Vertex buffers have no format, so 0 is reported; the FVF they were created with is reported
    // instead.
    desc->Format = D3DFORMAT(0);
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = store_->usage;
    desc->Pool = store_->pool;
    desc->Size = UINT(store_->cpu.size());
    desc->FVF = fvf_;
    return D3D_OK;
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool)
    : IDirect3DResource9(device), store_(makeBuffer(device, length, usage, pool)), format_(format)
{
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9() = default;

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return lockBuffer(*store_, offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock() { return unlockBuffer(*store_); }

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = store_->usage;
    desc->Pool = store_->pool;
    desc->Size = UINT(store_->cpu.size());
    return D3D_OK;
}

// --- declarations ---------------------------------------------------------

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(const D3DVERTEXELEMENT9* elements)
{
    // Copies elements up to the D3DDECL_END marker (stream 0xFF), at most MAXD3DDECLLENGTH of
    // them, and then writes a terminator of its own.
    while (count_ < MAXD3DDECLLENGTH && elements[count_].Stream != 0xFF) {
        elements_[count_] = elements[count_];
        ++count_;
    }
    elements_[count_] = D3DDECL_END();
}

HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    if (!count) return D3DERR_INVALIDCALL;
    // The count includes the terminator. A null elements pointer returns only the count, so
    // callers can size their array first.
    if (elements) std::memcpy(elements, elements_, sizeof(D3DVERTEXELEMENT9) * (count_ + 1));
    *count = count_ + 1;
    return D3D_OK;
}

namespace detail {

std::vector<D3DVERTEXELEMENT9> elementsFromFvf(DWORD fvf)
{
    std::vector<D3DVERTEXELEMENT9> out;
    WORD offset = 0;
    // All elements go on stream 0, packed in the order Direct3D lays out an FVF vertex; the
    // running offset becomes each element's Offset.
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        out.push_back({0, offset, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0});
        offset += 16;
    } else if (position == D3DFVF_XYZW) {
        out.push_back({0, offset, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0});
        offset += 16;
    } else if (position != 0) {
        out.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
        offset += 12;
        if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
            // Betas follow the position; with a LASTBETA flag the last one holds blend indices.
            const int betas = int(position - D3DFVF_XYZRHW) / 2;
            const bool indices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
            const int weights = std::min(4, betas - (indices ? 1 : 0));
            if (weights > 0) {
                out.push_back({0, offset, BYTE(D3DDECLTYPE_FLOAT1 + weights - 1), 0, D3DDECLUSAGE_BLENDWEIGHT, 0});
                offset += WORD(4 * weights);
            }
            if (indices) {
                const BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
                out.push_back({0, offset, type, 0, D3DDECLUSAGE_BLENDINDICES, 0});
                offset += 4;
            }
        }
    }
    if (fvf & D3DFVF_NORMAL) {
        out.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        out.push_back({0, offset, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_PSIZE, 0});
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        out.push_back({0, offset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        out.push_back({0, offset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
        offset += 4;
    }
    const DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD i = 0; i < texCount; ++i) {
        // Texture coordinate size bits: 0 = 2 floats, 1 = 3, 2 = 4, 3 = 1.
        const DWORD sizeCode = (fvf >> (16 + i * 2)) & 3;
        static const BYTE types[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        static const WORD sizes[4] = {8, 12, 16, 4};
        out.push_back({0, offset, types[sizeCode], 0, D3DDECLUSAGE_TEXCOORD, BYTE(i)});
        offset += sizes[sizeCode];
    }
    return out;
}

UINT fvfStride(DWORD fvf)
{
    static const UINT typeSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    UINT stride = 0;
    // The stride is the farthest end of any element. For XYZ|DIFFUSE|TEX1, the texture coordinates
    // at offset 16 take 8 bytes, so the stride is 24.
    for (const D3DVERTEXELEMENT9& e : elementsFromFvf(fvf)) stride = std::max(stride, e.Offset + typeSizes[e.Type]);
    return stride;
}

}  // namespace detail

}  // namespace d3d9
