// The mission scripts' stage slots and stage placement, the rendering
// switches with their gates, the shadow and light settings, and the sound
// functions, called from script as missions call them.
#include "GameZo.h"
#include "ResStageEnv.h"
#include "SoundZo.h"
#include "StageElements.h"
#include "SysStage.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "qeDebug.h"
#include "qeRender.h"
#include "qeResource.h"
#include "qeTask.h"
#include "scriptTestRun.h"
#include "sysScript.h"
#include "testTempFolder.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class StageGlobals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resource root is the temporary folder, so every path a script passes to
        // LoadStageResource is resolved against it, and paths that climb out of it are refused.
        ASSERT_TRUE(resources_.initWithRoot(folder_.path().c_str()));
        script_.init(nullptr);
        stage_.init(nullptr);
        // Puts the functions the test scripts call, such as LocateStage, LoadStageResource and the
        // sound functions, into the global VM.
        registerMissionFunctions(SquirrelVM::GetVMPtr());
        // The script system's resident scripts are not part of these tests.
        capture_.clear();
    }

    void TearDown() override
    {
        // Empties every stage slot before the stage system is ended, so a stage loaded by one test
        // is not left in the global slots for the next test.
        for (qe::s32 slot = 0; slot < kStageResourceSlots; ++slot) setStageResource(slot, nullptr);
        stage_.term();
        tasks_.clearAll();
        script_.term();
    }

    // Saves a stage of three default elements under the root.
    void writeStage(const std::string& name)
    {
        auto* env = new ResStageEnv();
        // The types 1, 2 and 2 give three elements, which is the count LocateStage reports once
        // this stage is in a slot.
        for (qe::u32 type : {1u, 2u, 2u}) {
            ResStageEnv::ElementBase* element = newStageElement(type);
            env->addElement(type, element);
            element->release();
        }
        // The file is made in the temporary folder first, and saveFile then writes the stage to
        // its full path.
        folder_.write(name);
        EXPECT_TRUE(env->saveFile((folder_ / name).c_str()));
        env->release();
    }

    // Returns the script's error text, so an empty string means the source ran to its end.
    static std::string run(const std::string& source) { return runScriptSource(source); }

    // The value of a script expression as a double (NaN when the run fails).
    static double value(const std::string& expression)
    {
        // Wraps the expression so that any number comes back as a float, and booleans are turned
        // into 1 or 0 by the callers. For example, "LocateStage(2)" runs as ::result <-
        // (LocateStage(2)).tofloat();. A failed run gives NaN, which equals no expected value, so
        // the check fails.
        if (!run("::result <- (" + expression + ").tofloat();").empty()) return NAN;
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        // Reads ::result from the root table through the VM stack, then pops it so the stack is
        // left as it was found.
        sq_pushobject(vm, SquirrelVM::GetRootTable().GetValue("result").GetObjectHandle());
        SQFloat result = 0;
        sq_getfloat(vm, -1, &result);
        sq_pop(vm, 1);
        return result;
    }

    qetest::TempFolder folder_;
    qe::system::Resource resources_;
    qe::system::Task tasks_;
    SysScript script_;
    SysStage stage_;
    qe::system::GameZo game_;
    qe::diag::Capture capture_;
};

TEST_F(StageGlobals, StageSlotsLoadPlaceAndClear)
{
    writeStage("stage/test.sge");
    EXPECT_EQ(0.0, value("LocateStage(0)"));  // empty slot
    EXPECT_EQ(0.0, value("LoadStageResource(\"stage/missing.sge\", 0) ? 1 : 0"));
    // Slot 4 is refused, while the same file loads into slot 2.
    EXPECT_EQ(0.0, value("LoadStageResource(\"stage/test.sge\", 4) ? 1 : 0"));
    EXPECT_EQ(1.0, value("LoadStageResource(\"stage/test.sge\", 2) ? 1 : 0"));
    ASSERT_NE(nullptr, getStageResource(2));

    // Every element is counted, also one whose task cannot be made yet.
    EXPECT_EQ(3.0, value("LocateStage(2)"));
    // Loading also places the stage, because the stage system's environment is the very resource
    // held in the slot.
    EXPECT_EQ(getStageResource(2), stage_.getEnvironment());

    run("ClearStageResource(2);");
    EXPECT_EQ(nullptr, getStageResource(2));
    EXPECT_EQ(0.0, value("LocateStage(2)"));
    EXPECT_NE(nullptr, stage_.getEnvironment());  // the placed stage stays

    // Fills two slots so the next call has more than one slot to empty.
    run("LoadStageResource(\"stage/test.sge\", 0); LoadStageResource(\"stage/test.sge\", 3);");
    run("ClearStageResourceAll();");
    for (qe::s32 slot = 0; slot < kStageResourceSlots; ++slot) EXPECT_EQ(nullptr, getStageResource(slot));
}

