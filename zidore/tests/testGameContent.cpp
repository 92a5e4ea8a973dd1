// The game clock's shared textures and the boot's environment map inside the
// real engine start, on the build's content and on trees that lack it.
#include "GameZo.h"
#include "engineStartFixture.h"
#include "zidore.h"

#include "qeDebug.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qeShaderSystem.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qe;

namespace {

class GameContent : public qetest::EngineStart {
protected:
    system::GameZo* start(const std::string& root)
    {
        auto* game = new system::GameZo;
        return startEngine(root) ? game : nullptr;
    }
    // The renderer's own files under a fresh root, and whatever a test adds.
    std::string rendererOnlyRoot()
    {
        const std::filesystem::path built(QE_RUNTIME_RESOURCE);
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
    const s32 references = first->getRefCount();
    for (int i = 0; i < 99; ++i) ASSERT_EQ(game->getMinibarTexture(), first);
    EXPECT_EQ(first->getRefCount(), references);
    EXPECT_TRUE(failedChecks(capture).empty()) << capture.text();
}

TEST_F(GameContent, MissingMinibarTextureAnswersNullEachTime)
{
    system::GameZo* game = start(rendererOnlyRoot());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getMinibarTexture(), nullptr);
    EXPECT_EQ(game->getMinibarTexture(), nullptr);
}

TEST_F(GameContent, DefaultEnvironmentMapTakesOnlyACube)
{
    ASSERT_NE(start(QE_RUNTIME_RESOURCE), nullptr);
    system::Shader* shaders = system::Shader::getInstance();
    ASSERT_NE(shaders, nullptr);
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
    std::filesystem::copy_file(std::string(QE_RUNTIME_RESOURCE) + "system/texture/default_white.dds",
                               root + "cubeEnvMap/default.dds");
    ASSERT_NE(start(root), nullptr);
    system::Shader* shaders = system::Shader::getInstance();
    module::Texture* before = shaders->getEnvironmentMap();
    diag::Capture capture;
    loadDefaultEnvironmentMap();
    EXPECT_EQ(shaders->getEnvironmentMap(), before);
    EXPECT_TRUE(capture.contains("no cube texture")) << capture.text();
}

}  // namespace
