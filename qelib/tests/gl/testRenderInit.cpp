// The renderer started on the surfaceless device: frames recorded by tasks
// for 60 frames and drawn by the render thread, then ended with no render
// target left behind. Also the target pools over real textures and the
// capture requests' texture checks.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeLight.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeRenderTargetPool.h"
#include "qeTask.h"
#include "qeView.h"
#include "idleRenderers.h"

#include "d3d9Limits.h"
#include "d3d9Trace.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qe;
using namespace qe::render;

namespace {

// Back-buffer size for both fixtures: startParams puts it in the engine parameters, and DeviceOnly
// passes it straight to RenderDevice::create.
constexpr u32 kWidth = 64;
constexpr u32 kHeight = 32;

// Starts from the engine defaults and changes only what these tests rely on: no window, two
// command buffers of 1 MiB each, shader model 3, shadows on, vsync off.
EngineInitParams startParams()
{
    EngineInitParams params = defaultEngineInitParams();
    params.renderWindow = 0;
    params.fullScreen = 0;
    params.adapter = 0;
    params.commandBufferCount = 2;
    params.commandBufferSize = 1024 * 1024;
    params.commandWait = 1;
    params.shaderModel = 3;
    params.shadow = 1;
    params.backBufferWidth = kWidth;
    params.backBufferHeight = kHeight;
    params.vsync = 0;
    return params;
}

// Each test gets the idle frame renderers plus fresh Task and Light systems; TearDown removes them
// in reverse order.
class RendererStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the test calls init(), which reads these parameters.
        engineInitParams() = startParams();
        setFrameRenderers(idle.pieces());
        tasks = new system::Task;
        lights = new system::Light;
    }
    void TearDown() override
    {
        delete lights;
        delete tasks;
        // The installed pieces come from `idle`, which is destroyed with the fixture, so they are
        // removed here.
        setFrameRenderers({});
        // Resets the d3d9 limits so that a format or cap refused in one test does not carry into
        // the next.
        d3d9::limits::reset();
    }

    fake::IdleRenderers idle;  // the renderer core alone

    system::Task* tasks = nullptr;
    system::Light* lights = nullptr;
    diag::Capture capture;  // also takes the device's report of the missing window
};

