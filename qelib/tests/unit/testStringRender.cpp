// Glyph page and strings: the character set rasterised into cells, UTF-8
// decoding, measuring, line breaks, the reveal count's fading character and
// the layout of lines on screens of other shapes.
#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeFont.h"
#include "qeModTexture.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace qe;
using qe::system::Font;

namespace qe::screen {
// Equality and printing for GraphSize, so EXPECT_EQ can compare sizes and show them. They are
// placed in qe::screen so argument-dependent lookup finds them.
bool operator==(const GraphSize& a, const GraphSize& b) { return a.w == b.w && a.h == b.h; }
std::ostream& operator<<(std::ostream& out, const GraphSize& s) { return out << s.w << " x " << s.h; }
}  // namespace qe::screen

namespace {

TEST(Utf8, DecodesCharactersAndStopsAtTruncatedSequences)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<s32> codes;  // up to and with the end (-1)
        std::size_t consumed;
    } const cases[] = {
        {"ascii", "Ab", {'A', 'b', -1}, 2},
        {"kana", "あい", {0x3042, 0x3044, -1}, 6},
        {"kanji", "漢字", {0x6F22, 0x5B57, -1}, 6},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600, -1}, 4},
        {"truncated at the end", "A\xE3\x81", {'A', -1}, 1},
        {"lead byte alone", "\xE3", {-1}, 0},
        {"stray trail byte", "\x80Z", {0xFFFD, 'Z', -1}, 2},
        {"lead byte before ascii", "\xE3Z", {0xFFFD, 'Z', -1}, 2},
    };
    // decodeUtf8 advances the pointer past each character and returns its code, or -1 at the
    // terminating NUL. A sequence cut short by the end also gives -1 and is left unconsumed. A
    // stray trail byte, or a lead byte followed by ASCII, gives U+FFFD for one byte.
    for (const Case& c : cases) {
        const char* p = c.text;
        for (const s32 expected : c.codes) EXPECT_EQ(decodeUtf8(p), expected) << c.name;
        // consumed counts the bytes up to the end mark: 1 for "A\xE3\x81", because the cut
        // sequence is left unread.
        EXPECT_EQ(static_cast<std::size_t>(p - c.text), c.consumed) << c.name;
    }
}

