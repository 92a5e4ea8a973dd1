// Textures from DDS data in memory; saving textures as DDS or PNG.
#include "d3d9Internal.h"
#include "d3d9Trace.h"
#include "d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace d3dx {

using namespace d3d9;

namespace {

// Header flag bits of the DDS format, used both when reading files and when writing them.
constexpr DWORD DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
                DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000, DDSD_DEPTH = 0x800000;
constexpr DWORD DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000;
constexpr DWORD DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr DWORD DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;

struct DdsPixelFormat {
    DWORD size, flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};
// The header that follows the 4-byte "DDS " magic. The static_assert guards against padding, so
// the struct can be copied to and from the file byte for byte.
struct DdsHeader {
    DWORD size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
    DWORD reserved1[11];
    DdsPixelFormat pixelFormat;
    DWORD caps, caps2, caps3, caps4, reserved2;
};
static_assert(sizeof(DdsHeader) == 124, "DDS header layout");

// Each row gives the pixel-format flags, bit count and channel masks a DDS file uses for an
// uncompressed format. Reading takes the first matching row; writing takes the last row for the
// format.
struct MaskFormat {
    D3DFORMAT format;
    DWORD flags, bitCount, r, g, b, a;
};
const MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    // Old writers stored A2B10G10R10 with the red and blue masks swapped: that
    // mask set means A2B10G10R10 too. The row after it (the true masks) is the
    // one written, and A2R10G10B10 has no mask set of its own left.
    {D3DFMT_A2B10G10R10, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_A2B10G10R10, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {D3DFMT_G16R16, DDPF_RGB, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xFF},
};

// Formats stored under a four-character code (the numeric D3DFORMAT for float formats).
bool fourCCFormat(D3DFORMAT format)
{
    // Reading casts the FourCC field straight to D3DFORMAT, so only the formats listed here are
    // accepted from it. Writing stores the format value back into the same field.
    switch (format) {
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
    case D3DFMT_A16B16G16R16: case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F: case D3DFMT_G32R32F: case D3DFMT_A32B32G32R32F:
        return true;
    default:
        return false;
    }
}

D3DFORMAT formatFromPixelFormat(const DdsPixelFormat& pf)
{
    if (pf.flags & DDPF_FOURCC) {
        const D3DFORMAT format = D3DFORMAT(pf.fourCC);
        return fourCCFormat(format) ? format : D3DFMT_UNKNOWN;
    }
    for (const MaskFormat& m : kMaskFormats) {
        // Alpha masks are compared only for rows that have alpha. The RGB, luminance and alpha
        // kind flags must agree exactly, while ALPHAPIXELS is left out of that test. Example: 16
        // bits with masks 0xF800, 0x7E0, 0x1F and the RGB flag give R5G6B5 whatever the alpha mask
        // is.
        const bool alphaMatters = (m.flags & DDPF_ALPHAPIXELS) || (m.flags & DDPF_ALPHA);
        if (pf.bitCount == m.bitCount && pf.rMask == m.r && pf.gMask == m.g && pf.bMask == m.b &&
            (!alphaMatters || pf.aMask == m.a) && ((pf.flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)) ==
                                                   (m.flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)))) {
            if (m.format == D3DFMT_X8R8G8B8 && (pf.flags & DDPF_ALPHAPIXELS) && pf.aMask == 0xFF000000)
                return D3DFMT_A8R8G8B8;
            return m.format;
        }
    }
    return D3DFMT_UNKNOWN;
}

// pixels points into the caller's data rather than a copy, so it is valid only while that data is.
struct ParsedDds {
    DdsHeader header;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0, depth = 1, levels = 1, faces = 1;
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    const BYTE* pixels = nullptr;
    size_t pixelBytes = 0;
};

// Block formats round each side up to whole 4x4 blocks, at least one: a 10x6 level is 3x2 blocks.
// Other formats use bits per pixel, so 10x6 at 32 bits is 240 bytes. Depth multiplies either
// result.
size_t levelSize(const detail::FormatInfo& info, UINT width, UINT height, UINT depth)
{
    if (info.blockBytes) return size_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4) * info.blockBytes * depth;
    return size_t(width) * height * depth * info.bitsPerPixel / 8;
}

