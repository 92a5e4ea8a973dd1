// TaskEnemy: the base of every opponent. On top of the character it keeps an
// action circle (a home point and a radius the enemy acts in), a player search
// radius, the walk to a target point at its move speed, the facing rule, a
// wait timer that holds back the AI step, the switch that turns far-away
// enemies off, the death floor of its location file and the fade after death.
//
// TaskScriptEnemy is the enemy whose AI is its script: every frame it runs the
// script's "updateAI" (in the AI step) and "updateMotionState" (before the
// character's own motion-state step), looked up by name at each call, and it
// issues attacks from script records like the player does.
#pragma once

#include "TaskAttackIssue.h"
#include "TaskCharacter.h"

#include <vector>

class TaskEnemy : public ScriptHooksAs<TaskEnemy, TaskCharacter> {
public:
    static constexpr qe::f32 kDefaultActionRange = 400.0f;
    static constexpr qe::f32 kDefaultActivateDistance = 3500.0f;
    // getTargetDist without a player.
    static constexpr qe::f32 kNoPlayerDistance = 10000.0f;

    TaskEnemy();
    ~TaskEnemy() override;

    qe::b32 setup() override;
    void update() override;
    void lateUpdate() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void drawDebug() override;
    qe::b32 setModel(qe::resource::Model* model) override;
    qe::s32 getCharaGroup() const override { return charaGroup; }
    TaskEnemy* enemy() override { return this; }
    void setActionCircle(const qe::math::Vector3& centre, qe::f32 range) override
    {
        actionPos = centre;
        actionRange = range;
    }

    // The AI step; the AI gate of update runs it.
    virtual void stepAI() {}
    // Called once when the walk to targetPos ends.
    virtual void onReachTarget() {}

    // --- the action circle and the player ----------------------------------
    // actionPos at the height the positional queries use: the stored one
    // while targetYValid, else the enemy's own.
    qe::math::Vector3 getActionPos();
    bool isInActionRange();
    bool isInPlayerSearchRange();
    // To the player; to the world origin without one.
    qe::f32 getPlayerDistance();
    // To the player; kNoPlayerDistance without one.
    qe::f32 getTargetDist();
    qe::math::Vector3 getPlayerPos() const;
    // The player's yaw in the enemy's own frame, degrees; 0 without a player.
    qe::f32 getLocalAnglePlayer();
    // targetPos's yaw in the enemy's own frame, degrees.
    qe::f32 getAngleNextPos();
    void setTargetPlayerPos(bool useY);
    void setTargetPlayerLine(qe::f32 ratio, bool useY);
    void setTargetPlayerBefore(qe::f32 distance, bool useY);
    // A wandering target; false (nothing changed) while walking already.
    bool setStroll(qe::f32 angleDegrees, qe::f32 distanceFactor);
    void setFinishFade(bool on);

    // --- what subclasses build their AI from --------------------------------
    // The local +Z axis turned by the orientation, normalised.
    static qe::math::Vector3 forwardAxis(qe::task::Locater& task);
    // Horizontal unit direction to the player; (0, 0, 1) without one.
    qe::math::Vector3 directionToPlayerFlat();
    // Distance to the player (origin without one); direction (optional) is
    // the unit direction, or the raw difference for a vanishing distance.
    qe::f32 distanceToPlayer(qe::math::Vector3* direction = nullptr);
    // The player's yaw in the enemy's own frame, radians; 0 without one.
    qe::f32 localYawToPlayer();
    // 0 front, 1 behind, 2 positive x side, 3 negative x side of a world direction.
    qe::s32 getAttackerQuadrant(const qe::math::Vector3& worldDirection);
    void setActionStateAt(qe::s32 state, qe::f32 time);
    void resetAITimers(std::size_t count);
    void advanceAITimer();
    void zeroAITimer();
    // Whole 1/60 s frames in the first timer (a fraction of 0.95 or more counts).
    qe::s32 getAITimerFrames() const;

    // --- fields, in the order scripts and forms know them ---------------------
    qe::math::Vector3 actionPos{0.0f, 0.0f, 0.0f};
    qe::f32 actionRange = kDefaultActionRange;
    qe::f32 searchInRange = 800.0f;
    qe::f32 searchReserve = 300.0f;
    qe::b32 activateByDistance = 1;
    qe::f32 activateDistance = kDefaultActivateDistance;
    qe::b32 activated = 1;
    qe::b32 interruption = 0;
    qe::f32 waitTime = 0.0f;
    qe::f32 targettingTime = 3.0f;
    qe::s32 charaGroup = GroupZako;
    qe::b32 finishFade = 0;
    qe::f32 finishFadeRate = 0.01f;
    qe::b32 showActionRange = 0;
    qe::b32 showTargetPos = 1;

protected:
    // The enemy's frame without the script-error guard.
    void stepEnemy();

private:
    void walkToTarget();
    void moveForward();
    void updateFacing();
    void runAIGate();
    void checkDeathFloor();
    void stepFinishFade();
    void setActivated(bool on);
    // The point at the enemy's own height unless targetYValid.
    qe::math::Vector3 atQueryHeight(const qe::math::Vector3& point);
    // targetPos from a point: its own height with useY, else the enemy's.
    void setTargetFrom(const qe::math::Vector3& point, bool useY);

    qe::f32 fadeAlpha_ = 1.0f;
    // The collision object this enemy took out of the world when switched off.
    bool collisionParked_ = false;
};

class TaskScriptEnemy : public ScriptHooksAs<TaskScriptEnemy, TaskAttackIssue<TaskEnemy>> {
public:
    TaskScriptEnemy();
    ~TaskScriptEnemy() override;

    void attachScript(qe::b32& out, ResScript* script) override;
    void refreshScript(int, int) override;
    void updateMotionState() override;
    void stepAI() override { callScriptUpdateAI(); }

    // The script's "updateAI" / "updateMotionState" with the enemy, when the
    // driver holds a script that has it.
    virtual void callScriptUpdateAI();
    virtual void callScriptUpdateMotionState();

    // The distance along a direction (the line of sight to the player turned
    // about Y) from the enemy to the edge of its action circle.
    qe::f32 distanceToCircleEdge(qe::f32 radians);
    qe::f32 checkCircleDistance(qe::f32 degrees) { return distanceToCircleEdge(degrees * 0.017453292f); }

    std::vector<qe::math::Vector3> points;
    SquirrelObject updateAIFunction;
    SquirrelObject updateMotionStateFunction;

private:
    void callScriptHook(const char* name);
};

template <>
void defineScriptClass<TaskEnemy>();
template <>
void defineScriptClass<TaskScriptEnemy>();