TEST(GlyphCell, CopyIsClippedToTheCell)
{
    // Three cells stacked; the glyph goes into the middle one and reaches
    // above its top, left of its edge and below its bottom.
    const u32 pitch = 32 * 4;
    std::vector<u8> cells(3 * 32 * pitch, 0);
    const u32 bitmapPitch = 40;
    std::vector<u8> bitmap(bitmapPitch * 48, 16);
    // Cells are 32 by 32 pixels of 4 bytes each; the glyph bitmap is 40 bytes wide and 48 rows
    // high, all at one gray level.
    Font::copyGlyph(bitmap.data(), bitmapPitch, 48, -4, 30, 20, cells.data() + 32 * pitch, pitch);
    for (u32 y = 0; y < 96; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            u32 value;
            std::memcpy(&value, cells.data() + y * pitch + x * 4, 4);
            // The glyph's top is 10 rows above the cell: rows 0..31 of the
            // middle cell are inked, the others stay clear.
            const bool inCell = y >= 32 && y < 64;
            // Every pixel of the middle cell is inked and none above or below it, so glyph rows
            // beyond the cell never reach the neighbouring cells.
            EXPECT_EQ(value, inCell ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    }
}

// One rasterised page shared by the tests (the build takes a moment).
class GlyphPage : public ::testing::Test {
protected:
    static constexpr u32 kGuard = 64;  // rows around the page that must stay untouched

    // Surrounds the page with kGuard rows of 0xAB on each side, clears the page itself, then
    // rasterises once for the whole suite; built records whether that succeeded.
    static void SetUpTestSuite()
    {
        pixels = new std::vector<u8>((Font::kPageSize + 2 * kGuard) * Font::kPageSize * 4, 0xAB);
        u8* page = pixels->data() + kGuard * Font::kPageSize * 4;
        std::memset(page, 0, Font::kPageSize * Font::kPageSize * 4);
        font = new Font;
        built = font->rasterise(page, Font::kPageSize * 4);
    }
    static void TearDownTestSuite()
    {
        delete font;
        delete pixels;
    }

    static u32 pixel(u32 x, u32 y)
    {
        u32 value;
        std::memcpy(&value, pixels->data() + ((kGuard + y) * Font::kPageSize + x) * 4, 4);
        return value;
    }

    static inline std::vector<u8>* pixels = nullptr;
    static inline Font* font = nullptr;
    static inline b32 built = 0;
};

TEST_F(GlyphPage, HoldsTheCharacterSetInCells)
{
    ASSERT_TRUE(built) << "no face found through fontconfig";
    EXPECT_GT(font->glyphCount(), 3000u);
    const Font::GlyphInfo space = font->getGlyph(' ');
    // Widths are fractions of a cell: the space is a quarter and the ideographic space 0.7.
    EXPECT_FLOAT_EQ(space.width, 0.25f);
    EXPECT_FLOAT_EQ(font->getGlyph(0x3000).width, 0.7f);
    // Code 31 has no glyph, so it maps to code 0, the blank cell, at full width.
    const Font::GlyphInfo missing = font->getGlyph(31);
    EXPECT_EQ(missing.code, 0);
    EXPECT_FLOAT_EQ(missing.width, 1.0f);
    // '!' is the first glyph after the space and takes cell 2.
    const Font::GlyphInfo bang = font->getGlyph('!');
    // u and v are fractions of the page, scaled here by 2048: 64/2048 is the column that starts at
    // pixel 64, which is cell 2 of the 32-pixel cells.
    EXPECT_FLOAT_EQ(bang.u, 64.0f / 2048.0f);
    EXPECT_FLOAT_EQ(bang.v, 0.0f);
    for (const s32 code : {0x41, 0x3042, 0x30A2, 0x4E9C, 0x6F22, 0xFF01}) {
        const Font::GlyphInfo glyph = font->getGlyph(code);
        EXPECT_EQ(glyph.code, code) << std::hex << code;
        EXPECT_GT(glyph.width, 0.0f) << std::hex << code;
        // Each listed glyph lies inside its cell: bearing plus width is at most 1.
        EXPECT_LE(glyph.bearing + glyph.width, 1.0f + 1e-6f) << std::hex << code;
    }
    // Ink is white with the gray level in alpha; the blank cell stays clear.
    const Font::GlyphInfo a = font->getGlyph('A');
    u32 inked = 0;
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const u32 value = pixel(static_cast<u32>(a.u * 2048) + x, static_cast<u32>(a.v * 2048) + y);
            if (value) {
                ++inked;
                EXPECT_EQ(value & 0xFFFFFFu, 0xFFFFFFu);
            }
            // Cell 0, at the page's corner, must carry no ink.
            EXPECT_EQ(pixel(x, y), 0u);
        }
    EXPECT_GT(inked, 40u);
}

TEST_F(GlyphPage, WritesNothingOutsideThePage)
{
    ASSERT_TRUE(built);
    const std::size_t guardBytes = kGuard * Font::kPageSize * 4;
    for (std::size_t i = 0; i < guardBytes; ++i) {
        // The guard bytes at both ends still hold 0xAB, so rasterising wrote only inside the page.
        ASSERT_EQ((*pixels)[i], 0xAB) << "above the page at byte " << i;
        ASSERT_EQ((*pixels)[pixels->size() - 1 - i], 0xAB) << "below the page";
    }
}