HRESULT parseDds(const void* data, UINT size, ParsedDds* out)
{
    // Requires the four-byte magic plus a full header before anything is read.
    if (!data || size < 4 + sizeof(DdsHeader) || std::memcmp(data, "DDS ", 4) != 0) return D3DXERR_INVALIDDATA;
    std::memcpy(&out->header, static_cast<const BYTE*>(data) + 4, sizeof(DdsHeader));
    const DdsHeader& h = out->header;
    // The size field must be 124, and each side must be from 1 to 16384.
    if (h.size != 124 || h.width == 0 || h.height == 0 || h.width > 16384 || h.height > 16384)
        return D3DXERR_INVALIDDATA;
    out->format = formatFromPixelFormat(h.pixelFormat);
    const detail::FormatInfo* info = detail::findFormat(out->format);
    if (!info) return D3DXERR_INVALIDDATA;
    out->width = h.width;
    out->height = h.height;
    out->levels = (h.flags & DDSD_MIPMAPCOUNT) && h.mipMapCount > 0 ? h.mipMapCount : 1;
    // 15 levels is the full chain of a 16384 side, halving down to 1; more levels are refused.
    if (out->levels > 15) return D3DXERR_INVALIDDATA;
    if (h.caps2 & DDSCAPS2_CUBEMAP) {
        // A cube map must list all six faces and be square; a partial cube is refused.
        if ((h.caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES || h.width != h.height)
            return D3DXERR_INVALIDDATA;
        out->type = D3DRTYPE_CUBETEXTURE;
        out->faces = 6;
    } else if ((h.caps2 & DDSCAPS2_VOLUME) && (h.flags & DDSD_DEPTH)) {
        if (h.depth == 0 || h.depth > 2048) return D3DXERR_INVALIDDATA;
        out->type = D3DRTYPE_VOLUMETEXTURE;
        out->depth = h.depth;
    }
    size_t needed = 0;
    // Data runs face by face, each face's levels largest first, with every side halved and clamped
    // to 1. A 16x8 texture with 5 levels has 16x8, 8x4, 4x2, 2x1 and 1x1. Bytes beyond what is
    // needed are allowed and ignored.
    for (UINT face = 0; face < out->faces; ++face) {
        for (UINT level = 0; level < out->levels; ++level) {
            needed += levelSize(*info, std::max(1u, out->width >> level), std::max(1u, out->height >> level),
                                std::max(1u, out->depth >> level));
        }
    }
    out->pixels = static_cast<const BYTE*>(data) + 4 + sizeof(DdsHeader);
    out->pixelBytes = size - 4 - sizeof(DdsHeader);
    if (needed > out->pixelBytes) return D3DXERR_INVALIDDATA;
    return D3D_OK;
}

// Copies the file's levels into a texture with a CPU copy; levels the file
// lacks stay for the GPU to generate.
void fillStore(detail::Store& store, const ParsedDds& dds)
{
    // Holds the same lockMutex that collectLevels takes when it reads the CPU copy.
    std::lock_guard lock(store.lockMutex);
    const BYTE* cursor = dds.pixels;
    for (UINT face = 0; face < dds.faces; ++face) {
        for (UINT level = 0; level < dds.levels; ++level) {
            // The cursor advances past every file level, even those beyond the texture's own
            // count, so the next face starts at the right offset.
            const size_t bytes = store.levelBytes(level);
            if (level < store.levels) std::memcpy(store.data(face, level).data(), cursor, bytes);
            cursor += bytes;
        }
    }
    store.dirty = true;
}

// Reports the file's own size, levels, format and type. ImageFileFormat is always DDS.
void describe(const ParsedDds& dds, D3DXIMAGE_INFO* info)
{
    info->Width = dds.width;
    info->Height = dds.height;
    info->Depth = dds.depth;
    info->MipLevels = dds.levels;
    info->Format = dds.format;
    info->ResourceType = dds.type;
    info->ImageFileFormat = D3DXIFF_DDS;
}

}  // namespace

// Only DDS data is recognised. info may be null, in which case this only validates the data.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    ParsedDds dds;
    const HRESULT result = parseDds(data, size, &dds);
    if (FAILED(result)) return result;
    if (info) describe(dds, info);
    return D3D_OK;
}

