// TaskPlayerSefa: the main player character. Every frame it reads the
// controls (buffered presses, camera-relative movement, jump), turns toward
// its movement, chooses its motion, refills its skill points and starts the
// coroutines of its script "game/chara/chara0000/sefra.bnt" by name when a
// cached press asks for an action; the script decides the attack chains and
// calls back the makers, the points, the combo state, the three sword trails
// and the after-images offered here.
#pragma once

#include "ModParticleDriver.h"
#include "ModTrail.h"
#include "SysRecord.h"
#include "TaskHUD.h"
#include "TaskPlayer.h"

namespace qe::resource { class Model; class MotionPack; }

// A sword trail the script switches on for a while: on at `start`, off at
// `end`, both counted from the switch-on request.
struct TimedTrail {
    ModTrail trail;
    qe::f32 start = 0.0f;
    qe::f32 elapsed = 0.0f;
    qe::f32 end = 0.0f;
};

class TaskPlayerSefa : public TaskPlayer, public ScorePlayer, public RecordPlayer {
public:
    static constexpr qe::s32 kTrailCount = 3;
    static constexpr qe::s32 kSwordJoint = 305;
    static constexpr qe::u32 kSkillUnitPoints = 1000;
    static constexpr qe::u32 kSpellPointsMax = 1000;
    // Button-cache entries.
    enum Entry : qe::s32 { EntryJump = 0, EntryCombo = 1, EntrySkill = 2, EntrySpell = 3 };
    // Action states the scripts and the native side share.
    enum Action : qe::s32 { ActionFree = 0, ActionDead = 1, ActionDown = 13 };

    TaskPlayerSefa();
    ~TaskPlayerSefa() override;

    void onFinalRelease() override;
    qe::b32 setup() override;
    void update() override;
    // Forgets the heads-up display tasks that have ended.
    void lateUpdate() override;
    // Kills the heads-up display tasks with the player.
    void clearParent() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    qe::b32 setModel(qe::resource::Model* model) override;
    void setupMotionTable() override;
    void updateMotionState() override;
    void onDeath() override;
    void onAttackHit(TaskCharacter* target, const HitRecord& record) override;

    void setRevive() override;
    void setJump(bool request) override { jumpRequest = request ? 1 : 0; }
    qe::s32 getSkillUnitCount() override { return skillUnitCount; }
    void setSkillUnitCount(qe::s32 count) override;
    void drawCopied(qe::f32 angle, qe::f32 distance, qe::f32 turn, const qe::ColorFloat& colour) override;
    void setEnableRenderMainModel(bool enable) override { showModel = enable ? 1 : 0; }
    bool useSpellPoint() override;
    void addSpellPoint(qe::s32 points) override;
    void beginTrail(qe::s32 index, qe::f32 delay, qe::f32 duration) override;
    void endTrail(qe::s32 index) override;
    qe::s32 getComboState() override { return comboState; }
    void setComboState(qe::s32 state) override;
    qe::s32 getComboStateMax() override { return level + 1; }
    qe::s32 getSkillCursor() override { return static_cast<qe::s32>(skillCursor); }
    qe::s32 getSkillCount() override { return 3; }
    qe::f32 getSkillTrace() override { return skillTrace; }
    bool isAttack() override { return actionState >= 2 && actionState <= 12; }
    bool isCombo() override { return actionState >= 2 && actionState <= 7; }
    void setFloatingTimer(qe::f32 seconds) override { floatingTimer = seconds; }
    bool isFloating() override { return floatingTimer > 0.0f; }
    void makeSlash(qe::s32 damage) override;
    void makeRollingSlash(qe::s32 damage) override;
    void makeAttackCone(qe::f32 length, qe::f32 radius, qe::f32 lengthFactor, qe::f32 lengthAdd, qe::f32 radiusFactor,
                        qe::f32 radiusAdd, qe::f32 radiusWait, qe::f32 lifeTime) override;
    TaskAttackBase* makeSpFirst(const qe::math::Vector3& offset, qe::f32 radius, qe::f32 lifeTime,
                                qe::f32 reactionTime, qe::f32 hitStopTime, qe::f32 hitStopRatio) override;
    void makeSpFinish(qe::f32 radiusMax, qe::f32 radiusAdd, qe::f32 heightMax, qe::f32 heightAdd, qe::f32 damage,
                      qe::f32 lifeTime, qe::f32, qe::f32) override;

    // What the score keeping asks of the main player; the level is also
    // what it takes over from the records when a mission makes it.
    bool isControllable() const override { return TaskPlayer::isControllable(); }
    bool hasLife() const override { return isCharaAlive(); }
    bool setLevelValue(qe::s32 value) override
    {
        level = value;
        return true;
    }

    // The skill counter's "threadExtendSignal" in its coroutine slot 1; false
    // without a counter.
    bool bootSkillExtendSignal();
    // Shows or hides the skill counter.
    void setSkillCounterRender(bool show);

    // Where the game camera looks: handed to the game camera every frame.
    qe::math::Vector3 getCameraGoal() { return *getPos() + cameraGazeOffset; }

    qe::b32 jumpRequest = 0;
    qe::s32 level = 4;
    qe::f32 floatingTimer = 0.0f;
    qe::s32 comboState = 2;
    qe::u32 skillPoints = 100;
    qe::s32 skillUnitCount = 2;
    qe::u32 spellPoints = kSpellPointsMax;
    TimedTrail trails[kTrailCount];
    ModFootEffect footDust;
    qe::u32 skillCursor = 1;
    qe::f32 skillTrace = 1.0f;
    // The heads-up display tasks the player made at setup. The task system
    // owns them; the player writes their values and kills them with itself.
    qe::WeakRef<TaskValueIndicator> lifeGauge;
    qe::WeakRef<TaskValueHUD> skillCounter;
    qe::WeakRef<TaskValueHUD> spellCounter;

private:
    // The steps of the frame, in the order update runs them.
    void applyKnockBack();
    void refillSkillPoints();
    void updateControl();
    void startAction();
    void turnSkillCursor();
    void updateCameraGoal();
    void updateRunSoundAndFacing();
    void updateTrails(qe::f32 dt);
    void updateFootDust();
    // The heads-up display: made once, fed every frame, killed with the player.
    void makeHUD();
    void showPoints();
    void showLife();
    void killHUD();

    // Starts a coroutine of the script in its first free slot; false when
    // the script lacks it.
    bool bootAction(const char* name);
    // Motion-end actions of the motion table.
    qe::b32 endKnockedDown(qe::s32, qe::s32);
    qe::b32 endGetUp(qe::s32, qe::s32);
    void switchMotionState(qe::u32 state);
    void chooseDamageReaction();
    void releaseHeldModels();
    void ownSlash(TaskAttackFollowing& attack, qe::s32 damage, const qe::math::Vector3& offset);
    // What every attack of the player shares: its targets, the player its
    // owner, its collision drawn.
    void ownAttack(TaskAttackBase& attack);

    qe::resource::Model* thrownModel_ = nullptr;
    qe::resource::MotionPack* thrownMotions_ = nullptr;
    qe::module::Material* afterImageMaterial_ = nullptr;
};
