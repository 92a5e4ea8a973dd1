// The 2D sprite's texture panel of the play system's debug display, on the
// resource tree's real default textures: what it queues, and that its
// temporary graph handles are gone when the frame ends.
#include "TaskPlayElement.h"
#include "hudFixture.h"
#include "qePlay.h"
#include "qeShaderSystem.h"

namespace {

using namespace qe;

class PlayDebugPanel : public HudFixture {
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        shader = new system::Shader;
        shader->init(nullptr);
        plays = new system::Play;
        sprite = new TaskPlaySprite2D();
        ASSERT_TRUE(sprite->setTexture(shader->getDefaultResource(system::Shader::Grid)));
        sprite->graph.pos = {100, 50};
        sprite->graph.size = {200, 100};
        sprite->graph.uvOffset[0] = 0.25f;
        sprite->graph.uvOffset[1] = 0.5f;
        sprite->graph.uvSize[0] = 0.5f;
        sprite->graph.uvSize[1] = 0.25f;
    }
    void TearDown() override
    {
        sprite->clearParent();
        sprite->release();
        delete plays;
        shader->term();
        delete shader;
        HudFixture::TearDown();
    }

    // The key the HUD's sprite settings give a texture.
    static screen::GraphHandle hudHandleOf(module::Texture* texture)
    {
        return screen::makeGraphHandle(texture->getID(), render::effect::Effect2DSprite, 5, 1,
                                       screen::BatchState{1, 0, 1.0f});
    }

    system::Shader* shader = nullptr;
    system::Play* plays = nullptr;
    TaskPlaySprite2D* sprite = nullptr;
};

void expectRect(const QueuedSprite& got, s32 x, s32 y, s32 w, s32 h, const char* what)
{
    EXPECT_EQ(x, got.x) << what;
    EXPECT_EQ(y, got.y) << what;
    EXPECT_EQ(w, got.w) << what;
    EXPECT_EQ(h, got.h) << what;
}

TEST_F(PlayDebugPanel, ShownOnlyWithTheSwitchAndItsHandlesCloseWithTheFrame)
{
    const screen::GraphHandle white = hudHandleOf(render::getDefaultTexture(system::Shader::White));
    const screen::GraphHandle black = hudHandleOf(render::getDefaultTexture(system::Shader::Black));
    ASSERT_NE(white, black);
    const std::size_t batches = screen->batchCount(render::effect::Effect2DSprite);

    sprite->render();
    EXPECT_EQ(1u, countQueued(sprite->graphHandle));
    EXPECT_EQ(batches, screen->batchCount(render::effect::Effect2DSprite));
    EXPECT_TRUE(glyphs(7).empty());

    plays->setDebugDisplay(1);
    for (int frame = 0; frame < 3; ++frame) {
        nextFrame();
        sprite->render();
        // The sprite framed where it is drawn, the panel's edge, the sprite's
        // part of the texture (a quarter in, half down, half wide, a quarter high).
        const std::vector<QueuedSprite> marks = queued(white, 7);
        ASSERT_EQ(12u, marks.size());
        expectRect(marks[0], 98, 48, 204, 2, "sprite, top");
        expectRect(marks[3], 300, 50, 2, 100, "sprite, right");
        expectRect(marks[4], 942, 110, 324, 2, "panel, top");
        expectRect(marks[8], 1022, 270, 164, 2, "texture part, top");
        expectRect(marks[11], 1184, 272, 2, 80, "texture part, right");
        ASSERT_EQ(1u, queued(black, 5).size());
        const std::vector<QueuedSprite> whole = queued(sprite->graphHandle, 6);
        ASSERT_EQ(1u, whole.size());
        expectRect(whole[0], 944, 112, 320, 320, "whole texture");
        EXPECT_EQ(0.0f, whole[0].u);
        EXPECT_EQ(1.0f, whole[0].uw);
        EXPECT_EQ(1.0f, whole[0].vh);
        // "テクスチャ表示", the X ruler and the Y ruler's twenty lines.
        EXPECT_EQ(7u + 48u + 20u, glyphs(7).size());
    }
    endFrame();
    EXPECT_EQ(batches, screen->batchCount(render::effect::Effect2DSprite));
    EXPECT_EQ(nullptr, screen->findBatch(white));
    EXPECT_EQ(nullptr, screen->findBatch(black));
    EXPECT_NE(nullptr, screen->findBatch(sprite->graphHandle));
    beginFrame();
    EXPECT_TRUE(capture.failedChecks().empty());
}

}  // namespace
