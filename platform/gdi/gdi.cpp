/*
 * Implements the gdi.h font calls on FreeType, with the face file from setFaceFile or else from
 * one cached fontconfig lookup. CreateFontA returns a FontImpl that owns its own FreeType library
 * and a face sized to the requested pixel height. GetTextMetricsA and GetGlyphOutlineW read that
 * face, and DeleteObject destroys it, freeing face and library.
 */
#include "gdi.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace gdi {

// Owns one FreeType library and one face. The face is freed before the library it was opened from.
class FontImpl {
public:
    ~FontImpl()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The requested cell height in pixels, kept for the metrics.
    int height = 0;
};

namespace {
// Path given by setFaceFile; when it is not empty it wins over the fontconfig lookup.
std::string g_faceFileSet;
}  // namespace

void setFaceFile(const std::string& path) { g_faceFileSet = path; }

const std::string& findFaceFile()
{
    if (!g_faceFileSet.empty()) return g_faceFileSet;
    // Runs at most once, on the first call made without a set file. An FcInit failure or no match
    // leaves the cached path empty for the rest of the process.
    static const std::string path = [] {
        std::string found;
        if (!FcInit()) return found;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* file = nullptr;
            // The file string belongs to `match`, so it is copied before the match is destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) found = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        return found;
    }();
    return path;
}

HFONT CreateFontA(int height, int, int, int, const char*)
{
    const std::string& file = findFaceFile();
    if (file.empty() || height <= 0) return nullptr;
    auto* font = new FontImpl;
    // On any failure the partly built font is deleted; its fields start null, so the destructor
    // frees only what was created.
    if (FT_Init_FreeType(&font->library) != 0 || FT_New_Face(font->library, file.c_str(), 0, &font->face) != 0 ||
        FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(height)) != 0) {
        delete font;
        return nullptr;
    }
    font->height = height;
    return font;
}

void DeleteObject(HFONT font) { delete font; }

bool GetTextMetricsA(HFONT font, TEXTMETRIC* metrics)
{
    if (font == nullptr || metrics == nullptr) return false;
    const FT_Size_Metrics& size = font->face->size->metrics;
    // The face's ascent and descent scaled so that they fill the cell height,
    // as GDI's em-to-cell mapping does.
    const long ascender = font->face->ascender;
    const long descender = -font->face->descender;
    const long total = std::max(1L, ascender + descender);
    metrics->tmHeight = font->height;
    // Ascent is rounded to the nearest pixel and descent takes the rest. Example: height 16,
    // ascender 880, descender -120 gives total 1000, ascent (16*880 + 500)/1000 = 14, descent 2.
    metrics->tmAscent = static_cast<LONG>((static_cast<long>(font->height) * ascender + total / 2) / total);
    metrics->tmDescent = font->height - metrics->tmAscent;
    // max_advance is in 26.6 fixed point, so shifting by 6 gives whole pixels.
    metrics->tmMaxCharWidth = static_cast<LONG>(size.max_advance >> 6);
    metrics->tmAveCharWidth = font->height / 2;
    return true;
}

DWORD GetGlyphOutlineW(HFONT font, UINT codePoint, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       void* buffer)
{
    if (font == nullptr || metrics == nullptr) return GDI_ERROR;
    const FT_UInt index = FT_Get_Char_Index(font->face, codePoint);
    // Index 0 is the face's missing-glyph slot, so a code point the face lacks is an error.
    if (index == 0) return GDI_ERROR;
    if (FT_Load_Glyph(font->face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return GDI_ERROR;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    metrics->gmBlackBoxX = bitmap.width;
    metrics->gmBlackBoxY = bitmap.rows;
    metrics->gmptGlyphOrigin = {slot->bitmap_left, slot->bitmap_top};
    metrics->gmCellIncX = static_cast<short>(slot->advance.x >> 6);
    metrics->gmCellIncY = 0;
    // Formats other than GGO_GRAY4_BITMAP fill only the metrics and answer 0.
    if (format != GGO_GRAY4_BITMAP) return 0;

    // Rows are padded to a multiple of four bytes: a width of 13 gives a pitch of 16, and 10 rows
    // need 160 bytes.
    const UINT pitch = (bitmap.width + 3u) & ~3u;
    const DWORD needed = pitch * bitmap.rows;
    if (buffer == nullptr || bufferSize == 0) return needed;
    if (bufferSize < needed) return GDI_ERROR;
    auto* out = static_cast<BYTE*>(buffer);
    // Clears the padding bytes that the copy loop never writes.
    std::memset(out, 0, needed);
    for (UINT y = 0; y < bitmap.rows; ++y) {
        // FreeType's own row stride (bitmap.pitch) is used to step through the source; it can
        // differ from the width.
        const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        // Rounded to the nearest level: 255 gives (4080 + 127)/255 = 16, and 128 gives 2175/255 =
        // 8.
        for (UINT x = 0; x < bitmap.width; ++x)
            out[y * pitch + x] = static_cast<BYTE>((row[x] * 16u + 127u) / 255u);  // 256 levels to 17
    }
    return needed;
}

}  // namespace gdi
