// The gallery's screen scenes: 2D sprites in priority order and strings.
#include "screenScenes.h"

#include "galleryContent.h"
#include "galleryLights.h"
#include "qeEffectRender.h"
#include "qeModTexture.h"
#include "qeScreen.h"
#include "qeStringRender.h"

namespace gallery {

using namespace qe;

namespace {

screen::GraphParam hudGraph(s32 x, s32 y, s32 w, s32 h, const ColorFloat& color, f32 rotation = 0.0f)
{
    screen::GraphParam graph;
    graph.pos = {x, y};
    graph.size = {w, h};
    graph.color = color;
    graph.rotation = rotation;
    return graph;
}

}  // namespace

// A HUD of 2D sprites: a panel, overlapping cards queued in the wrong order
// that their priorities put right (red under green under blue), a ring of
// rotated bars about their pivots and a gauge of soft discs.
void sceneHud(render::CommandBuffer&)
{
    using namespace render::effect;
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    drawFloor();
    system::Screen* screen = system::Screen::getInstance();
    const screen::BatchState flat{0, 0, 1.0f};
    const screen::GraphHandle white = screen->openHandle(flat, Effect2DSprite, content().white, 5, 1);
    const screen::GraphHandle disc = screen->openHandle(flat, Effect2DSprite, content().disc, 5, 2);
    screen->drawGraph(white, -8, hudGraph(180, 40, 920, 640, ColorFloat(0.05f, 0.08f, 0.15f, 0.6f)));
    screen->drawGraph(white, 3, hudGraph(400, 200, 240, 240, ColorFloat(0.2f, 0.4f, 1.0f, 1.0f)));
    screen->drawGraph(white, -2, hudGraph(240, 120, 240, 240, ColorFloat(1.0f, 0.25f, 0.2f, 1.0f)));
    screen->drawGraph(white, 0, hudGraph(320, 160, 240, 240, ColorFloat(0.2f, 0.9f, 0.3f, 1.0f)));
    for (int i = 0; i < 8; ++i) {
        screen::GraphParam bar = hudGraph(780, 260, 200, 24, ColorFloat(1.0f, 0.85f, 0.2f, 1.0f), f32(i) * 0.3927f);
        bar.rotCenter[0] = 0.0f;  // turns about its left end
        bar.rotCenter[1] = 0.5f;
        screen->drawGraph(white, 1, bar);
    }
    for (int i = 0; i < 10; ++i) {
        const f32 level = f32(i) / 9.0f;
        screen->drawGraph(disc, 2, hudGraph(200 + 90 * i, 560, 80, 80, ColorFloat(level, 1.0f - level, 0.3f, 1.0f)));
    }
    screen->closeHandle(white);
    screen->closeHandle(disc);
}

// Strings at several sizes, Japanese and ASCII, a reveal half-way through
// its text with the fading last character, and a rotated string.
void sceneStrings(render::CommandBuffer&)
{
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 80.0f, 0.0f));
    system::StringRender* strings = system::StringRender::getInstance();
    const f32 pitch[2] = {0.05f, 0.0f};
    const f32 one[2] = {1.0f, 1.0f};
    const f32 big[2] = {2.0f, 2.0f};
    screen::GraphSize size;
    const ColorFloat white(1.0f, 1.0f, 1.0f, 1.0f);
    strings->drawString("ASCII 0123456789 !?", 0, 32, pitch, white, 5, 1, -1.0f, false, 200, 30, big, size);
    strings->drawString("日本語の文字列とかな", 0, 32, pitch, ColorFloat(1.0f, 0.85f, 0.4f, 1.0f), 5, 1, -1.0f,
                        false, 200, 130, big, size);
    strings->drawString("Small text 小さい文字", 0, 32, pitch, ColorFloat(0.6f, 0.9f, 1.0f, 1.0f), 5, 1, -1.0f,
                        false, 200, 240, one, size);
    strings->drawString("表示中のメッセージ Reveal", 0, 32, pitch, ColorFloat(0.7f, 1.0f, 0.6f, 1.0f), 5, 1, 6.5f,
                        false, 200, 320, big, size);
    const f32 centre[2] = {0.5f, 0.5f};
    s32 x = 420;
    for (const char* c = "ROTATED"; *c; ++c)
        x += strings->drawChar(*c, 0, 64, ColorFloat(1.0f, 0.5f, 0.5f, 1.0f), 5, 1, one, false, 0.5f, centre, x, 500);
}

}  // namespace gallery