TEST_F(StageGlobals, PathsOutsideTheResourceRootAreScriptErrors)
{
    writeStage("stage/test.sge");
    folder_.write("outside/secret.sge");
    // These are relative climbs, a backslash form (the C++ escapes become "..\\" in the script
    // string, which the script reads as one backslash), an absolute path, a drive-relative path,
    // and a path that climbs after a "." step.
    for (const char* path : {"../outside.sge", "stage/../../outside.sge", "..\\\\outside.sge", "/etc/passwd",
                             "C:stage/test.sge", "stage/./../.."}) {
        const std::string call = std::string("LoadStageResource(\"") + path + "\", 0);";
        EXPECT_NE(std::string::npos, run(call).find("lies outside the resource root")) << path;
        // A refused path leaves slot 0 empty each time, not only a script error.
        EXPECT_EQ(nullptr, getStageResource(0)) << path;
    }
    // Climbing back out of a folder the path went into stays below the root.
    EXPECT_EQ(1.0, value("LoadStageResource(\"stage/../stage/test.sge\", 0) ? 1 : 0"));
}

TEST_F(StageGlobals, RenderingSwitchesFollowTheSettingsAndTheDevice)
{
    // The device caps and render settings are global, so they are saved here and put back at the
    // end of the test.
    const qe::render::DeviceCaps saved = qe::render::getDeviceCaps();
    const RenderSettings settings = *getRenderSettings();
    struct Case {
        bool capable;
        int manyLight;
        int shadow;
        bool deferred;
        bool directional;
    };
    // Deferred rendering and point shadows need both a readable depth buffer and "ManyLight";
    // directional shadows follow only "Shadow". Case two loses deferred but keeps directional
    // shadows; case three loses both.
    const Case cases[] = {
        {true, 1, 1, true, true},
        {true, 0, 1, false, true},   // "ManyLight" off
        {false, 1, 0, false, false},  // no readable depth; "Shadow" off
    };
    for (const Case& c : cases) {
        qe::render::DeviceCaps caps;
        caps.pixelShaderMajor = 3;
        caps.simultaneousRenderTargets = 4;
        caps.readableDepth = c.capable;
        qe::render::setDeviceCaps(caps);
        qe::render::setShaderModel(3);
        getRenderSettings()->ManyLight = c.manyLight;
        getRenderSettings()->Shadow = c.shadow;
        // Asks for all three switches, so each Is... query reports what the gates allowed rather
        // than what was asked for.
        run("SetEnableDeferred(true); SetEnableShadowPoint(true); SetEnableShadowDir(true);");
        EXPECT_EQ(c.deferred, value("IsEnableDeferred() ? 1 : 0") == 1.0) << c.capable << c.manyLight;
        EXPECT_EQ(c.deferred, value("IsEnableShadowPoint() ? 1 : 0") == 1.0) << c.capable << c.manyLight;
        EXPECT_EQ(c.deferred, value("IsCapableDefferd() ? 1 : 0") == 1.0) << c.capable << c.manyLight;
        EXPECT_EQ(c.directional, value("IsEnableShadowDir() ? 1 : 0") == 1.0) << c.shadow;
        // Turning deferred off holds in every case, whether or not the device could run it.
        run("SetEnableDeferred(false);");
        EXPECT_EQ(0.0, value("IsEnableDeferred() ? 1 : 0"));
    }
    *getRenderSettings() = settings;
    qe::render::setDeviceCaps(saved);
}