class Strings : public GlyphPage {
protected:
    // Order matters: the command pump and a render frame come first, then the page texture
    // attached to the font, then the screen and strings. A screen batch is open when each test
    // starts, and TearDown undoes the steps in reverse.
    void SetUp() override
    {
        ASSERT_TRUE(built);
        ASSERT_TRUE(render::CommandPump::instance().init(2, 1024 * 1024, true));
        render::setNoWait(1);
        ASSERT_TRUE(render::begin());
        page = new module::Texture(nullptr);
        font->setPage(page);
        screen = new system::Screen;
        strings = new system::StringRender;
        strings->init(nullptr);
        screen->begin();
    }
    void TearDown() override
    {
        // Ends the batch only if a test left it open.
        if (screen->isDrawing()) screen->end();
        delete strings;
        delete screen;
        font->setPage(nullptr);
        page->release();
        render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
    }

    screen::GraphSize draw(const char* text, f32 reveal, bool measure = false, f32 pitchX = 0.0f)
    {
        screen::GraphSize size;
        const f32 pitch[2] = {pitchX, 0.0f};
        // Alpha 0.8 is the full level that the reveal cases expect.
        strings->drawString(text, 0, 32, pitch, ColorFloat(1, 1, 1, 0.8f), 5, 1, reveal, measure, 100, 50, one,
                            size);
        return size;
    }
    const std::vector<render::effect::EffectElementBase*>& queued() const
    {
        const screen::BatchParam* batch = screen->findBatch(strings->fontHandles()[5 * 3 + 1]);
        // The lists are indexed from the lowest priority, so priority 0 sits at -kMinPriority.
        return batch->lists[0 - screen::kMinPriority];
    }
    f32 alpha(std::size_t index) const
    {
        return static_cast<const render::effect::Sprite2DElem*>(queued().at(index))->color.a;
    }

    const f32 one[2] = {1.0f, 1.0f};
    module::Texture* page = nullptr;
    system::Screen* screen = nullptr;
    system::StringRender* strings = nullptr;
};

TEST_F(Strings, MeasuresLinesAndAdvances)
{
    ASSERT_EQ(strings->fontHandles().size(), 18u);
    const f32 centre[2] = {0.5f, 0.5f};
    const auto advance = [&](s32 code) {
        return strings->drawChar(code, 0, 32, ColorFloat(), 5, 1, one, true, 0.0f, centre, 0, 0);
    };
    // At size 32, advances scale the cell widths: 0.25 gives 8, 0.7 gives 22 (22.4 cut) and the
    // blank's 1.0 gives 32.
    EXPECT_EQ(advance(' '), 8);
    EXPECT_EQ(advance(0x3000), 22);
    EXPECT_EQ(advance(31), 32);  // no glyph: the blank cell at full size
    const s32 a = advance('A');
    const s32 bc = advance('B') + advance('C');
    // Measuring takes the widest line and 32 for each line: "A\nBC" has two lines, so it is 64
    // high, and the empty text still has one line.
    EXPECT_EQ(draw("A\nBC", -1.0f, true), (screen::GraphSize{std::max(a, bc), 64}));
    EXPECT_EQ(draw("", -1.0f, true), (screen::GraphSize{0, 32}));
    EXPECT_TRUE(queued().empty());  // measuring queues nothing

    const screen::GraphSize drawn = draw("かな漢字", -1.0f);
    EXPECT_EQ(draw("かな漢字", -1.0f, true), drawn);
    // The four characters queue four sprites, and the drawn size equals the measured one.
    ASSERT_EQ(queued().size(), 4u);
    EXPECT_EQ(draw("かな漢字\xE3\x81", -1.0f, true), drawn);  // a truncated character ends the text
    EXPECT_EQ(draw("ab", -1.0f, true).w, advance('a') + advance('b'));
    EXPECT_EQ(draw("ab", -1.0f, true, 0.1f).w, advance('a') + advance('b') + 2 * 3);  // gap trunc(3.2)
}

