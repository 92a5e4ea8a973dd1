// The tasks of stage elements: blocks carried to live tasks and back, the
// render configuration's once-per-change apply, the play locator's wait, the
// wind, the projector's scroll and its flat case, the environment map's cube
// check, the scene map and wind reaching the mesh requests, and the stage
// lights under the game's settings.
#include "GameZo.h"
#include "ResStageEnv.h"
#include "StageElements.h"
#include "SysSettings.h"
#include "TaskFilter.h"
#include "TaskStage.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeCommandPump.h"
#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeForm.h"
#include "qeModTexture.h"
#include "qeModel.h"
#include "qePlay.h"
#include "qeRender.h"
#include "qeRenderRequest.h"
#include "qeResource.h"
#include "qeShaderSystem.h"
#include "qeStream.h"
#include "qeTaskModel.h"
#include "modelFixture.h"
#include "renderDeviceFixture.h"
#include "testTempFolder.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace qe;
using Env = ResStageEnv;

namespace {

// Type numbers passed to newStageElement and getStageElementName. The enum is unscoped, so each
// value converts to u32 where a type number is taken. Numbers skipped here are not used by these
// tests.
enum TypeIndex : u32 {
    LightDir = 1, LightPoint = 2, LightAmbient = 3, DepthFog = 6, HeightFog = 7, Glare = 8, Tonemap = 9,
    SSAO = 10, DOF = 11, PlayLocator = 14, Envmap = 15, WindControl = 16, Projection = 17, RenderConfig = 18,
};

template <class E>
E& as(Env::ElementBase* element)
{
    // The cast is not checked. The caller must pair E with the type number the element was created
    // from.
    return *static_cast<E*>(element);
}

// The element's file bytes: block and references.
std::string bytesOf(Env::ElementBase& element)
{
    // The saved block and references must fit in these 1024 bytes. The stream writes into the
    // block, and the block is released once the bytes are copied out.
    auto* block = new MemoryBlockT<0>();
    EXPECT_TRUE(block->allocate(1024));
    MemoryStream stream;
    stream.open(block, eStreamWrite, "element");
    // save takes an environment, so a fresh one is made for this call and released straight after.
    auto* env = new Env();
    EXPECT_TRUE(element.save(stream, *env));
    env->release();
    // Only the bytes up to the stream position are kept, so the unwritten tail of the block never
    // enters a comparison. For example, a 40-byte save gives a 40-character string.
    const std::string bytes(static_cast<const char*>(block->getData()), stream.getPosition());
    block->release();
    return bytes;
}

math::Transform movedTransform()
{
    // Scale, rotation and translation all differ from identity, so a task that drops any one of
    // them changes the saved bytes. The quaternion has unit length (0.36 + 0.64 = 1).
    math::Transform t;
    t.scale = math::Vector3(2.0f, 3.0f, 4.0f);
    t.rotation = math::QUATERNION(0.0f, 0.6f, 0.0f, 0.8f);
    t.translation = math::Vector3(10.0f, -20.0f, 30.0f);
    return t;
}

// The element's task, filled from it.
task::TaskBase* taskOf(Env::ElementBase& element)
{
    // A null task is recorded as a failed expectation, and copyToTask is skipped. The null still
    // reaches the caller, which asserts on it where it matters.
    task::TaskBase* task = element.createTask();
    EXPECT_NE(task, nullptr);
    if (task) element.copyToTask(*task);
    return task;
}

// Settings, the light system and the engine globals the tasks change, put
// back after every test.
class StageTasks : public ::testing::Test {
protected:
    // Runs once, before any test of the suite creates a task from an element.
    static void SetUpTestSuite() { installStageElementTasks(); }
    void SetUp() override
    {
        // Tests change ManyShadow, Shadow and SSAO in the settings. This copy puts them back in
        // TearDown.
        saved = *getRenderSettings();
        // A light system for the test. The render configuration test reads its colour scales.
        lights = new system::Light();
    }
    void TearDown() override
    {
        delete lights;
        *getRenderSettings() = saved;
        render::setEnableDeferred(0);
        render::setEnableShadow(0);
        render::setEnableShadowPoint(0);
    }
    RenderSettings saved;
    system::Light* lights = nullptr;
    // Collects failed checks and message boxes, so tests can count them.
    diag::Capture capture;
};

TEST_F(StageTasks, EveryElementComesBackFromItsLiveTaskUnchanged)
{
    // Each case pairs a type number with a change that sets fields of the element's block. A field
    // lost on the way to the task and back then shows up as a byte difference.
    struct Case {
        u32 type;
        std::function<void(Env::ElementBase*)> change;
    };
    const Case cases[] = {
        {LightDir, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementLightDir>(e).block;
             b.color = ColorFloat(0.5f, 0.25f, 2.0f, 1.0f);
             b.position = math::Vector3(1.0f, 2.0f, 3.0f);
             b.halfLambert = 0.75f;
             b.aoEnable = 0;
             b.aoStrength = 0.9f;
         }},
        {LightPoint, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementLightPoint>(e).block;
             b.color = ColorFloat(0.1f, 0.2f, 0.3f, 1.0f);
             b.position = math::Vector3(-5.0f, 6.0f, 7.0f);
             b.priority = 3;
             b.attenuationConstant = 2.0f;
             b.attenuationLinear = 0.5f;
             b.attenuationQuadratic = 0.001f;
             b.halfLambert = 0.5f;
             b.aoEnable = 0;
             b.aoStrength = 0.7f;
             b.sixFaceShadow = 1;
         }},
        {LightAmbient, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementLightAmbient>(e).block;
             b.skyColor = ColorFloat(0.4f, 0.5f, 0.6f, 1.0f);
             b.position = math::Vector3(0.0f, 100.0f, 0.0f);
             b.groundColor = ColorFloat(0.2f, 0.1f, 0.0f, 1.0f);
             b.rotation = math::QUATERNION(0.0f, 0.0f, 0.6f, 0.8f);
             b.aoStrength = 0.6f;
         }},
        {DepthFog, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementDepthFog>(e).block;
             b.fog.density = 0.5f;
             b.fog.fogStart = 123.0f;
         }},
        {HeightFog, [](Env::ElementBase* e) { as<Env::ElementHeightFog>(e).block.fog.maxDensity = 0.25f; }},
        {Glare, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementGlare>(e).block;
             b.glare.crossEnable = 0;
             b.glare.crossLevel = 3;
         }},
        {Tonemap, [](Env::ElementBase* e) { as<Env::ElementTonemap>(e).block.tonemap.exposure = 0.6f; }},
        {SSAO, [](Env::ElementBase* e) { as<Env::ElementSSAO>(e).block.ssao.enable = 1; }},
        {DOF, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementDOF>(e).block;
             b.drawBeforeGlare = 1;
             b.dof.enable = 0;
         }},
        {PlayLocator, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementPlayLocator>(e).block;
             b.transform = movedTransform();
             b.playNumber = 12;
             b.randomWait = 0;
             b.waitMin = 2.0f;
             b.waitMax = 5.0f;
         }},
        {Envmap, [](Env::ElementBase* e) { as<Env::ElementEnvmap>(e).block.transform = movedTransform(); }},
        {WindControl, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementWindControl>(e).block;
             b.transform = movedTransform();
             b.drivenOutside = 1;
             b.baseForce = 7.0f;
             b.value80 = 31.0f;
             b.value84 = 2.0f;
         }},
        {Projection, [](Env::ElementBase* e) {
             auto& b = as<Env::ElementProjection>(e).block;
             b.transform = movedTransform();
             b.params.key = 2;
             b.params.value76 = 9;
             b.params.width = 640.0f;
             b.params.planeDraw = 1;
             b.params.scrollSpeed[1][0] = 0.02f;
             b.params.layerScale[0][1] = 3.0f;
             b.params.colors[3] = ColorFloat(0.5f, 0.5f, 0.5f, 0.5f);
         }},
        {RenderConfig, [](Env::ElementBase* e) {
             auto& c = as<Env::ElementRenderConfig>(e).block.config;
             c.pointShadow = 0;
             c.value20 = 1;
             c.pointLightColor = ColorFloat(2.0f, 1.0f, 0.5f, 1.0f);
             c.environment[3] = 0.75f;
         }},
    };
    // Each round trip goes authored element, then live task, then a fresh element of the same
    // type, then saved bytes compared.
    for (const Case& c : cases) {
        Env::ElementBase* authored = newStageElement(c.type);
        c.change(authored);
        task::TaskBase* task = taskOf(*authored);
        // Stops the whole test at the first type that makes no task, and names that type.
        ASSERT_NE(task, nullptr) << getStageElementName(c.type);
        // A fresh element, so anything it holds after copyFromTask came from the task.
        Env::ElementBase* captured = newStageElement(c.type);
        captured->copyFromTask(*task);
        EXPECT_EQ(bytesOf(*captured), bytesOf(*authored)) << getStageElementName(c.type);
        captured->release();
        authored->release();
        task->release();
    }
    // No round trip raised a check, such as one for a task of the wrong class.
    EXPECT_TRUE(capture.failedChecks().empty());
}

