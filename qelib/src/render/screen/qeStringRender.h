// The string system: characters and UTF-8 strings drawn as 2D sprites from
// the font system's glyph page through the screen batches, with colour,
// scale, rotation, a reveal count whose last character fades in, and a
// measuring mode that only computes the size.
#pragma once

#include "qeMath.h"
#include "qeScreen.h"
#include "qeSingleton.h"
#include "qeTypes.h"

#include <vector>

namespace qe {

// The next character of a UTF-8 text: its code point, and `text` moved past
// it. -1 at the end of the text or at a truncated sequence (the text ends
// there); a byte that starts no valid sequence is skipped and gives 0xFFFD.
s32 decodeUtf8(const char*& text);

namespace system {

class StringRender : public SystemBase, public Singleton<StringRender> {
public:
    StringRender();
    ~StringRender();

    b32 init(const EngineInitParams* params) override;
    void term() override;

    // The advance of the character in logical pixels; queues one sprite
    // unless measuring.
    s32 drawChar(s32 code, s32 priority, u32 baseSize, const ColorFloat& color, s32 pass, s32 blendOp,
                 const f32 (&scale)[2], bool measureOnly, f32 rotation, const f32 (&rotCenter)[2], s32 x, s32 y);
    // Draws (or measures) a text; `size` receives its width and height.
    void drawString(const char* text, s32 priority, u32 baseSize, const f32 (&pitchRatio)[2], const ColorFloat& color,
                    s32 pass, s32 blendOp, f32 revealCount, bool measureOnly, s32 x, s32 y, const f32 (&scale)[2],
                    screen::GraphSize& size);

    const std::vector<screen::GraphHandle>& fontHandles() const { return handles_; }

private:
    std::vector<screen::GraphHandle> handles_;
};

}  // namespace system
}  // namespace qe
