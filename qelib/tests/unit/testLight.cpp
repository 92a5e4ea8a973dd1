// Light system: registration and the records bindLights builds into the
// current command buffer.
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeLight.h"
#include "qeRenderRequest.h"
#include "qeView.h"

#include <gtest/gtest.h>

using namespace qe;

namespace {

// A light class that reports a kind the system does not know.
class LightOfUnknownKind : public task::Light {
public:
    // Returns 2; the test expects registerLight to refuse it and log a diagnostic, and the test
    // releases it itself because it never enters made.
    int getLightKind() const override { return 2; }
};

// Each test gets a fresh system::Light, an initialised command pump and a current camera; TearDown
// undoes them, ending any buffer still open before the pump's buffers are destroyed.
class Lights : public ::testing::Test {
protected:
    void SetUp() override
    {
        lights = new system::Light;
        ASSERT_TRUE(render::CommandPump::instance().init(2, 64 * 1024, true));
        // setNoWait is set to 1 here and back to 0 in TearDown, so the setting does not carry over
        // into later tests.
        render::setNoWait(1);
        camera = new task::Camera;
        camera->makeCurrent(0, 0);
    }
    void TearDown() override
    {
        // A test may leave a buffer begun (bind does), so it is ended before destroyBuffers.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        // Every light built by add is released here; lights a test creates directly are released
        // by that test.
        for (task::Light* light : made) light->release();
        camera->release();
        delete lights;
    }

    // Creates a light of type T, sets its priority, runs lateUpdate, registers it and records it
    // in made for release in TearDown; registration's result is not checked.
    template <class T>
    T* add(u32 priority = 0)
    {
        T* light = new T;
        light->priority = priority;
        light->lateUpdate();
        lights->registerLight(light);
        made.push_back(light);
        return light;
    }

    // Runs bindLights on a fresh current buffer.
    render::CommandBuffer* bind()
    {
        // Ends any open buffer and re-inits the pump so each call starts from an empty buffer;
        // begin must succeed before bindLights has a buffer to write into.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().init(2, 64 * 1024, true);
        EXPECT_TRUE(render::begin());
        lights->bindLights();
        return render::getCurrentCommandBuffer();
    }