TEST_F(StageGlobals, ShadowBoxDistanceAndLightColourSets)
{
    const qe::render::ShadowBounds bounds = *qe::render::getShadowBounds();
    qe::render::ShadowParam param;
    ASSERT_TRUE(qe::render::getShadowParam(param, 0));
    const qe::render::ShadowParam savedParam = param;

    // The range sets only the y bounds of the shadow box, and x stays as it was. The distance
    // moves farZ a quarter of the way towards 2000: for example, a farZ of 1000 becomes 1000 +
    // (2000 - 1000) * 0.25 = 1250, while nearZ is unchanged.
    run("SetShadowRangeY(0.0, 1000.0, 1.0); SetShadowDist(2000.0, 0.25);");
    EXPECT_EQ(0.0f, qe::render::getShadowBounds()->minY);
    EXPECT_EQ(1000.0f, qe::render::getShadowBounds()->maxY);
    EXPECT_EQ(bounds.minX, qe::render::getShadowBounds()->minX);
    qe::render::getShadowParam(param, 0);
    EXPECT_EQ(savedParam.farZ + (2000.0f - savedParam.farZ) * 0.25f, param.farZ);
    EXPECT_EQ(savedParam.nearZ, param.nearZ);

    run("SetLightIntensity(1, ColorFloat(0.5, 0.25, 0.125, 1.0));");
    EXPECT_EQ(0.25f, game_.lightColourFactors[1].g);
    const qe::ColorFloat before = game_.lightColourFactors[3];
    // An index of 4 or -1 causes no script error. The failed check is captured instead, and factor
    // 3 keeps its value.
    EXPECT_EQ("", run("SetLightIntensity(4, ColorFloat(9.0, 9.0, 9.0, 9.0)); SetLightIntensity(-1, ColorFloat());"));
    EXPECT_EQ(std::vector<std::string>{"type index over"}, capture_.failedChecks());
    EXPECT_EQ(before.r, game_.lightColourFactors[3].r);

    // No light or tone map task: the defaults.
    EXPECT_EQ(1.0, value("GetDirLightColor().a"));
    EXPECT_EQ(0.0, value("GetDirLightColor().r"));
    qe::render::setShadowBounds(bounds);
    qe::render::setShadowParam(savedParam, 0);
}

TEST_F(StageGlobals, SoundVolumesFadeAndTheSavedSettings)
{
    SoundZo sound;
    const SoundSettings savedSettings = *getSoundSettings();
    const std::string ini = folder_ / "sound.ini";
    // Points the settings path at the temporary folder, so _saveSoundConfig writes the file that
    // the test reads back.
    std::strncpy(getSoundSettings()->path, ini.c_str(), sizeof(getSoundSettings()->path) - 1);

    // Script volumes are clamped to the range 0 to 1 in both directions.
    run("SetVolumeSE(1.5);");
    EXPECT_EQ(1.0, value("GetVolumeSE()"));
    run("SetVolumeSE(-1.0);");
    EXPECT_EQ(0.0, value("GetVolumeSE()"));

    struct Case {
        float music, effects;
        const char* written;
    };
    // 0.55 read from "sound.ini" is 55.0000012 times 100 in double, 55 in single precision.
    for (const Case& c : {Case{0.501f, 0.0f, "BGMVolume = 51\nSEVolume = 0\n"},
                          Case{55 / 100.0f, 1.0f, "BGMVolume = 55\nSEVolume = 100\n"}}) {
        sound.setBGMVolume(c.music);
        sound.setSEVolume(c.effects);
        EXPECT_EQ(1.0, value("_saveSoundConfig() ? 1 : 0"));
        EXPECT_EQ(c.written, qetest::readFile(ini));
    }

    // A fade of zero seconds takes the whole volume in one step of 1.0.
    EXPECT_EQ(1.0, value("FadeOutBGM(0.0) ? 1 : 0"));
    EXPECT_EQ(1.0f, sound.getFadeOutStep());
    EXPECT_EQ(1.0, value("IsInFadeOutBGM() ? 1 : 0"));
    // A two-second fade gives a step of 1 / (2 × 60) = 1/120, which is a per-frame step at 60
    // frames a second.
    EXPECT_EQ(0.0, value("FadeOutBGM(2.0) ? 1 : 0"));  // already fading; the step is still taken
    EXPECT_EQ(1.0f / 120.0f, sound.getFadeOutStep());
    // An unknown sound number makes PlaySE return false.
    EXPECT_EQ(0.0, value("PlaySE(12345) ? 1 : 0"));
    *getSoundSettings() = savedSettings;
}

}  // namespace
