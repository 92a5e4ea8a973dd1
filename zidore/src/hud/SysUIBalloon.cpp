// The layout of one speech balloon: a frame of square blocks around the
// message, the face icon, the title, the revealed message and the choice row.
#include "SysUI.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeStringRender.h"

#include <algorithm>

using namespace qe;

namespace {

// Width and height of one cell in texture coordinates, a quarter of the texture. The frame
// sprite's offsets below and the face sheet's 4 x 4 grid both step by it.
constexpr f32 kCell = 0.25f;

// Each kind of fault has its own bit, so reportedBalloonFaults_ can remember every kind that has
// already been warned about.
enum BalloonFault : u32 { FaultBlockSize = 1, FaultFontSize = 2, FaultCorner = 4, FaultTipCorner = 8 };

// Rounds up for a positive value: 65 pixels in blocks of 32 gives (65 + 31) / 32 = 3. Zero or
// negative content gives 0 blocks.
s64 ceilDivide(s64 value, s64 divisor) { return value <= 0 ? 0 : (value + divisor - 1) / divisor; }

// Frame cell (u, v) of block (r, c), by precedence: corners, the tip, edges,
// inside.
void frameCell(const BalloonParam& param, s32 r, s32 c, s32 rows, s32 cols, s32 tipRow, s32 tipCol, f32& u, f32& v,
               f32& width)
{
    // Corners are tested first, so a tip column that lands on a corner in a narrow frame is drawn
    // as the corner. For example r = 0, c = 0 takes u 0, v 0, and the last row and column take u
    // 0.75, v 0.5. Cells matching no case keep the inside cell at 0.25, 0.25.
    const bool top = r == 0, bottom = r == rows - 1, left = c == 0, right = c == cols - 1;
    width = kCell;
    u = 0.25f;
    v = 0.25f;
    if ((top || bottom) && (left || right)) {
        u = left ? 0.0f : 0.75f;
        v = top ? 0.0f : 0.5f;
    } else if (param.tipType != 0 && r == tipRow && c == tipCol) {
        u = 0.5f;
        v = top ? 0.0f : 0.5f;
        // tipRow is always the first or last row, so the tip's v follows the same top and bottom
        // choice as the edges.
        if (param.tipType == 2) {  // mirrored
            // The mirrored tip starts at the cell's right edge (0.75) with a negative width. It
            // spans the same 0.75 to 0.5 range backwards, so the tip is drawn flipped left to
            // right.
            u += kCell;
            width = -kCell;
        }
    } else if (top || bottom) {
        v = top ? 0.0f : 0.5f;
    } else if (left || right) {
        u = left ? 0.0f : 0.75f;
    }
}

}  // namespace

bool SysUI::balloonAccepted(const BalloonParam& param) const
{
    u32 fault = 0;
    // Only the first failing check is recorded, so a call sets at most one fault bit.
    if (param.sizeFrameBlock < 1 || param.sizeFrameBlock > kMaxBalloonBlockSize) fault = FaultBlockSize;
    else if (param.sizeFont < 1 || param.sizeFont > kMaxBalloonFontSize) fault = FaultFontSize;
    else if (param.balloonCardinal < 0 || param.balloonCardinal > 3) fault = FaultCorner;
    else if (param.balloonTipCardinal < 0 || param.balloonTipCardinal > 3) fault = FaultTipCorner;
    if (fault == 0) return true;
    // Balloons are drawn every frame: each kind of fault is reported once.
    if ((reportedBalloonFaults_ & fault) == 0) {
        reportedBalloonFaults_ |= fault;
        QE_WARNING(fault == FaultBlockSize  ? "吹き出しのブロックサイズが不正"
                   : fault == FaultFontSize ? "吹き出しのフォントサイズが不正"
                   : fault == FaultCorner   ? "吹き出しの基準位置が不正"
                                            : "吹き出しの尻尾位置が不正");
    }
    // A rejected balloon draws nothing at all.
    return false;
}

