// ID3DXFont for debug text: glyphs from FreeType (the face the gdi layer
// finds for every face name), drawn as one textured quad per call.
#include "d3d9Internal.h"
#include "d3d9Trace.h"
#include "d3dx9.h"
#include "d3dx9ScreenStates.h"
#include "gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace d3dx {

using namespace d3d9;

namespace {

// Next code point of UTF-8 text; bad bytes read as U+FFFD, one byte each.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end)
{
    // Each call takes the lead byte here and its continuation bytes below. On a truncated or
    // malformed sequence, p stays just past the lead byte, so decoding picks up again at the next
    // byte.
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    // The lead byte gives the count of continuation bytes: 0xC0–0xDF one, 0xE0–0xEF two, 0xF0 and
    // above three. A stray continuation byte in 0x80–0xBF gets -1.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p < extra) return 0xFFFD;
    // Keeps the lead byte's payload bits. For C3 A9 the mask is 0x1F, which gives 0x03, and the
    // loop appends 0x29 to make 0xE9.
    char32_t value = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return value;
}

}  // namespace

class FontImpl {
public:
    // One rasterised glyph. left and top place the bitmap relative to the pen and the baseline,
    // with top counting upward. advance is the pen step in whole pixels. coverage holds
    // width*height 8-bit values, row by row with no padding.
    struct Glyph {
        int left = 0, top = 0, width = 0, height = 0, advance = 0;
        std::vector<BYTE> coverage;
    };

    // Each resource is released only if it was set, so a half-built font from a failed
    // D3DXCreateFont can be destroyed. The face is freed before the library that owns it.
    ~FontImpl()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        if (device) device->Release();
    }

    // Returns the cached glyph, rasterising it on first use. The returned reference stays valid
    // because std::map never moves its nodes on insert. If loading fails, the glyph is cached
    // empty with zero advance and never retried. If only rendering fails, it keeps its advance but
    // has no bitmap.
    const Glyph& glyph(char32_t code)
    {
        auto found = glyphs.find(code);
        if (found != glyphs.end()) return found->second;
        Glyph g;
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // Bold is faked by thickening the outline by 64 units of 26.6 fixed point, which is
            // one pixel. Bitmap-format glyphs are left as they are.
            if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&slot->outline, 1 << 6);
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bitmap = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = int(bitmap.width);
                g.height = int(bitmap.rows);
                g.coverage.resize(size_t(g.width) * g.height);
                // Rows are copied one at a time because the FreeType bitmap's pitch need not equal
                // its width.
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(&g.coverage[size_t(y) * g.width], bitmap.buffer + y * bitmap.pitch, size_t(g.width));
            }
            // The advance is in 26.6 fixed point and the shift drops the fraction, so a 7.75-pixel
            // advance becomes 7.
            g.advance = int(slot->advance.x >> 6);
        }
        return glyphs.emplace(code, std::move(g)).first->second;
    }

    // Splits the text into lines of code points. A count below zero means the text is
    // NUL-terminated. Carriage returns are dropped. With singleLine, a newline is kept as a
    // character instead of starting a line. The result always has at least one line, so empty text
    // gives one empty line.
    std::vector<std::u32string> lines(const char* text, INT count, bool singleLine) const
    {
        const size_t length = count < 0 ? std::strlen(text) : size_t(count);
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        const unsigned char* end = p + length;
        std::vector<std::u32string> out(1);
        while (p < end) {
            const char32_t code = decodeUtf8(p, end);
            if (code == '\n' && !singleLine) {
                out.emplace_back();
            } else if (code != '\r') {
                out.back() += code;
            }
        }
        return out;
    }

    IDirect3DDevice9* device = nullptr;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // lineHeight and ascender are whole pixels from the face's size metrics. Lines are lineHeight
    // apart, and the first baseline sits ascender pixels below the texture's top.
    int lineHeight = 0;
    int ascender = 0;
    bool bold = false;
    // Serialises DrawTextA, which both fills the glyph cache and draws.
    std::mutex mutex;
    std::map<char32_t, Glyph> glyphs;
};

ID3DXFont::ID3DXFont(std::unique_ptr<FontImpl> impl) : impl_(std::move(impl)) {}
ID3DXFont::~ID3DXFont() = default;

HRESULT D3DXCreateFont(IDirect3DDevice9* device, INT height, UINT, UINT weight, UINT, BOOL italic, DWORD, DWORD,
                       DWORD, DWORD, const char* faceName, ID3DXFont** font)
{
    trace::record("D3DXCreateFont(%d, %u, %s)", height, weight, faceName ? faceName : "(null)");
    // Only the magnitude of height is used as the pixel size, so -16 and 16 give the same font.
    // Zero and sizes above 512 are refused. faceName, used only in the trace, and the unnamed
    // parameters have no effect.
    if (!device || !font || height == 0 || std::abs(height) > 512) return D3DERR_INVALIDCALL;
    *font = nullptr;
    auto impl = std::make_unique<FontImpl>();
    const std::string& file = gdi::findFaceFile();
    // On failure here, the unique_ptr destroys the partial FontImpl. device is not stored yet, so
    // no device reference is dropped.
    if (file.empty() || FT_Init_FreeType(&impl->library) != 0 ||
        FT_New_Face(impl->library, file.c_str(), 0, &impl->face) != 0)
        return E_FAIL;
    FT_Set_Pixel_Sizes(impl->face, 0, FT_UInt(std::abs(height)));
    if (italic) {
        // A 16.16 fixed-point shear: x gains 0x5000/0x10000 = 0.3125 of y, so the upper parts of
        // glyphs lean right.
        FT_Matrix shear = {0x10000, 0x5000, 0, 0x10000};
        FT_Set_Transform(impl->face, &shear, nullptr);
    }
    // Any weight from FW_BOLD up turns on the emboldening in glyph().
    impl->bold = weight >= FW_BOLD;
    impl->ascender = int(impl->face->size->metrics.ascender >> 6);
    impl->lineHeight = int(impl->face->size->metrics.height >> 6);
    impl->device = device;
    device->AddRef();
    *font = new ID3DXFont(std::move(impl));
    return D3D_OK;
}

