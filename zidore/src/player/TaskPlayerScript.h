// The script class "TaskPlayer": the object and character method lists, the
// attack-issue method list and the player method list. The player
// operations are reached through the player's virtual table, so the same
// registration runs the version of the object's own class.
#pragma once

#include "TaskAttackIssueScript.h"
#include "TaskCharacterScript.h"
#include "TaskPlayer.h"

namespace playerScript {

using qe::f32;
using qe::s32;
using script::Vec3;

// Jump powers, floating times and borders that are not finite are refused;
// the attack's numbers count as 0.
template <class T>
struct PlayerMethods {
    // cleanFinite turns each NaN or infinite argument into 0 before the player's own makeSpFirst
    // sees it. The returned pointer, which may be null, is wrapped in a TaskRef that the script
    // can hold.
    static TaskRef<TaskAttackBase> makeSpFirst(T& c, Vec3 offset, f32 radius, f32 lifeTime, f32 reactionTime,
                                               f32 hitStopTime, f32 hitStopRatio)
    {
        cleanFinite("makeSpFirst", offset, radius, lifeTime, reactionTime, hitStopTime, hitStopRatio);
        return {c.makeSpFirst(offset, radius, lifeTime, reactionTime, hitStopTime, hitStopRatio)};
    }
    // Each of these setters forwards only when acceptFinite accepts the value. Otherwise the
    // player keeps the value it already had.
    static void setJumpPower(T& c, f32 power)
    {
        if (acceptFinite("setJumpPower", power)) c.setJumpPower(power);
    }
    static void setFloatingTimer(T& c, f32 seconds)
    {
        if (acceptFinite("setFloatingTimer", seconds)) c.setFloatingTimer(seconds);
    }
    static void setAscendBorder(T& c, f32 border)
    {
        if (acceptFinite("setAscendBorder", border)) c.setAscendBorder(border);
    }
};

}  // namespace playerScript

// This is the name TaskPlayerScript.cpp gives to SQClassDef. It is also the class name scripts see
// for a plain player.
template <>
struct ScriptClassName<TaskPlayer> {
    static constexpr const char* value = "TaskPlayer";
};

template <>
struct MethodList<TaskPlayer> {
    // bind is a template over the registered class. A derived player's list, like
    // TaskPlayerDova's, can add these same entries to its own SQClassDef and then add its own
    // entries. Each &T:: entry is taken from that class.
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // The character list and the attack-issue list go in first. That lets the player's entries
        // come afterwards, including the one that repeats a character name.
        bindMethods<T, TaskCharacter>(def);
        bindAttackIssueMethods(def);
        using M = playerScript::PlayerMethods<T>;
        // "getMoveSpeed" comes again: the player's steered speed replaces the
        // character's move-speed getter.
        def.func(&T::setRevive, "setRevive")
            .func(&T::setJump, "setJump")
            .func(&T::setSkillUnitCount, "setSkillUnitCount")
            .func(&T::getSkillUnitCount, "getSkillUnitCount")
            .func(&T::drawCopied, "drawCopied")
            .func(&T::setEnableRenderMainModel, "setEnableRenderMainModel")
            .func(&T::useSpellPoint, "useSpellPoint")
            .func(&T::addSpellPoint, "addSpellPoint")
            .func(&T::beginTrail, "beginTrail")
            .func(&T::endTrail, "endTrail")
            .func(&T::clearButtonCache, "clearButtonCache")
            .func(&T::getButtonCache, "getButtonCache")
            .func(&T::setButtonCacheForce, "setButtonCacheForce")
            .func(&T::getComboState, "getComboState")
            .func(&T::setComboState, "setComboState")
            .func(&T::getComboStateMax, "getComboStateMax")
            .func(&T::getMoveSpeed, "getMoveSpeed")
            .func(&T::getJumpPower, "getJumpPower")
            .func(&M::setJumpPower, "setJumpPower")
            .func(&T::getSkillCursor, "getSkillCursor")
            .func(&T::getSkillCount, "getSkillCount")
            .func(&T::getSkillTrace, "getSkillTrace")
            .func(&T::isAttack, "isAttack")
            .func(&T::isCombo, "isCombo")
            .func(&T::isControllable, "isControllable")
            .func(&T::isControllableSelf, "isControllableSelf")
            .func(&T::setControllableSelf, "setControllableSelf")
            .func(&T::isControllableFinal, "isControllableFinal")
            .func(&M::setFloatingTimer, "setFloatingTimer")
            .func(&T::isFloating, "isFloating")
            .func(&T::isJump, "isJump")
            .func(&T::isAscend, "isAscend")
            .func(&T::getAirTime, "getAirTime")
            .func(&T::getAscendBorder, "getAscendBorder")
            .func(&M::setAscendBorder, "setAscendBorder")
            .func(&T::isJumpUnlimited, "isJumpUnlimited")
            .func(&T::jump, "jump")
            .func(&T::makeSlash, "makeSlash")
            .func(&T::makeRollingSlash, "makeRollingSlash")
            .func(&T::makeAttackCone, "makeAttackCone")
            .func(&M::makeSpFirst, "makeSpFirst")
            .func(&T::makeSpFinish, "makeSpFinish");
    }
};

// Declares the specialization that is defined in TaskPlayerScript.cpp. Every file that includes
// this header then uses that single definition and does not instantiate the primary template.
template <>
void defineScriptClass<TaskPlayer>();
