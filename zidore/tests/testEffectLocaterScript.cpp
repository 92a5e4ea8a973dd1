// The effect locator as scripts and stages meet it: its script class, a
// locator script that drives particles, the stage element that places it,
// and the effect, screen and balloon globals called with hostile values.
#include "SquirrelBindClass.h"
#include "StageElements.h"
#include "SysUI.h"
#include "TaskBackground.h"
#include "TaskEffectLocater.h"
#include "TaskStage.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "missionFuncsEffect.h"
#include "qePlay.h"
#include "qeScreen.h"
#include "qeTask.h"
#include "scriptDriverFixture.h"
#include "scriptTestRun.h"

namespace {

class EffectLocaterScript : public ScriptDriverFixture {
protected:
    // Runs once per suite so that the stage elements' createTask can make locator tasks.
    static void SetUpTestSuite() { installStageElementTasks(); }

    // The script system starts before mission functions are registered into its VM. The capture is
    // cleared last so set-up diagnostics are not counted.
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        startScriptSystem();
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        capture_.clear();
    }

    void TearDown() override
    {
        // Tasks are cleared while the script system still exists, before the base fixture tears it
        // down.
        tasks_.clearAll();
        ScriptDriverFixture::TearDown();
    }

    static std::string run(const std::string& source) { return runScriptSource(source); }

    qe::system::Task tasks_;
};

// setupProc sizes driver 0 to 16. Each update launches 2 particles from the locator's origin with
// life 1 s, speed 3, no damping and zero gravity. renderProc stores the visibility as 1 or 0 in
// ::visible.
const char* const kSparkScript =
    "function setupProc(self) { self.initDriverDir(0, 16); }\n"
    "function updateProc(self) {\n"
    "  local p = ParamRandumParticle();\n"
    "  p.life0 = 1.0; p.life1 = 1.0; p.speed0 = 3.0; p.speed1 = 3.0; p.atten = 1.0;\n"
    "  p.size0 = 20.0; p.size1 = 20.0;\n"
    "  self.launchRandomDirLine(0, 2, Vec3(0.0, 0.0, 0.0), p, 0.0);\n"
    "}\n"
    "function renderProc(self) { ::visible <- self.isVisible() ? 1 : 0; }\n";

TEST_F(EffectLocaterScript, ItsScriptDrivesItsParticles)
{
    ResScript* script = loadScript("sparks", kSparkScript);
    auto* locater = new TaskEffectLocater();
    ASSERT_TRUE(locater->setResource(script));
    // The test holds its own reference: after kill and one update it releases it itself.
    locater->addRef();
    tasks_.push(locater, 0);
    for (int frame = 0; frame < 3; ++frame) tasks_.update();
    // Rendering is what runs renderProc, so ::visible is only set from here on.
    tasks_.renderTasks();
    EXPECT_EQ(16, locater->drivers[0].getCapacity());
    // Three updates of 2 launches each with a 1 s life: none has died, so 6 are live.
    ASSERT_EQ(6u, locater->drivers[0].liveCount());
    // Launched along +Z at 3 units per frame by the update procedure, which
    // runs before the drivers step: the first pair has flown three frames.
    const auto* first = static_cast<const ParticleEffectDirection*>(locater->drivers[0].getLiveList()[0]);
    // Three frames at 3 units each gives z 9.
    EXPECT_NEAR(9.0f, first->position.z, 1e-4f);
    EXPECT_EQ(1, global("visible").ToInteger());
    EXPECT_TRUE(capture_.failedChecks().empty());
    locater->kill();
    tasks_.update();
    locater->release();
}

TEST_F(EffectLocaterScript, TheStageElementPlacesAndReadsBackTheLocater)
{
    ResScript* script = loadScript("sparks", kSparkScript);
    auto* element = new ResStageEnv::ElementEffectLocater();
    // The path and translation are what copyToTask hands to the created locator.
    element->paths[0] = script->getPath();
    element->block.transform.translation = qe::math::Vector3(1.0f, 2.0f, 3.0f);
    qe::task::TaskBase* task = element->createTask();
    auto* locater = dynamic_cast<TaskEffectLocater*>(task);
    ASSERT_NE(nullptr, locater);
    element->copyToTask(*task);
    // Released after copyToTask, so the locator must not depend on the element afterwards.
    element->release();
    EXPECT_EQ(script, locater->driver.getScript());
    EXPECT_FLOAT_EQ(2.0f, locater->getPos()->y);

    locater->addRef();
    tasks_.push(locater, 0);
    tasks_.update();
    EXPECT_EQ(2u, locater->drivers[0].liveCount());
    // The particle starts at the locator's z 3 and flies 3 units in the same update, so its z is
    // 6.
    EXPECT_FLOAT_EQ(3.0f, locater->drivers[0].getLiveList()[0]->position.z - 3.0f);

    auto* back = new ResStageEnv::ElementEffectLocater();
    // Reading back is the inverse of copyToTask: the path and translation must come back
    // unchanged.
    back->copyFromTask(*locater);
    EXPECT_EQ(script->getPath(), back->paths[0]);
    EXPECT_FLOAT_EQ(1.0f, back->block.transform.translation.x);
    back->release();
    locater->kill();
    tasks_.update();
    locater->release();
}

