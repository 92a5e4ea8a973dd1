// Effect elements, sprite-sheet cells, and the effect tags and instances a
// frame records (with the command buffer's default parameter).
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeEffect.h"
#include "qeModTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

using namespace qe;
using namespace qe::render;
using namespace qe::render::effect;

namespace {

struct TiledCase {
    const char* name;
    UtilTiledUv uv;
    u32 frame;
    f32 u, v;
    s32 finished;
};

TEST(TiledUv, FramesMapToCells)
{
    // A default-built sheet acts as a 4 x 4 sheet of 16 frames that does not loop. Frame 5 lands
    // in column 5 % 4 = 1 and row 5 / 4 = 1, so its cell starts at (0.25, 0.25).
    const UtilTiledUv sheet;
    // Looping 4 x 4 sheet: frame 20 wraps to 20 % 16 = 4, which is column 0, row 1, so (0.0, 0.25)
    // with finished still 0.
    const UtilTiledUv looping(4, 4, 16, 0.0f, 1);
    // With a 0.01 gap each cell shrinks to 0.24 and is shifted by the gap. Frame 1 starts at u =
    // 0.24 + 0.01 = 0.25, and row 0 starts at v = 0.01.
    const UtilTiledUv gapped(4, 4, 16, 0.01f, 0);
    // Zero columns are treated as one. Frame 3 then falls in row 3, which wraps to row 3 % 2 = 1,
    // so v is 0.5.
    const UtilTiledUv oneColumn(0, 2, 4, 0.0f, 0);
    // Ten frames on four cells: the row wraps by the row count. Frame 6 is column 0, row 3 % 2 =
    // 1, giving (0, 0.5). Frame 5 is column 1, row 2 % 2 = 0, giving (0.5, 0).
    const UtilTiledUv moreFramesThanCells(2, 2, 10, 0.0f, 0);
    const TiledCase cases[] = {
        {"frame 5", sheet, 5, 0.25f, 0.25f, 0},
        {"past the end holds the last frame", sheet, 20, 0.75f, 0.75f, 1},
        {"last frame itself", sheet, 15, 0.75f, 0.75f, 0},
        {"loop wraps", looping, 20, 0.0f, 0.25f, 0},
        {"gap shifts the cell", gapped, 1, 0.25f, 0.01f, 0},
        {"one column", oneColumn, 3, 0.0f, 0.5f, 0},
        // Frames 4..9 of a 2 x 2 sheet start over at the top row instead of
        // leaving the texture.
        {"frame 6 of four cells", moreFramesThanCells, 6, 0.0f, 0.5f, 0},
        {"frame 5 of four cells", moreFramesThanCells, 5, 0.5f, 0.0f, 0},
    };
    // Outputs start at -1 so that a getUv which leaves one unwritten fails its comparison.
    for (const TiledCase& c : cases) {
        f32 uv[2] = {-1.0f, -1.0f};
        s32 finished = -1;
        c.uv.getUv(c.frame, uv, finished);
        EXPECT_NEAR(uv[0], c.u, 1e-6f) << c.name;
        EXPECT_NEAR(uv[1], c.v, 1e-6f) << c.name;
        EXPECT_EQ(finished, c.finished) << c.name;
    }
}

TEST(TiledUv, SetupBoundsItsInputs)
{
    UtilTiledUv uv;
    // Zero columns and zero frames are raised to 1, so the single cell spans the whole width.
    uv.setup(0, 1, 0, 0.0f, 0);
    EXPECT_EQ(uv.columns, 1u);
    EXPECT_EQ(uv.rows, 1u);
    EXPECT_EQ(uv.frameCount, 1u);
    EXPECT_FLOAT_EQ(uv.cellWidth, 1.0f);
    // setDivision and setGap recompute the cell width. Four columns with a 0.01 gap give 0.25 -
    // 0.01 = 0.24.
    uv.setDivision(4, 4);
    uv.setGap(0.01f);
    EXPECT_NEAR(uv.cellWidth, 0.24f, 1e-6f);

    f32 at[2];
    s32 finished;
    uv.loop = 1;
    uv.frameCount = 16;
    // 0.35 s at 0.1 s per frame gives frame 3. Its u is three cells of 0.24 plus the 0.01 gap.
    uv.getUvAtTime(0.35f, 0.1f, at, finished);  // frame 3
    EXPECT_NEAR(at[0], 0.24f * 3 + 0.01f, 1e-6f);
    uv.getUvAtTime(1.0f, 0.0f, at, finished);  // no duration: frame 0, no undefined conversion
    EXPECT_NEAR(at[0], 0.01f, 1e-6f);
}

// Each test gets its own command buffer with 64 KiB of draw memory. If that allocation fails, the
// ASSERT in SetUp stops the test before any recording.
class Recording : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(buffer.initDrawMemory(64 * 1024)); }
    CommandBuffer buffer;
};

