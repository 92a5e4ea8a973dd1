// GDI's glyph outlines and text metrics: one font object per request, every
// face resolved to IPAGothic through fontconfig and rendered with FreeType.
// Gray bitmaps come in the 17-level format (0..16) with rows padded to four
// bytes, as GetGlyphOutline's GGO_GRAY4_BITMAP gives them.
#pragma once

#include <cstdint>
#include <string>

namespace gdi {

using LONG = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;

constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_GRAY4_BITMAP = 5;
constexpr int SHIFTJIS_CHARSET = 128;
constexpr int FW_DONTCARE = 0;

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX = 0;
    UINT gmBlackBoxY = 0;
    POINT gmptGlyphOrigin;  // ink's left edge and top, relative to the pen on the baseline (y up)
    short gmCellIncX = 0;
    short gmCellIncY = 0;
};

class FontImpl;
using HFONT = FontImpl*;

// The path of the face every request uses: the one set by setFaceFile, else
// fontconfig's; empty when fontconfig finds none.
const std::string& findFaceFile();
// Puts a face file in fontconfig's place (tests); empty gives fontconfig's
// choice back.
void setFaceFile(const std::string& path);

// A font of `height` pixels (cell height); the face name only documents the
// request. Null when no face file or FreeType is available.
HFONT CreateFontA(int height, int width, int weight, int charset, const char* faceName);
void DeleteObject(HFONT font);

bool GetTextMetricsA(HFONT font, TEXTMETRIC* metrics);
// The glyph of a Unicode code point. With a null buffer or zero size the
// answer is the bytes the bitmap needs (0 for a glyph without ink); else the
// bytes written. GDI_ERROR when the face has no such glyph.
DWORD GetGlyphOutlineW(HFONT font, UINT codePoint, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       void* buffer);

}  // namespace gdi