// The demo stage's spark fountain, as built from data/: it makes its pool,
// sprays upward from its line and draws while it is in view.
TEST_F(EffectLocaterScript, TheDemoStagesFountainSpraysSparks)
{
    // The built script is copied under root_, so its path lies inside the test's resource folder.
    const std::filesystem::path script = root_ / "script" / "sparkle.bnt";
    std::filesystem::copy_file(std::filesystem::path(QE_BUILT_RESOURCES) / "stage/demo/sparkle.bnt", script);
    auto* element = new ResStageEnv::ElementEffectLocater();
    element->paths[0] = script.string();
    element->block.transform.rotation.rotationAxis(qe::math::AXIS_X, -1.5707964f);  // +Z up, as placed
    qe::task::TaskBase* task = element->createTask();
    auto* locater = dynamic_cast<TaskEffectLocater*>(task);
    ASSERT_NE(nullptr, locater);
    element->copyToTask(*task);
    element->release();
    locater->addRef();
    tasks_.push(locater, 0);
    // Both update and lateUpdate run each frame, the same pair of calls each of the 20 frames.
    for (int frame = 0; frame < 20; ++frame) {
        tasks_.update();
        tasks_.lateUpdateTasks();
    }
    EXPECT_EQ(256, locater->drivers[0].getCapacity());
    EXPECT_EQ(60u, locater->drivers[0].liveCount());
    EXPECT_GT(locater->gravity[0], 0.0f);
    // An average y above 10 means the upward launch outweighs the positive gravity so far.
    EXPECT_GT(locater->drivers[0].averagePosition().y, 10.0f);  // on their way up
    EXPECT_TRUE(locater->isVisible());
    EXPECT_TRUE(capture_.failedChecks().empty());
    locater->kill();
    tasks_.update();
    locater->release();
}

TEST_F(EffectLocaterScript, TheScriptClassChecksItsArguments)
{
    struct Case {
        const char* call;
        const char* error;
        const char* failedCheck;
    };
    // ::l is made by the first case and used by all later ones, so order matters. 4294967296 + 8
    // is refused, and the check text holds the whole count 4294967304 rather than its low bits 8.
    // Wrong argument classes raise; script-side index checks only record a failed check.
    const Case cases[] = {
        {"::l <- TaskEffectLocater(); ::r <- l.isVisible();", "", nullptr},
        {"::l.setEnableCulling(true); ::r <- l.isVisible();", "", nullptr},
        {"::l.initDriverDir(4, 10);", "", "index over"},
        {"::l.drawDirParticle(-1, 0);", "", "index over"},
        {"::l.initDriverDir(0, 4294967296 + 8);", "", "パーティクル数が範囲外:4294967304"},
        {"::l.launchRandomDirLine(0, 5, Vec3(), ParamRandumParticle(), 0.5);", "", nullptr},
        {"::l.setCullingSphere(Vec3(), 1);", "Incorrect function argument", nullptr},
        {"::l.launchRandomDirLine(0, 5, Vec3(), Vec3(), 0.5);", "Incorrect function argument", nullptr},
        {"::r <- l.getPosElem(3);", "getPosElem: index out of range", nullptr},
        {"local q = Quat(); q.rotationY(1.0); ::l.setQuat(q); ::l.setQuat(l.getQuat());", "", nullptr},
        {"::l.setPos(Vec3(1.0, 2.0, 3.0)); ::r <- l.getPosElem(2).tointeger();", "", nullptr},
        {"::r <- TaskEffectLocater.isVisible.call(Vec3());", "Invalid Instance Type", nullptr},
    };
    for (const Case& test : cases) {
        // Cleared per case so each case's failed checks are counted alone.
        capture_.clear();
        EXPECT_EQ(test.error, run(test.call)) << test.call;
        const std::vector<std::string> checks = capture_.failedChecks();
        if (test.failedCheck) {
            ASSERT_EQ(1u, checks.size()) << test.call;
            EXPECT_NE(std::string::npos, checks[0].find(test.failedCheck)) << test.call;
        } else {
            EXPECT_TRUE(checks.empty()) << test.call;
        }
    }
    // The last case raises before assigning, so ::r keeps 3 from getPosElem(2) of Vec3(1, 2, 3).
    EXPECT_EQ(3, global("r").ToInteger());
}