TEST_F(StageTasks, LightsTakeTheGameScaleAndThePointLightKeepsItsShadowFlag)
{
    auto* game = new system::GameZo();
    // Only the point-light kind is scaled here, by 0.5 on red, green and blue.
    game->lightColourFactors[task::Light::KindPoint] = ColorFloat(0.5f, 0.5f, 0.5f, 1.0f);
    // With ManyShadow at 0, the point light is expected to report no shadow.
    getRenderSettings()->ManyShadow = 0;

    Env::ElementBase* authored = newStageElement(LightPoint);
    as<Env::ElementLightPoint>(authored).block.color = ColorFloat(1.0f, 0.5f, 0.25f, 1.0f);
    auto* light = static_cast<TaskLightPoint*>(taskOf(*authored));
    EXPECT_FALSE(light->isShadowEnabled());  // this machine draws no point shadows
    const ColorFloat drawn = light->getColor();
    // The authored colour (1, 0.5, 0.25) times the factor 0.5 gives red 0.5 and blue 0.125.
    EXPECT_FLOAT_EQ(drawn.r, 0.5f);
    EXPECT_FLOAT_EQ(drawn.b, 0.125f);

    // Saving here keeps what the stage's author set.
    Env::ElementBase* captured = newStageElement(LightPoint);
    // The element copied back still carries shadowEnable 1, so the settings only decide what the
    // task reports, not what it saves.
    captured->copyFromTask(*light);
    EXPECT_EQ(as<Env::ElementLightPoint>(captured).block.shadowEnable, 1u);
    // Nothing is refilled between the two checks. The setting is read each time isShadowEnabled is
    // asked.
    getRenderSettings()->ManyShadow = 1;
    EXPECT_TRUE(light->isShadowEnabled());

    // A point light of its own makes the lowest priority.
    task::TaskBase* fresh = authored->createTask();
    EXPECT_EQ(static_cast<TaskLightPoint*>(fresh)->priority, 2u);
    fresh->release();
    captured->release();
    authored->release();
    light->release();
    // The game object goes last, after every task that was filled while it existed.
    delete game;
}

