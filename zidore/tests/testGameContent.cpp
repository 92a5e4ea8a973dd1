// The game clock's shared textures and the boot's environment map inside the
// real engine start, on the build's content and on trees that lack it.
#include "GameZo.h"
#include "engineStartFixture.h"
#include "zidore.h"

#include "LoadingRenderer.h"
#include "qeCommandBuffer.h"
#include "d3d9Limits.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeRenderShadow.h"
#include "qeEffect.h"
#include "qeRenderRequest.h"
#include "qeScreen.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeShaderSystem.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qe;

namespace {

// These tests start the real engine either on the built resource root or on a fresh folder that
// borrows only part of it.
class GameContent : public qetest::EngineStart {
protected:
    system::GameZo* start(const std::string& root)
    {
        auto* game = new system::GameZo;
        // The GameZo is made before the engine starts and is handed back only if startEngine
        // succeeds on that root; otherwise the caller gets null.
        return startEngine(root) ? game : nullptr;
    }
    // The renderer's own files under a fresh root, and whatever a test adds.
    std::string rendererOnlyRoot()
    {
        const std::filesystem::path built(QE_RUNTIME_RESOURCE);
        // Only the shader and system folders are linked, so whatever the game loads from other
        // folders, such as cubeEnvMap, is missing until a test adds it beside them.
        for (const char* kept : {"shader", "system"}) {
            std::filesystem::create_directory_symlink(built / kept, std::filesystem::path(folder_.path()) / kept);
        }
        return folder_.path();
    }
    qetest::TempFolder folder_;
};

TEST_F(GameContent, MinibarTextureIsSharedWithOneReferenceInTheStore)
{
    system::GameZo* game = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(game, nullptr);
    diag::Capture capture;
    resource::Texture* first = game->getMinibarTexture();
    ASSERT_NE(first, nullptr);
    // Taken after the first lookup. The next 99 lookups must return the same pointer and leave
    // this count unchanged, so repeated calls add no references.
    const s32 references = first->getRefCount();
    for (int i = 0; i < 99; ++i) ASSERT_EQ(game->getMinibarTexture(), first);
    EXPECT_EQ(first->getRefCount(), references);
    EXPECT_TRUE(failedChecks(capture).empty()) << capture.text();
}

TEST_F(GameContent, MissingMinibarTextureAnswersNullEachTime)
{
    system::GameZo* game = start(rendererOnlyRoot());
    ASSERT_NE(game, nullptr);
    // Asked twice, because a failed first load must not change the second answer.
    EXPECT_EQ(game->getMinibarTexture(), nullptr);
    EXPECT_EQ(game->getMinibarTexture(), nullptr);
}

TEST_F(GameContent, DefaultEnvironmentMapTakesOnlyACube)
{
    ASSERT_NE(start(QE_RUNTIME_RESOURCE), nullptr);
    system::Shader* shaders = system::Shader::getInstance();
    ASSERT_NE(shaders, nullptr);
    // Cleared first, so the cube found afterwards can only have come from
    // loadDefaultEnvironmentMap.
    shaders->setEnvironmentMap(nullptr);
    loadDefaultEnvironmentMap();
    module::Texture* cube = shaders->getEnvironmentMap();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getKind(), module::Texture::KindCube);
}

TEST_F(GameContent, DefaultEnvironmentMapOfAnotherKindChangesNothing)
{
    const std::string root = rendererOnlyRoot();
    // A 2D texture where the cube should be.
    std::filesystem::create_directory(root + "cubeEnvMap");
    // The white 2D texture is copied under the default cube's file name.
    std::filesystem::copy_file(std::string(QE_RUNTIME_RESOURCE) + "system/texture/default_white.dds",
                               root + "cubeEnvMap/default.dds");
    ASSERT_NE(start(root), nullptr);
    system::Shader* shaders = system::Shader::getInstance();
    // This is the map left by engine start; loading a default that is not a cube must leave it
    // untouched and print "no cube texture".
    module::Texture* before = shaders->getEnvironmentMap();
    diag::Capture capture;
    loadDefaultEnvironmentMap();
    EXPECT_EQ(shaders->getEnvironmentMap(), before);
    EXPECT_TRUE(capture.contains("no cube texture")) << capture.text();
}

const render::effect::Sprite2DElem& spriteOf(const render::TagBase* tag)
{
    // The casts assume the tag is an effect tag whose first instance carries a 2D sprite element;
    // callers only pass tags from pass 5.
    const auto* effectTag = static_cast<const render::effect::TagEffect*>(tag);
    const auto* node = static_cast<const render::effect::InstanceNodeEffect*>(effectTag->firstInstance);
    return *static_cast<const render::effect::Sprite2DElem*>(node->element);
}

