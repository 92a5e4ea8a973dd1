/*
 * Connects the game's upper-folder functions to the hooks that lower folders declare, and clears
 * those hooks again. installGameLinks hands each setter a table or function; removeGameLinks hands
 * the same setters an empty table or null. The score feed gets a single static HUD adapter, and
 * only while SysUI exists.
 */
#include "gameLinks.h"

#include "GameZo.h"
#include "SysCharacter.h"
#include "SysItem.h"
#include "SysRecord.h"
#include "SysUI.h"
#include "TaskCharacter.h"
#include "TaskCharacterScript.h"
#include "TaskEnemyScript.h"
#include "TaskPlayer.h"
#include "charaTypeFactories.h"
#include "missionFuncs.h"
#include "missionFunctionTable.h"
#include "sysScript.h"

namespace {

// The record system's score feed goes to the HUD while it exists.
class HudScoreDisplay final : public ScoreDisplay {
public:
    qe::s32 getActiveHitCount() const override
    {
        // Each call looks SysUI up again: with no HUD, the hit count is 0 and score updates are
        // dropped.
        const SysUI* ui = SysUI::getInstance();
        return ui ? ui->getActiveHitCount() : 0;
    }
    void setScoreTarget(qe::s64 score) override
    {
        if (SysUI* ui = SysUI::getInstance()) ui->setScoreTarget(score);
    }
    void presetScore(qe::s64 score) override
    {
        if (SysUI* ui = SysUI::getInstance()) ui->presetScore(score);
    }
};

ScoreDisplay* hudScoreDisplay()
{
    static HudScoreDisplay display;
    // Null while there is no HUD, even though the static adapter itself outlives it.
    return SysUI::getInstance() ? &display : nullptr;
}

}  // namespace

void installGameLinks()
{
    registerScriptTypeRegistrations(gameScriptTypes());
    registerMissionFunctionDefiner(&registerMissionFunctions);
    registerCharaTypeFactories(charaTypeFactories());
    registerPlayerFinder(&findPlayerTask);
    characterScript::registerEnemyPusher(&pushEnemyResult);
    TaskCharacter::setItemMaker(&SysItem::dropItem);
    qe::system::GameZo::setCameraTargetUpdate(&SysCharacter::updateGameCameraTargets);
    SysRecord::setScoreDisplaySource(&hudScoreDisplay);
}

void removeGameLinks()
{
    // Same setters as in installGameLinks, each given an empty table or null.
    registerScriptTypeRegistrations({});
    registerMissionFunctionDefiner(nullptr);
    registerCharaTypeFactories({});
    registerPlayerFinder(nullptr);
    characterScript::registerEnemyPusher(nullptr);
    TaskCharacter::setItemMaker(nullptr);
    qe::system::GameZo::setCameraTargetUpdate(nullptr);
    SysRecord::setScoreDisplaySource(nullptr);
}
