// The font system: every character the game shows, rasterised once at
// start-up into 32 x 32 cells of one 2048 x 2048 glyph page, and a map from
// character (Unicode code point) to cell.
#pragma once

#include "qeSingleton.h"
#include "qeTypes.h"

#include <map>

namespace qe::module { class Texture; }

namespace qe::system {

class Font : public SystemBase, public Singleton<Font> {
public:
    struct GlyphInfo {
        s32 code = 0;
        s32 page = 0;
        f32 u = 0.0f;  // left edge of the cell
        f32 v = 0.0f;  // top edge of the cell
        f32 bearing = 0.0f;  // ink's offset in the cell, fraction of the cell width
        f32 width = 1.0f;    // ink's width, fraction of the cell width
    };

    static constexpr u32 kPageSize = 2048;
    static constexpr u32 kCellSize = 32;
    static constexpr u32 kCellsPerRow = kPageSize / kCellSize;
    static constexpr u32 kCellsPerPage = kCellsPerRow * kCellsPerRow;

    Font();
    ~Font();

    b32 init(const EngineInitParams* params) override;
    void term() override;

    // The glyph of a character; the blank full-width record when it has none.
    GlyphInfo getGlyph(s32 code) const;
    // The page a glyph names (only page 0 exists); null before init.
    module::Texture* getPage(s32 page = 0) const { return page == 0 ? page_ : nullptr; }
    // The UV size of one cell.
    static void getCellUvSize(f32 size[2]);
    std::size_t glyphCount() const { return glyphs_.size(); }

    // Rasterises the whole character set into a cleared 32-bit ARGB page
    // (pitch in bytes) and fills the map; false when no face is available.
    b32 rasterise(u8* pixels, u32 pitch);
    // Makes `page` the glyph page (a reference taken; null clears).
    void setPage(module::Texture* page);
    u32 getBuildMilliseconds() const { return buildMilliseconds_; }

    // Copies a 17-level glyph bitmap into its cell as white with the level in
    // alpha: its top row at cell row (ascent - originY), its left column at
    // originX, clipped to the cell on every side.
    static void copyGlyph(const u8* bitmap, u32 bitmapPitch, u32 rows, s32 originX, s32 originY, s32 ascent,
                          u8* cell, u32 pagePitch);

    // Whether the top level of a texture can be locked.
    static b32 isLockable(module::Texture* texture);

private:
    module::Texture* createPage() const;

    module::Texture* page_ = nullptr;
    std::map<s32, GlyphInfo> glyphs_;
    u32 buildMilliseconds_ = 0;
};

}  // namespace qe::system
