// The HUD on the surfaceless device: the real textures of the resource tree,
// the screen and strings with a glyph-less font (every character one font
// size wide), the task system, a current camera, the game values of the
// mission stand-in, and the sprites a frame has queued.
#pragma once

#include "SysUI.h"
#include "d3d9Limits.h"
#include "missionFuncsDouble.h"
#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeEffectElement.h"
#include "qeEngine.h"
#include "qeFont.h"
#include "qeModTexture.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTask.h"
#include "qeView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

struct QueuedSprite {
    qe::s32 x, y, w, h;
    qe::f32 u, v, uw, vh;
    qe::ColorFloat color;
    qe::f32 rotation;
};

class HudFixture : public ::testing::Test {
protected:
    static constexpr const char* ResourceRoot = QE_RUNTIME_DIR "/resource/";

    void SetUp() override { start(ResourceRoot); }
    void TearDown() override { stop(); }

    void start(const std::string& root)
    {
        using namespace qe;
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = 64;
        engineInitParams().backBufferHeight = 32;
        ASSERT_TRUE(render::RenderDevice::create(0, false, true, false, 0, 64, 32));
        resources = new system::Resource;
        ASSERT_TRUE(resources->initWithRoot(root.c_str()));
        render::CommandPump& pump = render::CommandPump::instance();
        ASSERT_TRUE(pump.init(2, 4 * 1024 * 1024, false));
        pump.runFlag.store(1);
        pump.waitForNewer.store(0);
        render::setNoWait(1);
        page = new module::Texture(nullptr);
        font = new system::Font;
        font->setPage(page);
        screen = new system::Screen;
        strings = new system::StringRender;
        strings->init(nullptr);
        tasks = new system::Task;
        tasks->init(nullptr);
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
        missionDouble::clearGameValues();
        missionDouble::setDifficultyValue(0);
        setGameValue("hitCounterHold", 5.0f);
        capture.clear();  // the device without a window and the glyph-less page report
        ui = new SysUI;
        ui->init(nullptr);
        beginFrame();
    }
    void stop()
    {
        using namespace qe;
        endFrame();
        if (ui) ui->term();
        delete ui;
        ui = nullptr;
        if (tasks) tasks->clearAll();
        delete tasks;
        if (camera) {
            render::setViewCamera(0, nullptr);
            camera->release();
        }
        delete strings;
        delete screen;
        if (font) font->setPage(nullptr);
        delete font;
        if (page) page->release();
        render::CommandPump::instance().runFlag.store(0);
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        if (resources) {
            resources->term();
            delete resources;
        }
        render::RenderDevice::release();
        d3d9::limits::reset();
    }

    void beginFrame()
    {
        if (qe::render::begin()) {
            inFrame = true;
            screen->begin();
        }
    }
    void endFrame()
    {
        if (!inFrame) return;
        screen->end();
        qe::render::end();
        qe::render::CommandPump::instance().fetch();  // taken as the render thread would, not drawn
        inFrame = false;
    }
    // A fresh frame: what the last one queued is gone.
    void nextFrame()
    {
        endFrame();
        beginFrame();
    }

    // One game frame of the tasks and the UI system, then the tasks' drawing
    // into a fresh screen frame.
    void gameFrame()
    {
        tasks->update();
        ui->update();
        tasks->lateUpdateTasks();
        ui->lateUpdate();
        nextFrame();
        tasks->renderTasks();
    }

    static void setGameValue(const char* name, qe::f32 value) { missionDouble::setGameValue(name, value); }

    std::vector<QueuedSprite> queued(qe::screen::GraphHandle handle, qe::s32 priority) const
    {
        std::vector<QueuedSprite> out;
        const qe::screen::BatchParam* batch = handle ? screen->findBatch(handle) : nullptr;
        if (!batch) return out;
        for (const auto* element : batch->lists[priority - qe::screen::kMinPriority]) {
            const auto* s = static_cast<const qe::render::effect::Sprite2DElem*>(element);
            out.push_back({int(std::lround(s->position[0] * 1280)), int(std::lround(s->position[1] * 720)),
                           int(std::lround(s->size[0] * 1280)), int(std::lround(s->size[1] * 720)), s->uvOffset[0],
                           s->uvOffset[1], s->uvSize[0], s->uvSize[1], s->color, s->rotation});
        }
        return out;
    }
    // Sprites of a handle over every priority.
    std::size_t countQueued(qe::screen::GraphHandle handle) const
    {
        std::size_t count = 0;
        for (qe::s32 p = qe::screen::kMinPriority; p <= qe::screen::kMaxPriority; ++p) count += queued(handle, p).size();
        return count;
    }
    // Glyphs queued by the strings (pass 5, blend 1) at a priority.
    std::vector<QueuedSprite> glyphs(qe::s32 priority) const
    {
        return queued(strings->fontHandles()[5 * 3 + 1], priority);
    }

    qe::diag::Capture capture;
    qe::system::Resource* resources = nullptr;
    qe::module::Texture* page = nullptr;
    qe::system::Font* font = nullptr;
    qe::system::Screen* screen = nullptr;
    qe::system::StringRender* strings = nullptr;
    qe::system::Task* tasks = nullptr;
    qe::task::Camera* camera = nullptr;
    SysUI* ui = nullptr;
    bool inFrame = false;
};