TEST_F(StageTasks, RenderConfigurationAppliesOnceAtTheNextLateUpdate)
{
    Env::ElementBase* element = newStageElement(RenderConfig);
    auto* config = static_cast<TaskRenderConfig*>(taskOf(*element));
    EXPECT_TRUE(render::isEnableShadow());  // applied at once when filled

    // Nothing changed: what someone else switched stays.
    render::setEnableShadow(0);
    // Nothing in current changed since the fill, so this late update does not switch shadows back
    // on.
    config->lateUpdate();
    EXPECT_FALSE(render::isEnableShadow());

    // One word edited in the form: applied at the next late update, once.
    config->current.pointLightColor = ColorFloat(2.0f, 2.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(lights->pointColorScale.r, 1.0f);
    config->lateUpdate();
    EXPECT_FLOAT_EQ(lights->pointColorScale.r, 2.0f);
    EXPECT_TRUE(render::isEnableShadow());
    // A second late update with no new edit leaves the shadow switch as set from outside, so the
    // apply ran once.
    render::setEnableShadow(0);
    config->lateUpdate();
    EXPECT_FALSE(render::isEnableShadow());

    // Word 16 at 0 leaves the multipliers alone.
    config->current.applyLightColors = 0;
    config->current.directionalLightColor = ColorFloat(3.0f, 3.0f, 3.0f, 1.0f);
    config->current.pointLightColor = ColorFloat(4.0f, 4.0f, 4.0f, 1.0f);
    // Both colours were edited, yet directional stays at 1 and point stays at the 2 applied
    // earlier.
    config->lateUpdate();
    EXPECT_FLOAT_EQ(lights->directionalColorScale.r, 1.0f);
    EXPECT_FLOAT_EQ(lights->pointColorScale.r, 2.0f);

    // render.ini's allowance wins over the record.
    getRenderSettings()->Shadow = 0;
    config->current.value28 = 1;
    config->lateUpdate();
    EXPECT_FALSE(render::isEnableShadow());
    config->release();
    element->release();
}

TEST_F(StageTasks, WindWithManualForceKeepsItsForce)
{
    // The wind task writes its vector into this shader system on lateUpdate.
    auto* shaders = new system::Shader();
    Env::ElementBase* element = newStageElement(WindControl);
    auto* wind = static_cast<TaskWindControl*>(taskOf(*element));
    // Without manual force, update replaces this preset. The -20 below shows that 55 was not used.
    wind->currentForce = 55.0f;
    wind->update();
    wind->lateUpdate();
    EXPECT_FLOAT_EQ(shaders->wind.z, -20.0f);  // along -Z at the base force

    // With manualForce at 1, update keeps currentForce, and lateUpdate writes it as the wind,
    // giving -55 on Z.
    wind->manualForce = 1;
    wind->currentForce = 55.0f;
    wind->update();
    wind->lateUpdate();
    EXPECT_FLOAT_EQ(wind->currentForce, 55.0f);
    EXPECT_FLOAT_EQ(shaders->wind.z, -55.0f);

    // The wrong task class copies nothing.
    auto* other = new TaskEnvmap();
    // A wind element given an envmap task. The mismatch is reported as exactly one failed check.
    element->copyToTask(*other);
    EXPECT_EQ(capture.failedChecks().size(), 1u);
    other->release();
    wind->release();
    element->release();
    delete shaders;
}

// The play locator with a task system and one registered play.
class PlayLocatorTest : public StageTasks {
protected:
    void SetUp() override
    {
        // The base runs first, so the settings are saved before the task and play systems exist.
        StageTasks::SetUp();
        tasks = new system::Task();
        plays = new system::Play();
        ASSERT_TRUE(plays->init(nullptr));
        auto* effect = new resource::Play();
        ASSERT_TRUE(plays->registerPlay(kPlayNumber, effect));
        // The test's own reference is dropped once the play is registered under kPlayNumber.
        effect->release();
    }
    void TearDown() override
    {
        // Tasks are cleared before the play system is deleted, and both go before the base
        // restores the settings.
        tasks->clearAll();
        delete plays;
        delete tasks;
        StageTasks::TearDown();
    }
    // Frames until the locator leaves its wait; -1 when it never does.
    static int framesToPlay(TaskPlayLocator& locator, int limit)
    {
        // Returns the index of the update on which the state changed, so 0 means the first update.
        // A locator that leaves its wait on the third update returns 2.
        for (int frame = 0; frame < limit; ++frame) {
            locator.update();
            if (locator.state != TaskPlayLocator::StateWaiting) return frame;
        }
        return -1;
    }

    // The only registered play. Tests that expect a play set playNumber to it.
    static constexpr s32 kPlayNumber = 7;
    system::Task* tasks = nullptr;
    system::Play* plays = nullptr;
};

TEST_F(PlayLocatorTest, WithoutRandomWaitPlaysOnceAfterTheMinimumWait)
{
    Env::ElementBase* element = newStageElement(PlayLocator);
    auto& block = as<Env::ElementPlayLocator>(element).block;
    block.playNumber = kPlayNumber;
    block.randomWait = 0;
    block.waitMin = 0.5f;
    block.waitMax = 4.0f;
    auto* locator = static_cast<TaskPlayLocator*>(taskOf(*element));
    ASSERT_TRUE(locator->setup());
    // With randomWait at 0, the wait is waitMin (0.5), and waitMax (4.0) is ignored.
    EXPECT_FLOAT_EQ(locator->waitTime, 0.5f);

    const f32 frame = locator->getDeltaTime();
    const int waited = framesToPlay(*locator, 200);
    // waited counts updates before the change, so its time may be up to one frame past 0.5 s. At a
    // delta of 1/60, waited is 30 or 31. The 1.001 factor absorbs float rounding at the upper
    // bound.
    EXPECT_GE(waited * frame, 0.5f);
    EXPECT_LE(waited * frame, 0.5f + frame * 1.001f);
    EXPECT_EQ(locator->state, TaskPlayLocator::StatePlaying);
    ASSERT_NE(locator->playHandle, 0u);
    const unsigned long long first = locator->playHandle;
    // The started play's root has the locator as its parent.
    EXPECT_EQ(plays->findRoot(first)->parent, locator);

    // 200 more updates start no second play: the handle and the root count are unchanged.
    for (int i = 0; i < 200; ++i) locator->update();
    EXPECT_EQ(locator->playHandle, first);
    EXPECT_EQ(plays->getRootCount(), 1u);

    // Killing the locator kills its play.
    locator->kill();
    // The handle is cleared, and the play root is accepted as either gone or no longer alive.
    EXPECT_EQ(locator->playHandle, 0u);
    EXPECT_FALSE(plays->findRoot(first) && plays->findRoot(first)->isAlive());
    locator->release();
    element->release();
}

TEST_F(PlayLocatorTest, NumberZeroEndsWithNothingToPlay)
{
    Env::ElementBase* element = newStageElement(PlayLocator);
    as<Env::ElementPlayLocator>(element).block.randomWait = 0;
    auto* locator = static_cast<TaskPlayLocator*>(taskOf(*element));
    ASSERT_TRUE(locator->setup());
    // playNumber is not set here, yet the locator still leaves its wait, ends in StateNothing and
    // starts no play.
    EXPECT_GE(framesToPlay(*locator, 200), 0);
    EXPECT_EQ(locator->state, TaskPlayLocator::StateNothing);
    EXPECT_EQ(plays->getRootCount(), 0u);
    locator->release();
    element->release();
}

TEST_F(PlayLocatorTest, FormButtonPlaysAtOnce)
{
    // Made directly, not from an element, and never set up. Only playNumber is given.
    auto* locator = new TaskPlayLocator();
    locator->playNumber = kPlayNumber;
    gui::FormInfo* form = locator->createFormInfo();
    const gui::ElemClassCallBack* button = nullptr;
    // Buttons are found by label. If the matching element is not a callback element, dynamic_cast
    // gives null and the assert below stops the test.
    for (const gui::Element* element : form->elements) {
        if (element->label && std::string(element->label) == "手動再生") {
            button = dynamic_cast<const gui::ElemClassCallBack*>(element);
        }
    }
    ASSERT_NE(button, nullptr);
    // The call starts the play at once, with no update and no wait.
    button->call();
    EXPECT_NE(locator->playHandle, 0u);
    EXPECT_EQ(plays->getRootCount(), 1u);
    // The form is deleted before the locator it was created from is released.
    delete form;
    locator->release();
}

TEST_F(StageTasks, KilledSSAOTaskSwitchesAmbientOcclusionOff)
{
    auto* filters = new system::Filter();
    filters->init(nullptr);
    // Gives the settings an SSAO value for this test. TearDown restores the saved settings.
    getRenderSettings()->SSAO = 2;
    Env::ElementBase* element = newStageElement(SSAO);
    as<Env::ElementSSAO>(element).block.ssao.enable = 1;
    task::TaskBase* task = taskOf(*element);
    // lateUpdate pushes the enable into the filter system. kill alone then sets it back to 0, with
    // no further late update.
    task->lateUpdate();
    EXPECT_EQ(filters->getSSAO().enable, 1u);
    task->kill();
    EXPECT_EQ(filters->getSSAO().enable, 0u);
    task->release();
    element->release();
    delete filters;
}

// Tasks that need textures on a real device and a frame to record into.
class StageTasksOnDevice : public RenderDeviceFixture {
protected:
    static void SetUpTestSuite() { installStageElementTasks(); }
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
        // Must succeed before any test records a frame with render::begin.
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        // Turned back off in TearDown.
        render::setNoWait(1);
        camera = new task::Camera;
        // The camera stays current for the whole test and is released in TearDown.
        camera->makeCurrent(0, 0);
    }
    void TearDown() override
    {
        // An assert failing between begin and end leaves a frame open, so it is ended before the
        // buffers are destroyed.
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        camera->release();
        RenderDeviceFixture::TearDown();
    }
    // A texture resource over a new device texture of the kind.
    static resource::Texture* textureOf(module::Texture* device)
    {
        // The caller owns the returned resource and releases it.
        auto* texture = new resource::Texture();
        texture->setTexture(device);
        return texture;
    }
    static resource::Texture* flatTexture()
    {
        // A 64 by 32 texture that is not a cube. It is used wherever a flat texture is needed,
        // including the envmap's rejection case.
        return textureOf(module::Texture::create(64, 32, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0));
    }

    task::Camera* camera = nullptr;
};