// Width, height, the filters, the colour key and the palette are ignored. Nothing is resized or
// converted, and only 2D DDS data is accepted.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT, UINT,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD,
                                            DWORD, D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                            IDirect3DTexture9** texture)
{
    trace::record("D3DXCreateTextureFromFileInMemory(%u)", size);
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ParsedDds dds;
    const HRESULT parsed = parseDds(data, size, &dds);
    if (FAILED(parsed)) return parsed;
    if (dds.type != D3DRTYPE_TEXTURE) return D3DXERR_INVALIDDATA;
    if (format != D3DFMT_UNKNOWN && format != D3DFORMAT(D3DX_DEFAULT) && format != dds.format)
        return D3DERR_INVALIDCALL;  // no format conversion here
    const bool compressed = detail::findFormat(dds.format)->blockBytes != 0;
    UINT levels = dds.levels;
    // A single-level uncompressed file gets a GPU-generated chain, asked for with levels 0 and
    // AUTOGENMIPMAP. This is skipped if the caller asked for exactly one level or D3DX_FROM_FILE,
    // or for a render target or depth stencil.
    if (mipLevels != D3DX_FROM_FILE && dds.levels == 1 && !compressed && mipLevels != 1 &&
        !(usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
        usage |= D3DUSAGE_AUTOGENMIPMAP;
        levels = 0;
    }
    HRESULT result = device->CreateTexture(dds.width, dds.height, levels, usage, dds.format, pool, texture, nullptr);
    if (FAILED(result)) return result;
    // Pixels go straight into the texture's store rather than through LockRect.
    fillStore((*texture)->store(), dds);
    if (info) describe(dds, info);
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                              IDirect3DCubeTexture9** texture)
{
    trace::record("D3DXCreateCubeTextureFromFileInMemory(%u)", size);
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ParsedDds dds;
    const HRESULT parsed = parseDds(data, size, &dds);
    if (FAILED(parsed)) return parsed;
    if (dds.type != D3DRTYPE_CUBETEXTURE) return D3DXERR_INVALIDDATA;
    // Cube and volume textures always take the file's level count, the managed pool and no usage
    // flags.
    HRESULT result = device->CreateCubeTexture(dds.width, dds.levels, 0, dds.format, D3DPOOL_MANAGED, texture, nullptr);
    if (FAILED(result)) return result;
    fillStore((*texture)->store(), dds);
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                                IDirect3DVolumeTexture9** texture)
{
    trace::record("D3DXCreateVolumeTextureFromFileInMemory(%u)", size);
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    ParsedDds dds;
    const HRESULT parsed = parseDds(data, size, &dds);
    if (FAILED(parsed)) return parsed;
    if (dds.type != D3DRTYPE_VOLUMETEXTURE) return D3DXERR_INVALIDDATA;
    HRESULT result = device->CreateVolumeTexture(dds.width, dds.height, dds.depth, dds.levels, 0, dds.format,
                                                 D3DPOOL_MANAGED, texture, nullptr);
    if (FAILED(result)) return result;
    fillStore((*texture)->store(), dds);
    return D3D_OK;
}

// --- saving ---------------------------------------------------------------

namespace {

// Every face and level of a texture as bytes in Direct3D's layout.
bool collectLevels(IDirect3DBaseTexture9* texture, std::vector<std::vector<BYTE>>* out)
{
    // Levels are indexed face * levels + level, the same face-major order the DDS reader and
    // writer use.
    detail::Store& store = texture->store();
    out->assign(size_t(store.faces) * store.levels, {});
    detail::DeviceCore& core = *store.core;
    // If the CPU copy is current, it is copied under the lock. Otherwise each level is read back
    // inside runWithGl, whose result is returned.
    if (store.hasCpu() && !store.gpuNewer.load()) {
        std::lock_guard lock(store.lockMutex);
        *out = store.cpu;
        return true;
    }
    return core.runWithGl([&] {
        for (UINT face = 0; face < store.faces; ++face) {
            for (UINT level = 0; level < store.levels; ++level)
                core.readBack(store, face, level, (*out)[face * store.levels + level]);
        }
    });
}

std::vector<BYTE> encodeDds(const detail::Store& store, const std::vector<std::vector<BYTE>>& levels)
{
    DdsHeader h = {};
    h.size = 124;
    // The mip count is always written with its flag, even for one level. MIPMAP and COMPLEX are
    // set only when there is a chain.
    h.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
    h.width = store.width;
    h.height = store.height;
    h.mipMapCount = store.levels;
    h.caps = DDSCAPS_TEXTURE | (store.levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0);
    // Compressed formats record the byte size of level 0; others record the row pitch of level 0.
    if (store.info->blockBytes) {
        h.flags |= DDSD_LINEARSIZE;
        h.pitchOrLinearSize = UINT(store.levelBytes(0));
    } else {
        h.flags |= DDSD_PITCH;
        h.pitchOrLinearSize = store.pitch(0);
    }
    if (store.type == D3DRTYPE_CUBETEXTURE) {
        h.caps |= DDSCAPS_COMPLEX;
        h.caps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALLFACES;
    } else if (store.type == D3DRTYPE_VOLUMETEXTURE) {
        h.flags |= DDSD_DEPTH;
        h.depth = store.depth;
        h.caps |= DDSCAPS_COMPLEX;
        h.caps2 = DDSCAPS2_VOLUME;
    }
    h.pixelFormat.size = 32;
    if (fourCCFormat(store.format)) {
        h.pixelFormat.flags = DDPF_FOURCC;
        // The format value itself is written as the FourCC, matching how formatFromPixelFormat
        // reads it back.
        h.pixelFormat.fourCC = store.format;
    } else {
        for (const MaskFormat& m : kMaskFormats) {
            if (m.format != store.format) continue;
            h.pixelFormat.flags = m.flags;
            h.pixelFormat.bitCount = m.bitCount;
            h.pixelFormat.rMask = m.r;
            h.pixelFormat.gMask = m.g;
            h.pixelFormat.bMask = m.b;
            h.pixelFormat.aMask = m.a;
        }
    }
    // Writes the magic, then the header, then the collected levels in face-major order.
    std::vector<BYTE> file(4 + sizeof h);
    std::memcpy(file.data(), "DDS ", 4);
    std::memcpy(file.data() + 4, &h, sizeof h);
    for (const std::vector<BYTE>& level : levels) file.insert(file.end(), level.begin(), level.end());
    return file;
}

// True for any format that has a FourCC or a mask row.
bool canWriteDds(D3DFORMAT format)
{
    if (fourCCFormat(format)) return true;
    for (const MaskFormat& m : kMaskFormats)
        if (m.format == format) return true;
    return false;
}

float halfToFloat(std::uint16_t half)
{
    // Half floats have 1 sign bit, 5 exponent bits biased by 15 and 10 mantissa bits. Normal
    // values are (1024 + mantissa) * 2^(exponent - 25): 0x3C00 has exponent 15 and mantissa 0,
    // giving 1024 * 2^-10 = 1.0. Exponent 0 is subnormal, mantissa * 2^-24.
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) ? -value : value;
}

BYTE toByte(float value)
{
    // Negative values and NaN give 0, 1 and above give 255, and the rest round to nearest: 0.5
    // gives 128.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return BYTE(value * 255.0f + 0.5f);
}

// Level 0 of the first face as RGBA bytes; false for formats without a conversion.
bool toRgba(const detail::Store& store, const std::vector<BYTE>& pixels, std::vector<BYTE>* rgba)
{
    // Pixel i is read at i times the pixel size, so level 0 is treated as rows of width pixels
    // with no padding.
    const size_t count = size_t(store.width) * store.height;
    rgba->resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        BYTE* out = rgba->data() + i * 4;
        float f[4] = {0, 0, 0, 1};
        switch (store.format) {
        // These formats hold bytes B, G, R, A in memory, so red and blue are swapped. The X
        // variants get opaque alpha.
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            const BYTE* p = pixels.data() + i * 4;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = store.format == D3DFMT_X8R8G8B8 ? 255 : p[3];
            continue;
        }
        // Bytes here are already in R, G, B, A order.
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: {
            const BYTE* p = pixels.data() + i * 4;
            std::memcpy(out, p, 4);
            if (store.format == D3DFMT_X8B8G8R8) out[3] = 255;
            continue;
        }
        case D3DFMT_L8:
            out[0] = out[1] = out[2] = pixels[i];
            out[3] = 255;
            continue;
        // Float formats go through toByte, which clamps to 0..1. Single-channel formats come out
        // grey with alpha 1.
        case D3DFMT_R32F:
            std::memcpy(&f[0], pixels.data() + i * 4, 4);
            f[1] = f[2] = f[0];
            break;
        case D3DFMT_A32B32G32R32F: std::memcpy(f, pixels.data() + i * 16, 16); break;
        case D3DFMT_R16F: {
            std::uint16_t h;
            std::memcpy(&h, pixels.data() + i * 2, 2);
            f[0] = f[1] = f[2] = halfToFloat(h);
            break;
        }
        case D3DFMT_A16B16G16R16F: {
            std::uint16_t h[4];
            std::memcpy(h, pixels.data() + i * 8, 8);
            for (int c = 0; c < 4; ++c) f[c] = halfToFloat(h[c]);
            break;
        }
        // Any other format, compressed ones included, cannot be saved as PNG.
        default: return false;
        }
        for (int c = 0; c < 4; ++c) out[c] = toByte(f[c]);
    }
    return true;
}

