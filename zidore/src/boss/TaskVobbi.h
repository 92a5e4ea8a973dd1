// TaskVobbi: the ice boss. Its AI is its own state machine: between attacks
// it walks among six waypoints on a circle around its start point and keeps
// its distance from the player; it fires bursts of fanned shots, barrages of
// sliding icicles, rings of rolling big bullets, throws an ice block and
// tackles. Damage piles up in a stack that, once high enough, makes it answer
// at once by the player's distance. It draws four trails while it tackles,
// trails a cold mist and owns a fixed-layout life bar. At its defeat it
// leaves a burst and starts the mission's coroutine "threadVobbiFinish".
#pragma once

#include "ModParticleDriver.h"
#include "ModTrail.h"
#include "TaskEnemy.h"

class TaskHUDLifeBarVobbi;

class TaskVobbi : public TaskEnemy {
public:
    static constexpr const char* kScriptPath = "game/chara/chara0002/vobbi.bnt";
    static constexpr const char* kModelPath = "game/chara/chara0002/vobbu_M000.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/chara0002/motPack.mot";
    static constexpr const char* kFinishThread = "threadVobbiFinish";
    static constexpr int kWaypointCount = 6;
    static constexpr int kTrailCount = 4;
    static constexpr qe::s32 kTrailJoint = 1;
    static constexpr int kTrailEffectSlot = 19;
    static constexpr int kMistEffectSlot = 0;
    static constexpr int kMistParticles = 80;
    static constexpr int kSideTaskList = 2;
    // Damage in the stack above this is answered at once.
    static constexpr qe::f32 kDamageAnswerLevel = 30.0f;

    enum ActionState : qe::s32 {
        StateDecide = 0,
        StateDead = 1,
        StateWalk = 2,
        StateFan = 3,
        StateTackle = 4,
        StateIceThrow = 5,
        StateIcicles = 6,
        StateBigBullets = 7,
    };
    enum Sound : qe::u32 {
        SoundFan = 19,
        SoundIcicles = 20,
        SoundDefeat = 21,
        SoundIceThrow = 22,
        SoundBigBullets = 24,
        SoundTackle = 25,
    };

    TaskVobbi();
    ~TaskVobbi() override;

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void clearParent() override;
    qe::b32 setModel(qe::resource::Model* model) override;
    void setupMotionTable() override;
    void updateMotionState() override;
    qe::s32 getCharaGroup() const override { return GroupBoss; }
    void applyHit(const HitRecord& record) override;
    void onDeath() override;
    void stepAI() override;
    void onReachTarget() override;
    qe::b32 isTargetable() override { return true; }

    // The waypoint to walk to: the farthest one or, with equal odds, the one
    // before it (the one after it only for the top random number).
    qe::s32 chooseWaypoint();
    // A player exists and stands more than 300 units away.
    qe::b32 isPlayerFar();
    // The end of the death sequence: the boss takes up its AI with one life point.
    qe::b32 onDeathMotionEnd(qe::s32, qe::s32);

    // The attacks, pushed on the attacks' list with the boss as their owner.
    void shootFan(qe::b32 wide);
    void shootIcicles(qe::u32 volley);
    void shootBigBullets(qe::u32 ring);
    void throwIce();
    void startTackle();
    // Where every made attack goes: the attacks' task list.
    virtual void launch(TaskAttackBase* attack);

    // The four tackle trails on the trail joint of the skeleton; a skeleton
    // without it leaves them empty.
    void attachTrails();

    // n * r / 32767 for the game's random number r: 0..n, n only for r = 32767.
    static qe::s32 randomInt(qe::s32 n);

    TaskHUDLifeBarVobbi* getLifeBar() const { return lifeBar.get(); }

    qe::s32 burstPeriod = 7;
    qe::s32 burstCycle = 12;
    qe::s32 iciclePeriod = 20;
    qe::s32 icicleCycle = 11;
    qe::s32 bigBulletPeriod = 5;
    qe::f32 damageStack = 0.0f;
    qe::b32 halfLife = 0;
    // The bar lives on task list 2; the boss only refers to it.
    qe::WeakRef<TaskHUDLifeBarVobbi> lifeBar;
    qe::math::Vector3 waypoints[kWaypointCount] = {};
    ModTrail trails[kTrailCount];
    ModColdEffect coldEffect;

private:
    void loadMissingResources();
    void placeWaypoints();
    void pushLifeBar();
    void killLifeBar();
    void updateTrails();
    void emitMist();

    void decide();
    void answerDamage();
    void chooseWalk();
    void chooseAttack(qe::s32 previous);
    // The state's opening values; the start of a new action is logged.
    void enterState(qe::s32 state);
    void keepAwayFromPlayer();
    void stayInActionRange();
    void endCurrentAction();
    void stepAction();
    void stepFan();
    void stepIcicles();
    void stepBigBullets();
    void stepTrailWindow();
    // The squared distance to the player; false without one.
    bool playerDistanceSq(qe::f32& out);
    // A point at the boss's height, `distance` from `from` along the unit
    // vector from `from` to the boss; false when the two coincide.
    bool pointAwayFrom(const qe::math::Vector3& from, qe::f32 distance, qe::math::Vector3& out);
};