TEST_F(StageTasksOnDevice, ProjectorLayerScrollsByItsSpeedPerFrame)
{
    auto* projector = new TaskProjection();
    resource::Texture* texture = flatTexture();
    projector->setTexture(texture);
    // The key identifies the record looked up after render.
    projector->params.key = 5;
    projector->params.scrollSpeed[0][0] = 0.01f;
    // Three updates at 0.01 per frame add up to 0.03 of scroll.
    for (int frame = 0; frame < 3; ++frame) projector->update();
    projector->lateUpdate();
    // begin follows lateUpdate, so render records the state settled this frame.
    ASSERT_TRUE(render::begin());
    projector->render();
    const render::ProjectionRecord* record = render::getCurrentCommandBuffer()->findProjection(5);
    ASSERT_NE(record, nullptr);
    // The same point lands three hundredths of the width further on layer 1.
    const math::Vector3 point(100.0f, -50.0f, 200.0f);
    math::Vector3 first, second;
    d3dx::D3DXVec3TransformCoord(&first, &point, &record->matrices[0]);
    d3dx::D3DXVec3TransformCoord(&second, &point, &record->matrices[1]);
    // The x gap between the two layers' matrices is the 3 × 0.01 = 0.03 of scroll. Equal y shows
    // the scroll moves along x only.
    EXPECT_NEAR(first.x - second.x, 0.03f, 1e-5f);
    EXPECT_NEAR(first.y, second.y, 1e-6f);
    projector->release();
    texture->release();
}