TEST_F(Recording, ElementCopiesKeepClassAndData)
{
    SpriteDirElem dir;
    dir.start = math::Vector3(0.0f, 0.0f, 0.0f);
    dir.end = math::Vector3(2.0f, 4.0f, 6.0f);
    dir.width = 7.0f;
    dir.faceCamera = 0;
    // copyTo places a copy in the buffer's draw memory with the same dynamic type. Its centre is
    // the midpoint of start and end: (0,0,0) to (2,4,6) gives (1,2,3).
    EffectElementBase* copy = dir.copyTo(&buffer);
    ASSERT_NE(copy, nullptr);
    auto* copied = dynamic_cast<SpriteDirElem*>(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getEffectType(), EffectSpriteDir);
    EXPECT_EQ(copied->getCenter(), math::Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(copied->width, 7.0f);
    EXPECT_EQ(copied->faceCamera, 0);
    dir.width = 1.0f;  // the caller may reuse its element at once
    EXPECT_EQ(copied->width, 7.0f);

    QuadElement quad;
    // A default QuadElement is centred at (0, 50, 0).
    EXPECT_EQ(quad.getCenter(), math::Vector3(0.0f, 50.0f, 0.0f));
    EXPECT_NE(dynamic_cast<QuadElement*>(quad.copyTo(&buffer)), nullptr);
    Sprite2DElem sprite;
    EXPECT_NE(dynamic_cast<Sprite2DElem*>(sprite.copyTo(&buffer)), nullptr);
    SpritePointElement point;
    point.position = math::Vector3(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(point.copyTo(&buffer)->getCenter(), point.position);
}

TEST_F(Recording, TagCopiesParameterAndHoldsTexture)
{
    // Reference trace: the texture starts with its own reference, setTexture adds the parameter's,
    // and the release on the next lines leaves only the parameter's.
    auto* texture = new module::Texture(nullptr);
    auto* param = new EffectParameter;
    param->pass = 4;
    param->blendOp = 1;
    param->renderFlags = 3;
    param->color = ColorFloat(0.5f, 0.25f, 1.0f, 0.75f);
    param->pointQuad = 1;
    param->setTexture(texture);
    texture->release();  // the parameter holds it now

    // The tag is filed in the pass list chosen by param->pass, which is 4 here. It copies the look
    // and takes its own texture reference, so the parameter can be released straight after.
    TagEffect* tag = requestEffectTag(*param, EffectSpritePoint, &buffer);
    ASSERT_NE(tag, nullptr);
    param->release();  // the tag copied the look and holds its own texture reference
    EXPECT_EQ(texture->getRefCount(), 1);
    ASSERT_EQ(buffer.passList(4).size(), 1u);
    EXPECT_EQ(buffer.passList(4)[0], tag);
    EXPECT_EQ(tag->getKind(), TagBase::KindEffect);
    EXPECT_EQ(tag->textures[0], texture);
    EXPECT_EQ(tag->blendOp, 1);
    EXPECT_EQ(tag->renderFlags, 3u);
    EXPECT_EQ(tag->color, ColorFloat(0.5f, 0.25f, 1.0f, 0.75f));
    EXPECT_EQ(tag->pointQuad, 1);

    SpritePointElement element;
    // Sizes 0, 1 and 2 are read back in the same order by the list walk. This shows instances are
    // linked in the order they were added.
    for (int i = 0; i < 3; ++i) {
        element.size = static_cast<f32>(i);
        ASSERT_NE(addEffectInstance(tag, &element, &buffer), nullptr);
    }
    EXPECT_EQ(tag->instanceCount, 3u);
    int index = 0;
    for (auto* node = tag->firstInstance; node; node = node->next, ++index) {
        const auto* stored = static_cast<InstanceNodeEffect*>(node)->element;
        EXPECT_EQ(static_cast<const SpritePointElement*>(stored)->size, static_cast<f32>(index));
    }
    EXPECT_EQ(index, 3);
    buffer.releaseReferences();  // the buffer's reuse drops the last reference
}

TEST_F(Recording, ElementOfAnotherTypeIsRefused)
{
    // A tag made for 2D sprites refuses a quad element. The refusal is reported and nothing is
    // linked. A null element is refused as well.
    auto* param = new EffectParameter;
    TagEffect* tag = requestEffectTag(*param, Effect2DSprite, &buffer);
    param->release();
    ASSERT_NE(tag, nullptr);
    diag::Capture capture;
    const QuadElement quad;
    EXPECT_EQ(addEffectInstance(tag, &quad, &buffer), nullptr);
    EXPECT_TRUE(capture.contains("タグと要素のエフェクトタイプ不整合"));
    EXPECT_EQ(tag->instanceCount, 0u);
    EXPECT_EQ(tag->firstInstance, nullptr);
    EXPECT_EQ(addEffectInstance(tag, nullptr, &buffer), nullptr);
}

// A particle: a point sprite with motion fields of its own, which are not
// drawn.
struct MovingSprite : SpritePointElement {
    // Velocity is a field of the derived class. drawnSprites checks by typeid that each copy is a
    // plain SpritePointElement, so such fields do not reach the drawn copy.
    math::Vector3 velocity{9.0f, 9.0f, 9.0f};
};

// What the renderer reads of one instance.
struct DrawnSprite {
    b32 visible;
    const void* sphere;
    f32 depth;
    math::Vector3 centre;
    ColorFloat color;
    f32 uvOffset[2], uvSize[2];
    math::Vector3 position;
    f32 size, rotation;

    // Defaulted equality compares every field, including the sphere pointer. Two lists match only
    // if both recording paths produce identical node state and sprite data.
    bool operator==(const DrawnSprite&) const = default;
};

// Walks the tag's instance list in link order and gathers what the renderer reads of each
// instance. The typeid check fails the calling test if a copy kept a derived class.
std::vector<DrawnSprite> drawnSprites(const TagEffect& tag)
{
    std::vector<DrawnSprite> drawn;
    for (const auto* node = tag.firstInstance; node; node = node->next) {
        const auto* copy = static_cast<const InstanceNodeEffect*>(node)->element;
        EXPECT_EQ(typeid(*copy), typeid(SpritePointElement)) << "drawn as a plain point sprite";
        const auto& sprite = static_cast<const SpritePointElement&>(*copy);
        drawn.push_back({node->visible, node->sphere, node->depth, node->getPosition(), sprite.color,
                         {sprite.uvOffset[0], sprite.uvOffset[1]}, {sprite.uvSize[0], sprite.uvSize[1]},
                         sprite.position, sprite.size, sprite.rotation});
    }
    return drawn;
}

// A tag of the element type with a default look.
TagEffect* plainTag(s32 elementType, CommandBuffer& buffer)
{
    // The tag copies what it needs from the parameter, so the parameter is released at once.
    auto* param = new EffectParameter;
    TagEffect* tag = requestEffectTag(*param, elementType, &buffer);
    param->release();
    return tag;
}

TEST_F(Recording, PooledPointSpritesAreDrawnAsOneByOne)
{
    TagEffect* oneByOne = plainTag(EffectSpritePoint, buffer);
    TagEffect* pooled = plainTag(EffectSpritePoint, buffer);
    ASSERT_NE(oneByOne, nullptr);
    ASSERT_NE(pooled, nullptr);

    std::vector<MovingSprite> sparks(5);
    for (int i = 0; i < 5; ++i) {
        MovingSprite& spark = sparks[i];
        spark.color = ColorFloat(0.1f * i, 0.5f, 1.0f, 0.25f);
        spark.uvOffset[0] = 0.25f * i;
        spark.uvSize[1] = 0.5f;
        spark.position = math::Vector3(1.0f * i, -2.0f, 3.5f);
        spark.size = 10.0f + i;
        spark.rotation = -0.5f * i;
    }
    for (const MovingSprite& spark : sparks) ASSERT_NE(addEffectInstance(oneByOne, &spark, &buffer), nullptr);
    // The pool is bound to a tag and buffer once, and each add copies one sprite. The comparison
    // below requires the result to match adding the sprites one by one through addEffectInstance.
    PointSpriteInstances instances(pooled, &buffer);
    for (const MovingSprite& spark : sparks) ASSERT_NE(instances.add(spark), nullptr);

    EXPECT_EQ(pooled->instanceCount, 5u);
    EXPECT_EQ(drawnSprites(*pooled), drawnSprites(*oneByOne));
    sparks[0].size = 99.0f;  // the copies stay as they were drawn
    EXPECT_EQ(drawnSprites(*pooled), drawnSprites(*oneByOne));
}

TEST_F(Recording, PooledPointSpritesAreRefusedOnceOrWhenMemoryRunsOut)
{
    TagEffect* ribbon = plainTag(EffectQuad, buffer);
    TagEffect* points = plainTag(EffectSpritePoint, buffer);
    ASSERT_NE(ribbon, nullptr);
    ASSERT_NE(points, nullptr);
    const SpritePointElement spark;
    {
        // A tag of another type: reported once for the whole pool.
        diag::Capture capture;
        // A pool on a tag of the wrong type refuses every add but reports the mismatch only once.
        // A pool with a null tag refuses too.
        PointSpriteInstances instances(ribbon, &buffer);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(instances.add(spark), nullptr);
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"タグと要素のエフェクトタイプ不整合"});
        EXPECT_EQ(ribbon->instanceCount, 0u);
        EXPECT_EQ(PointSpriteInstances(nullptr, &buffer).add(spark), nullptr);
    }
    {
        // Sprites go in until the draw memory is full; each one past it is
        // refused and reported, as one by one.
        PointSpriteInstances instances(points, &buffer);
        const u32 before = buffer.memoryUsed();
        ASSERT_NE(instances.add(spark), nullptr);
        // The cost of one sprite is measured from the first add. The remaining draw memory divided
        // by that cost gives how many more adds fit.
        const u32 perSprite = buffer.memoryUsed() - before;
        const u32 room = (buffer.memoryCapacity() - buffer.memoryUsed()) / perSprite;
        ASSERT_GT(room, 100u);
        diag::Capture capture;
        for (u32 i = 0; i < room; ++i) ASSERT_NE(instances.add(spark), nullptr) << i;
        EXPECT_TRUE(capture.failedChecks().empty());
        // Unlike the type mismatch, each add past full memory is reported on its own, so two
        // refusals give two identical failed checks.
        EXPECT_EQ(instances.add(spark), nullptr);
        EXPECT_EQ(instances.add(spark), nullptr);
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>(2, "描画用メモリ溢れました"));
        // The count includes the first add, the one used to measure the cost.
        EXPECT_EQ(points->instanceCount, room + 1);
        EXPECT_EQ(drawnSprites(*points).size(), room + 1u);
    }
}

