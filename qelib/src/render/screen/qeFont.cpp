/*
 * Builds one texture page of glyph cells at start-up and answers glyph look-ups from it. init
 * creates a lockable square page and clears it. rasterise then walks a fixed list of codes of the
 * game's character set, turns each into a Unicode key through CharacterSet, draws the key's grey
 * outline into the next cell with copyGlyph, and records the cell's UVs and metrics in glyphs_.
 * getGlyph later reads only that map, and term drops both the page and the map.
 */
#include "qeFont.h"

#include "qeDebug.h"
#include "qeEngine.h"
#include "qeModTexture.h"

#include "d3d9.h"
#include "gdi.h"

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace qe::system {

namespace {

constexpr s32 kCodeSpace = 32;
constexpr s32 kCodeIdeographicSpace = 0x3000;

// The character of a code of the game's character set (one byte, or lead
// byte x 256 + trail byte of code page 932); 0 when it names none.
class CharacterSet {
public:
    CharacterSet() : convert_(iconv_open("UTF-32LE", "CP932")) {}
    ~CharacterSet()
    {
        if (convert_ != reinterpret_cast<iconv_t>(-1)) iconv_close(convert_);
    }

    u32 toUnicode(u32 code) const
    {
        // Codes under 0x80 are their own Unicode value, so ASCII needs no converter.
        if (code < 0x80) return code;
        if (convert_ == reinterpret_cast<iconv_t>(-1)) return 0;
        char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        u32 out = 0;
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(&out);
        size_t inLeft = 2;
        size_t outLeft = sizeof(out);
        // Resets the converter's shift state so an earlier failed call cannot affect this one.
        iconv(convert_, nullptr, nullptr, nullptr, nullptr);
        // A conversion error, or bytes left over, means the code names no character and yields 0.
        if (iconv(convert_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
        return out;
    }

private:
    iconv_t convert_;
};

// Every code the page holds, in registration order.
std::vector<u32> characterCodes()
{
    std::vector<u32> codes;
    // Starts at 31, which rasterise skips, so every later entry shifts one step in the list.
    for (u32 c = 31; c <= 126; ++c) codes.push_back(c);
    for (u32 c = 0x8140; c <= 0x84BE; ++c)
        if ((c & 0xFF) >= 0x40) codes.push_back(c);
    for (u32 c = 0x889F; c <= 0x9872; ++c)
        if ((c & 0xFF) >= 0x40) codes.push_back(c);
    codes.push_back(0x9BDE);
    return codes;
}

}  // namespace

// Tall glyphs would otherwise reach into the cell above, or above the page.
void Font::copyGlyph(const u8* bitmap, u32 bitmapPitch, u32 rows, s32 originX, s32 originY, s32 ascent, u8* cell,
                     u32 pagePitch)
{
    // Rows are placed from the font's ascent: ascent 14 with originY 12 puts the first bitmap row
    // at cell row 2.
    const s32 top = ascent - originY;
    const s32 left = originX;
    const s32 size = static_cast<s32>(kCellSize);
    for (u32 row = 0; row < rows; ++row) {
        const s32 y = top + static_cast<s32>(row);
        if (y < 0 || y >= size) continue;
        auto* out = reinterpret_cast<u32*>(cell + static_cast<std::size_t>(y) * pagePitch);
        for (u32 column = 0; column < bitmapPitch; ++column) {
            const s32 x = left + static_cast<s32>(column);
            if (x < 0 || x >= size) continue;
            // Grey levels run 0 to 16: 16 gives alpha 255, 8 gives 8*255/16 = 127, and 0 leaves
            // the texel fully clear.
            const u32 level = std::min<u32>(bitmap[row * bitmapPitch + column], 16);
            out[x] = level ? (level * 255 / 16) << 24 | 0x00FFFFFFu : 0;
        }
    }
}

Font::Font() = default;
Font::~Font() { term(); }

void Font::getCellUvSize(f32 size[2])
{
    // The page is a square grid, so a cell spans 1/kCellsPerRow of it in both u and v.
    size[0] = 1.0f / static_cast<f32>(kCellsPerRow);
    size[1] = 1.0f / static_cast<f32>(kCellsPerRow);
}

Font::GlyphInfo Font::getGlyph(s32 code) const
{
    const auto found = glyphs_.find(code);
    // A code with no registered glyph gets a default-constructed GlyphInfo.
    return found == glyphs_.end() ? GlyphInfo{} : found->second;
}

void Font::setPage(module::Texture* page)
{
    // The new page is referenced before the old one is released, so passing the page already held
    // does not free it first.
    if (page) page->addRef();
    if (page_) page_->release();
    page_ = page;
}

b32 Font::isLockable(module::Texture* texture)
{
    // A page counts as usable only if level 0 can be locked; the lock is undone at once.
    auto* surface = texture ? static_cast<d3d9::IDirect3DTexture9*>(texture->getTexture()) : nullptr;
    d3d9::D3DLOCKED_RECT locked{};
    if (surface == nullptr || d3d9::FAILED(surface->LockRect(0, &locked, nullptr, 0))) return false;
    surface->UnlockRect(0);
    return true;
}

module::Texture* Font::createPage() const
{
    // Usages are tried in order: mipmapped, plain, mipmapped dynamic, dynamic. The first page that
    // locks wins, and each rejected page is released.
    const u32 usages[] = {d3d9::D3DUSAGE_AUTOGENMIPMAP, 0, d3d9::D3DUSAGE_AUTOGENMIPMAP | d3d9::D3DUSAGE_DYNAMIC,
                          d3d9::D3DUSAGE_DYNAMIC};
    for (const u32 usage : usages) {
        module::Texture* page = module::Texture::create(kPageSize, kPageSize, 0, usage, d3d9::D3DFMT_A8R8G8B8, 0);
        if (page && isLockable(page)) return page;
        if (page) page->release();
    }
    return nullptr;
}

b32 Font::init(const EngineInitParams*)
{
    const auto start = std::chrono::steady_clock::now();
    setPage(nullptr);
    glyphs_.clear();
    module::Texture* page = createPage();
    if (!QE_CHECK(page != nullptr, "有効なフォントテクスチャの生成に失敗")) return false;
    setPage(page);
    // Drops the reference from createPage, leaving the reference taken by setPage.
    page->release();

    auto* surface = static_cast<d3d9::IDirect3DTexture9*>(page_->getTexture());
    d3d9::D3DLOCKED_RECT locked{};
    if (!QE_CHECK(d3d9::SUCCEEDED(surface->LockRect(0, &locked, nullptr, 0)), "ロックに失敗")) return false;
    auto* pixels = static_cast<u8*>(locked.pBits);
    const u32 pitch = static_cast<u32>(locked.Pitch);
    // Each row is cleared at the locked pitch, which can exceed kPageSize * 4 bytes.
    for (u32 row = 0; row < kPageSize; ++row) std::memset(pixels + row * pitch, 0, kPageSize * 4);
    const b32 drawn = rasterise(pixels, pitch);
    surface->UnlockRect(0);
    // Without a usable face the page holds no glyph: no text could ever show.
    if (!QE_CHECK(drawn, "有効なフォントテクスチャの生成に失敗")) {
        setPage(nullptr);
        glyphs_.clear();
        return false;
    }
    // Mip levels are regenerated only after the glyphs are written and the surface is unlocked.
    surface->GenerateMipSubLevels();

    buildMilliseconds_ = static_cast<u32>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    debugPrintf("フォント生成時間:%dms\n", static_cast<int>(buildMilliseconds_));
    initialized = 1;
    return true;
}

void Font::term()
{
    setPage(nullptr);
    glyphs_.clear();
    initialized = 0;
}

b32 Font::rasterise(u8* pixels, u32 pitch)
{
    gdi::HFONT font = gdi::CreateFontA(static_cast<int>(kCellSize), 0, gdi::FW_DONTCARE, gdi::SHIFTJIS_CHARSET,
                                       "ＭＳ ゴシック");
    if (font == nullptr) return false;
    gdi::TEXTMETRIC text;
    gdi::GetTextMetricsA(font, &text);
    const CharacterSet characters;
    std::vector<u8> bitmap;

    for (const u32 code : characterCodes()) {
        // n is one past the number of glyphs registered so far. It is taken before any skip and
        // names this glyph's cell, which keeps cell 0 free.
        const u32 n = static_cast<u32>(glyphs_.size()) + 1;
        if (code == 31) continue;
        const s32 key = static_cast<s32>(characters.toUnicode(code));
        if (key == 0) continue;  // no character at this code
        if (glyphs_.count(key)) {
            QE_FAIL("コードキーの重複(?)");
            continue;
        }
        if (key == kCodeSpace || key == kCodeIdeographicSpace) {
            // Cell 0 is the blank cell.
            for (u32 row = 0; row < kCellSize; ++row) std::memset(pixels + row * pitch, 0, kCellSize * 4);
            // Both spaces use the blank cell and differ only in advance: 0.25 of a cell for the
            // narrow space, 0.7 for the wide one.
            glyphs_[key] = {key, 0, 0.0f, 0.0f, 0.0f, key == kCodeSpace ? 0.25f : 0.7f};
            continue;
        }
        // Stops once the cells of the single page are used up. Codes after that point get no
        // glyph.
        if (n >= kCellsPerPage) break;  // only one page exists
        gdi::GLYPHMETRICS metrics;
        // The first call with no buffer only asks for the bitmap's byte size.
        const gdi::DWORD size = gdi::GetGlyphOutlineW(font, static_cast<gdi::UINT>(key), gdi::GGO_GRAY4_BITMAP,
                                                      &metrics, 0, nullptr);
        if (size == 0 || size == gdi::GDI_ERROR) continue;  // no outline: no glyph
        bitmap.resize(size);
        if (gdi::GetGlyphOutlineW(font, static_cast<gdi::UINT>(key), gdi::GGO_GRAY4_BITMAP, &metrics, size,
                                  bitmap.data()) == gdi::GDI_ERROR)
            continue;
        const u32 cellX = kCellSize * (n % kCellsPerRow);
        // With n = kCellsPerRow + 1, both cellX and cellY equal kCellSize, one cell right and one
        // cell down.
        const u32 cellY = kCellSize * ((n / kCellsPerRow) % kCellsPerRow);
        // GDI grey bitmap rows are padded to four bytes, so a black box 5 wide has a pitch of 8.
        const u32 bitmapPitch = (metrics.gmBlackBoxX + 3u) & ~3u;
        copyGlyph(bitmap.data(), bitmapPitch, metrics.gmBlackBoxY, metrics.gmptGlyphOrigin.x,
                  metrics.gmptGlyphOrigin.y, text.tmAscent, pixels + cellY * pitch + cellX * 4, pitch);
        // UVs are the cell's corner over the page size; the origin and black-box width are stored
        // as fractions of a cell.
        glyphs_[key] = {key,
                        static_cast<s32>(n / kCellsPerPage),
                        static_cast<f32>(cellX) / static_cast<f32>(kPageSize),
                        static_cast<f32>(cellY) / static_cast<f32>(kPageSize),
                        static_cast<f32>(metrics.gmptGlyphOrigin.x) / static_cast<f32>(kCellSize),
                        static_cast<f32>(metrics.gmBlackBoxX) / static_cast<f32>(kCellSize)};
    }
    gdi::DeleteObject(font);
    return true;
}

}  // namespace qe::system