TEST_F(StageTasksOnDevice, FlatProjectorRecordsNothing)
{
    auto* projector = new TaskProjection();
    resource::Texture* texture = flatTexture();
    projector->setTexture(texture);
    projector->params.key = 6;
    // Scale 0 on every axis, so the projector has no extent. render must then record no entry
    // under key 6.
    projector->transform.scale = math::Vector3(0.0f, 0.0f, 0.0f);
    projector->lateUpdate();
    ASSERT_TRUE(render::begin());
    projector->render();
    EXPECT_EQ(render::getCurrentCommandBuffer()->findProjection(6), nullptr);
    projector->release();
    texture->release();
}

TEST_F(StageTasksOnDevice, EnvironmentMapTakesOnlyCubeMaps)
{
    auto* shaders = new system::Shader();
    auto* envmap = new TaskEnvmap();
    resource::Texture* cube = textureOf(module::Texture::createCube(8, 1, 0, d3d9::D3DFMT_A8R8G8B8));
    resource::Texture* flat = flatTexture();
    // A cube is accepted, and the next lateUpdate publishes its device texture to the shader
    // system.
    ASSERT_TRUE(envmap->setCubeTexture(cube));
    envmap->lateUpdate();
    EXPECT_EQ(shaders->getEnvironmentMap(), cube->getTexture());

    // Cleared so that only the rejection's message box is counted.
    capture.clear();
    // The flat texture is refused with one warning box. The cube set before stays, and keeps being
    // published.
    EXPECT_FALSE(envmap->setCubeTexture(flat));
    ASSERT_EQ(capture.boxes().size(), 1u);
    EXPECT_EQ(capture.boxes()[0].kind, MessageKind::Warning);
    EXPECT_EQ(capture.boxes()[0].text, "対象がキューブマップ（6面）でないため、無視されます");
    EXPECT_EQ(envmap->texture, cube);
    envmap->lateUpdate();
    EXPECT_EQ(shaders->getEnvironmentMap(), cube->getTexture());
    envmap->release();
    flat->release();
    cube->release();
    delete shaders;
}