BalloonSize SysUI::drawBalloon(const BalloonParam& param, const char* text, const char* title, s32 faceId)
{
    system::StringRender* strings = system::StringRender::getInstance();
    // Without a string renderer, or with rejected parameters, nothing is drawn and an empty size
    // is returned.
    if (strings == nullptr || !balloonAccepted(param)) return {};
    const s32 block = param.sizeFrameBlock;
    const s32 font = param.sizeFont;
    // The frame is drawn on the clamped layer, and every text and the face are drawn on layer + 1,
    // above it.
    const s32 layer = std::clamp(param.baseLayer, screen::kMinPriority, screen::kMaxPriority);
    const f32 pitch[2] = {0.1f, 0.0f};
    const f32 scale[2] = {1.0f, 1.0f};
    const bool hasTitle = title != nullptr && title[0] != '\0';
    const bool hasFace = getFaceIcon(faceId) != nullptr;

    screen::GraphSize measured;
    // This pass passes a progress of -1 (the whole text) and fills `measured`. The frame is
    // therefore sized for the full message even while only part of it has been revealed.
    strings->drawString(text, layer + 1, static_cast<u32>(font), pitch, param.colorFrame, 5, 1, -1.0f, true, 0, 0,
                        scale, measured);
    // Content is the message plus extra room for other parts. Width gains half a font for the
    // title's indent and 64 pixels for the face; height gains a font line for the title and two
    // for the choice row. Example: a 200 x 64 message with a title and a face at font 32 gives
    // contentW 200 + 16 + 64 = 280.
    const s64 contentW = s64(measured.w) + (hasTitle ? font / 2 : 0) + (hasFace ? 64 : 0);
    const s64 contentH = s64(measured.h) + (hasTitle ? font : 0) + (param.choice ? 2 * font : 0);
    // The + 2 adds one border block on each side. Continuing the example with block 32: ceil(280 /
    // 32) = 9, plus 2 gives 11 columns, or 352 pixels.
    s64 cols = ceilDivide(contentW, block) + 2;
    s64 rows = ceilDivide(contentH, block) + 2;
    // A balloon with a face is at least 4 rows tall.
    if (hasFace) rows = std::max<s64>(rows, 4);
    // Both counts are capped at kMaxBalloonBlocks. The frame and the returned size use the capped
    // counts.
    cols = std::min<s64>(cols, kMaxBalloonBlocks);
    rows = std::min<s64>(rows, kMaxBalloonBlocks);
    const BalloonSize size{static_cast<s32>(block * cols), static_cast<s32>(block * rows)};

    s64 originX = param.pos.x;
    s64 originY = param.pos.y;
    // pos names a corner of the balloon. In case 0 it is the top-left, 1 the bottom-left, 2 the
    // top-right and 3 the bottom-right, so the origin is moved back by the size on those sides.
    if (param.balloonCardinal == 1 || param.balloonCardinal == 3) originY -= size.height;
    if (param.balloonCardinal == 2 || param.balloonCardinal == 3) originX -= size.width;
    // A negative type skips the frame, but the face and the text are still drawn.
    if (param.balloonType >= 0) drawBalloonFrame(param, originX, originY, s32(cols), s32(rows));

    // The cursor starts one block in from the origin, inside the border.
    s64 cursorX = originX + block;
    s64 cursorY = originY + block;
    if (hasFace) {
        // The 80-pixel face is drawn 16 pixels left of and 8 pixels above the inner corner. The
        // text then starts 64 pixels to the right of that corner.
        drawFaceIcon(faceId, hud::clampPixel(cursorX - 16), hud::clampPixel(cursorY - 8), layer + 1);
        cursorX += 64;
    }
    screen::GraphSize drawn;
    if (hasTitle) {
        strings->drawString(title, layer + 1, static_cast<u32>(font), pitch, param.colorTitle, 5, 1, -1.0f, false,
                            hud::clampPixel(cursorX), hud::clampPixel(cursorY), scale, drawn);
        // The message that follows is indented by half a font and placed below the title by the
        // title's drawn height.
        cursorX += font / 2;
        cursorY += drawn.h;
    }
    // progressString limits how many characters of the message are drawn this frame.
    strings->drawString(text, layer + 1, static_cast<u32>(font), pitch, param.colorFrame, 5, 1, param.progressString,
                        false, hud::clampPixel(cursorX), hud::clampPixel(cursorY), scale, drawn);
    // The cursor moves down two message heights, then the OK and Cancel row is drawn there.
    cursorY += 2 * s64(drawn.h);
    if (param.choice) {
        // OK sits a fifth of the content width right of the cursor, and Cancel a further third.
        // With contentW 280 they are 56 and 149 pixels in.
        const s64 okX = cursorX + contentW / 5;
        strings->drawString("OK", layer + 1, static_cast<u32>(font), pitch, param.colorFrame, 5, 1, -1.0f, false,
                            hud::clampPixel(okX), hud::clampPixel(cursorY), scale, drawn);
        strings->drawString("Cancel", layer + 1, static_cast<u32>(font), pitch, param.colorFrame, 5, 1, -1.0f, false,
                            hud::clampPixel(okX + contentW / 3), hud::clampPixel(cursorY), scale, drawn);
    }
    // The size is in pixels and does not depend on which corner pos names.
    return size;
}

