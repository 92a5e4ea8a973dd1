// Screen batches: handles and their reference counts, sprites queued by
// priority and turned into effect tags at the end of the frame, and the
// screen-position conversion.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qe;
using namespace qe::render::effect;
using qe::screen::BatchState;
using qe::screen::GraphHandle;
using qe::screen::GraphParam;

namespace {

// Fixture giving each test a started command pump, an open frame whose command buffer is kept in
// buffer, two device textures and a fresh screen; TearDown undoes these so the next test starts
// from nothing.
class ScreenBatches : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Any failure to start the pump or the frame aborts the test here, so no test body runs
        // without a command buffer.
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        // Set back to 0 in TearDown.
        render::setNoWait(1);
        ASSERT_TRUE(render::begin());
        // The tags that end() writes for the frame land in this buffer, which the tests then read
        // by pass number.
        buffer = render::getCurrentCommandBuffer();
        texture = new module::Texture(nullptr);
        other = new module::Texture(nullptr);
        screen = new system::Screen;
    }
    void TearDown() override
    {
        // The screen goes first because its leftover batches still hold texture references, as
        // SameSettingsShareOneBatch shows; a test that already deleted it leaves it null, and
        // deleting null does nothing.
        delete screen;
        // Ends the frame only when one is still open.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        texture->release();
        other->release();
    }
    // Ends the screen's frame, which turns the queued sprites into tags in buffer.
    void endInto() { screen->end(); }

    render::CommandBuffer* buffer = nullptr;
    module::Texture* texture = nullptr;
    module::Texture* other = nullptr;
    system::Screen* screen = nullptr;
};

TEST_F(ScreenBatches, SameSettingsShareOneBatch)
{
    const BatchState state;
    // Going by BatchParameterFollowsTheState, the last two arguments become the batch's pass (5)
    // and blend op (1).
    const GraphHandle first = screen->openHandle(state, Effect2DSprite, texture, 5, 1);
    BatchState scaled = state;
    scaled.colorScale = 1.5f;  // same integer part: same handle
    const GraphHandle second = screen->openHandle(scaled, Effect2DSprite, texture, 5, 1);
    EXPECT_EQ(first, second);
    // The handle's upper 32 bits carry the texture ID, and its effect type can be read back from
    // it.
    EXPECT_EQ(static_cast<u32>(static_cast<u64>(first) >> 32), texture->getID());
    EXPECT_EQ(screen::getHandleEffectType(first), Effect2DSprite);
    EXPECT_NE(screen->openHandle(state, Effect2DSprite, other, 5, 1), first);
    // A null texture opens no batch and yields handle 0.
    EXPECT_EQ(screen->openHandle(state, Effect2DSprite, nullptr, 5, 1), 0);

    // The handle was opened twice, so closing returns the remaining count, 1 and then 0, and at 0
    // the batch is gone; a further close returns -1 and reports.
    EXPECT_EQ(screen->closeHandle(first), 1);
    EXPECT_EQ(screen->closeHandle(first), 0);
    EXPECT_EQ(screen->findBatch(first), nullptr);
    diag::Capture capture;
    EXPECT_EQ(screen->closeHandle(first), -1);
    EXPECT_TRUE(capture.contains("クローズ対象のハンドルが見つからない"));
    // The batch for other is still open, so deleting the screen reports the leak and drops that
    // batch's texture reference.
    delete screen;  // the other texture's batch is still open
    screen = nullptr;
    EXPECT_TRUE(capture.contains("開放漏れがある"));
    // Only the fixture's own reference is left.
    EXPECT_EQ(other->getRefCount(), 1);  // released on termination
}