TEST_F(GameContent, LoadingScreenDrawsItsFiveSpritesInOrder)
{
    system::GameZo* game = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(game, nullptr);
    render::LoadingRenderer* loading = game->getLoadingRenderer();
    ASSERT_NE(loading, nullptr);
    for (int index = 0; index < render::LoadingRenderer::kSpriteCount; ++index) {
        ASSERT_NE(loading->getParameter(index), nullptr);
        EXPECT_NE(loading->getParameter(index)->texture, nullptr) << index;
        // Every sprite is queued on pass 5 with blend op 1, which is why the drawn tags are read
        // from passList(5).
        EXPECT_EQ(loading->getParameter(index)->pass, 5);
        EXPECT_EQ(loading->getParameter(index)->blendOp, 1);
    }
    // Drawn on this thread, as the render thread would with its special buffer.
    const f32 grey[4] = {0.3f, 0.4f, 0.5f, 1.0f};
    loading->setCoverColor(grey);
    loading->begin();
    // 180 steps of 1/60 s make three seconds of animation, the time behind the rotation and fade
    // checks below.
    for (int frame = 0; frame < 180; ++frame) loading->update(1.0f / 60.0f);
    render::CommandBuffer buffer;
    // One MiB of draw memory for this buffer, which is driven by hand.
    ASSERT_TRUE(buffer.initDrawMemory(1 << 20));
    loading->draw(&buffer);

    const std::vector<render::TagBase*>& tags = buffer.passList(5);
    // One tag per sprite, five in all, indexed below in drawing order.
    ASSERT_EQ(tags.size(), 5u);
    for (const render::TagBase* tag : tags) EXPECT_EQ(tag->instanceCount, 1u);
    EXPECT_FLOAT_EQ(spriteOf(tags[0]).color.r, 0.0f);
    EXPECT_FLOAT_EQ(spriteOf(tags[0]).size[0], 100.0f);
    EXPECT_FLOAT_EQ(spriteOf(tags[1]).position[0], 0.6f);
    EXPECT_FLOAT_EQ(spriteOf(tags[2]).uvSize[1], 0.99f);
    EXPECT_NEAR(spriteOf(tags[3]).rotation, 6.0f, 1e-3f);  // 2 per second after 3 seconds
    EXPECT_FLOAT_EQ(spriteOf(tags[3]).size[1], 0.17777778f);
    const render::effect::Sprite2DElem& cover = spriteOf(tags[4]);
    EXPECT_FLOAT_EQ(cover.color.g, 0.4f);
    EXPECT_FLOAT_EQ(cover.color.a, 0.0f);  // faded out long ago
    buffer.releaseReferences();
}

TEST_F(GameContent, FadeQuadGoesThroughTheScreenAtItsLayer)
{
    system::GameZo* game = start(QE_RUNTIME_RESOURCE);
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->fade.handle, 0u);
    system::Screen* screen = system::Screen::getInstance();
    // Each call opens a render frame and the screen, draws the fade quad, closes both, and returns
    // the alpha of every pass 5 sprite.
    auto quadsDrawn = [&](f32 level) {
        game->fade.setLevel(level);
        EXPECT_TRUE(render::begin());
        screen->begin();
        game->fade.draw();
        screen->end();
        std::vector<f32> alphas;
        // Read before render::end, while this frame's buffer is still current.
        for (const render::TagBase* tag : render::getCurrentCommandBuffer()->passList(5)) {
            alphas.push_back(spriteOf(tag).color.a);
        }
        EXPECT_TRUE(render::end());
        return alphas;
    };
    // Level 0 queues no quad at all.
    EXPECT_TRUE(quadsDrawn(0.0f).empty());
    const std::vector<f32> half = quadsDrawn(0.5f);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_NEAR(half[0], 0.505f, 1e-5f);
    // Once the handle is closed, even full level draws nothing.
    game->fade.closeHandle();
    EXPECT_EQ(game->fade.handle, 0u);
    EXPECT_TRUE(quadsDrawn(1.0f).empty());
}

TEST_F(GameContent, ShadowBiasFollowsTheDirectionalMapFormat)
{
    ASSERT_NE(start(QE_RUNTIME_RESOURCE), nullptr);
    // Each row lists the directional map formats that the device limits refuse, and the factor the
    // bias should be scaled by: 3 with R32F and G16R16 refused, and 6 with A2B10G10R10 refused as
    // well.
    const struct {
        std::vector<d3d9::D3DFORMAT> refused;
        f32 factor;
    } cases[] = {{{}, 1.0f},
                 {{d3d9::D3DFMT_R32F}, 1.0f},
                 {{d3d9::D3DFMT_R32F, d3d9::D3DFMT_G16R16}, 3.0f},
                 {{d3d9::D3DFMT_R32F, d3d9::D3DFMT_G16R16, d3d9::D3DFMT_A2B10G10R10}, 6.0f}};
    for (const auto& c : cases) {
        // Limits are reset and the shadow resources built again, so each row picks its map format
        // afresh.
        d3d9::limits::reset();
        for (const d3d9::D3DFORMAT format : c.refused) d3d9::limits::refuseFormat(format);
        ASSERT_TRUE(render::createShadowResources());
        // Default parameters are set before adjusting, so each row scales the same starting bias
        // and not the previous row's result.
        ASSERT_TRUE(render::setShadowParam(render::ShadowParam{}, 0));
        adjustShadowBiasToMapFormat();
        render::ShadowParam param;
        ASSERT_TRUE(render::getShadowParam(param, 0));
        EXPECT_FLOAT_EQ(param.distanceBias, 0.005f * c.factor) << c.factor;
        // Only the distance bias changes; the constant bias stays at its default.
        EXPECT_FLOAT_EQ(param.constantBias, render::ShadowParam{}.constantBias);
    }
    // Reset so that later tests see no refused formats.
    d3d9::limits::reset();
}

}  // namespace
