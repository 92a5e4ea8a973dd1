// Speech balloon layout: sizes, corners, tip cells, face, title, message and
// choice row, the reveal by characters, and hostile parameters that must
// neither trap nor queue unbounded sprites. The test font has no glyphs, so
// every character is one font size wide.
#include "hudFixture.h"

#include <climits>
#include <cmath>
#include <string>

using namespace qe;

namespace {

using Balloons = HudFixture;

// Checks how SysUI::drawBalloon lays out a balloon. Each case starts from the parameters of
// baseParam, changes a few of them, and reads back the returned BalloonSize along with the sprites
// that the fixture's queued, glyphs and countQueued helpers find. Every case first calls
// nextFrame, so the queues hold only that case's sprites. Frame blocks are read at base layer 1
// and text glyphs one layer above, at 2. A size is the content's pixels rounded up to whole frame
// blocks, plus one border block on each side; refused parameters must give a zero size and queue
// nothing.
BalloonParam baseParam()
{
    BalloonParam param;
    param.pos = {600, 300};
    param.sizeFont = 20;  // 22 pixels per character with the letter gap
    param.sizeFrameBlock = 16;
    param.baseLayer = 1;
    param.tipType = 0;
    // The frame's alpha of 0.5 is checked on every frame block and multiplies the alpha of each
    // revealed glyph; its blue of 0.4 reappears on the message glyphs.
    param.colorFrame = ColorFloat(0.2f, 0.3f, 0.4f, 0.5f);
    return param;
}

TEST_F(Balloons, SizeFollowsTheContentInWholeBlocks)
{
    struct Case {
        const char* what;
        const char* text;
        const char* title;
        s32 face;
        s32 choice;
        s32 block;
        s32 width, height;
    } const cases[] = {
        {"one line 88 x 20", "abcd", nullptr, -1, 0, 16, 16 * 8, 16 * 4},
        {"with a face: 64 wider", "abcd", nullptr, 21, 0, 16, 16 * 12, 16 * 4},
        {"with a title: half a font wider, a font taller", "abcd", "T", -1, 0, 16, 16 * 9, 16 * 5},
        {"an empty title is none", "abcd", "", -1, 0, 16, 16 * 8, 16 * 4},
        {"with the choice row: two fonts taller", "abcd", nullptr, -1, 1, 16, 16 * 8, 16 * 6},
        {"two lines", "ab\ncd", nullptr, -1, 0, 16, 16 * 5, 16 * 5},
        {"no text: the border alone", "", nullptr, -1, 0, 16, 16 * 2, 16 * 4},
        {"a face keeps four rows", "a", nullptr, 21, 0, 32, 32 * 5, 32 * 4},
        {"a face id without an icon", "abcd", nullptr, 200, 0, 16, 16 * 8, 16 * 4},
    };
    // Worked example for the first case: four characters of 22 pixels are 88, which rounds up to 6
    // blocks of 16; with the two border blocks that is 8, or 128. The 20-pixel line rounds up to 2
    // blocks, plus two is 4. The face adds 64 pixels: 152 gives 10 blocks, so 12 in all. At block
    // 32 the face keeps the height at four blocks, where the 20-pixel line alone would give three.
    // Face id 200 adds no width.
    for (const Case& c : cases) {
        nextFrame();
        BalloonParam param = baseParam();
        param.choice = c.choice;
        param.sizeFrameBlock = c.block;
        const BalloonSize size = ui->drawBalloon(param, c.text, c.title, c.face);
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
        // Frame blocks tile the whole rectangle, so the queued count is columns times rows, for
        // example 8 × 4 = 32 in the first case.
        const std::size_t blocks = std::size_t(c.width / c.block) * std::size_t(c.height / c.block);
        EXPECT_EQ(queued(ui->getSprite(SysUI::Sprite::BalloonFrame), 1).size(), blocks) << c.what;
    }
    // Without a frame the size is still computed.
    nextFrame();
    BalloonParam frameless = baseParam();
    // A balloonType of -1 draws no frame, yet the size is still 128 wide and the four message
    // glyphs are still queued at layer 2.
    frameless.balloonType = -1;
    const BalloonSize size = ui->drawBalloon(frameless, "abcd", nullptr, -1);
    EXPECT_EQ(size.width, 128);
    EXPECT_EQ(countQueued(ui->getSprite(SysUI::Sprite::BalloonFrame)), 0u);
    EXPECT_EQ(glyphs(2).size(), 4u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(Balloons, CornerAnchorsAndTipCells)
{
    const screen::GraphHandle frame = ui->getSprite(SysUI::Sprite::BalloonFrame);
    // "abcd" gives 8 x 4 blocks of 16: 128 x 64.
    struct Corner {
        s32 cardinal;
        s32 x, y;
    } const corners[] = {{0, 600, 300}, {1, 600, 236}, {2, 472, 300}, {3, 472, 236}};
    for (const Corner& c : corners) {
        nextFrame();
        BalloonParam param = baseParam();
        param.balloonCardinal = c.cardinal;
        ui->drawBalloon(param, "abcd", nullptr, -1);
        const std::vector<QueuedSprite> blocks = queued(frame, 1);
        ASSERT_EQ(blocks.size(), 32u);
        EXPECT_EQ(blocks[0].x, c.x) << c.cardinal;
        EXPECT_EQ(blocks[0].y, c.y) << c.cardinal;
        // Blocks are queued row by row from the top-left, so index 31 is the bottom-right block,
        // seven columns across and three rows down from the first.
        EXPECT_EQ(blocks[31].x, c.x + 7 * 16);
        EXPECT_EQ(blocks[31].y, c.y + 3 * 16);
        EXPECT_EQ(blocks[31].w, 16);
    }

    // By these cases the frame texture is a grid of 0.25 cells. Columns at u 0, 0.25, 0.5 and 0.75
    // hold the left edge, the middle, the tip and the right edge; rows at v 0, 0.25 and 0.5 hold
    // the top, middle and bottom. A tip replaces the edge cell one block in from its corner, so
    // tip corner 2 on eight columns lands at column 6.
    struct Tip {
        const char* what;
        const char* text;
        s32 tipType, tipCorner;
        s32 row, col;  // of the checked block
        f32 u, v, uw;
        s32 cols;
    } const tips[] = {
        {"no tip: top edge", "abcd", 0, 0, 0, 1, 0.25f, 0.0f, 0.25f, 8},
        {"top left", "abcd", 1, 0, 0, 1, 0.5f, 0.0f, 0.25f, 8},
        {"bottom left", "abcd", 1, 1, 3, 1, 0.5f, 0.5f, 0.25f, 8},
        {"top right", "abcd", 1, 2, 0, 6, 0.5f, 0.0f, 0.25f, 8},
        {"bottom right", "abcd", 1, 3, 3, 6, 0.5f, 0.5f, 0.25f, 8},
        {"mirrored", "abcd", 2, 2, 0, 6, 0.75f, 0.0f, -0.25f, 8},
        {"an unknown tip type is a plain tip", "abcd", 7, 0, 0, 1, 0.5f, 0.0f, 0.25f, 8},
        {"top-left corner", "abcd", 1, 0, 0, 0, 0.0f, 0.0f, 0.25f, 8},
        {"left edge", "abcd", 1, 0, 1, 0, 0.0f, 0.25f, 0.25f, 8},
        {"inside", "abcd", 1, 0, 1, 3, 0.25f, 0.25f, 0.25f, 8},
        {"right edge", "abcd", 1, 0, 2, 7, 0.75f, 0.25f, 0.25f, 8},
        {"bottom-right corner", "abcd", 1, 0, 3, 7, 0.75f, 0.5f, 0.25f, 8},
        {"a tip on a corner keeps the corner", "", 1, 0, 0, 1, 0.75f, 0.0f, 0.25f, 2},
    };
    // Tip type 2 draws its cell from u 0.75 with a width of -0.25, which mirrors it, and tip type
    // 7 is drawn as the plain type 1 tip.
    for (const Tip& t : tips) {
        nextFrame();
        BalloonParam param = baseParam();
        param.tipType = t.tipType;
        param.balloonTipCardinal = t.tipCorner;
        ui->drawBalloon(param, t.text, nullptr, -1);
        const std::vector<QueuedSprite> blocks = queued(frame, 1);
        // Blocks are indexed row-major. With empty text the balloon is only two columns wide, so
        // the tip's column 1 is the top-right corner, and that block must keep the corner cell at
        // u 0.75.
        const QueuedSprite& block = blocks.at(std::size_t(t.row * t.cols + t.col));
        EXPECT_FLOAT_EQ(block.u, t.u) << t.what;
        EXPECT_FLOAT_EQ(block.v, t.v) << t.what;
        EXPECT_FLOAT_EQ(block.uw, t.uw) << t.what;
        // Every block samples exactly one cell in height.
        EXPECT_FLOAT_EQ(block.vh, 0.25f) << t.what;
        EXPECT_FLOAT_EQ(block.color.a, 0.5f);
    }
}

TEST_F(Balloons, FaceTitleMessageAndChoiceRow)
{
    BalloonParam param = baseParam();
    param.pos = {100, 100};
    param.choice = 1;
    param.colorTitle = ColorFloat(0.0f, 1.0f, 0.0f, 1.0f);
    const s32 face = 16 + 5;  // the sefra sheet, expression 5
    const BalloonSize size = ui->drawBalloon(param, "abcd", "T", face);
    // W = 88 + 10 + 64 = 162, H = 20 + 20 + 40 = 80.
    EXPECT_EQ(size.width, 16 * 13);
    EXPECT_EQ(size.height, 16 * 7);

    const screen::GraphHandle icon = hud::openSprite(ui->getFaceIcon(face));
    const std::vector<QueuedSprite> faces = queued(icon, 2);
    screen->closeHandle(icon);
    ASSERT_EQ(faces.size(), 1u);
    // Content starts one block inside the anchor, at 116. The face icon is drawn 16 left and 8 up
    // from there, 80 pixels wide.
    EXPECT_EQ(faces[0].x, 116 - 16);
    EXPECT_EQ(faces[0].y, 116 - 8);
    EXPECT_EQ(faces[0].w, 80);
    // Expression 5 is read at u = v = 0.25 of the icon's sheet.
    EXPECT_FLOAT_EQ(faces[0].u, 0.25f);
    EXPECT_FLOAT_EQ(faces[0].v, 0.25f);

    std::vector<QueuedSprite> title, message, okRow;
    for (const QueuedSprite& glyph : glyphs(2)) {
        // Glyphs are sorted by the title's pure green, then by the message's row at y 136 (116
        // plus the 20-pixel title line); everything else belongs to the choice row.
        if (glyph.color.g == 1.0f) title.push_back(glyph);
        else if (glyph.y == 136) message.push_back(glyph);
        else okRow.push_back(glyph);
    }
    ASSERT_EQ(title.size(), 1u);
    // The title starts just past the 64-pixel face.
    EXPECT_EQ(title[0].x, 116 + 64);
    EXPECT_EQ(title[0].y, 116);
    ASSERT_EQ(message.size(), 4u);
    EXPECT_EQ(message[0].x, 180 + 10);  // half a font right of the title
    EXPECT_EQ(message[3].x, 190 + 3 * 22);
    // Message glyphs take the frame color, whose blue is 0.4.
    EXPECT_FLOAT_EQ(message[0].color.b, 0.4f);
    ASSERT_EQ(okRow.size(), 2u + 6u);  // "OK" and "Cancel"
    EXPECT_EQ(okRow[0].y, 136 + 2 * 20);  // twice the message's height below its top
    // With the content width W = 162, integer division puts OK 162 / 5 = 32 past the message's
    // left edge, at 222, and Cancel a further 162 / 3 = 54 on, at 276.
    EXPECT_EQ(okRow[0].x, 190 + 162 / 5);
    EXPECT_EQ(okRow[2].x, 190 + 162 / 5 + 162 / 3);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(Balloons, RevealCountsCharactersNotBytes)
{
    struct Case {
        const char* text;
        f32 reveal;
        std::vector<f32> alphas;  // of the message's glyphs, times the frame alpha
    } const cases[] = {
        {"日本語です", 2.5f, {1.0f, 1.0f, 0.5f}},
        {"日本語です", -1.0f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"abcde", 2.5f, {1.0f, 1.0f, 0.5f}},
        {"日本語です", 0.0f, {0.0f}},
    };
    // progressString counts characters. At 2.5 the first two glyphs are opaque, the third is at
    // half alpha, and the rest are not queued. A negative value shows every glyph, and 0 still
    // queues the first glyph at alpha 0. The multibyte text reveals exactly like the ASCII text.
    for (const Case& c : cases) {
        nextFrame();
        BalloonParam param = baseParam();
        param.progressString = c.reveal;
        const BalloonSize size = ui->drawBalloon(param, c.text, nullptr, -1);
        // Five characters of 22 pixels are 110, which rounds up to 7 blocks plus two, so 9
        // whatever the reveal.
        EXPECT_EQ(size.width, 16 * 9) << "measured whole: " << c.text;  // 110 pixels
        const std::vector<QueuedSprite> drawn = glyphs(2);
        ASSERT_EQ(drawn.size(), c.alphas.size()) << c.text << " " << c.reveal;
        for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_FLOAT_EQ(drawn[i].color.a, 0.5f * c.alphas[i]);
    }
}

TEST_F(Balloons, HostileParametersNeitherTrapNorFlood)
{
    const std::string longText(5000, 'w');
    struct Case {
        const char* what;
        void (*change)(BalloonParam&);
        const char* text;
        s32 face;
        bool laidOut;
    } const cases[] = {
        {"block 0", [](BalloonParam& p) { p.sizeFrameBlock = 0; }, "abc", -1, false},
        {"negative block", [](BalloonParam& p) { p.sizeFrameBlock = -7; }, "abc", -1, false},
        {"huge block", [](BalloonParam& p) { p.sizeFrameBlock = INT_MAX; }, "abc", -1, false},
        {"font 0", [](BalloonParam& p) { p.sizeFont = 0; }, "abc", -1, false},
        {"negative font", [](BalloonParam& p) { p.sizeFont = -1; }, "abc", -1, false},
        {"huge font", [](BalloonParam& p) { p.sizeFont = INT_MAX; }, "abc", -1, false},
        {"corner 4", [](BalloonParam& p) { p.balloonCardinal = 4; }, "abc", -1, false},
        {"corner -1", [](BalloonParam& p) { p.balloonCardinal = -1; }, "abc", -1, false},
        {"tip corner 4", [](BalloonParam& p) { p.balloonTipCardinal = 4; }, "abc", -1, false},
        {"tip corner INT_MIN", [](BalloonParam& p) { p.balloonTipCardinal = INT_MIN; }, "abc", -1, false},
        {"one-pixel blocks, long text", [](BalloonParam& p) { p.sizeFrameBlock = 1; }, longText.c_str(), -1, true},
        {"anchor at INT_MAX", [](BalloonParam& p) { p.pos = {INT_MAX, INT_MAX}; }, "abc", 21, true},
        {"anchor at INT_MIN, right corner",
         [](BalloonParam& p) {
             p.pos = {INT_MIN, INT_MIN};
             p.balloonCardinal = 3;
         },
         "abc", -1, true},
        {"layer INT_MAX", [](BalloonParam& p) { p.baseLayer = INT_MAX; }, "abc", -1, true},
        {"layer INT_MIN", [](BalloonParam& p) { p.baseLayer = INT_MIN; }, "abc", -1, true},
        {"face INT_MIN", [](BalloonParam&) {}, "abc", INT_MIN, true},
        {"face INT_MAX", [](BalloonParam&) {}, "abc", INT_MAX, true},
        {"no text", [](BalloonParam&) {}, nullptr, -1, true},
        {"reveal NaN", [](BalloonParam& p) { p.progressString = std::nanf(""); }, "abc", -1, true},
        {"reveal huge", [](BalloonParam& p) { p.progressString = 3e38f; }, "abc", -1, true},
    };
    const screen::GraphHandle frame = ui->getSprite(SysUI::Sprite::BalloonFrame);
    // A frame may be at most kMaxBalloonBlocks blocks each way, so this is the most frame sprites
    // a single balloon may queue.
    const std::size_t maxBlocks = std::size_t(SysUI::kMaxBalloonBlocks) * SysUI::kMaxBalloonBlocks;
    // The cases run twice so that repeated refusals of the same kind are drawn again; the warning
    // count at the end covers both rounds.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            nextFrame();
            BalloonParam param = baseParam();
            // The choice row is on, so OK and Cancel add their glyphs to the worst case.
            param.choice = 1;
            c.change(param);
            const BalloonSize size = ui->drawBalloon(param, c.text, "title", c.face);
            std::size_t glyphCount = 0;
            // Glyphs are summed over every priority, so they are counted wherever the extreme base
            // layers place them.
            for (s32 layer = screen::kMinPriority; layer <= screen::kMaxPriority; ++layer)
                glyphCount += glyphs(layer).size();
            // A refused case returns a zero size and queues neither frame blocks nor glyphs.
            if (!c.laidOut) {
                EXPECT_EQ(size.width, 0) << c.what;
                EXPECT_EQ(size.height, 0) << c.what;
                EXPECT_EQ(countQueued(frame), 0u) << c.what;
                EXPECT_EQ(glyphCount, 0u) << c.what;
                continue;
            }
            EXPECT_GT(size.width, 0) << c.what;
            EXPECT_LE(countQueued(frame), maxBlocks) << c.what;
            // A null text counts as length 0.
            const std::size_t textLength = c.text ? std::string(c.text).size() : 0;
            EXPECT_LE(glyphCount, textLength + 5 + 2 + 6) << c.what;  // text, title, OK, Cancel
        }
    }
    // Many one-pixel blocks are capped: 64 x 64 at most.
    std::string page;
    // 100 lines of ten characters are far wider and taller than 64 one-pixel blocks, so both sides
    // reach the cap.
    for (int line = 0; line < 100; ++line) page += "wwwwwwwwww\n";
    nextFrame();
    BalloonParam tiny = baseParam();
    tiny.sizeFrameBlock = 1;
    const BalloonSize capped = ui->drawBalloon(tiny, page.c_str(), nullptr, -1);
    EXPECT_EQ(capped.width, SysUI::kMaxBalloonBlocks);
    EXPECT_EQ(capped.height, SysUI::kMaxBalloonBlocks);
    EXPECT_EQ(countQueued(frame), maxBlocks);

    // Each kind of refused balloon is reported once, however often it is drawn.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    // The ten refused cases touch four parameters (block size, font size, corner and tip corner),
    // and only four warnings are expected across both rounds.
    EXPECT_EQ(capture.warnings().size(), 4u) << capture.text();
}

}  // namespace