// Model tasks recording into a frame, beside the stage's scene tasks.
class StageSceneValues : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        ASSERT_TRUE(render::CommandPump::instance().init(2, 256 * 1024, true));
        render::setNoWait(1);
        // Made after the command pump and deleted before ModelFixture's TearDown.
        shaders = new system::Shader();
    }
    void TearDown() override
    {
        if (render::getCurrentCommandBuffer()) render::end();
        render::CommandPump::instance().destroyBuffers();
        render::setNoWait(0);
        delete shaders;
        ModelFixture::TearDown();
    }
    // One unskinned node per material, in the given order.
    static resource::Model* modelOf(std::initializer_list<module::Material*> materials)
    {
        // Every node shares the one mesh. Each material is released after addMaterial, so callers
        // hand over their references and release no material themselves.
        auto* model = new resource::Model();
        module::Mesh* mesh = makeMesh(1, 3, false, false, 1, "tri");
        model->addMesh(mesh);
        mesh->release();
        u32 index = 0;
        for (module::Material* material : materials) {
            model->addMaterial(material);
            material->release();
            auto* node = new resource::Model::Node();
            // Node i uses material i, so tags come out in the order of the list.
            node->materialIndex = index++;
            // Each node gets a sphere of radius 10 at the origin.
            node->bound = mathUtil::Sphere(math::kVector3Zero, 10.0f);
            model->addNode(node);
        }
        return model;
    }
    static resource::Texture* cubeTexture()
    {
        auto* texture = new resource::Texture();
        texture->setTexture(module::Texture::createCube(8, 1, 0, d3d9::D3DFMT_A8R8G8B8));
        return texture;
    }

    system::Shader* shaders = nullptr;
};

