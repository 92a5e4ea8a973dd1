// The game's own mission scripts, as the build compiled them: the tuning
// values, and the demo run from the title through the demo missions to the
// end of the game, without a window.
#include "logLines.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "qeScene.h"
#include "sysScript.h"
#include "winCommandLine.h"
#include "zidore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool g_shutdownRequested = false;

class MissionDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        qe::diag::setHeadlessConfirmAnswer(false);
        win::setCommandLine({"DovaAction", "-autoplay", "-demoexit"});
        g_shutdownRequested = false;
        setShutdownCallback([] { g_shutdownRequested = true; });
        resources_.initWithRoot(QE_BUILT_RESOURCES "/");
        scripts_ = new SysScript();
        scripts_->init(nullptr);
        loadMissionGlobals();
    }

    void TearDown() override
    {
        endMissionScene();
        scenes_.term();
        scripts_->term();
        delete scripts_;
        resources_.term();
        setShutdownCallback(nullptr);
        win::setCommandLine({"DovaAction"});
    }

    std::vector<std::string> linesWith(const std::vector<std::string>& texts) const
    {
        return qetest::linesWith(capture_, texts);
    }

    qe::diag::Capture capture_;
    qe::system::Resource resources_;
    qe::system::Scene scenes_;
    SysScript* scripts_ = nullptr;
};

TEST_F(MissionDemo, TheGameValuesScriptAnswersEveryNameTheGameReads)
{
    const char* const names[] = {
        "uiScoreX", "uiScroeY", "uiScoreDigitCount", "uiScoreLabelX", "uiDiffX", "uiDiffY", "uiDiffWidth",
        "uiDiffHeight", "uiHitSignX", "uiHitSignY", "uiScoreBonusX", "uiScoreBonusY", "uiScoreBonusWidth",
        "uiSkillBonusX", "uiSkillBonusY", "uiSkillBonusWidth", "hitCounterHold", "hitCounterDamage",
        "scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x", "skillBonus2x", "skillBonus3x",
        "skillBonus4x", "skillBonus5x", "levelUpBorder1", "levelUpBorder2", "playerSkillRegen", "playerReigeki",
        "dovaSkillPointMax", "dovaSkillRegen", "spellRegenZakoHit", "spellRegenBossHit", "spellRegenZakoDead",
        "spellRegenBossDead", "healSmall", "healLarge", "yoseiLife", "yoseiShot", "yoseiTackle", "yoseiWLife",
        "yoseiWShot", "yoseiWTackle", "vobbiLife", "vobbiScore", "vobbiBullet", "vobbiIcicleFall",
        "vobbiBulletBig", "vobbiIceBall", "vobbiTackle", "galdorArmLife", "galdorEmbers", "galdorEmbersTime",
    };
    for (const char* name : names) EXPECT_NE(0.0f, getGameValue(name)) << name;
    EXPECT_EQ(3.0f, getGameValue("hitCounterHold"));
    EXPECT_EQ(0.0f, getGameValue("uiScoreY"));  // the layout reads "uiScroeY"
    EXPECT_EQ(0.0f, getGameValue("noSuchValue"));
    EXPECT_EQ(1, getDifficulty());
    setDifficulty(2);
    EXPECT_EQ(2, getDifficulty());
    setDifficulty(1);
    EXPECT_TRUE(capture_.failedChecks().empty());
}

// The title under autoplay starts the playthrough with the demo run: the
// countdown, the stage, mission 2; then it goes on to the next mission (the
// whole playthrough needs the game's characters and runs in its own test).
TEST_F(MissionDemo, TheTitleStartsThePlaythroughWithTheDemoRun)
{
    requestMission(105);
    int frames = 0;
    for (; frames < 2000 && !capture_.contains("checkpoint: mission 11"); ++frames) stepFrameWith(gameSystemTable(), 16);
    ASSERT_TRUE(capture_.contains("checkpoint: mission 11")) << capture_.text();
    // Three seconds of title, a second and a half of ms001, three seconds of
    // the stage and up to a second of ms002.
    EXPECT_GT(frames, 180 + 90 + 180 + 30);
    std::vector<std::string> lines = linesWith({"シーン開始", "シーン終了", "ms105: ", "ms001: mission",
                                                "ms010: stage shown", "ms002: ", "playthrough: ", "checkpoint: "});
    // Up to the step to the next mission.
    lines.erase(std::find(lines.begin(), lines.end(), "checkpoint: mission 11") + 1, lines.end());
    EXPECT_EQ((std::vector<std::string>{"シーン開始：class mission::SceneScript", "ms105: ravuziz - press a button",
                                        "playthrough: 19 missions", "checkpoint: mission 1", "ms105: start",
                                        "シーン終了：class mission::SceneScript",
                                        "シーン開始：class mission::SceneScript", "ms001: mission 1",
                                        "シーン終了：class mission::SceneScript",
                                        "シーン開始：class mission::SceneScript", "ms010: stage shown",
                                        "シーン終了：class mission::SceneScript",
                                        "シーン開始：class mission::SceneScript", "ms002: mission 2",
                                        "checkpoint: mission 11"}),
              lines);
    EXPECT_FALSE(capture_.contains("Error:"));
    // Without a render device the stage's meshes cannot be built; nothing else fails.
    for (const std::string& check : capture_.failedChecks()) EXPECT_EQ("メッシュのデシリアライズに失敗", check);
    EXPECT_TRUE(capture_.contains("mission globals: ready"));
}

}  // namespace
