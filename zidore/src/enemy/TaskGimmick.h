// Stage gimmicks: the breakable or active props of a stage (pots, lanterns,
// a candle stand, an armour ornament, bamboo, a mechanical arm and the
// model-less generic script enemy). They are characters of the gimmick group
// without enemy logic: their row's script gives them their behaviour. Far
// from the player they switch themselves off (no update, no drawing, no
// collision); characters cannot push them, while they push characters.
#pragma once

#include "TaskAttackArea.h"
#include "TaskCharacterScript.h"

class TaskGimmick : public ScriptHooksAs<TaskGimmick, TaskCharacter> {
public:
    static constexpr qe::f32 kActivateDistance = 4000.0f;
    // Characters have priority 0: a gimmick above them is never pushed.
    static constexpr qe::s32 kCollisionPriority = -2;

    void lateUpdate() override;
    void createCollision() override;
    qe::s32 getCharaGroup() const override { return GroupGimmick; }

    // On: update, draw and collide; off: none of the three. The late update
    // still runs while off.
    void setActivated(bool on);
    bool isActivated() const { return activated != 0; }
    // Off freezes the current on/off state.
    void setEnableActivateRange(bool on) { activateByDistance = on ? 1 : 0; }
    // An upright capsule standing on the origin that spans the height.
    void makeCylinderCollision(qe::f32 height, qe::f32 radius);

    qe::b32 activateByDistance = 1;
    qe::b32 activated = 1;
    qe::f32 activateDistance = kActivateDistance;

private:
    void switchOnByDistance(const qe::math::Vector3& playerPos);
    void leaveCollisionWorld();
};

// Lanterns, the armour and the candle: a tall capsule.
class TaskTourou : public TaskGimmick {
public:
    void createCollision() override;
};

// The mechanical arm: never dies, never falls, has no collision of its own,
// and swings growing box attacks that knock the player along its facing.
class TaskRoboArm : public ScriptHooksAs<TaskRoboArm, TaskGimmick> {
public:
    TaskRoboArm();

    void createCollision() override {}

    // One growing box attack at the offset in the arm's space; null when it
    // could not be pushed.
    TaskShockWave* makeAttack(const qe::math::Vector3& offset, float radiusMax, float heightMax, float activeWait,
                              float lifeTime, float hitBackSide, float hitBackUp, float damage);
    void scriptMakeAttack(const qe::math::Vector3& offset, float radiusMax, float heightMax, float activeWait,
                          float lifeTime, float hitBackSide, float hitBackUp, float damage)
    {
        makeAttack(offset, radiusMax, heightMax, activeWait, lifeTime, hitBackSide, hitBackUp, damage);
    }
};

// The arm's box: axis-aligned, left where it was made, and knocking what it
// hits along the arm's facing instead of away from its centre.
class TaskArmAttack : public TaskShockWave {
public:
    TaskArmAttack() : TaskShockWave(0, 0) {}

    void onHit(qe::task::Locater* other, qe::b32 isCharacter, const qe::math::Vector3* point) override;
};


template <>
struct ScriptClassName<TaskGimmick> {
    static constexpr const char* value = "TaskGimmick";
};
template <>
struct ScriptClassName<TaskRoboArm> {
    static constexpr const char* value = "TaskRoboArm";
};

template <>
struct TaskClassName<TaskGimmick> {
    static constexpr const char* value = "TaskGimmick";
};
template <>
struct TaskClassName<TaskRoboArm> {
    static constexpr const char* value = "TaskRoboArm";
};

template <>
struct MethodList<TaskGimmick> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskCharacter>(def);
        def.func(&TaskGimmick::makeCylinderCollision, "makeCylinderCollision")
            .func(&TaskGimmick::setEnableActivateRange, "setEnableActivateRange");
    }
};

template <>
struct MethodList<TaskRoboArm> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskGimmick>(def);
        def.func(&TaskRoboArm::scriptMakeAttack, "makeAttack");
    }
};

template <>
void defineScriptClass<TaskGimmick>();
template <>
void defineScriptClass<TaskRoboArm>();
