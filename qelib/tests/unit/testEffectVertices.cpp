// Vertices the effect sub-renderers write for each element kind: colours,
// corners, rotation about a pivot, directional sides and ribbon segments.
#include "qeEffectRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace qe;
using namespace qe::render::effect;

namespace {

TEST(EffectVertices, PackedColours)
{
    struct Case {
        ColorFloat color;
        bool halve;
        u32 packed;
    } const cases[] = {
        {{2, 2, 2, 2}, true, 0xFFFFFFFFu},
        {{1, 1, 1, 1}, true, 0x7F7F7F7Fu},
        {{-1, 0.5f, 1, 1}, false, 0xFF007FFFu},
        {{0.2f, 0.4f, 0.6f, 0.8f}, false, 0xCC336699u},
        {{std::nanf(""), 3, 0, 1}, false, 0xFF00FF00u},
    };
    for (const Case& c : cases) EXPECT_EQ(packColor(c.color, c.halve), c.packed) << std::hex << c.packed;
}

TEST(EffectVertices, ScreenSpriteCorners)
{
    Sprite2DElem full;
    full.position[0] = full.position[1] = 0.0f;
    full.size[0] = full.size[1] = 1.0f;
    full.rotCenter[0] = 3.0f;  // ignored without rotation
    SpriteVertex v[4];
    write2DSprite(full, 16.0f / 9.0f, v);
    const f32 expected[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.2f);
    }
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);

    // A quarter turn about the centre on a 2:1 target: a sprite of 0.5 x 0.5
    // (twice as wide as high in pixels) becomes 0.25 wide and 1 high,
    // centred where it was: it keeps its shape in pixels.
    Sprite2DElem turned;
    turned.position[0] = 0.25f;
    turned.position[1] = 0.25f;
    turned.size[0] = 0.5f;
    turned.size[1] = 0.5f;
    turned.rotation = std::numbers::pi_v<f32> / 2.0f;
    write2DSprite(turned, 2.0f, v);
    f32 minX = 9, maxX = -9, minY = 9, maxY = -9;
    for (const SpriteVertex& c : v) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    EXPECT_NEAR(maxX - minX, 2 * 0.25f, 1e-5f);
    EXPECT_NEAR(maxY - minY, 2 * 1.0f, 1e-5f);
    EXPECT_NEAR((maxX + minX) / 2, 0.0f, 1e-5f);
    EXPECT_NEAR((maxY + minY) / 2, 0.0f, 1e-5f);
    // The pivot at the top-left corner keeps that corner in place.
    turned.rotCenter[0] = turned.rotCenter[1] = 0.0f;
    write2DSprite(turned, 2.0f, v);
    EXPECT_NEAR(v[0].x, -0.5f, 1e-6f);
    EXPECT_NEAR(v[0].y, 0.5f, 1e-6f);
}

TEST(EffectVertices, PointQuadCornersAndRotation)
{
    SpritePointElement point;
    point.position = math::Vector3(1, 2, 3);
    point.size = 10.0f;
    point.uvOffset[0] = 0.5f;
    point.uvSize[0] = 0.25f;
    PointQuadVertex v[4];
    writePointQuad(point, v);
    const f32 offsets[4][2] = {{-4, 4}, {4, 4}, {-4, -4}, {4, -4}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, 1.0f);
        EXPECT_EQ(v[i].z, 3.0f);
        EXPECT_FLOAT_EQ(v[i].offsetX, offsets[i][0]);
        EXPECT_FLOAT_EQ(v[i].offsetY, offsets[i][1]);
        EXPECT_EQ(v[i].color, 0x7F7F7F7Fu);
    }
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].v, 1.0f);
    point.rotation = std::numbers::pi_v<f32> / 2.0f;
    writePointQuad(point, v);
    // x' = x cos r + y sin r, y' = -x sin r + y cos r
    EXPECT_NEAR(v[1].offsetX, 4.0f, 1e-5f);
    EXPECT_NEAR(v[1].offsetY, -4.0f, 1e-5f);
    EXPECT_NEAR(v[0].offsetX, 4.0f, 1e-5f);
    EXPECT_NEAR(v[0].offsetY, 4.0f, 1e-5f);
}

TEST(EffectVertices, DirectionalSpriteSides)
{
    SpriteDirElem dir;
    dir.start = math::Vector3(0, 0, 0);
    dir.end = math::Vector3(10, 0, 0);
    dir.width = 4.0f;
    SpriteVertex v[4];
    writeDirSprite(dir, math::Vector3(0, 0, 1), v);  // facing the viewer along +z
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
    EXPECT_FLOAT_EQ(v[0].y, 2.0f);
    EXPECT_FLOAT_EQ(v[1].y, -2.0f);
    EXPECT_FLOAT_EQ(v[2].x, 0.0f);
    EXPECT_FLOAT_EQ(v[3].y, -2.0f);
    dir.faceCamera = 0;
    dir.facing = math::Vector3(1, 0, 0);  // parallel to the direction
    writeDirSprite(dir, math::Vector3(0, 0, 1), v);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[1].y, 0.0f);
    dir.end = dir.start;  // no direction
    writeDirSprite(dir, math::Vector3(0, 0, 1), v);
    for (const SpriteVertex& c : v) EXPECT_FALSE(std::isnan(c.x) || std::isnan(c.y));
}

TEST(EffectVertices, RibbonSegments)
{
    std::vector<QuadElement> ribbon(4);
    for (int i = 0; i < 4; ++i) {
        ribbon[i].pointA = math::Vector3(static_cast<f32>(i), 0, 0);
        ribbon[i].pointB = math::Vector3(static_cast<f32>(i), 1, 0);
    }
    ribbon[2].cut = 1;
    std::vector<const QuadElement*> batch;
    for (const QuadElement& e : ribbon) batch.push_back(&e);
    std::vector<RibbonVertex> v(16);
    writeRibbon(batch, nullptr, 0, 4, v.data());
    // UVs run along the ribbon; a normal and its back-face opposite.
    EXPECT_FLOAT_EQ(v[4].u, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[4].v, 1.0f);
    EXPECT_FLOAT_EQ(v[5].v, 0.0f);
    EXPECT_NEAR(std::fabs(v[0].nz), 1.0f, 1e-6f);
    EXPECT_EQ(v[2].nz, -v[0].nz);
    // The cut element sits on its predecessor, transparent.
    EXPECT_EQ(v[8].x, 1.0f);
    EXPECT_EQ(v[9].y, 1.0f);
    EXPECT_EQ(v[8].color, 0u);

    // A second batch continues the texture where the first stopped.
    std::vector<const QuadElement*> second(batch.begin() + 2, batch.end());
    writeRibbon(second, nullptr, 2, 4, v.data());
    EXPECT_FLOAT_EQ(v[0].u, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(v[4].u, 1.0f);
    // The cut element is the batch's first: it takes the next element's points.
    EXPECT_EQ(v[0].x, 3.0f);
}

}  // namespace
