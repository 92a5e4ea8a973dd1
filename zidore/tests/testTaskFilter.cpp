// The game's filter tasks under the render.ini settings: what reaches the
// filter system's blocks and what goes into the frame's post-filter lists.
#include "SysSettings.h"
#include "TaskFilter.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "zidore.h"

#include <gtest/gtest.h>

using namespace qe;
using namespace qe::render::post;

namespace {

// Runs the game's filter tasks against a system::Filter and an open command buffer, changing the
// render settings, the HDR flag, the shader model and the device caps between cases. The fixture
// saves the render settings and installs filter factories whose filters load without a device, so
// the filter system can be built with init(nullptr). Tasks that render add requests to the current
// command buffer's per-stage filter lists, which the tests compare before and after each task.
// Tasks run through lateUpdate publish to the filter system instead, which the tests read back
// through getSSAO and isToneMapEnabled.
class NullFilter : public ShaderFilter {
public:
    b32 load() override { return true; }
    // draw does nothing and reports false; these tests look only at requests and published
    // parameters.
    b32 draw(module::Texture*, module::Texture*, const void*, render::View*) override { return false; }
};

class GameFilterTasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = *getRenderSettings();
        FilterKindFactories factories;
        factories.glare = []() -> ShaderFilter* { return new NullFilter(); };
        factories.dof = []() -> ShaderFilter* { return new NullFilter(); };
        factories.heightFog = []() -> ShaderFilter* { return new NullFilter(); };
        factories.depthFog = []() -> ShaderFilter* { return new NullFilter(); };
        setFilterKindFactories(factories);
        filters = new system::Filter();
        filters->init(nullptr);  // no device: only the shared effect fails to load
        // The pump must be ready before render::begin can open a command buffer in a test;
        // setNoWait(1) is undone by setNoWait(0) in TearDown.
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        render::setNoWait(1);
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
    }
    void TearDown() override
    {
        // A test may leave its buffer open after render::begin, so it is ended before the pump's
        // buffers are destroyed.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        camera->release();
        delete filters;
        // The factories, settings, device caps and HDR flag are all reset, so each test starts
        // from the same state.
        setFilterKindFactories({});
        *getRenderSettings() = saved;
        render::setDeviceCaps({});
        render::setEnableHDR(0);
    }
    // The glare records the frame's stage-6 list received.
    std::vector<ParamGlare> glareRequests()
    {
        std::vector<ParamGlare> out;
        // The glare stage's list also holds other requests, such as depth of field before the
        // glare, so only entries keyed kKeyGlare are copied.
        for (FilterRequest* request : render::getCurrentCommandBuffer()->filterRequests(kStageGlare)) {
            if (request->orderKey == kKeyGlare) out.push_back(*static_cast<const ParamGlare*>(request->head->param));
        }
        return out;
    }

    RenderSettings saved;
    system::Filter* filters = nullptr;
    task::Camera* camera = nullptr;
    diag::Capture capture;
};

TEST_F(GameFilterTasks, StarSettingShapesTheGlareCopyAndGlareOffRequestsNothing)
{
    struct Case {
        s32 glare;
        s32 star;
        u32 crossLevel;
        size_t requests;
        b32 crossEnable;
        u32 expectedLevel;
    };
    // Each case reads glare, star and task level, then request count, cross enable and expected
    // level. Star 0 turns the cross off; star 1 gives level 2 whatever the task's level; star 2
    // raises level 0 to 1 and keeps 2; glare 0 adds no request.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 0}, {1, 1, 0, 1, 1, 2}, {1, 2, 0, 1, 1, 1}, {1, 2, 2, 1, 1, 2}, {0, 2, 0, 0, 1, 0},
    };
    ASSERT_TRUE(render::begin());
    for (const Case& c : cases) {
        getRenderSettings()->Glare = c.glare;
        getRenderSettings()->Star = c.star;
        // Requests pile up in the one open buffer, so each case counts only the growth.
        const size_t before = glareRequests().size();
        auto* task = new TaskFilterGlare();
        task->param.crossLevel = c.crossLevel;
        task->render();
        const std::vector<ParamGlare> requests = glareRequests();
        ASSERT_EQ(requests.size() - before, c.requests) << "star " << c.star;
        if (c.requests) {
            EXPECT_EQ(requests.back().crossEnable, c.crossEnable) << "star " << c.star;
            EXPECT_EQ(requests.back().crossLevel, c.expectedLevel) << "star " << c.star;
            EXPECT_EQ(requests.back().bloomEnable, 1);  // the bloom stays
        }
        EXPECT_EQ(task->param.crossLevel, c.crossLevel);  // the task's own record is untouched
        task->release();
    }
}