TEST_F(ScreenBatches, BatchParameterFollowsTheState)
{
    struct Case {
        f32 scale;
        f32 colour;
    } const cases[] = {{1.0f, 1.0f}, {1.5f, 1.5f}, {0.01f, 0.0f}, {4.0f, 0.0f}};
    for (const Case& c : cases) {
        BatchState state;
        state.depthTest = 0;
        state.depthWrite = 1;
        state.colorScale = c.scale;
        const GraphHandle handle = screen->openHandle(state, EffectSpritePoint, texture, 2, 6);
        const screen::BatchParam* batch = screen->findBatch(handle);
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->param->color, ColorFloat(c.colour, c.colour, c.colour, 1.0f)) << c.scale;
        // With depthTest 0 and depthWrite 1, the low two bits of renderFlags are expected to read
        // 2.
        EXPECT_EQ(batch->param->renderFlags & 3u, 2u);
        EXPECT_EQ(batch->param->pass, 2);
        EXPECT_EQ(batch->param->blendOp, 6);
        // Set for a point-sprite batch.
        EXPECT_EQ(batch->param->pointQuad, 1);
        EXPECT_EQ(batch->param->texture, texture);
        // Closed in every iteration, so each case looks up the batch opened for its own state.
        screen->closeHandle(handle);
    }
}

TEST_F(ScreenBatches, TextureResourceDrawsThroughItsDeviceTexture)
{
    // Game code hands over loaded .dds resources (the mini life bar does).
    auto* resourceTexture = new resource::Texture;
    texture->addRef();
    resourceTexture->setTexture(texture);
    diag::Capture capture;
    const GraphHandle handle = screen->openHandle(BatchState{}, Effect2DSprite, resourceTexture, 5, 1);
    const screen::BatchParam* batch = screen->findBatch(handle);
    ASSERT_NE(batch, nullptr);
    // The batch stores the device texture held by the resource, not the resource itself.
    EXPECT_EQ(batch->param->texture, texture);
    EXPECT_FALSE(capture.contains("不正"));
    screen->closeHandle(handle);
    resourceTexture->release();
}

TEST_F(ScreenBatches, EndEmitsTagsByPriorityThenHandle)
{
    const BatchState state;
    const GraphHandle low = screen->openHandle(state, Effect2DSprite, texture, 5, 1);
    const GraphHandle high = screen->openHandle(state, Effect2DSprite, other, 5, 1);
    // The tag order checked below depends on low's handle sorting before high's.
    ASSERT_LT(low, high);
    screen->begin();
    GraphParam param;
    param.pos = {640, 360};
    param.size = {128, 72};
    // Priorities are clamped to the range -8 to 7.
    EXPECT_TRUE(screen->drawGraph(high, 100, param));  // clamped to 7
    EXPECT_TRUE(screen->drawGraph(high, -3, param));
    EXPECT_TRUE(screen->drawGraph(low, -100, param));  // clamped to -8
    EXPECT_TRUE(screen->drawGraph(low, 7, param));
    EXPECT_TRUE(screen->drawGraph(low, 7, param));
    endInto();

    // The expected order is priority first, then handle: -8 low, -3 high, then 7 low twice, merged
    // into one tag of 2 instances, then 7 high.
    const auto& tags = buffer->passList(5);
    ASSERT_EQ(tags.size(), 4u);
    const module::Texture* expectedTexture[] = {texture, other, texture, other};
    const u32 expectedCount[] = {1, 1, 2, 1};
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const auto* tag = static_cast<const TagEffect*>(tags[i]);
        EXPECT_EQ(tag->textures[0], expectedTexture[i]) << i;
        EXPECT_EQ(tag->instanceCount, expectedCount[i]) << i;
        EXPECT_EQ(tag->elementType, Effect2DSprite);
    }
    const auto* sprite = static_cast<const Sprite2DElem*>(
        static_cast<const InstanceNodeEffect*>(tags[0]->firstInstance)->element);
    // Pixels are divided by the 1280x720 screen: 640/1280 and 360/720 give 0.5, and 128/1280 and
    // 72/720 give 0.1.
    EXPECT_FLOAT_EQ(sprite->position[0], 0.5f);
    EXPECT_FLOAT_EQ(sprite->position[1], 0.5f);
    EXPECT_FLOAT_EQ(sprite->size[0], 0.1f);
    EXPECT_FLOAT_EQ(sprite->size[1], 0.1f);
    // Each handle was opened once, so one close frees it.
    EXPECT_EQ(screen->closeHandle(low), 0);
    EXPECT_EQ(screen->closeHandle(high), 0);
}