INT ID3DXFont::DrawTextA(void*, const char* text, INT count, RECT* rect, DWORD format, D3DCOLOR color)
{
    // Returns the block height in pixels, or 0 for missing arguments or a failed texture. rect is
    // written only with DT_CALCRECT.
    if (!text || !rect) return 0;
    FontImpl& font = *impl_;
    std::lock_guard lock(font.mutex);
    const std::vector<std::u32string> lines = font.lines(text, count, (format & DT_SINGLELINE) != 0);
    int width = 0;
    // The block is as wide as its widest line, summed from advances. This pass rasterises and
    // caches every glyph before any drawing.
    for (const std::u32string& line : lines) {
        int lineWidth = 0;
        for (char32_t code : line) lineWidth += font.glyph(code).advance;
        width = std::max(width, lineWidth);
    }
    const int height = font.lineHeight * int(lines.size());
    // Measures only: rect keeps its left and top, gets the block's size, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    // Empty text still has one line, so it returns lineHeight without drawing.
    if (width == 0 || height == 0) return height;
    trace::record("Font::DrawText(%s)", text);

    // Placement inside the rectangle.
    int x0 = rect->left, y0 = rect->top;
    // Integer centring: text 41 wide in a 100-wide rectangle starts 29 pixels in. Text wider than
    // the rectangle gets a negative offset.
    if (format & DT_CENTER) x0 = rect->left + (rect->right - rect->left - width) / 2;
    else if (format & DT_RIGHT) x0 = rect->right - width;
    if (format & DT_VCENTER) y0 = rect->top + (rect->bottom - rect->top - height) / 2;
    else if (format & DT_BOTTOM) y0 = rect->bottom - height;

    // The text as one texture, coverage in alpha and the colour in RGB.
    IDirect3DTexture9* texture = nullptr;
    // A fresh texture sized to the text block is made on each call and released at its end.
    if (FAILED(font.device->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                          nullptr)))
        return 0;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    auto* pixels = static_cast<BYTE*>(locked.pBits);
    // Each texel's alpha is the glyph coverage scaled by the colour's alpha, and its RGB is the
    // colour itself.
    const unsigned alpha = color >> 24;
    for (size_t l = 0; l < lines.size(); ++l) {
        int penX = 0;
        const int baseline = int(l) * font.lineHeight + font.ascender;
        for (char32_t code : lines[l]) {
            const FontImpl::Glyph& g = font.glyph(code);
            for (int gy = 0; gy < g.height; ++gy) {
                const int y = baseline - g.top + gy;
                // Glyph pixels that fall outside the texture, such as from a negative left bearing
                // or parts above the ascender, are dropped.
                if (y < 0 || y >= height) continue;
                for (int gx = 0; gx < g.width; ++gx) {
                    const int x = penX + g.left + gx;
                    if (x < 0 || x >= width) continue;
                    auto* texel = reinterpret_cast<D3DCOLOR*>(pixels + size_t(y) * locked.Pitch) + x;
                    // Where glyph bitmaps overlap, the texel keeps the larger value instead of a
                    // sum.
                    const unsigned coverage = std::max<unsigned>(*texel >> 24, g.coverage[size_t(gy) * g.width + gx]);
                    *texel = ((coverage * alpha / 255) << 24) | (color & 0xFFFFFF);
                }
            }
            penX += g.advance;
        }
    }
    texture->UnlockRect(0);

    IDirect3DDevice9* device = font.device;
    IDirect3DStateBlock9* saved = nullptr;
    // The caller's full device state is captured before the states below are changed, and it is
    // reapplied after the draw.
    device->CreateStateBlock(D3DSBT_ALL, &saved);
    detail::setScreenDrawStates(device);
    // Clipping to rect is done with the scissor test.
    if (!(format & DT_NOCLIP)) {
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        device->SetScissorRect(rect);
    } else {
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    }
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // This layout must match the FVF above: a pre-transformed position, a diffuse colour, and one
    // 2D texture coordinate.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    // Texel centres on pixel centres: corners half a pixel out.
    const float left = float(x0) - 0.5f, top = float(y0) - 0.5f;
    const float right = left + float(width), bottom = top + float(height);
    const Vertex quad[4] = {{left, top, 0, 1, 0xFFFFFFFF, 0, 0},
                            {right, top, 0, 1, 0xFFFFFFFF, 1, 0},
                            {right, bottom, 0, 1, 0xFFFFFFFF, 1, 1},
                            {left, bottom, 0, 1, 0xFFFFFFFF, 0, 1}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
    // If creating the state block failed, saved is null and the states set here stay on the
    // device.
    if (saved) {
        saved->Apply();
        saved->Release();
    }
    texture->Release();
    return height;
}

}  // namespace d3dx
