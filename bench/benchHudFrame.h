// Shared by the HUD benchmarks: the surfaceless device at 320 x 240 over the
// build's content, the command pump taken on this thread, font, screen,
// strings, the task system, a current camera and the script system; and one
// frame's recording around the work measured.
#pragma once

#include "sysScript.h"

#include "qeCamera.h"
#include "qeCommandPump.h"
#include "qeEngine.h"
#include "qeFont.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeScreen.h"
#include "qeStringRender.h"
#include "qeTask.h"
#include "qeView.h"

namespace bench {

struct HudFrame {
    HudFrame()
    {
        using namespace qe;
        engineInitParams().renderWindow = 0;
        engineInitParams().backBufferWidth = 320;
        engineInitParams().backBufferHeight = 240;
        ready = render::RenderDevice::create(0, false, true, false, 0, 320, 240);
        resources.initWithRoot(QE_BENCH_RESOURCE);
        render::CommandPump& pump = render::CommandPump::instance();
        pump.init(2, 4 * 1024 * 1024, false);
        pump.runFlag.store(1);
        pump.waitForNewer.store(0);
        render::setNoWait(1);
        font.init(nullptr);
        screen.init(nullptr);
        strings.init(nullptr);
        tasks.init(nullptr);
        camera->makeCurrent(0, 0);
        script.init(nullptr);
    }
    ~HudFrame()
    {
        using namespace qe;
        tasks.clearAll();
        script.term();
        render::setViewCamera(0, nullptr);
        camera->release();
        strings.term();
        screen.term();
        font.term();
        render::CommandPump::instance().runFlag.store(0);
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        resources.term();
        render::RenderDevice::release();
    }

    // One frame's recording (screen begin and end, the hand-over) with the
    // work inside it.
    template <class Work>
    void record(Work&& work)
    {
        if (!qe::render::begin()) return;
        screen.begin();
        work();
        screen.end();
        qe::render::end();
        qe::render::CommandPump::instance().fetch();
    }

    bool ready = false;
    qe::system::Resource resources;
    qe::system::Font font;
    qe::system::Screen screen;
    qe::system::StringRender strings;
    qe::system::Task tasks;
    qe::task::Camera* camera = new qe::task::Camera;
    SysScript script;
};

}  // namespace bench
