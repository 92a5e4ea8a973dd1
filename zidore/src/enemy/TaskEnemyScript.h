// The enemy method list of the script classes: "TaskEnemy" and every enemy
// class after it register it, each for itself, after the object and
// character lists; the classes of scripted enemies add the attack-issue list.
#pragma once

#include "TaskAttackIssueScript.h"
#include "TaskCharacterScript.h"
#include "TaskEnemy.h"

// A character's "enemy" result as a "TaskEnemy" instance: what the boot
// registers as the character scripts' enemy pusher.
SQInteger pushEnemyResult(HSQUIRRELVM vm, TaskEnemy* enemy);

namespace enemyScript {

using qe::f32;
using qe::s32;
using script::Vec3;

// The members that are more than a call of a member function of the same
// name, written once for every class that registers the list. Ranges, rates,
// places and ratios that are not finite are refused.
template <class T>
struct EnemyMethods {
    static f32 getActionRange(T& e) { return e.actionRange; }
    static void setActionRange(T& e, f32 range)
    {
        if (acceptFinite("setActionRange", range)) e.actionRange = range;
    }
    static f32 getSearchInRange(T& e) { return e.searchInRange; }
    static void setSearchInRange(T& e, f32 range)
    {
        if (acceptFinite("setSearchInRange", range)) e.searchInRange = range;
    }
    static void setTargetPlayerLine(T& e, f32 ratio, bool useY)
    {
        if (acceptFinite("setTargetPlayerLine", ratio)) e.setTargetPlayerLine(ratio, useY);
    }
    static void setTargetPlayerBefore(T& e, f32 distance, bool useY)
    {
        if (acceptFinite("setTargetPlayerBefore", distance)) e.setTargetPlayerBefore(distance, useY);
    }
    static bool setStroll(T& e, f32 angleDegrees, f32 distanceFactor)
    {
        return acceptFinite("setStroll", angleDegrees, distanceFactor) && e.setStroll(angleDegrees, distanceFactor);
    }
    static bool isInterraption(T& e) { return e.interruption != 0; }
    static void setInterraption(T& e, bool on) { e.interruption = on ? 1 : 0; }
    static void setTargettingTime(T& e, f32 time) { e.targettingTime = time; }
    static f32 getTargettingTime(T& e) { return e.targettingTime; }
    static void setWaitTime(T& e, f32 time) { e.waitTime = time; }
    // Virtual: the class of the object answers.
    static s32 getCharaGroup(T& e) { return e.getCharaGroup(); }
    static void setCharaGroup(T& e, s32 group) { e.charaGroup = group; }
    static bool isFinishFade(T& e) { return e.finishFade != 0; }
    static void setFinishFadeRate(T& e, f32 rate)
    {
        if (acceptFinite("setFinishFadeRate", rate)) e.finishFadeRate = rate;
    }
    static void setActionPos(T& e, const Vec3& pos)
    {
        if (acceptFinite("setActionPos", pos)) e.actionPos = pos;
    }
};

}  // namespace enemyScript

template <>
struct TaskClassName<TaskEnemy> {
    static constexpr const char* value = "TaskEnemy";
};

template <>
struct ScriptClassName<TaskEnemy> {
    static constexpr const char* value = "TaskEnemy";
};

template <>
struct ScriptClassName<TaskScriptEnemy> {
    static constexpr const char* value = "TaskScriptEnemy";
};

template <>
struct MethodList<TaskEnemy> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskCharacter>(def);
        using M = enemyScript::EnemyMethods<T>;
        def.func(&M::getActionRange, "getActionRange")
            .func(&M::setActionRange, "setActionRange")
            .func(&M::getSearchInRange, "getSearchInRange")
            .func(&M::setSearchInRange, "setSearchInRange")
            .func(&T::isInActionRange, "isInActionRange")
            .func(&T::isInPlayerSearchRange, "isInPlayerSearchRange")
            .func(&T::getPlayerDistance, "getPlayerDistance")
            .func(&M::isInterraption, "isInterraption")
            .func(&M::setInterraption, "setInterraption")
            .func(&M::setTargettingTime, "setTargettingTime")
            .func(&M::getTargettingTime, "getTargettingTime")
            .func(&T::getPlayerPos, "getPlayerPos")
            .func(&T::getTargetDist, "getTargetDist")
            .func(&T::getLocalAnglePlayer, "getLocalAnglePlayer")
            .func(&M::setTargetPlayerLine, "setTargetPlayerLine")
            .func(&M::setTargetPlayerBefore, "setTargetPlayerBefore")
            .func(&T::setTargetPlayerPos, "setTargetPlayerPos")
            .func(&M::setWaitTime, "setWaitTime")
            .func(&M::setStroll, "setStroll")
            .func(&T::getAngleNextPos, "getAngleNextPos")
            .func(&M::getCharaGroup, "getCharaGroup")
            .func(&M::setCharaGroup, "setCharaGroup")
            .func(&M::isFinishFade, "isFinishFade")
            .func(&T::setFinishFade, "setFinishFade")
            .func(&M::setFinishFadeRate, "setFinishFadeRate")
            .func(&T::getActionPos, "getActionPos")
            .func(&M::setActionPos, "setActionPos");
    }
};

// The scripted enemy: the enemy lists, then the attack-issue list with the
// action-circle distance.
template <>
struct MethodList<TaskScriptEnemy> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskEnemy>(def);
        bindAttackIssueMethods(def);
    }
};
