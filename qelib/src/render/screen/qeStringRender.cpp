/*
 * Draws UTF-8 text as 2D sprites cut from the font's glyph page. drawString decodes the text one
 * code point at a time, places each character with a pen that moves by its advance plus a gap, and
 * queues it through drawChar. drawChar opens the screen handle for the glyph page, queues one
 * sprite and closes the handle again. init keeps one handle open for each of the 18 combinations
 * of passes 0-5 and blend ops 0-2, so these per-character open and close calls never destroy a
 * batch between frames.
 */
#include "qeStringRender.h"

#include "qeEngine.h"
#include "qeFont.h"
#include "qeModTexture.h"

#include <algorithm>
#include <cmath>

namespace qe {

// Example: the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9 and move `text` by 2. Overlong forms and
// surrogates are not checked.
s32 decodeUtf8(const char*& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = p[0];
    if (lead == 0) return -1;
    s32 length = 0;
    u32 code = 0;
    if (lead < 0x80) {
        length = 1;
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        ++text;  // a stray trail byte or an invalid lead byte
        return 0xFFFD;
    }
    for (s32 i = 1; i < length; ++i) {
        const unsigned char trail = p[i];
        // The terminating zero is no trail byte: the walk stops before it.
        if (trail == 0) return -1;
        if ((trail & 0xC0) != 0x80) {
            // The text moves only past the bytes already read, so the byte that broke the sequence
            // is read again as the next lead byte.
            text += i;
            return 0xFFFD;
        }
        code = code << 6 | (trail & 0x3F);
    }
    text += length;
    return static_cast<s32>(code);
}

namespace system {

namespace {

// The handles opened in drawChar must match the ones opened in init, so both build their state
// here.
screen::BatchState glyphBatchState()
{
    screen::BatchState state;
    state.depthTest = 1;
    state.depthWrite = 0;
    state.colorScale = 1.0f;
    return state;
}

}  // namespace

StringRender::StringRender() = default;
StringRender::~StringRender() { term(); }

b32 StringRender::init(const EngineInitParams*)
{
    // Calling init again first closes the handles from the previous init.
    term();
    Screen* screen = Screen::getInstance();
    const Font* font = Font::getInstance();
    module::Texture* page = font ? font->getPage() : nullptr;
    if (screen) {
        // Open handles keep the glyph batches alive between frames.
        for (s32 pass = 0; pass < 6; ++pass)
            for (s32 blendOp = 0; blendOp < 3; ++blendOp)
                handles_.push_back(
                    screen->openHandle(glyphBatchState(), render::effect::Effect2DSprite, page, pass, blendOp));
    }
    initialized = 1;
    return true;
}

void StringRender::term()
{
    Screen* screen = Screen::getInstance();
    for (screen::GraphHandle& handle : handles_) {
        if (handle != 0 && screen) screen->closeHandle(handle);
        handle = 0;
    }
    handles_.clear();
    initialized = 0;
}

s32 StringRender::drawChar(s32 code, s32 priority, u32 baseSize, const ColorFloat& color, s32 pass, s32 blendOp,
                           const f32 (&scale)[2], bool measureOnly, f32 rotation, const f32 (&rotCenter)[2], s32 x,
                           s32 y)
{
    const Font* font = Font::getInstance();
    // Without a font, the default record is used: width 1.0, which gives an advance of one full
    // base size.
    const Font::GlyphInfo glyph = font ? font->getGlyph(code) : Font::GlyphInfo{};
    const f32 base = static_cast<f32>(baseSize);
    // Example: base 32, ink width 0.5 and scale 1 give an advance of 16 and a height of 32.
    const s32 advance = static_cast<s32>(std::trunc(base * glyph.width * scale[0]));
    const s32 height = static_cast<s32>(std::trunc(base * scale[1]));
    Screen* screen = Screen::getInstance();
    if (screen == nullptr) return advance;

    // The open finds the batch that init keeps open and only adds a reference, which the close
    // below takes back. A pass or blend op outside init's range creates a batch that lasts only
    // until the close, or until end if drawing.
    const screen::GraphHandle handle = screen->openHandle(
        glyphBatchState(), render::effect::Effect2DSprite, font ? font->getPage(glyph.page) : nullptr, pass, blendOp);
    if (!measureOnly) {
        f32 cell[2];
        Font::getCellUvSize(cell);
        screen::GraphParam param;
        param.pos = {x, y};
        param.size = {advance, height};
        // The sprite covers only the ink, so the UV window starts at the bearing within the cell
        // and is width cells wide.
        param.uvOffset[0] = glyph.u + glyph.bearing * cell[0];
        param.uvOffset[1] = glyph.v;
        param.uvSize[0] = glyph.width * cell[0];
        param.uvSize[1] = cell[1];
        param.color = color;
        param.rotation = rotation;
        param.rotCenter[0] = rotCenter[0];
        param.rotCenter[1] = rotCenter[1];
        // Outside begin and end this queues nothing. The result is ignored, and the advance is
        // still returned.
        screen->drawGraph(handle, priority, param);
    }
    if (handle != 0) screen->closeHandle(handle);
    return advance;
}

void StringRender::drawString(const char* text, s32 priority, u32 baseSize, const f32 (&pitchRatio)[2],
                              const ColorFloat& color, s32 pass, s32 blendOp, f32 revealCount, bool measureOnly,
                              s32 x, s32 y, const f32 (&scale)[2], screen::GraphSize& size)
{
    const f32 base = static_cast<f32>(baseSize);
    // Example: base 32, pitch {0.1, 0} and scale 1 give a line height of 32 and a gap of 3.
    const s32 lineHeight = static_cast<s32>(std::trunc(base * scale[1] * (1.0f + pitchRatio[1])));
    const s32 gap = static_cast<s32>(std::trunc(base * pitchRatio[0] * scale[0]));
    const f32 centre[2] = {0.5f, 0.5f};
    s32 penX = 0;
    s32 lineY = 0;
    s32 maxWidth = 0;
    s32 index = 0;
    const char* position = text ? text : "";
    for (;;) {
        // A negative reveal count shows everything. Otherwise characters up to index
        // floor(revealCount) are drawn. For example, 2.5 draws indices 0-2, with index 2 at half
        // alpha. Newlines and carriage returns count as indices too.
        if (revealCount >= 0.0f && static_cast<f32>(index) > revealCount) break;
        const s32 code = decodeUtf8(position);
        if (code < 0) break;
        if (code == '\n') {
            maxWidth = std::max(maxWidth, penX);
            lineY += lineHeight;
            penX = 0;
        } else if (code != '\r') {
            ColorFloat shown = color;
            // The last revealed character fades in with the fraction.
            if (revealCount >= 0.0f) shown.a *= std::clamp(revealCount - static_cast<f32>(index), 0.0f, 1.0f);
            // The gap is added after every character, including the last one on a line, so the
            // measured width includes it.
            penX += drawChar(code, priority, baseSize, shown, pass, blendOp, scale, measureOnly, 0.0f, centre,
                             x + penX, y + lineY) +
                    gap;
        }
        ++index;
    }
    maxWidth = std::max(maxWidth, penX);
    size.w = maxWidth;
    // One line gives one line height, and each newline adds another.
    size.h = lineHeight + lineY;
}

}  // namespace system
}  // namespace qe