// Bitwise CRC-32 with the reflected polynomial, as PNG uses. Passing an earlier result as crc
// continues it. 0u - (crc & 1u) is all ones when the low bit is set, which applies the polynomial
// without a branch.
std::uint32_t crc32(const BYTE* data, size_t size, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(std::vector<BYTE>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(value >> shift));
}

// A PNG chunk is the big-endian body length, a four-byte type, the body, and then a CRC over the
// type and body but not the length.
void appendChunk(std::vector<BYTE>& out, const char* type, const std::vector<BYTE>& body)
{
    appendBigEndian(out, std::uint32_t(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    appendBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// PNG with stored (uncompressed) deflate blocks: simple and always valid.
std::vector<BYTE> encodePng(UINT width, UINT height, const std::vector<BYTE>& rgba)
{
    std::vector<BYTE> raw;
    raw.reserve((size_t(width) * 4 + 1) * height);
    // Each row is led by filter byte 0, so the raw stream is height * (width * 4 + 1) bytes.
    for (UINT y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + size_t(y) * width * 4, rgba.begin() + size_t(y + 1) * width * 4);
    }
    // A zlib header for deflate with a 32 KiB window and no dictionary. 0x7801 is a multiple of
    // 31, as the check bits require.
    std::vector<BYTE> zlib = {0x78, 0x01};
    // A stored block holds at most 65535 bytes. Each is led by a final-block flag and then LEN and
    // its complement NLEN, little-endian. The offset == 0 test lets an image with no rows still
    // emit one empty final block. A 256x256 image has 262400 raw bytes: four full blocks and a
    // last one of 260.
    for (size_t offset = 0; offset < raw.size() || offset == 0;) {
        const size_t chunk = std::min<size_t>(65535, raw.size() - offset);
        const bool last = offset + chunk >= raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(BYTE(chunk));
        zlib.push_back(BYTE(chunk >> 8));
        zlib.push_back(BYTE(~chunk));
        zlib.push_back(BYTE(~chunk >> 8));
        zlib.insert(zlib.end(), raw.begin() + offset, raw.begin() + offset + chunk);
        offset += chunk;
        if (last) break;
    }
    // Adler-32 of the uncompressed data, appended big-endian as the zlib trailer.
    std::uint32_t a = 1, b = 0;
    for (BYTE byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian(zlib, (b << 16) | a);

    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The IHDR body is width, height, bit depth and colour type, then the compression, filter and
    // interlace methods, all 0.
    std::vector<BYTE> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

// DDS keeps every face and level in the texture's own format. PNG takes only level 0 of a 2D
// texture, converted to 8-bit RGBA. Other file formats are refused.
HRESULT encodeTexture(D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture, std::vector<BYTE>* file)
{
    if (!texture) return D3DERR_INVALIDCALL;
    detail::Store& store = texture->store();
    if (format == D3DXIFF_DDS) {
        if (!canWriteDds(store.format)) return D3DERR_INVALIDCALL;
        std::vector<std::vector<BYTE>> levels;
        if (!collectLevels(texture, &levels)) return D3DERR_INVALIDCALL;
        *file = encodeDds(store, levels);
        return D3D_OK;
    }
    if (format == D3DXIFF_PNG) {
        if (store.type != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
        std::vector<std::vector<BYTE>> levels;
        if (!collectLevels(texture, &levels)) return D3DERR_INVALIDCALL;
        std::vector<BYTE> rgba;
        if (!toRgba(store, levels[0], &rgba)) return D3DERR_INVALIDCALL;
        *file = encodePng(store.width, store.height, rgba);
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                                      const PALETTEENTRY*)
{
    if (!out) return D3DERR_INVALIDCALL;
    std::vector<BYTE> file;
    const HRESULT result = encodeTexture(format, texture, &file);
    // The buffer is created only on success, and the caller owns it.
    if (FAILED(result)) return result;
    *out = new ID3DXBuffer(file.size());
    std::memcpy((*out)->GetBufferPointer(), file.data(), file.size());
    return D3D_OK;
}

HRESULT D3DXSaveTextureToFile(const char* path, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                              const PALETTEENTRY*)
{
    trace::record("D3DXSaveTextureToFile(%s, %u)", path ? path : "(null)", unsigned(format));
    if (!path) return D3DERR_INVALIDCALL;
    std::vector<BYTE> file;
    const HRESULT result = encodeTexture(format, texture, &file);
    if (FAILED(result)) return result;
    FILE* stream = std::fopen(path, "wb");
    if (!stream) return D3DERR_INVALIDCALL;
    const bool written = std::fwrite(file.data(), 1, file.size(), stream) == file.size();
    const bool closed = std::fclose(stream) == 0;
    // A failed write or close removes the partial file and returns E_FAIL. A file that cannot be
    // opened gives D3DERR_INVALIDCALL instead.
    if (!written || !closed) {
        std::remove(path);
        return E_FAIL;
    }
    return D3D_OK;
}

}  // namespace d3dx