// Each of the rows x cols blocks is drawn from the frame sprite at its own cell. Offsets are
// computed in 64 bits before being clamped to a pixel.
void SysUI::drawBalloonFrame(const BalloonParam& param, s64 originX, s64 originY, s32 cols, s32 rows) const
{
    // Every type draws the one frame sprite the system holds.
    const s32 block = param.sizeFrameBlock;
    // balloonTipCardinal places the tip: 0 at top-left, 1 at bottom-left, 2 at top-right and 3 at
    // bottom-right.
    const bool tipOnTop = param.balloonTipCardinal == 0 || param.balloonTipCardinal == 2;
    const bool tipOnLeft = param.balloonTipCardinal == 0 || param.balloonTipCardinal == 1;
    const s32 tipRow = tipOnTop ? 0 : rows - 1;
    // The tip sits one block in from the corner: column 1, or cols - 2.
    const s32 tipCol = tipOnLeft ? 1 : cols - 2;
    const s32 layer = std::clamp(param.baseLayer, screen::kMinPriority, screen::kMaxPriority);
    for (s32 r = 0; r < rows; ++r) {
        for (s32 c = 0; c < cols; ++c) {
            f32 u, v, width;
            frameCell(param, r, c, rows, cols, tipRow, tipCol, u, v, width);
            hud::drawSprite(balloonFrame_, layer, hud::clampPixel(originX + s64(block) * c),
                       hud::clampPixel(originY + s64(block) * r), block, block, u, v, width, kCell, param.colorFrame);
        }
    }
}

// The face sheet is opened for each call and closed after drawing. An unavailable sheet (handle 0)
// draws nothing.
void SysUI::drawFaceIcon(s32 faceId, s32 x, s32 y, s32 layer) const
{
    const screen::GraphHandle handle = hud::openSprite(getFaceIcon(faceId));
    if (handle == 0) return;
    // Only the low 4 bits select one of the 16 cells: column cell % 4, row cell / 4. For example
    // faceId 6 gives column 2, row 1, that is u 0.5, v 0.25, and faceId 22 picks the same cell.
    const s32 cell = faceId & 15;
    hud::drawSprite(handle, layer, x, y, 80, 80, kCell * static_cast<f32>(cell % 4), kCell * static_cast<f32>(cell / 4),
               kCell, kCell, ColorFloat(1.0f, 1.0f, 1.0f, 1.0f));
    system::Screen::getInstance()->closeHandle(handle);
}