    system::Light* lights = nullptr;
    task::Camera* camera = nullptr;
    std::vector<task::Light*> made;
};

TEST_F(Lights, RegistrationRefusesNullTwiceAndUnknownKinds)
{
    auto* point = add<task::LightPoint>();
    // A second registration of the same light and a null light are both refused, leaving one
    // entry.
    EXPECT_FALSE(lights->registerLight(point));
    EXPECT_FALSE(lights->registerLight(nullptr));
    EXPECT_EQ(lights->pointLights.size(), 1u);

    auto* unknown = new LightOfUnknownKind;
    diag::Capture capture;
    // Kind 2 is refused and logged; the Capture must exist before the call for contains to see the
    // message.
    EXPECT_FALSE(lights->registerLight(unknown));
    EXPECT_TRUE(capture.contains("未対応のライト種別です"));
    unknown->release();

    lights->unregisterLight(point);
    EXPECT_TRUE(lights->pointLights.empty());
    // Unregistering a light that is no longer registered only logs, which the next line checks.
    lights->unregisterLight(point);
    EXPECT_TRUE(capture.contains("未登録のタスクが、登録解除要求を受けました。"));
}

TEST_F(Lights, MainDirectionalLightIsTheFirstWithTheSmallestPriority)
{
    // Priorities 2, 0 (disabled), 1, 1: the disabled light is skipped, the smallest enabled
    // priority is 1 and the first registered of the two, best, becomes the main light; worse and
    // tie go to lights() in registration order.
    auto* worse = add<task::LightDirectional>(2);
    auto* disabled = add<task::LightDirectional>(0);
    disabled->enabled = 0;
    auto* best = add<task::LightDirectional>(1);
    auto* tie = add<task::LightDirectional>(1);
    render::CommandBuffer* buffer = bind();

    ASSERT_EQ(buffer->mainLights().size(), 1u);
    const render::DirLightParam* main = buffer->mainLights()[0];
    EXPECT_EQ(main->priority, 1u);
    EXPECT_EQ(main->direction, math::Vector3(0.0f, -1.0f, 0.0f));
    // tag points at the light's dynamic type info, here task::LightDirectional's.
    EXPECT_EQ(main->tag, &typeid(*best));

    // The others become light records far away against their direction.
    ASSERT_EQ(buffer->lights().size(), 2u);
    EXPECT_EQ(buffer->lights()[0]->priority, worse->priority);
    // With direction (0, -1, 0), the point far against it is -direction × 1000000 = (0, 1000000,
    // 0).
    EXPECT_EQ(buffer->lights()[0]->position, math::Vector3(0.0f, 1000000.0f, 0.0f));
    // Directional lights placed in lights() carry no shadow flag.
    EXPECT_EQ(buffer->lights()[0]->shadow, 0u);
    EXPECT_EQ(buffer->lights()[1]->priority, tie->priority);
}

TEST_F(Lights, PointAndAmbientRecordsWithColourScales)
{
    auto* point = add<task::LightPoint>();
    point->colour = ColorFloat(1.0f, 0.5f, 0.5f, 1.0f);
    point->setPos(math::Vector3(5.0f, 6.0f, 7.0f));
    point->shadowEnabled = 1;
    // lateUpdate runs again after setPos and shadowEnabled, so the record sees the new position
    // and flag.
    point->lateUpdate();
    // pointColorScale multiplies point colours componentwise: (1, 0.5, 0.5, 1) × (2, 2, 2, 1) =
    // (2, 1, 1, 1).
    lights->pointColorScale = ColorFloat(2.0f, 2.0f, 2.0f, 1.0f);
    auto* ambient = add<task::LightAmbient>();
    ambient->colour = ColorFloat(0.25f, 0.25f, 0.25f, 1.0f);

    render::CommandBuffer* buffer = bind();
    ASSERT_EQ(buffer->lights().size(), 1u);
    const render::LightParam* record = buffer->lights()[0];
    EXPECT_EQ(record->colour, ColorFloat(2.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(record->position, math::Vector3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(record->shadow, 1u);
    // bindLights attaches no shadow map even when shadow is set.
    EXPECT_EQ(record->frontShadowMap, nullptr);

    ASSERT_EQ(buffer->ambientLights().size(), 1u);
    const render::AmbientLightParam* sky = buffer->ambientLights()[0];
    EXPECT_EQ(sky->colour, ambient->colour);  // not scaled
    EXPECT_EQ(sky->hemisphere, 1u);
    EXPECT_EQ(sky->up, math::Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(sky->groundColour, ambient->groundColour);
    EXPECT_FLOAT_EQ(sky->aoStrength, 1.0f);
}

TEST_F(Lights, SetupAndTerminateRegisterThroughTheSystem)
{
    auto* point = new task::LightPoint;
    // setup registers the light with the system made in SetUp without being passed it, and
    // terminate removes it; release is still needed afterwards.
    EXPECT_TRUE(point->setup());
    EXPECT_EQ(lights->pointLights.size(), 1u);
    point->terminate();
    EXPECT_TRUE(lights->pointLights.empty());
    point->release();
}

TEST_F(Lights, EndBindsTheFramesLightsToMeshTags)
{
    auto* point = add<task::LightPoint>();
    point->attenuationQuadratic = 0.1f;
    // Only begin and end run here: end itself binds the lights, so the buffer holds the point
    // record without bind().
    ASSERT_TRUE(render::begin());
    render::CommandBuffer* buffer = render::getCurrentCommandBuffer();
    ASSERT_TRUE(render::end());
    ASSERT_EQ(buffer->lights().size(), 1u);
    EXPECT_EQ(buffer->lights()[0]->hasRange, 1);
    // A nonzero attenuationQuadratic gives the record a finite range, checked to within 1e-3.
    EXPECT_NEAR(buffer->lights()[0]->range, 13.784f, 1e-3f);
}

}  // namespace