TEST_F(RendererStart, SixtyFramesOfTasksThenTermLeavesNoRenderTarget)
{
    // The trace is cleared and enabled before init so that the render states set during startup
    // are recorded.
    d3d9::trace::clear();
    d3d9::trace::enable(true);
    ASSERT_TRUE(init(engineInitParams()));
    // The default render states: specular on, then clockwise culling last.
    EXPECT_TRUE(d3d9::trace::containsPrefix("SetRenderState(29, 1)"));
    EXPECT_TRUE(d3d9::trace::containsPrefix("SetRenderState(22, 2)"));
    EXPECT_TRUE(isEnableShadow());
    EXPECT_NE(getDevice(), nullptr);
    EXPECT_LE(getShaderModel(), 3u);

    auto* camera = new task::CameraFree;
    tasks->push(camera, 0);
    camera->makeCurrent(0, 0);
    auto* point = new task::LightPoint;
    point->attenuationQuadratic = 0.1f;
    tasks->push(point, 1);
    tasks->push(new task::LightDirectional, 1);
    auto* picked = new task::Locater;
    tasks->push(picked, 2);
    setCurrentLocater(picked);

    module::Texture* capture2D = module::Texture::create(16, 16, 1, d3d9::D3DUSAGE_RENDERTARGET,
                                                         d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(capture2D, nullptr);
    // Creating the render-target texture registers it, so the count is at least 1 before any
    // frame.
    EXPECT_GE(getRenderTargetCount(), 1);
    const d3dx::D3DXPLANE plane(0.0f, 1.0f, 0.0f, 0.0f);

    // In no-wait mode begin() can fail when no command buffer is free; that frame is then skipped,
    // so `recorded` may be below 60 and is only required to be above 0.
    setNoWait(1);
    int recorded = 0;
    for (int frame = 0; frame < 60; ++frame) {
        tasks->update();
        tasks->lateUpdateTasks();
        if (begin()) {
            tasks->renderTasks();
            EXPECT_NE(requestRenderToTexture(capture2D, &plane), nullptr);
            const math::Matrix identity;
            EXPECT_NE(requestProjection(capture2D, 1, nullptr, &identity, &identity), nullptr);
            // A second projection with key 1 in the same frame is refused, as the DeviceOnly test
            // shows for key 3.
            EXPECT_EQ(requestProjection(capture2D, 1, nullptr, &identity, &identity), nullptr);
            ASSERT_TRUE(end());
            ++recorded;
        }
        // The pause gives the render thread time to hand back a buffer before the next begin().
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(recorded, 0);
    // Two lights were pushed, but only the point light shows up in pointLights.
    EXPECT_EQ(lights->pointLights.size(), 1u);

    setCurrentLocater(nullptr);
    tasks->clearAll();
    // The command buffers still hold references; the texture goes with them.
    EXPECT_GT(capture2D->getRefCount(), 1);
    // This drops the test's own reference; the command buffers' references go during term(), after
    // which no render target may remain.
    capture2D->release();
    term();

    EXPECT_EQ(getRenderTargetCount(), 0);
    EXPECT_FALSE(capture.contains("レンダーターゲットの開放漏れ"));
    EXPECT_TRUE(capture.contains("========== 描画スレッド開始 ============"));
    EXPECT_TRUE(capture.contains("========== 描画スレッド終了 ============"));
    EXPECT_NE(getAverageFrameTime(), 0.0f);
    // The render thread cleared to the clear colour and presented.
    EXPECT_TRUE(d3d9::trace::containsPrefix("Clear(0, 0x3, 0xff002040"));
    EXPECT_TRUE(d3d9::trace::containsPrefix("Present()"));
    d3d9::trace::enable(false);
    setNoWait(0);
}

TEST_F(RendererStart, ATargetLeftAtTermIsReported)
{
    // The texture is still held when term() runs, so the leak message must appear; releasing it
    // afterwards unregisters it and brings the count to 0.
    ASSERT_TRUE(init(engineInitParams()));
    module::Texture* leaked = module::Texture::create(8, 8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(leaked, nullptr);
    term();
    EXPECT_TRUE(capture.contains("レンダーターゲットの開放漏れ"));
    leaked->release();
    EXPECT_EQ(getRenderTargetCount(), 0);
}

// A device and command pump without full engine init; SetUp already calls begin(), so every test
// records into a current command buffer.
class DeviceOnly : public ::testing::Test {
protected:
    void SetUp() override
    {
        engineInitParams() = startParams();
        ASSERT_TRUE(RenderDevice::create(0, false, true, false, 0, kWidth, kHeight));
        ASSERT_TRUE(CommandPump::instance().init(2, 64 * 1024, true));
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
        setNoWait(1);
        ASSERT_TRUE(begin());
    }
    void TearDown() override
    {
        // Ends only if a buffer is still current, then destroys the buffers while the device,
        // camera and textures still exist.
        if (getCurrentCommandBuffer()) end();
        CommandPump::instance().destroyBuffers();
        // The view's camera is cleared before the camera is released.
        setViewCamera(0, nullptr);
        camera->release();
        setNoWait(0);
        RenderDevice::release();
        d3d9::limits::reset();
    }

    task::Camera* camera = nullptr;
    diag::Capture capture;
};

TEST_F(DeviceOnly, CaptureRequestsRefuseTexturesOfTheWrongKind)
{
    module::Texture* flat = module::Texture::create(8, 8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    module::Texture* cube = module::Texture::createCube(8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8);
    module::Texture* plain = module::Texture::create(8, 8, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_TRUE(flat && cube && plain);

    capture.clear();
    // A cube texture is refused for a 2D capture, and so is a texture without render-target usage
    // (`plain`).
    EXPECT_EQ(requestRenderToTexture(cube, nullptr), nullptr);
    EXPECT_TRUE(capture.contains("テクスチャタイプが不正"));
    EXPECT_EQ(requestRenderToTexture(plain, nullptr), nullptr);
    EXPECT_EQ(requestRenderToTexture(nullptr, nullptr), nullptr);
    EXPECT_TRUE(capture.contains("テクスチャが指定されていない"));
    EXPECT_EQ(requestRenderToCube(flat, nullptr, 1.0f, 100.0f), nullptr);
    EXPECT_TRUE(capture.contains("テクスチャタイプがキューブマップではありません。描画が行われません"));
    EXPECT_EQ(requestRenderToCube(nullptr, nullptr, 1.0f, 100.0f), nullptr);
    // Refused requests take no reference: cube stays at 1.
    EXPECT_EQ(cube->getRefCount(), 1);

    const math::Vector3 position(1.0f, 2.0f, 3.0f);
    RenderToCube* request = requestRenderToCube(cube, &position, 1.0f, 100.0f);
    ASSERT_NE(request, nullptr);
    // An accepted request takes one reference on its texture, which the buffer reset drops again.
    EXPECT_EQ(cube->getRefCount(), 2);
    const mathUtil::Sphere sphere(position, 5.0f);
    addRenderToTextureSphere(request, &sphere);
    EXPECT_EQ(request->sphereCount, 1u);
    // A second projection of one key in a frame is refused without references.
    const math::Matrix identity;
    EXPECT_NE(requestProjection(flat, 3, nullptr, &identity, &identity), nullptr);
    // Same key 3 in the same frame: refused, and neither flat nor plain gains a reference, so flat
    // stays at 2 and plain at 1.
    EXPECT_EQ(requestProjection(flat, 3, plain, &identity, &identity), nullptr);
    EXPECT_EQ(flat->getRefCount(), 2);
    EXPECT_EQ(plain->getRefCount(), 1);
    EXPECT_EQ(requestProjection(nullptr, 4, nullptr, &identity, &identity), nullptr);

    // The reset drops the references taken by the requests, so cube and flat both return to 1.
    getCurrentCommandBuffer()->reset();
    EXPECT_EQ(cube->getRefCount(), 1);
    EXPECT_EQ(flat->getRefCount(), 1);

    flat->release();
    cube->release();
    plain->release();
}

TEST_F(DeviceOnly, RenderTargetsRegisterForTheirLifetime)
{
    // Other render targets may already be registered, so all counts are relative to this one.
    const s32 before = getRenderTargetCount();
    module::Texture* first = module::Texture::create(8, 8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    module::Texture* second = module::Texture::create(8, 8, 1, d3d9::D3DUSAGE_RENDERTARGET, d3d9::D3DFMT_A8R8G8B8, 0);
    // Without D3DUSAGE_RENDERTARGET, `managed` is not registered, so the count rises by 2, not 3.
    module::Texture* managed = module::Texture::create(8, 8, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_TRUE(first && second && managed);
    EXPECT_EQ(getRenderTargetCount(), before + 2);
    EXPECT_TRUE(capture.contains("Regist RenderTarget: ptr("));

    first->release();
    EXPECT_EQ(getRenderTargetCount(), before + 1);
    // After first is released, second moves down to index `before` and the slot after it is empty.
    EXPECT_EQ(getRenderTarget(before), second);
    EXPECT_EQ(getRenderTarget(before + 1), nullptr);

    capture.clear();
    unregisterRenderTarget(second);
    // The second unregister finds nothing; it produces the message and exactly one failed check.
    unregisterRenderTarget(second);
    EXPECT_TRUE(capture.contains("登録されていないテクスチャが開放要求を受けた"));
    EXPECT_EQ(capture.failedChecks().size(), 1u);
    EXPECT_TRUE(capture.contains("UnRegist RenderTarget: ptr("));
    // Registered again so that release() unregisters it normally and the count returns to
    // `before`.
    registerRenderTarget(second);
    second->release();
    managed->release();
    EXPECT_EQ(getRenderTargetCount(), before);
}

TEST_F(DeviceOnly, TexturePoolReusesFirstInFirstOut)
{
    TexturePool pool("test");
    const u32 rt = d3d9::D3DUSAGE_RENDERTARGET;
    module::Texture* a = pool.acquire(rt, 0, d3d9::D3DFMT_A8R8G8B8, 16, 16);
    module::Texture* b = pool.acquire(rt, 0, d3d9::D3DFMT_A8R8G8B8, 16, 16);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(pool.release(b));
    EXPECT_TRUE(pool.release(a));
    // b was returned before a, so b comes back first: reuse follows return order.
    EXPECT_EQ(pool.acquire(rt, 0, d3d9::D3DFMT_A8R8G8B8, 16, 16), b);

    // Same size, other usage: never the other texture.
    module::Texture* depth = pool.acquire(d3d9::D3DUSAGE_DEPTHSTENCIL, 0, d3d9::D3DFMT_D24S8, 16, 16);
    // The device may not make this depth format, so the check runs only when it does.
    if (depth) {
        EXPECT_NE(depth, a);
        pool.release(depth);
    }
    // The second argument 2 gives a cube texture; 1 is refused below with both reports.
    module::Texture* cube = pool.acquire(rt, 2, d3d9::D3DFMT_A8R8G8B8, 8, 8);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getKind(), module::Texture::KindCube);
    pool.release(cube);

    capture.clear();
    EXPECT_EQ(pool.acquire(rt, 1, d3d9::D3DFMT_A8R8G8B8, 8, 8), nullptr);
    EXPECT_TRUE(capture.contains("未対応のテクスチャタイプ(3D?)"));
    EXPECT_TRUE(capture.contains("テクスチャ確保に失敗"));

    // Clearing with b lent reports it and leaves it lent.
    capture.clear();
    pool.clear();
    EXPECT_TRUE(capture.contains("使用中のテクスチャが存在しています"));
    EXPECT_EQ(pool.lentCount(), 1u);
    EXPECT_TRUE(pool.release(b));
    EXPECT_FALSE(pool.release(b));
    // b was lent during clear() and only later returned, so releaseFree frees just b and answers
    // 1.
    EXPECT_EQ(pool.releaseFree(), 1u);
}

TEST_F(DeviceOnly, DepthStencilPoolReusesBySize)
{
    DepthStencilPool pool("test");
    DepthStencil* a = pool.acquire(16, 16);
    DepthStencil* b = pool.acquire(32, 32);
    ASSERT_TRUE(a && b);
    pool.release(a);
    pool.release(b);
    // a was returned first but is 16 x 16, so a 32 x 32 request gets b: reuse goes by size.
    EXPECT_EQ(pool.acquire(32, 32), b);
    // a is already free, not lent, so returning it again fails and is reported.
    EXPECT_FALSE(pool.release(a));
    EXPECT_TRUE(capture.contains("テクスチャの返却に失敗"));
    pool.release(b);
    // clear() frees both a and b and answers how many it freed.
    EXPECT_EQ(pool.clear(), 2u);
}

}  // namespace