TEST_F(ScreenBatches, HandleOpenedAndClosedInAFrameDrawsAtItsEnd)
{
    screen->begin();
    const GraphHandle handle = screen->openHandle(BatchState{}, EffectSpriteDir, texture, 3, 2);
    SpriteDirElem element;
    EXPECT_TRUE(screen->drawSpriteDir(handle, element));
    // The frame's queued draw keeps the batch alive until end(), after which no batch of this type
    // remains.
    EXPECT_EQ(screen->closeHandle(handle), 1);  // the frame still holds it
    endInto();
    EXPECT_EQ(buffer->passList(3).size(), 1u);
    EXPECT_EQ(screen->batchCount(EffectSpriteDir), 0u);
}

TEST_F(ScreenBatches, QueueChecks)
{
    const GraphHandle sprites = screen->openHandle(BatchState{}, Effect2DSprite, texture, 5, 1);
    diag::Capture capture;
    EXPECT_FALSE(screen->drawGraph(sprites, 0, GraphParam{}));
    EXPECT_TRUE(capture.contains("スクリーン描画が開始していない"));
    screen->begin();
    // The handle's type is Effect2DSprite, so the point-sprite call is refused.
    EXPECT_FALSE(screen->drawSpritePoint(sprites, SpritePointElement{}));
    EXPECT_TRUE(capture.contains("エフェクトタイプ不適合"));
    // A second begin() only reports; the frame started above stays open.
    screen->begin();
    EXPECT_TRUE(capture.contains("既にスクリーン描画が開始している"));
    // A closed handle of the right type queues nothing and reports nothing.
    const GraphHandle gone = screen->openHandle(BatchState{}, Effect2DSprite, other, 5, 1);
    screen->closeHandle(gone);
    const std::size_t reports = capture.lines().size();
    endInto();
    EXPECT_EQ(capture.lines().size(), reports);
    // After end() no frame is open, so the draw is refused.
    EXPECT_FALSE(screen->drawGraph(gone, 0, GraphParam{}));
    screen->closeHandle(sprites);
}

TEST(ScreenPosition, ProjectsPointsInFrontOnly)
{
    // A null camera gives the off-screen value (-1, -1).
    EXPECT_EQ(screen::toScreenPos(nullptr, math::Vector3(0, 0, 0)), (Point2{-1, -1}));
    auto* camera = new task::Camera;
    camera->eye = math::Vector3(0.0f, 0.0f, 100.0f);
    camera->aspect = 1280.0f / 720.0f;
    camera->buildViewProjection();
    EXPECT_EQ(screen::toScreenPos(camera, camera->target), (Point2{640, 360}));
    // Behind the eye: not on the screen (dividing would mirror it onto it).
    EXPECT_EQ(screen::toScreenPos(camera, math::Vector3(0.0f, 0.0f, 200.0f)), (Point2{-1, -1}));
    // The eye itself is not in front of the camera either, so it is off-screen too.
    EXPECT_EQ(screen::toScreenPos(camera, camera->eye), (Point2{-1, -1}));
    camera->release();
}

TEST(ScreenColour, Conversions)
{
    // Components are clamped to 0 to 1 and scaled by 255: -0.5 gives 0, 1.5 gives 255, and 0.5
    // gives 127.5, which becomes 127.
    EXPECT_EQ(Color::fromColorFloat(ColorFloat(-0.5f, 0.5f, 1.5f, 1.0f)), (Color{0, 127, 255, 255}));
    // The reverse divides by 255, so 51 becomes 0.2.
    EXPECT_EQ(ColorFloat::fromColor(Color{255, 0, 51, 255}), ColorFloat(1.0f, 0.0f, 0.2f, 1.0f));
}

}  // namespace