TEST_F(EffectLocaterScript, EffectHandlesFindTheirSequenceWhole)
{
    // A play system local to this test, holding one 600-long sequence under id 7, is what the
    // globals reach.
    qe::system::Play plays;
    ASSERT_TRUE(plays.init(nullptr));
    auto* sequence = new qe::resource::Play();
    sequence->totalLength = 600;
    ASSERT_TRUE(plays.registerPlay(7, sequence));
    sequence->release();

    // 8 is not registered, so no handle: 0.
    EXPECT_EQ(0, globalFunc::PlayEffect(8, qe::math::Vector3()));  // not registered
    const qe::s64 handle = globalFunc::PlayEffect(7, qe::math::Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_GT(handle, 0);
    qe::play::TaskPlayRoot* root = plays.findRoot(static_cast<qe::PlayHandle>(handle));
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(globalFunc::IsPlayingEffect(handle));
    // The handle plus 2^32 has the same low bits, yet must not be found.
    EXPECT_FALSE(globalFunc::IsPlayingEffect(handle + (qe::s64(1) << 32)));
    EXPECT_TRUE(globalFunc::SetEffectPos(handle, qe::math::Vector3(4.0f, 5.0f, 6.0f)));
    EXPECT_FLOAT_EQ(5.0f, root->getPos()->y);

    // The last axis with a positive angle wins; negative angles are ignored.
    struct Turn {
        qe::math::Vector3 degrees;
        qe::math::Vector3 axis;
        float radians;
    };
    // (90, 0, 0) turns 90 degrees about X. In (90, 45, 0) the later Y wins with 45 degrees, about
    // 0.785 rad. In (-30, 0, 0) the negative angle is ignored, giving a zero turn.
    const Turn turns[] = {
        {{90.0f, 0.0f, 0.0f}, qe::math::AXIS_X, 1.5707963f},
        {{90.0f, 45.0f, 0.0f}, qe::math::AXIS_Y, 0.78539819f},
        {{-30.0f, 0.0f, 0.0f}, qe::math::AXIS_X, 0.0f},
    };
    for (const Turn& turn : turns) {
        EXPECT_TRUE(globalFunc::RotateEffect(handle, turn.degrees));
        qe::math::QUATERNION expected;
        expected.rotationAxis(turn.axis, turn.radians);
        const qe::math::QUATERNION& got = *root->getQuat();
        EXPECT_NEAR(expected.x, got.x, 1e-6f) << turn.degrees.x << " " << turn.degrees.y;
        EXPECT_NEAR(expected.y, got.y, 1e-6f) << turn.degrees.x << " " << turn.degrees.y;
        EXPECT_NEAR(expected.w, got.w, 1e-6f) << turn.degrees.x << " " << turn.degrees.y;
    }

    // Placed once in a background's space, its scale left out.
    auto* background = new TaskBackground();
    background->transform.translation = qe::math::Vector3(100.0f, 0.0f, 0.0f);
    background->transform.rotation.rotationAxis(qe::math::AXIS_Y, 1.5707964f);
    background->transform.scale = qe::math::Vector3(2.0f, 2.0f, 2.0f);
    // An empty task argument places nothing.
    EXPECT_FALSE(globalFunc::AdjustEffectEvent(handle, TaskArg<TaskBackground>()));
    EXPECT_TRUE(globalFunc::AdjustEffectEvent(handle, TaskArg<TaskBackground>(background)));
    EXPECT_NEAR(106.0f, root->getPos()->x, 1e-3f);
    EXPECT_NEAR(5.0f, root->getPos()->y, 1e-3f);
    EXPECT_NEAR(-4.0f, root->getPos()->z, 1e-3f);
    EXPECT_NEAR(1.0f, root->getScale()->x, 1e-5f);
    // A cut handle is refused here too.
    EXPECT_FALSE(globalFunc::BindEffectBG(handle + (qe::s64(1) << 32), TaskArg<TaskBackground>(background)));
    EXPECT_TRUE(globalFunc::BindEffectBG(handle, TaskArg<TaskBackground>(background)));
    background->release();

    for (int frame = 0; frame < 30; ++frame) tasks_.update();
    // 30 updates bring the time near 29/60 s, within two frames either way.
    EXPECT_NEAR(29.0f / 60.0f, globalFunc::GetEffectTime(handle), 2.0f / 60.0f);
    EXPECT_TRUE(globalFunc::StepEffect(handle));
    EXPECT_TRUE(globalFunc::KillEffect(handle));
    tasks_.update();
    EXPECT_FALSE(globalFunc::IsPlayingEffect(handle));
    // The first kill took effect after one update, so the handle now names nothing and a second
    // kill answers false.
    EXPECT_FALSE(globalFunc::KillEffect(handle));
    tasks_.clearAll();
}

TEST_F(EffectLocaterScript, EffectAndScreenGlobalsRefuseHostileValues)
{
    // A local screen and UI system give the screen and balloon globals something to act on.
    qe::system::Screen screen;
    SysUI ui;
    const qe::s32 balloon = ui.issueBalloon("hello", "", -1, BalloonParam(), 5.0f);
    ASSERT_GT(balloon, 0);
    SquirrelVM::GetRootTable().SetValue("balloon", static_cast<SQInteger>(balloon));

    struct Case {
        const char* call;
        const char* error;
    };
    // Values past 2^32 whose low bits name a valid slot, id or face (3, 1, the live balloon) must
    // still be refused. The three paths leave the resource folder by "..", by an absolute path and
    // by backslash steps.
    const Case cases[] = {
        {"DrawFullScreenSprite(46, ColorFloat(), 1.0);", "DrawFullScreenSprite: slot out of range"},
        {"DrawFullScreenSprite(-1, ColorFloat(), 1.0);", "DrawFullScreenSprite: slot out of range"},
        {"DrawFullScreenSprite(4294967296 + 3, ColorFloat(), 1.0);", "DrawFullScreenSprite: slot out of range"},
        {"::r <- PlayEffect(4294967296 + 1, Vec3());", ""},
        {"if (KillEffect(4294967297) || StepEffect(-1) || IsPlayingEffect(0)) throw \"answered\";", ""},
        {"if (SetEffectPos(77, Vec3()) || RotateEffect(77, Vec3()) || GetEffectTime(77) != 0.0) throw \"answered\";",
         ""},
        {"GetGraphHandle(\"../outside.dds\", false);", "GetGraphHandle: path outside the resource folder"},
        {"GetGraphHandle(\"/etc/hosts\", true);", "GetGraphHandle: path outside the resource folder"},
        {"LoadMinimap(\"map/..\\\\..\\\\x.dds\", RangeF(), RangeF());",
         "LoadMinimap: path outside the resource folder"},
        {"CloseGraphHandle(GetGraphNull());", ""},
        {"if (DrawGraph(GetGraphNull(), 0, GraphParam())) throw \"drawn\";", ""},
        {"local g = GraphString(); g.fontBaseSize = -1; DrawChar(65, 0, g);", "DrawChar: font size out of range"},
        {"local g = GraphString(); g.scale = Vec2(1.0e30, 1.0); DrawString(\"a\", 0, g);",
         "DrawString: scale out of range"},
        {"local g = GraphString(); g.pass = 6; DrawChar(65, 0, g);", "DrawChar: pass out of range"},
        {"IssueBalloonEx(\"a\", \"b\", 4294967296, BalloonParam(), 1.0);", "IssueBalloonEx: face out of range"},
        {"if (KillBalloon(::balloon + 4294967296) || IsExpandBalloon(::balloon - 4294967296)) throw \"cut\";", ""},
        {"if (SetExpandSpeed(::balloon + 4294967296, 1.0)) throw \"cut\";", ""},
        {"if (!SetExpandSpeed(::balloon, 2.0) || !KillBalloon(::balloon)) throw \"missed\";", ""},
        {"if (DrawSkillIcon(4294967296, Point(), Size(), 0)) throw \"drawn\";", ""},
    };
    for (const Case& test : cases) EXPECT_EQ(test.error, run(test.call)) << test.call;
    // PlayEffect(2^32 + 1) returned 0, since its value names no registered sequence.
    EXPECT_EQ(0, global("r").ToInteger());
}

}  // namespace
