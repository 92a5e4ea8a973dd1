// The texture wrapper: kinds, pools, registration and saving.
#include "qeModTexture.h"
#include "qeRender.h"
#include "renderDeviceFixture.h"

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace qe;
using namespace d3d9;
using qe::render::RenderDevice;

namespace {

using ModTextureTest = RenderDeviceFixture;

// Scans the renderer's registered render targets for this exact texture.
bool registered(const module::Texture* texture)
{
    for (s32 i = 0; i < render::getRenderTargetCount(); ++i)
        if (render::getRenderTarget(i) == texture) return true;
    return false;
}

TEST_F(ModTextureTest, CreateChoosesThePoolFromUsage)
{
    ASSERT_TRUE(createDevice());
    struct Case {
        u32 usage;
        b32 systemMemory;
        D3DPOOL pool;
    };
    // Without usage, textures go to the managed pool; dynamic and render-target usage go to the
    // default pool; the system-memory flag wins over both.
    const Case cases[] = {
        {0, 0, D3DPOOL_MANAGED},
        {D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT},
        {D3DUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT},
        {D3DUSAGE_DYNAMIC, 1, D3DPOOL_SYSTEMMEM},
        {0, 1, D3DPOOL_SYSTEMMEM},
    };
    for (const Case& c : cases) {
        module::Texture* texture = module::Texture::create(8, 4, 0, c.usage, D3DFMT_A8R8G8B8, c.systemMemory);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getPool(), c.pool) << c.usage;
        EXPECT_EQ(texture->getKind(), module::Texture::Kind2D);
        EXPECT_EQ(texture->getWidth(), 8);
        EXPECT_EQ(texture->getHeight(), 4);
        // Level count 0 asks for a full mip chain: 8x4, 4x2, 2x1 and 1x1 make four levels.
        EXPECT_EQ(texture->getLevelCount(), 4);
        EXPECT_EQ(texture->getName(), "NoSet");
        EXPECT_EQ(texture->lightMap, 0.0f);
        texture->release();
    }
    capture.clear();
    // A DXT1 render target cannot be created, so create returns null.
    EXPECT_EQ(module::Texture::create(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, 0), nullptr);
    EXPECT_TRUE(capture.failedChecks().empty());  // a creation failure reports nothing
}

TEST_F(ModTextureTest, RenderAndDepthTargetsAreRegisteredForTheirLifetime)
{
    ASSERT_TRUE(createDevice());
    module::Texture* target = module::Texture::create(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, 0);
    module::Texture* depth = module::Texture::create(8, 8, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, 0);
    module::Texture* managed = module::Texture::create(8, 8, 1, 0, D3DFMT_A8R8G8B8, 0);
    // Render and depth targets are registered when created; managed textures are not.
    EXPECT_TRUE(registered(target));
    EXPECT_TRUE(registered(depth));
    EXPECT_FALSE(registered(managed));
    // The device's own depth texture is registered as well.
    EXPECT_TRUE(registered(RenderDevice::depthTexture));
    target->addRef();
    // An extra reference and its release leave the registration in place; only the last release
    // removes it.
    target->release();
    EXPECT_TRUE(registered(target));
    target->release();
    EXPECT_FALSE(registered(target));
    depth->release();
    EXPECT_FALSE(registered(depth));
    managed->release();
}

TEST_F(ModTextureTest, CubeAndVolumeTexturesReadTheirDescription)
{
    ASSERT_TRUE(createDevice());
    // A cube render target takes its size from one edge, so width and height are both 16, and it
    // is registered like a 2D target.
    module::Texture* cube = module::Texture::createCube(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getKind(), module::Texture::KindCube);
    EXPECT_EQ(cube->getWidth(), 16);
    EXPECT_EQ(cube->getHeight(), 16);
    EXPECT_TRUE(registered(cube));
    cube->release();

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(RenderDevice::device->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume,
                                                        nullptr),
              D3D_OK);
    // Wrapping an existing volume texture reads its kind and its depth of 2 from the description.
    auto* wrapped = new module::Texture(volume);
    EXPECT_EQ(wrapped->getKind(), module::Texture::KindVolume);
    EXPECT_EQ(wrapped->getDepth(), 2);
    wrapped->release();
}

TEST_F(ModTextureTest, MissingTextureIsAFailedCheck)
{
    // No device is created here; a null texture raises the failed check on construction and again
    // on each getTexture.
    auto* empty = new module::Texture(nullptr);
    EXPECT_TRUE(capture.contains("D3Dテクスチャは必ずセットされていなければならない"));
    capture.clear();
    EXPECT_EQ(empty->getTexture(), nullptr);
    EXPECT_TRUE(capture.contains("D3Dテクスチャは必ずセットされていなければならない"));
    // Saving without a texture fails.
    EXPECT_FALSE(empty->saveToFile(::testing::TempDir() + "none", 4));
    empty->release();
}

TEST_F(ModTextureTest, SaveToFileAppendsTheImageFormatExtension)
{
    ASSERT_TRUE(createDevice());
    module::Texture* target = module::Texture::create(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, 0);
    IDirect3DSurface9* surface = nullptr;
    static_cast<IDirect3DTexture9*>(target->getTexture())->GetSurfaceLevel(0, &surface);
    // The level is filled so the saved images have defined contents.
    RenderDevice::device->ColorFill(surface, nullptr, 0xFF204060);
    surface->Release();

    // The process id keeps concurrent runs from sharing the folder.
    const std::string folder = ::testing::TempDir() + "qeModTexture_" + std::to_string(getpid()) + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Format index 3 is D3DX's PNG, so the file gets a .png extension; index 4 is DDS.
    EXPECT_TRUE(target->saveToFile(folder + "shot", 3));
    EXPECT_TRUE(std::filesystem::exists(folder + "shot.png"));
    EXPECT_TRUE(target->saveToFile(folder + "shot", 4));
    EXPECT_TRUE(std::filesystem::exists(folder + "shot.dds"));
    // Indices outside the D3DX image formats are refused and write nothing.
    for (s32 bad : {-1, 9, 1000}) EXPECT_FALSE(target->saveToFile(folder + "bad", bad)) << bad;
    // Only the two good saves wrote files; the refused indices added none.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);

    module::Texture* cube = module::Texture::createCube(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8);
    char name[16];
    std::snprintf(name, sizeof name, "%04d", 7);
    // Cube textures save too, and the extension is appended to the zero-padded name.
    EXPECT_TRUE(cube->saveToFile(folder + name, 4));
    EXPECT_TRUE(std::filesystem::exists(folder + "0007.dds"));
    cube->release();
    target->release();
    std::filesystem::remove_all(folder);
}

}  // namespace
