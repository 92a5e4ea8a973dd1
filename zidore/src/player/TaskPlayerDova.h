// TaskPlayerDova: the second player character. Its native side only moves
// it: the buttons are cached, the stick pushes it (times its move ratio),
// it turns toward the move and refills its skill points; every decision is
// its script's, called synchronously by name: "action" each control step,
// "motion" each motion update and "dead" when it dies (a missing function
// is skipped). It makes its life gauge and skill counter on the HUD and can
// carry one play effect bound to its body.
#pragma once

#include "TaskPlayer.h"
#include "qePlay.h"

class TaskValueHUD;
class TaskValueIndicator;

class TaskPlayerDova : public ScriptHooksAs<TaskPlayerDova, TaskPlayer> {
public:
    static constexpr const char* kScriptPath = "chara/Dovarina/dova.bnt";
    static constexpr qe::u32 kSkillUnitPoints = 1000;
    // Button-cache entries, as the main player's.
    enum Entry : qe::s32 { EntryJump = 0, EntryCombo = 1, EntrySkill = 2, EntrySpell = 3 };

    // The player with the character script at scriptPath below the resource
    // root (none when it is missing), its life gauge and its skill counter.
    explicit TaskPlayerDova(const char* scriptPath = kScriptPath);
    ~TaskPlayerDova() override;

    void onFinalRelease() override;
    void update() override;
    // Forgets the HUD tasks once they have ended, then the character's late update.
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;
    // Stops the body effect and ends both HUD tasks, then drops the parent.
    void clearParent() override;
    // The script's "motion", then the character's own motion processing.
    void updateMotionState() override;
    // Only the script's "dead": the character's own death handling is not run.
    void onDeath() override;

    void makeSlash(qe::s32 damage) override;
    // No test: the script decides when to jump.
    void jump() override;

    // A following tackle of the given sphere in front of the player; with
    // knockBack each hit throws the target away from the player.
    void makeTackle(const qe::math::Vector3& offset, qe::f32 radius, qe::s32 hitEffect, qe::f32 damage,
                    qe::f32 lifeTime, bool knockBack, qe::f32 knockBackSide, qe::f32 knockBackUp);
    // Spends units * 1000 points when there are that many; a negative count
    // is refused. The cost is exact: it never wraps.
    bool useSkillPoint(qe::s64 units);
    void setMoveRatio(qe::f32 ratio) { moveRatio = ratio; }
    // play >= 0: starts that play bound to the body (joint < 0) or to the
    // joint of that number, stopping the one held before; the handle, 0 when
    // the play could not start or the joint does not exist. play < 0: stops
    // the held effect; 0.
    qe::PlayHandle setPlayerEffect(qe::s32 play, qe::s32 joint);

    // The HUD tasks while they run; null once they have ended.
    TaskValueHUD* getSkillCounter() const { return skillCounter.get(); }
    TaskValueIndicator* getLifeGauge() const { return lifeGauge.get(); }
    qe::u64 getSkillPointCap() const;

    qe::u32 skillPoints = 100;
    qe::s32 skillPointMax = 5;
    qe::WeakRef<TaskValueHUD> skillCounter;
    qe::PlayHandle playerEffect = 0;
    qe::f32 moveRatio = 1.0f;
    qe::WeakRef<TaskValueIndicator> lifeGauge;

private:
    // The steps of the frame, in the order update runs them.
    void applyKnockBack();
    void controlStep();
    void updateCameraGoal();
    void updateFacing();
    void refillSkillPoints();
    void updateLifeGauge();

    void callScript(const char* name);
    void stopPlayerEffect();
    void makeHUDTasks();
    void killHUDTasks();
};