TEST_F(Recording, UnknownPassRecordsNoTag)
{
    auto* param = new EffectParameter;
    // Pass 6 is not a known pass, so no tag is recorded and the failure is reported.
    param->pass = 6;
    diag::Capture capture;
    EXPECT_EQ(requestEffectTag(*param, EffectQuad, &buffer), nullptr);
    EXPECT_TRUE(capture.contains("未知の描画パス指定です"));
    param->release();
}

TEST_F(Recording, DefaultParameterSurvivesReset)
{
    // The buffer's default parameter uses pass 5 with no blend, no alpha test and no point quad.
    // reset keeps the same object, so a pointer taken earlier stays valid.
    const EffectParameter* param = buffer.defaultEffectParameter();
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->pass, 5);
    EXPECT_EQ(param->blendOp, 0);
    EXPECT_EQ(param->renderFlags & RenderAlphaTest, 0u);
    EXPECT_EQ(param->pointQuad, 0);
    buffer.reset();
    EXPECT_EQ(buffer.defaultEffectParameter(), param);
}

TEST(EffectParameterLoad, MissingTextureKeepsThePreviousOne)
{
    auto* texture = new module::Texture(nullptr);
    auto* param = new EffectParameter;
    param->setTexture(texture);
    diag::Capture capture;
    // A failed load is reported and keeps the current texture. The count of 2 is the test's own
    // reference plus the parameter's.
    EXPECT_FALSE(param->loadTexture("no/such/texture.dds"));
    EXPECT_TRUE(capture.contains("エフェクトテクスチャロードに失敗"));
    EXPECT_EQ(param->texture, texture);
    EXPECT_EQ(texture->getRefCount(), 2);
    param->release();  // its final release lets the texture go
    EXPECT_EQ(texture->getRefCount(), 1);
    texture->release();
}

}  // namespace