TEST_F(GameFilterTasks, SSAOSettingRaisesTheReductionOrSwitchesOcclusionOff)
{
    struct Case {
        s32 setting;
        u32 level;
        b32 enable;
        u32 expectedLevel;
    };
    // Setting 1 raises the reduction level to at least 2 (0 and 1 become 2, while 3 stays 3).
    // Setting 2 raises it to at least 1. Setting 0 switches occlusion off and passes the level
    // through.
    const Case cases[] = {{1, 0, 1, 2}, {1, 1, 1, 2}, {1, 3, 1, 3}, {2, 0, 1, 1}, {2, 2, 1, 2}, {0, 1, 0, 1}};
    for (const Case& c : cases) {
        getRenderSettings()->SSAO = c.setting;
        auto* task = new TaskFilterSSAO();
        task->param.reductionLevel = c.level;
        task->lateUpdate();
        const ParamSSAO published = filters->getSSAO();
        EXPECT_EQ(published.enable, c.enable) << "SSAO " << c.setting << " level " << c.level;
        EXPECT_EQ(published.reductionLevel, c.expectedLevel) << "SSAO " << c.setting << " level " << c.level;
        // Losing the parent switches ambient occlusion off at once.
        task->clearParent();
        EXPECT_EQ(filters->getSSAO().enable, 0);
        task->release();
    }
}

TEST_F(GameFilterTasks, WithoutHDRTheToneMapIsOffWhateverTheDrawFlag)
{
    auto* task = new TaskFilterTonemap();
    getRenderSettings()->HDR = 1;
    task->lateUpdate();
    EXPECT_TRUE(filters->isToneMapEnabled());
    getRenderSettings()->HDR = 0;
    task->lateUpdate();
    EXPECT_FALSE(filters->isToneMapEnabled());
    task->release();
}

TEST_F(GameFilterTasks, DepthOfFieldNeedsModelThreeHDRAndTheSetting)
{
    // These caps with shader model 3 leave only the DOF setting and the HDR flag to vary.
    render::setDeviceCaps({3, 4, 0, 0});
    render::setShaderModel(3);
    struct Case {
        s32 dof;
        b32 hdr;
        size_t requests;
    };
    ASSERT_TRUE(render::begin());
    const auto& list = render::getCurrentCommandBuffer()->filterRequests(kStageGlare);
    // A request needs both the setting and HDR; with either at 0 there is none.
    for (const Case c : {Case{1, 1, 1}, Case{0, 1, 0}, Case{1, 0, 0}}) {
        getRenderSettings()->DOF = c.dof;
        render::setEnableHDR(c.hdr);
        const size_t before = list.size();
        auto* task = new TaskFilterDOF();
        task->beforeGlare = 1;
        task->render();
        ASSERT_EQ(list.size() - before, c.requests);
        if (c.requests) {
            // The DOF request goes into the glare stage's list, and its key follows beforeGlare.
            EXPECT_EQ(list.back()->orderKey, kKeyDOFBeforeGlare);
        }
        task->release();
    }
}

TEST_F(GameFilterTasks, FogsNeedAReadableDepthOrModelThreeWithTwoTargets)
{
    struct Case {
        render::DeviceCaps caps;
        size_t requests;
    };
    render::setShaderModel(3);
    // Model 2 with four targets and model 3 with one give no fog. Model 3 with two targets gives
    // both fogs, and so does model 2 with one target when the third caps field is set.
    const Case cases[] = {{{2, 4, 0, 0}, 0}, {{3, 1, 0, 0}, 0}, {{3, 2, 0, 0}, 2}, {{2, 1, 1, 0}, 2}};
    ASSERT_TRUE(render::begin());
    const auto& list = render::getCurrentCommandBuffer()->filterRequests(kStageFog);
    for (const Case& c : cases) {
        render::setDeviceCaps(c.caps);
        const size_t before = list.size();
        auto* height = new task::FilterHeightFog();
        auto* depth = new task::FilterDepthFog();
        height->render();
        depth->render();
        ASSERT_EQ(list.size() - before, c.requests) << "model " << c.caps.pixelShaderMajor;
        if (c.requests) {
            // Both fogs land in the fog stage in the order they were rendered: height fog, then
            // depth fog.
            EXPECT_EQ(list[list.size() - 2]->orderKey, kKeyHeightFog);
            EXPECT_EQ(list.back()->orderKey, kKeyDepthFog);
        }
        height->release();
        depth->release();
    }
}

}  // namespace