TEST_F(StageSceneValues, MeshRequestsTakeTheStageMapWhereAskedAndGrassTakesTheWind)
{
    // Bit 16 of the material flags asks for the stage's environment map in these materials.
    constexpr u32 kFlagStageMap = 1u << 16;
    // The last texture slot of a mesh request holds the environment map.
    constexpr u32 kEnvironmentSlot = render::TagMesh::TextureCount - 1;
    // The stage's two scene tasks as a stage runs them.
    auto* envmap = new TaskEnvmap();
    resource::Texture* stageCube = cubeTexture();
    ASSERT_TRUE(envmap->setCubeTexture(stageCube));
    envmap->lateUpdate();
    auto* wind = new TaskWindControl();
    // A 90° turn about Y (w = cos 45°). It moves the wind onto the X axis, which the assert after
    // update checks with base force 35.
    wind->setQuat(math::QUATERNION(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    wind->baseForce = 35.0f;
    wind->update();
    wind->lateUpdate();
    math::Vector3 blowing;
    wind->getWindVector(blowing);
    ASSERT_GT(std::fabs(blowing.x), 30.0f);

    auto* wantsMap = new module::Material();
    wantsMap->param.flags |= kFlagStageMap;
    auto* ownCube = new module::Material();
    ownCube->param.flags |= kFlagStageMap;
    resource::Texture* materialCube = cubeTexture();
    // This material has its own cube in the environment slot as well as the flag.
    ownCube->texSet.set(kEnvironmentSlot, materialCube);
    auto* plain = new module::Material();
    auto* grass = new module::Material();
    // Kind 2 marks the grass material. Its first three shader parameters are the authored (0, 0,
    // -20).
    grass->shader.kind = 2;
    const f32 authored[3] = {0.0f, 0.0f, -20.0f};
    std::memcpy(grass->shader.params, authored, sizeof authored);
    resource::Model* model = modelOf({wantsMap, ownCube, plain, grass});
    auto* task = new task::Model();
    ASSERT_TRUE(task->setModel(model));

    module::Texture* stageMap = stageCube->getTexture();
    // Counted before render, so one extra reference can be put down to the request.
    const s32 referencesBefore = stageMap->getRefCount();
    ASSERT_TRUE(render::begin());
    task->render();
    const std::vector<render::TagBase*>& tags = render::getCurrentCommandBuffer()->passList(0);
    // One mesh request per node, in material order.
    ASSERT_EQ(tags.size(), 4u);
    auto meshTag = [&](std::size_t i) { return static_cast<const render::TagMesh*>(tags[i]); };
    EXPECT_EQ(meshTag(0)->textures[kEnvironmentSlot], stageMap);
    EXPECT_EQ(stageMap->getRefCount(), referencesBefore + 1) << "the request holds the map it carries";
    EXPECT_EQ(meshTag(1)->textures[kEnvironmentSlot], materialCube->getTexture()) << "its own cube comes first";
    // The plain material has no flag, so it gets no map.
    EXPECT_EQ(meshTag(2)->textures[kEnvironmentSlot], nullptr);
    f32 displacement[3];
    std::memcpy(displacement, meshTag(3)->shader.params, sizeof displacement);
    // The grass request carries the wind vector in place of the authored values.
    EXPECT_EQ(math::Vector3(displacement[0], displacement[1], displacement[2]), blowing);
    std::memcpy(displacement, task->getMaterial(3)->shader.params, sizeof displacement);
    EXPECT_EQ(displacement[2], -20.0f) << "the material keeps its own values";
    std::memcpy(displacement, meshTag(2)->shader.params, sizeof displacement);
    EXPECT_EQ(displacement[0], 0.0f) << "only grass takes the wind";

    // The frame is ended before the tasks and textures it refers to are released.
    render::end();
    task->release();
    model->release();
    materialCube->release();
    wind->release();
    envmap->release();
    stageCube->release();
}

TEST_F(StageTasksOnDevice, TexturePathsComeBackRelativeToTheResourceRoot)
{
    const qetest::TempFolder folder = qetest::TempFolder::lowerCase("stagetasks");
    std::filesystem::create_directories(folder / "env");
    module::Texture* cube = module::Texture::createCube(4, 1, 0, d3d9::D3DFMT_A8R8G8B8);
    // A cube goes under env for the envmap, and a flat texture for the projector, since the envmap
    // refuses anything that is not a cube.
    ASSERT_TRUE(cube->saveToFile(folder / "env/sky", d3dx::D3DXIFF_DDS));
    cube->release();
    module::Texture* flat = module::Texture::create(8, 8, 1, 0, d3d9::D3DFMT_A8R8G8B8, 0);
    ASSERT_TRUE(flat->saveToFile(folder / "env/spot", d3dx::D3DXIFF_DDS));
    flat->release();
    auto* resources = new system::Resource();
    // The resource root is the temp folder, so the element paths below are relative to it.
    ASSERT_TRUE(resources->initWithRoot(folder.root().c_str()));

    Env::ElementBase* envmap = newStageElement(Envmap);
    as<Env::ElementEnvmap>(envmap).paths[0] = "env/sky.dds";
    Env::ElementBase* projector = newStageElement(Projection);
    as<Env::ElementProjection>(projector).paths[0] = "env/spot.dds";
    for (Env::ElementBase* authored : {envmap, projector}) {
        task::TaskBase* task = taskOf(*authored);
        // The captured element has the authored one's type, so the saved bytes, paths included,
        // can be compared.
        Env::ElementBase* captured = newStageElement(authored == envmap ? Envmap : Projection);
        captured->copyFromTask(*task);
        EXPECT_EQ(bytesOf(*captured), bytesOf(*authored));
        captured->release();
        task->release();
    }
    envmap->release();
    projector->release();
    delete resources;
}

}  // namespace
