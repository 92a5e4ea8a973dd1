// The real engine with its render thread: model tasks (a skinned humanoid
// walking, plain boxes) record mesh tags on the main thread while the render
// thread runs the real frame draw on them, and the engine ends while the
// render thread still draws 2D sprites. Built with ThreadSanitizer
// (scripts/build --tsan) these are the frame draw's and the shutdown's race
// checks.
#include "dinputFake.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeEngine.h"
#include "qeEngineSystems.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderPass.h"
#include "qeRenderRequest.h"
#include "qeRenderTag.h"
#include "qeModTexture.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeTask.h"
#include "qeTaskModel.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace qe;

namespace {

constexpr int kFrameCount = 120;
constexpr int kTaskCount = 40;

std::atomic<int> g_framesDrawn{0};
std::atomic<int> g_framesWithAllMeshes{0};

// The real frame draw, counting what it drew.
void countingFrameDraw(render::CommandBuffer* buffer, render::View* view)
{
    render::drawFrame(buffer, view);
    u32 meshInstances = 0;
    for (int pass = 0; pass < render::kPassCount; ++pass) {
        for (const render::TagBase* tag : buffer->passList(pass)) {
            if (tag->getKind() == render::TagBase::KindMesh) meshInstances += tag->instanceCount;
        }
    }
    g_framesDrawn.fetch_add(1);
    if (meshInstances >= kTaskCount) g_framesWithAllMeshes.fetch_add(1);
}

// The whole engine on the build's resources, without sound, 320 x 240.
bool startEngine()
{
    engine::registerEngineSystems();
    win::setCommandLine({"test", "-NoSound"});
    dinput::fake::reset();
    EngineInitParams params = defaultEngineInitParams();
    params.frameWindow = dinput::fake::addWindow(320, 240);
    params.backBufferWidth = 320;
    params.backBufferHeight = 240;
    static const std::string root = QE_RUNTIME_RESOURCE;
    params.resourceRoot = root.c_str();
    return initEngine(params);
}

TEST(RenderThreadMeshes, ModelTasksRecordWhileTheRenderThreadDrawsThem)
{
    ASSERT_TRUE(startEngine());
    diag::Capture capture;

    auto* humanoid = resource::loadFromRoot<resource::Model>("model/humanoid.mdl");
    auto* motions = resource::loadFromRoot<resource::MotionPack>("model/humanoid.mot");
    auto* box = resource::loadFromRoot<resource::Model>("model/box.mdl");
    ASSERT_TRUE(humanoid && motions && box);
    system::Task* tasks = system::Task::getInstance();
    for (int i = 0; i < kTaskCount; ++i) {
        auto* model = new task::Model();
        const bool skinned = i % 2 == 0;
        ASSERT_TRUE(model->setModel(skinned ? humanoid : box));
        if (skinned) {
            ASSERT_TRUE(model->setMotionPack(motions));
            model->playMotionIndex(u32(motions->findMotionIndex(1)), 0.1f * f32(i));
        }
        model->setPos(math::Vector3(f32(i % 8) * 60.0f - 210.0f, 0.0f, -f32(i / 8) * 80.0f));
        tasks->push(model, 0);
    }
    auto* camera = new task::Camera();
    camera->eye = math::Vector3(0.0f, 150.0f, 500.0f);
    camera->target = math::Vector3(0.0f, 50.0f, -150.0f);
    camera->makeCurrent(0, 0);
    tasks->push(camera, 1);
    render::setFrameDrawHook(countingFrameDraw);
    render::setNoWait(0);  // every frame waits for a free buffer, so each one is drawn

    for (int frame = 0; frame < kFrameCount; ++frame) {
        tasks->preUpdate();
        tasks->update();
        tasks->postUpdate();
        tasks->lateUpdateTasks();
        ASSERT_TRUE(render::begin());
        tasks->renderTasks();
        ASSERT_TRUE(render::end());
    }
    // Every submitted frame is drawn, one after the other; an end that came
    // sooner would drop the frames still queued, however many that were.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_framesDrawn.load() < kFrameCount && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tasks->clearAll();
    humanoid->release();
    motions->release();
    box->release();
    termEngine();

    EXPECT_EQ(g_framesDrawn.load(), kFrameCount);
    EXPECT_EQ(g_framesWithAllMeshes.load(), g_framesDrawn.load());
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    engineInitParams() = defaultEngineInitParams();
    win::setCommandLine({"test"});
}

std::atomic<int> g_spriteFramesDrawn{0};

// The real frame draw, counting the frames that held 2D sprites.
void spriteCountingFrameDraw(render::CommandBuffer* buffer, render::View* view)
{
    render::drawFrame(buffer, view);
    for (const render::TagBase* tag : buffer->passList(5)) {
        if (tag->getKind() == render::TagBase::KindEffect) {
            g_spriteFramesDrawn.fetch_add(1);
            break;
        }
    }
}

// The 2D sprite draw asks the client size, which comes from the engine's
// start parameters: ending the engine must leave them alone until the render
// thread has stopped. Frames are recorded until the render thread has drawn
// sprites, then the engine ends with frames still queued.
TEST(RenderThreadShutdown, EngineEndsWhileTheRenderThreadDrawsSprites)
{
    constexpr int WantedSpriteFrames = 10;
    constexpr int QueuedFrames = 3;
    ASSERT_TRUE(startEngine());
    diag::Capture capture;

    system::Screen* screen = system::Screen::getInstance();
    ASSERT_NE(screen, nullptr);
    module::Texture* texture = module::Texture::create(4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_NE(texture, nullptr);
    const screen::GraphHandle sprite =
        screen->openHandle(screen::BatchState{}, render::effect::Effect2DSprite, texture, 5, 1);
    ASSERT_NE(sprite, 0u);
    auto* camera = new task::Camera();
    camera->makeCurrent(0, 0);
    system::Task::getInstance()->push(camera, 1);
    render::setFrameDrawHook(spriteCountingFrameDraw);
    render::setNoWait(0);

    const auto recordSpriteFrame = [&] {
        system::Task::getInstance()->lateUpdateTasks();
        if (!render::begin()) return false;
        screen->begin();
        screen::GraphParam param;
        param.pos = {100, 100};
        param.size = {64, 64};
        for (int i = 0; i < 16; ++i) screen->drawGraph(sprite, 0, param);
        screen->end();
        return render::end() != 0;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_spriteFramesDrawn.load() < WantedSpriteFrames && std::chrono::steady_clock::now() < limit) {
        ASSERT_TRUE(recordSpriteFrame());
    }
    ASSERT_GE(g_spriteFramesDrawn.load(), WantedSpriteFrames) << "the render thread drew no sprites";
    for (int frame = 0; frame < QueuedFrames; ++frame) ASSERT_TRUE(recordSpriteFrame());
    screen->closeHandle(sprite);
    texture->release();
    system::Task::getInstance()->clearAll();
    termEngine();

    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    engineInitParams() = defaultEngineInitParams();
    win::setCommandLine({"test"});
}

}  // namespace