TEST_F(Strings, RevealFadesTheLastCharacter)
{
    struct Case {
        f32 reveal;
        std::vector<f32> alphas;
    } const cases[] = {
        {1.5f, {0.8f, 0.4f}},
        {2.0f, {0.8f, 0.8f, 0.0f}},
        {-1.0f, {0.8f, 0.8f, 0.8f, 0.8f}},
        {0.0f, {0.0f}},
    };
    // The whole part of the reveal count shows that many characters at full alpha, and the next
    // one fades by the fraction: 1.5 gives 0.8 × 0.5 = 0.4, and 2.0 gives a third at 0. Later
    // characters are not queued, and a count below 0 shows them all.
    for (const Case& c : cases) {
        // Ending and beginning the screen empties the batch between cases.
        screen->end();
        screen->begin();
        draw("ABCD", c.reveal);
        ASSERT_EQ(queued().size(), c.alphas.size()) << c.reveal;
        for (std::size_t i = 0; i < c.alphas.size(); ++i) EXPECT_FLOAT_EQ(alpha(i), c.alphas[i]) << c.reveal;
    }
    // "\r" draws nothing but counts for the reveal.
    screen->end();
    screen->begin();
    // With reveal 1, 'A' is drawn full and '\r' takes the fading place, so 'B' is never queued.
    draw("A\rB", 1.0f);
    ASSERT_EQ(queued().size(), 1u);
}

TEST_F(Strings, LinesKeepTheirLayoutOnScreensOfAnyShape)
{
    // Two lines at the left of the layout, in large glyphs: on every screen
    // shape each line starts where its layout position maps, inside the
    // screen, and its glyphs follow one another without overlapping.
    constexpr f32 Design = 1280.0f / 720.0f;
    constexpr s32 Left = 200;
    auto* camera = new task::Camera;
    render::setViewCamera(0, camera);
    for (const f32 aspect : {16.0f / 9.0f, 16.0f / 10.0f, 4.0f / 3.0f}) {
        camera->aspect = aspect;
        screen->end();
        screen->begin();
        const f32 two[2] = {2.0f, 2.0f};
        const f32 pitch[2] = {0.0f, 0.0f};
        screen::GraphSize size;
        strings->drawString("WAVE\nMMM", 0, 32, pitch, ColorFloat(1, 1, 1, 1), 5, 1, -1.0f, false, Left, 40, two,
                            size);
        // Seven sprites: four for "WAVE" and three for "MMM".
        ASSERT_EQ(queued().size(), 7u) << aspect;
        const f32 k = Design / aspect;
        // The layout is 1280 by 720. On a narrower screen k grows and line starts move about the
        // centre: at 16:9, 200 maps to 0.15625; at 4:3, k = 4/3 and 200 maps to 4/3 × 0.15625 −
        // 1/6 ≈ 0.0417.
        const f32 lineStart = k * (f32(Left) / 1280.0f) - (k - 1.0f) * 0.5f;
        const render::effect::Sprite2DElem* previous = nullptr;
        for (const render::effect::EffectElementBase* element : queued()) {
            const auto* glyph = static_cast<const render::effect::Sprite2DElem*>(element);
            const f32 left = glyph->position[0];
            const f32 right = left + glyph->size[0];
            EXPECT_GE(left, 0.0f) << aspect;
            EXPECT_LE(right, 1.0f) << aspect;
            // Glyphs on one line share the same vertical position.
            const bool sameLine = previous && previous->position[1] == glyph->position[1];
            if (sameLine) {
                EXPECT_NEAR(left, previous->position[0] + previous->size[0], 1e-5f) << aspect;
            } else {
                EXPECT_NEAR(left, lineStart, 1e-5f) << aspect;
            }
            previous = glyph;
        }
    }
    // Detaches the camera from view 0 before releasing it.
    render::setViewCamera(0, nullptr);
    camera->release();
}

}  // namespace
